/*
 * Installs the program from a data file: it picks a folder, copies the files, then registers the
 * result with Windows and in the settings. InstallerMain lets one installer run at a time and
 * drives an LInstallThread, either unattended or through the wizard hook. StartInstall settles the
 * folder and clears old shortcuts on the calling thread; the thread's Run then calls
 * CopyInstallFiles and FinishInstallation, in that order. The folder choice stays in Chosen for
 * the rest of the process, so later steps agree on it. The installed program is finally started
 * with the desktop user's rights where possible.
 */
#include "product/LInstaller.h"
#include "LSetupFolders.h"

#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LThread.h"
#include "product/LCommandUse.h"
#include "product/LEndOfRun.h"
#include "product/LExtensionFinder.h"
#include "product/LFileTypes.h"
#include "product/LInstallerHooks.h"
#include "product/LOptionalPrograms.h"
#include "product/LProductJobs.h"
#include "product/LScheduledTasks.h"
#include "product/LShortcuts.h"
#include "product/LSuiteShell.h"
#include "product/LToastNotifications.h"

#include <aclapi.h>
#include <iphlpapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

// The rows stand in the order in which the contents lie in the data file, and the number picks the
// target: 0 the program folder, 1 the bdmv folder, 2 the web folder. Sizes are matched by position
// alone, so a row moved here but not in the data file gives files the wrong contents.
const LInstallDataEntry L_INSTALL_DATA_TABLE[L_INSTALL_DATA_FILES] = {
    {0, L"shellmenu.dll"},    {0, L"shellmenua.msix"}, {0, L"shellmenub.msix"}, {1, L"index.bdmv"},
    {1, L"MovieObject.bdmv"}, {2, L"print.css"},       {2, L"s.css"},           {2, L"ajax.js"},
    {2, L"table.js"},         {2, L"upsort.gif"},      {2, L"downsort.gif"},    {2, L"darkblue.gif"},
    {2, L"greybg.gif"},
};

namespace {

// Compared with the stored CurrentVersion to detect a change of version. RecordSetupProgram spells
// the same number in a file name and a suffix, so all three must change together.
constexpr const wchar_t* kVersion = L"9.48";
constexpr const wchar_t* kInstallerClass = L"QorvelSoftware_InstanceInst";
constexpr const wchar_t* kBootClass = L"QorvelSoftware_InstanceBoot";
constexpr const wchar_t* kMarkerTitle = L"Kestrova";
constexpr DWORD kChunkBytes = 16384;
constexpr DWORD kTailBytes = L_INSTALL_DATA_TAIL_BYTES;

// While chosen is false, path is empty, but perUser may already have been set from the stored
// settings by GetInstallFolder.
struct LChosenFolder {
  bool chosen = false;
  bool perUser = false;
  wchar_t path[MAX_PATH] = {};
};

LChosenFolder& Chosen() {
  static LChosenFolder chosen;
  return chosen;
}

// Fails when the joined path does not fit. _snwprintf then returns a negative value, or exactly
// MAX_PATH with no terminator, so the last character is set by hand and both results count as
// failure.
bool Join3(wchar_t* out, const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  const int n = _snwprintf(out, MAX_PATH, L"%ls\\%ls\\%ls", a, b, c);
  out[MAX_PATH - 1] = 0;
  return n > 0 && n < MAX_PATH;
}

// Leaves an empty text on failure. GetModuleFileNameW returns the buffer size when it cuts a path,
// so n equal to MAX_PATH is rejected too.
void RunningProgram(wchar_t* path) {
  path[0] = 0;
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) path[0] = 0;
}

// Reads the lowest byte first, whatever the alignment of p: the bytes 10 27 00 00 give 0x2710,
// which is 10000.
uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Builds the access list of installed files: the system and administrators
// (and, per user, the user) full; users read and run.
bool BuildInstalledAcl(bool perUser, std::vector<uint8_t>* buffer, PACL* out) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr, admins = nullptr, users = nullptr;
  bool ok = AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
            AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                     &admins) &&
            AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                     &users);
  // The user of a per-user installation.
  std::vector<uint8_t> tokenUser;
  // Points into tokenUser, so that vector must live until the entry is added, and this SID must
  // not go to FreeSid like the three allocated ones.
  PSID user = nullptr;
  if (ok && perUser) {
    HANDLE token = nullptr;
    DWORD bytes = 0;
    ok = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0;
    if (ok) {
      GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
      tokenUser.resize(bytes ? bytes : 1);
      ok = GetTokenInformation(token, TokenUser, tokenUser.data(), bytes, &bytes) != 0;
      CloseHandle(token);
      if (ok) user = reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
    }
  }
  constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (ok) {
    // Room for four entries, the most that are added: system, administrators, the optional user,
    // and users. Each is counted with the largest possible SID.
    DWORD size = sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
    buffer->assign(size, 0);
    // The list lives inside the caller's buffer, so the caller must keep that vector alive and
    // unchanged for as long as it uses *out.
    PACL acl = reinterpret_cast<PACL>(buffer->data());
    ok = InitializeAcl(acl, size, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, system) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, admins) &&
         (!user || AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, user)) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users);
    *out = acl;
  }
  // Adding an entry copies its SID into the list, so the originals can go here, also after a
  // partial failure that left some null.
  for (PSID sid : {system, admins, users})
    if (sid) FreeSid(sid);
  return ok;
}

