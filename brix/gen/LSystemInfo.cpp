/*
 * Answers questions about the running system: Windows version and release, processor, account
 * rights, language, command line, default browser and antivirus product. The version checks go
 * through VersionRecord or VersionAtLeast, and both look at gPretend first, so a live
 * LWindowsVersionOverride changes their answers. Most checks named after a Windows release also
 * ask IsRunningUnderWine and answer false there. The functions in lsysinfo_detail work only on the
 * texts handed to them, while their callers fetch those texts from the registry or the command
 * line. Failures mostly come back as false, 0 or an empty text rather than as an error code.
 */
#include "gen/LSystemInfo.h"

#include "gen/LRegistry.h"
#include "gen/LString.h"

#include <lm.h>
#include <objbase.h>
#include <shellapi.h>
#include <wbemidl.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>

namespace {

// The innermost live override, or null when the real system is to be asked. It is not owned here:
// the override object sets it and puts the earlier value back when destroyed.
const LWindowsVersionOverride* gPretend = nullptr;

// Looks an export up at run time, so the program still starts on systems whose kernel32 lacks it.
// Callers must test for null. GetModuleHandleW adds no reference, so there is nothing to free.
template <class F>
F KernelEntry(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

// Fills the record from the override if there is one, otherwise from the system. The size field
// must be set before GetVersionExW, which uses it to tell the extended structure from the short
// one. The contents count only when the result is true.
bool VersionRecord(OSVERSIONINFOEXW* info) {
  ZeroMemory(info, sizeof *info);
  info->dwOSVersionInfoSize = sizeof *info;
  if (gPretend) {
    info->dwMajorVersion = gPretend->major;
    info->dwMinorVersion = gPretend->minor;
    info->dwBuildNumber = gPretend->build;
    // An override of 5.1 reports service pack 3, which agrees with IsXPSP3OrLater accepting such
    // an override.
    info->wServicePackMajor = gPretend->major == 5 && gPretend->minor == 1 ? 3 : 0;
    return true;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)) != FALSE;
#pragma GCC diagnostic pop
}

// VerifyVersionInfoW: the system's version (and service pack) is at least
// the one given; with a build, the build number must also be above it.
bool VersionAtLeast(DWORD major, DWORD minor, DWORD buildAbove = 0) {
  // With an override the comparison is done by hand: 10.0 meets 6.3 because the major number alone
  // decides, and the minor number counts only when the majors are equal.
  if (gPretend) {
    const bool atLeast = gPretend->major > major || (gPretend->major == major && gPretend->minor >= minor);
    return atLeast && (buildAbove == 0 || gPretend->build > buildAbove);
  }
  OSVERSIONINFOEXW wanted = {};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  DWORDLONG mask = 0;
  // VerifyVersionInfoW compares these parts in order of weight, major first, and looks at a lower
  // part only when the higher ones are equal. That is why 10.0 passes a test for 6.3.
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
  DWORD type = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
  if (!VerifyVersionInfoW(&wanted, type, mask)) return false;
  if (buildAbove == 0) return true;
  // The build is tested in a second call with a strict comparison, so 21999 lets 22000 through but
  // not 21999 itself.
  OSVERSIONINFOEXW build = {};
  build.dwOSVersionInfoSize = sizeof build;
  build.dwBuildNumber = buildAbove;
  return VerifyVersionInfoW(&build, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER)) != FALSE;
}

// A failed query gives 0, which makes the "above 5" test in IsWindowsVistaOrLater false.
DWORD MajorVersion() {
  OSVERSIONINFOEXW info;
  return VersionRecord(&info) ? info.dwMajorVersion : 0;
}

// The comparison is strict, so callers pass the version just before the one they want: (6, 0) is
// true from 6.1 on, and 10.0 passes through its major number.
bool MajorMinorAbove(DWORD major, DWORD minor) {
  if (IsRunningUnderWine()) return false;
  OSVERSIONINFOEXW info;
  if (!VersionRecord(&info)) return false;
  return info.dwMajorVersion > major || (info.dwMajorVersion == major && info.dwMinorVersion > minor);
}

