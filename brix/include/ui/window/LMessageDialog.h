// Questions with explained choices, and the pickers of the dialog toolkit
// that the file choosers and the low-disk-space prompt use. The plain
// messages and questions are in ui/window/LMessageBoxes.h.
//
// Stand-ins, until the dialog toolkit's windows exist:
// - ShowFileItemDialog and ShowFolderItemDialog (the shell's item dialogs)
//   answer L_ITEM_DIALOG_UNAVAILABLE, so callers take the classic dialogs.
// - LScopedProgressDialog opens no window; its cancel check never cancels.
#pragma once

#include <windows.h>

#include "gen/LCancelCheck.h"
#include "ui/window/LDialog.h"

class LStringArray;

// One choice: its id (above 0), its caption and the note under it (either
// text may be null). A list ends with a record whose id is 0 or less.
struct LMessageChoice {
  int id;
  const wchar_t* caption;
  const wchar_t* note;
};

// A question with a main instruction, a content text and a list of choices,
// each with an optional note, and an optional "Show this dialog again" check
// box. Shown as a task dialog with command links where comctl32 offers
// TaskDialogIndirect (under Wine the notes are left out of the links, which
// would show them as part of the caption), else as the dialog's own template
// form: one radio button per choice with its note under it, the default
// choice selected, OK and Cancel.
//
// A stack object: construct, set the public flags and the size, Show once,
// read the check box state.
class LMessageDialog : public LDialog {
 public:
  // The texts and the choices stay the caller's; an empty or null text
  // leaves its control out.
  LMessageDialog(HWND parent, const wchar_t* title, const wchar_t* mainInstruction, const wchar_t* content,
                 const LMessageChoice* choices, int defaultChoiceId);
  ~LMessageDialog() override;

  // The id of the choice taken; -1 when the dialog was cancelled, closed or
  // could not be shown.
  int Show();

  void OnInitDialog() override;
  bool OnOK() override;
  bool OnCancel() override;
  void LayoutContent(int x, int y, int width, int height) override;
  // The window exists (both forms): subclasses adjust it here.
  virtual void OnCreated(HWND window);

  // Width in average characters and height in lines; both 0: automatic.
  float widthChars = 0;
  float heightLines = 0;
  // Escape and the close box end the dialog without a choice.
  bool allowCancel = true;
  bool showCancelButton = true;
  bool showCheckBox = false;
  bool checkBoxState = true;
  wchar_t checkBoxText[260];
  // The task dialog offers a close button instead of a Cancel button.
  bool closeButton = false;
  // Set by Show: the task dialog was used (else the template form).
  bool taskDialogUsed = false;

  int ChoiceCount() const { return choiceCount_; }
  int Chosen() const { return chosen_; }

 private:
  static HRESULT CALLBACK TaskDialogCallback(HWND window, UINT notification, WPARAM wParam, LPARAM lParam,
                                             LONG_PTR data);
  int ShowTaskDialog();
  int ShowTemplateForm();
  bool IsChoiceId(int id) const;
  void ReadCheckBox();
  // Builds the layout box of the template form for a content width.
  void BuildLayout(int contentWidth);
  int MeasureContentWidth();

  HWND parent_;
  const wchar_t* title_;
  const wchar_t* mainInstruction_;
  const wchar_t* content_;
  int choiceCount_ = 0;
  const LMessageChoice* choices_;
  int chosen_ = -1;
  int defaultChoiceId_;
  HFONT boldFont_ = nullptr;
};

enum : int { L_ITEM_DIALOG_CHOSEN = 0, L_ITEM_DIALOG_CANCELLED = 1, L_ITEM_DIALOG_UNAVAILABLE = 2 };
struct LFilterPair {
  const wchar_t* name;
  const wchar_t* patterns;
};
int ShowFileItemDialog(HWND owner, LStringArray* chosen, const wchar_t* title, const wchar_t* startFolder,
                       const LFilterPair* pairs, int pairCount, const wchar_t* defaultExtension, bool multiple);
int ShowFolderItemDialog(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options,
                         const wchar_t* buttonText);