// The folder an installation uses: machine-wide when a test folder can be
// made in it, per user when that is refused.
bool ChooseFolderFrom(const wchar_t* machine, const wchar_t* user, wchar_t* path, bool* perUser) {
  // The test folder below decides whether this worked: making a subfolder needs write access,
  // which the mere presence of the folder would not prove.
  CreateFolderTree(machine);
  wchar_t test[MAX_PATH];
  JoinPath(test, machine, L"testfolder");
  if (CreateDirectoryW(test, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    RemoveDirectoryW(test);
    JoinTexts260(path, machine, nullptr);
    *perUser = false;
    return true;
  }
  // Only a missing path or refused access leads to the per-user folder; after another error
  // neither folder is used.
  const DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED) return false;
  CreateFolderTree(user);
  JoinTexts260(path, user, nullptr);
  *perUser = true;
  return IsFolder(user);
}

// The presence of the environment variable counts, not its value.
bool QuietMode() { return _wgetenv(L"LQUIET") != nullptr; }

// This window is never shown. A second installer finds it by class and title, and its user data
// can carry the handle of a window to bring forward.
HWND CreateInstallerMarker() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kInstallerClass;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, kInstallerClass, kMarkerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// The install thread "Install".
class LInstallThread : public LThread {
 public:
  LInstallThread() : LThread(L"Install") {}
  // Stops the thread here because Run and result_ belong to this class, whose part of the object
  // is gone once the base destructor runs.
  ~LInstallThread() { Stop(INFINITE); }
  int Result() const { return result_; }

  // Leaves at the first failure with its code in result_. InstallerPath is written only after the
  // copy succeeded, so a failed or cancelled copy leaves the stored path as it was.
  void Run() override {
    result_ = L_INSTALL_NOT_FINISHED;
    wchar_t folder[MAX_PATH], program[MAX_PATH], data[MAX_PATH];
    if (!ChooseInstallFolder(folder)) {
      result_ = L_INSTALL_NO_FOLDER;
      return;
    }
    LInstallTargets targets;
    JoinTexts260(targets.folder, folder, nullptr);
    targets.perUser = IsPerUserInstallation();
    if (!GetCommonAppDataPath(targets.bdmv, L"bdmv") || !GetCommonAppDataPath(targets.web, L"Web")) {
      result_ = L_INSTALL_WRITE_FAILED;
      return;
    }
    RunningProgram(program);
    GetCommandLineSwitchValue(L"-instdata", data);
    const int copied = CopyInstallFiles(*this, data, program, targets);
    if (copied != L_INSTALL_DONE) {
      result_ = copied;
      return;
    }
    // The referral text is fetched once, where a referral service is set.
    wchar_t refData[260];
    if (!ReadSetting(L"Software", L"RefData", L"", refData) || !refData[0]) FetchReferralData(*this);
    WriteSetting(L"Settings", L"InstallerPath", folder);
    WriteMachineSetting(L"Settings", L"InstallerPath", folder);
    FinishInstallation(folder, targets.perUser);
    result_ = L_INSTALL_DONE;
  }

 private:
  volatile int result_ = L_INSTALL_NOT_FINISHED;
};

// Makes the folder choice before the worker starts, so Run finds it already in Chosen. Without a
// usable folder no thread is started, and outside quiet mode the user sees the Administrator
// message.
bool StartInstall(LInstallThread* thread) {
  wchar_t folder[MAX_PATH];
  if (!ChooseInstallFolder(folder) || !IsFolder(folder)) {
    if (!QuietMode()) ShowInstallError(-1, nullptr);
    return false;
  }
  PrepareInstallation();
  return thread->StartWithPriority(THREAD_PRIORITY_LOWEST);
}

