/*
 * Creates and deletes the product's and the suite's shortcuts on the desktop and in the Start
 * menu, and writes or deletes the program's uninstall entry in the registry. The product's
 * shortcuts go into the folder shared by the machine's users when that works and into the current
 * user's otherwise, so the deleting functions look in both. Links are written through
 * CreateShellLinkWithToast and read back through LinkTarget, whose expanded path lets a deletion
 * spare links that lead elsewhere. WriteUninstallEntry follows the same order with the machine's
 * registry hive and the user's.
 */
#include "product/LShortcuts.h"
#include "LSetupFolders.h"

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSystemInfo.h"
#include "product/LToastNotifications.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <string>

namespace {

// WriteUninstallEntry splits this at the first dot: "9.48" is registered as major "9" and minor
// "48". A third part would join the minor one, so "9.48.1" would give "48.1".
constexpr const wchar_t* kProductVersion = L"9.48";
constexpr const wchar_t* kSupportPage = L"https://www.qorvel.example/support/kestrova";
constexpr const wchar_t* kProductPage = L"https://www.qorvel.example/kestrova";

std::wstring LinkJoin(const wchar_t* folder, const wchar_t* name) { return std::wstring(folder) + L"\\" + name; }

// The link's target, or "" when the link cannot be read.
std::wstring LinkTarget(const wchar_t* link) {
  LComInit com;
  IShellLinkW* shell = nullptr;
  std::wstring target;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    // The link is loaded but not resolved, so one whose target file has gone still answers with
    // the stored path. SLGP_RAWPATH leaves environment variables as they are; the expansion below
    // replaces them, so that a link stored by SuiteTarget compares equal to a plain path.
    if (SUCCEEDED(file->Load(link, STGM_READ)) && SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
      wchar_t expanded[MAX_PATH];
      if (ExpandEnvironmentStringsW(path, expanded, MAX_PATH)) target = expanded;
    }
    file->Release();
  }
  shell->Release();
  return target;
}

// The suite shortcut's stored target: under WOW64 the x86 Program Files
// prefix is kept as its variable, so the link survives a changed drive.
std::wstring SuiteTarget(const wchar_t* target) {
  std::wstring text = target;
  // Compared without regard to case, and on drive C: alone: "C:\Program Files (x86)\Suite\run.exe"
  // becomes "%ProgramFiles(x86)%\Suite\run.exe", while the same folder on D: is stored unchanged.
  // The prefix by itself, with nothing after it, is not replaced either.
  const std::wstring prefix = L"c:\\program files (x86)\\";
  if (IsWow64() && text.size() > prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0)
    text = L"%ProgramFiles(x86)%\\" + text.substr(prefix.size());
  return text;
}

// A null target deletes the link whatever it points to. With a target, a link that cannot be read
// stays, because ShortcutPointsTo answers false for it.
void DeleteWhenPointingTo(const std::wstring& link, const wchar_t* target) {
  if (!PathExists(link.c_str())) return;
  if (!target || ShortcutPointsTo(link.c_str(), target)) DeleteFileRetry(L_RETRY_MOVE_MS, link.c_str());
}

}  // namespace

bool CreateShellLink(const wchar_t* link, const wchar_t* target, const wchar_t* description, const wchar_t* iconPath,
                     int icon, const wchar_t* arguments) {
  return CreateShellLinkWithToast(link, target, description, iconPath, icon, arguments, false);
}

