// "Custom Aspect Ratio": asks for a ratio of two whole numbers, each 1 or
// more. The composition view bar's "Custom" entry and the composition's
// Video page use it.
#pragma once

#include <windows.h>

#include "ui/window/LDialog.h"

class ANCustomAspectRatioDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 100,
    kColon = 101,
    kNumeratorUpDown = 105,
    kNumerator = 106,
    kDenominatorUpDown = 108,
    kDenominator = 109,
    kSeparator = 110,
  };

  ANCustomAspectRatioDialog(int numerator, int denominator) : numerator_(numerator), denominator_(denominator) {}
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  int Numerator() const { return numerator_; }
  int Denominator() const { return denominator_; }

 private:
  // A value that is not above 0 becomes 1 in the field.
  void KeepPositive(UINT id, bool emptyToo);
  int FieldValue(UINT id) const;

  int numerator_;
  int denominator_;
};

// The value of a field of the dialog: digits (spaces around them allowed),
// at most 2,147,483,647; anything else, 0 and below give 0.
int ParseAspectTerm(const wchar_t* text);

// Runs the dialog with the terms; on OK they become the entered ratio, on
// Cancel they stay. True on OK.
bool RunCustomAspectRatioDialog(HWND parent, int* numerator, int* denominator);