void ScheduleTasksAsDesktopUser(const wchar_t* program) { LaunchAsDesktopUser(program, L"-installsched", SW_HIDE); }

void InstalledProgramPath(wchar_t* program) {
  wchar_t folder[MAX_PATH] = {};
  GetInstallFolder(folder);
  JoinPath(program, folder, L_INSTALLED_PROGRAM);
}

// The "-installer" path's own copy of the setup program, and the installers
// offered for repair and rollback.
void RecordSetupProgram(const wchar_t* folder) {
  wchar_t setup[MAX_PATH], copy[MAX_PATH];
  GetCommandLineSwitchValue(L"-installer", setup);
  if (!setup[0]) return;
  wchar_t base[MAX_PATH];
  GetFileNameOfPath(base, setup);
  _wcslwr(base);
  WriteMachineSetting(L"Settings", L"InstallerName", base);
  JoinPath(copy, folder, L"kestrovasetup_v9.48.exe");
  // Skips the copy when setup already is the stored copy, since a file cannot be copied onto
  // itself.
  if (_wcsicmp(copy, setup) != 0 && CopyFileRetry(1000, setup, copy))
    ProtectInstalledPath(copy, IsPerUserInstallation());
  wchar_t installer[260], previous[260];
  ReadMachineSetting(L"Software", L"Installer", L"", installer);
  if (!installer[0]) {
    WriteMachineSetting(L"Software", L"Installer", copy);
  } else if (_wcsicmp(installer, copy) != 0) {
    // The recorded installer becomes PreviousInstaller, unless PreviousInstaller is itself a 9.48
    // setup. With Installer ending in _v9.50 and PreviousInstaller in _v9.48, this run goes back
    // to 9.48, so the rollback entry is removed.
    ReadMachineSetting(L"Software", L"PreviousInstaller", L"", previous);
    wchar_t previousBase[MAX_PATH];
    GetFileBaseName(previous, previousBase);
    const size_t n = wcslen(previousBase);
    // The suffix has six characters; testing n first keeps the pointer from going before the start
    // of a shorter name.
    if (!previous[0] || n < 6 || wcscmp(previousBase + n - 6, L"_v9.48") != 0)
      WriteMachineSetting(L"Software", L"PreviousInstaller", installer);
    else
      DeleteMachineSetting(L"Software", L"PreviousInstaller");
    WriteMachineSetting(L"Software", L"Installer", copy);
  }
}

void WriteNow(const wchar_t* name) {
  wchar_t text[32];
  _snwprintf(text, 32, L"%lld", static_cast<long long>(time(nullptr)));
  text[31] = 0;
  WriteSetting(L"Settings", name, text);
}

// Points at the local thread of RunInteractiveInstall while the wizard runs and is null otherwise.
// The two functions handed to the wizard have no context argument, so they reach the thread
// through this pointer.
LInstallThread* interactiveThread = nullptr;

bool StartInteractiveInstall() { return interactiveThread && StartInstall(interactiveThread); }

// The interactive copy's result: 1 while it runs (unless waited for), 2
// when it never started.
int InteractiveInstallResult(bool wait) {
  if (!interactiveThread || !interactiveThread->ThreadHandle()) return L_INSTALL_CANCELLED;
  if (wait) WaitForSingleObject(interactiveThread->ThreadHandle(), INFINITE);
  if (WaitForSingleObject(interactiveThread->ThreadHandle(), 0) != WAIT_OBJECT_0) return L_INSTALL_NOT_FINISHED;
  return interactiveThread->Result();
}

const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

int RunInteractiveInstall(HWND marker) {
  const LInstallerHooks& hooks = GetInstallerHooks();
  // An interrupted installation restarts after a reboot; the setup path is
  // quoted so that a path with blanks never runs another program.
  wchar_t setup[MAX_PATH], command[MAX_PATH + 16];
  GetCommandLineSwitchValue(L"-installer", setup);
  _snwprintf(command, MAX_PATH + 16, L"\"%ls\"", setup);
  command[MAX_PATH + 15] = 0;
  // Written before the wizard starts and removed after it whatever the result, so the entry stays
  // only when this process is cut short.
  RegWriteString(HKEY_CURRENT_USER, kRunOnceKey, L"KestrovaInstall", command);
  LInstallThread thread;
  interactiveThread = &thread;
  uint32_t related = 0;
  // The wizard's own result stands only when no copy was started; otherwise the thread's result
  // replaces it below.
  int result = hooks.runInstallWizard(marker, StartInteractiveInstall, InteractiveInstallResult, &related);
  if (thread.ThreadHandle()) {
    // The wizard may have closed before the copy ended.
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    result = InteractiveInstallResult(true);
    SetCursor(before);
  }
  interactiveThread = nullptr;
  HKEY runOnce;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_SET_VALUE, &runOnce) == ERROR_SUCCESS) {
    RegDeleteValueW(runOnce, L"KestrovaInstall");
    RegCloseKey(runOnce);
  }
  if (result != L_INSTALL_DONE) return result;
  wchar_t program[MAX_PATH];
  InstalledProgramPath(program);
  if (related) StartRelatedInstall(program, related);
  LaunchAsDesktopUser(program, L"", SW_SHOWNORMAL);
  ScheduleTasksAsDesktopUser(program);
  return L_INSTALL_DONE;
}

}  // namespace

