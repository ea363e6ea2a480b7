#include "gen/LSettingsCipher.h"

#include "gen/LHash.h"
#include "gen/LRegistry.h"
#include "gen/LString.h"

#include <wincrypt.h>

#include <cstring>
#include <cwchar>

namespace {

// Mixed into every sealed value so that other programs' sealed data of this
// user is not taken for a setting, and ours not for theirs. Not a secret.
const char kEntropy[] = "Kestrova settings v1";
// A sealed setting larger than this is not read (a token is a few KB).
constexpr DWORD kMaxSealedBytes = 1 << 20;

bool g_simulateMissing = false;

// The stored value: this tag, the SHA-1 digest of the sealed bytes, then the
// sealed bytes. The system's unsealing is not safe on damaged input (it can
// crash), so only bytes whose digest still matches are handed to it.
const char kStoredTag[4] = {'K', 'S', 'C', '1'};
constexpr DWORD kDigestBytes = 20;
constexpr DWORD kHeaderBytes = sizeof kStoredTag + kDigestBytes;

DATA_BLOB EntropyBlob() {
  DATA_BLOB blob;
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
  blob.cbData = sizeof kEntropy - 1;
  return blob;
}

bool Seal(const char* bytes, DWORD n, DATA_BLOB* sealed) {
  DATA_BLOB plain = {n, reinterpret_cast<BYTE*>(const_cast<char*>(bytes))};
  DATA_BLOB entropy = EntropyBlob();
  return CryptProtectData(&plain, L"Kestrova", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, sealed) != 0;
}

struct Probe {
  bool works;
  Probe() {
    DATA_BLOB sealed = {};
    works = Seal("probe", 5, &sealed);
    if (works) LocalFree(sealed.pbData);
  }
};

// "_" + name; false when it does not fit.
bool SealedValueName(const wchar_t* name, wchar_t* out260) {
  if (!name) return false;
  const int n = _snwprintf(out260, 260, L"_%ls", name);
  return n > 0 && n < 260;
}

bool WriteSealed(const wchar_t* keyPath, const wchar_t* name, const char* utf8, DWORD n) {
  wchar_t valueName[260];
  if (!GetSettingsCipher() || !keyPath || !SealedValueName(name, valueName)) return false;
  DATA_BLOB sealed = {};
  if (!Seal(utf8, n, &sealed)) return false;
  const DWORD storedBytes = kHeaderBytes + sealed.cbData;
  BYTE* stored = new BYTE[storedBytes];
  HKEY key;
  bool ok = false;
  if (stored) {
    memcpy(stored, kStoredTag, sizeof kStoredTag);
    Sha1Digest(sealed.pbData, sealed.cbData, stored + sizeof kStoredTag);
    memcpy(stored + kHeaderBytes, sealed.pbData, sealed.cbData);
  }
  if (stored && RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                &key, nullptr) == ERROR_SUCCESS) {
    ok = RegSetValueExW(key, valueName, 0, REG_BINARY, stored, storedBytes) == ERROR_SUCCESS;
    // The secret no longer needs to lie in the clear under its plain name.
    if (ok) RegDeleteValueW(key, name);
    RegCloseKey(key);
  }
  delete[] stored;
  SecureZeroMemory(sealed.pbData, sealed.cbData);
  LocalFree(sealed.pbData);
  return ok;
}

// The tag and the digest of the sealed bytes that follow are intact.
// Values of the first stored form (sealed bytes alone) fail here too.
bool StoredValueIsWhole(const BYTE* stored, DWORD size) {
  if (size <= kHeaderBytes || memcmp(stored, kStoredTag, sizeof kStoredTag) != 0) return false;
  uint8_t digest[kDigestBytes];
  Sha1Digest(stored + kHeaderBytes, size - kHeaderBytes, digest);
  return memcmp(digest, stored + sizeof kStoredTag, kDigestBytes) == 0;
}

