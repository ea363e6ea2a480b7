/*
 * Lets the user choose files and folders, hands paths to the shell, and offers ways out when a
 * save runs out of disk space. The dialogs, the shell calls and the process starts go through
 * small runners that use a hook from gHooks if one is set and the system function otherwise. The
 * choosers for opening files and for folders try the item dialogs first, outside Wine and from
 * Vista on, and turn to the older dialogs when those give no answer; the save choosers use the
 * older dialog directly. Chosen paths are written into the caller's buffers.
 */
#include "ui/LFileChoosers.h"

#include <shellapi.h>

#include <cwchar>

#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "product/LUsageStats.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMessageDialog.h"
#include "ui/window/LProgressDialog.h"

namespace {

// Longest folder path a chooser hands back: the caller still joins names to it.
constexpr size_t kFolderUnits = 230;
// One buffer takes the folder and all the chosen names, so its size limits how many files can be
// picked at once in the older dialog.
constexpr DWORD kMultipleFileUnits = 65536;
// SplitFilterList stops at this count: of 70 pairs the item dialogs would offer the first 64.
constexpr int kMaxFilterPairs = 64;

BOOL SystemFileDialog(OPENFILENAMEW* dialog, bool save) {
  return save ? GetSaveFileNameW(dialog) : GetOpenFileNameW(dialog);
}

// SHGetPathFromIDListEx takes longer paths where the system has it.
bool PathOfItem(PCIDLIST_ABSOLUTE item, wchar_t* path, int units) {
  using PathFromItemEx = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, PWSTR, DWORD, int);
  // Looked up once, on the first call. A null result is kept too and selects the older function
  // below.
  static const PathFromItemEx fromItemEx = reinterpret_cast<PathFromItemEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHGetPathFromIDListEx")));
  if (fromItemEx) return fromItemEx(item, path, static_cast<DWORD>(units), 0) != FALSE;
  // SHGetPathFromIDListW is not told the buffer's size and may write MAX_PATH units, so a smaller
  // buffer is refused.
  if (units < MAX_PATH) return false;
  return SHGetPathFromIDListW(item, path) != FALSE;
}

// The item list belongs to the caller of SHBrowseForFolderW and is freed even when it has no path.
// A null item means the user cancelled.
bool SystemBrowseForFolder(BROWSEINFOW* info, wchar_t* path, int units) {
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(info);
  if (!item) return false;
  const bool ok = PathOfItem(item, path, units);
  CoTaskMemFree(item);
  return ok;
}

// The HINSTANCE returned is a status number and not a real handle, hence the cast to an integer.
INT_PTR SystemShellExecute(const wchar_t* verb, const wchar_t* file) {
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file, nullptr, nullptr, SW_SHOWNORMAL));
}

// CreateProcessW may write into the command line, so it must be a writable buffer and never a
// literal. Closing both handles does not end the process; it runs on without being waited for.
bool SystemStartProcess(wchar_t* commandLine, const wchar_t* folder, DWORD flags) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr, folder, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A null member means the system function, so the empty table gives the normal behaviour.
LChooserHooks gHooks = {};

BOOL RunFileDialog(OPENFILENAMEW* dialog, bool save) {
  return (gHooks.fileDialog ? gHooks.fileDialog : SystemFileDialog)(dialog, save);
}
bool RunBrowseForFolder(BROWSEINFOW* info, wchar_t* path, int units) {
  return (gHooks.browseForFolder ? gHooks.browseForFolder : SystemBrowseForFolder)(info, path, units);
}
bool AskYesNoWarning(const wchar_t* yes, HWND owner, const wchar_t* text, const wchar_t* caption, const wchar_t* no) {
  return (gHooks.yesNoWarning ? gHooks.yesNoWarning : ShowYesNoWarning)(yes, owner, text, caption, no);
}
INT_PTR RunShellExecute(const wchar_t* verb, const wchar_t* file) {
  return (gHooks.shellExecute ? gHooks.shellExecute : SystemShellExecute)(verb, file);
}
bool StartProcess(wchar_t* commandLine, const wchar_t* folder, DWORD flags) {
  return (gHooks.startProcess ? gHooks.startProcess : SystemStartProcess)(commandLine, folder, flags);
}
bool UnderWine() { return gHooks.runningUnderWine ? gHooks.runningUnderWine() : IsRunningUnderWine(); }
bool UseItemDialogs() { return !UnderWine() && IsWindowsVistaOrLater(); }

