#include "ui/controls/LTimeRuler.h"

#include <gtest/gtest.h>

#include "KControlDialog.h"
#include "ui/dialogs/LEditBookmarkDialog.h"

namespace {

struct CountingListener : LTimeRulerListener {
  void OnRangeChanged() override { ++ranges; }
  void OnScrolledToCursor() override { ++scrolls; }
  void OnCursorMoved() override { ++moves; }
  void OnBookmarkAdded(LRulerBookmark*) override { ++added; }
  int ranges = 0, scrolls = 0, moves = 0, added = 0;
};

// A ruler without a window: 6 pixels to a character, 101 pixels wide (100
// usable), 10 seconds long, all visible.
struct RulerFixture : ::testing::Test {
  void SetUp() override {
    ruler.SetListener(&listener);
    ruler.SetSize(101, 30);
    ruler.SetLength(10000);
    ruler.SetVisibleRange(0, 10000);
  }
  LTimeRuler ruler;
  CountingListener listener;
};

TEST_F(RulerFixture, VisibleRangeIsOrderedAndKeptInside) {
  const struct {
    int32_t length, minimumSpan, a, b, start, end, span;
  } cases[] = {
      {10000, 9, 500, 100, 100, 500, 400},       // ordered
      {10000, 9, -50, 20000, 0, 10000, 10000},   // kept inside the length
      {10000, 9, 9995, 9999, 9991, 10000, 9},    // the start leaves room for the minimum span
      {10000, 100, 300, 310, 300, 400, 100},     // the end at least the minimum span after it
      {5, 9, 0, 5, 0, 5, 5},                     // a length under the minimum span
  };
  for (const auto& c : cases) {
    LTimeRuler r;
    r.SetSize(101, 30);
    r.SetMinimumSpan(c.minimumSpan);
    r.SetLength(c.length);
    r.SetVisibleRange(c.a, c.b);
    EXPECT_EQ(r.VisibleStart(), c.start) << c.a << ".." << c.b;
    EXPECT_EQ(r.VisibleEnd(), c.end) << c.a << ".." << c.b;
    EXPECT_EQ(r.Span(), c.span) << c.a << ".." << c.b;
  }
}

TEST_F(RulerFixture, TimeToPixelAtEveryZoom) {
  const struct {
    int32_t start, end, t;
    int x;
    int32_t back;  // XToTime(x)
  } cases[] = {
      {0, 10000, 0, 0, 0},        {0, 10000, 10000, 100, 10000}, {0, 10000, 5049, 50, 5000},
      {0, 10000, 5050, 51, 5100},  // halves round up
      {2000, 3000, 2500, 50, 2500}, {2000, 3000, 1990, -1, 1990},  // left of the range
      {2000, 3000, 3105, 111, 3110}, {9000, 9100, 9050, 50, 9050}, {9000, 9100, 9001, 1, 9001},
  };
  for (const auto& c : cases) {
    ruler.SetVisibleRange(c.start, c.end);
    EXPECT_EQ(ruler.TimeToX(c.t), c.x) << c.start << ".." << c.end << " t " << c.t;
    EXPECT_EQ(ruler.XToTime(c.x), c.back) << c.start << ".." << c.end << " x " << c.x;
    EXPECT_DOUBLE_EQ(ruler.TimeToXExact(c.t), double(c.t - c.start) * 100 / (c.end - c.start));
  }
  ruler.SetSize(1, 30);  // no usable width: the start
  EXPECT_EQ(ruler.XToTime(40), ruler.VisibleStart());
}

TEST_F(RulerFixture, CursorStaysInsideAndScrollsTheRangeToIt) {
  const struct {
    bool follow;
    int32_t t, cursor, start, end;
  } cases[] = {
      {true, 20000, 10000, 9000, 10000},  // beyond the length: at the length, shown at the right edge
      {true, 4500, 4500, 3500, 4500},     // follow: the edge it crossed
      {false, 4500, 4500, 4500, 5500},    // page: the opposite edge
      {true, -3, 0, 0, 1000},
      {true, 2300, 2300, 2000, 3000},     // inside: nothing moves
  };
  for (const auto& c : cases) {
    ruler.SetVisibleRange(2000, 3000);
    ruler.SetFollowMode(c.follow);
    const int before = listener.scrolls;
    ruler.SetCursor(c.t, true);
    EXPECT_EQ(ruler.Cursor(), c.cursor) << c.t;
    EXPECT_EQ(ruler.VisibleStart(), c.start) << c.t;
    EXPECT_EQ(ruler.VisibleEnd(), c.end) << c.t;
    EXPECT_EQ(listener.scrolls, before + 1);
  }
  ruler.SetVisibleRange(2000, 3000);
  ruler.SetCursor(9000, false);  // without scroll the range stays
  EXPECT_EQ(ruler.VisibleStart(), 2000);
}

TEST_F(RulerFixture, ZoomStepsAndLimits) {
  // Zoom in about the centre when the cursor is outside the range.
  ruler.SetCursor(0, false);
  ruler.SetVisibleRange(2000, 6000);
  ruler.SetCursor(9000, false);
  ASSERT_TRUE(ruler.CanZoomIn());
  ruler.ZoomIn();  // k = 2 x 2 + 20 = 24, step 416
  EXPECT_EQ(ruler.Span(), 4000 - 416);
  EXPECT_EQ(ruler.VisibleStart() + ruler.Span() / 2, 4000);
  EXPECT_EQ(listener.ranges, 1);
  // With the cursor left of the centre the new range is pulled toward it.
  ruler.SetVisibleRange(2000, 6000);
  ruler.SetCursor(2500, false);
  ruler.ZoomIn();
  EXPECT_LT(ruler.VisibleStart() + ruler.Span() / 2, 4000);
  EXPECT_LE(ruler.VisibleStart(), 2500);
  // Out, then full.
  ruler.SetVisibleRange(2000, 6000);
  ruler.ZoomOut();
  EXPECT_EQ(ruler.Span(), 4000 + 416);
  ruler.ZoomFull();
  EXPECT_FALSE(ruler.CanZoomOut());
  // The span never goes under the minimum span.
  for (int i = 0; i < 200; ++i) ruler.ZoomIn();
  EXPECT_EQ(ruler.Span(), ruler.MinimumSpan());
}

TEST_F(RulerFixture, WheelZoomsAboutTheMouse) {
  ruler.SetVisibleRange(0, 10000);
  ruler.ZoomAroundX(25, 2.0);  // anchor 2500 stays at x 25
  EXPECT_EQ(ruler.VisibleStart(), 1250);
  EXPECT_EQ(ruler.VisibleEnd(), 6250);
  EXPECT_EQ(ruler.TimeToX(2500), 25);
  EXPECT_EQ(listener.ranges, 1);
  ruler.ZoomAroundX(25, 1.0);  // factor 1: nothing
  EXPECT_EQ(listener.ranges, 1);
  ruler.ScrollBy(120);  // a whole span to the right, kept inside
  EXPECT_EQ(ruler.VisibleStart(), 5000);
  EXPECT_EQ(ruler.VisibleEnd(), 10000);
  EXPECT_EQ(ruler.Span(), 5000);
}

// The wheel over the ruler zooms the ruler only: the turn does not go on to
// the dialog behind it (the main window zooms the canvas on a wheel turn it
// receives).
TEST(LTimeRulerTest, TheWheelStaysWithTheRuler) {
  struct WheelCountingDialog : ktest::ControlDialog {
    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) ++wheels;
      return ControlDialog::DialogProc(message, wParam, lParam);
    }
    int wheels = 0;
  } dialog;
  ASSERT_TRUE(dialog.created);
  LTimeRuler ruler;  // registers the custom window class
  const HWND window = dialog.Add(kCustomWindowClass, L"", 300);
  ASSERT_TRUE(window);
  CountingListener listener;
  ruler.SetListener(&listener);
  ruler.Attach(&dialog, 300);
  SetWindowPos(window, nullptr, 0, 0, 101, 30, SWP_NOZORDER | SWP_NOACTIVATE);
  ruler.SetLength(10000);
  ruler.SetVisibleRange(0, 10000);
  POINT at = {25, 10};
  ClientToScreen(window, &at);
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_LT(ruler.Span(), 10000) << "the ruler zoomed";
  EXPECT_EQ(listener.ranges, 1);
  SendMessageW(window, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_GT(ruler.VisibleStart(), 0) << "the ruler scrolled";
  EXPECT_EQ(dialog.wheels, 0) << "the dialog behind the ruler got the turns too";
}

