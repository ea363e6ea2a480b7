// The scroll view and its bars without a window: which bars a content needs,
// where they go, how far each request scrolls, the wheel, and the repeat of
// a held arrow on real timers. Bars are 18 pixels thick (ScaleX (3) at 6
// pixels a character); the scroll step is 20.
#include "ui/widgets/LWidgetScrollView.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"
#include "KScrollTestParent.h"
#include "KTestSupport.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

// A view of 200 x 100 at (10, 20) over one content box of the given size.
struct KScrollFixture {
  KScrollTestParent parent;
  LWidgetScrollView* view;
  KScrollTestBox* content;

  KScrollFixture(float contentWidth, float contentHeight) {
    view = CreateWidget<LWidgetScrollView>(&parent, 1, LWidgetRect{10, 20, 210, 120});
    content = CreateWidget<KScrollTestBox>(view, 50, LWidgetRect{0, 0, contentWidth, contentHeight});
    view->UpdateScrollBars();
    parent.scrolls.clear();
    parent.reports.clear();
  }
  int GetInt(uint32_t key) {
    int32_t value = 12345;
    SendWidgetMessage(key, view, reinterpret_cast<intptr_t>(&value));
    return value;
  }
  int ScrollY() { return GetInt(L_WKEY_SCROLLVIEW_GET_SCROLL_Y); }
  int ScrollX() { return GetInt(L_WKEY_SCROLLVIEW_GET_SCROLL_X); }
  LWidgetRect Client() {
    LWidgetRect client;
    EXPECT_EQ(SendWidgetRecord(L_WKEY_SCROLLVIEW_GET_CLIENT, view, &client), 1);
    return client;
  }
};