// The extension without a leading "*." or ".".
const wchar_t* BareExtension(const wchar_t* extension) {
  // The result points into the argument, or to an empty literal for null, so callers can test its
  // first unit without a null check.
  if (!extension) return L"";
  if (extension[0] == L'*' && extension[1] == L'.') return extension + 2;
  if (extension[0] == L'.') return extension + 1;
  return extension;
}

// Splits a list such as "A\0*.a\0B\0*.b\0\0" into two pairs. The pairs point into the filter,
// which must outlive them; a null filter gives 0.
int SplitFilterList(const wchar_t* filter, LFilterPair* pairs, int capacity) {
  int n = 0;
  while (filter && filter[0] && n < capacity) {
    pairs[n].name = filter;
    filter += wcslen(filter) + 1;
    pairs[n].patterns = filter;
    ++n;
    // An empty pattern text is already the end of the list; stepping over it would read beyond the
    // final terminator.
    if (!filter[0]) break;
    filter += wcslen(filter) + 1;
  }
  return n;
}

// The structure keeps these pointers, so the texts must live until the dialog closes. The file
// buffer must be terminated on entry, because its content is offered as the initial name.
void InitDialog(OPENFILENAMEW* dialog, HWND owner, const wchar_t* title, const wchar_t* filter, wchar_t* file,
                DWORD units, const wchar_t* startFolder, DWORD flags) {
  *dialog = OPENFILENAMEW();
  dialog->lStructSize = sizeof *dialog;
  dialog->hwndOwner = owner;
  dialog->lpstrTitle = title;
  dialog->lpstrFilter = filter;
  dialog->nFilterIndex = 1;
  dialog->lpstrFile = file;
  dialog->nMaxFile = units;
  // With null instead of an empty text the system picks the starting folder itself.
  dialog->lpstrInitialDir = startFolder && startFolder[0] ? startFolder : nullptr;
  dialog->Flags = flags;
}

// The chosen file's folder becomes the caller's starting folder.
void KeepFolderOf(const wchar_t* file, wchar_t* folder260) {
  if (folder260) GetParentFolder(folder260, file);
}

// Lives on BrowseForFolder's stack and reaches the callback as a plain number. In driveMask bit n
// allows the drives for which GetDriveTypeW returns n.
struct BrowseState {
  const wchar_t* start;
  const wchar_t* buttonText;
  UINT driveMask;
};

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data) {
  const BrowseState* state = reinterpret_cast<const BrowseState*>(data);
  if (message == BFFM_INITIALIZED) {
    if (state->start && state->start[0]) {
      // TRUE says that the last argument is a path text and not an item list.
      SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->start));
    }
    if (state->buttonText && state->buttonText[0]) SetDlgItemTextW(window, IDOK, state->buttonText);
  } else if (message == BFFM_SELCHANGED && lParam) {
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) {
      wchar_t root[L_TEXT_BUFFER];
      GetVolumeRoot(path, root);
      const UINT type = GetDriveTypeW(root);
      // A mask of 8 has only bit 3 set and so allows fixed drives alone. The limit of 6 comes
      // first, so that an unknown larger type is refused and not used as a shift.
      const bool allowed = type <= 6 && (state->driveMask >> type & 1) != 0;
      SendMessageW(window, BFFM_ENABLEOK, 0, allowed ? TRUE : FALSE);
    }
  }
  return 0;
}

bool AskToChooseAgain(HWND owner) {
  return AskYesNoWarning(L"Choose again", owner,
                         L"Selected folder path is too long. Please select a different folder, or move the folder to "
                         L"make the path shorter.",
                         L"Folder Path Too Long", L"Cancel");
}

}  // namespace

// The previous table is returned so that a caller can put it back afterwards.
LChooserHooks SetChooserHooks(const LChooserHooks& hooks) {
  const LChooserHooks previous = gHooks;
  gHooks = hooks;
  return previous;
}

