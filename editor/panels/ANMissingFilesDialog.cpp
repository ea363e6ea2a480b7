/*
 * Shows the files that failed to open as rows of path and result, and lets the user point each one
 * at a new file. A double click reaches OnCommand as kReplaceCommand; the selected row goes to
 * ReplaceFile, then to ReplaceMissingFile, which can go on to RelinkSameFolderFiles, and the view
 * is filled again. The LPathPairList is the shared state: row n of the view stands for pair n of
 * the list, and replacements are written into it at once. Questions to the user and the disk go
 * through ANRelinkQuestions.
 */
#include "panels/ANMissingFilesDialog.h"

#include <commctrl.h>

#include <cwchar>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// Label and pattern strings in turn, ended by an empty string: the last written null and the
// literal's own terminator together make that end.
const wchar_t kAllFilesFilter[] = L"All Files\0*.*\0";

// Counts row down while following next, so a row past the end runs out of pairs and gives null; a
// negative row skips the loop and fails the final test.
LPathPair* PairAt(const LPathPairList* list, int row) {
  LPathPair* pair = list ? list->First() : nullptr;
  for (; pair && row > 0; --row) pair = pair->next;
  return row == 0 ? pair : nullptr;
}

}  // namespace

bool ANRelinkQuestions::FileExists(const wchar_t* path) { return PathExists(path); }

bool ANRelinkQuestions::AskReplace(HWND owner, const wchar_t* path, const wchar_t* candidate, bool* replaceAll) {
  wchar_t text[700];
  swprintf(text, 700, L"Do you want to also replace:\n%ls\nwith\n%ls?", path, candidate);
  return AskYesNoCustom(L"Replace", owner, text, L"More files found", L"Replace all", replaceAll, L"Don't replace");
}

// Empties file260 before the chooser runs, so that the caller can read an empty name as nothing
// chosen. A null folder becomes an empty start folder.
bool ANRelinkQuestions::ChooseFile(HWND owner, const wchar_t* folder, wchar_t* file260) {
  wchar_t start[L_PATH_UNITS];
  swprintf(start, L_PATH_UNITS, L"%ls", folder ? folder : L"");
  file260[0] = 0;
  return ChooseOpenFile(L"*.*", owner, file260, L"Select a file", start, kAllFilesFilter);
}

void ANRelinkQuestions::ShowNotFound(HWND owner) { ShowErrorMessage(owner, L"File does not exist", L""); }

int RelinkSameFolderFiles(LPathPairList* list, const wchar_t* path, const wchar_t* chosen,
                          ANRelinkQuestions* questions, HWND owner) {
  if (!list || !path || !chosen || !questions) return 0;
  wchar_t missingBase[L_PATH_UNITS], chosenBase[L_PATH_UNITS], folder[L_PATH_UNITS];
  GetFileBaseName(path, missingBase);
  GetFileBaseName(chosen, chosenBase);
  if (_wcsicmp(missingBase, chosenBase) != 0) return 0;
  GetParentFolder(folder, chosen);
  int replaced = 0;
  bool replaceAll = false;
  for (LPathPair* other = list->First(); other; other = other->next) {
    // The pair that was just given its file is not offered again.
    if (wcscmp(other->key, path) == 0) continue;
    wchar_t name[L_PATH_UNITS], candidate[L_PATH_UNITS];
    GetFileNameOfPath(name, other->key);
    // A candidate that does not fit would name another file.
    const int length = swprintf(candidate, L_PATH_UNITS, L"%ls\\%ls", folder, name);
    // An empty name would make the candidate the folder itself; swprintf gives a negative length
    // when the text does not fit.
    if (!name[0] || length < 0 || length >= int(L_PATH_UNITS) - 1) continue;
    if (!questions->FileExists(candidate)) continue;
    if (!replaceAll) {
      bool tick = false;
      const bool yes = questions->AskReplace(owner, other->key, candidate, &tick);
      // The tick holds for the later pairs whatever the answer here: after a no, only this pair is
      // skipped.
      replaceAll = tick;
      if (!yes) continue;
    }
    if (list->Set(other->key, candidate)) ++replaced;
  }
  return replaced;
}