// Asks this run's choice first, then the user's settings, then the machine's. With only a machine
// entry, perUser keeps its present value.
bool GetInstallFolder(wchar_t* path) {
  LChosenFolder& chosen = Chosen();
  if (chosen.chosen) {
    JoinTexts260(path, chosen.path, nullptr);
    return true;
  }
  if (ReadSetting(L"Settings", L"InstallerPath", L"", path) && path[0]) {
    wchar_t byAdmin[260];
    // A missing or empty InstalledByAdmin means per user. This sets perUser without setting
    // chosen, and IsPerUserInstallation depends on that side effect.
    chosen.perUser = !(ReadSetting(L"Settings", L"InstalledByAdmin", L"", byAdmin) && byAdmin[0]);
    return true;
  }
  return ReadMachineSetting(L"Settings", L"InstallerPath", L"", path) && path[0];
}

// The first success is remembered, and later calls only check that the folder still exists. A
// failure is not remembered, so the next call tries again.
bool ChooseInstallFolder(wchar_t* path) {
  LChosenFolder& chosen = Chosen();
  if (!chosen.chosen) {
    wchar_t programFiles[MAX_PATH], appData[MAX_PATH], machine[MAX_PATH], user[MAX_PATH];
    if (!SetupShellFolder(CSIDL_PROGRAM_FILES, programFiles) || !SetupShellFolder(CSIDL_APPDATA, appData) ||
        !Join3(machine, programFiles, L"Qorvel Software", L"Kestrova") ||
        !Join3(user, appData, L"Qorvel Software\\Program Files", L"Kestrova") ||
        !ChooseFolderFrom(machine, user, chosen.path, &chosen.perUser)) {
      path[0] = 0;
      return false;
    }
    chosen.chosen = true;
    if (!chosen.perUser) {
      WriteSetting(L"Settings", L"InstalledByAdmin", L"1");
      WriteMachineSetting(L"Settings", L"InstalledByAdmin", L"1");
    } else {
      DeleteSetting(L"Settings", L"InstalledByAdmin");
    }
    // The entries are inheritable, so files created in this folder later get the same access.
    ProtectInstalledPath(chosen.path, chosen.perUser);
  }
  JoinTexts260(path, chosen.path, nullptr);
  return IsFolder(path);
}

// The path is thrown away. The call is needed because it brings perUser up to date from the
// settings when this process has chosen no folder.
bool IsPerUserInstallation() {
  wchar_t folder[MAX_PATH];
  GetInstallFolder(folder);
  return Chosen().perUser;
}

// Replaces the whole access list; the PROTECTED flag also cuts off entries inherited from the
// parent folder. The buffer holds the list, so it must live until the call returns.
bool ProtectInstalledPath(const wchar_t* path, bool perUser) {
  std::vector<uint8_t> buffer;
  PACL acl = nullptr;
  if (!path || !BuildInstalledAcl(perUser, &buffer, &acl)) return false;
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                               nullptr) == ERROR_SUCCESS;
}

// The tail holds a 4-byte size for each table row, then the 4-byte checksum. It is read before the
// length is tested, so the caller must pass a complete tail. The sizes are added in 64 bits,
// because a 32-bit sum could wrap and match by accident. With sizes adding up to 1000, the file
// must be exactly 1000 bytes plus the tail.
bool ParseInstallDataTail(const uint8_t* tail, uint64_t fileLength, uint32_t* sizes, uint32_t* checksum) {
  uint64_t total = 0;
  for (int i = 0; i < L_INSTALL_DATA_FILES; ++i) total += sizes[i] = LittleEndian32(tail + 4 * i);
  *checksum = LittleEndian32(tail + 4 * L_INSTALL_DATA_FILES);
  return fileLength >= L_INSTALL_DATA_TAIL_BYTES && total == fileLength - L_INSTALL_DATA_TAIL_BYTES;
}

