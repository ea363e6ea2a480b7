#include "gen/LSettingsCipher.h"

#include "gen/LRegistry.h"
#include "gen/LString.h"

void* GetSettingsCipher() { return nullptr; }

bool SetEncryptedString(const wchar_t*, const wchar_t*, const wchar_t*) { return false; }

bool SetEncryptedStringLong(const wchar_t*, const wchar_t*, const LString&) { return false; }

bool GetEncryptedString(const wchar_t* keyPath, const wchar_t* name, wchar_t* text260) {
  return RegReadString(HKEY_CURRENT_USER, keyPath, name, L"", text260);
}

bool GetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, LString* text) {
  return RegReadLongString(HKEY_CURRENT_USER, keyPath, name, text);
}
