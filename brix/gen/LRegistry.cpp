/*
 * Reads, writes, tests and deletes registry strings, opening and closing a key within each call
 * that takes a path. The fixed-size readers fill a caller's buffer of L_TEXT_BUFFER units and fall
 * back to a default text, while the long reader grows an LString to fit. Failures are reported
 * only as false, without the system's error code.
 */
#include "gen/LRegistry.h"

#include "gen/LString.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

void CopyDefault(const wchar_t* defaultText, wchar_t* text260) {
  CopyStringBoundedW260(defaultText ? defaultText : L"", text260);
}

}  // namespace

// The caller keeps ownership of the key. A value too long for the buffer counts as a failure and
// gives the default text, not a shortened value.
bool RegReadStringValue(HKEY key, const wchar_t* value, const wchar_t* defaultText, wchar_t* text260) {
  DWORD bytes = L_TEXT_BUFFER * sizeof(wchar_t);
  if (RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text260), &bytes) != ERROR_SUCCESS) {
    CopyDefault(defaultText, text260);
    return false;
  }
  // Stored strings may lack a terminator, so one is added: 6 bytes of "abc" give 3 units and a
  // zero at index 3. If the data fills the buffer, its last unit is overwritten.
  DWORD units = bytes / sizeof(wchar_t);
  if (units > L_TEXT_BUFFER - 1) units = L_TEXT_BUFFER - 1;
  text260[units] = 0;
  return true;
}

bool RegReadString(HKEY root, const wchar_t* key, const wchar_t* value, const wchar_t* defaultText,
                   wchar_t* text260) {
  HKEY opened;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    CopyDefault(defaultText, text260);
    return false;
  }
  const bool read = RegReadStringValue(opened, value, defaultText, text260);
  RegCloseKey(opened);
  return read;
}

bool RegReadLongString(HKEY root, const wchar_t* key, const wchar_t* value, LString* text) {
  // Cleared first, so that a key that cannot be opened leaves no old text behind.
  text->Assign(L"");
  HKEY opened;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  bool read = false;
  DWORD bytes = 0;
  // The value may grow between asking its size and reading it: ask again.
  while (RegQueryValueExW(opened, value, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
    // One unit more than the data, for a terminator the stored value may lack: 6 bytes ask for 4
    // units.
    const DWORD units = bytes / sizeof(wchar_t) + 1;
    // The limit keeps the byte count well inside a DWORD and the unit count inside an int.
    if (units > 0x20000000u || !text->Reserve(static_cast<int>(units))) break;
    // Offers the whole capacity, which may exceed the request, so a value that grew slightly can
    // still fit.
    DWORD got = static_cast<DWORD>(text->capacity) * sizeof(wchar_t);
    const LONG result = RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text->buffer), &got);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    const DWORD count = got / sizeof(wchar_t);
    text->buffer[count < static_cast<DWORD>(text->capacity) ? count : text->capacity - 1] = 0;
    // The data was written straight into the buffer, so the length is recomputed, after the
    // terminator is in place.
    text->UpdateLength();
    read = true;
    break;
  }
  RegCloseKey(opened);
  return read;
}

bool RegReadLongString(const wchar_t* key, const wchar_t* value, LString* text) {
  return RegReadLongString(HKEY_CURRENT_USER, key, value, text);
}

bool ReadMicrosoftKeyString(const wchar_t* keyName, const wchar_t* value, const wchar_t* defaultText,
                            wchar_t* text260) {
  wchar_t key[L_TEXT_BUFFER];
  JoinTexts260(key, L"Software\\Microsoft\\", keyName);
  return RegReadString(HKEY_CURRENT_USER, key, value, defaultText, text260);
}

// Creates the key when it is missing. A null text stores an empty string; it does not delete the
// value.
bool RegWriteString(HKEY root, const wchar_t* key, const wchar_t* value, const wchar_t* text) {
  if (!text) text = L"";
  HKEY opened;
  if (RegCreateKeyExW(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The size of a REG_SZ value includes its terminator.
  const size_t units = wcslen(text) + 1;
  const bool written = units <= 0x7FFFFFFF / sizeof(wchar_t) &&
                       RegSetValueExW(opened, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                      static_cast<DWORD>(units * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return written;
}

// A key that exists but cannot be opened for querying counts as absent.
bool RegKeyExists(HKEY root, const wchar_t* key) {
  HKEY opened;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Takes over the key and closes it whatever the result, so the caller must not use or close it
// afterwards.
bool RegKeyHasSubkeys(HKEY key) {
  DWORD subkeys = 0;
  const bool has = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                   subkeys > 0;
  RegCloseKey(key);
  return has;
}

bool RegDeleteValueOrAlt(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened;
  if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  LONG result = RegDeleteValueW(opened, value);
  // Only a missing value leads to the name with an underscore, "Run" to "_Run"; other errors are
  // final. If both exist, only the plain one is deleted.
  if (result == ERROR_FILE_NOT_FOUND) {
    wchar_t alternative[L_TEXT_BUFFER];
    JoinTexts260(alternative, L"_", value);
    result = RegDeleteValueW(opened, alternative);
  }
  RegCloseKey(opened);
  return result == ERROR_SUCCESS;
}

bool RegDeleteKeyTree(HKEY root, const wchar_t* key) {
  // An empty path would name the root itself, and the deletion would then reach everything below
  // it.
  if (!key || !key[0]) return false;
  return SHDeleteKeyW(root, key) == ERROR_SUCCESS;
}

void JoinTexts260(wchar_t* out260, const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  // Each part starts at the offset where the last one ended and gets only the room left; null
  // parts count as empty.
  int used = CopyStringBoundedW(a ? a : L"", out260, L_TEXT_BUFFER);
  used += CopyStringBoundedW(b ? b : L"", out260 + used, L_TEXT_BUFFER - used);
  CopyStringBoundedW(c ? c : L"", out260 + used, L_TEXT_BUFFER - used);
}

bool RegValueExists(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  // Asks for neither data nor size, so a value of any type or length counts.
  const bool exists = RegQueryValueExW(opened, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return exists;
}
