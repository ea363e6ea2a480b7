// The small modal "Enter your text" dialog: a prompt, one edit holding the
// text (all of it selected), OK, Cancel and Help. Objects are renamed with
// it.
#pragma once

#include <windows.h>

#include "ui/window/LDialog.h"

class LTextInputDialog : public LDialog {
 public:
  // The buffer holds 260 units: the text shown, and on OK the text entered.
  LTextInputDialog(wchar_t* buffer, const wchar_t* prompt);

  void OnInitDialog() override;
  bool OnOK() override;
  // The help topic, "index" without one.
  void OnHelp() override;
  // Hides Help when there is no help topic.
  void LayoutContent(int x, int y, int width, int height) override;

  enum : UINT { kLabelId = 101, kEditId = 102 };

  const wchar_t* label = nullptr;      // null: the prompt followed by ':'
  const wchar_t* helpTopic = nullptr;  // null: no Help button
  const wchar_t* okCaption = L"OK";

 private:
  wchar_t* buffer_;
  const wchar_t* prompt_;
};

// Runs the dialog over the parent; true when it ended with OK (the buffer,
// of 260 units, then holds the text entered).
bool AskText(wchar_t* buffer, const wchar_t* prompt, HWND parent, const wchar_t* helpTopic);
