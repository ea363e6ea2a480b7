#include <gtest/gtest.h>

#include <atomic>

#include "KThemedFixture.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedScrollBar.h"

namespace {

using ktest::FactoryDialog;

bool SameBarRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST(DrawnScrollBarLayout, ArrowsThumbAndTrackOfBothDirections) {
  struct Case {
    const char* name;
    bool vertical;
    bool thumb;
    RECT firstArrow, secondArrow, thumbRect, firstArea, secondArea;
    int spans;
  } const cases[] = {
      // A 17 x 150 bar, arrows 17 long, inset 2, thumb from 40 to 70.
      {"vertical with thumb",
       true,
       true,
       {2, 2, 15, 15},
       {2, 133, 15, 148},
       {2, 40, 15, 70},
       {0, 0, 17, 15},
       {0, 133, 17, 150},
       2},
      {"vertical without thumb",
       true,
       false,
       {2, 2, 15, 15},
       {2, 133, 15, 148},
       {},
       {0, 0, 17, 15},
       {0, 133, 17, 150},
       1},
      // A 150 x 17 bar, the thumb from 40 to 70 across.
      {"horizontal with thumb",
       false,
       true,
       {2, 2, 15, 15},
       {133, 2, 148, 15},
       {40, 2, 70, 15},
       {0, 0, 15, 17},
       {133, 0, 150, 17},
       2},
  };
  for (const Case& c : cases) {
    const RECT client = c.vertical ? RECT{0, 0, 17, 150} : RECT{0, 0, 150, 17};
    const LScrollBarLayout l = LayOutScrollBar(client, c.vertical, c.thumb, 40, 70, 17, 2);
    EXPECT_EQ(l.hasThumb, c.thumb) << c.name;
    EXPECT_TRUE(SameBarRect(l.firstArrow, c.firstArrow)) << c.name;
    EXPECT_TRUE(SameBarRect(l.secondArrow, c.secondArrow)) << c.name;
    EXPECT_TRUE(SameBarRect(l.firstArrowArea, c.firstArea)) << c.name;
    EXPECT_TRUE(SameBarRect(l.secondArrowArea, c.secondArea)) << c.name;
    if (c.thumb) {
      EXPECT_TRUE(SameBarRect(l.thumb, c.thumbRect)) << c.name;
    }
    RECT spans[2];
    ASSERT_EQ(ScrollBarTrackSpans(l, c.vertical, spans), c.spans) << c.name;
    if (c.thumb && c.vertical) {
      EXPECT_TRUE(SameBarRect(spans[0], RECT{0, 15, 17, 40})) << "arrow to thumb";
      EXPECT_TRUE(SameBarRect(spans[1], RECT{0, 70, 17, 133})) << "thumb to arrow";
      EXPECT_TRUE(SameBarRect(l.thumbEdges[0], RECT{1, 40, 2, 70}));
      EXPECT_TRUE(SameBarRect(l.thumbEdges[1], RECT{15, 40, 16, 70}));
    }
  }
  // A thumb against the first arrow leaves one span; an empty thumb is none.
  RECT spans[2];
  EXPECT_EQ(ScrollBarTrackSpans(LayOutScrollBar({0, 0, 17, 150}, true, true, 15, 60, 17, 2), true, spans), 1);
  EXPECT_FALSE(LayOutScrollBar({0, 0, 17, 150}, true, true, 60, 60, 17, 2).hasThumb);
}

TEST(DrawnScrollBarLayout, ListBoxThumbDragNeedAndHits) {
  // A list of 200 pixels with a 17-pixel bar: the track runs from 17 to 183
  // (166 pixels).
  struct Thumb {
    int count, page, top;
    int thumbTop, thumbLength;
  } const thumbs[] = {
      {20, 10, 0, 17, 83},    // half the items visible: half the track
      {20, 10, 10, 100, 83},  // at the end: against the bottom arrow
      {20, 10, 5, 59, 83},    // half way: round(5 / 10 * 83) = 42 (rounded half up)
      {40, 10, 15, 79, 42},   // round(10 / 40 * 166) = 42; 17 + round(15 / 30 * 124) = 79
      {10000, 10, 0, 17, 6},  // never thinner than a grip
      {5, 10, 0, 17, 166},    // all visible: the whole track
      {0, 10, 0, 17, 166},    // empty list: no division by zero
      {20, 10, 99, 100, 83},  // a top index past the end is held at the end
  };
  for (const Thumb& t : thumbs) {
    const LListBoxBarGeometry g = ListBoxBarGeometry(120, 200, 17, t.count, t.page, t.top);
    EXPECT_EQ(g.trackTop, 17);
    EXPECT_EQ(g.trackBottom, 183);
    EXPECT_TRUE(SameBarRect(g.bar, RECT{103, 0, 120, 200}));
    EXPECT_EQ(g.thumbTop, t.thumbTop) << t.count << "/" << t.page << "@" << t.top;
    EXPECT_EQ(g.thumbLength, t.thumbLength) << t.count << "/" << t.page << "@" << t.top;
  }

  const LListBoxBarGeometry g = ListBoxBarGeometry(120, 200, 17, 20, 10, 0);  // thumb 17..100
  struct Drag {
    int y, grab;
    int index;
  } const drags[] = {
      {17 + 10, 10, 0},    // not moved
      {58 + 10, 10, 5},    // the thumb top at 58: round(41 / 83 * 10) = 5
      {100 + 10, 10, 10},  // thumb at the bottom: the last page
      {500, 10, 10},       // far below: held at the last page
      {-50, 10, 0},        // far above: held at the first
  };
  for (const Drag& d : drags) EXPECT_EQ(ListBoxDragIndex(g, d.y, d.grab, 20, 10), d.index) << d.y;
  EXPECT_EQ(ListBoxDragIndex(g, 90, 0, 5, 10), 0) << "nothing to scroll";

  struct Need {
    int count, page;
    bool needed;
  } const needs[] = {{11, 10, true}, {10, 10, false}, {3, 10, false}, {5, 0, false}, {0, 0, false}};
  for (const Need& n : needs) EXPECT_EQ(ListBoxBarNeeded(n.count, n.page), n.needed) << n.count << "/" << n.page;

  struct Hit {
    POINT at;
    LListBoxBarHit hit;
  } const hits[] = {
      {{50, 50}, LListBoxBarHit::kOutside},    {{110, 5}, LListBoxBarHit::kLineUp},
      {{110, 50}, LListBoxBarHit::kThumb},     {{110, 120}, LListBoxBarHit::kLineDown},  // the track below the thumb
      {{110, 195}, LListBoxBarHit::kLineDown},
  };
  for (const Hit& h : hits) EXPECT_EQ(HitListBoxBar(g, h.at), h.hit) << h.at.x << "," << h.at.y;
}

TEST(DrawnScrollBarLayout, CompanionPlaceAndWheelLines) {
  // An edit at (10, 20)-(210, 120) with a 17-pixel bar.
  EXPECT_TRUE(SameBarRect(EditCompanionRect({10, 20, 210, 120}, true, 17), RECT{192, 21, 209, 118})) << "inside the edge";
  EXPECT_TRUE(SameBarRect(EditCompanionRect({10, 20, 210, 120}, false, 17), RECT{194, 19, 211, 120})) << "over the side";

  struct Wheel {
    long long setting;
    int visible;
    int lines;
  } const wheels[] = {
      {3, 10, 3},
      {0xFFFFFFFFLL, 10, 10},  // WHEEL_PAGESCROLL: one screen, not four billion steps
      {0x7FFFFFFFLL, 8, 8},    // any count beyond the screen is a screen
      {0, 10, 0},              // the wheel scrolls nothing
      {-1, 10, 3},             // unreadable: the system's default
      {3, 0, 1},               // a window shorter than a line still moves
  };
  for (const Wheel& w : wheels) EXPECT_EQ(WheelLinesPerNotch(w.setting, w.visible), w.lines) << w.setting;
}

// A dark dialog with one vertical scroll bar (id 300) at (20, 10), 17 x 160,
// range 0..100 with a page of 20.
struct BarDialog {
  FactoryDialog dialog;
  HWND bar = nullptr;
  bool Create() {
    dialog.init = [](FactoryDialog& d) {
      AddVerticalScrollBar(&d, 300);
      SetWindowPos(d.Item(300), nullptr, 20, 10, 17, 160, SWP_NOZORDER);
      SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 0, 0};
      SetScrollInfo(d.Item(300), SB_CTL, &info, TRUE);
    };
    if (!dialog.Create(200, 200, false, 60, 60)) return false;
    bar = dialog.Item(300);
    return bar != nullptr;
  }
  LThemedScrollBar* Object() const {
    return static_cast<LThemedScrollBar*>(GetPropW(bar, L_SCROLL_BAR_POINTER_PROPERTY));
  }
  HWND Overlay() const { return Object() ? Object()->Overlay() : nullptr; }
  // The thumb of the hidden bar, in its client coordinates.
  RECT Thumb() const {
    SCROLLBARINFO info = {};
    info.cbSize = sizeof info;
    GetScrollBarInfo(bar, OBJID_CLIENT, &info);
    return {2, info.xyThumbTop, 15, info.xyThumbBottom};
  }
};

