// The dialogs through which the user picks files and folders, the prompt
// shown when a save runs out of disk space, and the hand-offs that open a
// file or folder with the shell or show a file in Explorer.
//
// The choosers take the classic common dialogs where the shell's item
// dialogs are not to be used (before Vista, and under Wine) or can't be
// shown. A chooser's folder buffer becomes the folder of the chosen file
// after a successful choice. Filters are classic double-null lists
// ("name\0patterns\0...\0").
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

class LStringArray;

// The 1-based index of the filter whose patterns (separated by ';') hold
// "*." + extension, compared without regard to case; of several, the one
// with the shortest pattern list (the first of equal length); 1 when the
// extension is empty or no filter has it.
int FindFilterIndex(const wchar_t* extension, const wchar_t* filter);

// Open one existing file. A file already in file260 gives the starting folder
// (else folder260 does) and is cleared. The default extension may start with
// "*." or "."; without one nothing is shown (false).
bool ChooseOpenFile(const wchar_t* defaultExtension, HWND owner, wchar_t* file260, const wchar_t* title,
                    wchar_t* folder260, const wchar_t* filter);
// Several files at once, each added to the list as a full path.
bool ChooseFilesToAdd(const wchar_t* filter, HWND owner, LStringArray* files, wchar_t* folder260);
// Where to save a project ("*.apj"), starting in the folder of the file in
// file260 (else folder260).
bool ChooseProjectSavePath(wchar_t* file260, HWND owner, wchar_t* folder260);
// Where to save a file of any type, starting in the public documents folder.
bool ChooseSaveFilePath(HWND owner, wchar_t* file260, const wchar_t* defaultExtension);

// A folder of at most 230 units; a longer one brings the question whether to
// choose again. The drive mask has bit n set for each drive type n
// (GetDriveTypeW) whose folders may be chosen.
bool BrowseForFolder(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options, const wchar_t* buttonText,
                     UINT driveMask);
// BrowseForFolder for file-system folders of every drive type.
bool ChooseFolder(HWND owner, wchar_t* folder260, const wchar_t* title, const wchar_t* buttonText);

// Shell hand-offs.
void ShellOpen(const wchar_t* pathOrAddress);
void ShellOpenA(const char* pathOrAddress);
// Under Wine, when the shell's "explore" verb fails, "explorer.exe" is started
// in the folder instead.
void OpenFolderInExplorer(const wchar_t* folder);
void ShowFileInExplorer(const wchar_t* path);

// The prompt of a save that ran out of disk space: 0 abandon the save, 1 try
// again, 2 temporary files were deleted (try again), 3 choose another
// location.
class LowDiskSpaceDialog {
 public:
  LowDiskSpaceDialog(HWND owner, const wchar_t* path);
  virtual ~LowDiskSpaceDialog() = default;
  // Shows the choice; the command chosen (300-304, or -1 for Cancel).
  virtual int ShowChoice();
  int Run();

 protected:
  HWND owner_;
  wchar_t path_[260];
  const wchar_t* heading_;
  const wchar_t* text_;
};

// The system calls behind the choosers and hand-offs, replaceable so that
// tests can answer for the user and the shell; a null member is the
// system's own. Answers the hooks in effect before.
struct LChooserHooks {
  BOOL (*fileDialog)(OPENFILENAMEW* dialog, bool save);
  // The chosen folder's path into path (of units units); false when cancelled.
  bool (*browseForFolder)(BROWSEINFOW* info, wchar_t* path, int units);
  bool (*yesNoWarning)(const wchar_t* yesText, HWND owner, const wchar_t* text, const wchar_t* caption,
                       const wchar_t* noText);
  // ShellExecuteW's answer as a number (above 32 for success).
  INT_PTR (*shellExecute)(const wchar_t* verb, const wchar_t* file);
  bool (*startProcess)(wchar_t* commandLine, const wchar_t* folder, DWORD flags);
  bool (*runningUnderWine)();
};
LChooserHooks SetChooserHooks(const LChooserHooks& hooks);