// Holds the split command line. There is no destructor, so the array and the texts in it stay
// valid until the process ends. When splitting fails the count is 0, and loops over the arguments
// never touch the null array.
struct Arguments {
  int count = 0;
  wchar_t** values = nullptr;
  Arguments() {
    values = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!values) count = 0;
  }
};

const Arguments& ProgramArguments() {
  static const Arguments arguments;  // split once, kept for the process
  return arguments;
}

}  // namespace

// Overrides nest: each one remembers the override it replaces. They must be destroyed in the
// reverse order of their creation, as scoped objects are; otherwise gPretend could be set back to
// an object that is already gone.
LWindowsVersionOverride::LWindowsVersionOverride(DWORD major_, DWORD minor_, DWORD build_, bool wine_)
    : major(major_),
      minor(minor_),
      build(build_),
      wine(wine_),
      previous_(gPretend) {
  gPretend = this;
}

LWindowsVersionOverride::~LWindowsVersionOverride() { gPretend = previous_; }

// Wine is recognised by an export that its kernel32 has and the one of Windows lacks. An override
// answers before the cache is read, so it never ends up in the cached state. Threads that ask at
// the same time at worst repeat the lookup and store the same value.
bool IsRunningUnderWine() {
  if (gPretend) return gPretend->wine;
  static volatile LONG state = 0;  // 0 not asked, 1 yes, 2 no
  if (state == 0) {
    using Entry = void* (*)();
    InterlockedExchange(&state, KernelEntry<Entry>("wine_get_unix_file_name") ? 1 : 2);
  }
  return state == 1;
}

bool IsWindowsVistaOrLater() { return !IsRunningUnderWine() && MajorVersion() > 5; }
bool IsWindows7OrLater() { return MajorMinorAbove(6, 0); }
bool IsWindows8OrLater() { return MajorMinorAbove(6, 1); }
bool IsWindows81OrLater() { return !IsRunningUnderWine() && VersionAtLeast(6, 3); }
bool IsWindowsVersion64OrLater() { return !IsRunningUnderWine() && VersionAtLeast(6, 4); }
bool IsWindows10OrLater() { return !IsRunningUnderWine() && VersionAtLeast(10, 0); }
bool IsWindows101OrLater() { return !IsRunningUnderWine() && VersionAtLeast(10, 1); }

// True for 10.1 and above, or for 10.0 from build 22000 on, because VersionAtLeast wants a build
// above 21999.
bool IsWindows11OrLater() {
  if (IsRunningUnderWine()) return false;
  return IsWindows101OrLater() || VersionAtLeast(10, 0, 21999);
}

// Under Wine only requests above major 5 are refused; (5, 1) is still put to the version check.
bool IsWindowsVersionOrLater(DWORD major, DWORD minor) {
  if (major > 5 && IsRunningUnderWine()) return false;
  return VersionAtLeast(major, minor);
}

// Without an override, 5.1 needs a service pack above 2, while a major version above 5 passes
// whatever its service pack.
bool IsXPSP3OrLater() {
  if (gPretend) return gPretend->major > 5 || (gPretend->major == 5 && gPretend->minor == 1);
  OSVERSIONINFOEXA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
#pragma GCC diagnostic pop
  return info.dwMajorVersion > 5 ||
         (info.dwMajorVersion == 5 && info.dwMinorVersion == 1 && info.wServicePackMajor > 2);
}

// Both pointers must be valid. Each number is cut to its low byte, and both are 0 when the version
// cannot be read.
void GetWindowsVersionNumbers(DWORD* major, DWORD* minor) {
  OSVERSIONINFOEXW info;
  const bool known = VersionRecord(&info);
  *major = known ? info.dwMajorVersion & 0xFF : 0;
  *minor = known ? info.dwMinorVersion & 0xFF : 0;
}

// The buffer must hold L_TEXT_BUFFER units. An unknown version comes out as "0.0".
void GetWindowsVersionText(wchar_t* text260) {
  DWORD major, minor;
  GetWindowsVersionNumbers(&major, &minor);
  swprintf(text260, L_TEXT_BUFFER, L"%d.%d", static_cast<int>(major), static_cast<int>(minor));
}