TEST(DrawnScrollBar, AHiddenBarUnderADrawnOverlayOnTheScreen) {
  BarDialog f;
  ASSERT_TRUE(f.Create());
  ASSERT_NE(f.Object(), nullptr);
  const HWND overlay = f.Overlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(IsWindowVisible(f.bar)) << "the system bar is never seen";
  EXPECT_TRUE(GetPropW(overlay, L_CONTROL_POINTER_PROPERTY) == f.Object());
  RECT barRect, overlayRect;
  GetWindowRect(f.bar, &barRect);
  GetWindowRect(overlay, &overlayRect);
  EXPECT_TRUE(SameBarRect(barRect, overlayRect));
  ktest::ShowAndSettle(f.dialog.Window());

  const RECT thumb = f.Thumb();
  ASSERT_GT(thumb.bottom, thumb.top) << "the hidden bar still reports its thumb";
  const POINT inThumb = {8, (thumb.top + thumb.bottom) / 2};
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, inThumb, L_DARK_LIGHT_LINE, 0));
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, {8, thumb.bottom + 10}), L_DARK_TRACK) << "track";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, {0, 80}), L_DARK_LINE) << "outline";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, {1, inThumb.y}), L_DARK_TRACK) << "thumb edge strip";

  // Moving the position moves the drawn thumb at once.
  SendMessageW(f.bar, SBM_SETPOS, 80, TRUE);
  const RECT moved = f.Thumb();
  ASSERT_GT(moved.top, thumb.bottom);
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {8, (moved.top + moved.bottom) / 2}, L_DARK_LIGHT_LINE, 0));
  EXPECT_EQ(ktest::ScreenPixelOfWindow(overlay, inThumb), L_DARK_TRACK) << "the old place is track again";

  // Disabled: greyed by the veil and without a thumb; enabled again: back.
  EnableWindow(f.bar, FALSE);
  EXPECT_FALSE(IsWindowEnabled(overlay));
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {8, 80}, ktest::UnderDisabledVeil(L_DARK_TRACK), 2));
  EnableWindow(f.bar, TRUE);
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {8, (moved.top + moved.bottom) / 2}, L_DARK_LIGHT_LINE, 0));
}