bool CreateShellLinkWithToast(const wchar_t* link, const wchar_t* target, const wchar_t* description,
                              const wchar_t* iconPath, int icon, const wchar_t* arguments, bool toastIdentity) {
  LComInit com;
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return false;
  // Once a step fails, ok turns false and the later ones are skipped, so no half-described link is
  // saved. Null or empty arguments and descriptions are left unset, as is a null icon path.
  bool ok = SUCCEEDED(shell->SetPath(target));
  if (ok && arguments && *arguments) ok = SUCCEEDED(shell->SetArguments(arguments));
  if (ok && description && *description) ok = SUCCEEDED(shell->SetDescription(description));
  if (ok && iconPath) ok = SUCCEEDED(shell->SetIconLocation(iconPath, icon));
  // The toast identity is a wish: a shell without property stores still
  // gets its shortcut.
  if (ok && toastIdentity && FAILED(SetShortcutToastProperties(shell)))
    LogText(L"Shortcut: the toast identity could not be set");
  // Saving comes last because the file receives what the shell object holds at that moment, the
  // toast properties included.
  IPersistFile* file = nullptr;
  ok = ok && SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
  if (ok) {
    ok = SUCCEEDED(file->Save(link, TRUE));
    file->Release();
  }
  shell->Release();
  if (ok) SHChangeNotify(SHCNE_UPDATEIMAGE, SHCNF_PATHW, link, nullptr);
  return ok;
}

// Compares the texts of the paths, ignoring case. The short and the long form of one path
// therefore count as different, and an unreadable link matches nothing.
bool ShortcutPointsTo(const wchar_t* link, const wchar_t* target) {
  const std::wstring found = LinkTarget(link);
  return !found.empty() && _wcsicmp(found.c_str(), target) == 0;
}

bool CreateProductShortcut(const wchar_t* link, const wchar_t* target) {
  return CreateShellLink(link, target, L"Launch Kestrova Animation Software", nullptr, 0, nullptr);
}

void CreateDesktopShortcut(const wchar_t* target) {
  wchar_t folder[MAX_PATH];
  // Writing to the shared desktop commonly needs administrator rights. Failing to find the folder
  // or to save the link there leads on to the user's own desktop, so at most one of the two gets a
  // new shortcut.
  if (SetupShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, folder) &&
      CreateProductShortcut(LinkJoin(folder, L_PRODUCT_SHORTCUT).c_str(), target))
    return;
  if (SetupShellFolder(CSIDL_DESKTOPDIRECTORY, folder))
    CreateProductShortcut(LinkJoin(folder, L_PRODUCT_SHORTCUT).c_str(), target);
}

void CreateStartMenuShortcut(const wchar_t* target) {
  // The Start menu's shortcut carries the identity of the program's toasts.
  auto create = [target](const std::wstring& link) {
    return CreateShellLinkWithToast(link.c_str(), target, L"Launch Kestrova Animation Software", nullptr, 0, nullptr,
                                    true);
  };
  wchar_t folder[MAX_PATH];
  if (SetupShellFolder(CSIDL_COMMON_PROGRAMS, folder) && create(LinkJoin(folder, L_PRODUCT_SHORTCUT))) return;
  if (SetupShellFolder(CSIDL_PROGRAMS, folder)) create(LinkJoin(folder, L_PRODUCT_SHORTCUT));
}

// Both desktops are searched because CreateDesktopShortcut may have used either. A null target
// removes the shortcut without checking where it leads.
void DeleteDesktopShortcuts(const wchar_t* target) {
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY})
    if (SetupShellFolder(csidl, folder)) DeleteWhenPointingTo(LinkJoin(folder, L_PRODUCT_SHORTCUT), target);
}

void DeleteStartMenuShortcut(const wchar_t* target) {
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    if (SetupShellFolder(csidl, folder)) DeleteWhenPointingTo(LinkJoin(folder, L_PRODUCT_SHORTCUT), target);
}

void DeleteStartMenuFolder() {
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    if (SetupShellFolder(csidl, folder)) {
      const std::wstring path = LinkJoin(folder, L_START_MENU_FOLDER);
      if (!IsFolder(path.c_str())) continue;
      // RemoveDirectoryW takes away empty folders only, so the files go first; a folder that still
      // holds something stays.
      DeleteFolderFiles(path.c_str());
      RemoveDirectoryW(path.c_str());
    }
}

