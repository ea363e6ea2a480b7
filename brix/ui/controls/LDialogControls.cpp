#include "ui/controls/LDialogControls.h"

#include <cstring>

#include "gen/LSystemInfo.h"
#include "ui/window/LDialog.h"
#include "ui/window/LWindow.h"

namespace {

HWND Item(LWindow* window, int id) {
  if (!window || !window->Window()) return nullptr;
  return GetDlgItem(window->Window(), id);
}

constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;

}  // namespace

bool ComboNeedsListHeight() { return !IsWindowsVistaOrLater() || IsRunningUnderWine(); }

void SetDlgItemPosSize(LWindow* window, int id, int x, int y, int width, int height) {
  const HWND control = Item(window, id);
  if (!control) return;
  if (height < L_COMBO_MIN_LIST_HEIGHT && ComboNeedsListHeight()) {
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    if (memcmp(className, "ComboBox", 9) == 0) height = L_COMBO_MIN_LIST_HEIGHT;
  }
  SetWindowPos(control, nullptr, x, y, width, height, kPlaceFlags);
}

void DlgShowItem(LWindow* window, int id, bool hidden) {
  if (!window || !window->Window()) return;
  if (window->Themed()) {
    ShowDialogItemThemed(window->Window(), static_cast<UINT>(id), hidden);
    return;
  }
  if (const HWND control = GetDlgItem(window->Window(), id)) ShowWindow(control, hidden ? SW_HIDE : SW_SHOW);
}

void SetComboPosSize(LWindow* window, int height, int id, int x, int y, int width) {
  const HWND combo = Item(window, id);
  if (!combo) return;
  if (ComboNeedsListHeight()) {
    SetWindowPos(combo, nullptr, x, y, width, height < L_COMBO_MIN_LIST_HEIGHT ? L_COMBO_MIN_LIST_HEIGHT : height,
                 kPlaceFlags);
    return;
  }
  SetWindowPos(combo, nullptr, x, y, width, height, kPlaceFlags);
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  RECT client = {};
  if (!GetComboBoxInfo(combo, &info) || !GetClientRect(combo, &client)) return;
  // What the closed box shows besides its selection field stays; the field
  // takes the rest of the height.
  const int field = info.rcItem.bottom + client.top + height - client.bottom - info.rcItem.top;
  if (field > 0) SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
}

void PlaceSpinEdit(int x, int id, LWindow* window, int y, int width, int height) {
  const int arrows = GetSystemMetrics(SM_CXVSCROLL);
  const int edit = width - arrows;
  SetDlgItemPosSize(window, id + 1, x, y, edit, height);
  SetDlgItemPosSize(window, id, x + edit, y, arrows, height);
}
