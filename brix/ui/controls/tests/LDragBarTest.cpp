/*
 * Exercises splitter bars both by calling their mouse methods directly with client coordinates and
 * by real pointer input that a window forwards through message hooks. A press near the bar
 * captures the mouse, later moves set the position, and the release ends the drag and gives up the
 * capture. One test reads the window's pixels back to check the band drawn during a drag. The last
 * tests cover the non-client mouse hooks, whose handler gets window coordinates and one enter and
 * one leave for a visit to the caption.
 */
#include "ui/controls/LDragBar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../window/tests/HookTestWindow.h"
#include "KMouseInput.h"

namespace {

// a = client y, b = client x, as owners pass them.
int A(const LMessageParams* params) { return static_cast<short>(HIWORD(params->lParam)); }
// The cast to short keeps the sign, which matters once the mouse is captured and can leave the
// client area: 0xFFFB is -5, not 65531.
int B(const LMessageParams* params) { return static_cast<short>(LOWORD(params->lParam)); }
LDragBar* BarOf(INT_PTR* user) { return reinterpret_cast<LDragBar*>(user[0]); }

INT_PTR ForwardDown(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LDragBar* bar = BarOf(user);
  return bar && bar->OnLButtonDown(window->Window(), A(params), B(params)) ? 1 : 0;
}
INT_PTR ForwardUp(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LDragBar* bar = BarOf(user);
  return bar && bar->OnLButtonUp(window->Window(), A(params), B(params)) ? 1 : 0;
}
INT_PTR ForwardMove(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LDragBar* bar = BarOf(user);
  return bar && bar->OnMouseMove(window->Window(), A(params), B(params)) ? 1 : 0;
}

constexpr COLORREF kFill = RGB(10, 200, 30);
// Each channel is 255 minus that of the fill: 255 - 10 = 245, 255 - 200 = 55 and 255 - 30 = 225.
constexpr COLORREF kInverted = RGB(245, 55, 225);

// A window that hands its client mouse messages to a drag bar, as the main
// window does with its splitters, and shows one colour.
class BarOwner : public ktest::HookTestWindow {
 public:
  // The hooks keep the bar's bare address, so the bar has to outlive the owner's use of it; the
  // tests declare it before the owner. With null the handlers decline every message.
  BarOwner(LDragBar* bar, int width, int height) : HookTestWindow(width, height) {
    AddMessageHandler(Hooks(), WM_LBUTTONDOWN, &ForwardDown, reinterpret_cast<INT_PTR>(bar));
    AddMessageHandler(Hooks(), WM_LBUTTONUP, &ForwardUp, reinterpret_cast<INT_PTR>(bar));
    AddMessageHandler(Hooks(), WM_MOUSEMOVE, &ForwardMove, reinterpret_cast<INT_PTR>(bar));
  }
  void Fill() {
    const HDC dc = GetDC(Window());
    RECT client;
    GetClientRect(Window(), &client);
    const HBRUSH brush = CreateSolidBrush(kFill);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(Window(), dc);
  }
  // The client area's pixels as the window shows them, row by row.
  std::vector<COLORREF> Snapshot() {
    RECT client;
    GetClientRect(Window(), &client);
    width_ = client.right;
    const HDC dc = GetDC(Window());
    const HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the bitmap top-down, so row 0 of the bits is the window's top row.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // GDI may batch the copy; the flush completes it before the bits are read through the pointer.
    GdiFlush();
    std::vector<COLORREF> pixels(size_t(client.right) * client.bottom);
    const auto* bgra = static_cast<const uint8_t*>(bits);
    // Rows of 32-bit pixels need no padding, so pixel i starts at byte 4 * i, stored as blue,
    // green, red and an unused byte.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = RGB(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(Window(), dc);
    return pixels;
  }
  int SnapshotWidth() const { return width_; }

