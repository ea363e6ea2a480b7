/*
 * Runs one reusable edit control that takes the place of another control while its value is typed.
 * Create makes the hidden edit, BeginEdit hides the target and opens the edit over it, and one of
 * the End functions or Cancel closes it and shows the target again. All state lives in the holder
 * passed to each static method; its targetId tells whether an edit is open.
 */
#include "panels/ANTimecodeEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "timeline/ANTimecode.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/window/LWindow.h"

namespace {

// Null as soon as one link (holder, dialog, window, control) is missing; the methods below take
// that as nothing to do.
HWND EditOf(const ANTimecodeEdit* holder) {
  return holder && holder->dialog && holder->dialog->Window() ? GetDlgItem(holder->dialog->Window(), holder->editId)
                                                              : nullptr;
}

}  // namespace

// The limits apply to the stored value as well. In 1..100, "150" gives 100, and "abc" with 250
// stored also gives 100. minimum must not exceed maximum, as std::clamp requires.
double ClampEditNumber(const wchar_t* text, double stored, double minimum, double maximum) {
  double value = 0;
  if (!text || swscanf(text, L"%lf", &value) != 1 || !std::isfinite(value)) value = stored;
  return std::clamp(value, minimum, maximum);
}

bool ANTimecodeEdit::Create(int editId, ANTimecodeEdit* holder, LWindow* dialog, UINT acceptCommand,
                            UINT cancelCommand) {
  if (!holder || !dialog || !dialog->Window()) return false;
  const HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                    dialog->Window(), reinterpret_cast<HMENU>(INT_PTR(editId)),
                                    GetModuleHandleW(nullptr), nullptr);
  if (!edit) return false;
  // A control made with CreateWindowExW starts with the system font, so it is given the dialog's.
  SendMessageW(edit, WM_SETFONT, SendMessageW(dialog->Window(), WM_GETFONT, 0, 0), FALSE);
  holder->dialog = dialog;
  holder->editId = editId;
  holder->targetId = -1;
  return DlgSetInlineEdit(dialog, edit, acceptCommand, cancelCommand);
}

void ANTimecodeEdit::BeginEdit(const wchar_t* text, double minimum, double maximum, int width, bool snapToLines,
                               int targetId, ANTimecodeEdit* holder) {
  const HWND edit = EditOf(holder);
  const HWND target = edit ? GetDlgItem(holder->dialog->Window(), targetId) : nullptr;
  if (!target) return;
  holder->minimum = minimum;
  holder->maximum = maximum;
  holder->targetId = targetId;
  // This becomes the fallback when the text typed later is no number.
  if (!text || swscanf(text, L"%lf", &holder->value) != 1) holder->value = 0;
  SetWindowTextW(edit, text ? text : L"");
  ShowWindow(target, SW_HIDE);
  RECT place = {};
  GetWindowRect(target, &place);
  // Maps two points, the rectangle's corners, from screen to client coordinates.
  MapWindowPoints(nullptr, holder->dialog->Window(), reinterpret_cast<POINT*>(&place), 2);
  const int row = LinesToPixelsY(holder->dialog->Window(), 1.2f);
  int top = place.top;
  // Integer division rounds down: with rows of 24 pixels, a top of 53 becomes 48 + 1 = 49.
  if (snapToLines && row > 0) top = top / row * row + 1;
  SetWindowPos(edit, HWND_TOP, place.left, top, width, row - 1, SWP_SHOWWINDOW);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
}

void ANTimecodeEdit::BeginEditLabel(const wchar_t* text, ANTimecodeEdit* holder) {
  const HWND edit = EditOf(holder);
  RECT label = {};
  const HWND target = edit ? GetDlgItem(holder->dialog->Window(), 101) : nullptr;
  if (!target || !GetWindowRect(target, &label)) return;
  BeginEdit(text, -DBL_MAX, DBL_MAX, label.right - label.left, false, 101, holder);
}

// Needs a holder that is not null; its callers have already found the edit through EditOf.
void ANTimecodeEdit::Close(ANTimecodeEdit* holder) {
  const HWND edit = EditOf(holder);
  if (edit) ShowWindow(edit, SW_HIDE);
  if (holder->targetId >= 0 && holder->dialog->Window())
    ShowWindow(GetDlgItem(holder->dialog->Window(), holder->targetId), SW_SHOW);
  holder->targetId = -1;
}

int ANTimecodeEdit::EndEditNumber(ANTimecodeEdit* holder, wchar_t* text260) {
  const HWND edit = EditOf(holder);
  if (!edit || holder->targetId < 0) return -1;
  wchar_t typed[260] = L"";
  GetWindowTextW(edit, typed, 260);
  holder->value = ClampEditNumber(typed, holder->value, holder->minimum, holder->maximum);
  if (text260) swprintf(text260, 260, L"%lf", holder->value);
  // Kept because Close sets targetId back to -1.
  const int target = holder->targetId;
  Close(holder);
  return target;
}

// *ms goes both ways: it must hold the previous time on entry, which is written back into the edit
// when the text is invalid. After such a -1, targetId is still set and the edit can be ended
// again.
int ANTimecodeEdit::EndEditTimecode(double rate, int32_t* ms, ANTimecodeEdit* holder) {
  const HWND edit = EditOf(holder);
  if (!edit || holder->targetId < 0 || !ms) return -1;
  wchar_t typed[260] = L"";
  GetWindowTextW(edit, typed, 260);
  int32_t parsed = 0;
  if (!ValidateTimecodeText(typed, holder->dialog, UINT(holder->editId), &parsed, rate)) {
    wchar_t previous[260];
    SetWindowTextW(edit, FormatTimecode(previous, *ms, rate));
    return -1;
  }
  *ms = int32_t(std::clamp(double(parsed), holder->minimum, holder->maximum));
  holder->value = *ms;
  const int target = holder->targetId;
  Close(holder);
  return target;
}

void ANTimecodeEdit::Cancel(ANTimecodeEdit* holder) {
  if (EditOf(holder)) Close(holder);
}

void ANTimecodeEdit::Reset(ANTimecodeEdit* holder) {
  if (!holder) return;
  // Must come before the holder is cleared, since EditOf finds the control through its dialog and
  // id.
  if (const HWND edit = EditOf(holder)) DestroyWindow(edit);
  *holder = ANTimecodeEdit();
}
