/*
 * Wraps small Win32 jobs around a window: scroll bar state, replacing a submenu, timers and a
 * reference to a child window. A timer record's own address serves as the timer id, which lets the
 * timer procedures get back to the record without a lookup. A record must therefore stay alive at
 * the same address while armed.
 */
#include "ui/window/LWindowRoutines.h"

#include "ui/window/LWindow.h"

#include <new>

namespace {

// Checks the style bit first, then the state of the bar as a whole in rgstate[0]. A failed query
// counts as not visible.
bool IsScrollBarVisible(const LWindow* window, DWORD style, LONG object) {
  HWND handle = window ? window->Window() : nullptr;
  if (!handle || !(GetWindowLongW(handle, GWL_STYLE) & style)) return false;
  SCROLLBARINFO info = {};
  info.cbSize = sizeof(info);
  static_assert(sizeof(SCROLLBARINFO) == 60, "the structure the system expects");
  if (!GetScrollBarInfo(handle, object, &info)) return false;
  return (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) == 0;
}

}  // namespace

bool IsHorzScrollBarVisible(const LWindow* window) { return IsScrollBarVisible(window, WS_HSCROLL, OBJID_HSCROLL); }

bool IsVertScrollBarVisible(const LWindow* window) { return IsScrollBarVisible(window, WS_VSCROLL, OBJID_VSCROLL); }

// On success the menu owns the submenu and the old one is destroyed. On false the caller still
// owns it.
bool ReplaceRecentFilesSubmenu(HWND window, HMENU submenu) {
  HMENU menu = window ? GetMenu(window) : nullptr;
  if (!menu) return false;
  MENUITEMINFOW item = {};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_SUBMENU;
  if (!GetMenuItemInfoW(menu, L_COMMAND_RECENT_FILES, FALSE, &item)) return false;
  HMENU old = item.hSubMenu;
  item.hSubMenu = submenu;
  if (!SetMenuItemInfoW(menu, L_COMMAND_RECENT_FILES, FALSE, &item)) return false;
  // Destroyed only once the menu no longer refers to it.
  if (old && old != submenu) DestroyMenu(old);
  return true;
}

namespace {

void CALLBACK OneShotProc(HWND window, UINT, UINT_PTR id, DWORD) {
  // System timers repeat, so this one is ended before the tick; a target that arms the record
  // again in OnTimerTick keeps its new timer.
  KillTimer(window, id);
  auto* record = reinterpret_cast<LTimerRecord*>(id);
  if (record->target) record->target->OnTimerTick();
}

// Re-arms only after the tick has returned, so a slow tick delays the next one instead of piling
// up. The record is read again then and must survive the call.
void CALLBACK TickProc(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  auto* record = reinterpret_cast<LTimerRecord*>(id);
  LTimerTarget* target = record->target;
  if (!target) return;
  target->OnTimerTick();
  // A tick that stopped or re-aimed its timer keeps it that way.
  if (record->target == target) RestartTickTimer(record, target);
}

bool Arm(LTimerRecord* record, LTimerTarget* target, UINT ms, TIMERPROC procedure) {
  const UINT_PTR id = reinterpret_cast<UINT_PTR>(record);
  // Ends the earlier timer, so a record has at most one.
  KillTimer(record->window, id);
  record->target = target;
  return SetTimer(record->window, id, ms, procedure) != 0;
}

}  // namespace

bool RestartTickTimer(LTimerRecord* record, LTimerTarget* target) { return Arm(record, target, 50, TickProc); }

bool StartOneShotTimer(LTimerRecord* record, LTimerTarget* target, UINT ms) {
  return Arm(record, target, ms, OneShotProc);
}

void StopTimerRecord(LTimerRecord* record) {
  KillTimer(record->window, reinterpret_cast<UINT_PTR>(record));
  record->target = nullptr;
}

HWND LChildWindowRef::Handle() const {
  HWND handle = window_ ? window_->Window() : nullptr;
  return handle && IsWindow(handle) ? handle : nullptr;
}

bool LChildWindowRef::SetPosSize(int x, int y, int width, int height) {
  return Handle() && window_->SetPosSize(x, y, width, height);
}

int LChildWindowRef::Show(bool show) {
  HWND handle = Handle();
  return handle ? ShowWindow(handle, show ? SW_SHOW : SW_HIDE) : 0;
}

bool LChildWindowRef::IsVisible() const {
  HWND handle = Handle();
  return handle && IsWindowVisible(handle);
}

// Copies the reference, not the window. The caller owns the result, which is null when memory runs
// out.
LChildWindowRef* LChildWindowRef::Clone() const { return new (std::nothrow) LChildWindowRef(window_); }
