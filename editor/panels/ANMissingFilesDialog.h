// "Files with errors": the media files of a loaded project that failed to
// open, each with its result text. A double click on a file asks for its
// new place; when the chosen file has the missing file's name, the other
// missing files are looked for in the same folder and offered too. A chosen
// file is stored as the pair's value; after OK the main window relinks the
// pairs whose value is a file.
#pragma once

#include <windows.h>

#include "gen/LPathPairList.h"
#include "ui/window/LDialog.h"

// What relinking asks of the user and of the file system; tests answer
// instead.
class ANRelinkQuestions {
 public:
  virtual ~ANRelinkQuestions() = default;
  virtual bool FileExists(const wchar_t* path);
  // "More files found": true for "Replace"; *replaceAll comes back as the
  // "Replace all" box was left.
  virtual bool AskReplace(HWND owner, const wchar_t* path, const wchar_t* candidate, bool* replaceAll);
  // "Select a file" in the folder; false when cancelled.
  virtual bool ChooseFile(HWND owner, const wchar_t* folder, wchar_t* file260);
  // "File does not exist".
  virtual void ShowNotFound(HWND owner);
};

// After the pair of path was given the chosen file: when the chosen file's
// base name is the path's (without regard to case, as file names are), every
// other pair whose file of the same name and extension exists in the chosen
// file's folder is offered, in list order, and takes that file when the
// user agrees; once "Replace all" is ticked the rest are taken without
// asking. Answers how many pairs took a file.
int RelinkSameFolderFiles(LPathPairList* list, const wchar_t* path, const wchar_t* chosen,
                          ANRelinkQuestions* questions, HWND owner);

// The relink of one pair: asks for the file, stores it as the pair's value
// and offers the other files of its folder. False when nothing was chosen
// (cancelled, or a file that does not exist).
bool ReplaceMissingFile(LPathPairList* list, const wchar_t* path, ANRelinkQuestions* questions, HWND owner);

class ANMissingFilesDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 100,
    kList = 101,
    kReplaceCommand = 1100,
  };

  ANMissingFilesDialog(LPathPairList* files, ANRelinkQuestions* questions) : files_(files), questions_(questions) {}
  bool Run(HWND parent);
  void OnInitDialog() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  // The double click on a row.
  void ReplaceFile(int row);

 private:
  void FillList(int selected);

  LPathPairList* files_;
  ANRelinkQuestions* questions_;
};

// Runs the dialog on the list (the real questions); true on OK.
bool RunMissingFilesDialog(HWND parent, LPathPairList* files);