// The unsealed UTF-8 bytes of "_" + name, terminated; the caller frees them
// with FreeUnsealed. Null when missing, too large or not unsealable.
char* ReadUnsealed(const wchar_t* keyPath, const wchar_t* name, DWORD* length) {
  wchar_t valueName[260];
  if (!GetSettingsCipher() || !keyPath || !SealedValueName(name, valueName)) return nullptr;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return nullptr;
  DWORD type = 0, size = 0;
  BYTE* data = nullptr;
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
      size > 0 && size <= kMaxSealedBytes) {
    data = new BYTE[size];
    DWORD got = size;
    if (data && (RegQueryValueExW(key, valueName, nullptr, &type, data, &got) != ERROR_SUCCESS || got != size ||
                 type != REG_BINARY)) {
      delete[] data;
      data = nullptr;
    }
  }
  RegCloseKey(key);
  if (!data) return nullptr;

  DATA_BLOB sealed = {};
  if (StoredValueIsWhole(data, size)) sealed = {size - kHeaderBytes, data + kHeaderBytes};
  DATA_BLOB entropy = EntropyBlob();
  DATA_BLOB plain = {};
  const bool opened = sealed.pbData && CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr,
                                                          CRYPTPROTECT_UI_FORBIDDEN, &plain) != 0;
  delete[] data;
  if (!opened) return nullptr;
  char* text = new char[plain.cbData + 1];
  if (text) {
    memcpy(text, plain.pbData, plain.cbData);
    text[plain.cbData] = 0;
    *length = plain.cbData;
  }
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return text;
}

void FreeUnsealed(char* text, DWORD length) {
  SecureZeroMemory(text, length);
  delete[] text;
}

}  // namespace

namespace lsettings_cipher_detail {
void SimulateMissingCipher(bool missing) { g_simulateMissing = missing; }
}  // namespace lsettings_cipher_detail

void* GetSettingsCipher() {
  static Probe probe;
  if (g_simulateMissing || !probe.works) return nullptr;
  return &probe;
}

bool SetEncryptedString(const wchar_t* keyPath, const wchar_t* name, const wchar_t* text) {
  char utf8[260];
  WideToUtf8_260(utf8, text ? text : L"");
  const bool ok = WriteSealed(keyPath, name, utf8, static_cast<DWORD>(strlen(utf8)));
  SecureZeroMemory(utf8, sizeof utf8);
  return ok;
}

bool SetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, const LString& text) {
  const int units = text.buffer ? text.length : 0;
  if (units == 0) return WriteSealed(keyPath, name, "", 0);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.buffer, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  char* utf8 = new char[bytes];
  if (!utf8) return false;
  const bool ok = WideCharToMultiByte(CP_UTF8, 0, text.buffer, units, utf8, bytes, nullptr, nullptr) == bytes &&
                  WriteSealed(keyPath, name, utf8, static_cast<DWORD>(bytes));
  SecureZeroMemory(utf8, bytes);
  delete[] utf8;
  return ok;
}

bool GetEncryptedString(const wchar_t* keyPath, const wchar_t* name, wchar_t* text260) {
  DWORD length = 0;
  if (char* utf8 = ReadUnsealed(keyPath, name, &length)) {
    if (length > 259) {
      DWORD cut = 259;  // between characters, never inside one
      while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) cut--;
      utf8[cut] = 0;
    }
    Utf8ToWide260(text260, utf8);
    FreeUnsealed(utf8, length);
    return true;
  }
  return RegReadString(HKEY_CURRENT_USER, keyPath, name, L"", text260);
}

bool GetEncryptedStringLong(const wchar_t* keyPath, const wchar_t* name, LString* text) {
  DWORD length = 0;
  if (char* utf8 = ReadUnsealed(keyPath, name, &length)) {
    const bool ok = text->AssignUtf8(utf8);
    FreeUnsealed(utf8, length);
    if (ok) return true;
  }
  return RegReadLongString(HKEY_CURRENT_USER, keyPath, name, text);
}
