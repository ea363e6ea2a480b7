/*
 * Wraps the combo box messages for controls addressed by a window and a dialog id. Calls made
 * through Send answer CB_ERR when the control is missing, so a caller sees the same failure value
 * as from the combo itself. Text going in passes through AlignedText with a 260-unit stack buffer.
 * The Extended variants look at a window property to choose between the CBEM_ messages of a
 * ComboBoxEx and the plain functions. Emptying a combo also takes down the separator hooks and
 * records kept for it.
 */
#include "ui/controls/LDialogCombos.h"

#include <commctrl.h>

#include <cstring>
#include <new>

#include "LDialogItem.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/window/LWindow.h"

namespace {

// A combo box answers CB_ERR for what it cannot do; so does a missing one.
LRESULT Send(LWindow* window, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return DlgItemSend(window, id, message, wParam, lParam, CB_ERR);
}

int InsertExtended(HWND combo, const wchar_t* text, bool withData, LPARAM data) {
  wchar_t buffer[260];
  COMBOBOXEXITEMW item = {};
  item.mask = CBEIF_TEXT;
  // An index of -1 appends the item at the end.
  item.iItem = -1;
  item.pszText = const_cast<wchar_t*>(AlignedText(text ? text : L"", buffer));
  if (withData) {
    // The control reads only the fields named in the mask, so the data and image fields count just
    // for this variant.
    item.mask |= CBEIF_LPARAM | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.lParam = data;
    item.iImage = -1;
    item.iSelectedImage = -1;
  }
  return int(SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

}  // namespace

// The mark is a property whose value is exactly 1; a null handle or another value counts as a
// plain combo.
bool IsExtendedCombo(HWND combo) { return combo && GetPropW(combo, L"Extended") == reinterpret_cast<HANDLE>(1); }

int ComboAddString(const wchar_t* text, LWindow* window, int id) {
  wchar_t buffer[260];
  return int(Send(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AlignedText(text ? text : L"", buffer))));
}

int ComboAddStringWithData(LWindow* window, const wchar_t* text, int id, LPARAM data) {
  const int index = ComboAddString(text, window, id);
  // A failed add answers a negative code, and then there is no item to attach data to. The
  // returned index must be used, because a sorted combo may place the string anywhere.
  if (index >= 0) Send(window, id, CB_SETITEMDATA, WPARAM(index), data);
  return index;
}

void ComboAddStrings(LWindow* window, const wchar_t* const* list, int id) {
  // The list ends at its first null pointer; a null list adds nothing.
  for (; list && *list; ++list) ComboAddString(*list, window, id);
}

int ComboInsertStringFirst(const wchar_t* text, LWindow* window) {
  wchar_t buffer[260];
  return int(Send(window, 107, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(AlignedText(text ? text : L"", buffer))));
}

bool ComboGetItemData(LWindow* window, int id, int index, LPARAM* data) {
  *data = 0;
  const HWND combo = DlgItemHandle(window, id);
  // With 3 items the indexes 0 to 2 pass.
  if (!combo || index < 0 || index >= SendMessageW(combo, CB_GETCOUNT, 0, 0)) return false;
  // CB_ERR is also a value an item may hold: the index is checked above, so
  // the answer is the data.
  *data = LPARAM(SendMessageW(combo, CB_GETITEMDATA, WPARAM(index), 0));
  return true;
}

int ComboFindItemData(LWindow* window, int id, LPARAM data) {
  const int count = ComboGetCount(window, id);
  // With duplicate data the lowest index wins.
  for (int i = 0; i < count; ++i)
    if (LPARAM(Send(window, id, CB_GETITEMDATA, WPARAM(i))) == data) return i;
  return -1;
}

bool ComboGetItemText(LWindow* window, wchar_t* buffer260, int id, int index) {
  // Emptied first, so the early failures below leave an empty string.
  buffer260[0] = 0;
  const HWND combo = DlgItemHandle(window, id);
  if (!combo || index < 0) return false;
  if (IsExtendedCombo(combo)) {
    COMBOBOXEXITEMW item = {};
    item.mask = CBEIF_TEXT;
    item.iItem = index;
    item.pszText = buffer260;
    item.cchTextMax = 260;
    return SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != 0;
  }
  // CB_GETLBTEXT knows no buffer size: a longer item is read whole into a
  // buffer of its own length and cut.
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  // An index past the end is answered with CB_ERR, which is negative.
  if (length < 0) return false;
  // The length leaves out the terminator, so 259 units are the most that fit in 260.
  if (length < 260) return SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer260)) >= 0;
  wchar_t* whole = new (std::nothrow) wchar_t[size_t(length) + 1];
  if (!whole) return false;
  const bool ok = SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(whole)) >= 0;
  if (ok) {
    // A text of 300 units keeps its first 259, and the last slot takes the terminator.
    memcpy(buffer260, whole, 259 * sizeof(wchar_t));
    buffer260[259] = 0;
  }
  delete[] whole;
  return ok;
}