void CreateDesktopSuiteShortcut(const wchar_t* target) {
  wchar_t common[MAX_PATH], user[MAX_PATH];
  const bool hasCommon = SetupShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, common);
  // A suite shortcut on the shared desktop, under either of its two names, is enough, and nothing
  // is created then.
  if (hasCommon && (PathExists(LinkJoin(common, L"Qorvel Software.lnk").c_str()) ||
                    PathExists(LinkJoin(common, L_SUITE_SHORTCUT).c_str())))
    return;
  const std::wstring stored = SuiteTarget(target);
  const wchar_t* description = L"Open the Qorvel Software Suite Quick Launcher";
  // The stored text serves as target and as icon file alike, so both keep the variable. A negative
  // icon number selects an icon by its resource id instead of its position.
  if (hasCommon && CreateShellLink(LinkJoin(common, L_SUITE_SHORTCUT).c_str(), stored.c_str(), description,
                                   stored.c_str(), -910, L"-suite"))
    return;
  if (SetupShellFolder(CSIDL_DESKTOPDIRECTORY, user))
    CreateShellLink(LinkJoin(user, L_SUITE_SHORTCUT).c_str(), stored.c_str(), description, stored.c_str(), -910,
                    L"-suite");
}

void DeleteDesktopSuiteShortcuts(const wchar_t* target) {
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
    if (!SetupShellFolder(csidl, folder)) continue;
    for (const wchar_t* name : {L_SUITE_SHORTCUT, L"Qorvel Software.lnk"}) {
      const std::wstring link = LinkJoin(folder, name);
      if (!PathExists(link.c_str())) continue;
      // The stored variable is already expanded here, so the caller passes the plain path, not the
      // form SuiteTarget makes.
      const std::wstring found = LinkTarget(link.c_str());
      // Another program's suite shortcut stays; an unreadable one goes.
      if (found.empty() || _wcsicmp(found.c_str(), target) == 0) DeleteFileRetry(L_RETRY_MOVE_MS, link.c_str());
    }
  }
}

void CreateStartMenuSuiteShortcut(const wchar_t* target) {
  if (!IsWindows8OrLater()) return;
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
    if (!SetupShellFolder(csidl, folder)) continue;
    const std::wstring link = LinkJoin(folder, L_SUITE_SHORTCUT);
    if (PathExists(link.c_str())) continue;
    // The link must be on disk before PinToStart is called, as that function looks for the file.
    if (CreateShellLink(link.c_str(), target, L"Qorvel Software Suite", target, -910, L"-extsuite")) {
      PinToStart(link.c_str());
      return;
    }
  }
}

// The name comes without its extension: "Suite" removes "Suite.lnk" from both programs folders. A
// link that is not there is passed over silently.
void RemoveStartMenuSuiteShortcut(const wchar_t* name) {
  if (!IsWindows8OrLater()) return;
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    if (SetupShellFolder(csidl, folder)) {
      const std::wstring link = LinkJoin(folder, (std::wstring(name) + L".lnk").c_str());
      UnpinFromStart(link.c_str());
      DeleteFileW(link.c_str());
    }
}

void DeleteSuiteStartMenuFolder() {
  wchar_t folder[MAX_PATH];
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    if (SetupShellFolder(csidl, folder)) {
      DeleteFolderTree(LinkJoin(folder, L"Qorvel Software Suite").c_str());
      DeleteFileW(LinkJoin(folder, L"Qorvel Software Suite.lnk").c_str());
    }
}

// ShellExecuteW reports success with a value above 32. From Windows 8 on, true means just that the
// link exists.
bool PinToStart(const wchar_t* link) {
  if (!IsWindows8OrLater())
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"startpin", link, nullptr, nullptr, SW_HIDE)) > 32;
  // Windows 8 and later offer no pinning a program may invoke on its own;
  // Start lists the shortcuts of the programs folders, so a shortcut there
  // is as far as pinning goes.
  return PathExists(link);
}

// From Windows 8 on there is no pin to undo, so the answer is true even when the link is missing;
// on earlier systems a missing link gives false.
bool UnpinFromStart(const wchar_t* link) {
  if (IsWindows8OrLater()) return true;
  if (!PathExists(link)) return false;
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"startunpin", link, nullptr, nullptr, SW_HIDE)) > 32;
}

