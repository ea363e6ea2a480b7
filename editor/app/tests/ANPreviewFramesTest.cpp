// Preview playback's frames: the chain (the export's composition source,
// fit and render-ahead) draws them at the canvas's own frame size, and the
// canvas shows the frame the chain drew instead of rendering it again.
#include "ANTimelineHost.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "AppArguments.h"
#include "KInputSettler.h"
#include "KTestSupport.h"
#include "MainFrame.h"
#include "canvas/ANCanvas.h"
#include "canvas/ANCompositionView.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "render/ANFrameCache.h"
#include "timeline/ANTimelinePanel.h"

namespace {

// A 16:9, 30 fps composition of durationMs with a gradient background and
// a few half-transparent circles moving across it.
ANComposition* AddMovingCircles(ANProject* project, int32_t durationMs) {
  ANComposition* c = new ANComposition(L"Circles", durationMs, 16, 9, 30);
  project->AppendItem(c);
  c->backgroundKind = 1;
  c->backgroundGradient.ClearStops();
  c->backgroundGradient.AppendStop(ANColor{0.1, 0.2, 0.6}, 0);
  c->backgroundGradient.AppendStop(ANColor{0.9, 0.5, 0.1}, 1);
  for (int i = 0; i < 6; ++i) {
    const double r = 0.05 + 0.02 * i;
    const ANPoint from{-0.7 + 0.2 * i, -0.3 + 0.1 * i}, to{0.6 - 0.2 * i, 0.35 - 0.1 * i};
    ANObjectEllipse* circle = new ANObjectEllipse(L"Circle", from);
    circle->SetSize(2 * r, 2 * r);
    circle->duration = durationMs;
    ANTransform* t = circle->GetTransform();
    t->GetAnchor()->track.value = ANPoint{r, r};
    t->GetPosition()->SetKey(0, from);
    t->GetPosition()->SetKey(durationMs, to);
    t->GetOpacity()->track.value = 0.7;
    circle->GetFillColor()->track.value = ANColor{0.2 * i, 1 - 0.15 * i, 0.5};
    circle->GetStrokeWidth()->track.value = 0;
    c->AppendObject(circle);
  }
  project->SetActiveComposition(c);
  return c;
}

// The largest and the mean difference of two BGRA images' channels.
void CompareImages(LImage& a, LImage& b, int* largest, double* mean) {
  *largest = 0;
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* p = a.GetBits() + intptr_t(y) * a.stride0;
    const uint8_t* q = b.GetBits() + intptr_t(y) * b.stride0;
    for (int x = 0; x < a.width * 4; ++x) {
      const int d = std::abs(int(p[x]) - int(q[x]));
      *largest = std::max(*largest, d);
      sum += d;
    }
  }
  *mean = sum / (double(a.width) * a.height * 4);
}

}  // namespace