DWORD GetWindowsBuildNumber() {
  OSVERSIONINFOEXW info;
  return VersionRecord(&info) ? info.dwBuildNumber : 0;
}

namespace lsysinfo_detail {

// Turns the release texts into one number that can be compared. A display version of two digits, H
// and a digit becomes year * 100 plus 4 for the first half or 9 otherwise: "21H1" gives 2104 and
// "20H2" gives 2009. Other texts fall back to the release id, so "1909" gives 1909, and 0 means
// that neither helped.
int ReleaseFromTexts(const wchar_t* displayVersion, const wchar_t* releaseId) {
  const wchar_t* d = displayVersion;
  if (d && iswdigit(d[0]) && iswdigit(d[1]) && d[2] == L'H' && iswdigit(d[3]) && d[4] == 0)
    return ((d[0] - L'0') * 10 + (d[1] - L'0')) * 100 + (d[3] == L'1' ? 4 : 9);
  if (releaseId && releaseId[0]) return _wtoi(releaseId);
  return 0;
}

// Starts at 1 because argv[0] is the program itself. The match is exact and depends on case.
bool HasSwitchIn(int argc, const wchar_t* const* argv, const wchar_t* text) {
  for (int i = 1; i < argc; ++i)
    if (wcscmp(argv[i], text) == 0) return true;
  return false;
}

// The loop stops one short of the last argument, so argv[i + 1] always exists; a switch at the
// very end gives an empty value. The first match wins: with {app, -lang, de}, "-lang" is found at
// 1 and "de" is copied.
void SwitchValueIn(int argc, const wchar_t* const* argv, const wchar_t* text, wchar_t* value260) {
  value260[0] = 0;
  for (int i = 1; i < argc - 1; ++i) {
    if (wcscmp(argv[i], text) == 0) {
      CopyStringBoundedW260(argv[i + 1], value260);
      return;
    }
  }
}

// Expects a lower-case command, since wcsstr depends on case; GetDefaultBrowserKind converts it
// first. No command gives 0 and an unrecognised one gives 1.
int BrowserKindOfCommand(const wchar_t* command) {
  if (!command || !command[0]) return 0;
  if (wcsstr(command, L"iexplore.exe") || wcsstr(command, L"iexplorer.exe")) return 4;
  if (wcsstr(command, L"firefox.exe")) return 2;
  if (wcsstr(command, L"chrome.exe")) return 3;
  return 1;
}

}  // namespace lsysinfo_detail

int GetWindows10Release() {
  if (!IsWindowsVersion64OrLater()) return 0;
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  wchar_t display[L_TEXT_BUFFER], release[L_TEXT_BUFFER];
  RegReadString(HKEY_LOCAL_MACHINE, key, L"DisplayVersion", L"", display);
  RegReadString(HKEY_LOCAL_MACHINE, key, L"ReleaseId", L"", release);
  return lsysinfo_detail::ReleaseFromTexts(display, release);
}

// A missing entry and a failed call both give 0.
DWORD GetWindowsProductType() {
  using Entry = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  Entry getProductInfo = KernelEntry<Entry>("GetProductInfo");
  DWORD type = 0;
  if (!getProductInfo || !getProductInfo(6, 3, 0, 0, &type)) return 0;
  return type;
}

