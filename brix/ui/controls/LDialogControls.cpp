/*
 * Places, shows, reads, fills and measures dialog controls addressed by a window and a control id.
 * DlgItemHandle turns that pair into a handle, and a missing control generally means no action or
 * a zero, false or empty result. Texts are read into a fixed buffer or whole into an LString, with
 * byte-wise copies where a pointer may be odd. The measuring functions run DrawText with the font
 * of the control or window, and the button row takes its widths from them. Check states live in
 * different places for themed and plain buttons, and DlgGetCheck and DlgSetCheck hide that
 * difference.
 */
#include "ui/controls/LDialogControls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include <vssym32.h>

#include "LDialogItem.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/window/LDialog.h"
#include "ui/window/LWindow.h"

namespace {

// Keeping the z-order also keeps the tab order. SWP_NOCOPYBITS drops the old pixels, so a moved
// control is painted afresh instead of carrying stale content along.
constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;

}  // namespace

// Where this holds, the height given to a combo box is raised to L_COMBO_MIN_LIST_HEIGHT, because
// a combo's window height includes its dropped list and a small one would leave no room for items.
bool ComboNeedsListHeight() { return !IsWindowsVistaOrLater() || IsRunningUnderWine(); }

void SetDlgItemPosSize(LWindow* window, int id, int x, int y, int width, int height) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  if (height < L_COMBO_MIN_LIST_HEIGHT && ComboNeedsListHeight()) {
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    // Nine bytes include the terminator, so only the exact class name matches; "ComboBoxEx32"
    // differs at the ninth byte and keeps its height.
    if (memcmp(className, "ComboBox", 9) == 0) height = L_COMBO_MIN_LIST_HEIGHT;
  }
  SetWindowPos(control, nullptr, x, y, width, height, kPlaceFlags);
}

void DlgShowItem(LWindow* window, int id, bool hidden) {
  if (!window || !window->Window()) return;
  // The flag means hidden, so true hides. A themed window hands over the dialog and the id, not
  // the handle of the one control.
  if (window->Themed()) {
    ShowDialogItemThemed(window->Window(), static_cast<UINT>(id), hidden);
    return;
  }
  if (const HWND control = GetDlgItem(window->Window(), id)) ShowWindow(control, hidden ? SW_HIDE : SW_SHOW);
}

void SetComboPosSize(LWindow* window, int height, int id, int x, int y, int width) {
  const HWND combo = DlgItemHandle(window, id);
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
  // Both rectangles are read after the move, so they describe the box at its new size.
  if (!GetComboBoxInfo(combo, &info) || !GetClientRect(combo, &client)) return;
  // What the closed box shows besides its selection field stays; the field
  // takes the rest of the height.
  const int field = info.rcItem.bottom + client.top + height - client.bottom - info.rcItem.top;
  // Index -1 addresses the selection field. With rcItem from 3 to 21, a client height of 24 and a
  // requested height of 30, the field is 21 + 0 + 30 - 24 - 3 = 24: its former 18 plus the 6
  // gained. A result of zero or less is not sent.
  if (field > 0) SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
}

// The arrows have the given id and their edit has id + 1. Both share the width: at 60 pixels with
// arrows 17 wide, the edit gets 43 and the arrows start at x + 43.
void PlaceSpinEdit(int x, int id, LWindow* window, int y, int width, int height) {
  const int arrows = GetSystemMetrics(SM_CXVSCROLL);
  const int edit = width - arrows;
  SetDlgItemPosSize(window, id + 1, x, y, edit, height);
  SetDlgItemPosSize(window, id, x + edit, y, arrows, height);
}

// --- Geometry ---

