// "Edit Bookmark": one bookmark's name and colour. OK trims the name; an
// empty name is refused with a balloon at the edit and the dialog stays.
#pragma once

#include <windows.h>

#include "ui/controls/LColourSwatch.h"
#include "ui/window/LDialog.h"

class LEditBookmarkDialog : public LDialog {
 public:
  enum : UINT { kNameEdit = 101, kNameLabel = 102, kSwatch = 103, kColourLabel = 104, kSeparator = 106 };

  LEditBookmarkDialog(const wchar_t* name, COLORREF colour);

  // Modal over the owner; true on OK (Name and Colour then hold the result).
  bool Run(HWND owner);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void LayoutContent(int x, int y, int width, int height) override;

  const wchar_t* Name() const { return name_; }
  COLORREF Colour() const { return colour_; }

 private:
  wchar_t name_[260] = {};
  COLORREF colour_;
  LColourSwatch swatch_;
  int labelWidth_ = 0;
};

// Trims leading and trailing spaces in place; false when nothing remains.
bool TrimBookmarkName(wchar_t* name260);
