/*
 * Keeps the program's settings in the registry, with one subkey of the product key per section.
 * User settings go under HKEY_CURRENT_USER and machine-wide ones under HKEY_LOCAL_MACHINE, with
 * the same relative path in both. Plain numbers and flags are stored as text; the readers parse it
 * again and return a default when it is empty or, for numbers, out of range. Encrypted values use
 * the same section path but go through the settings cipher. LSettingsKey holds a root and a path
 * together, so callers can step to child keys.
 */
#include "gen/LSettings.h"

#include "gen/LRegistry.h"
#include "gen/LSettingsCipher.h"
#include "gen/LString.h"

#include <aclapi.h>

#include <climits>
#include <cstdio>
#include <cwchar>

const wchar_t* const L_PRODUCT_KEY = L"Software\\Qorvel Software\\Kestrova";

namespace {

// Works as a temporary within one call: the text lives until the full expression ends, so pass it
// on directly and never keep the pointer.
struct SectionPath {
  wchar_t text[L_TEXT_BUFFER];
  explicit SectionPath(const wchar_t* section) { GetProductKeyPath(text, section); }
};

bool ReadIn(HKEY root, const wchar_t* section, const wchar_t* name, const wchar_t* defaultText, wchar_t* text260) {
  return RegReadString(root, SectionPath(section).text, name, defaultText, text260);
}

bool WriteIn(HKEY root, const wchar_t* section, const wchar_t* name, const wchar_t* text) {
  return RegWriteString(root, SectionPath(section).text, name, text);
}

// Takes a full key path, not a section as ReadIn and WriteIn do. Sixteen characters are enough,
// since -2147483648 needs 11 and a terminator.
bool WriteIntIn(HKEY root, const wchar_t* path, const wchar_t* name, int value) {
  wchar_t text[16];
  swprintf(text, 16, L"%d", value);
  return RegWriteString(root, path, name, text);
}

}  // namespace

namespace lsettings_detail {

int IntFromText(const wchar_t* text, int defaultValue) {
  return IntFromSettingText(text, INT_MIN, INT_MAX, defaultValue);
}

}  // namespace lsettings_detail

int IntFromSettingText(const wchar_t* text, int low, int high, int defaultValue) {
  if (!text || !text[0]) return defaultValue;
  // Parsing in 64 bits lets the range test see the real number: 3000000000 fails against INT_MAX
  // and gives the default, where narrowing first would turn it negative.
  const int64_t value = ParseInt64W(text);
  return value >= low && value <= high ? static_cast<int>(value) : defaultValue;
}

double DoubleFromSettingText(const wchar_t* text, double low, double high, double defaultValue) {
  if (!text || !text[0]) return defaultValue;
  const double value = wcstod(text, nullptr);
  // The bounds are inclusive. NaN fails the comparisons and so gives the default, while text that
  // does not start with a number parses as 0 and is accepted if 0 lies in range.
  return value >= low && value <= high ? value : defaultValue;
}

void GetProductKeyPath(wchar_t* path260, const wchar_t* section) {
  JoinTexts260(path260, L_PRODUCT_KEY, L"\\", section);
}

bool ReadSetting(const wchar_t* section, const wchar_t* name, const wchar_t* defaultText, wchar_t* text260) {
  return ReadIn(HKEY_CURRENT_USER, section, name, defaultText, text260);
}

bool WriteSetting(const wchar_t* section, const wchar_t* name, const wchar_t* text) {
  return WriteIn(HKEY_CURRENT_USER, section, name, text);
}

int ReadSettingInt(const wchar_t* section, const wchar_t* name, int defaultValue) {
  wchar_t text[L_TEXT_BUFFER];
  // The result can go unchecked because the empty default stands for a missing value, which
  // IntFromText turns into defaultValue.
  ReadSetting(section, name, L"", text);
  return lsettings_detail::IntFromText(text, defaultValue);
}