TEST(DrawnScrollBar, RealMouseHotThumbArrowRepeatAndDrag) {
  BarDialog f;
  ASSERT_TRUE(f.Create());
  const HWND overlay = f.Overlay();
  ASSERT_NE(overlay, nullptr);
  ktest::BringToFront(f.dialog.Window());
  ktest::ShowAndSettle(f.dialog.Window());
  RECT screen;
  GetWindowRect(overlay, &screen);

  // Over the thumb: the thumb and the arrows light up.
  const RECT thumb = f.Thumb();
  ktest::MouseTo(screen.left + 8, screen.top + (thumb.top + thumb.bottom) / 2);
  ASSERT_TRUE(ktest::PumpUntil([&] { return f.Object()->ThumbHot(); }, 60000));
  EXPECT_TRUE(f.Object()->Hot());
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {8, (thumb.top + thumb.bottom) / 2}, L_DARK_ACCENT_GREY, 0));
  EXPECT_TRUE(ktest::WaitForWindowPixel(overlay, {8, 155}, L_DARK_HOT_FRAME, 0)) << "hot arrow";

  // Holding the lower arrow scrolls, repeating on the hidden bar's own
  // timer; dragging the thumb sends thumb tracking. Both reach the dialog.
  // The hold reads the count from the player's thread.
  static std::atomic<int> s_lineDowns{0};
  static int s_tracked = -1;
  AddMessageHandler(f.dialog.Hooks(), WM_VSCROLL, [](LWindow*, const LMessageParams* p, INT_PTR*) -> INT_PTR {
    if (LOWORD(p->wParam) == SB_LINEDOWN) ++s_lineDowns;
    if (LOWORD(p->wParam) == SB_THUMBTRACK) s_tracked = HIWORD(p->wParam);
    return 0;
  });
  using Step = ktest::MouseStep;
  s_lineDowns = 0;
  const Step hold[] = {{0, Step::kMove, screen.left + 8, screen.bottom - 5},
                       {100, Step::kDown, 0, 0},
                       {0, Step::kUp, 0, 0, [] { return s_lineDowns > 2; }},
                       {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(hold);
  EXPECT_GT(s_lineDowns.load(), 2) << "the arrow repeats while held";

  s_tracked = -1;
  const RECT now = f.Thumb();
  const int x = screen.left + 8, y = screen.top + (now.top + now.bottom) / 2;
  const Step drag[] = {{0, Step::kMove, x, y},        {100, Step::kDown, 0, 0}, {100, Step::kMove, x, y + 30},
                       {100, Step::kMove, x, y + 60}, {150, Step::kUp, 0, 0},   {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(drag);
  EXPECT_GT(s_tracked, 0) << "the drag reached the dialog as thumb tracking";

  // The mouse leaves: nothing is hot any more.
  ktest::MouseTo(screen.right + 80, screen.top + 20);
  EXPECT_TRUE(ktest::PumpUntil([&] { return !f.Object()->Hot() && !f.Object()->ThumbHot(); }, 60000));
}

TEST(DrawnScrollBar, TheOverlayObjectIsFreedOnceWhenItsLastWindowGoes) {
  const int before = LControlOverlay::LiveCount();
  {
    // The bar goes first: the overlay hides and keeps the object until it
    // goes too.
    BarDialog f;
    ASSERT_TRUE(f.Create());
    ShowWindow(f.dialog.Window(), SW_SHOWNOACTIVATE);
    const HWND overlay = f.Overlay();
    EXPECT_EQ(LControlOverlay::LiveCount(), before + 1);
    DestroyWindow(f.bar);
    EXPECT_EQ(LControlOverlay::LiveCount(), before + 1);
    EXPECT_FALSE(IsWindowVisible(overlay));
    auto* object = static_cast<LControlOverlay*>(GetPropW(overlay, L_CONTROL_POINTER_PROPERTY));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Control(), nullptr);
    SendMessageW(overlay, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));  // nothing to forward to: no harm
    InvalidateRect(overlay, nullptr, TRUE);
    UpdateWindow(overlay);
    DestroyWindow(overlay);
    EXPECT_EQ(LControlOverlay::LiveCount(), before);
  }
  {
    // The overlay goes first: the bar keeps working and frees the object.
    BarDialog f;
    ASSERT_TRUE(f.Create());
    DestroyWindow(f.Overlay());
    EXPECT_EQ(LControlOverlay::LiveCount(), before + 1);
    EXPECT_EQ(f.Object()->Overlay(), nullptr);
    SendMessageW(f.bar, SBM_SETPOS, 50, TRUE);
    EnableWindow(f.bar, FALSE);
    SetWindowPos(f.bar, nullptr, 5, 5, 17, 100, SWP_NOZORDER);
    EXPECT_EQ(SendMessageW(f.bar, SBM_GETPOS, 0, 0), 50);
    DestroyWindow(f.bar);
    EXPECT_EQ(LControlOverlay::LiveCount(), before);
  }
  {
    // The dialog takes both.
    BarDialog f;
    ASSERT_TRUE(f.Create());
  }
  EXPECT_EQ(LControlOverlay::LiveCount(), before);
}

TEST(DrawnScrollBar, ShowingAndHidingMovesOnlyTheDrawnBar) {
  BarDialog f;
  ASSERT_TRUE(f.Create());
  const HWND overlay = f.Overlay();
  DlgShowItem(&f.dialog, 300, true);
  EXPECT_FALSE(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_VISIBLE);
  DlgShowItem(&f.dialog, 300, false);
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongPtrW(f.bar, GWL_STYLE) & WS_VISIBLE);
  // Showing the bar itself shows the drawn one in its place.
  DlgShowItem(&f.dialog, 300, true);
  ShowWindow(f.bar, SW_SHOW);
  ktest::PumpFor(DWORD(50));
  EXPECT_FALSE(GetWindowLongPtrW(f.bar, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_VISIBLE);
  // Moving and sizing the bar carries the overlay along.
  SetWindowPos(f.bar, nullptr, 40, 30, 20, 120, SWP_NOZORDER);
  RECT barRect, overlayRect;
  GetWindowRect(f.bar, &barRect);
  GetWindowRect(overlay, &overlayRect);
  EXPECT_TRUE(SameBarRect(barRect, overlayRect));
  // Another window taking the mouse cancels the bar's modes; the drawn bar
  // stays usable (only disabling the bar disables it).
  SendMessageW(f.bar, WM_CANCELMODE, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(overlay));
  // A plain window keeps its system bar.
  FactoryDialog plain;
  plain.init = [](FactoryDialog& d) { AddVerticalScrollBar(&d, 300); };
  ASSERT_TRUE(plain.Create(100, 100, true));
  EXPECT_EQ(GetPropW(plain.Item(300), L_SCROLL_BAR_POINTER_PROPERTY), nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(plain.Item(300), GWL_STYLE) & WS_VISIBLE);
}

TEST(DrawnScrollBar, SizeGripsShareOnePictureWhileAnyLives) {
  FactoryDialog dialog;
  ASSERT_TRUE(dialog.Create(200, 200, false, 60, 60));
  const auto makeGrip = [&](int x) {
    const HWND grip = CreateWindowExW(0, L"ScrollBar", L"", WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP, x, 150, 20, 20,
                                      dialog.Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_TRUE(ThemeSizeGrip(grip));
    EXPECT_FALSE(ThemeSizeGrip(grip)) << "once";
    return grip;
  };
  const HWND first = makeGrip(10), second = makeGrip(100);
  ktest::ShowAndSettle(dialog.Window());
  EXPECT_TRUE(SizeGripBrushAlive());
  // The background of the grip and one of its dots (column 2, row 2).
  EXPECT_TRUE(ktest::WaitForWindowPixel(second, {1, 1}, L_DARK_BACKGROUND, 0));
  EXPECT_EQ(ktest::ScreenPixelOfWindow(second, {20 - 11 + 6, 20 - 10 + 6}), RGB(0xC8, 0xC8, 0xC8));
  DestroyWindow(first);
  EXPECT_TRUE(SizeGripBrushAlive()) << "the other grip still paints with it";
  InvalidateRect(second, nullptr, TRUE);
  UpdateWindow(second);
  EXPECT_TRUE(ktest::WaitForWindowPixel(second, {20 - 11 + 6, 20 - 10 + 6}, RGB(0xC8, 0xC8, 0xC8), 0));
  DestroyWindow(second);
  EXPECT_FALSE(SizeGripBrushAlive());
}

}  // namespace