 private:
  int width_ = 0;
};

// The bar the main window keeps under the composition: its position is a y.
class CountingBar : public LHorizontalDragBar {
 public:
  int ends = 0;
  void OnDragEnded() override { ++ends; }
};

// The reach includes both ends: for a bar at 200 a press from 196 to 204 grabs it, one at 195 or
// 205 does not.
TEST(DragBar, APressGrabsTheBarWithinFourPixels) {
  struct Case {
    int offset;
    bool grabs;
  };
  const Case cases[] = {{0, true}, {4, true}, {-4, true}, {5, false}, {-5, false}, {40, false}};
  for (const Case& c : cases) {
    CountingBar bar;
    BarOwner owner(&bar, 300, 500);
    bar.SetPosition(200);
    EXPECT_EQ(bar.OnLButtonDown(owner.Window(), 200 + c.offset, 10), c.grabs) << c.offset;
    EXPECT_EQ(bar.Dragging(), c.grabs) << c.offset;
    EXPECT_EQ(GetCapture() == owner.Window(), c.grabs) << c.offset;
    // The move handler agrees on what is near: it shows the bar's cursor.
    CountingBar hover;
    // A second bar is needed because the first may be dragging by now, and a dragged bar takes
    // moves far from it too.
    hover.SetPosition(200);
    EXPECT_EQ(hover.OnMouseMove(owner.Window(), 200 + c.offset, 10), c.grabs) << c.offset;
    EXPECT_EQ(hover.CursorSwapped(), c.grabs) << c.offset;
    bar.OnLButtonUp(owner.Window(), 200, 10);
  }
}

TEST(DragBar, TheBandLimitsWhereTheBarCanBeGrabbed) {
  CountingBar bar;
  BarOwner owner(&bar, 300, 500);
  bar.SetPosition(200);
  // The band starts at 50 and is 100 long, so it holds x from 50 to 149; the presses try both
  // edges.
  bar.SetBand(50, 100);
  EXPECT_FALSE(bar.OnLButtonDown(owner.Window(), 200, 49));
  EXPECT_FALSE(bar.OnLButtonDown(owner.Window(), 200, 150)) << "the band's end is outside";
  EXPECT_TRUE(bar.OnLButtonDown(owner.Window(), 200, 149));
  // A drag that leaves the band still follows the pointer and ends where the
  // button goes up, releasing the mouse.
  EXPECT_TRUE(bar.OnMouseMove(owner.Window(), 230, 280));
  EXPECT_EQ(bar.Position(), 230);
  // The release is at 240 while the last move was at 230, which shows that the release itself also
  // sets the position.
  EXPECT_TRUE(bar.OnLButtonUp(owner.Window(), 240, 280));
  EXPECT_FALSE(bar.Dragging());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(bar.Position(), 240);
  EXPECT_EQ(bar.ends, 1);
}

TEST(DragBar, PositionsStayWithinTheRatioRangeOfAKnownLength) {
  struct Case {
    int length, to, expected;
  };
  // A known length keeps the position between 10 % and 90 % of it. For 500 that is 50 to 450, so
  // 49 becomes 50 and 490 becomes 450. A length of 0 sets no limits, and 20 and 490 stay as they
  // are.
  const Case cases[] = {
      {500, 20, 50}, {500, 49, 50}, {500, 490, 450}, {500, 300, 300}, {0, 20, 20}, {0, 490, 490},
  };
  for (const Case& c : cases) {
    CountingBar bar;
    BarOwner owner(&bar, 300, 520);
    bar.SetPosition(250);
    bar.SetLength(c.length);
    ASSERT_TRUE(bar.OnLButtonDown(owner.Window(), 250, 10));
    bar.OnMouseMove(owner.Window(), c.to, 10);
    EXPECT_EQ(bar.Position(), c.expected) << c.length << " " << c.to;
    bar.OnLButtonUp(owner.Window(), c.to, 10);
    EXPECT_EQ(bar.Position(), c.expected) << c.length << " " << c.to;
  }
}

TEST(DragBar, ANewLengthKeepsTheRatioOfTheLastDrag) {
  CountingBar bar;
  BarOwner owner(&bar, 300, 500);
  bar.SetPosition(250);
  bar.SetLength(500);
  EXPECT_DOUBLE_EQ(bar.Ratio(), 0.5) << "the first length takes the ratio from the position";
  // The press is 2 pixels off the bar, but that offset is not carried along: the move to 300 puts
  // the bar at 300, not 298, hence the ratio 0.6.
  ASSERT_TRUE(bar.OnLButtonDown(owner.Window(), 252, 10));
  bar.OnMouseMove(owner.Window(), 300, 10);
  bar.OnLButtonUp(owner.Window(), 300, 10);
  EXPECT_DOUBLE_EQ(bar.Ratio(), 0.6);
  bar.SetLength(1000);
  EXPECT_EQ(bar.Position(), 600);
  bar.SetLength(100);
  EXPECT_EQ(bar.Position(), 60);
}

TEST(DragBar, LeavingTheBarRestoresTheCursorThatWasShown) {
  CountingBar bar;
  BarOwner owner(&bar, 300, 500);
  bar.SetPosition(200);
  const HCURSOR before = LoadCursorW(nullptr, IDC_CROSS);
  SetCursor(before);
  EXPECT_TRUE(bar.OnMouseMove(owner.Window(), 202, 10));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENS));
  EXPECT_TRUE(bar.OnMouseMove(owner.Window(), 260, 10)) << "the move that restores is handled";
  EXPECT_EQ(GetCursor(), before);
  EXPECT_FALSE(bar.OnMouseMove(owner.Window(), 270, 10)) << "far from the bar nothing happens";
}