bool WriteSettingInt(const wchar_t* section, const wchar_t* name, int value) {
  return WriteIntIn(HKEY_CURRENT_USER, SectionPath(section).text, name, value);
}

bool ReadSettingBool(const wchar_t* section, const wchar_t* name, bool defaultValue) {
  wchar_t text[L_TEXT_BUFFER];
  ReadSetting(section, name, L"", text);
  if (!text[0]) return defaultValue;
  // Only the exact text 0 is false, so "00" or "false" reads as true.
  return wcscmp(text, L"0") != 0;
}

bool WriteSettingBool(const wchar_t* section, const wchar_t* name, bool value) {
  return WriteSetting(section, name, value ? L"1" : L"0");
}

bool WriteSettingDouble(const wchar_t* section, const wchar_t* name, double value) {
  // "%.16f" of the largest doubles takes more than 300 characters; such a
  // value is longer than the readers take and would read as the default.
  wchar_t text[400];
  // Fixed notation keeps 16 decimals, so 1e-20 is stored as zero. _snwprintf returns a negative
  // count when the text is cut and adds no terminator when it fills the buffer exactly; both cases
  // are refused before text[n] is set.
  const int n = _snwprintf(text, 400, L"%.16f", value);
  if (n < 0 || n >= 400) return false;
  text[n] = 0;
  return WriteSetting(section, name, text);
}

// Mind the argument order: the default comes before the bounds here but after them in
// DoubleFromSettingText.
double ReadExportDialogDouble(const wchar_t* name, double defaultValue, double low, double high) {
  wchar_t text[L_TEXT_BUFFER];
  ReadSetting(L"ExportDialog", name, L"", text);
  return DoubleFromSettingText(text, low, high, defaultValue);
}

bool ReadSettingString(const wchar_t* section, const wchar_t* name, LString* text) {
  return RegReadLongString(HKEY_CURRENT_USER, SectionPath(section).text, name, text);
}

bool SettingExists(const wchar_t* section, const wchar_t* name) {
  return RegValueExists(HKEY_CURRENT_USER, SectionPath(section).text, name);
}

bool DeleteSetting(const wchar_t* section, const wchar_t* name) {
  return RegDeleteValueOrAlt(HKEY_CURRENT_USER, SectionPath(section).text, name);
}

bool DeleteSettingsSection(const wchar_t* section) {
  // Without a section the path would be the product key and a trailing backslash, and the tree
  // delete could reach every section.
  if (!section || !section[0]) return false;
  return RegDeleteKeyTree(HKEY_CURRENT_USER, SectionPath(section).text);
}

// The cipher stores the sealed value in HKEY_CURRENT_USER under "_" plus the name and, once that
// succeeds, deletes the plain value of the same name.
bool WriteSettingEncrypted(const wchar_t* section, const wchar_t* name, const wchar_t* text) {
  return SetEncryptedString(SectionPath(section).text, name, text);
}

// Falls back to the plain value under the same name when no sealed one can be opened, so settings
// saved unencrypted still read. Sealed text over 259 UTF-8 bytes is cut at a character boundary.
bool ReadSettingEncrypted(const wchar_t* section, const wchar_t* name, wchar_t* text260) {
  return GetEncryptedString(SectionPath(section).text, name, text260);
}

bool WriteSettingEncryptedString(const wchar_t* section, const wchar_t* name, const LString& text) {
  return SetEncryptedStringLong(SectionPath(section).text, name, text);
}

bool ReadSettingEncryptedString(const wchar_t* section, const wchar_t* name, LString* text) {
  return GetEncryptedStringLong(SectionPath(section).text, name, text);
}

bool WriteSharedSetting(const wchar_t* keyName, const wchar_t* valueName, const wchar_t* text) {
  wchar_t key[L_TEXT_BUFFER];
  JoinTexts260(key, L"Software\\Microsoft\\", keyName);
  return RegWriteString(HKEY_CURRENT_USER, key, valueName, text);
}

