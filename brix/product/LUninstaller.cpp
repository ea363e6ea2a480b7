/*
 * Removes the installed product in two stages, because a running program cannot delete its own
 * file. The first stage copies the program to a temporary folder and starts the copy with
 * -uninstall2; the second asks the user unless quiet, calls UninstallProduct and marks the copy
 * for deletion at the next restart. UninstallProduct checks for use by others before it changes
 * anything, then removes registrations, shortcuts, folders, settings and finally the shared
 * components. Both stages return 0 or 1 as a process exit code.
 */
#include "product/LUninstaller.h"
#include "LSetupFolders.h"

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LCommandUse.h"
#include "product/LComponents.h"
#include "product/LExtensionFinder.h"
#include "product/LHelpLinks.h"
#include "product/LFileTypes.h"
#include "product/LInstaller.h"
#include "product/LInstallerHooks.h"
#include "product/LScheduledTasks.h"
#include "product/LShortcuts.h"
#include "product/LSuiteShell.h"
#include "product/LToastNotifications.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

namespace {

std::wstring UninstallJoin(const wchar_t* a, const wchar_t* b) { return std::wstring(a) + L"\\" + b; }

// True when the folder holds a subfolder other than "Components".
bool HasProductFolder(const std::wstring& folder) {
  // A folder that is missing or cannot be read counts as holding no product.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const wchar_t* name = found.cFileName;
    if (wcscmp(name, L".") && wcscmp(name, L"..") && _wcsicmp(name, L"Components")) any = true;
  } while (!any && FindNextFileW(find, &found));
  FindClose(find);
  return any;
}

bool StartProgram(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // The caller may exit right after this returns, so the shell has to finish the launch before
  // ShellExecuteExW comes back.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  // The shell reports success with a value above 32 in hInstApp; a declined elevation prompt ends
  // up as false.
  return ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

}  // namespace

bool IsTemporaryUninstaller(const wchar_t* folder) {
  wchar_t temp[MAX_PATH], expected[MAX_PATH];
  GetLongTempFolder(temp);
  JoinPath(expected, temp, L_UNINSTALL_TEMP_FOLDER);
  wchar_t longFolder[MAX_PATH];
  // The folder may be given in short 8.3 form while the expected path is long, so it is expanded
  // before comparing. A result of 0 is a failure and one of MAX_PATH or more means the buffer was
  // too small; the folder is then compared as given.
  const DWORD n = GetLongPathNameW(folder, longFolder, MAX_PATH);
  const wchar_t* compared = n > 0 && n < MAX_PATH ? longFolder : folder;
  // Without a temporary folder there is nothing valid to compare with, so the answer is false.
  return temp[0] && _wcsicmp(compared, expected) == 0;
}

int RunUninstallFirstStage(bool quiet) {
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 1;
  // An elevated -usermode call hands over to a process of the desktop user. Its parameters leave
  // out -usermode, so the new process does not take this branch again.
  if (IsWindowsVistaOrLater() && HasCommandLineSwitch(L"-usermode") && IsAdminAccount())
    return LaunchAsDesktopUser(self, quiet ? L"-uninstall -quiet" : L"-uninstall", SW_SHOWNORMAL) ? 0 : 1;
  wchar_t temp[MAX_PATH], folder[MAX_PATH], copy[MAX_PATH];
  GetLongTempFolder(temp);
  JoinPath(folder, temp, L_UNINSTALL_TEMP_FOLDER);
  // Leftovers of an earlier run are cleared first, so the folder holds only the new copy.
  DeleteFolderTree(folder);
  CreateFolderTree(folder);
  JoinPath(copy, folder, L"uninst.exe");
  if (!CopyFileRetry(L_RETRY_MOVE_MS, self, copy)) {
    LogTextWithSuffix(L"The uninstaller could not be copied: ", copy);
    return 1;
  }
  const wchar_t* parameters = quiet ? L"-uninstall2 -quiet" : L"-uninstall2";
  wchar_t programFolder[MAX_PATH];
  GetParentFolder(programFolder, self);
  // Elevation is requested only when the program folder is not writable. If that start fails, for
  // instance because the user declines, the copy is still started without it below.
  if (IsWindowsVistaOrLater() && !IsFolderWritable(programFolder) && StartProgram(L"runas", copy, parameters, folder))
    return 0;
  return StartProgram(L"open", copy, parameters, folder) ? 0 : 1;
}

