/*
 * Gives an up-down control and its edit fractional values with a range, a step and a chosen number
 * of decimals. AttachFloatSpin connects an LFloatSpin to the two controls through dialog hooks and
 * a subclassed edit, and both keep a plain pointer to it, so the object must outlive them. While
 * the edit exists its text is the current value, parsed anew on each read; the value field answers
 * only when there is no edit. Arrow clicks go through OnSpin, typing through OnEditChange, and
 * both end in the listener's OnChanged.
 */
#include "ui/dialogs/LFloatSpin.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemedUpDown.h"
#include "ui/window/LWindow.h"

const wchar_t kFloatSpinOldProcProperty[] = L"OldWndProc";
const wchar_t kFloatSpinPointerProperty[] = L"ControlPointer";

namespace {

// Values this close count as equal (and as zero).
constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52

bool SpinIsZero(double value) { return std::fabs(value) <= kTolerance; }

// NaN, which wcstod can read from typed text, becomes the minimum. Should minimum exceed maximum,
// minimum wins because its test is the outer one.
double Clamp(const LFloatSpin& spin, double value) {
  if (std::isnan(value)) return spin.minimum;
  return std::max(spin.minimum, std::min(value, spin.maximum));
}

// The edit's text, at most 260 units.
void EditText(HWND edit, wchar_t* text, int size) {
  text[0] = 0;
  if (edit) GetWindowTextW(edit, text, size);
}

// Hooks of the dialog; the first user value is the spin.
INT_PTR OnUpDownDelta(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* spin = reinterpret_cast<LFloatSpin*>(user[0]);
  const auto* header = reinterpret_cast<const NMHDR*>(params->lParam);
  // The hook sees notifications from the dialog's other controls too, so anything but this
  // up-down's UDN_DELTAPOS is left with a result of 0.
  if (!header || header->idFrom != spin->upDownId || header->code != UDN_DELTAPOS) return 0;
  spin->OnSpin(reinterpret_cast<const NMUPDOWN*>(header)->iDelta);
  // Non-zero to the up-down: it keeps its own position.
  if (window && window->Window()) SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, 1);
  return 1;
}

INT_PTR OnEnterKeyUp(LWindow*, const LMessageParams* params, INT_PTR* user) {
  auto* spin = reinterpret_cast<LFloatSpin*>(user[0]);
  // The hook belongs to the dialog, not the edit, so the focus test ties the key to this spin.
  if (params->wParam == VK_RETURN && spin->listener && GetFocus() == spin->edit) spin->listener->OnEnter(spin);
  return 0;
}

INT_PTR OnEditChange(LWindow*, const LMessageParams* params, INT_PTR* user) {
  auto* spin = reinterpret_cast<LFloatSpin*>(user[0]);
  if (LOWORD(params->wParam) != spin->upDownId + 1 || HIWORD(params->wParam) != EN_CHANGE) return 0;
  // During a step OnSpin reports the change itself, so the notice caused by its SetValue is
  // dropped here.
  if (spin->listener && !spin->stepping) spin->listener->OnChanged(spin);
  return 0;
}

void DrawDarkBorder(HWND edit) {
  const HDC dc = GetWindowDC(edit);
  if (!dc) return;
  RECT r = {};
  GetWindowRect(edit, &r);
  // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
  // to 0, 0.
  OffsetRect(&r, -r.left, -r.top);
  const bool enabled = IsWindowEnabled(edit) != FALSE;
  const COLORREF lines[3] = {enabled ? COLORREF(0x646464) : COLORREF(0x5C5C5C),
                             enabled ? COLORREF(0x000000) : COLORREF(0x303030),
                             enabled ? COLORREF(0x303030) : COLORREF(0x4B4B4B)};
  // Draws three nested frames, each one pixel thick. For a 100 by 20 edit they run from 0,0 to
  // 100,20, then 1,1 to 99,19, then 2,2 to 98,18.
  for (const COLORREF colour : lines) {
    const HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
    InflateRect(&r, -1, -1);
  }
  ReleaseDC(edit, dc);
}