bool ReadMachineSetting(const wchar_t* section, const wchar_t* name, const wchar_t* defaultText, wchar_t* text260) {
  return ReadIn(HKEY_LOCAL_MACHINE, section, name, defaultText, text260);
}

bool WriteMachineSetting(const wchar_t* section, const wchar_t* name, const wchar_t* text) {
  return WriteIn(HKEY_LOCAL_MACHINE, section, name, text);
}

bool DeleteMachineSetting(const wchar_t* section, const wchar_t* name) {
  return RegDeleteValueOrAlt(HKEY_LOCAL_MACHINE, SectionPath(section).text, name);
}

bool SchedulerValueExists(const wchar_t* name) {
  return RegValueExists(HKEY_LOCAL_MACHINE, SectionPath(L"Scheduler").text, name);
}

int ReadRelatedRuns() {
  wchar_t text[L_TEXT_BUFFER];
  ReadMachineSetting(L"Settings", L"RelatedRuns", L"", text);
  return lsettings_detail::IntFromText(text, 0);
}

bool WriteRelatedRuns(int runs) { return WriteIntIn(HKEY_LOCAL_MACHINE, SectionPath(L"Settings").text, L"RelatedRuns", runs); }

bool GrantUsersWriteOnProductKey() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L_PRODUCT_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, READ_CONTROL | WRITE_DAC,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool granted = false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  PACL oldAcl = nullptr, newAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The SID S-1-5-32-545 identifies the built-in Users group by number, because the group's
  // display name changes with the Windows language.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users) &&
      GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldAcl, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(users);
    // Merging into the old list keeps its other entries. oldAcl points into descriptor, so
    // descriptor must outlive this call and oldAcl is not freed by itself.
    granted = SetEntriesInAclW(1, &access, oldAcl, &newAcl) == ERROR_SUCCESS &&
              SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl, nullptr) ==
                  ERROR_SUCCESS;
  }
  if (newAcl) LocalFree(newAcl);
  if (descriptor) LocalFree(descriptor);
  if (users) FreeSid(users);
  RegCloseKey(key);
  return granted;
}

// ------------------------------------------------------------ LSettingsKey

LSettingsKey LSettingsKey::ForUserSection(const wchar_t* section) {
  LSettingsKey key;
  key.root = HKEY_CURRENT_USER;
  CopyStringBoundedW260(section ? section : L"", key.name);
  GetProductKeyPath(key.path, section);
  return key;
}

LSettingsKey LSettingsKey::ForMachineSection(const wchar_t* section) {
  LSettingsKey key = ForUserSection(section);
  key.root = HKEY_LOCAL_MACHINE;
  return key;
}

LSettingsKey LSettingsKey::Child(const LSettingsKey& parent, const wchar_t* childName) {
  LSettingsKey key;
  key.root = parent.root;
  // The name is filled before the path, which is built from this bounded copy.
  CopyStringBoundedW260(childName ? childName : L"", key.name);
  JoinTexts260(key.path, parent.path, L"\\", key.name);
  return key;
}

bool LSettingsKey::ReadString(const wchar_t* value, wchar_t* text260) const {
  return RegReadString(root, path, value, L"", text260);
}

// A missing value and a stored 0 both return 0.
int LSettingsKey::ReadInt(const wchar_t* value) const {
  wchar_t text[L_TEXT_BUFFER];
  ReadString(value, text);
  return lsettings_detail::IntFromText(text, 0);
}

bool LSettingsKey::WriteInt(const wchar_t* value, int number) const { return WriteIntIn(root, path, value, number); }

bool LSettingsKey::HasChild(const wchar_t* childName) const {
  wchar_t child[L_TEXT_BUFFER];
  JoinTexts260(child, path, L"\\", childName);
  return RegKeyExists(root, child);
}
