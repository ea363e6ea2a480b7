// Small queries about the machine and the process: the Windows version (by
// feature tests), Wine, processors, 64-bit Windows, virtual machines, rights,
// the user's language, command-line switches, COM per thread, random numbers,
// Windows Runtime strings and the browsers.
//
// Under Wine every "or later" test answers false, so the program takes its
// Windows XP paths there (classic file dialogs, no task or item dialogs).
// Every query falls back to a neutral answer (false, 0, an empty text) when
// an entry point, key or value is missing.
#pragma once

#include <windows.h>
#include <hstring.h>

#include <cstdint>

// True when kernel32 exports wine_get_unix_file_name; asked once per process.
bool IsRunningUnderWine();

// For tests of code with branches per Windows version: while it lives, the
// version queries below and IsRunningUnderWine answer as on the system given
// (service pack 3 on 5.1, none on others). Make it on the UI thread before the
// windows under test exist; objects of it nest.
class LWindowsVersionOverride {
 public:
  LWindowsVersionOverride(DWORD major, DWORD minor, DWORD build, bool wine);
  ~LWindowsVersionOverride();
  LWindowsVersionOverride(const LWindowsVersionOverride&) = delete;
  LWindowsVersionOverride& operator=(const LWindowsVersionOverride&) = delete;

  DWORD major, minor, build;
  bool wine;

 private:
  const LWindowsVersionOverride* previous_;
};

bool IsWindowsVistaOrLater();      // major version above 5
bool IsWindows7OrLater();          // 6.1 or later
bool IsWindows8OrLater();          // 6.2 or later
bool IsWindows81OrLater();         // 6.3 or later
bool IsWindowsVersion64OrLater();  // 6.4 or later: Windows 10 and later
bool IsWindows10OrLater();         // 10.0 or later
bool IsWindows101OrLater();        // 10.1 or later
bool IsWindows11OrLater();         // 10.0 with a build number above 21,999, or 10.1 or later
// The real test for majors up to 5; false under Wine for a later major.
bool IsWindowsVersionOrLater(DWORD major, DWORD minor);
// Windows XP with service pack 3, or any later version; the real test also
// under Wine.
bool IsXPSP3OrLater();

// Major and minor version as the system reports them.
void GetWindowsVersionNumbers(DWORD* major, DWORD* minor);
// "%d.%d" of major and minor into a 260-unit buffer.
void GetWindowsVersionText(wchar_t* text260);
// The build number; 0 when the query fails.
DWORD GetWindowsBuildNumber();
// The Windows 10 release as a number such as 1909 or 2209 ("22H2"); 0 before
// Windows 10 or when the system does not say.
int GetWindows10Release();
// GetProductInfo for 6.3 with service pack 0.0; 0 when unavailable.
DWORD GetWindowsProductType();
// A 32-bit process on 64-bit Windows.
bool IsWow64();
bool IsMicrosoftVirtualMachine();
int GetProcessorCount();
// The display name of the antivirus product Windows Security Center knows
// (the first one), asked through WMI; false and "" when there is none or
// the query is not answered.
bool GetAntivirusProductName(wchar_t* name260);

// Membership of the current token in the built-in Administrators group.
bool IsUserAdmin();
// The current user's account has administrator privilege.
bool IsAdminAccount();
// The shell's own administrator test.
bool IsShellAdmin();
// The user name into 260 units ("" on failure).
void GetCurrentUserName(wchar_t* name260);
// The ISO 639 name of the user's language into 260 units; "en" when empty.
void GetUserLanguage(wchar_t* language260);

// The program's arguments, split once. Switches are compared
// case-sensitively with the arguments after the program's path.
bool HasCommandLineSwitch(const wchar_t* text);
// The argument after the first one equal to the text, cut to 259 units;
// "" when the switch is missing or is the last argument.
void GetCommandLineSwitchValue(const wchar_t* text, wchar_t* value260);

// CoInitialize for the calling thread's lifetime of the object;
// CoUninitialize is owed unless COM was already set up in another mode.
class LComInit {
 public:
  LComInit();
  ~LComInit();
  LComInit(const LComInit&) = delete;
  LComInit& operator=(const LComInit&) = delete;
  bool Owed() const { return owed_; }

 private:
  bool owed_ = false;
};

// A Windows Runtime string of the text (WindowsCreateString, bound at run
// time); null when the entry point is missing or the call fails. The caller
// frees it with WindowsDeleteString.
HSTRING CreateHString(const wchar_t* text);

// rand() after seeding the calling thread's generator once.
int RandomInt();
// Bit 14 of RandomInt.
bool RandomBit();

// Internet Explorer's major version is at least the given one.
bool IsInternetExplorerVersionOrLater(int major);
// The default web browser: 0 unknown (no command), 1 other, 2 Firefox,
// 3 Chrome, 4 Internet Explorer, 5 Edge.
int GetDefaultBrowserKind();

namespace lsysinfo_detail {
// The release number made from "DisplayVersion" (two digits, 'H', a digit)
// or else "ReleaseId"; either may be null. 0 when neither gives one.
int ReleaseFromTexts(const wchar_t* displayVersion, const wchar_t* releaseId);
// The switch rules over a given argument list (argument 0 is the program).
bool HasSwitchIn(int argc, const wchar_t* const* argv, const wchar_t* text);
void SwitchValueIn(int argc, const wchar_t* const* argv, const wchar_t* text, wchar_t* value260);
// The browser kind of a lower-cased open command (0 for an empty one).
int BrowserKindOfCommand(const wchar_t* command);
}  // namespace lsysinfo_detail
