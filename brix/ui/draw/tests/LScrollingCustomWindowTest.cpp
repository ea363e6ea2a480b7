/*
 * Drives a scrolling window through real Win32 controls and checks its positions, bar data and
 * screen pixels. The content class paints each row in a colour worked out from its place in the
 * content and logs the callbacks it gets, so a pixel tells which row is showing and the log tells
 * what was called in which order. The fixture creates a control in a dialog, attaches the content,
 * lets pending messages run and then empties the log. A test that changes the content size calls
 * UpdateScrollBars before it looks at positions or bars again.
 */
#include "ui/draw/LScrollingCustomWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCustomWindowFixture.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LThemedScrollBar.h"

namespace {

using ktest::DispatchMessagesFor;
using ktest::ShownDialog;

// Every content row has a colour of its own.
COLORREF RowColour(int row) { return RGB(row & 0xFF, (row >> 8) * 80, 0x40); }

// Content of a given size in rows of their own colours; logs the scrolls,
// the wheel and the rectangles it painted.
class Stripes : public LScrollingCustomWindow {
 public:
  // The size reported by DrawContent. Changing it does nothing to the bars by itself, so the tests
  // follow a change with UpdateScrollBars.
  int contentHeight = 500;
  int contentWidth = 0;
  // Each callback appends a word and a trailing space, so one string comparison checks both which
  // calls came and their order.
  std::string log;
  std::vector<RECT> paints;

  // The size is written on every call, but a measuring call returns before anything is recorded,
  // so paints holds real painting only.
  void DrawContent(LGdiDrawContext* context, int* height, int* width, bool measureOnly) override {
    *height = contentHeight;
    *width = contentWidth;
    if (measureOnly) return;
    const RECT r = context->PaintRect();
    paints.push_back(r);
    // Client row y shows content row y + ScrollY(): scrolled by 10, client row 190 gets the colour
    // of row 200. Only rows inside the paint rectangle are filled, so the others keep whatever
    // pixels the scroll moved there.
    for (int y = r.top; y < r.bottom; ++y)
      context->FillRectGdi(RowColour(y + ScrollY()), r.left, y, r.right - r.left, 1);
  }
  // Logs the call and passes it on, so that the base class still does its own part.
  void OnScrolled() override {
    log += "scrolled ";
    LScrollingCustomWindow::OnScrolled();
  }
  // The base class is not called here, so a line scrolled by the wheel does not depend on this
  // method.
  void OnMouseWheel(int x, int y, int delta) override {
    log += "wheel " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(delta) + " ";
  }
  void OnSize() override { log += "size "; }
};

constexpr UINT kScrollingId = 200;

// The structure starts zeroed, so a window without that bar reads as range 0, page 0 and position
// 0. GetScrollInfo needs cbSize and the mask filled in beforehand.
SCROLLINFO BarInfo(HWND window, int bar) {
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window, bar, &info);
  return info;
}

// A client rectangle starts at (0, 0), so its bottom is the height, without borders or a visible
// horizontal bar.
int ClientHeight(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r.bottom;
}

// A control of the light shared dialog (a plain owner: no dark bars),
// attached to its content.
struct Scrolling {
  // Held by reference: the dialog has to outlive this object, because the destructor still
  // destroys a child window of it.
  ShownDialog& dialog;
  Stripes object;
  HWND control = nullptr;
  Scrolling(ShownDialog& owner, int width, int height, DWORD style, int contentWidth = 0, DWORD exStyle = 0)
      : dialog(owner) {
    // Set before Attach, so that the width is already right for the first measurement.
    object.contentWidth = contentWidth;
    control = dialog.AddControl(kScrollingId, 10, 10, width, height, WS_CHILD | WS_VISIBLE | style, exStyle);
    object.Attach(&dialog.dialog, kScrollingId);
    // Messages left over from creating and attaching run first. Clearing the log before them would
    // let their callbacks show up in a test's expected string.
    DispatchMessagesFor();
    object.log.clear();
  }
  // The destructor body runs before the members are destroyed, so the content object still exists
  // while its window goes away. It also frees the control id in the shared dialog for the next
  // test or loop pass.
  ~Scrolling() { DestroyWindow(control); }
  // A copy would destroy the same window a second time.
  Scrolling(const Scrolling&) = delete;
  Scrolling& operator=(const Scrolling&) = delete;
};