LRESULT CALLBACK FloatSpinEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* spin = static_cast<LFloatSpin*>(GetPropW(edit, kFloatSpinPointerProperty));
  switch (message) {
    case WM_NCPAINT:
      if (!spin || !spin->dialog || spin->dialog->Themed()) {
        // The old procedure paints first; in the other order its border would cover the dark one.
        const LRESULT result = CallStoredWindowProc(edit, kFloatSpinOldProcProperty, message, wParam, lParam);
        DrawDarkBorder(edit);
        return result;
      }
      break;
    case WM_GETDLGCODE: {
      // The dialog manager passes the pending message in lParam, which may also be null. Enter is
      // caught here because the dialog normally turns it into a press of the default button before
      // the edit gets the key. The edit's answer to the query is not changed.
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (spin && spin->listener && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        spin->listener->OnEnter(spin);
      break;
    }
    case WM_DESTROY: {
      // The old procedure has to run before RestoreSubclass, while its address is still stored on
      // the window.
      const LRESULT result = CallStoredWindowProc(edit, kFloatSpinOldProcProperty, message, wParam, lParam);
      RestoreSubclass(edit, kFloatSpinOldProcProperty);
      RemovePropW(edit, kFloatSpinPointerProperty);
      // The comparison protects a spin that has since been attached to another edit.
      if (spin && spin->edit == edit) spin->edit = nullptr;
      return result;
    }
    default: break;
  }
  return CallStoredWindowProc(edit, kFloatSpinOldProcProperty, message, wParam, lParam);
}

}  // namespace

// Without an edit the stored value is returned, whatever the text. Otherwise the shown decimal
// point and minus are turned back into "." and "-", so "3,5" is read as 3.5 when decimalPoint is
// ",". Text that does not start with a number counts as 0 and is then clamped, which gives 1 for a
// minimum of 1.
double LFloatSpin::ParseValue(const wchar_t* text) const {
  if (!edit) return value;
  if (!text) return Clamp(*this, 0);
  // The decimal point and minus texts may differ from "." and "-".
  wchar_t plain[260] = {};
  const size_t pointLength = wcslen(decimalPoint), minusLength = wcslen(minus);
  size_t out = 0;
  for (const wchar_t* p = text; *p && out + 1 < 260;) {
    // The length test matters: an empty decimalPoint would match everywhere without moving p
    // forward.
    if (pointLength && wcsncmp(p, decimalPoint, pointLength) == 0) {
      plain[out++] = L'.';
      p += pointLength;
    } else if (minusLength && wcsncmp(p, minus, minusLength) == 0) {
      plain[out++] = L'-';
      p += minusLength;
    } else {
      plain[out++] = *p++;
    }
  }
  wchar_t* end = nullptr;
  const double number = wcstod(plain, &end);
  return Clamp(*this, end == plain ? 0.0 : number);
}

double LFloatSpin::Value() const {
  wchar_t text[260];
  EditText(edit, text, 260);
  return ParseValue(text);
}

// Stores and shows the number unclamped; the range is applied when the text is read. With a
// maximum of 10, setting 12 shows 12 but Value gives 10.
void LFloatSpin::SetValue(double newValue) {
  value = newValue;
  if (!edit) return;
  wchar_t text[400];
  Format(newValue, text, 400);
  SetWindowTextW(edit, text);
}

void LFloatSpin::Format(double number, wchar_t* text, size_t size) const {
  if (!text || !size) return;
  if (SpinIsZero(number)) number = 0.0;  // never "-0.00"
  swprintf(text, size, L"%.*f", int(decimals), number);
  // The decimal point text the edit shows.
  if (wcscmp(decimalPoint, L".") != 0 || wcscmp(minus, L"-") != 0) {
    wchar_t shown[400] = {};
    size_t out = 0;
    // Replacement works on the finished digits: with two decimals and "," as decimalPoint, 1234.5
    // becomes "1234.50" and then "1234,50".
    for (const wchar_t* p = text; *p; ++p) {
      const wchar_t* piece = *p == L'.' ? decimalPoint : *p == L'-' ? minus : nullptr;
      if (piece) {
        for (; *piece && out + 1 < 400; ++piece) shown[out++] = *piece;
      } else if (out + 1 < 400) {
        shown[out++] = *p;
      }
    }
    shown[out] = 0;
    wcsncpy(text, shown, size - 1);
    text[size - 1] = 0;
  }
}