// Returns the 1-based position of the filter that names the extension, given without a dot. The
// shortest pattern list wins: for "png", "*.png" with 5 units beats "*.jpg;*.png" with 11. Equal
// lengths keep the earlier one, and no match gives 1.
int FindFilterIndex(const wchar_t* extension, const wchar_t* filter) {
  if (!extension || !extension[0] || !filter) return 1;
  wchar_t wanted[L_TEXT_BUFFER];
  FormatStringW(L_TEXT_BUFFER, wanted, L"*.%s", extension);
  const size_t wantedUnits = wcslen(wanted);
  LFilterPair pairs[kMaxFilterPairs];
  const int n = SplitFilterList(filter, pairs, kMaxFilterPairs);
  int best = 0;
  size_t bestUnits = 0;
  for (int i = 0; i < n; ++i) {
    const wchar_t* p = pairs[i].patterns;
    bool found = false;
    while (*p && !found) {
      const wchar_t* end = wcschr(p, L';');
      const size_t units = end ? static_cast<size_t>(end - p) : wcslen(p);
      // The lengths must agree as well, otherwise "*.jp" would match the start of "*.jpg". Case is
      // ignored.
      found = units == wantedUnits && _wcsnicmp(p, wanted, units) == 0;
      p += units;
      if (*p == L';') ++p;
    }
    const size_t listUnits = wcslen(pairs[i].patterns);
    if (found && (!best || listUnits < bestUnits)) {
      best = i + 1;
      bestUnits = listUnits;
    }
  }
  return best ? best : 1;
}

bool ChooseOpenFile(const wchar_t* defaultExtension, HWND owner, wchar_t* file260, const wchar_t* title,
                    wchar_t* folder260, const wchar_t* filter) {
  const wchar_t* extension = BareExtension(defaultExtension);
  if (!extension[0] || !file260) return false;
  wchar_t start[L_TEXT_BUFFER] = {};
  if (file260[0]) {
    GetParentFolder(start, file260);
    // The old path only supplies the starting folder; emptied here, its name is not offered again.
    file260[0] = 0;
  } else if (folder260) {
    CopyStringBoundedW260(folder260, start);
  }
  if (UseItemDialogs()) {
    LFilterPair pairs[kMaxFilterPairs];
    const int n = SplitFilterList(filter, pairs, kMaxFilterPairs);
    LStringArray chosen;
    const int result = ShowFileItemDialog(owner, &chosen, title, start, pairs, n, extension, false);
    // Cancel has to end here, since going on would show the user a second dialog.
    if (result == L_ITEM_DIALOG_CANCELLED) return false;
    if (result == L_ITEM_DIALOG_CHOSEN) {
      if (chosen.count < 1) return false;
      CopyStringBoundedW260(chosen.items[0], file260);
      return true;
    }
  }
  OPENFILENAMEW dialog;
  InitDialog(&dialog, owner, title, filter, file260, L_TEXT_BUFFER, start,
             OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY);
  // Replaces the 1 set by InitDialog, so the dialog opens on the filter that fits the default
  // extension.
  dialog.nFilterIndex = static_cast<DWORD>(FindFilterIndex(extension, filter));
  dialog.lpstrDefExt = extension;
  if (!RunFileDialog(&dialog, false)) return false;
  KeepFolderOf(file260, folder260);
  return true;
}

bool ChooseFilesToAdd(const wchar_t* filter, HWND owner, LStringArray* files, wchar_t* folder260) {
  if (!files) return false;
  const wchar_t* title = L"Select Files To Add To The Project";
  if (UseItemDialogs()) {
    LFilterPair pairs[kMaxFilterPairs];
    const int n = SplitFilterList(filter, pairs, kMaxFilterPairs);
    const int result = ShowFileItemDialog(owner, files, title, folder260, pairs, n, nullptr, true);
    if (result == L_ITEM_DIALOG_CANCELLED) return false;
    if (result == L_ITEM_DIALOG_CHOSEN) return files->count > 0;
  }
  wchar_t* buffer = new wchar_t[kMultipleFileUnits];
  if (!buffer) return false;
  buffer[0] = 0;
  OPENFILENAMEW dialog;
  InitDialog(&dialog, owner, title, filter, buffer, kMultipleFileUnits, folder260,
             OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                 OFN_HIDEREADONLY);
  bool chosen = RunFileDialog(&dialog, false) != FALSE;
  if (chosen) {
    const wchar_t* first = buffer;
    const wchar_t* name = first + wcslen(first) + 1;
    // One file comes back as a full path followed by an empty text. Several come as the folder and
    // then the bare names: "C:\a", "x.png", "y.png" become C:\a\x.png and C:\a\y.png.
    if (!name[0]) {
      chosen = files->Add(first) != nullptr;
      KeepFolderOf(first, folder260);
    } else {
      for (; name[0]; name += wcslen(name) + 1) {
        wchar_t path[L_TEXT_BUFFER];
        // A name that cannot be joined is left out; the others are still added and the result
        // stays true.
        if (JoinPath(path, first, name)) files->Add(path);
      }
      // Here the first text is the folder itself; taking its parent, as for a single file, would
      // go one level too high.
      if (folder260) CopyStringBoundedW260(first, folder260);
    }
  }
  delete[] buffer;
  return chosen;
}