int RunUninstallSecondStage(bool quiet) {
  int code = 0;
  // Quiet mode counts as consent. Otherwise the wizard decides, and without a wizard nothing is
  // uninstalled. Neither a cancelled nor an unavailable wizard is an error: the code stays 0.
  bool chosen = quiet;
  if (!quiet) {
    const LInstallerHooks& hooks = GetInstallerHooks();
    if (hooks.runUninstallWizard)
      chosen = hooks.runUninstallWizard();
    else
      LogText(L"The uninstall wizard is not available");
  }
  if (chosen) {
    if (UninstallProduct(quiet)) {
      if (!quiet)
        ShowInstallMessage(nullptr, L"Uninstall Completed",
                           L"Kestrova has been uninstalled. We are sorry to see you go.\r\n\r\nYou may reinstall "
                           L"Kestrova at any time from https://www.qorvel.example/kestrova",
                           L"Close", L_INSTALL_MESSAGE_INFORMATION);
      DeleteCountsFile();
    } else {
      code = 1;
    }
  }
  // The running copy and its folder go at the next restart, when it is the
  // temporary copy the first stage made: a second stage started from
  // anywhere else must not take the folder it runs from with it.
  wchar_t self[MAX_PATH], folder[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH)) {
    GetParentFolder(folder, self);
    if (IsTemporaryUninstaller(folder)) {
      // Deletions at restart run in the order they were requested, and a folder must be empty to
      // go, so the file comes before its folder.
      MoveFileExW(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      MoveFileExW(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } else {
      LogTextWithSuffix(L"The uninstaller is not the temporary copy; nothing is deleted at restart: ", self);
    }
  }
  return code;
}

// Returns true when the uninstall must stop. The user's answer only decides whether the help
// article opens: "Continue" closes the question but does not resume the uninstall. In quiet mode
// the log entry is the only sign.
bool RefuseUninstallWhileInUse(const wchar_t* program, bool quiet) {
  if (!PathExists(program) || !IsFileLockedWait(program)) return false;
  LogText(L"Kestrova cannot be uninstalled: it is in use by another user");
  if (!quiet && AskInstallQuestion(nullptr, L"Uninstall Software",
                                   L"Kestrova cannot be uninstalled because it is being used by another user on this "
                                   L"computer. Please log off other users then try again as Administrator.",
                                   L"More Information", L"Continue"))
    OpenKnowledgeBaseArticle(10275);
  return true;
}

bool UninstallProduct(bool quiet) {
  wchar_t folder[MAX_PATH] = {}, program[MAX_PATH] = {};
  GetInstallFolder(folder);
  if (folder[0]) JoinPath(program, folder, L_INSTALLED_PROGRAM);
  // This must stay ahead of every removal, so that a refusal leaves the installation whole.
  if (program[0] && RefuseUninstallWhileInUse(program, quiet)) return false;
  UnregisterUrlScheme();
  UnregisterFileType(L_PROJECT_EXTENSION);
  if (program[0]) RemoveExtensionFinder(program);
  // Before the settings go: the activator's key is named by a setting.
  UnregisterToastActivator();
  RemoveSuiteIntegration();
  DeleteCommonAppDataFolder();
  // When no install folder is recorded, program is empty: steps that depend on the path get null
  // or are skipped, and the others still run.
  DeleteDesktopShortcuts(program[0] ? program : nullptr);
  if (program[0]) DeleteDesktopSuiteShortcuts(program);
  DeleteStartMenuFolder();
  DeleteStartMenuShortcut(program[0] ? program : nullptr);
  RemoveInstallationFolders();
  DeleteAllScheduledTasks();
  RemoveFileTypeCapabilities();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    RegDeleteKeyTree(root, L"Software\\Qorvel Software\\Kestrova");
    RegDeleteKeyW(root, L"Software\\Qorvel Software");  // only when empty
  }
  DeleteUninstallEntry();
  // Has to follow RemoveInstallationFolders, because the product's own folder would otherwise
  // count as another program and keep the shared components in place.
  if (!IsOtherMakerProgramInstalled()) RemoveMakerComponents();
  // True means the removal was carried through, not that each step succeeded; the results of the
  // single steps are not checked.
  return true;
}

void RemoveInstallationFolders() {
  // Only the two folders an installation can choose are deleted, never the
  // recorded path itself: users may write the machine-wide settings, and a
  // path put there must not steer an administrator's removal elsewhere.
  wchar_t programFiles[MAX_PATH], appData[MAX_PATH];
  if (SetupShellFolder(CSIDL_PROGRAM_FILES, programFiles)) {
    DeleteFolderTreeRetry(UninstallJoin(programFiles, L"Qorvel Software\\Kestrova").c_str(), L_RETRY_MOVE_MS);
    // RemoveDirectoryW fails on a folder that is not empty, so the maker folder survives as long
    // as something else is in it.
    RemoveDirectoryW(UninstallJoin(programFiles, L"Qorvel Software").c_str());
  }
  if (SetupShellFolder(CSIDL_APPDATA, appData)) {
    DeleteFolderTreeRetry(UninstallJoin(appData, L"Qorvel Software\\Program Files\\Kestrova").c_str(), L_RETRY_MOVE_MS);
    // Parents can only go once they are empty, hence from the inner folder to the outer.
    RemoveDirectoryW(UninstallJoin(appData, L"Qorvel Software\\Program Files").c_str());
    RemoveDirectoryW(UninstallJoin(appData, L"Qorvel Software").c_str());
  }
}

bool IsOtherMakerProgramInstalled() {
  wchar_t programFiles[MAX_PATH], appData[MAX_PATH];
  const bool hasProgramFiles = SetupShellFolder(CSIDL_PROGRAM_FILES, programFiles);
  const bool hasAppData = SetupShellFolder(CSIDL_APPDATA, appData);
  for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"}) {
    // A maker folder holding only "Components" does not count; any other subfolder does. Under
    // application data the products lie one level deeper, in "Program Files".
    if (hasProgramFiles && HasProductFolder(UninstallJoin(programFiles, maker))) return true;
    if (hasAppData && HasProductFolder(UninstallJoin(appData, maker) + L"\\Program Files")) return true;
  }
  return false;
}
