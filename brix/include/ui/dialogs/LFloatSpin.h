// The decimal spin edit: an edit control and the up-down beside it become an
// editor of a decimal number with a range, a step and a fixed number of
// decimals. The edit is the control whose id follows the up-down's. The
// up-down's own counting is refused: each click moves the edit's number by
// the step, clamped to the range.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class LWindow;
struct LFloatSpin;

// Told of Enter in the edit and of every change of its text.
class LFloatSpinListener {
 public:
  virtual ~LFloatSpinListener() = default;
  virtual void OnEnter(LFloatSpin* spin) = 0;
  virtual void OnChanged(LFloatSpin* spin) = 0;
};

// The properties of the edit's subclass.
extern const wchar_t kFloatSpinOldProcProperty[];  // "OldWndProc"
extern const wchar_t kFloatSpinPointerProperty[];  // "ControlPointer"

struct LFloatSpin {
  LFloatSpinListener* listener = nullptr;
  uint8_t decimals = 3;
  double minimum = 0.002;
  double maximum = 3600.0;
  double step = 0.1;
  // Used only while no edit is attached.
  double value = 0;
  LWindow* dialog = nullptr;
  UINT upDownId = 0;
  HWND edit = nullptr;
  // The texts the edit shows for the decimal point and the minus sign.
  wchar_t decimalPoint[4] = L".";
  wchar_t minus[4] = L"-";
  // Set while a step writes the edit, whose change the step itself reports.
  bool stepping = false;

  // The edit's text read as a number (the decimal point text read as a
  // point), clamped to the range; the stored value without an edit.
  double ParseValue(const wchar_t* text) const;
  // The edit's own text through ParseValue.
  double Value() const;
  // Writes the formatted value into the edit (and keeps it as the stored
  // value).
  void SetValue(double newValue);
  // "%.Nf" with N decimals; 0 (within 2^-52) is always "0", "0.0", "0.00" ...
  // never "-0.00".
  void Format(double number, wchar_t* text, size_t size) const;
  // A decimal number as typed: not empty; an optional "-" first; otherwise
  // only digits and at most one "." ("-", "." and "-." pass).
  static bool IsTextValid(const wchar_t* text);
  bool IsEditTextValid() const;
  // A click of the up-down as it reports it (delta -1 for the up arrow of an
  // up-down with its default range): the edit's number - delta x step, or
  // -delta x step for an empty edit, clamped; a changed value is written and
  // the listener told.
  void OnSpin(int delta);
};

// Binds the spin to the dialog's up-down and the edit after it: the edit
// becomes the up-down's buddy when it has none, accepts a point and a minus
// sign, is subclassed (Enter, the dark border), and the dialog's hooks pass
// the up-down's clicks, Enter and the edit's changes to the spin. False when
// either control is missing.
bool AttachFloatSpin(UINT upDownId, LFloatSpin* spin, LWindow* dialog);
// The spin of an attached edit, or null.
LFloatSpin* FloatSpinOfEdit(HWND edit);