TEST(LTimeRulerTest, EmptyRulerNeitherZoomsNorScrolls) {
  LTimeRuler ruler;
  CountingListener listener;
  ruler.SetListener(&listener);
  ruler.SetSize(101, 30);
  EXPECT_FALSE(ruler.CanZoomIn());
  EXPECT_FALSE(ruler.CanZoomOut());
  ruler.ZoomIn();
  ruler.ZoomOut();
  ruler.OnMouseWheel(50, 5, 120);
  EXPECT_EQ(listener.ranges, 0);
  EXPECT_EQ(ruler.Span(), 0);
}

TEST(LTimeRulerTest, TickIntervalsBySpan) {
  const struct {
    int32_t span, unit, numerator, denominator, major, minor;
  } cases[] = {
      {19, 0, 0, 1, 1, 1},
      {20, 0, 0, 1, 10, 1},
      {1999, 0, 0, 1, 100, 10},
      {19999, 0, 0, 1, 1000, 100},
      {199999, 0, 0, 1, 10000, 1000},
      {1199999, 0, 0, 1, 60000, 10000},
      {7199999, 0, 0, 1, 600000, 60000},
      {43199999, 0, 0, 1, 3600000, 600000},
      {86399999, 0, 0, 1, 21600000, 3600000},
      {172799999, 0, 0, 1, 43200000, 21600000},
      {172800000, 0, 0, 1, 86400000, 43200000},
      {59, 2, 30, 1, 5, 1},
      {60, 2, 30, 1, 30, 5},
      {599, 2, 30, 1, 30, 5},
      {600, 2, 30, 1, 300, 30},
      {3599, 2, 30, 1, 300, 30},
      {3600, 2, 30, 1, 18000, 300},
      {108000, 2, 30, 1, 180000, 18000},
      {100, 2, 30000, 1001, 30, 5},    // 29.97 counts as 30
      {100, 3, 30, 1, 0, 0},           // an unknown unit draws no ticks
  };
  for (const auto& c : cases) {
    int32_t major = -1, minor = -1;
    TimeRulerTickIntervals(c.span, c.unit, c.numerator, c.denominator, &major, &minor);
    EXPECT_EQ(major, c.major) << c.span << " unit " << c.unit;
    EXPECT_EQ(minor, c.minor) << c.span << " unit " << c.unit;
  }
}

