// Questions and pickers of the dialog toolkit that the file choosers and the
// low-disk-space prompt use.
//
// Stand-ins, until the dialog toolkit's windows exist:
// - LMessageDialog shows a task dialog with command links where the system
//   offers TaskDialogIndirect; where it does not, the template form is not
//   built yet and Show answers -1, as for a cancelled dialog.
// - ShowFileItemDialog and ShowFolderItemDialog (the shell's item dialogs)
//   answer L_ITEM_DIALOG_UNAVAILABLE, so callers take the classic dialogs.
// - LScopedProgressDialog opens no window; its cancel check never cancels.
#pragma once

#include <windows.h>

#include "gen/LCancelCheck.h"

class LStringArray;

// One command button: id, caption and the explanation under it; a list ends
// with the id -1.
struct LMessageChoice {
  int id;
  const wchar_t* caption;
  const wchar_t* note;
};

class LMessageDialog {
 public:
  LMessageDialog(HWND owner, const wchar_t* title, const wchar_t* heading, const wchar_t* text,
                 const LMessageChoice* choices);
  // The id of the chosen button; -1 for Cancel, closing, or when the dialog
  // can't be shown.
  int Show();

 private:
  HWND owner_;
  const wchar_t* title_;
  const wchar_t* heading_;
  const wchar_t* text_;
  const LMessageChoice* choices_;
};

// A two-button warning question with the given button texts; true when the
// first was chosen.
bool ShowYesNoWarning(const wchar_t* yesText, HWND owner, const wchar_t* text, const wchar_t* caption,
                      const wchar_t* noText);

enum : int { L_ITEM_DIALOG_CHOSEN = 0, L_ITEM_DIALOG_CANCELLED = 1, L_ITEM_DIALOG_UNAVAILABLE = 2 };
struct LFilterPair {
  const wchar_t* name;
  const wchar_t* patterns;
};
int ShowFileItemDialog(HWND owner, LStringArray* chosen, const wchar_t* title, const wchar_t* startFolder,
                       const LFilterPair* pairs, int pairCount, const wchar_t* defaultExtension, bool multiple);
int ShowFolderItemDialog(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options,
                         const wchar_t* buttonText);