// Walks the tree by calling itself for subfolders; a folder that cannot be listed counts as 0.
uint64_t FolderSizeBytes(const wchar_t* folder) {
  uint64_t total = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(LinkJoin(folder, L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    // Without this the folder would enter itself and its parent without end.
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Junctions and directory links are not followed: they could lead back into the tree or to
      // data that lies elsewhere.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        total += FolderSizeBytes(LinkJoin(folder, found.cFileName).c_str());
    } else {
      total += found.nFileSizeLow;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return total;
}

void WriteUninstallEntry(const wchar_t* program, const wchar_t* command, const wchar_t* sharedFolder) {
  wchar_t folder[MAX_PATH];
  GetParentFolder(folder, program);
  // The shift turns bytes into whole kilobytes, the unit of "EstimatedSize": 5,242,880 bytes give
  // 5120. A null sharedFolder adds nothing; one inside the program's folder would be counted
  // twice.
  const DWORD kilobytes = static_cast<DWORD>(
      (FolderSizeBytes(folder) + (sharedFolder ? FolderSizeBytes(sharedFolder) : 0)) >> 10);
  const std::wstring icon = L"\"" + std::wstring(program) + L"\"";
  const std::wstring version = kProductVersion;
  const size_t dot = version.find(L'.');
  auto write = [&](HKEY root) {
    RegWriteString(root, L_UNINSTALL_KEY, L"DisplayName", L"Kestrova Animation Software");
    RegWriteString(root, L_UNINSTALL_KEY, L"Publisher", L"Qorvel Software");
    RegWriteString(root, L_UNINSTALL_KEY, L"UninstallString", command);
    RegWriteString(root, L_UNINSTALL_KEY, L"DisplayIcon", icon.c_str());
    RegWriteString(root, L_UNINSTALL_KEY, L"Version", kProductVersion);
    RegWriteString(root, L_UNINSTALL_KEY, L"DisplayVersion", kProductVersion);
    HKEY key;
    if (RegCreateKeyExW(root, L_UNINSTALL_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kilobytes), sizeof kilobytes);
      RegCloseKey(key);
    }
    RegWriteString(root, L_UNINSTALL_KEY, L"URLInfoAbout", kSupportPage);
    RegWriteString(root, L_UNINSTALL_KEY, L"URLUpdateInfo", kProductPage);
    RegWriteString(root, L_UNINSTALL_KEY, L"VersionMajor", version.substr(0, dot).c_str());
    RegWriteString(root, L_UNINSTALL_KEY, L"VersionMinor", version.substr(dot + 1).c_str());
    RegWriteString(root, L_UNINSTALL_KEY, L"InstallLocation", folder);
  };
  write(HKEY_LOCAL_MACHINE);
  // The writes report nothing here, so the command is read back to learn whether the machine-wide
  // entry exists. If it differs or is missing, as is usual without administrator rights, the entry
  // goes to the current user.
  wchar_t back[260];
  if (RegReadString(HKEY_LOCAL_MACHINE, L_UNINSTALL_KEY, L"UninstallString", L"", back) && wcscmp(back, command) == 0)
    return;
  write(HKEY_CURRENT_USER);
}

// WriteUninstallEntry may have used either hive, and a 32-bit process sees a redirected part of
// the registry by default, so both hives are tried in the default and in the 64-bit view. A key
// that cannot be opened is skipped.
void DeleteUninstallEntry() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (REGSAM view : {static_cast<REGSAM>(0), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
      HKEY key;
      if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_ALL_ACCESS | view, &key) !=
          ERROR_SUCCESS)
        continue;
      // RegDeleteTreeW has no argument for the registry view, which is why the parent key is
      // opened with it first.
      RegDeleteTreeW(key, L"Uninstall\\Kestrova");
      RegCloseKey(key);
    }
}
