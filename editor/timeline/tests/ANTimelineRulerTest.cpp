#include "ANTimelineRuler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ANTimelinePanel.h"
#include "ANTimelineSnap.h"
#include "ANTimelineZoomBar.h"
#include "model/ANProject.h"
#include "KDibCanvas.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

// 800 pixels with a label slot of 48 (8 characters of 6 pixels): 16 slots.
TEST(ANTimelineRulerTest, LabelStepFollowsTheZoom) {
  const struct {
    int32_t framesPerSlot;
    double rate;
    ANTimecode step, minor;
  } cases[] = {
      {1, 25, {0, 0, 0, 1}, {0, 0, 0, 1}},
      {3, 25, {0, 0, 0, 5}, {0, 0, 0, 1}},    // the next divisor of 25
      {7, 25, {0, 0, 0, 7}, {0, 0, 0, 1}},    // no divisor of 25 from 7 to 12
      {13, 25, {0, 0, 1, 0}, {0, 0, 0, 0}},   // over half a second: one second, no minor ticks
      {12, 30, {0, 0, 0, 15}, {0, 0, 0, 0}},  // 15 frames: minor ticks only up to 10
      {50, 25, {0, 0, 5, 0}, {0, 0, 1, 0}},
      {25 * 20, 25, {0, 0, 30, 0}, {0, 0, 10, 0}},
      {25 * 45, 25, {0, 1, 0, 0}, {0, 0, 10, 0}},
      {25 * 180, 25, {0, 5, 0, 0}, {0, 1, 0, 0}},
      {25 * 60 * 40, 25, {1, 0, 0, 0}, {0, 10, 0, 0}},
      {25 * 3600 + 1, 25, {2, 0, 0, 0}, {1, 0, 0, 0}},
      {25 * 3600, 25, {1, 0, 0, 0}, {0, 30, 0, 0}},
  };
  for (const auto& c : cases) {
    const int32_t span = int32_t(16 * c.framesPerSlot * 1000 / c.rate);
    const ANRulerLabelStep s = ChooseLabelStep(span, 800, 48, c.rate);
    EXPECT_EQ(std::to_string(s.step.hours) + ":" + std::to_string(s.step.minutes) + ":" +
                  std::to_string(s.step.seconds) + "." + std::to_string(s.step.frames),
              std::to_string(c.step.hours) + ":" + std::to_string(c.step.minutes) + ":" +
                  std::to_string(c.step.seconds) + "." + std::to_string(c.step.frames))
        << c.framesPerSlot << " at " << c.rate;
    EXPECT_EQ(LabelStepFrames(s.minor, c.rate), LabelStepFrames(c.minor, c.rate)) << c.framesPerSlot;
  }
}

