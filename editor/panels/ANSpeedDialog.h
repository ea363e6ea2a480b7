// "Speed Change": an object's playback speed in percent (1 to 800) and
// whether it plays in reverse.
#pragma once

#include <windows.h>

#include "ui/window/LDialog.h"

// The percent the field shows for a speed factor (the factor x 100,
// truncated, without its sign), and whether it plays in reverse.
int SpeedPercentOf(double factor, bool* reverse);
// The percent typed into the field: digits (spaces around them allowed), at
// most 800; 0 for a text that is not a number or is 0 (refused by "Set").
int ParseSpeedPercent(const wchar_t* text);
// The speed factor of a percent: percent x 0.01, negated in reverse.
double SpeedFactorOf(int percent, bool reverse);

class ANSpeedDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 104,
    kUpDown = 105,
    kField = 106,
    kReset = 107,
    kReverse = 109,
    kSeparator = 110,
  };

  explicit ANSpeedDialog(double factor) : factor_(factor) {}
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  double Factor() const { return factor_; }

 private:
  double factor_;
};

// The new factor on "Set", the given one on Cancel.
double RunSpeedDialog(HWND parent, double factor);