TEST(LWidgetScrollView, ShowsTheBarsTheContentNeeds) {
  struct Case {
    const char* what;
    float width, height;
    bool vertical, horizontal;
  };
  const Case cases[] = {
      {"fits", 200, 100, false, false},
      {"taller", 150, 300, true, false},
      // The vertical bar takes 18 pixels of width, so 190 no longer fits.
      {"taller and then too wide for the bar", 190, 300, true, true},
      {"wider", 400, 50, false, true},
      // The horizontal bar takes 18 pixels of height, so 90 no longer fits.
      {"wider and then too tall for the bar", 400, 90, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KScrollFixture f(c.width, c.height);
    EXPECT_EQ(f.view->verticalBarShown != 0, c.vertical);
    EXPECT_EQ(f.view->horizontalBarShown != 0, c.horizontal);
    EXPECT_EQ(f.view->verticalBar->visible != 0, c.vertical);
    EXPECT_EQ(f.view->horizontalBar->visible != 0, c.horizontal);
    EXPECT_EQ(f.view->corner->visible != 0, c.vertical && c.horizontal);
    LWidgetRect client = f.Client();
    EXPECT_EQ(client, (LWidgetRect{10, 20, 210 - (c.vertical ? 18.f : 0.f), 120 - (c.horizontal ? 18.f : 0.f)}));
    // Bars in the view's own coordinates along its right and bottom edges.
    EXPECT_EQ(f.view->verticalBar->Bounds(), (LWidgetRect{182, 0, 200, c.horizontal ? 82.f : 100.f}));
    EXPECT_EQ(f.view->horizontalBar->Bounds(), (LWidgetRect{0, 82, c.vertical ? 182.f : 200.f, 100}));
    EXPECT_FLOAT_EQ(f.view->verticalBar->track.contentLength, c.height);
    // The bars and the corner are the view's, not its content.
    EXPECT_EQ(f.view->FirstChild(), f.content);
    EXPECT_EQ(f.content->next, nullptr);
  }
}

TEST(LWidgetScrollView, BarRequestsAskForOffsetsWithinTheRange) {
  struct Case {
    const char* what;
    int32_t mode;
    float position;
    int current;
    int expected;
  };
  // Content 500 over a track of 100: offsets from -400 to 0.
  const Case cases[] = {
      {"thumb at the middle", L_SCROLL_PRESS_THUMB, 0.5f, 0, -200},
      {"thumb released at the end", L_SCROLL_PRESS_NONE, 1, -30, -400},
      {"first arrow", L_SCROLL_PRESS_FIRST_ARROW, 0, -100, -80},
      {"first arrow at the start", L_SCROLL_PRESS_FIRST_ARROW, 0, -10, 0},
      {"second arrow", L_SCROLL_PRESS_SECOND_ARROW, 0, -100, -120},
      {"second arrow at the end", L_SCROLL_PRESS_SECOND_ARROW, 0, -390, -400},
      {"page back", L_SCROLL_PRESS_PAGE_BACK, 0, -250, -150},
      {"page forward", L_SCROLL_PRESS_PAGE_FORWARD, 0, -250, -350},
      {"page forward past the end", L_SCROLL_PRESS_PAGE_FORWARD, 0, -350, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LWidgetScrollBarState state = {c.mode, 500, 100, float(c.current), c.position};
    EXPECT_EQ(LWidgetScrollView::OffsetForBarRequest(state, c.current, 20), c.expected);
  }
  // A content shorter than its track never scrolls.
  LWidgetScrollBarState fits = {L_SCROLL_PRESS_SECOND_ARROW, 50, 100, 0, 0};
  EXPECT_EQ(LWidgetScrollView::OffsetForBarRequest(fits, 0, 20), 0);
}

TEST(LWidgetScrollView, BarPressesScrollBlitAndReportToTheParent) {
  KScrollFixture f(150, 500);  // vertical bar only: offsets -400..0
  LWidgetScrollBar* bar = f.view->verticalBar;
  ASSERT_TRUE(bar->visible);
  // The second arrow is the bar's last 18 pixels; in the parent's
  // coordinates the bar starts at x 10 + 182, y 20.
  int barX = 10 + 182 + 9;
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, barX, 20 + 100 - 9);
  EXPECT_EQ(f.ScrollY(), -20);
  ASSERT_EQ(f.parent.scrolls.size(), 1u);
  EXPECT_FALSE(f.parent.scrolls[0].horizontal);
  EXPECT_EQ(f.parent.scrolls[0].distance, -20);
  // The client area (the view less its bar) is blitted, in the parent's
  // coordinates moved by the parent's corner.
  EXPECT_EQ(f.parent.scrolls[0].rect, (LWidgetRect{10, 20, 192, 120}));
  EXPECT_EQ(f.parent.reports, (std::vector<std::pair<int, int>>{{1, 1}}));
  LWidgetScrollBarReport last = {};
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_SCROLLVIEW_GET_LAST_BAR, f.view, &last, sizeof last), 1);
  EXPECT_EQ(last.direction, 1);
  EXPECT_EQ(last.barId, 2);
  f.parent.Mouse(L_WEVENT_LEFT_UP, barX, 20 + 100 - 9);

  // The bar shows the offset: 20 of 400.
  EXPECT_FLOAT_EQ(bar->track.offset, -20);
  EXPECT_FLOAT_EQ(bar->track.position, 0.05f);
  EXPECT_TRUE(bar->track.canGoBack);

  // The track below the thumb pages by the bar's length (100).
  f.parent.Click(barX, 20 + 100 - 18 - 3);
  EXPECT_EQ(f.ScrollY(), -120);
  // Dragging the thumb to the far end stops at the arrow: the last offset.
  int thumbY = 20 + int((bar->track.thumb.start + bar->track.thumb.end) / 2);
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, barX, thumbY);
  EXPECT_EQ(bar->pressMode, L_SCROLL_PRESS_THUMB);
  EXPECT_TRUE(f.view->HasCapture(bar->handle));
  f.parent.Mouse(L_WEVENT_MOUSE_MOVE, barX + 40, thumbY + 500);
  EXPECT_EQ(f.ScrollY(), -400);
  EXPECT_FLOAT_EQ(bar->track.thumb.end, 100 - 18);
  f.parent.Mouse(L_WEVENT_LEFT_UP, barX + 40, thumbY + 500);
  EXPECT_FALSE(f.view->captureActive);
  EXPECT_EQ(bar->pressMode, L_SCROLL_PRESS_NONE);
  // Another arrow press at the end changes nothing.
  f.parent.scrolls.clear();
  f.parent.Click(barX, 20 + 100 - 9);
  EXPECT_EQ(f.ScrollY(), -400);
  EXPECT_TRUE(f.parent.scrolls.empty());
}