// Copies the program first, then unpacks the data file. The contents lie back to back with no
// names between them, so the read position alone decides which file gets which bytes. Files
// already written stay in place when a later one fails.
int CopyInstallFiles(LCancelCheck& check, const wchar_t* dataFile, const wchar_t* program,
                     const LInstallTargets& targets) {
  if (!dataFile || !dataFile[0]) return L_INSTALL_MISSING_DATA;
  HANDLE data = OpenFileForReadRetry(dataFile, 2000);
  if (data == INVALID_HANDLE_VALUE) return L_INSTALL_MISSING_DATA;
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{data};

  // The table's sizes must account for the file exactly: a damaged tail is
  // refused before anything is written.
  LARGE_INTEGER length;
  uint8_t tail[kTailBytes];
  DWORD got = 0;
  LARGE_INTEGER at;
  // Counts back from the end of the file. The length is tested before the seek, since a shorter
  // file has no room for a tail.
  at.QuadPart = -static_cast<LONGLONG>(kTailBytes);
  if (!GetFileSizeEx(data, &length) || length.QuadPart < kTailBytes || !SetFilePointerEx(data, at, nullptr, FILE_END) ||
      !ReadFile(data, tail, kTailBytes, &got, nullptr) || got != kTailBytes)
    return L_INSTALL_CORRUPT;
  uint32_t sizes[L_INSTALL_DATA_FILES];
  uint32_t checksum = 0;
  if (!ParseInstallDataTail(tail, static_cast<uint64_t>(length.QuadPart), sizes, &checksum)) return L_INSTALL_CORRUPT;
  // Reading the tail left the position at the end, so it goes back to the first file's contents.
  at.QuadPart = 0;
  SetFilePointerEx(data, at, nullptr, FILE_BEGIN);

  wchar_t installed[MAX_PATH];
  JoinPath(installed, targets.folder, L_INSTALLED_PROGRAM);
  // A reinstallation run from the installed copy keeps that copy.
  if (_wcsicmp(installed, program) != 0 && !CopyFileRetry(L_RETRY_MOVE_MS, program, installed))
    return L_INSTALL_WRITE_FAILED;
  ProtectInstalledPath(installed, targets.perUser);

  std::vector<uint8_t> chunk(kChunkBytes);
  for (int i = 0; i < L_INSTALL_DATA_FILES; ++i) {
    // Size 0 means that the data file carries no contents for this row; a file already in the
    // target folder is left alone.
    if (sizes[i] == 0) continue;
    const wchar_t* folders[] = {targets.folder, targets.bdmv, targets.web};
    wchar_t target[MAX_PATH];
    JoinPath(target, folders[L_INSTALL_DATA_TABLE[i].folder], L_INSTALL_DATA_TABLE[i].name);
    HANDLE out = CreateFileRetry(target, GENERIC_WRITE, 0, CREATE_ALWAYS, 20000);
    if (out == INVALID_HANDLE_VALUE) return L_INSTALL_WRITE_FAILED;
    uint32_t left = sizes[i];
    bool ok = true;
    // Copies at most 16384 bytes at a time: 40000 bytes go as 16384, 16384 and 7232. A cancel
    // leaves the loop with ok still true, which keeps it apart from a read or write error.
    while (left && ok) {
      if (check.IsCancelled()) break;
      const DWORD want = left < kChunkBytes ? left : kChunkBytes;
      DWORD read = 0, written = 0;
      ok = ReadFile(data, chunk.data(), want, &read, nullptr) && read == want &&
           WriteFile(out, chunk.data(), want, &written, nullptr) && written == want;
      // The stored sum counts down over the bytes of all files: 300 with the bytes 100 and 200
      // goes to 200, then to 0. Unsigned arithmetic wraps, so the order and size of the sum do not
      // matter.
      for (DWORD b = 0; ok && b < want; ++b) checksum -= chunk[b];
      left -= ok ? want : 0;
    }
    CloseHandle(out);
    if (!ok) return L_INSTALL_WRITE_FAILED;
    ProtectInstalledPath(target, targets.perUser);
    if (check.IsCancelled()) return L_INSTALL_NOT_FINISHED;
  }
  // One sum covers all files together, so a mismatch shows only here, after they have been
  // written.
  return checksum == 0 ? L_INSTALL_DONE : L_INSTALL_CORRUPT;
}