int ComboSetCurSel(LWindow* window, int id, int index) { return int(Send(window, id, CB_SETCURSEL, WPARAM(index))); }
int ComboGetCurSel(LWindow* window, int id) { return int(Send(window, id, CB_GETCURSEL)); }
int ComboDeleteString(LWindow* window, int id, int index) {
  return int(Send(window, id, CB_DELETESTRING, WPARAM(index)));
}
int ComboGetCount(LWindow* window, int id) {
  const HWND combo = DlgItemHandle(window, id);
  // Zero rather than CB_ERR for a missing combo, so loops up to the count simply do not run.
  return combo ? int(SendMessageW(combo, CB_GETCOUNT, 0, 0)) : 0;
}

int ComboFindString(const wchar_t* text, LWindow* window, int id) {
  wchar_t buffer[260];
  // Starting at -1 searches the whole list from the top, ignoring case.
  const int found = int(Send(window, id, CB_FINDSTRINGEXACT, WPARAM(-1),
                             reinterpret_cast<LPARAM>(AlignedText(text ? text : L"", buffer))));
  return found < 0 ? -1 : found;
}

void ComboSelectString(const wchar_t* text, LWindow* window, int id) {
  const int found = ComboFindString(text, window, id);
  // Not found (-1) and found at 0 both select item 0.
  ComboSetCurSel(window, id, found > 0 ? found : 0);
}

void ComboResetContent(LWindow* window, int id) {
  const HWND combo = DlgItemHandle(window, id);
  if (!combo) return;
  // The separator lines' colour hooks of this combo go first, then the
  // items, then the record of where the lines were.
  for (;;) {
    bool found = false;
    // The walk restarts from the head after each removal, since the node just matched may no
    // longer exist.
    for (MessageHook* node = *window->Hooks(); node && !found; node = node->next)
      found = node->message == WM_CTLCOLORLISTBOX && node->callback == &ComboSeparatorColours && node->user[0] == id;
    if (!found) break;
    RemoveMessageHandler(window->Hooks(), WM_CTLCOLORLISTBOX, &ComboSeparatorColours, id);
  }
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  ComboRemoveSeparators(window, UINT(id));
}

void ComboSetNumbersOnly(LWindow* window, int id) {
  const HWND combo = DlgItemHandle(window, id);
  if (!combo) return;
  HWND edit = nullptr;
  if (IsExtendedCombo(combo)) {
    edit = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
  } else {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(combo, &info)) edit = info.hwndItem;
  }
  // The style filters typing only; text set by the program may still hold other characters.
  if (edit) SetWindowLongW(edit, GWL_STYLE, GetWindowLongW(edit, GWL_STYLE) | ES_NUMBER);
}

int ComboAddStringExtended(LWindow* window, const wchar_t* text, int id) {
  const HWND combo = DlgItemHandle(window, id);
  if (!IsExtendedCombo(combo)) return ComboAddString(text, window, id);
  return InsertExtended(combo, text, false, 0);
}

int ComboAddStringWithDataExtended(LWindow* window, const wchar_t* text, int id, LPARAM data) {
  const HWND combo = DlgItemHandle(window, id);
  if (!IsExtendedCombo(combo)) return ComboAddStringWithData(window, text, id, data);
  return InsertExtended(combo, text, true, data);
}

void ComboAddStringsExtended(LWindow* window, const wchar_t* const* list, int id) {
  for (; list && *list; ++list) ComboAddStringExtended(window, *list, id);
}

bool InitExtendedComboClasses() {
  // The ComboBoxEx class must be registered before a dialog template that names it is created.
  INITCOMMONCONTROLSEX init = {sizeof init, ICC_USEREX_CLASSES};
  return InitCommonControlsEx(&init) != FALSE;
}