TEST(ANTimelineRulerTest, LabelTexts) {
  const struct {
    ANTimecode step, at;
    double rate;
    const wchar_t* text;
  } cases[] = {
      {{1, 0, 0, 0}, {3, 0, 0, 0}, 25, L"3h"},
      {{0, 5, 0, 0}, {1, 0, 0, 0}, 25, L"01:00m"},
      {{0, 5, 0, 0}, {0, 15, 0, 0}, 25, L"15m"},
      {{0, 0, 5, 0}, {0, 2, 0, 0}, 25, L"02:00s"},
      {{0, 0, 5, 0}, {0, 2, 35, 0}, 25, L"35s"},
      {{0, 0, 0, 5}, {0, 0, 3, 0}, 25, L"03s"},
      {{0, 0, 0, 5}, {0, 0, 3, 10}, 25, L"10f"},
      {{0, 0, 0, 1}, {0, 1, 0, 2}, 29.97, L"00s02f"},  // the first frame of a drop-frame minute
      {{0, 0, 0, 1}, {0, 1, 0, 3}, 29.97, L"03f"},
  };
  for (const auto& c : cases) {
    wchar_t text[260];
    FormatRulerLabel(c.step, c.at, c.rate, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ANTimelineRulerTest, CursorAndBookmarksSitOnFrameStarts) {
  ANTimelineRuler ruler;
  ruler.SetFrameRate(25);
  EXPECT_EQ(ruler.MinimumSpan(), 1200);  // 30 frames
  ruler.SetSize(801, 30);
  ruler.SetLength(10000);
  ruler.SetVisibleRange(0, 10000);
  const struct {
    int32_t t, cursor;
  } cases[] = {{0, 0}, {19, 0}, {20, 40}, {1234, 1240}, {9999, 10000}, {20000, 10000}};
  for (const auto& c : cases) {
    ruler.SetCursorTime(c.t, false);
    EXPECT_EQ(ruler.Cursor(), c.cursor) << c.t;
  }
  LRulerBookmark* b = ruler.AddBookmark(L"Intro", 400, 0);
  ruler.SetBookmarkTime(b, 1234);
  EXPECT_EQ(b->time, 1240);
  wchar_t text[260];
  ruler.FormatTime(1240, text);
  EXPECT_STREQ(text, L"00:00:01.06");
}

// A view of 800 usable pixels over 10 s: 12.5 ms a pixel, a reach of 125 ms.
TEST(ANTimelineRulerTest, SnapTimesTakesTheNearestTargetInReach) {
  LTimeRuler view;
  view.SetSize(801, 30);
  view.SetLength(10000);
  view.SetVisibleRange(0, 10000);
  const struct {
    std::vector<int32_t> dragged, targets;
    int32_t offset;
    const char* fault;
  } cases[] = {
      {{100}, {150, 60}, -40, "the nearer target wins, wherever it stands in the list"},
      {{100}, {150, 50}, 50, "a tie keeps the target chosen first"},
      {{100}, {226}, 0, "126 ms is beyond the 10-pixel reach"},
      {{100}, {225}, 125, "125 ms is within it"},
      {{100, 400}, {430}, 30, "the second dragged time snaps when the first has nothing near"},
      {{100}, {100}, 0, "a time already on its target is no snap"},
      {{100}, {100, 140}, 40, "...and the other target still counts"},
      {{}, {100}, 0, "nothing dragged"},
      {{100}, {}, 0, "no targets"},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapTimes(c.dragged, view, c.targets), c.offset) << c.fault;
}

bool SnappingOn() { return true; }
bool SnappingOff() { return false; }

// The timeline's ruler with its panel: a click or a drag puts the cursor on
// a bookmark within 10 pixels (the base ruler's mouse handling goes through
// the timeline ruler's snapping), a dragged bookmark snaps to the cursor but
// not to the other bookmarks, and neither snaps with Shift held or snapping
// off.
TEST(ANTimelineRulerTest, CursorAndBookmarksSnapToBookmarksAndCursor) {
  ANProject project;
  ANTimelinePanel panel(&project);
  ANTimelineRuler& ruler = panel.Ruler();
  const ANSnappingCheck previous = SetTimelineSnappingCheck(&SnappingOn);
  ruler.SetFrameRate(25);
  ruler.SetSize(801, 30);
  ruler.SetLength(10000);
  ruler.SetVisibleRange(0, 10000);
  ruler.AddBookmark(L"Verse", 2000, 0);
  LRulerBookmark* chorus = ruler.AddBookmark(L"Chorus", 5000, 0);
  const struct {
    int32_t t, cursor;
  } moves[] = {{1900, 2000}, {2120, 2000}, {1870, 1880}, {4950, 5000}, {3000, 3000}, {2000, 2000}};
  for (const auto& c : moves) {
    ruler.SetCursorTime(c.t, false);
    EXPECT_EQ(ruler.Cursor(), c.cursor) << c.t;
  }
  // A click 8 pixels left of the first bookmark (1900 ms).
  ruler.OnLButtonDown(ruler.TimeToX(1900), 5);
  EXPECT_EQ(ruler.Cursor(), 2000) << "a click snaps as SetCursorTime does";
  ruler.OnLButtonUp(ruler.TimeToX(1900), 5);

  ruler.SetCursorTime(3000, false);
  ruler.SetBookmarkTime(chorus, 3080);
  EXPECT_EQ(chorus->time, 3000) << "a dragged bookmark snaps to the cursor";
  ruler.SetBookmarkTime(chorus, 2080);
  EXPECT_EQ(chorus->time, 2080) << "...but not to the other bookmark";

  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  ruler.SetCursorTime(1900, false);
  EXPECT_EQ(ruler.Cursor(), 1920) << "Shift held: only on a frame start";
  ruler.SetBookmarkTime(chorus, 2950);
  EXPECT_EQ(chorus->time, 2960) << "Shift held: the bookmark does not snap either";
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);

  SetTimelineSnappingCheck(&SnappingOff);
  ruler.SetCursorTime(1900, false);
  EXPECT_EQ(ruler.Cursor(), 1920) << "snapping off";
  SetTimelineSnappingCheck(&SnappingOn);
  ruler.SetCursorTimeRounded(1900, false);
  EXPECT_EQ(ruler.Cursor(), 1920) << "playback and frame steps are not snapped";
  SetTimelineSnappingCheck(previous);
}

TEST(ANTimelineRulerTest, ZoomBarFollowsTheRange) {
  const struct {
    int32_t start, span, length, minimumSpan;
    bool objects;
    int page, position, slider;
  } cases[] = {
      {0, 10000, 10000, 1000, true, 0, 0, 0},          // all shown: no page
      {2500, 5000, 10000, 1000, true, 32768, 16384, 18204},
      {0, 1000, 10000, 1000, true, 6554, 0, 32767},    // at the minimum span: the slider's end
      {0, 1000, 10000, 1000, false, 6554, 0, 0},       // no objects: the slider rests
      {0, 0, 0, 9, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ANZoomBarState s = ComputeZoomBarState(c.start, c.span, c.length, c.minimumSpan, c.objects);
    EXPECT_EQ(s.page, c.page) << c.start << " " << c.span;
    EXPECT_EQ(s.position, c.position) << c.start << " " << c.span;
    EXPECT_EQ(s.slider, c.slider) << c.start << " " << c.span;
  }
  const struct {
    int position;
    int32_t length, span;
  } sliders[] = {{0, 10000, 10000}, {32767, 10000, 0}, {16383, 10000, 5000}};
  for (const auto& c : sliders) EXPECT_EQ(ZoomSliderSpan(c.position, c.length), c.span) << c.position;
}

// The preview cache as the ruler sees it: a list of frame times.
class CachedTimes : public ANPlaybackFrames {
 public:
  std::vector<int32_t> times;
  void CachedFrameTimes(const ANComposition*, std::vector<int32_t>* out) const override {
    out->insert(out->end(), times.begin(), times.end());
  }
};

// The cache marks of cached playback: 25 fps over 10 s on 800 pixels, a
// frame 3.2 pixels wide. Each cached frame is marked from its time to the
// next frame's start, neighbours join, a frame narrower than a pixel still
// shows, and frames outside the visible range show nothing.
TEST(ANTimelineRulerTest, CacheMarksShowTheCachedFrames) {
  ANProject project;
  ANTimelinePanel panel(&project);
  CachedTimes cache;
  panel.SetPlaybackFrames(&cache);
  ANTimelineRuler& ruler = panel.Ruler();
  ruler.SetFrameRate(25);
  ruler.SetSize(801, 30);
  ruler.SetLength(10000);
  ruler.SetVisibleRange(0, 10000);
  const int x40 = ruler.TimeToX(40), x120 = ruler.TimeToX(120), x2000 = ruler.TimeToX(2000),
            x2040 = ruler.TimeToX(2040);
  ASSERT_EQ(ruler.TimeToX(0), 0);
  ASSERT_GT(x40, 0);
  const struct {
    const char* what;
    std::vector<int32_t> times;
    std::vector<ANCacheMark> marks;
  } cases[] = {
      {"none", {}, {}},
      {"one frame", {2000}, {{x2000, x2040}}},
      {"three frames in a row join", {0, 40, 80}, {{0, x120}}},
      {"a gap keeps two marks", {0, 80}, {{0, x40}, {ruler.TimeToX(80), x120}}},
  };
  for (const auto& c : cases) {
    const std::vector<ANCacheMark> marks = CacheMarkColumns(ruler, c.times, 25);
    ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].left, c.marks[i].left) << c.what;
      EXPECT_EQ(marks[i].right, c.marks[i].right) << c.what;
    }
  }
  // Zoomed out to 60 s a frame is a fifth of a pixel and still takes one.
  ruler.SetLength(60000);
  ruler.SetVisibleRange(0, 60000);
  const std::vector<ANCacheMark> narrow = CacheMarkColumns(ruler, {30000}, 25);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].right - narrow[0].left, 1);
  ruler.SetVisibleRange(5000, 10000);
  EXPECT_TRUE(CacheMarkColumns(ruler, {0, 40, 1000}, 25).empty()) << "before the visible range";

  // Painted: green on the bottom pixel row exactly over the marks, and
  // nowhere else.
  ruler.SetLength(10000);
  ruler.SetVisibleRange(0, 10000);
  cache.times = {0, 40, 80, 2000, 4000, 4040};
  ktest::DibCanvas canvas(801, 30);
  ASSERT_TRUE(canvas.Ok());
  LGdiDrawContext context;
  context.SetDc(canvas.Dc());
  ruler.Draw(&context);
  const COLORREF green = RGB(0, 255, 0);
  std::string row, expected(801, '.');
  for (int x = 0; x < 801; ++x) row += canvas.At(x, 29) == green ? '#' : '.';
  for (const ANCacheMark& m : CacheMarkColumns(ruler, cache.times, 25))
    for (int x = m.left; x < m.right; ++x) expected[size_t(x)] = '#';
  EXPECT_EQ(row, expected);
  EXPECT_EQ(canvas.Count(green), int(std::count(expected.begin(), expected.end(), '#'))) << "only the bottom row";
  EXPECT_GE(std::count(expected.begin(), expected.end(), '#'), 9) << "three marks of at least three pixels";
  panel.SetPlaybackFrames(nullptr);
}

}  // namespace