// The chain's frame is drawn at the canvas's frame size and shown as the
// canvas's frame; it matches what the canvas renders itself, apart from
// edge pixels of the circles (the chain's frame is a whole number of pixels
// wide, the canvas's fitted frame a fraction). A view that shows only a
// part of the frame (zoomed in) takes no frame from the chain.
TEST(PreviewFrames, ChainFrameIsTheCanvasFrameAtItsSize) {
  struct Row {
    const char* name;
    int width, height;
    double zoom, quality;
    bool whole;
  } rows[] = {
      {"a view of 16:9", 1280, 720, 1, 1, true},
      {"odd sizes, bars above and below", 1021, 701, 1, 1, true},
      {"a tall view, bars above and below", 640, 700, 1, 1, true},
      {"half the preview quality", 1100, 640, 1, 0.5, true},
      {"zoomed out", 900, 600, 0.5, 1, true},
      {"zoomed in: a part of the frame", 900, 600, 2, 1, false},
  };
  for (const Row& row : rows) {
    ANProject project;
    ANComposition* c = AddMovingCircles(&project, 2000);
    c->viewZoom = row.zoom;
    c->quality = row.quality;
    ANCanvas canvas(&project);
    canvas.width = row.width;
    canvas.height = row.height;
    int w = 0, h = 0;
    EXPECT_EQ(canvas.WholeFrameSize(&w, &h), row.whole) << row.name;
    ANPreviewFrames frames(&project, nullptr);
    frames.SetCanvas(&canvas);
    ASSERT_TRUE(frames.Begin(c, 0)) << row.name;
    for (int32_t t : {0, 500, 1033}) {
      ASSERT_TRUE(frames.ShowFrameAt(t)) << row.name << " " << t;
      const LImage* frame = frames.FrameAt(t);
      ASSERT_NE(frame, nullptr) << row.name << " " << t;
      c->currentTime = t;
      if (!row.whole) {
        EXPECT_FALSE(canvas.ShowFrame(*frame)) << row.name;
        EXPECT_EQ(canvas.ShownFrameCount(), 0) << row.name;
        continue;
      }
      EXPECT_EQ(frame->width, w) << row.name;
      EXPECT_EQ(frame->height, h) << row.name;
      canvas.RenderCurrentFrame();
      LImage own;
      ASSERT_TRUE(own.Assign(canvas.FrameImage())) << row.name;
      const int left = canvas.FrameLeft(), top = canvas.FrameTop();
      const int renders = canvas.RenderCount();
      ASSERT_TRUE(canvas.ShowFrame(*frame)) << row.name << " " << t;
      EXPECT_EQ(canvas.RenderCount(), renders) << row.name;
      EXPECT_EQ(canvas.FrameLeft(), left) << row.name;
      EXPECT_EQ(canvas.FrameTop(), top) << row.name;
      LImage& shown = const_cast<LImage&>(canvas.FrameImage());
      ASSERT_EQ(shown.width, own.width) << row.name;
      ASSERT_EQ(shown.height, own.height) << row.name;
      int largest = 0;
      double mean = 0;
      CompareImages(shown, own, &largest, &mean);
      EXPECT_LT(mean, 1.0) << row.name << " " << t << " largest " << largest;
    }
    // A time the chain has not drawn gives no frame.
    EXPECT_EQ(frames.FrameAt(1500), nullptr) << row.name;
    // The view resized during playback: the chain follows the canvas.
    canvas.height -= 22;
    if (row.whole && canvas.WholeFrameSize(&w, &h)) {
      ASSERT_TRUE(frames.ShowFrameAt(1066)) << row.name;
      ASSERT_NE(frames.FrameAt(1066), nullptr) << row.name;
      EXPECT_EQ(frames.FrameAt(1066)->width, w) << row.name;
      EXPECT_EQ(frames.FrameAt(1066)->height, h) << row.name;
      c->currentTime = 1066;
      EXPECT_TRUE(canvas.ShowFrame(*frames.FrameAt(1066))) << row.name;
    }
    frames.End();
    EXPECT_EQ(frames.FrameAt(1033), nullptr) << row.name;
  }
}

namespace {

constexpr UINT kPlaybackTestStart = WM_APP + 0x3A2;

// What the canvas did for one frame of playback (code 1000) for which the
// chain had drawn the frame.
struct ChainFrameShown {
  int32_t time;
  int renders;      // canvas renders while the code was handled
  int shown;        // frames the canvas took from the chain meanwhile
  bool samePixels;  // the canvas's frame is the chain's, byte for byte
  uint64_t pixels;  // a hash of the canvas's frame
};

// A hash of an image's pixels, row by row (FNV-1a).
uint64_t HashPixels(const LImage& shown) {
  LImage& image = const_cast<LImage&>(shown);
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width * 4; ++x) h = (h ^ p[x]) * 1099511628211ull;
  }
  return h;
}