TEST(DragBar, ABarDestroyedWhileDraggedLetsGoOfTheMouse) {
  BarOwner owner(nullptr, 300, 500);
  {
    // A vertical bar's position is an x, so the press at y 10, x 100 hits it. The end of this
    // scope destroys the bar in mid-drag, while the owner's window lives on.
    LVerticalDragBar bar;
    bar.SetPosition(100);
    ASSERT_TRUE(bar.OnLButtonDown(owner.Window(), 10, 100));
    EXPECT_EQ(GetCapture(), owner.Window());
  }
  EXPECT_EQ(GetCapture(), nullptr);
}

// The band inverts a checkerboard of pixels on the owner and a second
// drawing restores them.
TEST(DragBar, TheFeedbackBandInvertsAndRestoresThePixels) {
  struct Case {
    bool vertical;
    int bandStart, bandExtent;
    RECT band;  // where the band lies in the 300 x 400 client area
  };
  // The bands are 4 pixels thick. The horizontal bar has its position 200 in the middle, giving
  // rows 198 to 201, while the vertical bar starts at its position, giving columns 200 to 203. An
  // extent of 0 takes the whole client side.
  const Case cases[] = {
      {false, 0, 0, {0, 198, 300, 202}},
      {false, 40, 100, {40, 198, 140, 202}},
      // A vertical bar without a band spans the client height, not its width.
      {true, 0, 0, {200, 0, 204, 400}},
      {true, 30, 50, {200, 30, 204, 80}},
  };
  // One window for every case: a shown window takes Wine two seconds to go.
  BarOwner owner(nullptr, 300, 400);
  ktest::ShowOnTop(owner.Window(), 20, 20);
  for (const Case& c : cases) {
    CountingBar horizontal;
    LVerticalDragBar vertical;
    LDragBar& bar = c.vertical ? static_cast<LDragBar&>(vertical) : horizontal;
    owner.Fill();
    bar.SetPosition(200);
    bar.SetBand(c.bandStart, c.bandExtent);
    // The press has to lie on the bar and also within its band. As a is the y and b the x, a
    // vertical bar is pressed at the band's top and a horizontal one at its left edge.
    const int a = c.vertical ? c.band.top : 200, b = c.vertical ? 200 : c.band.left;
    ASSERT_TRUE(bar.OnLButtonDown(owner.Window(), a, b));  // draws the band once
    std::vector<COLORREF> shown = owner.Snapshot();
    const int w = owner.SnapshotWidth();
    int inverted = 0, kept = 0, outside = 0;
    // The scan goes 3 pixels past each side, so that a band drawn too large or in the wrong place
    // is counted in outside.
    for (int y = c.band.top - 3; y < c.band.bottom + 3; ++y) {
      for (int x = c.band.left - 3; x < c.band.right + 3; ++x) {
        if (x < 0 || y < 0 || x >= 300 || y >= 400) continue;
        const COLORREF colour = shown[size_t(y) * w + x];
        const bool inside = x >= c.band.left && x < c.band.right && y >= c.band.top && y < c.band.bottom;
        if (!inside) {
          outside += colour != kFill;
          continue;
        }
        // The pattern's origin is the band's corner: (x + y) even is inverted.
        const bool even = ((x - c.band.left) + (y - c.band.top)) % 2 == 0;
        // Here inverted counts the pixels that match the pattern, whether they should have changed
        // or not, and kept counts the mismatches. A correct band therefore gives its full area,
        // 300 * 4 = 1200 in the first case, though only half of those pixels changed colour.
        if (colour == (even ? kInverted : kFill))
          ++inverted;
        else
          ++kept;
      }
    }
    const int area = (c.band.right - c.band.left) * (c.band.bottom - c.band.top);
    EXPECT_EQ(inverted, area) << "case " << (&c - cases);
    EXPECT_EQ(kept, 0) << "case " << (&c - cases);
    EXPECT_EQ(outside, 0) << "case " << (&c - cases);
    bar.OnLButtonUp(owner.Window(), a, b);  // draws it again
    shown = owner.Snapshot();
    int changed = 0;
    for (COLORREF colour : shown) changed += colour != kFill;
    EXPECT_EQ(changed, 0) << "case " << (&c - cases);
  }
}

