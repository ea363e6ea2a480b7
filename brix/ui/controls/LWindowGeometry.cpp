// LWindow's geometry: client size, moving within the desktop, centring.
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LWindow.h"

namespace {

// The desktop window covers the primary monitor, so clamping against this rectangle also pulls
// back a window that was meant for a second monitor.
RECT DesktopRect() {
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  return desktop;
}

// The window rectangle's top-left corner in the coordinates MoveWindow takes
// (the parent's client area for a child).
POINT PlacedCorner(HWND window, const RECT& windowRect) {
  POINT corner = {windowRect.left, windowRect.top};
  // GetWindowRect reports screen coordinates. Without this conversion a child would jump by its
  // parent's client origin each time it is resized.
  if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ScreenToClient(GetParent(window), &corner);
  return corner;
}

}  // namespace

int LWindow::DlgUnitsToPixelsY(int units) const { return ::DlgUnitsToPixelsY(window_, units); }

// The five extra characters are added before the conversion, so the slack scales with the dialog's
// font.
int LWindow::CharsPlusFiveToPixelsX(int count) const { return CharsToPixelsX(window_, float(count + 5)); }

bool LWindow::GetClientSize(int* width, int* height) const {
  *width = *height = 0;
  RECT client = {};
  if (!window_ || !GetClientRect(window_, &client)) return false;
  *width = client.right - client.left;
  *height = client.bottom - client.top;
  return true;
}

// The frame's thickness is the outer size minus the client size, and it is added to the wanted
// size. With an outer width of 316 and a client width of 300, asking for 400 gives 316 + 400 - 300
// = 416. A client rectangle starts at 0, so its right and bottom are its size.
bool LWindow::SetClientSize(int width, int height) {
  RECT outer = {}, client = {};
  if (!window_ || !GetWindowRect(window_, &outer) || !GetClientRect(window_, &client)) return false;
  const POINT corner = PlacedCorner(window_, outer);
  return MoveWindow(window_, corner.x, corner.y, outer.right - outer.left + width - client.right,
                    outer.bottom - outer.top + height - client.bottom, TRUE) != FALSE;
}

// MapDialogRect works only on dialog boxes, so other windows get false. Unlike SetClientSize the
// result is clamped to the desktop, and the client area can end up smaller than asked.
bool LWindow::SetClientSizeDlgUnits(int width, int height) {
  RECT wanted = {0, 0, width, height};
  RECT outer = {}, client = {};
  if (!window_ || !MapDialogRect(window_, &wanted) || !GetWindowRect(window_, &outer) ||
      !GetClientRect(window_, &client))
    return false;
  const POINT corner = PlacedCorner(window_, outer);
  return MoveClamped(corner.x, corner.y, outer.right - outer.left + wanted.right - client.right,
                     outer.bottom - outer.top + wanted.bottom - client.bottom, true);
}

bool LWindow::MoveClamped(int x, int y, int width, int height, bool clamp) {
  if (!window_) return false;
  if (clamp) {
    const RECT desktop = DesktopRect();
    const int desktopWidth = desktop.right - desktop.left, desktopHeight = desktop.bottom - desktop.top;
    // The size is cut before the position is corrected, so that pulling in the far edge cannot
    // push the near edge out again. On a desktop 1920 wide, x 1800 with width 400 becomes 1920 -
    // 400 = 1520.
    if (width > desktopWidth) width = desktopWidth;
    if (height > desktopHeight) height = desktopHeight;
    if (x < desktop.left) x = desktop.left;
    if (y < desktop.top) y = desktop.top;
    if (x + width > desktop.right) x = desktop.right - width;
    if (y + height > desktop.bottom) y = desktop.bottom - height;
  }
  return MoveWindow(window_, x, y, width, height, TRUE) != FALSE;
}

bool LWindow::Move(int x, int y, int width, int height) { return MoveClamped(x, y, width, height, false); }

bool LWindow::SetPosition(int x, int y) {
  return window_ && SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

void LWindow::CentreOnDesktop() {
  RECT outer = {};
  if (!window_ || !GetWindowRect(window_, &outer)) return;
  const RECT desktop = DesktopRect();
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const int x = width / 2 > desktop.right / 2 ? 10 : desktop.right / 2 - width / 2;
  const int y = height / 2 > desktop.bottom / 2 ? 10 : desktop.bottom / 2 - height / 2;
  MoveClamped(x, y, width, height, true);
}

void LWindow::CentreOnParent() {
  const HWND parent = window_ ? GetParent(window_) : nullptr;
  // A minimized parent's rectangle says nothing about where the user last saw it, so the desktop
  // is used instead.
  if (!parent || IsIconic(parent)) {
    CentreOnDesktop();
    return;
  }
  RECT outer = {}, around = {};
  if (!GetWindowRect(window_, &outer) || !GetWindowRect(parent, &around)) return;
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const int x = (around.left + around.right) / 2 - width / 2;
  const int centre = (around.top + around.bottom) / 2;
  // Keeps the title bar from going above the screen's top: with the parent's centre at 100 and a
  // height of 300, y is 0 and not -50.
  const int y = centre < height / 2 ? 0 : centre - height / 2;
  SetWindowPos(window_, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER);
}

bool LWindow::AdjustRectForFrame(RECT* rect) const {
  if (!window_) return false;
  const DWORD style = DWORD(GetWindowLongW(window_, GWL_STYLE));
  // For a child window GetMenu's result is not a menu, so the style is tested first.
  const bool menu = !(style & WS_CHILD) && ::GetMenu(window_) != nullptr;
  return AdjustWindowRect(rect, style, menu) != FALSE;
}

bool LWindow::IsForeground() const { return window_ && GetForegroundWindow() == window_; }

void LWindow::CloseModeless() {
  if (window_) DestroyWindow(window_);
}
