// The settings cipher: sign-in tokens and passwords kept between runs are
// stored as REG_BINARY values named "_" + the setting's name under the
// current user's settings key. Their data is the setting's UTF-8 text
// (without terminator) sealed with the Windows data protection API for the
// current user (CryptProtectData), so only that user on that machine can
// read it back; no key is built into the program.
//
// The settings store (gen/LSettings.h) calls these with the key path of a
// settings section. Writing fails and stores nothing when the text cannot be
// sealed: a secret is never written in the clear. Reading gives the unsealed
// value; when there is none, or it cannot be unsealed (another user's or
// machine's data, damaged bytes), the plain REG_SZ value of the setting's own
// name is read instead, so values written in the clear by earlier versions
// are still found.
#pragma once

#include <windows.h>

class LString;

// The cipher context: non-null when the data protection API works for this
// user (probed once per process), null otherwise.
void* GetSettingsCipher();

// Encrypted values under the current user's key `keyPath`: true when the
// encrypted value was written (any plain twin of the same name is then
// removed); nothing is stored otherwise. The short form keeps at most 259
// bytes of UTF-8, cut between characters.
bool SetEncryptedString(const wchar_t* keyPath, const wchar_t* name, const wchar_t* text);
bool SetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, const LString& text);
// The decrypted value when the cipher exists and the value decrypts;
// otherwise the plain value of the same name ("" when missing). True when a
// value was found.
bool GetEncryptedString(const wchar_t* keyPath, const wchar_t* name, wchar_t* text260);
bool GetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, LString* text);

namespace lsettings_cipher_detail {
// Makes GetSettingsCipher answer null (true) or probe again (false), so the
// behaviour without a cipher can be shown.
void SimulateMissingCipher(bool missing);
}  // namespace lsettings_cipher_detail