bool ReplaceMissingFile(LPathPairList* list, const wchar_t* path, ANRelinkQuestions* questions, HWND owner) {
  if (!list || !path || !questions || !list->Find(path)) return false;
  wchar_t key[L_PATH_UNITS], folder[L_PATH_UNITS], file[L_PATH_UNITS] = L"";
  wcscpy(key, path);  // the pair's own text changes under the calls below
  GetParentFolder(folder, key);
  if (!questions->ChooseFile(owner, folder, file) || !file[0]) return false;
  // Tested before Set, so a name that does not exist leaves the pair's old value in place.
  if (!questions->FileExists(file)) {
    questions->ShowNotFound(owner);
    return false;
  }
  if (!list->Set(key, file)) return false;
  // The count is dropped: the pair asked for is stored, so the answer is true even when no other
  // file follows.
  RelinkSameFolderFiles(list, key, file, questions, owner);
  return true;
}

bool ANMissingFilesDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 420, 200); }

void ANMissingFilesDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Files with errors");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Double click a file to replace it.", kLabel, child, 0);
  DlgMoveItemDlgUnits(this, kLabel, 7, 7, 406, 10);
  // With single selection, OnCommand can take the one selected row as the row that was double
  // clicked.
  HWND list = CreateChildControl(this, WC_LISTVIEWW, L"", kList,
                                 child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                 WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, kList, 7, 20, 406, 150);
  if (list) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    const wchar_t* const titles[] = {L"File Path", L"Result"};
    for (int column = 0; column < 2; ++column) {
      LVCOLUMNW c = {};
      c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      c.pszText = const_cast<wchar_t*>(titles[column]);
      c.cx = CharsToPixelsX(Window(), 50);
      c.iSubItem = column;
      ListView_InsertColumn(list, column, &c);
    }
  }
  DlgOnNotify(this, kList, kReplaceCommand, NM_DBLCLK);
  // OK, Cancel and Help at the bottom right, Help rightmost.
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  // Buttons are 50 wide with gaps of 4: 255 + 50 + 4 = 309, then 363, and 363 + 50 = 413 leaves a
  // margin of 7 in the width of 420.
  DlgMoveItemDlgUnits(this, IDOK, 255, 179, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 309, 179, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 363, 179, 50, 14);
  // Comes after the columns are inserted, as FillList writes the result text into column 1.
  FillList(0);
  CentreOnParent();
}

// Inserts the rows in list order, which is the order PairAt counts in; sorting the view would
// break that match.
void ANMissingFilesDialog::FillList(int selected) {
  HWND list = GetDlgItem(Window(), kList);
  if (!list) return;
  ListView_DeleteAllItems(list);
  int row = 0;
  for (LPathPair* pair = files_ ? files_->First() : nullptr; pair; pair = pair->next, ++row) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = pair->key;
    const int at = ListView_InsertItem(list, &item);
    if (at >= 0) ListView_SetItemText(list, at, 1, pair->value);
  }
  // row is now the number of pairs, so an empty list or an index past the end selects nothing.
  if (selected >= 0 && selected < row) {
    ListView_SetItemState(list, selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, selected, FALSE);
  }
}

// Refills after a cancelled choice too, and selects the same row again so that the user keeps the
// place.
void ANMissingFilesDialog::ReplaceFile(int row) {
  const LPathPair* pair = PairAt(files_, row);
  if (!pair) return;
  ReplaceMissingFile(files_, pair->key, questions_, Window());
  FillList(row);
}

void ANMissingFilesDialog::OnCommand(UINT id, UINT notificationCode) {
  (void)notificationCode;
  if (id != kReplaceCommand) return;
  // Gives -1 when no row is selected; the command then does nothing.
  const int row = ListView_GetNextItem(GetDlgItem(Window(), kList), -1, LVNI_SELECTED);
  if (row >= 0) ReplaceFile(row);
}

void ANMissingFilesDialog::OnHelp() { OpenHelpTopic(L"missingfiles"); }

// Replacements are in files as soon as they are made, so a false answer does not mean an unchanged
// list. The questions object is declared first because the dialog keeps a pointer to it and must
// be destroyed before it.
bool RunMissingFilesDialog(HWND parent, LPathPairList* files) {
  ANRelinkQuestions questions;
  ANMissingFilesDialog dialog(files, &questions);
  return dialog.Run(parent);
}