// True for a 32-bit process on 64-bit Windows. Where the entry is missing the answer is false.
bool IsWow64() {
  using Entry = BOOL(WINAPI*)(HANDLE, BOOL*);
  Entry isWow64Process = KernelEntry<Entry>("IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Both texts must match, because the maker's name alone would also fit its physical machines.
bool IsMicrosoftVirtualMachine() {
  const wchar_t* key = L"Hardware\\Description\\System\\BIOS";
  wchar_t maker[L_TEXT_BUFFER], product[L_TEXT_BUFFER];
  return RegReadString(HKEY_LOCAL_MACHINE, key, L"BaseBoardManufacturer", L"", maker) &&
         wcscmp(maker, L"Microsoft Corporation") == 0 &&
         RegReadString(HKEY_LOCAL_MACHINE, key, L"BaseBoardProduct", L"", product) &&
         wcscmp(product, L"Virtual Machine") == 0;
}

int GetProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

// Tests the rights in effect now, not the account: a null token means that of the calling thread
// or process. An administrator running without elevation therefore gets false, whereas
// IsAdminAccount looks at the account's own record.
bool IsUserAdmin() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return false;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

bool IsAdminAccount() {
  wchar_t name[L_TEXT_BUFFER];
  GetCurrentUserName(name);
  if (!name[0]) return false;
  // The network API allocates this buffer, so the privilege must be read before NetApiBufferFree.
  BYTE* buffer = nullptr;
  if (NetUserGetInfo(nullptr, name, 1, &buffer) != NERR_Success || !buffer) return false;
  const bool admin = reinterpret_cast<USER_INFO_1*>(buffer)->usri1_priv == USER_PRIV_ADMIN;
  NetApiBufferFree(buffer);
  return admin;
}

bool IsShellAdmin() {
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return false;
  using Entry = BOOL(WINAPI*)();
  // The function is looked up by ordinal, not by name, so it may be absent. The library is freed
  // only after the call, since the code being called lives in it.
  Entry isAdmin = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(680))));
  const bool admin = isAdmin && isAdmin() == 1;
  FreeLibrary(shell);
  return admin;
}

void GetCurrentUserName(wchar_t* name260) {
  DWORD units = L_TEXT_BUFFER;
  if (!GetUserNameW(name260, &units)) name260[0] = 0;
  name260[L_TEXT_BUFFER - 1] = 0;
}

// Gives the two-letter ISO code of the user's locale, such as "de", and "en" when it cannot be
// read.
void GetUserLanguage(wchar_t* language260) {
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, language260, L_TEXT_BUFFER) == 0 || !language260[0])
    CopyStringBoundedW260(L"en", language260);
}

bool HasCommandLineSwitch(const wchar_t* text) {
  const Arguments& a = ProgramArguments();
  return lsysinfo_detail::HasSwitchIn(a.count, a.values, text);
}

void GetCommandLineSwitchValue(const wchar_t* text, wchar_t* value260) {
  const Arguments& a = ProgramArguments();
  lsysinfo_detail::SwitchValueIn(a.count, a.values, text, value260);
}

// Must be created and destroyed on the same thread, as COM is set up per thread. A repeated
// initialisation returns S_FALSE, which counts as success and needs its own CoUninitialize.
LComInit::LComInit() {
  const HRESULT result = CoInitialize(nullptr);
  // A thread already in another mode owes nothing; neither does a failure.
  owed_ = SUCCEEDED(result);
}

LComInit::~LComInit() {
  if (owed_) CoUninitialize();
}

// The caller owns the result and has to release it. Null can mean a failure or missing system
// support, but also an empty text, because Windows represents an empty HSTRING as null.
HSTRING CreateHString(const wchar_t* text) {
  using Entry = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
  // Looked up once, on the first call. The library stays loaded because the stored pointer is used
  // by later calls.
  static Entry create = [] {
    HMODULE combase = LoadLibraryW(L"combase.dll");
    return combase ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(combase, "WindowsCreateString")))
                   : nullptr;
  }();
  if (!create) return nullptr;
  if (!text) text = L"";
  HSTRING result = nullptr;
  if (FAILED(create(text, static_cast<UINT32>(wcslen(text)), &result))) return nullptr;
  return result;
}

// The C runtime keeps the state of rand per thread, so each thread seeds once for itself. The
// thread id in the seed keeps threads that start at the same tick from producing the same
// sequence.
int RandomInt() {
  static thread_local bool seeded = false;
  if (!seeded) {
    srand(static_cast<unsigned>(GetCurrentProcessId() ^ GetTickCount() ^ static_cast<DWORD>(time(nullptr)) ^
                                (GetCurrentThreadId() << 18)));
    seeded = true;
  }
  return rand();
}

// Takes the top bit of the runtime's 15-bit range, 0 to 32767.
bool RandomBit() { return (RandomInt() >> 14) & 1; }

