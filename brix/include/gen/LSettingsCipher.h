// The settings cipher: sign-in tokens and passwords kept between runs are
// stored as REG_BINARY values named "_" + the setting's name under the
// current user's settings key. The setting's UTF-8 text (without
// terminator) is sealed with the Windows data protection API for the current
// user (CryptProtectData), so only that user on that machine can read it
// back; no key is built into the program. The value's data is the tag "KSC1",
// the 20-byte SHA-1 digest of the sealed bytes, then the sealed bytes: the
// system's unsealing can crash on damaged input, so bytes whose digest does
// not match are never handed to it.
//
// The settings store (gen/LSettings.h) calls these with the key path of a
// settings section. Writing fails and stores nothing when the text cannot be
// sealed: a secret is never written in the clear. Reading gives the unsealed
// value; when there is none, or it cannot be unsealed (damaged bytes, no tag,
// another user's or machine's data), the plain REG_SZ value of the setting's
// own name is read instead, so values written in the clear by earlier
// versions are still found.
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
