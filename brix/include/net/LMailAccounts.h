// The user's default mail program and its account: the outgoing server and
// the e-mail address read from the program's own configuration (Windows
// Mail, Outlook Express, Outlook's two generations of profile storage, the
// Office identity, Thunderbird, Eudora). Everything here only reads: no key,
// file or program is changed or started. Outputs are 260-unit texts,
// emptied first; a missing key, value or file makes a reader answer false.
#pragma once

#include <windows.h>

// Where the readers look: the two registry hives and the two application
// data folders. The program uses the user's own; the tests hand in keys
// and folders of their own.
struct LMailAccountPlaces {
  HKEY user = HKEY_CURRENT_USER;
  HKEY machine = HKEY_LOCAL_MACHINE;
  // Empty: the user's roaming and local application-data folders.
  wchar_t roamingAppData[260] = {};
  wchar_t localAppData[260] = {};
};

// The places the readers below use (the user's own unless the tests set
// others); null restores the user's own.
void SetMailAccountPlaces(const LMailAccountPlaces* places);

bool DiscoverDefaultMailAccount(wchar_t* server260, wchar_t* address260);

bool ReadWindowsMailAccount(wchar_t* server260, wchar_t* address260);
bool ReadOutlookExpressAccount(wchar_t* server260, wchar_t* address260);
bool ReadOutlookAccount(wchar_t* server260, wchar_t* address260);
bool ReadOutlookOfficeProfileAccount(wchar_t* server260, wchar_t* address260);
bool ReadOutlookMessagingProfileAccount(wchar_t* server260, wchar_t* address260);
bool ReadThunderbirdAccount(wchar_t* server260, wchar_t* address260);
bool ReadEudoraAccount(wchar_t* server260, wchar_t* address260);
// An address of the Office sign-in identity (Outlook can then send).
bool HasOfficeIdentityAddress(wchar_t* address260);

// One preference of a prefs.js file: the quoted value after
// user_pref("name", ...; false when the file has none.
bool ReadPrefsJsValue(const wchar_t* path, const wchar_t* name, wchar_t* value260);

// The default mail program's name, counted only when the machine registers
// the program.
bool GetDefaultMailClient(wchar_t* name260);
// True when the program registers an Extended MAPI library ("DLLPathEx")
// and this process is not a 32-bit one on 64-bit Windows.
bool GetMailClientDllPath(const wchar_t* name);