// 500 rows in a client area 200 high: a page of 201, positions 0 to 299,
// a line of 201 / 20 = 10.
TEST(ScrollingCustomWindow, ScrollBarCodesMoveByLinesAndPagesWithinTheContent) {
  Scrolling s(ktest::SharedDialog(false), 150, 200, WS_VSCROLL);
  ASSERT_EQ(ClientHeight(s.control), 200);
  // The page is one more than the client height.
  EXPECT_EQ(s.object.PageHeight(), 201);
  const SCROLLINFO info = BarInfo(s.control, SB_VERT);
  EXPECT_EQ(info.nMax, 500);
  EXPECT_EQ(info.nPage, 201u);

  // A page up from 250 gives 250 - 201 = 49. A page down from 201 would reach 402 and stops at
  // 299, the content height less a page.
  const struct {
    const char* name;
    int from;
    int code;
    int to;
  } cases[] = {
      {"line down", 0, SB_LINEDOWN, 10},
      {"line up at the top", 0, SB_LINEUP, 0},
      {"line up", 100, SB_LINEUP, 90},
      {"page down", 0, SB_PAGEDOWN, 201},
      {"page down at the end", 201, SB_PAGEDOWN, 299},
      {"page up", 250, SB_PAGEUP, 49},
      {"bottom is clamped", 0, SB_BOTTOM, 299},
      {"top", 120, SB_TOP, 0},
      {"end of scrolling", 120, SB_ENDSCROLL, 120},
  };
  for (const auto& c : cases) {
    // The start position is set directly and OnScrolled called by hand; the log is emptied
    // afterwards so that it holds only what the message causes.
    s.object.SetVertScrollPos(c.from);
    s.object.OnScrolled();
    s.object.log.clear();
    EXPECT_EQ(SendMessageW(s.control, WM_VSCROLL, MAKEWPARAM(c.code, 0), 0), 0) << c.name;
    EXPECT_EQ(s.object.ScrollY(), c.to) << c.name;
    EXPECT_EQ(GetScrollPos(s.control, SB_VERT), c.to) << c.name;
    // A line up at the top moves nothing and is still reported as a scroll. Of these codes only
    // the end of scrolling reports nothing.
    EXPECT_EQ(s.object.log, c.code == SB_ENDSCROLL ? "" : "scrolled ") << c.name;
  }
  EXPECT_EQ(s.object.ScrollX(), 0);
}