// Accepts an optional leading "-", then digits with at most one ".". Unfinished entries such as
// "-" or "." pass as well, while empty text fails.
bool LFloatSpin::IsTextValid(const wchar_t* text) {
  if (!text || !*text) return false;
  const wchar_t* p = text;
  if (*p == L'-') ++p;
  bool point = false;
  for (; *p; ++p) {
    if (*p == L'.') {
      if (point) return false;
      point = true;
    } else if (*p < L'0' || *p > L'9') {
      return false;
    }
  }
  return true;
}

bool LFloatSpin::IsEditTextValid() const {
  wchar_t text[260];
  EditText(edit, text, 260);
  return IsTextValid(text);
}

// A positive delta lowers the value: from 2.0 with a step of 0.5, delta -1 gives 2.5. An empty
// edit counts from zero.
void LFloatSpin::OnSpin(int delta) {
  wchar_t text[260];
  EditText(edit, text, 260);
  const bool empty = edit ? text[0] == 0 : false;
  double old = 0, next = 0;
  if (empty) {
    if (delta == 0) return;
    next = -delta * step;
  } else {
    old = ParseValue(text);
    next = old - delta * step;
  }
  next = Clamp(*this, next);
  // A step that the range cancels is not reported. An empty edit skips this test, so it gets a
  // number even if clamping leads to 0.
  if (!empty && std::fabs(next - old) <= kTolerance) return;
  // One report of the step: the edit's own change notice is not another.
  stepping = true;
  // EN_CHANGE arrives before SetWindowTextW returns, so the flag has to span only this call.
  SetValue(next);
  stepping = false;
  if (listener) listener->OnChanged(this);
}

// Expects the edit's id to be one above the up-down's. Gives false, with nothing changed, if
// either control or the dialog window is missing.
bool AttachFloatSpin(UINT upDownId, LFloatSpin* spin, LWindow* dialog) {
  if (!spin || !dialog || !dialog->Window()) return false;
  const HWND upDown = GetDlgItem(dialog->Window(), int(upDownId));
  const HWND edit = GetDlgItem(dialog->Window(), int(upDownId + 1));
  if (!upDown || !edit) return false;
  spin->dialog = dialog;
  spin->upDownId = upDownId;
  spin->edit = edit;
  if (!(GetWindowLongW(upDown, GWL_STYLE) & UDS_AUTOBUDDY) || !SendMessageW(upDown, UDM_GETBUDDY, 0, 0))
    SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  // ES_NUMBER would refuse the decimal point and the minus sign.
  SetWindowLongW(edit, GWL_STYLE, GetWindowLongW(edit, GWL_STYLE) & ~LONG(ES_NUMBER));
  SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(spin));
  const auto user = reinterpret_cast<INT_PTR>(spin);
  // The three hooks are added together, so finding one stands for all. The spin is part of the
  // lookup, which lets several spins share one dialog.
  if (!HasMessageHandler(dialog->Hooks(), WM_NOTIFY, &OnUpDownDelta, user)) {
    AddMessageHandler(dialog->Hooks(), WM_NOTIFY, &OnUpDownDelta, user);
    AddMessageHandler(dialog->Hooks(), WM_KEYUP, &OnEnterKeyUp, user);
    AddMessageHandler(dialog->Hooks(), WM_COMMAND, &OnEditChange, user);
  }
  // Set before the subclass goes in, so that FloatSpinEditProc finds the spin from its first
  // message.
  SetPropW(edit, kFloatSpinPointerProperty, spin);
  InstallSubclass(edit, kFloatSpinOldProcProperty, &FloatSpinEditProc);
  ThemeUpDown(dialog, upDownId);
  return true;
}

LFloatSpin* FloatSpinOfEdit(HWND edit) {
  return edit ? static_cast<LFloatSpin*>(GetPropW(edit, kFloatSpinPointerProperty)) : nullptr;
}