// The user drags the bar with the mouse: the window forwards the real
// messages and the bar ends at the release point.
TEST(DragBar, ARealMouseDragMovesTheBarAndSetsItsRatio) {
  CountingBar bar;
  BarOwner owner(&bar, 300, 500);
  bar.SetPosition(250);
  bar.SetLength(500);
  const int left = 40, top = 30;
  ktest::ShowOnTop(owner.Window(), left, top);
  owner.Fill();
  ktest::MouseTo(left + 100, top + 400);
  ktest::PumpFor(100);
  // Screen points are the window's corner plus a client point, so this one is client y 253, 3
  // pixels from the bar at 250 and within its reach.
  ktest::MouseTo(left + 100, top + 253);
  ktest::PumpFor(100);
  ASSERT_EQ(WindowFromPoint(POINT{left + 100, top + 253}), owner.Window()) << "another window covers the bar";
  ktest::MouseButton(true);
  // Real input arrives through the message queue, so the test pumps until the state is reached, up
  // to a limit, before the next input.
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return bar.Dragging(); }, 60000)) << "the press did not grab the bar";
  ktest::MouseTo(left + 100, top + 280);
  ktest::PumpFor(50);
  ktest::MouseTo(left + 120, top + 300);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return bar.Position() == 300; }, 60000)) << bar.Position();
  // The button goes up only after the bar has reached 300, so the release point is the last move's
  // point.
  ktest::MouseButton(false);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return !bar.Dragging(); }, 60000));
  EXPECT_EQ(bar.Position(), 300);
  EXPECT_DOUBLE_EQ(bar.Ratio(), 0.6);
  EXPECT_EQ(bar.ends, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // Dragging far past the end stops at 90 %.
  ktest::MouseTo(left + 100, top + 300);
  ktest::MouseButton(true);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return bar.Dragging(); }, 60000));
  ktest::MouseTo(left + 100, top + 495);
  ktest::PumpFor(100);
  ktest::MouseButton(false);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return !bar.Dragging(); }, 60000));
  EXPECT_EQ(bar.Position(), 450);
  EXPECT_DOUBLE_EQ(bar.Ratio(), 0.9);
}

}  // namespace