// The real main window: once shown it plays a composition in real time
// and watches how the canvas shows each frame, then closes.
class PreviewPlaybackWindow : public ANMainWindow {
 public:
  explicit PreviewPlaybackWindow(int32_t mode = kPlayRealTime) : mode_(mode) {}
  void OnShown() override { PostMessageW(Window(), kPlaybackTestStart, 0, 0); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kPlaybackTestStart) {
      Play();
      SetModified(false);
      PostMessageW(Window(), WM_CLOSE, 0, 0);
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    ANTimelinePanel* panel = Timeline().Panel();
    const LImage* chain = code == 1000 && panel && panel->IsPlaying() && Timeline().Frames()
                              ? Timeline().Frames()->FrameAt(int32_t(wParam))
                              : nullptr;
    ANCanvas& canvas = CompositionView()->Canvas();
    const int renders = canvas.RenderCount(), shown = canvas.ShownFrameCount();
    ANMainWindow::OnNotify(code, wParam, lParam);
    if (!chain) return;
    LImage& mine = const_cast<LImage&>(canvas.FrameImage());
    LImage& theirs = const_cast<LImage&>(*chain);
    bool same = mine.width == theirs.width && mine.height == theirs.height && mine.GetBits() && theirs.GetBits();
    for (int y = 0; same && y < mine.height; ++y)
      same = memcmp(mine.GetBits() + intptr_t(y) * mine.stride0, theirs.GetBits() + intptr_t(y) * theirs.stride0,
                    size_t(mine.width) * 4) == 0;
    frames.push_back(ChainFrameShown{int32_t(wParam), canvas.RenderCount() - renders,
                                     canvas.ShownFrameCount() - shown, same, same ? HashPixels(mine) : 0});
  }

  std::vector<ChainFrameShown> frames;
  // The headless render of the shown frames' times: the same chain at the
  // same size pulled without a clock, frame after frame.
  std::vector<uint64_t> headless;
  ANPlaybackStats stats;
  int pulled = 0;  // frames taken from the chain during playback
  int cached = 0;  // frames in the preview cache after it
  bool ran = false;

 private:
  void Play() {
    ANTimelinePanel* panel = Timeline().Panel();
    if (!panel) return;
    ANComposition* c = AddMovingCircles(Project(), 1000);
    RefreshAll();
    // The window's layout settles first (its messages handled), so that the
    // canvas keeps its size while it plays.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    panel->Transport().SetPlayMode(mode_);
    panel->MoveCursor(0, true);
    const int pulledBefore = Timeline().Frames()->FramesPulled();
    TogglePlayback();  // returns when the composition has played
    stats = panel->LastPlayback();
    pulled = Timeline().Frames()->FramesPulled() - pulledBefore;
    cached = Timeline().Frames()->CachedFrameCount();
    ANPreviewFrames still(Project(), nullptr);
    still.SetCanvas(&CompositionView()->Canvas());
    // Each time once, in order (cached playback shows the range twice).
    std::map<int32_t, uint64_t> byTime;
    for (const ChainFrameShown& f : frames) byTime[f.time] = 0;
    if (still.Begin(c, 0))
      for (auto& entry : byTime)
        if (still.ShowFrameAt(entry.first) && still.FrameAt(entry.first))
          entry.second = HashPixels(*still.FrameAt(entry.first));
    for (const ChainFrameShown& f : frames) headless.push_back(byTime[f.time]);
    ran = true;
  }

  int32_t mode_;
};

}  // namespace