bool IsInternetExplorerVersionOrLater(int major) {
  const wchar_t* key = L"Software\\Microsoft\\Internet Explorer";
  wchar_t version[L_TEXT_BUFFER];
  // svcVersion comes first because Internet Explorer 10 and later keep a 9.x number in Version.
  // "11.0.9600" reads as 11.
  if (!RegReadString(HKEY_LOCAL_MACHINE, key, L"svcVersion", L"", version) &&
      !RegReadString(HKEY_LOCAL_MACHINE, key, L"Version", L"", version))
    return false;
  return _wtoi(version) >= major;  // the number before the first "."
}

// Follows the user's choice for .html files to its program id and from there to the open command,
// which BrowserKindOfCommand sorts. From Vista on the choice sits in a UserChoice subkey.
int GetDefaultBrowserKind() {
  const wchar_t* choice = IsWindowsVistaOrLater()
                              ? L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html\\UserChoice"
                              : L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html";
  wchar_t progId[L_TEXT_BUFFER], key[L_TEXT_BUFFER], command[L_TEXT_BUFFER];
  command[0] = 0;
  if (RegReadString(HKEY_CURRENT_USER, choice, L"Progid", L"", progId) && progId[0]) {
    wchar_t package[L_TEXT_BUFFER];
    // The package is checked before the command, since a match there settles the kind as 5 without
    // needing a command line.
    JoinTexts260(key, progId, L"\\shell\\open");
    if (RegReadString(HKEY_CLASSES_ROOT, key, L"PackageId", L"", package) && wcsstr(package, L"MicrosoftEdge"))
      return 5;
    JoinTexts260(key, progId, L"\\shell\\open\\command");
    RegReadString(HKEY_CLASSES_ROOT, key, nullptr, L"", command);
  }
  // Without a usable choice the handler registered for http decides.
  if (!command[0]) RegReadString(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", nullptr, L"", command);
  for (wchar_t* c = command; *c; ++c) *c = static_cast<wchar_t>(towlower(*c));
  return lsysinfo_detail::BrowserKindOfCommand(command);
}

// Returns true only when a name was found. The COM guard is declared before any interface is
// created and lives until return, so every Release below still runs with COM initialised.
bool GetAntivirusProductName(wchar_t* name260) {
  name260[0] = 0;
  LComInit com;
  IWbemLocator* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator))))
    return false;
  // Security Center moved to a namespace of its own with Windows Vista,
  // which also tells whether a product is enabled.
  const bool vista = IsWindowsVistaOrLater();
  IWbemServices* services = nullptr;
  BSTR space = SysAllocString(vista ? L"ROOT\\SecurityCenter2" : L"ROOT\\SecurityCenter");
  const HRESULT connected = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(space);
  locator->Release();
  if (FAILED(connected) || !services) return false;
  // Lets the WMI service act under the caller's identity when it serves the query.
  CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  BSTR language = SysAllocString(L"WQL");
  BSTR query = SysAllocString(L"SELECT * FROM AntiVirusProduct");
  IEnumWbemClassObject* rows = nullptr;
  const HRESULT asked = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                            nullptr, &rows);
  SysFreeString(language);
  SysFreeString(query);
  if (SUCCEEDED(asked) && rows) {
    // The last product taken names it; a disabled one is skipped.
    IWbemClassObject* row = nullptr;
    ULONG returned = 0;
    // Waits up to five seconds per row. A timeout is a success code with no row returned, so the
    // test of returned is what ends the loop then.
    while (SUCCEEDED(rows->Next(5000, 1, &row, &returned)) && returned == 1 && row) {
      VARIANT value;
      VariantInit(&value);
      bool enabled = true;
      // A product whose state cannot be read counts as enabled, and so does every product before
      // Vista.
      if (vista && SUCCEEDED(row->Get(L"productState", 0, &value, nullptr, nullptr)) &&
          SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4)))
        enabled = (value.ulVal & 0x1000) != 0;
      VariantClear(&value);
      if (enabled && SUCCEEDED(row->Get(L"displayName", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
          value.bstrVal) {
        // wcsncpy adds no terminator when the name fills all 259 units, so the last unit is set by
        // hand.
        wcsncpy(name260, value.bstrVal, 259);
        name260[259] = 0;
      }
      VariantClear(&value);
      row->Release();
      row = nullptr;
    }
    rows->Release();
  }
  services->Release();
  return name260[0] != 0;
}