TEST(LWidgetScrollView, WheelScrollsWithinTheRangeUnlessVerticalScrollingIsOff) {
  KScrollFixture f(150, 500);
  struct Step {
    int delta;
    int expected;
  };
  const Step steps[] = {{-120, -120}, {-120, -240}, {-360, -400}, {120, -280}, {480, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(f.parent.Wheel(60, 60, s.delta), 1);
    EXPECT_EQ(f.ScrollY(), s.expected) << s.delta;
  }
  // Content offsets move the points routed to the content.
  f.parent.Wheel(60, 60, -120);
  f.parent.scrolls.clear();
  f.view->SetScrollTracking(false);
  f.parent.Wheel(60, 60, -120);
  f.parent.Click(10 + 182 + 9, 20 + 100 - 9);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, f.view, -300);
  EXPECT_EQ(f.ScrollY(), -120);
  EXPECT_TRUE(f.parent.scrolls.empty());
  // Horizontally it still scrolls (when there is room).
  f.view->SetScrollTracking(true);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, f.view, -300);
  EXPECT_EQ(f.ScrollY(), -300);
}

TEST(LWidgetScrollView, ShrinkingContentPullsTheOffsetBackAndHidesTheBar) {
  KScrollFixture f(150, 500);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, f.view, -350);
  ASSERT_EQ(f.ScrollY(), -350);
  SetWidgetBounds({0, 0, 150, 250}, f.content);
  f.view->UpdateScrollBars();
  EXPECT_EQ(f.ScrollY(), -150);
  EXPECT_TRUE(f.view->verticalBarShown);
  SetWidgetBounds({0, 0, 150, 60}, f.content);
  f.view->UpdateScrollBars();
  EXPECT_EQ(f.ScrollY(), 0);
  EXPECT_FALSE(f.view->verticalBarShown);
  EXPECT_FALSE(f.view->verticalBar->visible);
  EXPECT_FLOAT_EQ(f.view->verticalBar->track.position, 0);
}

TEST(LWidgetScrollView, ContentGetsPointsMovedByTheOffsets) {
  KScrollFixture f(150, 500);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, f.view, -100);
  // A leaf that remembers where it was clicked.
  struct KPointLeaf : KScrollTestBox {
    using KScrollTestBox::KScrollTestBox;
    int HandleEvent(LWidgetEvent& event) override {
      if (event.code == L_WEVENT_LEFT_DOWN) event.GetPoint(&x, &y);
      return 1;
    }
    int x = -1, y = -1;
  };
  auto* leaf = CreateWidget<KPointLeaf>(f.view, 60, LWidgetRect{0, 150, 100, 170});
  // View y 55 is content y 155: 5 pixels into the leaf.
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, 10 + 30, 20 + 55);
  EXPECT_EQ(leaf->x, 30);
  EXPECT_EQ(leaf->y, 5);
  // Invalidating the leaf reaches the parent where it shows.
  f.parent.invalid = {};
  leaf->Invalidate();
  EXPECT_EQ(f.parent.invalid, (LWidgetRect{10, 20 + 50, 110, 20 + 70}));
}

TEST(LWidgetScrollView, BarsRepaintWhereTheyShowWhateverTheScroll) {
  KScrollFixture f(400, 500);  // both bars
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, f.view, -200);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_X, f.view, -100);
  f.parent.invalid = {};
  f.view->verticalBar->Invalidate();
  EXPECT_EQ(f.parent.invalid, (LWidgetRect{10 + 182, 20, 210, 20 + 82}));
  f.parent.invalid = {};
  f.view->corner->Invalidate();
  EXPECT_EQ(f.parent.invalid, (LWidgetRect{10 + 182, 20 + 82, 210, 120}));
  // Content invalidations move with the content and stay inside the view.
  f.parent.invalid = {};
  f.content->Invalidate();
  EXPECT_EQ(f.parent.invalid, f.view->Bounds());
}