TEST_F(RulerFixture, BookmarksAddFindMoveAndDelete) {
  LRulerBookmark* a = ruler.AddBookmark(L"Intro", 1000, RGB(10, 20, 30));
  LRulerBookmark* b = ruler.AddBookmark(L"Verse", 1100, RGB(40, 50, 60));  // 1 pixel right of a
  LRulerBookmark* c = ruler.AddBookmark(L"End", 9000, RGB(70, 80, 90));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(listener.added, 3);
  EXPECT_EQ(ruler.Bookmarks(), c);  // newest first
  EXPECT_EQ(ruler.BookmarkCount(), 3);
  // Radius 1.375 characters of 6 pixels: 8 pixels.
  const struct {
    int x;
    LRulerBookmark* found;
  } hits[] = {{10, a}, {11, b}, {3, a}, {18, b}, {2, nullptr}, {19, nullptr}, {90, c}, {50, nullptr}};
  for (const auto& h : hits) EXPECT_EQ(ruler.FindBookmarkNear(h.x), h.found) << h.x;
  ruler.SetBookmarkTime(b, 5000);
  EXPECT_EQ(ruler.FindBookmarkNear(50), b);
  ruler.SetMenuBookmark(b);
  ruler.EditMenuBookmark(L"Chorus", 5000, RGB(1, 2, 3));
  EXPECT_STREQ(b->name, L"Chorus");
  EXPECT_EQ(b->colour, RGB(1, 2, 3));
  EXPECT_TRUE(ruler.DeleteBookmark(b));
  EXPECT_EQ(ruler.MenuBookmark(), nullptr);  // forgotten with it
  EXPECT_FALSE(ruler.DeleteBookmark(b));
  EXPECT_EQ(ruler.BookmarkCount(), 2);
  LRulerBookmark* tail = ruler.AppendBookmark(L"Tail", 10, 0);
  EXPECT_EQ(ruler.Bookmarks()->next->next, tail);
  ruler.DeleteAllBookmarks();
  EXPECT_EQ(ruler.Bookmarks(), nullptr);
}

TEST(LTimeRulerTest, BookmarkNamesAreTrimmedAndEmptyOnesRefused) {
  const struct {
    const wchar_t* in;
    bool ok;
    const wchar_t* out;
  } cases[] = {{L"  Intro ", true, L"Intro"}, {L"    ", false, L""}, {L"", false, L""}, {L"a b", true, L"a b"}};
  for (const auto& c : cases) {
    wchar_t name[260];
    wcscpy(name, c.in);
    EXPECT_EQ(TrimBookmarkName(name), c.ok);
    EXPECT_STREQ(name, c.out);
  }
}

}  // namespace