namespace {

// A top-level window with a caption of its own drawing, as the program's
// custom frame has: its top kCaption pixels answer the hit test as the
// caption, so the system sends the non-client mouse messages there. Its
// procedure runs its object's hooks first.
class CaptionedWindow : public LWindow {
 public:
  CaptionedWindow(int x, int y, int width, int height) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KCaptionedTestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    SetWindow(CreateWindowExW(WS_EX_TOPMOST, L"KCaptionedTestWindow", L"Caption", WS_POPUP, x, y, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this));
  }
  static constexpr int kCaption = 24;
  ~CaptionedWindow() override {
    if (HWND window = Window()) {
      // DestroyWindow sends messages to the procedure. With the stored pointer cleared they no
      // longer run the hooks, which matters where a handler declared after the window is already
      // gone while its hooks are still attached.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* object = reinterpret_cast<CaptionedWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // SetWindow runs only after CreateWindowExW returns, so this comparison keeps messages sent
    // during creation away from the hooks. The hooks' result is not used, and default handling
    // follows in any case.
    if (object && object->Window() == window) object->DispatchHooks(message, wParam, lParam);
    if (message == WM_NCHITTEST) {
      RECT frame;
      GetWindowRect(window, &frame);
      // The point is in screen coordinates and can be negative, hence the cast. With the window's
      // top at 150, rows 150 to 173 are the caption.
      if (static_cast<short>(HIWORD(lParam)) < frame.top + kCaption) return HTCAPTION;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

// Logs presses and releases as text in order of arrival, such as "down:2:30,5 ", but only counts
// moves and keeps the last, since real input can bring any number of them.
class LoggedNcHandler : public LNonClientMouseHandler {
 public:
  std::string log;
  int enters = 0, leaves = 0, moves = 0;
  POINT lastMove = {};
  UINT lastHit = 0;
  void OnNcLButtonDown(UINT hit, int x, int y) override { Add("down", hit, x, y); }
  void OnNcLButtonUp(UINT hit, int x, int y) override { Add("up", hit, x, y); }
  void OnNcMouseMove(UINT hit, int x, int y) override {
    ++moves;
    lastMove = {x, y};
    lastHit = hit;
  }
  void OnNcMouseEnter() override { ++enters; }
  void OnNcMouseLeave() override { ++leaves; }

 private:
  void Add(const char* what, UINT hit, int x, int y) {
    log += std::string(what) + ":" + std::to_string(hit) + ":" + std::to_string(x) + "," + std::to_string(y) + " ";
  }
};

TEST(NonClientMouseHooks, ButtonsArriveInWindowCoordinatesAndDefaultHandlingGoesOn) {
  CaptionedWindow window(100, 120, 300, 200);
  LoggedNcHandler handler;
  SetNonClientMouseHooks(&window, &handler);
  RECT frame;
  GetWindowRect(window.Window(), &frame);
  // Screen points left of and above the screen's origin are signed halves.
  EXPECT_EQ(window.DispatchHooks(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(frame.left + 30, frame.top + 5)), 0);
  // The mask keeps the low 16 bits, so -5 travels as 0xFFFB and has to come back as -5. With the
  // window at 100, 120 the handler gets -105, -127.
  EXPECT_EQ(window.DispatchHooks(WM_NCLBUTTONUP, HTCLOSE, MAKELPARAM(-5 & 0xFFFF, -7 & 0xFFFF)), 0);
  EXPECT_EQ(handler.log,
            "down:2:30,5 up:20:" + std::to_string(-5 - frame.left) + "," + std::to_string(-7 - frame.top) + " ");
  RemoveNonClientMouseHooks(&window, &handler);
  EXPECT_EQ(*window.Hooks(), nullptr);
}

// The pointer moved by real input into the caption and out of the window.
TEST(NonClientMouseHooks, TheCaptionIsEnteredOnceAndLeftOnce) {
  CaptionedWindow window(200, 150, 320, 200);
  LoggedNcHandler handler;
  SetNonClientMouseHooks(&window, &handler);
  // The pointer starts outside the window, which covers x 200 to 519 and y 150 to 349, so the
  // first caption move is a real entry.
  ktest::MouseTo(700, 600);
  ShowWindow(window.Window(), SW_SHOW);
  SetForegroundWindow(window.Window());
  ktest::PumpFor(300);
  RECT frame;
  GetWindowRect(window.Window(), &frame);
  const int captionY = CaptionedWindow::kCaption / 2;
  ktest::MouseTo(frame.left + 60, frame.top + captionY);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return handler.moves > 0; }, 60000)) << "no move in the caption";
  ktest::MouseTo(frame.left + 80, frame.top + captionY);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return handler.lastMove.x == 80; }, 60000));
  EXPECT_EQ(handler.enters, 1);
  EXPECT_TRUE(handler.tracking);
  EXPECT_EQ(handler.lastHit, UINT(HTCAPTION));
  EXPECT_EQ(handler.lastMove.y, captionY);
  ktest::MouseTo(frame.right + 150, frame.bottom + 150);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return handler.leaves > 0; }, 60000)) << "no leave";
  // Pumping goes on after the leave, so that a second leave or a late enter would show in the
  // counts.
  ktest::PumpFor(200);
  EXPECT_EQ(handler.leaves, 1);
  EXPECT_EQ(handler.enters, 1);
  EXPECT_FALSE(handler.tracking);
}

}  // namespace
