// The settings cipher: sign-in tokens and passwords kept between runs are
// stored as REG_BINARY values named "_" + the setting's name, encrypted with
// an RC4 key that the CryptoAPI derives from the product's pass phrase.
//
// Stand-in: the cipher is not built yet, so no key is ever available. Writes
// of encrypted values fail and store nothing (a secret is never written in
// the clear); reads fall back to a plain REG_SZ value of the setting's own
// name, as they do whenever the cipher is missing. The calls keep their
// final signatures.
#pragma once

#include <windows.h>

class LString;

// True while the cipher is a stand-in that never has a key.
constexpr bool L_SETTINGS_CIPHER_STAND_IN = true;

// The cipher context, null when no key exists (always, for now).
void* GetSettingsCipher();

// Encrypted values under the current user's key `keyPath`: true when the
// encrypted value was written; nothing is stored otherwise.
bool SetEncryptedString(const wchar_t* keyPath, const wchar_t* name, const wchar_t* text);
bool SetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, const LString& text);
// The decrypted value when the cipher exists and the value decrypts;
// otherwise the plain value of the same name ("" when missing). True when a
// value was found.
bool GetEncryptedString(const wchar_t* keyPath, const wchar_t* name, wchar_t* text260);
bool GetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, LString* text);
