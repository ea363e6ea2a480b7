// Preview playback's frames: the chain (the export's composition source,
// fit and render-ahead) draws them at the canvas's own frame size, and the
// canvas shows the frame the chain drew instead of rendering it again.
#include "ANTimelineHost.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AppArguments.h"
#include "KTestSupport.h"
#include "MainFrame.h"
#include "canvas/ANCanvas.h"
#include "canvas/ANCompositionView.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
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
};

// The real main window: once shown it plays a composition in real time
// and watches how the canvas shows each frame, then closes.
class PreviewPlaybackWindow : public ANMainWindow {
 public:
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
    frames.push_back(
        ChainFrameShown{int32_t(wParam), canvas.RenderCount() - renders, canvas.ShownFrameCount() - shown, same});
  }

  std::vector<ChainFrameShown> frames;
  ANPlaybackStats stats;
  bool ran = false;

 private:
  void Play() {
    ANTimelinePanel* panel = Timeline().Panel();
    if (!panel) return;
    AddMovingCircles(Project(), 1000);
    RefreshAll();
    panel->Transport().SetPlayMode(kPlayRealTime);
    panel->MoveCursor(0, true);
    TogglePlayback();  // returns when the composition has played
    stats = panel->LastPlayback();
    ran = true;
  }
};

}  // namespace

// Real-time playback in the main window: every frame the chain drew is
// shown by the canvas as drawn, without a second render of it.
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
  for (const ChainFrameShown& f : window.frames) {
    EXPECT_EQ(f.renders, 0) << "frame at " << f.time;
    EXPECT_EQ(f.shown, 1) << "frame at " << f.time;
    EXPECT_TRUE(f.samePixels) << "frame at " << f.time;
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