TEST(LWidgetScrollView, HorizontalWheelAndShowingAChild) {
  KScrollFixture f(400, 500);                         // offsets x -218..0, y -418..0
  SendWidgetEvent(L_WEVENT_HWHEEL, &f.parent, 0, 0);  // no record: not taken
  LWidgetWheelRecord record = {60, 60, -120};
  EXPECT_EQ(SendWidgetEvent(L_WEVENT_HWHEEL, &f.parent, reinterpret_cast<intptr_t>(&record), sizeof record), 1);
  EXPECT_EQ(f.ScrollX(), -120);
  EXPECT_EQ(f.ScrollY(), 0);
  // A child below the client area is scrolled up until its bottom meets the
  // client's bottom; one to the left is scrolled right until its left edge
  // meets the client's left edge.
  CreateWidget<KScrollTestBox>(f.view, 61, LWidgetRect{0, 300, 50, 340});
  f.view->ShowTipAt(61, L"tip");
  EXPECT_EQ(f.ScrollY(), -(340 - 82));
  EXPECT_EQ(f.ScrollX(), 0);
  // A child already in view does not move the content.
  CreateWidget<KScrollTestBox>(f.view, 62, LWidgetRect{20, 270, 60, 290});
  f.view->ShowTipAt(62, L"tip");
  EXPECT_EQ(f.ScrollY(), -(340 - 82));
}

TEST(LWidgetScrollView, AnOwnerMayEmptyTheViewFromABarsReport) {
  KScrollFixture f(150, 500);
  LWidgetHandle bar = f.view->verticalBarHandle;
  LWidgetHandle content = f.content->handle;
  LWidgetRegistry* registry = f.view->registry;
  // The bar is inside its press when the owner hears of the scroll: it stays
  // in memory until the press returns, then goes.
  f.parent.onReport = [&] {
    f.view->DeleteChildren();
    EXPECT_EQ(registry->Lookup(bar)->handle, bar);
  };
  EXPECT_EQ(f.parent.Mouse(L_WEVENT_LEFT_DOWN, 10 + 182 + 9, 20 + 100 - 9), 1);
  EXPECT_EQ(f.parent.reports.size(), 1u);
  EXPECT_TRUE(IsNullWidget(registry->Lookup(bar)));
  EXPECT_TRUE(IsNullWidget(registry->Lookup(content)));
  EXPECT_EQ(f.view->verticalBar, nullptr);
  // Without bars the view still routes and scrolls nothing.
  f.parent.onReport = nullptr;
  EXPECT_EQ(f.parent.Wheel(60, 60, -120), 1);
  f.view->UpdateScrollBars();
  EXPECT_EQ(f.parent.Click(60, 60), 0);
}

// Fills far beyond its bounds: whatever shows of it is the clip's work.
class KScrollSpillingFill : public KScrollTestBox {
 public:
  using KScrollTestBox::KScrollTestBox;
  void Paint(LDrawContext& dc) override { dc.FillRectColour(RGB(255, 0, 0), left - 300, top - 300, 1200, 1200); }
};

TEST(LWidgetScrollView, PaintsTheContentInsideTheClientAreaAndTheBarsOverIt) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  ktest::DibCanvas canvas(240, 140);
  ASSERT_TRUE(canvas.Ok());
  canvas.Clear(RGB(255, 255, 255));
  LDrawContext dc;
  dc.SetDc(canvas.Dc());
  ASSERT_TRUE(dc.BindGdiplus());

  KScrollTestParent parent;
  auto* view = CreateWidget<LWidgetScrollView>(&parent, 1, LWidgetRect{10, 20, 210, 120});
  CreateWidget<KScrollSpillingFill>(view, 50, LWidgetRect{0, 0, 400, 500});
  view->UpdateScrollBars();
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_Y, view, -60);
  SendWidgetMessage(L_WKEY_SCROLLVIEW_SET_SCROLL_X, view, -50);
  dc.SetPaintRect({0, 0, 240, 140});
  view->Paint(dc);
  GdiFlush();

  const COLORREF red = RGB(255, 0, 0);
  RECT content = ktest::InkedBox(240, 140, [&](int x, int y) { return canvas.At(x, y) == red; });
  EXPECT_EQ(content.left, 10);
  EXPECT_EQ(content.top, 20);
  EXPECT_EQ(content.right, 192);
  EXPECT_EQ(content.bottom, 102);
  EXPECT_EQ(canvas.Count(red), 182 * 82);
  // The corner in its own grey, the bars' tracks beside their thumbs, and
  // nothing outside the view.
  EXPECT_EQ(canvas.At(10 + 191, 20 + 91), RGB(0x40, 0x40, 0x40));
  EXPECT_EQ(canvas.At(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(215, 60), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetClipDepth(), 0);
  LWidgetScrollBar* bar = view->verticalBar;
  int thumbMiddle = 20 + int((bar->track.thumb.start + bar->track.thumb.end) / 2);
  EXPECT_EQ(canvas.At(10 + 191, thumbMiddle), RGB(0x64, 0x64, 0x64));
  EXPECT_EQ(canvas.At(10 + 191, 20 + int(bar->track.thumb.end) + 2), RGB(0x40, 0x40, 0x40));
}