bool ChooseProjectSavePath(wchar_t* file260, HWND owner, wchar_t* folder260) {
  if (!file260) return false;
  wchar_t start[L_TEXT_BUFFER] = {};
  GetParentFolder(start, file260);
  // The folder of the present project file comes first, and the caller's folder serves only when
  // that file has none.
  if (!start[0] && folder260) CopyStringBoundedW260(folder260, start);
  OPENFILENAMEW dialog;
  InitDialog(&dialog, owner, L"Select project file destination", L"Kestrova Animation Software Project(*.apj)\0*.apj\0",
             file260, L_TEXT_BUFFER, start, OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_HIDEREADONLY);
  dialog.lpstrDefExt = L"apj";
  if (!RunFileDialog(&dialog, true)) return false;
  KeepFolderOf(file260, folder260);
  return true;
}

// Without OFN_OVERWRITEPROMPT the user is not asked about an existing file, so a caller that minds
// must check for itself.
bool ChooseSaveFilePath(HWND owner, wchar_t* file260, const wchar_t* defaultExtension) {
  if (!file260) return false;
  wchar_t documents[MAX_PATH] = {};
  // On failure the text stays empty, which InitDialog turns into no starting folder.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, documents))) {
    documents[0] = 0;
  }
  OPENFILENAMEW dialog;
  InitDialog(&dialog, owner, L"Select file path", L"All Files\0*.*\0", file260, L_TEXT_BUFFER, documents,
             OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY);
  const wchar_t* extension = BareExtension(defaultExtension);
  dialog.lpstrDefExt = extension[0] ? extension : nullptr;
  return RunFileDialog(&dialog, true) != FALSE;
}

// folder260 is both the starting folder and the result, and it changes only when a path of at most
// 230 units is accepted. A longer choice leads to the question whether to choose again; declining
// it returns false.
bool BrowseForFolder(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options, const wchar_t* buttonText,
                     UINT driveMask) {
  if (!folder260) return false;
  if (UseItemDialogs()) {
    for (;;) {
      wchar_t chosen[L_TEXT_BUFFER];
      // Copied anew in each round, so a choice that was too long is not where the next dialog
      // starts.
      CopyStringBoundedW260(folder260, chosen);
      const int result = ShowFolderItemDialog(owner, chosen, title, options, buttonText);
      if (result == L_ITEM_DIALOG_UNAVAILABLE) break;
      if (result != L_ITEM_DIALOG_CHOSEN) return false;
      if (wcslen(chosen) <= kFolderUnits) {
        CopyStringBoundedW260(chosen, folder260);
        return true;
      }
      if (!AskToChooseAgain(owner)) return false;
    }
  }
  // The new dialog style needs COM initialised on the calling thread before SHBrowseForFolderW
  // runs.
  LComInit com;
  BrowseState state = {folder260, buttonText, driveMask};
  wchar_t display[MAX_PATH];
  // Room for the longest path Windows knows, 32767 units and a terminator. A path that is too long
  // thus arrives whole and leads to the question; in a short buffer its conversion would fail and
  // look like a cancel.
  const int units = 32768;
  wchar_t* path = new wchar_t[units];
  if (!path) return false;
  bool chosen = false;
  for (;;) {
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = options;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&state);
    path[0] = 0;
    if (!RunBrowseForFolder(&info, path, units)) break;
    if (wcslen(path) <= kFolderUnits) {
      CopyStringBoundedW260(path, folder260);
      chosen = true;
      break;
    }
    if (!AskToChooseAgain(owner)) break;
  }
  delete[] path;
  return chosen;
}

bool ChooseFolder(HWND owner, wchar_t* folder260, const wchar_t* title, const wchar_t* buttonText) {
  // 127 sets bits 0 to 6, so BrowseCallback refuses none of the known drive types.
  return BrowseForFolder(owner, folder260, title, BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE, buttonText, 127);
}

void ShellOpen(const wchar_t* pathOrAddress) {
  if (!pathOrAddress) return;
  // Wine's shell fails on very long command texts.
  constexpr size_t kWineUnits = 969;
  // Under Wine a text of 969 units still goes through whole, and one of 970 loses its last unit.
  if (UnderWine() && wcslen(pathOrAddress) > kWineUnits) {
    wchar_t* cut = new wchar_t[kWineUnits + 1];
    if (!cut) return;
    wcsncpy(cut, pathOrAddress, kWineUnits);
    // wcsncpy adds no terminator when the source is longer than the count, which is so here.
    cut[kWineUnits] = 0;
    RunShellExecute(nullptr, cut);
    delete[] cut;
    return;
  }
  RunShellExecute(nullptr, pathOrAddress);
}