TEST(ScrollingCustomWindow, TheWheelScrollsALineAndStillReachesItsOperation) {
  Scrolling s(ktest::SharedDialog(false), 150, 200, WS_VSCROLL);
  // Wheel messages carry screen coordinates, while the log below expects 30,40: the window has to
  // convert them to client coordinates before passing them on.
  const POINT at = ktest::ScreenPoint(s.control, 30, 40);
  // The wheel distance is the signed high word of wParam. The cast keeps the low 16 bits of -120,
  // 0xFF88, which read back as -120.
  SendMessageW(s.control, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(s.object.ScrollY(), 10) << "towards the user: a line down";
  // The order counts: the window has already scrolled when OnMouseWheel is called.
  EXPECT_EQ(s.object.log, "scrolled wheel 30,40,-120 ");
  SendMessageW(s.control, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(s.object.ScrollY(), 0);
}

TEST(ScrollingCustomWindow, ContentAndSizeChangesKeepThePositionInRange) {
  Scrolling s(ktest::SharedDialog(false), 150, 200, WS_VSCROLL);
  s.object.SetVertScrollPos(299);
  // Taller window: a page of 301, the last position 199.
  SetWindowPos(s.control, nullptr, 0, 0, 150, 300, SWP_NOMOVE | SWP_NOZORDER);
  // The position was pulled back from 299 to 199, yet only the size callback is logged: such a
  // correction does not count as a scroll.
  EXPECT_EQ(s.object.log, "size ");
  EXPECT_EQ(s.object.PageHeight(), 301);
  EXPECT_EQ(s.object.ScrollY(), 199);
  EXPECT_EQ(GetScrollPos(s.control, SB_VERT), 199);
  // Content shorter than the window: back to the top.
  s.object.contentHeight = 150;
  s.object.UpdateScrollBars();
  EXPECT_EQ(s.object.ScrollY(), 0);
  EXPECT_EQ(s.object.ContentHeight(), 150);
  // With 150 rows in a page of 301 the only position left is 0, so a request for 40 ends there.
  s.object.SetVertScrollPos(40);
  EXPECT_EQ(s.object.ScrollY(), 0);
}

// A bar that appears takes room from the client area: the other bar's page
// follows it.
TEST(ScrollingCustomWindow, ABarThatAppearsCorrectsTheOtherBarsPage) {
  const struct {
    const char* name;
    int height, width;  // content before; afterwards 500 x 1000
  } cases[] = {
      {"wider content shows the horizontal bar", 500, 100},
      {"taller content shows the vertical bar", 100, 1000},
  };
  for (const auto& c : cases) {
    Scrolling s(ktest::SharedDialog(false), 200, 200, WS_VSCROLL | WS_HSCROLL, c.width);
    s.object.contentHeight = c.height;
    // Settles the starting state with one bar showing, so that the next update is the one that
    // brings in the other.
    s.object.UpdateScrollBars();
    s.object.contentHeight = 500;
    s.object.contentWidth = 1000;
    // This single call has to get both pages right. If the new bar is 17 pixels thick, a client
    // height of 200 becomes 183 and the vertical page 184, not 201.
    s.object.UpdateScrollBars();
    RECT client = {};
    GetClientRect(s.control, &client);
    ASSERT_LT(client.bottom, 200) << c.name << ": the horizontal bar is shown";
    ASSERT_LT(client.right, 200) << c.name << ": the vertical bar is shown";
    EXPECT_EQ(s.object.PageHeight(), client.bottom + 1) << c.name;
    EXPECT_EQ(BarInfo(s.control, SB_VERT).nPage, UINT(client.bottom + 1)) << c.name;
    EXPECT_EQ(s.object.PageWidth(), client.right + 1) << c.name;
    EXPECT_EQ(BarInfo(s.control, SB_HORZ).nPage, UINT(client.right + 1)) << c.name;
    s.object.OnHScroll(SB_BOTTOM);
    EXPECT_EQ(s.object.ScrollX(), 1000 - (client.right + 1)) << c.name;
  }
}

// The pixels move: after a line down only the uncovered strip is painted,
// and the whole window shows the content ten rows further.
TEST(ScrollingCustomWindow, ScrollingMovesThePaintedPixels) {
  Scrolling s(ktest::SharedDialog(false), 150, 200, WS_VSCROLL);
  // Paints the whole window first: a scroll moves existing pixels, so they have to be right
  // beforehand.
  RepaintNow(&s.object);
  EXPECT_EQ(ktest::WindowPixel(s.control, 10, 5), RowColour(5));
  EXPECT_EQ(ktest::WindowPixel(s.control, 10, 195), RowColour(195));
  s.object.paints.clear();
  SendMessageW(s.control, WM_VSCROLL, SB_LINEDOWN, 0);
  // Forces the pending paint at once; without it nothing might be recorded yet.
  UpdateWindow(s.control);
  ASSERT_EQ(s.object.paints.size(), 1u);
  // Client rows 10 to 199 moved up to 0 to 189, which leaves rows 190 to 199 to paint.
  EXPECT_EQ(s.object.paints[0].top, 190);
  EXPECT_EQ(s.object.paints[0].bottom, 200);
  // Rows 189 and 190 lie on either side of the seam between moved and freshly painted pixels.
  for (const int y : {0, 5, 100, 189, 190, 199})
    EXPECT_EQ(ktest::WindowPixel(s.control, 10, y), RowColour(y + 10)) << y;
}

// In a dark owner two owner-drawn statics lie exactly over the bars and are
// painted dark, and the window draws its own dark border.
TEST(ScrollingCustomWindow, ADarkOwnerCoversTheBarsAndPaintsTheBorder) {
  // Declared before the control's fixture, so it is destroyed after it.
  ShownDialog dark(true);
  ASSERT_TRUE(dark.dialog.Themed());
  Scrolling s(dark, 220, 180, WS_VSCROLL | WS_HSCROLL, 1000, WS_EX_CLIENTEDGE);
  // The statics are siblings of the control, as the lookup through the dialog shows. Without this
  // style the control's painting could run over them.
  EXPECT_TRUE(GetWindowLongPtrW(s.control, GWL_STYLE) & WS_CLIPSIBLINGS);
  const HWND vertical = GetDlgItem(dark.dialog.Window(), L_DARK_VSCROLL_ID);
  const HWND horizontal = GetDlgItem(dark.dialog.Window(), L_DARK_HSCROLL_ID);
  ASSERT_TRUE(vertical && horizontal);
  EXPECT_EQ(GetWindowLongPtrW(vertical, GWL_STYLE) & SS_TYPEMASK, SS_OWNERDRAW);
  RedrawWindow(dark.dialog.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  DispatchMessagesFor(50);

  const struct {
    HWND bar;
    LONG object;
    bool isVertical;
  } bars[] = {{vertical, OBJID_VSCROLL, true}, {horizontal, OBJID_HSCROLL, false}};
  for (const auto& b : bars) {
    // rcScrollBar and GetWindowRect both use screen coordinates, so the two rectangles compare
    // directly. xyThumbTop counts from the start of the bar and so fits the static's own pixels.
    SCROLLBARINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetScrollBarInfo(s.control, b.object, &info));
    RECT placed = {};
    GetWindowRect(b.bar, &placed);
    EXPECT_TRUE(EqualRect(&placed, &info.rcScrollBar))
        << b.isVertical << ": static at " << placed.left << "," << placed.top << " to " << placed.right << ","
        << placed.bottom << ", bar at " << info.rcScrollBar.left << "," << info.rcScrollBar.top;
    // Thumb at the start, track at the far end.
    const int across = b.isVertical ? placed.right - placed.left : placed.bottom - placed.top;
    const int along = b.isVertical ? placed.bottom - placed.top : placed.right - placed.left;
    const int thumb = info.xyThumbTop + 2;
    const POINT onThumb = b.isVertical ? POINT{across / 2, thumb} : POINT{thumb, across / 2};
    const POINT onTrack = b.isVertical ? POINT{across / 2, along - 4} : POINT{along - 4, across / 2};
    EXPECT_EQ(ktest::WindowPixel(b.bar, onThumb.x, onThumb.y), RGB(0x64, 0x64, 0x64)) << b.isVertical;
    EXPECT_EQ(ktest::WindowPixel(b.bar, onTrack.x, onTrack.y), RGB(0x40, 0x40, 0x40)) << b.isVertical;
  }

  // The border, and the square between the two bars.
  RECT bounds = {};
  GetWindowRect(s.control, &bounds);
  const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  const int side = GetSystemMetrics(SM_CXHSCROLL);
  // A window DC starts at the window's outer corner and includes border and bars, which a client
  // DC would leave out.
  const HDC dc = GetWindowDC(s.control);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0x30, 0x30, 0x30));
  EXPECT_EQ(GetPixel(dc, 5, h - 1), RGB(0x64, 0x64, 0x64));
  // Steps back over the 2-pixel edge and half a bar. With bars of 17 pixels in this 220 x 180
  // window that is the point (210, 170).
  EXPECT_EQ(GetPixel(dc, w - 2 - side / 2, h - 2 - side / 2), RGB(0x30, 0x30, 0x30));
  ReleaseDC(s.control, dc);

  // The vertical static follows a scroll: its thumb moves down the track.
  SendMessageW(s.control, WM_VSCROLL, SB_BOTTOM, 0);
  DispatchMessagesFor(20);
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  GetScrollBarInfo(s.control, OBJID_VSCROLL, &info);
  RECT placed = {};
  GetWindowRect(vertical, &placed);
  const int across = placed.right - placed.left;
  EXPECT_EQ(ktest::WindowPixel(vertical, across / 2, info.xyThumbBottom - 3), RGB(0x64, 0x64, 0x64));
  // Just below the top arrow button, where the thumb lay before the scroll, there is now track.
  EXPECT_EQ(ktest::WindowPixel(vertical, across / 2, GetSystemMetrics(SM_CYVSCROLL) + 2), RGB(0x40, 0x40, 0x40));

  // Narrow content hides the horizontal bar, and its static goes with it.
  s.object.contentWidth = 50;
  s.object.UpdateScrollBars();
  DispatchMessagesFor(20);
  RECT hidden = {};
  GetWindowRect(horizontal, &hidden);
  EXPECT_TRUE(IsRectEmpty(&hidden));
  // Read again, because the bar's rectangle changed when the horizontal bar went away.
  GetScrollBarInfo(s.control, OBJID_VSCROLL, &info);
  GetWindowRect(vertical, &placed);
  EXPECT_TRUE(EqualRect(&placed, &info.rcScrollBar)) << "the vertical bar grew into the freed corner";
}

}  // namespace