void PrepareInstallation() {
  WriteSettingInt(L"UsageStatsChoice", L"llinad", IsUserAdmin() ? 1 : 0);
  wchar_t program[MAX_PATH];
  InstalledProgramPath(program);
  DeleteDesktopSuiteShortcuts(program);
  if (IsWindows81OrLater()) {
    wchar_t folder[MAX_PATH];
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
      if (!SetupShellFolder(csidl, folder)) continue;
      WIN32_FIND_DATAW found;
      const std::wstring pattern = std::wstring(folder) + L"\\*.lnk";
      HANDLE find = FindFirstFileW(pattern.c_str(), &found);
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring name = found.cFileName;
        for (const wchar_t* prefix : {L"Qorvel Software Suite", L"Qorvel Suite"}) {
          const size_t n = wcslen(prefix);
          // The name must begin with the prefix, in the same case, and have a bracket somewhere
          // after it: "Qorvel Suite (2).lnk" is deleted, while "Qorvel Suite.lnk" stays.
          if (name.compare(0, n, prefix) == 0 && name.find(L'(', n) != std::wstring::npos) {
            DeleteFileRetry(L_RETRY_MOVE_MS, (std::wstring(folder) + L"\\" + name).c_str());
            break;
          }
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
}

void FinishInstallation(const wchar_t* folder, bool perUser) {
  wchar_t program[MAX_PATH], shared[MAX_PATH] = {};
  JoinPath(program, folder, L_INSTALLED_PROGRAM);
  const LInstallerHooks& hooks = GetInstallerHooks();
  RegisterToastActivator(program);
  RegisterSuiteProgram(program);
  RegisterSiblingSuiteExtensions();
  RegisterExtensionFinder(program, !perUser);
  InstallShellMenu(folder);
  CreateDesktopSuiteShortcut(program);
  CreateStartMenuShortcut(program);
  CreateDesktopShortcut(program);

  wchar_t oldVersion[260];
  ReadSetting(L"Settings", L"CurrentVersion", L"", oldVersion);
  // Must be worked out before CurrentVersion is overwritten below. A first installation has no
  // stored version and does not count as a change.
  const bool changed = oldVersion[0] && wcscmp(oldVersion, kVersion) != 0;
  if (changed) {
    DeleteSettingsSection(L"UsageStats");
    DeleteSettingsSection(L"UsageStatsChoice");
  }
  // The machine-wide key needs administrator rights, so a refusal there falls back to the current
  // user's key.
  if (!RegisterUrlScheme(HKEY_LOCAL_MACHINE, program)) RegisterUrlScheme(HKEY_CURRENT_USER, program);
  if (hooks.keepNewestSnapshot) hooks.keepNewestSnapshot();
  // The file type is registered here only when no restore hook is set and the project extension
  // does not already belong to this program.
  if (hooks.restoreNewestSnapshot) {
    hooks.restoreNewestSnapshot(program);
  } else if (!IsApjAssociated(program)) {
    RegisterFileType(L_PROJECT_EXTENSION, L_PROJECT_TYPE_DESCRIPTION, program, 0);
  }
  DeleteSetting(L"Software", L"ShowSurvey");
  DeleteSetting(L"Software", L"ShowSurveyNow");
  WriteNow(L"InstallDate");
  if (ReadSettingInt(L"Settings", L"InstallDateFirst", 0) == 0) WriteNow(L"InstallDateFirst");
  for (const wchar_t* name : {L"RunsSinceLastInstall", L"MinutesRunSinceLastInstall", L"FirstRunDurationSeconds"})
    WriteSettingInt(L"Settings", name, 0);
  DeleteSettingsSection(L"RDF");
  DeleteSettingsSection(L"SuiteUsage");
  // Going from 9.47 to 9.48 stores 9.47 here. Installing 9.48 again is no change, so 9.47 stays
  // instead of being replaced by 9.48.
  if (changed) WriteSetting(L"Settings", L"PreviousVersion", oldVersion);
  WriteSetting(L"Settings", L"CurrentVersion", kVersion);
  RecordSetupProgram(folder);
  wchar_t by[260];
  GetCommandLineSwitchValue(L"-instby", by);
  if (by[0]) {
    WriteSetting(L"Software", L"InstalledBy", by);
    StoreInstallerSwitch(L"-instsvar", L"InstallerSVar");
    wchar_t refData[260];
    if (!ReadSetting(L"Software", L"RefData", L"", refData) || !refData[0])
      StoreInstallerSwitch(L"-instrefdata", L"RefData");
  } else {
    DeleteSetting(L"Software", L"InstalledBy");
  }
  MakeInstallationId();
  wchar_t command[MAX_PATH + 32];
  _snwprintf(command, MAX_PATH + 32, perUser ? L"\"%ls\" -uninstall -usermode" : L"\"%ls\" -uninstall", program);
  command[MAX_PATH + 31] = 0;
  GetCommonAppDataFolder(shared);
  WriteUninstallEntry(program, command, shared[0] ? shared : nullptr);
}

// An elevated installer would pass its own rights on to what it starts. To avoid that, this finds
// explorer.exe in the same session, copies its token and starts the file with it. If a step fails,
// ShellExecuteExW starts the file with the installer's own rights, so true does not prove that the
// desktop user's token was used.
bool LaunchAsDesktopUser(const wchar_t* file, const wchar_t* parameters, int show) {
  if (!file || !PathExists(file)) return false;
  typedef BOOL(WINAPI * CreateWithToken)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                         LPPROCESS_INFORMATION);
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  auto create = advapi ? reinterpret_cast<CreateWithToken>(
                             reinterpret_cast<void*>(GetProcAddress(advapi, "CreateProcessWithTokenW")))
                       : nullptr;
  if (create) {
    DWORD session = 0, shellSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    DWORD shellId = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (snapshot != INVALID_HANDLE_VALUE) {
      for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0 &&
            ProcessIdToSessionId(entry.th32ProcessID, &shellSession) && shellSession == session) {
          shellId = entry.th32ProcessID;
          break;
        }
      CloseHandle(snapshot);
    }
    HANDLE shell = shellId ? OpenProcess(MAXIMUM_ALLOWED, FALSE, shellId) : nullptr;
    HANDLE token = nullptr, primary = nullptr;
    bool started = false;
    if (shell &&
        OpenProcessToken(shell, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &token) &&
        DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
      std::wstring line = L"\"" + std::wstring(file) + L"\"";
      if (parameters && *parameters) line += L" " + std::wstring(parameters);
      // The command line must be writable, because the call may change it in place; a string
      // constant would not do.
      std::vector<wchar_t> writable(line.begin(), line.end());
      writable.push_back(0);
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = static_cast<WORD>(show);
      PROCESS_INFORMATION process = {};
      started = create(primary, 0, file, writable.data(), 0, nullptr, nullptr, &startup, &process) != 0;
      if (started) {
        if (show == SW_SHOWNORMAL) AllowSetForegroundWindow(process.dwProcessId);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    }
    for (HANDLE h : {primary, token, shell})
      if (h) CloseHandle(h);
    if (started) return true;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = show;
  return ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

// Null means that there is nothing to report, and ShowInstallError then stays silent.
const wchar_t* InstallErrorText(int code) {
  switch (code) {
    case 0:
    case 2:
    case 4: return nullptr;
    case L_INSTALL_MISSING_DATA:
      return L"The installer is missing data files.\r\n\r\nPlease download and run the installer again.";
    case L_INSTALL_NO_FOLDER:
      return L"The application folder could not be created.\r\n\r\nPlease close all other applications and run the "
             L"installer again.";
    case L_INSTALL_WRITE_FAILED:
      return L"An application file could not be written.\r\n\r\nPlease close all other applications and run the "
             L"installer again.";
    case L_INSTALL_CORRUPT:
      return L"Installation file corrupt.\n\nA checksum error was detected in your install file, please redownload "
             L"file and install again.";
    case -1:
      return L"To install software you must be logged on as this computer's Administrator. If you are not able to do "
             L"this, ask your computer Administrator to log in and run the setup file again.";
    default: return L"An unknown error occurred.\r\n\r\nPlease download and run the installer again.";
  }
}

void ShowInstallError(int code, HWND parent) {
  const wchar_t* text = InstallErrorText(code);
  if (!text) return;
  LogTextWithSuffix(L"Install error: ", text);
  ShowInstallMessage(parent, L"Install Error", text, L"Continue", L_INSTALL_MESSAGE_ERROR);
}

// Packs bits 8 to 23 of the tick count and the reversed address into 8 bytes. A tick of 0x00123456
// gives 0x34, then 0x12. These 64 bits need 11 Base64 characters, so id12 must hold 12 with the
// terminator.
void FormatInstallationId(DWORD tick, const uint8_t address[6], wchar_t* id12) {
  const uint8_t bytes[8] = {uint8_t(tick >> 8), uint8_t(tick >> 16), address[5], address[4],
                            address[3],         address[2],          address[1], address[0]};
  LStringA text;
  id12[0] = 0;
  if (!Base64EncodeA(&text, bytes, sizeof bytes, 3) || !text.Text()) return;
  int n = 0;
  // Stopping at 11 characters drops the closing "=". Plus and slash become 0, which leaves only
  // letters and digits, but means that the text cannot be decoded back exactly.
  for (const char* p = text.Text(); *p && n < 11; ++p) id12[n++] = (*p == '+' || *p == '/') ? L'0' : wchar_t(*p);
  id12[n] = 0;
}

void MakeInstallationId() {
  wchar_t id[260];
  if (ReadSetting(L"Software", L"IID", L"", id) && id[0]) return;
  uint8_t address[6] = {};
  ULONG bytes = 0;
  if (GetAdaptersInfo(nullptr, &bytes) == ERROR_BUFFER_OVERFLOW && bytes) {
    std::vector<uint8_t> buffer(bytes);
    auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(info, &bytes) == NO_ERROR && info->AddressLength >= 6) memcpy(address, info->Address, 6);
  }
  // With no adapter, or a first adapter without a usable address, random bytes take its place, so
  // such computers do not all share the zero address.
  bool zero = true;
  for (uint8_t b : address) zero = zero && b == 0;
  if (zero)
    for (uint8_t& b : address) b = static_cast<uint8_t>(RandomInt());
  wchar_t made[12];
  FormatInstallationId(GetTickCount(), address, made);
  WriteSetting(L"Software", L"IID", made);
}

// Stores the argument after the first exact match, and changes nothing when the switch is absent.
void StoreInstallerSwitch(const wchar_t* name, const wchar_t* valueName) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return;
  // The last argument is never taken as a switch: it has no value after it.
  for (int i = 1; i + 1 < count; ++i)
    if (wcscmp(argv[i], name) == 0) {
      WriteSetting(L"Software", valueName, argv[i + 1]);
      break;
    }
  LocalFree(argv);
}

int InstallerMain(bool bootstrap) {
  HWND running = FindWindowW(kInstallerClass, kMarkerTitle);
  // A normal run also gives way to a window of the boot class; a bootstrap run does not look for
  // one.
  if (!running && !bootstrap) running = FindWindowW(kBootClass, kMarkerTitle);
  if (running) {
    HWND forward = reinterpret_cast<HWND>(GetWindowLongPtrW(running, GWLP_USERDATA));
    if (forward) SetForegroundWindow(forward);
    return L_INSTALL_CANCELLED;
  }
  const bool quiet = QuietMode();
  if (!bootstrap && !quiet && !GetInstallerHooks().runInstallWizard) {
    // Nothing is touched: an installation the user cannot follow is not made.
    LogText(L"The installation wizard is not available");
    return L_INSTALL_CANCELLED;
  }
  HWND marker = CreateInstallerMarker();
  if (!bootstrap) DeleteSetting(L"Software", L"InstallerDomain");
  if (bootstrap && marker) {
    wchar_t handle[260];
    GetCommandLineSwitchValue(L"-bootstrap", handle);
    // The switch carries a window handle in hexadecimal, so the text 1A2B becomes 0x1A2B. A second
    // installer reads it from this window to bring that one forward.
    SetWindowLongPtrW(marker, GWLP_USERDATA, static_cast<LONG_PTR>(_wcstoui64(handle, nullptr, 16)));
  }
  DeleteSetting(L"Software", L"SVar");
  DeleteCountsFile();
  GrantUsersWriteOnProductKey();

  int result = L_INSTALL_CANCELLED;
  if (bootstrap || quiet) {
    LInstallThread thread;
    if (StartInstall(&thread)) {
      WaitForSingleObject(thread.ThreadHandle(), INFINITE);
      thread.Stop(INFINITE);
      result = thread.Result();
    } else {
      result = L_INSTALL_NO_FOLDER;
    }
    wchar_t program[MAX_PATH];
    InstalledProgramPath(program);
    if (result != L_INSTALL_DONE) {
      // An unattended installation never waits for a click: the error goes
      // to the log and the exit code.
      if (const wchar_t* text = InstallErrorText(result)) LogTextWithSuffix(L"Install error: ", text);
    } else {
      ScheduleTasksAsDesktopUser(program);
      if (!quiet) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // Hands the show state that the installer was started with on to the program, so a start
        // as minimized carries over.
        GetStartupInfoW(&startup);
        LaunchAsDesktopUser(program, L"",
                            (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL);
        ScheduleTasksAsDesktopUser(program);
      }
    }
  } else {
    result = RunInteractiveInstall(marker);
  }
  // Destroyed last, so a second installer is turned away until all the work is done.
  if (marker) DestroyWindow(marker);
  return result;
}
