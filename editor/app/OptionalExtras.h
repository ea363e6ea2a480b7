// The offer of the maker's optional programs from the main window (Help,
// "Install Optional Tools and Extras...", command 9002): "Optional Extras
// for Kestrova" lists the programs that can be offered
// (product/LOptionalPrograms.h); OK installs the ticked ones in the progress
// window "Optional Programs and Extras".
#pragma once

#include <windows.h>

#include <cstdint>

#include "product/LOptionalPrograms.h"
#include "ui/window/LDialog.h"

// Control identifiers.
enum : UINT {
  L_EXTRAS_LABEL = 101,
  L_EXTRAS_SELECT_ALL = 103,
  L_EXTRAS_ASK_LATER = 123,
  L_EXTRAS_NO_THANKS = 124,
  L_EXTRAS_SEPARATOR = 125,
  L_EXTRAS_BOX_FIRST = 310,
  L_EXTRAS_TITLE_FIRST = 330,
  L_EXTRAS_TEXT_FIRST = 340,
  L_EXTRAS_MAKER_FIRST = 390,
};

class LOptionalExtrasDialog : public LDialog {
 public:
  LOptionalExtrasDialog(const int* rows, int count);
  ~LOptionalExtrasDialog() override;
  // True when the user chose programs (OK); the answer is in RelatedRuns.
  bool Run(HWND owner);
  uint32_t ChosenMask() const { return chosen_; }

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  bool OnOK() override;
  bool OnCancel() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowBoxes();
  LOptionalOffer offer_;
  uint32_t chosen_ = 0;
  bool answered_ = false;
  HFONT bold_ = nullptr;
};

// The whole command: the offer, then the installation of what was chosen.
// False when nothing can be offered or nothing was chosen.
bool RunOptionalExtras(HWND owner);
