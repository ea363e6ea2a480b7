/*
 * Small helpers that act on a window handle, or on the one an LWindow holds: icons, position and
 * size, repainting, style bits, foreground and topmost state. Performance counter conversion and
 * rectangle corners sit beside them. The two topmost calls share one routine and differ only in
 * whether the window may be activated. Nothing is kept here between calls.
 */
#include "ui/controls/LWindowOps.h"

#include "gen/LQpcClock.h"
#include "gen/LSystemInfo.h"
#include "ui/window/LWindow.h"

void SetWindowIcons(int iconId, LWindow* window) {
  if (!window || !window->Window()) return;
  const HWND own = window->Window();
  // Under Wine shared icons of a window that goes away are not kept well:
  // the window gets its own copies, and the ones they replace are freed.
  const bool shared = !IsRunningUnderWine();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const UINT flags = shared ? LR_SHARED : 0;
  const struct {
    WPARAM which;
    int size;
  } icons[] = {{ICON_BIG, 32}, {ICON_SMALL, 16}};
  for (const auto& icon : icons) {
    const HANDLE loaded = LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, icon.size, icon.size, flags);
    // A size that fails to load is skipped, which leaves the window's present icon of that size in
    // place.
    if (!loaded) continue;
    const HICON old = reinterpret_cast<HICON>(
        SendMessageW(own, WM_SETICON, icon.which, reinterpret_cast<LPARAM>(loaded)));
    // WM_SETICON returns the icon it replaced. Shared icons belong to the system and must not be
    // destroyed, so this runs only when private copies are in use.
    if (!shared && old && old != loaded) DestroyIcon(old);
  }
}

bool GetWindowPos(LWindow* window, int* left, int* top) {
  *left = *top = 0;
  RECT r = {};
  if (!window || !window->Window() || !GetWindowRect(window->Window(), &r)) return false;
  *left = r.left;
  *top = r.top;
  return true;
}

bool GetWindowSize(HWND window, int* width, int* height) {
  *width = *height = 0;
  RECT r = {};
  if (!window || !GetWindowRect(window, &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

void RedrawWindowFull(HWND window) {
  if (window)
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void ShowWindowFlag(LWindow* window, bool show) {
  // SW_SHOWNORMAL also restores a minimized or maximized window to its normal size.
  if (window && window->Window()) ShowWindow(window->Window(), show ? SW_SHOWNORMAL : SW_HIDE);
}

// Walks up the GetParent chain, so a window counts as its own descendant. For a popup GetParent
// gives the owner, so dialogs owned by the ancestor count too.
bool IsDescendantOf(HWND window, LWindow* ancestor) {
  const HWND top = ancestor ? ancestor->Window() : nullptr;
  if (!top) return false;
  for (HWND w = window; w; w = GetParent(w))
    if (w == top) return true;
  return false;
}

void RemoveContextHelpButton(LWindow* window) {
  if (!window || !window->Window()) return;
  const HWND own = window->Window();
  SetWindowLongW(own, GWL_EXSTYLE, GetWindowLongW(own, GWL_EXSTYLE) & ~WS_EX_CONTEXTHELP);
}

void RemoveSystemMenu(HWND window) {
  if (window) SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~WS_SYSMENU);
}

// Windows may refuse a foreground change from a process without recent input, and the simulated
// Alt press lets it through. If the user already holds Alt, no key events are sent, since the
// simulated release would let go of that key.
void ForceForegroundWindow(HWND window) {
  BYTE keys[256] = {};
  const bool altDown = GetKeyboardState(keys) && (keys[VK_MENU] & 0x80);
  if (!altDown) keybd_event(VK_MENU, 0, KEYEVENTF_EXTENDEDKEY, 0);
  SetForegroundWindow(window);
  if (!altDown) keybd_event(VK_MENU, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

namespace {

void Topmost(HWND window, UINT extra) {
  if (!window) return;
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | extra;
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
  const HWND foreground = GetForegroundWindow();
  const DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD own = GetCurrentThreadId();
  // With no foreground window, or one of this thread's own, there is no other input state to share
  // and the first call is enough.
  if (!other || other == own) return;
  // Another thread's foreground window keeps z-order changes of ours from
  // taking effect unless we share its input state.
  if (!AttachThreadInput(own, other, TRUE)) return;
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
  // Must follow every successful attach, or the two threads go on sharing input state.
  AttachThreadInput(own, other, FALSE);
}

}  // namespace

void MakeTopmost(HWND window) { Topmost(window, 0); }

void MakeTopmostNoActivate(HWND window) { Topmost(window, SWP_NOACTIVATE); }

uint64_t CounterMilliseconds(uint64_t counter, uint64_t frequency) {
  return lqpc_detail::CounterToUnits(counter, frequency, 1000);
}

// The caller passes the frequency, which stays fixed while the system runs, so it can be queried
// once and reused.
uint64_t QueryCounterMilliseconds(uint64_t frequency) {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  return CounterMilliseconds(uint64_t(counter.QuadPart), frequency);
}

// Neighbouring entries share an edge, so the corners can be joined in order to trace the outline.
void RectToCorners(const LRectD& rect, LPointD corners[4]) {
  corners[0] = {rect.left, rect.top};
  corners[1] = {rect.left, rect.bottom};
  corners[2] = {rect.right, rect.bottom};
  corners[3] = {rect.right, rect.top};
}