// Pumps messages until the condition holds or the time runs out.
template <class F>
bool PumpScrollUntil(F done, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while (!done()) {
    if (int(end - GetTickCount()) <= 0) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
  return true;
}

TEST(LWidgetScrollView, AnOwnerMayEmptyTheViewFromARepeatsReport) {
  KScrollFixture f(150, 5000);
  LWidgetHandle bar = f.view->verticalBarHandle;
  LWidgetRegistry* registry = f.view->registry;
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, 10 + 182 + 9, 20 + 100 - 9);
  ASSERT_EQ(f.parent.reports.size(), 1u);
  // The next report comes from the timer; the bar lives until it returns.
  f.parent.onReport = [&] {
    f.view->DeleteChildren();
    EXPECT_EQ(registry->Lookup(bar)->handle, bar);
  };
  ASSERT_TRUE(PumpScrollUntil([&] { return f.parent.reports.size() >= 2; }, 60000));
  EXPECT_TRUE(IsNullWidget(registry->Lookup(bar)));
  EXPECT_EQ(f.view->verticalBar, nullptr);
  // Its timer went with it: nothing more is reported.
  f.parent.onReport = nullptr;
  PumpScrollUntil([] { return false; }, 300);
  EXPECT_EQ(f.parent.reports.size(), 2u);
}

TEST(LWidgetScrollView, AHeldArrowRepeatsUntilReleasedOrLeft) {
  KScrollFixture f(150, 5000);
  int barX = 10 + 182 + 9, arrowY = 20 + 100 - 9;
  DWORD pressed = GetTickCount();
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, barX, arrowY);
  EXPECT_EQ(f.ScrollY(), -20);
  // The first repeat comes after about 500 ms, then every 40 ms.
  ASSERT_TRUE(PumpScrollUntil([&] { return f.ScrollY() <= -40; }, 60000));
  EXPECT_GE(GetTickCount() - pressed, 450u);
  ASSERT_TRUE(PumpScrollUntil([&] { return f.ScrollY() <= -100; }, 60000));
  f.parent.Mouse(L_WEVENT_LEFT_UP, barX, arrowY);
  int released = f.ScrollY();
  PumpScrollUntil([] { return false; }, 300);
  EXPECT_EQ(f.ScrollY(), released);

  // Leaving the bar stops it too, and the arrow no longer looks held.
  f.parent.Mouse(L_WEVENT_MOUSE_MOVE, barX, arrowY);
  EXPECT_TRUE(f.view->verticalBar->hovered);
  f.parent.Mouse(L_WEVENT_LEFT_DOWN, barX, arrowY);
  ASSERT_TRUE(PumpScrollUntil([&] { return f.ScrollY() <= released - 40; }, 60000));
  f.parent.Mouse(L_WEVENT_MOUSE_MOVE, 60, 60);
  EXPECT_FALSE(f.view->verticalBar->hovered);
  EXPECT_EQ(f.view->verticalBar->pressMode, L_SCROLL_PRESS_NONE);
  int left = f.ScrollY();
  PumpScrollUntil([] { return false; }, 300);
  EXPECT_EQ(f.ScrollY(), left);
}

}  // namespace