bool DlgGetItemRect(LWindow* window, int id, int* x, int* y, int* width, int* height) {
  *x = *y = *width = *height = 0;
  const HWND control = DlgItemHandle(window, id);
  RECT r = {};
  if (!control || !GetWindowRect(control, &r)) return false;
  // Both corners go through one call: given exactly two points, MapWindowPoints treats them as a
  // rectangle and keeps left below right even in a mirrored window.
  MapWindowPoints(nullptr, window->Window(), reinterpret_cast<POINT*>(&r), 2);
  *x = r.left;
  *y = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

bool DlgGetItemPosInParent(LWindow* window, int id, POINT* position) {
  *position = {};
  const HWND control = DlgItemHandle(window, id);
  RECT r = {};
  if (!control || !GetWindowRect(control, &r)) return false;
  *position = {r.left, r.top};
  return ScreenToClient(window->Window(), position) != FALSE;
}

bool DlgGetItemScreenPos(LWindow* window, int id, POINT* position) {
  *position = {};
  const HWND control = DlgItemHandle(window, id);
  RECT r = {};
  if (!control || !GetWindowRect(control, &r)) return false;
  *position = {r.left, r.top};
  return true;
}

// Measures the window rectangle, borders included, not the client area.
int DlgGetItemHeight(LWindow* window, int id) {
  RECT r = {};
  const HWND control = DlgItemHandle(window, id);
  return control && GetWindowRect(control, &r) ? r.bottom - r.top : 0;
}

int GetDlgItemWidth(LWindow* window, int id) {
  RECT r = {};
  const HWND control = DlgItemHandle(window, id);
  return control && GetWindowRect(control, &r) ? r.right - r.left : 0;
}

void DlgMoveItem(LWindow* window, int id, int x, int y) {
  if (const HWND control = DlgItemHandle(window, id))
    SetWindowPos(control, nullptr, x, y, 0, 0, kPlaceFlags | SWP_NOSIZE);
}

void DlgSetItemHeight(LWindow* window, int id, int height) {
  int x, y, width, oldHeight;
  // SetWindowPos takes width and height together, so the current width is read back and passed
  // unchanged.
  if (DlgGetItemRect(window, id, &x, &y, &width, &oldHeight))
    SetWindowPos(DlgItemHandle(window, id), nullptr, 0, 0, width, height, kPlaceFlags | SWP_NOMOVE);
}

void DlgMoveItemDlgUnits(LWindow* window, int id, int x, int y, int width, int height) {
  const HWND control = DlgItemHandle(window, id);
  // The edges are converted rather than the size, so controls that touch in dialog units also
  // touch in pixels after rounding. MapDialogRect works only for a dialog box; for another window
  // it fails and the control stays put.
  RECT r = {x, y, x + width, y + height};
  if (control && MapDialogRect(window->Window(), &r))
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// --- Showing, enabling, focus ---

void ShowDlgItemRange(LWindow* window, int first, int last, bool show) {
  // Both ends are included, and a range with first above last does nothing. The flag is turned
  // round because DlgShowItem takes "hidden".
  for (int id = first; id <= last; ++id) DlgShowItem(window, id, !show);
}

void HideDlgItemRange(LWindow* window, int first, int last, bool hidden) {
  for (int id = first; id <= last; ++id) DlgShowItem(window, id, hidden);
}

void DlgEnableItem(LWindow* window, int id, bool enable) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  // Disabling the focus window leaves the thread without focus, so a
  // "previous control" worked out when the posted message arrives would be
  // found from nothing: the control before this one is named now.
  if (!enable && GetFocus() == control) {
    // The handle itself travels in wParam, which the TRUE in lParam announces. When there is no
    // previous control nothing is posted.
    if (const HWND previous = GetNextDlgTabItem(window->Window(), control, TRUE))
      PostMessageW(window->Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(previous), TRUE);
  }
  EnableWindow(control, enable);
}

void EnableDlgItemRange(LWindow* window, int first, int last, bool enable) {
  for (int id = first; id <= last; ++id) DlgEnableItem(window, id, enable);
}

void DlgBeginItemCapture(LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  ShowWindow(control, SW_SHOW);
  EnableWindow(control, TRUE);
  // Showing and enabling come first, because a disabled window cannot take the focus.
  SetFocus(control);
  SetCapture(control);
}

void DlgEndItemCapture(LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  // Capture is released only if this control still holds it, so one taken by another window in the
  // meantime survives.
  if (GetCapture() == control) ReleaseCapture();
  ShowWindow(control, SW_HIDE);
  EnableWindow(control, FALSE);
}

bool DlgIsItemVisible(LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  // IsWindowVisible looks at the parents too: a shown control in a hidden dialog answers false.
  return control && IsWindowVisible(control);
}

void DlgInvalidateItem(LWindow* window, int id) {
  if (const HWND control = DlgItemHandle(window, id)) InvalidateRect(control, nullptr, FALSE);
}

void DlgDestroyItem(LWindow* window, int id) {
  if (const HWND control = DlgItemHandle(window, id)) DestroyWindow(control);
}

void DlgSetItemFont(LWindow* window, int id, HFONT font) {
  if (const HWND control = DlgItemHandle(window, id))
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Goes through the dialog instead of SetFocus so that the default button is updated as well. The
// message is posted, so the focus has not moved yet when this returns.
void FocusDlgItem(LWindow* window, int id) {
  if (const HWND control = DlgItemHandle(window, id))
    PostMessageW(window->Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

bool FocusIsEdit() {
  const HWND focus = GetFocus();
  // A longer class name is cut to 15 units and still cannot equal "Edit".
  wchar_t name[16] = {};
  return focus && GetClassNameW(focus, name, 16) && lstrcmpiW(name, L"Edit") == 0;
}

int GetKeyStateAsync(int key) {
  const int state = static_cast<unsigned short>(GetAsyncKeyState(key));
  // The low bit of GetAsyncKeyState tells of a press since an earlier call. It is replaced by the
  // "down now" bit: 0x8000 becomes 0x8001, and 0x0001 becomes 0.
  return (state & 0xFF00) | ((state & 0x8000) ? 1 : 0);
}

// --- Texts ---

namespace {

bool IsOdd(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }

// Units of a text that may lie at an odd address, read byte-wise.
int OddTextLength(const wchar_t* text) {
  const char* bytes = reinterpret_cast<const char*>(text);
  // Counts units without the terminator, which must be present.
  int n = 0;
  for (;; ++n) {
    wchar_t unit;
    memcpy(&unit, bytes + 2 * size_t(n), 2);
    if (!unit) return n;
  }
}

}  // namespace

void DlgGetItemText(LWindow* window, int id, wchar_t* buffer260) { DlgGetItemTextN(260, window, id, buffer260); }

void DlgGetItemTextN(int capacity, LWindow* window, int id, wchar_t* buffer) {
  if (!buffer || capacity < 1) return;
  const wchar_t zero = 0;
  // Copied as bytes because the buffer may lie at an odd address. Every later failure thus leaves
  // an empty string. The capacity counts the terminator.
  memcpy(buffer, &zero, 2);
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  if (!IsOdd(buffer)) {
    GetWindowTextW(control, buffer, capacity);
    return;
  }
  // GetWindowTextW needs an aligned buffer, so an odd one is filled by way of this copy.
  wchar_t* aligned = new (std::nothrow) wchar_t[size_t(capacity)];
  if (!aligned) return;
  aligned[0] = 0;
  const int n = GetWindowTextW(control, aligned, capacity);
  // Copies the units read plus the terminator; with nothing read, just the terminator.
  memcpy(buffer, aligned, (size_t(n < 0 ? 0 : n) + 1) * 2);
  delete[] aligned;
}

namespace {

// A length of -1 stands for a missing control. The string is emptied before that check, so a
// failed read never leaves the previous text behind.
bool ReadWholeText(LString* string, HWND control, int length) {
  string->length = 0;
  if (string->buffer) string->buffer[0] = 0;
  if (!control || length < 0) return false;
  if (!string->Reserve(length + 1)) return false;
  string->buffer[0] = 0;
  GetWindowTextW(control, string->buffer, length + 1);
  // The reported length may exceed what was actually copied, so the length is taken again from the
  // text itself.
  string->UpdateLength();
  return true;
}

}  // namespace

bool DlgGetItemString(LString* string, LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  return ReadWholeText(string, control, control ? GetWindowTextLengthW(control) : -1);
}

// Differs from DlgGetItemString in how the length is asked for; the text is still read with
// GetWindowTextW.
bool DlgGetItemStringByMessage(LString* string, LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  return ReadWholeText(string, control, control ? int(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) : -1);
}

void DlgSetItemText(const wchar_t* text, LWindow* window, int id) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  wchar_t buffer[260];
  // Null clears the text. The local buffer is 260 units; DlgSetItemString copies an odd text at
  // its full length instead.
  SetWindowTextW(control, text ? AlignedText(text, buffer) : L"");
}

void DlgSetItemString(LWindow* window, int id, const wchar_t* text) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  if (!text || !IsOdd(text)) {
    SetWindowTextW(control, text ? text : L"");
    return;
  }
  LString copy;
  // Measured byte-wise first, since the ordinary string functions expect an aligned pointer.
  // Failing to get memory leaves the control's text as it was.
  const int n = OddTextLength(text);
  if (!copy.InitCapacity(n + 1)) return;
  memcpy(copy.buffer, text, size_t(n) * 2);
  copy.buffer[n] = 0;
  copy.UpdateLength();
  SetWindowTextW(control, copy.buffer);
}

void DlgSetItemTextAndScroll(LWindow* window, int id, const wchar_t* text) {
  // The text goes in first, because the range and position copied below are the ones the edit
  // works out for it.
  DlgSetItemString(window, id, text);
  // A themed multi-line edit shows a drawn scroll bar (id + 10000) in place
  // of its own: hand it the edit's new range and position.
  const HWND edit = DlgItemHandle(window, id);
  const HWND bar = window && window->Themed() ? DlgItemHandle(window, id + 10000) : nullptr;
  if (!edit || !bar) return;
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  // An edit that has no scroll information leaves the drawn bar untouched.
  if (GetScrollInfo(edit, SB_VERT, &info)) SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

int DlgGetItemInt(LWindow* window, int id) {
  wchar_t text[260];
  // The number stands in control id + 1, the edit of the pair that PlaceSpinEdit lays out. Parsing
  // stops at the first unit that does not fit, so "12 ms" gives 12, and an empty or missing edit
  // gives 0.
  DlgGetItemText(window, id + 1, text);
  return int(wcstol(text, nullptr, 10));
}

double DlgGetItemFloat(LWindow* window, int id) {
  wchar_t text[260];
  DlgGetItemText(window, id + 1, text);
  return wcstod(text, nullptr);
}

// --- Measuring ---

namespace {

// DrawText with DT_CALCRECT in the window's DC and font, in a box of that
// size; the measured rectangle.
RECT MeasureIn(HWND window, const wchar_t* text, int length, UINT flags, int boxWidth, int boxHeight) {
  RECT box = {0, 0, boxWidth, boxHeight};
  if (!window || !text) return RECT{};
  const HDC dc = GetDC(window);
  if (!dc) return RECT{};
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  // A null font means the control uses the system font, which a fresh DC already has.
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  // DT_CALCRECT draws nothing; it only changes the box to the size the text needs.
  DrawTextW(dc, text, length, &box, flags | DT_CALCRECT);
  // The font belongs to the control and must not stay selected in a released DC.
  if (previous) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return box;
}

// With DT_NOPREFIX an ampersand is measured as a character of its own, not as the mark of an
// access key.
constexpr UINT kOneLine = DT_SINGLELINE | DT_NOPREFIX;
constexpr UINT kWrapped = DT_WORDBREAK | DT_NOPREFIX;

int OneLineWidth(HWND window, const wchar_t* text) {
  const RECT r = MeasureIn(window, text, -1, kOneLine, 32768, 32768);
  return r.right - r.left;
}

int ItemOneLineWidth(LWindow* window, int id) {
  LString text;
  const HWND control = DlgItemHandle(window, id);
  if (!DlgGetItemString(&text, window, id)) return 0;
  return OneLineWidth(control, text.Text());
}

}  // namespace

int DlgMeasureItemText(LWindow* window, int id) { return ItemOneLineWidth(window, id); }

// Uses the window's own font, while DlgMeasureItemTextPadded uses the font of the item. A null
// text yields the padding alone.
int MeasureTextWidthPadded(LWindow* window, const wchar_t* text) {
  if (!window) return 0;
  return OneLineWidth(window->Window(), text) + DlgUnitsToPixelsX(window->Window(), 20);
}

int DlgMeasureItemTextPadded(LWindow* window, int id) {
  if (!window) return 0;
  // A missing control adds nothing, so the padding alone comes back.
  return ItemOneLineWidth(window, id) + DlgUnitsToPixelsX(window->Window(), 20);
}

int MeasureWrappedTextWidth(LWindow* window, const wchar_t* text) {
  if (!window) return 0;
  // In a box this wide it is in practice the text's own line breaks that split it, so the result
  // is the width of its longest line.
  const RECT r = MeasureIn(window->Window(), text, -1, kWrapped, 32767, 32767);
  return r.right - r.left;
}

int DlgMeasureItemWrappedWidth(LWindow* window, int id) {
  LString text;
  if (!DlgGetItemString(&text, window, id)) return 0;
  const RECT r = MeasureIn(DlgItemHandle(window, id), text.Text(), -1, kWrapped, 32767, 32767);
  return DlgUnitsToPixelsX(window->Window(), 13) + r.right - r.left;
}

int MeasureWrappedTextHeight(int width, LWindow* window, const wchar_t* text) {
  if (!window) return 0;
  // The width is in pixels. A single word wider than the box is not broken and widens the box
  // instead, which does not affect the height.
  const RECT r = MeasureIn(window->Window(), text, -1, kWrapped, width, 32767);
  return r.bottom - r.top;
}

int DlgMeasureWrappedHeight(int width, LWindow* window, int id, const wchar_t* text) {
  const RECT r = MeasureIn(DlgItemHandle(window, id), text, -1, kWrapped, width, 32767);
  return r.bottom - r.top;
}

int DlgFitTextHeight(LWindow* window, int id, int width) {
  LString text;
  if (!DlgGetItemString(&text, window, id)) return 0;
  // Measures the control's present text, so the new text must be set before asking for the height.
  return DlgMeasureWrappedHeight(width, window, id, text.Text());
}

bool DlgGetItemFontMetrics(LWindow* window, int id, int* ascent, int* descent) {
  *ascent = *descent = 0;
  const HWND control = DlgItemHandle(window, id);
  if (!control) return false;
  const HDC dc = GetDC(control);
  if (!dc) return false;
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics = {};
  const bool ok = GetTextMetricsW(dc, &metrics) != FALSE;
  // Restored before the release, as in MeasureIn.
  if (previous) SelectObject(dc, previous);
  ReleaseDC(control, dc);
  if (!ok) return false;
  *ascent = metrics.tmAscent;
  *descent = metrics.tmDescent;
  return true;
}

namespace {

// Lets DrawText shorten a copy of the text (it may write up to four units
// past the text's end) and copies back what fits the caller's buffer.
void EllipsizeWith(HDC dc, HFONT font, RECT rect, wchar_t* text, int capacity, UINT flags) {
  // A null DC is accepted here so that the callers can pass theirs on unchecked.
  if (!text || capacity < 1 || !dc) return;
  const int n = OddTextLength(text);
  if (n == 0) return;
  // Room for the text, the four units DrawText may add, and a terminator.
  wchar_t* work = new (std::nothrow) wchar_t[size_t(n) + 5];
  if (!work) return;
  memcpy(work, text, size_t(n) * 2);
  work[n] = 0;
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  DrawTextW(dc, work, -1, &rect, flags | DT_MODIFYSTRING | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (previous) SelectObject(dc, previous);
  // The last slot is set by hand so that the count below ends inside the buffer whatever DrawText
  // wrote.
  work[n + 4] = 0;
  int keep = int(wcslen(work));
  // With a capacity of 10 and a shortened text of 12 units, 9 are kept and the tenth takes the
  // terminator.
  if (keep > capacity - 1) keep = capacity - 1;
  work[keep] = 0;
  memcpy(text, work, (size_t(keep) + 1) * 2);
  delete[] work;
}

}  // namespace

void DlgEllipsizeText(LWindow* window, const RECT& rect, wchar_t* text, int capacity) {
  if (!text || !window) return;
  // Nothing is shown, so a memory DC is enough. The font is borrowed from control 1001; without
  // that control the DC's default font decides where the text is cut.
  const HDC dc = CreateCompatibleDC(nullptr);
  const HWND source = DlgItemHandle(window, 1001);
  const HFONT font = source ? reinterpret_cast<HFONT>(SendMessageW(source, WM_GETFONT, 0, 0)) : nullptr;
  EllipsizeWith(dc, font, rect, text, capacity, DT_EDITCONTROL | DT_WORDBREAK);
  if (dc) DeleteDC(dc);
}

void EllipsizeToWidthMenuFont(HWND window, wchar_t* text, int capacity, int width) {
  if (!text || !window) return;
  // The menu font of the visual styles; without one, the DC's own font.
  const LThemeApi theme;
  LOGFONTW menuFont = {};
  // The function pointer may be null, hence the test before the call. A null theme handle asks for
  // the system's own setting.
  const HFONT font = theme.GetThemeSysFont && SUCCEEDED(theme.GetThemeSysFont(nullptr, TMT_MENUFONT, &menuFont))
                         ? CreateFontIndirectW(&menuFont)
                         : nullptr;
  const HDC dc = GetDC(window);
  EllipsizeWith(dc, font, RECT{0, 0, width, 32767}, text, capacity, DT_SINGLELINE);
  if (dc) ReleaseDC(window, dc);
  // Deleted last: a font that is still selected into a DC cannot be deleted, and EllipsizeWith has
  // put the previous one back by now.
  if (font) DeleteObject(font);
}

// --- Check boxes and radio buttons ---

namespace {

// A themed push-like button: owner-drawn in a dark window, its check in bit
// 0 of its user data.
bool IsThemedPushLike(LWindow* window, HWND button) {
  // The button type is a number in the low bits, not a set of flags, so it is masked out and
  // compared whole; BS_PUSHLIKE is a separate flag.
  const LONG style = GetWindowLongW(button, GWL_STYLE);
  return window->Themed() && (style & BS_TYPEMASK) == BS_OWNERDRAW && (style & BS_PUSHLIKE);
}

}  // namespace

bool DlgGetCheck(LWindow* window, int id) {
  const HWND button = DlgItemHandle(window, id);
  if (!button) return false;
  if (IsThemedPushLike(window, button)) return (GetWindowLongPtrW(button, GWLP_USERDATA) & 1) != 0;
  // A themed check box or radio button is owner-drawn: its check is in its
  // state, Windows keeps none for it.
  if (const LThemedCheck* state = ThemedCheckOf(button)) return state->checked;
  return IsDlgButtonChecked(window->Window(), id) == BST_CHECKED;
}

bool DlgIsButtonChecked(LWindow* window, int id) {
  // Asks Windows alone and does not consult the themed states that DlgGetCheck looks at first.
  return DlgItemHandle(window, id) && IsDlgButtonChecked(window->Window(), id) == BST_CHECKED;
}

void DlgSetCheck(LWindow* window, int id, bool checked) {
  const HWND button = DlgItemHandle(window, id);
  if (!button) return;
  if (IsThemedPushLike(window, button)) {
    const LONG_PTR data = GetWindowLongPtrW(button, GWLP_USERDATA);
    // Bit 0 alone changes: user data 6 becomes 7 when checked, and 7 becomes 6 when unchecked. The
    // repaint is needed because changing user data does not cause one.
    SetWindowLongPtrW(button, GWLP_USERDATA, checked ? (data | 1) : (data & ~LONG_PTR(1)));
    InvalidateRect(button, nullptr, FALSE);
  }
  if (LThemedCheck* state = ThemedCheckOf(button)) {
    state->checked = checked;
    InvalidateRect(button, nullptr, FALSE);
  }
  // Reached by themed buttons too, after their own state has been written.
  CheckDlgButton(window->Window(), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

// --- The standard button row ---

namespace {

int StandardButtonWidth(LWindow* window, int id) {
  const HWND dialog = window ? window->Window() : nullptr;
  const int narrow = DlgUnitsToPixelsX(dialog, 50);
  // There are just two widths. With 20 units of padding, a caption of up to about 30 units gets
  // the 50-unit button and a longer one gets 80.
  return DlgMeasureItemTextPadded(window, id) <= narrow ? narrow : DlgUnitsToPixelsX(dialog, 80);
}

}  // namespace

int OkButtonWidth(LWindow* window) { return StandardButtonWidth(window, IDOK); }

int CancelButtonWidth(LWindow* window) { return StandardButtonWidth(window, IDCANCEL); }

void LayoutDialogButtons(LWindow* window, int left, int top, int width, int height) {
  if (!window || !window->Window()) return;
  const HWND dialog = window->Window();
  const int gap = DlgUnitsToPixelsX(dialog, 4);
  const int buttonHeight = DlgUnitsToPixelsY(dialog, 14);
  // The row sits 7 dialog units above the bottom of the area, and its right end 7 units inside the
  // right edge.
  const int rowTop = top + height - DlgUnitsToPixelsY(dialog, 7) - buttonHeight;
  int right = left + width - DlgUnitsToPixelsX(dialog, 7);
  // Listed from right to left: control 9 outermost, then Cancel, then OK.
  struct Button {
    int id;
    int width;
  } const buttons[] = {
      {9, DlgItemHandle(window, 9) ? DlgUnitsToPixelsX(dialog, 50) : 0},
      {IDCANCEL, DlgItemHandle(window, IDCANCEL) ? CancelButtonWidth(window) : 0},
      {IDOK, DlgItemHandle(window, IDOK) ? OkButtonWidth(window) : 0},
  };
  for (const Button& b : buttons) {
    // A missing button takes neither width nor gap, so the others close up to the right.
    if (!DlgItemHandle(window, b.id)) continue;
    SetDlgItemPosSize(window, b.id, right - b.width, rowTop, b.width, buttonHeight);
    // For an area 400 wide from 0, a margin of 14, a gap of 8 and buttons of 100, the first starts
    // at 286 and the next at 178.
    right -= b.width + gap;
  }
}

// --- Helpers bound to one dialog's controls ---

void DlgCheckRadio113Group(LWindow* window, int id) {
  // Clears both 113 and 114 before checking the given id, so exactly one of the pair ends up
  // checked.
  if (window && window->Window()) CheckRadioButton(window->Window(), 113, 114, id);
}

void DlgSetDbEditRange(LWindow* window) {
  const HWND edit = DlgItemHandle(window, 7036);
  if (!edit) return;
  // The words lie in the control's extra window bytes, next to the value that DlgGetDbEditValue
  // reads at offset 0. The class must reserve at least 8 such bytes, or these writes fail. The -36
  // is stored as 0xFFDC.
  SetWindowWord(edit, 2, WORD(12));
  SetWindowWord(edit, 4, WORD(-36));
  SetWindowWord(edit, 6, WORD(0));
}

bool DlgGetDbEditValue(LWindow* window, int* value) {
  *value = 0;
  const HWND edit = DlgItemHandle(window, 7036);
  if (!edit) return false;
  // Only the low byte counts, and it is signed: 0xF4 reads as -12. The one value below -127, which
  // is -128, is raised to it.
  const int v = static_cast<signed char>(GetWindowWord(edit, 0) & 0xFF);
  *value = v < -127 ? -127 : v;
  return true;
}
