/*
 * Finds the outgoing mail server and sender address already set up on a Windows machine by reading
 * what known mail programs keep in the registry and in files. One entry point looks up the default
 * client's name and hands over to the reader for that program; the readers can also be called on
 * their own. They share one set of registry roots and data folders, which can be replaced
 * beforehand. Results go into caller buffers of 260 characters that are cleared first. Names taken
 * from the registry or from a profile list are checked before they are joined to a folder.
 */
#include "net/LMailAccounts.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "gen/LFile.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "gen/LXml.h"

namespace {

// The registry roots and data folders the readers start from. It is read without a lock, so
// SetMailAccountPlaces must not run while a reader is at work.
LMailAccountPlaces g_places;

const wchar_t* const kAccountList = L"9375CFF0413111d3B88A00104B2A6676";
const wchar_t* const kAccountListValue = L"{ED475418-B0D6-11D2-8C3B-00104B2A6676}";
const wchar_t* const kOfficeKey = L"Software\\Microsoft\\Office";

void Empty(wchar_t* server, wchar_t* address) {
  server[0] = 0;
  address[0] = 0;
}

// A text value of an open key or of root\path: REG_SZ, REG_EXPAND_SZ or
// bytes holding UTF-16 text (Outlook keeps its account texts as binary), at
// most maxBytes; always terminated. False when missing or empty.
bool ReadText(HKEY key, const wchar_t* value, wchar_t* text260, DWORD maxBytes = 520) {
  // Cleared before the query, so each false return leaves an empty text instead of old contents.
  text260[0] = 0;
  BYTE data[520 + 2] = {};
  DWORD type = 0;
  // The buffer takes 520 bytes, so a larger maxBytes is cut to that. A value that does not fit
  // makes the query fail with ERROR_MORE_DATA, so an overlong text counts as missing and is not
  // shortened.
  DWORD size = maxBytes < 520 ? maxBytes : 520;
  if (RegQueryValueExW(key, value, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY) return false;
  // Registry text may lack its terminating zero, so the length comes from the byte count: 20 bytes
  // give 10 units and the zero goes to index 10. A full 520 bytes would give 260 units; the cap of
  // 259 keeps room for the zero.
  const DWORD units = size / 2 < 259 ? size / 2 : 259;
  memcpy(text260, data, units * 2);
  text260[units] = 0;
  return text260[0] != 0;
}

// Reads one value through ReadText and closes the key on either outcome. An empty value name reads
// the key's default value, which is how callers get the chosen mail client. The text is cleared
// here as well, since ReadText is not reached when the key cannot be opened.
bool ReadKeyText(HKEY root, const wchar_t* path, const wchar_t* value, wchar_t* text260) {
  text260[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool ok = ReadText(key, value, text260);
  RegCloseKey(key);
  return ok;
}

// A name that may be joined to a folder: no separator, no parent step.
bool IsPlainName(const wchar_t* name) {
  // The colon is refused with the separators because it can bring in a drive. An empty name is
  // refused too, as joining it would name the parent itself.
  return name[0] && !wcspbrk(name, L"\\/:") && wcscmp(name, L".") != 0 && wcscmp(name, L"..") != 0;
}

// A relative profile path: no drive, no root, no parent step.
bool IsContainedPath(const wchar_t* path) {
  if (!path[0] || path[0] == L'\\' || path[0] == L'/' || wcschr(path, L':')) return false;
  // Goes part by part, so only a whole part of exactly two dots is refused: "Profiles/ab.default"
  // and "a..b" pass, "a/../b" does not.
  const wchar_t* p = path;
  while (*p) {
    const wchar_t* end = wcspbrk(p, L"\\/");
    const size_t n = end ? size_t(end - p) : wcslen(p);
    if (n == 2 && p[0] == L'.' && p[1] == L'.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

void DataFolder(int id, const wchar_t* given, wchar_t* folder260) {
  // A folder given by the caller wins over the shell's own answer for the id. When the shell call
  // fails, the result is the empty string.
  if (given[0]) {
    CopyStringBoundedW260(given, folder260);
    return;
  }
  folder260[0] = 0;
  if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, folder260))) folder260[0] = 0;
}

// The account numbers of an account-list key: an array of 32-bit numbers.
int ReadAccountNumbers(HKEY list, uint32_t* numbers, int capacity) {
  // Room for 64 numbers. A longer value makes the query fail and so counts as no accounts at all.
  BYTE data[4 * 64];
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueExW(list, kAccountListValue, nullptr, &type, data, &size) != ERROR_SUCCESS) return 0;
  // Leftover bytes that do not fill a number are ignored: 10 bytes give 2 numbers.
  int count = int(size / 4);
  if (count > capacity) count = capacity;
  for (int i = 0; i < count; ++i) memcpy(&numbers[i], data + 4 * i, 4);
  return count;
}

// The first account of the list key with both a server and an address.
bool ReadAccountFromList(HKEY list, wchar_t* server, wchar_t* address, bool emailFirst) {
  uint32_t numbers[64];
  const int count = ReadAccountNumbers(list, numbers, 64);
  for (int i = 0; i < count; ++i) {
    wchar_t name[16];
    // Each account has a subkey named by its number in eight hex digits, so 2 becomes "00000002".
    FormatTextW(name, 16, L"%08x", numbers[i]);
    HKEY account = nullptr;
    if (RegOpenKeyExW(list, name, 0, KEY_READ, &account) != ERROR_SUCCESS) continue;
    bool ok;
    // Both texts are needed either way. The flag only settles which is read first, and a miss on
    // the first skips the second.
    if (emailFirst) {
      ok = ReadText(account, L"Email", address, 520) && ReadText(account, L"SMTP Server", server);
    } else {
      ok = ReadText(account, L"SMTP Server", server) && ReadText(account, L"Email", address);
    }
    RegCloseKey(account);
    if (ok) return true;
    // One text may have been read before the other proved missing; clearing both keeps half an
    // account from being left in the buffers.
    Empty(server, address);
  }
  return false;
}

// The Office versions "%d.0" above 14 in rising order, each passed to the
// visitor only when above the best so far; the visitor answers whether the
// version gave what was sought.
template <class Visit>
bool ForOfficeVersions(int lowest, Visit visit) {
  HKEY office = nullptr;
  if (RegOpenKeyExW(g_places.user, kOfficeKey, 0, KEY_READ, &office) != ERROR_SUCCESS) return false;
  // Versions arrive in the registry's own order, and best rises only when a visit succeeds. If
  // 16.0 comes first and succeeds, 15.0 is skipped; if 15.0 comes first, 16.0 is still tried. The
  // last successful visit is therefore the highest version that has the data, so a visitor may
  // simply overwrite its result.
  int best = lowest;
  bool found = false;
  for (DWORD index = 0;; ++index) {
    wchar_t name[260];
    DWORD length = 260;
    if (RegEnumKeyExW(office, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const size_t n = wcslen(name);
    // The shortest name accepted is one digit plus ".0"; the length test also keeps n - 2 from
    // wrapping below zero.
    if (n < 3 || wcscmp(name + n - 2, L".0") != 0) continue;
    int version = 0;
    bool digits = true;
    // Reads the digits before ".0": "16.0" gives 1, then 16. The limit is tested before each
    // multiplication, so the value cannot pass 1000009 and cannot overflow.
    for (size_t i = 0; i + 2 < n; ++i) {
      if (name[i] < L'0' || name[i] > L'9' || version > 100000)
        digits = false;
      else
        version = version * 10 + (name[i] - L'0');
    }
    if (!digits || version <= best) continue;
    if (visit(office, name)) {
      best = version;
      found = true;
    }
  }
  RegCloseKey(office);
  return found;
}

// The next item of a comma-separated list, blanks around it dropped; false
// at the end of the list.
bool NextListItem(const wchar_t** cursor, wchar_t* item260) {
  // " id1 , id2" gives "id1", then "id2", then false. An empty place between two commas comes back
  // as an empty item with true. Characters past 259 are dropped while the scan goes on to the
  // comma.
  const wchar_t* p = *cursor;
  while (*p == L' ') ++p;
  // The item is left untouched at the end of the list, so the caller still holds the previous one;
  // ReadThunderbirdAccount relies on that.
  if (!*p) return false;
  int n = 0;
  for (; *p && *p != L','; ++p)
    if (n < 259) item260[n++] = *p;
  while (n > 0 && item260[n - 1] == L' ') --n;
  item260[n] = 0;
  *cursor = *p == L',' ? p + 1 : p;
  return true;
}

}  // namespace

// Replaces all places at once; null goes back to a default-constructed set.
void SetMailAccountPlaces(const LMailAccountPlaces* places) { g_places = places ? *places : LMailAccountPlaces(); }

// The user's choice comes before the machine's, but either counts only when the client has its own
// key under the machine root. The name is cleared again at the end because the last one read may
// be unregistered.
bool GetDefaultMailClient(wchar_t* name260) {
  name260[0] = 0;
  const wchar_t* const clients = L"SOFTWARE\\Clients\\Mail";
  auto registered = [](const wchar_t* name) {
    wchar_t path[260];
    FormatTextW260(path, L"SOFTWARE\\Clients\\Mail\\%s", name);
    HKEY key = nullptr;
    // An empty name would lead to the Mail key itself, so it is refused before the open.
    if (!name[0] || RegOpenKeyExW(g_places.machine, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  };
  if (ReadKeyText(g_places.user, clients, L"", name260)) {
    if (registered(name260)) return true;
  }
  if (ReadKeyText(g_places.machine, clients, L"", name260) && registered(name260)) return true;
  name260[0] = 0;
  return false;
}

// Answers only whether the client's machine key has a non-empty DLLPathEx; the path read is not
// handed back. A 32-bit process on 64-bit Windows gets false without a look at the registry.
bool GetMailClientDllPath(const wchar_t* name) {
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) return false;
  wchar_t path[260], dll[260];
  FormatTextW260(path, L"SOFTWARE\\Clients\\Mail\\%s", name ? name : L"");
  return ReadKeyText(g_places.machine, path, L"DLLPathEx", dll);
}

// The registry names the default account, and that name leads to an XML file in the local data
// folder. True needs a server text and an address element, though that element may be empty.
// Without the element the server is still filled in while the result is false.
bool ReadWindowsMailAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  wchar_t account[260];
  if (!ReadKeyText(g_places.user, L"software\\microsoft\\iam", L"Default Mail Account", account)) return false;
  // The account name names a file; one that would lead out of the folder
  // is not followed.
  if (!IsPlainName(account)) return false;
  wchar_t local[260], path[520];
  DataFolder(CSIDL_LOCAL_APPDATA, g_places.localAppData, local);
  if (!local[0]) return false;
  FormatTextW(path, 520, L"%s/microsoft/windows mail/local folders/%s", local, account);
  LXmlNode root;
  wchar_t error[260];
  if (!LoadXmlFile(path, &root, error)) return false;
  // The first MessageAccount element, at any depth.
  const LXmlNode* stack[64];
  int depth = 0;
  const LXmlNode* found = nullptr;
  // A depth-first walk in document order without recursion; the stack holds the parents to climb
  // back to. With A holding B, and C after A, it visits A and B, pops A and goes on to C. Below 64
  // stacked parents, children are not entered.
  for (const LXmlNode* node = root.firstChild; node && !found;) {
    if (node->name && wcscmp(node->name, L"MessageAccount") == 0) {
      found = node;
      break;
    }
    if (node->firstChild && depth < 64) {
      stack[depth++] = node;
      node = node->firstChild;
      continue;
    }
    while (node && !node->next && depth > 0) node = stack[--depth];
    node = node ? node->next : nullptr;
  }
  if (!found) return false;
  // These nodes belong to root's tree, so their texts are copied out before root goes away.
  const LXmlNode* smtp = found->FindChild(L"SMTP_Server");
  const LXmlNode* email = found->FindChild(L"SMTP_Email_Address");
  if (!smtp) return false;
  CopyStringBoundedW260(smtp->GetText(), server);
  if (email) CopyStringBoundedW260(email->GetText(), address);
  return email != nullptr && server[0] != 0;
}

bool ReadOutlookExpressAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  const wchar_t* const manager = L"Software\\Microsoft\\Internet Account Manager";
  HKEY key = nullptr;
  if (RegOpenKeyExW(g_places.user, manager, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  wchar_t account[260];
  // With no default account named, the first account number is assumed.
  if (!ReadText(key, L"Default Mail Account", account)) CopyStringBoundedW260(L"00000001", account);
  RegCloseKey(key);
  if (!IsPlainName(account)) return false;
  wchar_t path[520];
  FormatTextW(path, 520, L"%s\\Accounts\\%s", manager, account);
  // A missing address leaves its buffer empty and does not fail the lookup; the server alone
  // decides the result.
  ReadKeyText(g_places.user, path, L"SMTP Email Address", address);
  return ReadKeyText(g_places.user, path, L"SMTP Server", server);
}

bool ReadOutlookOfficeProfileAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  wchar_t foundServer[260] = {}, foundAddress[260] = {};
  // Only versions above 14 count, so 15.0 is the lowest looked at, and always in the profile
  // called Outlook.
  const bool found = ForOfficeVersions(14, [&](HKEY office, const wchar_t* version) {
    wchar_t path[520];
    FormatTextW(path, 520, L"%s\\Outlook\\Profiles\\Outlook\\%s", version, kAccountList);
    HKEY list = nullptr;
    if (RegOpenKeyExW(office, path, 0, KEY_READ, &list) != ERROR_SUCCESS) return false;
    // Read into locals first, because ReadAccountFromList clears its buffers on an incomplete
    // account. A higher version without a full account must not wipe what a lower one gave.
    wchar_t s[260], a[260];
    const bool ok = ReadAccountFromList(list, s, a, false);
    RegCloseKey(list);
    if (ok) {
      CopyStringBoundedW260(s, foundServer);
      CopyStringBoundedW260(a, foundAddress);
    }
    return ok;
  });
  if (!found) return false;
  CopyStringBoundedW260(foundServer, server);
  CopyStringBoundedW260(foundAddress, address);
  return true;
}

bool ReadOutlookMessagingProfileAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  const wchar_t* const profiles =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
  HKEY key = nullptr;
  if (RegOpenKeyExW(g_places.user, profiles, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  wchar_t profile[260];
  if (!ReadText(key, L"DefaultProfile", profile)) CopyStringBoundedW260(L"Outlook", profile);
  HKEY profileKey = nullptr;
  const bool opened = IsPlainName(profile) && RegOpenKeyExW(key, profile, 0, KEY_READ, &profileKey) == ERROR_SUCCESS;
  // The profile key stays usable after its parent handle is closed.
  RegCloseKey(key);
  if (!opened) return false;
  bool found = false;
  for (DWORD index = 0; !found; ++index) {
    wchar_t name[260];
    DWORD length = 260;
    if (RegEnumKeyExW(profileKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (_wcsicmp(name, kAccountList) != 0) continue;
    HKEY list = nullptr;
    if (RegOpenKeyExW(profileKey, name, 0, KEY_READ, &list) != ERROR_SUCCESS) continue;
    found = ReadAccountFromList(list, server, address, true);
    RegCloseKey(list);
  }
  RegCloseKey(profileKey);
  return found;
}

// The messaging profile is tried only when no Office version gave a complete account.
bool ReadOutlookAccount(wchar_t* server, wchar_t* address) {
  return ReadOutlookOfficeProfileAccount(server, address) || ReadOutlookMessagingProfileAccount(server, address);
}

// True means that some Office version has an identity with ProfileUrl, ProviderId and SigninName;
// the address may still be empty. The highest such version supplies it, from the first matching
// identity enumerated there.
bool HasOfficeIdentityAddress(wchar_t* address) {
  address[0] = 0;
  wchar_t found[260] = {};
  const bool ok = ForOfficeVersions(0, [&](HKEY office, const wchar_t* version) {
    wchar_t path[520];
    FormatTextW(path, 520, L"%s\\Common\\Identity\\Profiles", version);
    HKEY profiles = nullptr;
    if (RegOpenKeyExW(office, path, 0, KEY_READ, &profiles) != ERROR_SUCCESS) return false;
    bool hit = false;
    for (DWORD index = 0; !hit; ++index) {
      wchar_t identity[260];
      DWORD length = 260;
      if (RegEnumKeyExW(profiles, index, identity, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      wchar_t identityPath[800];
      // A subkey name found under Profiles is looked up again under Identities, where the values
      // are; a name without a counterpart is skipped.
      FormatTextW(identityPath, 800, L"%s\\Common\\Identity\\Identities\\%s", version, identity);
      HKEY key = nullptr;
      if (RegOpenKeyExW(office, identityPath, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      wchar_t url[260], provider[260], signin[260], email[260];
      if (ReadText(key, L"ProfileUrl", url) && ReadText(key, L"ProviderId", provider) &&
          ReadText(key, L"SigninName", signin)) {
        // Optional: ReadText empties the buffer when the value is missing, so the copy below has a
        // defined text.
        ReadText(key, L"EmailAddress", email);
        CopyStringBoundedW260(email, found);
        hit = true;
      }
      RegCloseKey(key);
    }
    RegCloseKey(profiles);
    return hit;
  });
  CopyStringBoundedW260(found, address);
  return ok;
}

// Each call opens the file and scans it from the start until the first matching line, so a chain
// of lookups reads it several times.
bool ReadPrefsJsValue(const wchar_t* path, const wchar_t* name, wchar_t* value) {
  value[0] = 0;
  LFile file;
  if (!file.OpenForRead(path, 1000)) return false;
  const size_t nameLength = wcslen(name);
  LStringA line;
  char block[4096];
  bool found = false;
  bool lastWasBreak = false;
  char lastBreak = 0;
  auto examine = [&]() {
    LWideText wide(line);
    const wchar_t* p = wide.Text();
    while (*p == L' ' || *p == L'\t') ++p;
    // For user_pref("mail.smtp.defaultserver", "smtp1"); the name is compared after the first
    // quote, the skip passes the closing quote, comma, blank and opening quote, and the copy up to
    // the next quote gives smtp1.
    const wchar_t* quote = wcschr(p, L'"');
    if (!quote || wcsncmp(quote + 1, name, nameLength) != 0) return false;
    const wchar_t* v = quote + 1 + nameLength;
    while (*v == L' ' || *v == L'"' || *v == L',') ++v;
    int n = 0;
    while (v[n] && v[n] != L'"' && n < 259) {
      value[n] = v[n];
      ++n;
    }
    value[n] = 0;
    return true;
  };
  for (;;) {
    const uint32_t got = file.Read(block, sizeof block);
    if (got == 0) break;
    // A line may run across two blocks, so it is gathered in line and examined only at its break.
    for (uint32_t i = 0; i < got && !found; ++i) {
      const char c = block[i];
      if (c == '\r' || c == '\n') {
        // CR LF and LF CR end one line.
        if (lastWasBreak && c != lastBreak) {
          // Reset so the next break counts by itself: in CR LF CR LF the second CR ends an empty
          // line.
          lastWasBreak = false;
          continue;
        }
        found = examine();
        line.Assign("");
        lastWasBreak = true;
        lastBreak = c;
        continue;
      }
      lastWasBreak = false;
      // A line longer than any preference is kept only in part.
      if (line.length < 65536) line.AppendChar(c);
    }
    if (found) break;
  }
  // The last line may have no break after it and would otherwise go unexamined.
  if (!found && line.length) found = examine();
  return found;
}

// Follows a chain: profiles.ini gives the profile folder, and its prefs.js gives accounts,
// identities, an address and finally a host name. Only the host name decides the result; the
// address may stay empty.
bool ReadThunderbirdAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  wchar_t roaming[260], folder[520], ini[600];
  DataFolder(CSIDL_APPDATA, g_places.roamingAppData, roaming);
  if (!roaming[0]) return false;
  FormatTextW(folder, 520, L"%s\\Thunderbird", roaming);
  FormatTextW(ini, 600, L"%s\\profiles.ini", folder);
  // The section names; the buffer grows until they fit.
  LString names;
  for (int size = 260;; size += 260) {
    if (!names.InitCapacity(size)) return false;
    // When the names do not fit, the call returns the size minus 2, so 258 from a buffer of 260
    // asks for another round with 520. Growth stops once the size passes 65536.
    const DWORD got = GetPrivateProfileSectionNamesW(names.buffer, DWORD(size), ini);
    if (got < DWORD(size - 2) || size > 65536) break;
  }
  wchar_t profile[260] = {};
  bool haveDefault = false;
  // The names lie one after another, each with its own zero, and an empty name ends the list.
  for (const wchar_t* section = names.buffer; section && *section; section += wcslen(section) + 1) {
    if (GetPrivateProfileIntW(section, L"Default", 0, ini) != 0) {
      GetPrivateProfileStringW(section, L"Path", L"", profile, 260, ini);
      // A section marked as default settles the matter: without a Path, no other profile is tried.
      if (!profile[0]) return false;
      haveDefault = true;
      break;
    }
  }
  // With no default marked, the first section that has a Path is taken. If there is none, profile
  // stays empty and the path check below refuses it.
  if (!haveDefault) {
    for (const wchar_t* section = names.buffer; section && *section; section += wcslen(section) + 1) {
      GetPrivateProfileStringW(section, L"Path", L"", profile, 260, ini);
      if (profile[0]) break;
    }
  }
  // The profile folder lies inside the Thunderbird folder.
  if (!IsContainedPath(profile)) return false;
  wchar_t prefs[800];
  FormatTextW(prefs, 800, L"%s\\%s\\prefs.js", folder, profile);

  wchar_t accounts[260], name[300];
  wchar_t identity[260] = {};
  if (ReadPrefsJsValue(prefs, L"mail.accountmanager.defaultaccount", accounts)) {
    const wchar_t* a = accounts;
    wchar_t account[260];
    // For example, account1 leads to mail.account.account1.identities, that to "id1,id2", and id1
    // to mail.identity.id1.useremail. The walk ends at the first non-empty address and leaves
    // identity at its owner, which the server lookup below may need.
    while (!address[0] && NextListItem(&a, account)) {
      wchar_t identities[260];
      FormatTextW(name, 300, L"mail.account.%s.identities", account);
      if (!ReadPrefsJsValue(prefs, name, identities)) continue;
      const wchar_t* i = identities;
      while (NextListItem(&i, identity)) {
        FormatTextW(name, 300, L"mail.identity.%s.useremail", identity);
        if (ReadPrefsJsValue(prefs, name, address) && address[0]) break;
      }
    }
  }
  wchar_t serverId[260] = {};
  // The default server wins; otherwise the identity's own smtpServer is used. Either gives only an
  // id such as smtp1, which then leads to the host name.
  if (!ReadPrefsJsValue(prefs, L"mail.smtp.defaultserver", serverId) || !serverId[0]) {
    FormatTextW(name, 300, L"mail.identity.%s.smtpServer", identity);
    ReadPrefsJsValue(prefs, name, serverId);
  }
  if (!serverId[0]) return false;
  FormatTextW(name, 300, L"mail.smtpserver.%s.hostname", serverId);
  return ReadPrefsJsValue(prefs, name, server) && server[0];
}

bool ReadEudoraAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  wchar_t program[260];
  if (!ReadKeyText(g_places.machine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Eudora.exe", L"Path",
                   program))
    return false;
  wchar_t deudora[600], settings[600];
  FormatTextW(deudora, 600, L"%s\\deudora.ini", program);
  // The program's own ini decides where the settings file lies: in the roaming data folder, or in
  // the folder named by DataFolder.
  if (GetPrivateProfileIntW(L"Settings", L"UseAppData", 0, deudora) != 0) {
    wchar_t roaming[260];
    DataFolder(CSIDL_APPDATA, g_places.roamingAppData, roaming);
    FormatTextW(settings, 600, L"%s\\Qualcomm\\Eudora\\eudora.ini", roaming);
  } else {
    wchar_t data[260];
    GetPrivateProfileStringW(L"Settings", L"DataFolder", L"", data, 260, deudora);
    if (!data[0]) return false;
    FormatTextW(settings, 600, L"%s\\eudora.ini", data);
  }
  GetPrivateProfileStringW(L"Settings", L"ReturnAddress", L"", address, 260, settings);
  GetPrivateProfileStringW(L"Settings", L"SMTPServer", L"", server, 260, settings);
  return server[0] != 0;
}

// A missing or empty user choice falls through to the machine's. Unlike GetDefaultMailClient, this
// does not check that the client is registered. Once the name is known, only that program's reader
// is asked; an unknown name gives false.
bool DiscoverDefaultMailAccount(wchar_t* server, wchar_t* address) {
  Empty(server, address);
  wchar_t client[260];
  if (!ReadKeyText(g_places.user, L"software\\clients\\mail", L"", client) &&
      !ReadKeyText(g_places.machine, L"software\\clients\\mail", L"", client))
    return false;
  if (_wcsicmp(client, L"Windows Mail") == 0) return ReadWindowsMailAccount(server, address);
  if (_wcsicmp(client, L"Outlook Express") == 0) return ReadOutlookExpressAccount(server, address);
  if (_wcsicmp(client, L"Microsoft Outlook") == 0) return ReadOutlookAccount(server, address);
  if (_wcsicmp(client, L"Mozilla Thunderbird") == 0) return ReadThunderbirdAccount(server, address);
  if (_wcsicmp(client, L"Eudora") == 0) return ReadEudoraAccount(server, address);
  return false;
}