// Real-time playback in the main window: every frame the chain drew is
// shown by the canvas as drawn, without a second render of it, and is the
// frame the headless render draws for its time, pixel for pixel, whether
// playback took it from the chain ahead of its time or at it (how many were
// taken ahead depends on the machine's speed).
TEST(PreviewFrames, CanvasShowsTheChainFrameDuringPlayback) {
  ktest::PrivateUserHive hive(L"KTestPreviewPlayback");
  ASSERT_TRUE(hive.IsActive());
  static const wchar_t* const argv[] = {L"kestrova.exe"};
  SetArguments(argv, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  PreviewPlaybackWindow window;
  ASSERT_TRUE(RunMainWindow(&window));
  ASSERT_TRUE(window.ran);
  EXPECT_GT(window.stats.framesShown, 0);
  ASSERT_FALSE(window.frames.empty()) << "the chain drew no frame the timeline showed";
  ASSERT_EQ(window.headless.size(), window.frames.size());
  for (size_t i = 0; i < window.frames.size(); ++i) {
    const ChainFrameShown& f = window.frames[i];
    EXPECT_EQ(f.renders, 0) << "frame at " << f.time;
    EXPECT_EQ(f.shown, 1) << "frame at " << f.time;
    EXPECT_TRUE(f.samePixels) << "frame at " << f.time;
    EXPECT_EQ(f.pixels, window.headless[i]) << "frame at " << f.time;
  }
}

// A chain that fell behind the clock is moved to the due frame instead of
// drawing every frame between (which playback would only pass over, and
// fall further behind meanwhile); a chain one frame behind passes that one.
TEST(PreviewFrames, ChainBehindTheClockMovesToTheDueFrame) {
  ANProject project;
  ANComposition* c = AddMovingCircles(&project, 3000);
  ANPreviewFrames frames(&project, nullptr);
  ASSERT_TRUE(frames.Begin(c, 0));
  struct Step {
    int32_t due;
    int pulled;  // frames drawn by the chain for it, at most
    int seeks;   // moves of the chain so far
  } steps[] = {
      {0, 1, 0},       // the first frame
      {33, 1, 0},      // the next one
      {100, 2, 0},     // one frame passed over
      {1500, 2, 1},    // far behind: moved
      {1533, 1, 1},    // and on from there
      {2966, 2, 2},    // far behind again
  };
  for (const Step& s : steps) {
    const int before = frames.FramesPulled();
    ASSERT_TRUE(frames.ShowFrameAt(s.due)) << s.due;
    EXPECT_LE(frames.FramesPulled() - before, s.pulled) << s.due;
    EXPECT_EQ(frames.Seeks(), s.seeks) << s.due;
    ASSERT_NE(frames.FrameAt(s.due), nullptr) << s.due;
    EXPECT_LE(std::abs(frames.Shown().time - s.due), 16) << s.due;
  }
}

// Playback takes the next frame from the chain while it waits for its time
// (without waiting for the chain): the show then draws nothing more, and a
// frame due before the one waited for is let go instead of shown late. The
// frames are those the headless render draws for their times.
TEST(PreviewFrames, FramesTakenAheadAreShownAtTheirTime) {
  ANProject project;
  ANComposition* c = AddMovingCircles(&project, 3000);
  ANPreviewFrames frames(&project, nullptr);
  ASSERT_TRUE(frames.Begin(c, 0));
  ASSERT_TRUE(frames.ShowFrameAt(0));
  struct Step {
    int32_t due;
    int passedOver;  // frames let go unshown so far
  } steps[] = {
      {33, 0},   // the next frame
      {66, 0},   // and the one after it
      {166, 2},  // two frames due before it let go
      {200, 2},
  };
  for (const Step& s : steps) {
    // The chain draws on its own thread: each frame is taken once drawn,
    // those let go and then the due one.
    const int taken = frames.FramesPrepared() + (s.passedOver - frames.FramesPassedOver()) + 1;
    ASSERT_TRUE(ktest::WaitUntil([&] {
      frames.PrepareFrameAt(s.due);
      return frames.FramesPrepared() >= taken;
    })) << s.due;
    const int pulled = frames.FramesPulled();
    ASSERT_TRUE(frames.ShowFrameAt(s.due)) << s.due;
    EXPECT_EQ(frames.FramesPulled(), pulled) << s.due << ": the show waited for the chain";
    EXPECT_EQ(frames.FramesPassedOver(), s.passedOver) << s.due;
    EXPECT_EQ(frames.Shown().time, s.due) << s.due;
    ANPreviewFrames still(&project, nullptr);
    ASSERT_TRUE(still.Begin(c, s.due));
    ASSERT_TRUE(still.ShowFrameAt(s.due)) << s.due;
    LImage* a = const_cast<LImage*>(frames.FrameAt(s.due));
    LImage* b = const_cast<LImage*>(still.FrameAt(s.due));
    ASSERT_TRUE(a && b) << s.due;
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    bool same = true;
    for (int y = 0; same && y < a->height; ++y)
      same = memcmp(a->GetBits() + intptr_t(y) * a->stride0, b->GetBits() + intptr_t(y) * b->stride0,
                    size_t(a->width) * 4) == 0;
    EXPECT_TRUE(same) << "frame at " << s.due;
  }
}

// Cached playback (play mode 2) in the main window: the caching phase draws
// every frame of the range once through the chain and keeps it, then the
// kept frames play in real time without the chain drawing any again; the
// frames shown are the headless render's.
TEST(PreviewFrames, CachedPlaybackDrawsEachFrameOnceThenPlaysTheCache) {
  ktest::PrivateUserHive hive(L"KTestCachedPlayback");
  ASSERT_TRUE(hive.IsActive());
  static const wchar_t* const argv[] = {L"kestrova.exe"};
  SetArguments(argv, 1);
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  PreviewPlaybackWindow window(kPlayCached);
  ASSERT_TRUE(RunMainWindow(&window));
  ASSERT_TRUE(window.ran);
  // The frames of 0 to 1000 ms at 30 a second (the chain's last is at
  // 966 ms), each drawn once.
  EXPECT_EQ(window.stats.framesCached, 30);
  EXPECT_EQ(window.pulled, 30);
  EXPECT_EQ(window.cached, 30);
  EXPECT_GT(window.stats.framesShown, 0);
  ASSERT_EQ(window.headless.size(), window.frames.size());
  for (size_t i = 0; i < window.frames.size(); ++i) {
    const ChainFrameShown& f = window.frames[i];
    EXPECT_EQ(f.renders, 0) << "frame at " << f.time;
    EXPECT_TRUE(f.samePixels) << "frame at " << f.time;
    EXPECT_EQ(f.pixels, window.headless[i]) << "frame at " << f.time;
  }
}

// The preview cache of the chain's frames: kept by time up to its capacity
// (the preview memory limit over a frame's bytes, less one), shown without
// the chain drawing again, trimmed to a range, kept across a new chain of
// the same composition and size, and dropped for another size.
TEST(PreviewFrames, CacheKeepsTheChainFramesWithinItsLimit) {
  ANProject project;
  ANComposition* c = AddMovingCircles(&project, 3000);
  ANCanvas canvas(&project);
  canvas.width = 640;
  canvas.height = 360;
  ANPreviewFrames frames(&project, nullptr);
  frames.SetCanvas(&canvas);
  ANFrameCache& cache = GetEditorFrameCache();
  const int64_t previewLimit = cache.PreviewLimit(), cacheLimit = cache.CacheLimit();
  ASSERT_TRUE(frames.Begin(c, 0));
  int w = 0, h = 0;
  ASSERT_TRUE(canvas.WholeFrameSize(&w, &h));
  cache.SetLimits(int64_t(w) * h * 4 * 4, cacheLimit);  // four frames: three kept
  EXPECT_EQ(frames.CacheCapacity(), 3);
  const struct {
    int32_t ms;
    bool kept;
  } rows[] = {{0, true}, {33, true}, {66, true}, {100, false /* full */}};
  for (const auto& row : rows) {
    EXPECT_EQ(frames.CacheFrameAt(row.ms), row.kept) << row.ms;
    EXPECT_EQ(frames.IsFrameCached(row.ms), row.kept) << row.ms;
  }
  EXPECT_EQ(frames.CachedFrameCount(), 3);
  const int pulled = frames.FramesPulled();
  ASSERT_TRUE(frames.ShowFrameAt(33));
  EXPECT_EQ(frames.FramesPulled(), pulled);
  ANPreviewFrames still(&project, nullptr);
  still.SetCanvas(&canvas);
  ASSERT_TRUE(still.Begin(c, 33));
  ASSERT_TRUE(still.ShowFrameAt(33));
  ASSERT_TRUE(frames.FrameAt(33) && still.FrameAt(33));
  EXPECT_EQ(HashPixels(*frames.FrameAt(33)), HashPixels(*still.FrameAt(33)));
  frames.KeepCachedFrames(30, 66);
  EXPECT_FALSE(frames.IsFrameCached(0));
  EXPECT_TRUE(frames.IsFrameCached(33));
  EXPECT_FALSE(frames.IsFrameCached(66));
  frames.End();
  ASSERT_TRUE(frames.Begin(c, 0));
  EXPECT_TRUE(frames.IsFrameCached(33));
  canvas.height -= 40;  // another size
  ASSERT_TRUE(frames.Begin(c, 0));
  EXPECT_EQ(frames.CachedFrameCount(), 0);
  frames.CacheFrameAt(0);
  frames.DropCachedFrames();
  EXPECT_EQ(frames.CachedFrameCount(), 0);
  cache.SetLimits(previewLimit, cacheLimit);
}