void ShellOpenA(const char* pathOrAddress) {
  if (!pathOrAddress) return;
  // The length of -1 makes the count include the terminator, so the buffer needs no extra unit.
  const int units = MultiByteToWideChar(CP_ACP, 0, pathOrAddress, -1, nullptr, 0);
  if (units <= 0) return;
  wchar_t* wide = new wchar_t[units];
  if (!wide) return;
  if (MultiByteToWideChar(CP_ACP, 0, pathOrAddress, -1, wide, units) > 0) ShellOpen(wide);
  delete[] wide;
}

// Under Wine a refused "explore" is followed by starting explorer.exe directly; on Windows there
// is no second attempt.
void OpenFolderInExplorer(const wchar_t* folder) {
  if (!folder) return;
  if (RunShellExecute(L"explore", folder) >= 32 || !UnderWine()) return;
  wchar_t command[L_TEXT_BUFFER + 32];
  FormatStringW(L_TEXT_BUFFER + 32, command, L"explorer.exe \"%s\"", folder);
  StartProcess(command, folder, 0);
}

void ShowFileInExplorer(const wchar_t* path) {
  if (!path) return;
  // The fixed part of the command takes 23 units and the terminator one, so 32 extra units suffice
  // beside a path that fills L_TEXT_BUFFER.
  wchar_t command[L_TEXT_BUFFER + 32];
  FormatStringW(L_TEXT_BUFFER + 32, command, L"explorer.exe /select,\"%s\"", path);
  StartProcess(command, nullptr, CREATE_NEW_CONSOLE);
}

LowDiskSpaceDialog::LowDiskSpaceDialog(HWND owner, const wchar_t* path)
    : owner_(owner), heading_(L"Save Failed"), text_(L"Save failed due to insufficient free space.") {
  CopyStringBoundedW260(path ? path : L"", path_);
}

int LowDiskSpaceDialog::ShowChoice() {
  // Run switches on these numbers, so the two must be changed together.
  static const LMessageChoice kChoices[] = {
      {300, L"Empty recycle bin and try again", L"Free up some space by emptying the recycle bin and try again"},
      {304, L"Delete temporary files and try again", L"Free up some space by deleting temporary files and try again"},
      {301, L"Choose a different location", L"Choose another disk, such as a USB drive with sufficient free space"},
      {302, L"Explore your hard drive", L"Open File Explorer to manually delete files and make more space"},
      {303, L"Try again", L"Free up some space manually and try again"},
      // Ends the list: the dialog's own Cancel answers -1.
      {-1, L"Cancel", L"Close this dialog and do not save"},
  };
  LMessageDialog dialog(owner_, L"Low Disk Space", heading_, text_, kChoices, 300);
  return dialog.Show();
}

// Answers 1 to try the save again, 2 after the pass over the temporary files, 3 for another
// location and 0 to give up. Only exploring the drive stays in the loop and shows the choices
// again. The answer 1 does not promise that space was freed.
int LowDiskSpaceDialog::Run() {
  for (;;) {
    switch (ShowChoice()) {
      case 300:
        if (SUCCEEDED(SHEmptyRecycleBinW(owner_, nullptr, SHERB_NOCONFIRMATION | SHERB_NOSOUND))) {
          CountUsage(L"LowDiskSpc");
        }
        RecordFailure(L"EmptyRecycleBin", L"LowDiskSpc");
        return 1;
      case 304: {
        LScopedProgressDialog progress(owner_, L"Deleting Temporary Files");
        wchar_t temp[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH, temp);
        // GetTempPathW returns the size it needs when the buffer is too small, so a count of
        // MAX_PATH or more means there is no usable path and nothing is deleted.
        if (n > 0 && n < MAX_PATH) DeleteOldFiles(progress, temp, 2592000);
        CountUsage(L"LowDiskSpc");
        return 2;
      }
      case 301:
        return 3;
      case 303:
        return 1;
      case 302: {
        wchar_t root[L_TEXT_BUFFER];
        GetVolumeRoot(path_, root);
        OpenFolderInExplorer(root);
        continue;
      }
      case -1:
        RecordFailure(L"NoFreeSpace", L"LowDiskSpc");
        return 0;
      default:
        return 0;
    }
  }
}
