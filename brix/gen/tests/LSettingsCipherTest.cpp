#include "gen/LSettingsCipher.h"

#include "gen/LHash.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LString.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <string>

namespace {

const wchar_t* const kCipherSection = L"KTestCipher";

class LSettingsCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteSettingsSection(kCipherSection);
    GetProductKeyPath(path_, kCipherSection);
    ASSERT_NE(GetSettingsCipher(), nullptr) << "the data protection API is available";
  }
  void TearDown() override { DeleteSettingsSection(kCipherSection); }

  // The raw value and its type; empty with type 0 when missing.
  std::string Raw(const wchar_t* name, DWORD* type) {
    *type = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
    DWORD size = 0;
    std::string bytes;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
      bytes.resize(size);
      RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(&bytes[0]), &size);
    }
    RegCloseKey(key);
    return bytes;
  }
  void SetRaw(const wchar_t* name, const std::string& bytes) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }

  wchar_t path_[260];
};

}  // namespace

TEST_F(LSettingsCipherTest, SealedValuesRoundTripAndNeverLieInTheClear) {
  struct Case {
    std::wstring text;
    bool longForm;
  };
  const Case cases[] = {
      {L"hunter2", false},
      {std::wstring(), false},
      {L"p\u00e4ss \u20ac \U0001F600", false},
      {std::wstring(5000, L't') + L"\u00e9", true},
      {L"short token", true},
  };
  for (const Case& c : cases) {
    const std::string utf8 = LUtf8Text(c.text.c_str()).Text();
    if (c.longForm) {
      LString text(c.text.c_str());
      ASSERT_TRUE(WriteSettingEncryptedString(kCipherSection, L"Secret", text));
    } else {
      ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"Secret", c.text.c_str()));
    }
    DWORD type;
    const std::string stored = Raw(L"_Secret", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_GT(stored.size(), utf8.size());
    if (!utf8.empty()) {
      EXPECT_EQ(stored.find(utf8), std::string::npos) << "the text is not stored readable";
    }
    EXPECT_FALSE(SettingExists(kCipherSection, L"Secret")) << "nothing under the plain name";

    LString read;
    ASSERT_TRUE(ReadSettingEncryptedString(kCipherSection, L"Secret", &read));
    EXPECT_EQ(std::wstring(read.Text()), c.text);
    if (!c.longForm) {
      wchar_t text[260];
      ASSERT_TRUE(ReadSettingEncrypted(kCipherSection, L"Secret", text));
      EXPECT_EQ(std::wstring(text), c.text);
    }
  }

  // The same text sealed twice gives different bytes (no fixed key stream).
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"A", L"same"));
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"B", L"same"));
  DWORD type;
  EXPECT_NE(Raw(L"_A", &type), Raw(L"_B", &type));
}

TEST_F(LSettingsCipherTest, ShortReadsKeepWholeCharacters) {
  LString text(std::wstring(300, L'\u00e9').c_str());  // 600 bytes of UTF-8
  ASSERT_TRUE(WriteSettingEncryptedString(kCipherSection, L"Long", text));
  wchar_t read[260];
  ASSERT_TRUE(ReadSettingEncrypted(kCipherSection, L"Long", read));
  EXPECT_EQ(std::wstring(read), std::wstring(129, L'\u00e9'));  // 258 bytes
  // Writing the short form keeps at most 259 bytes, too.
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"Cut", std::wstring(300, L'\u00e9').c_str()));
  LString back;
  ASSERT_TRUE(ReadSettingEncryptedString(kCipherSection, L"Cut", &back));
  EXPECT_EQ(std::wstring(back.Text()), std::wstring(129, L'\u00e9'));
}

TEST_F(LSettingsCipherTest, UnreadableSealedValuesCountAsMissing) {
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"Secret", L"good"));
  DWORD type;
  std::string sealed = Raw(L"_Secret", &type);

  // Data sealed by another program of this user (without our entropy).
  DATA_BLOB plain = {4, reinterpret_cast<BYTE*>(const_cast<char*>("evil"))};
  DATA_BLOB foreign = {};
  ASSERT_TRUE(CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &foreign));
  const std::string foreignBytes(reinterpret_cast<char*>(foreign.pbData), foreign.cbData);
  LocalFree(foreign.pbData);

  // The stored form: "KSC1", the SHA-1 digest of the sealed bytes, the sealed bytes.
  ASSERT_GT(sealed.size(), 24u);
  ASSERT_EQ(sealed.substr(0, 4), "KSC1");
  const std::string sealedAlone = sealed.substr(24);
  uint8_t digest[20];
  Sha1Digest(sealedAlone.data(), sealedAlone.size(), digest);
  ASSERT_EQ(sealed.substr(4, 20), std::string(reinterpret_cast<char*>(digest), 20));
  Sha1Digest(foreignBytes.data(), foreignBytes.size(), digest);
  const std::string foreignStored = "KSC1" + std::string(reinterpret_cast<char*>(digest), 20) + foreignBytes;

  std::string damaged = sealed;
  damaged[damaged.size() - 1] ^= 0x55;
  std::string damagedDigest = sealed;
  damagedDigest[10] ^= 0x01;
  const std::string cases[] = {
      damaged,       damagedDigest, sealed.substr(0, sealed.size() / 2), std::string("\x12\x34\x56", 3), foreignBytes,
      foreignStored, sealedAlone};  // the first stored form, without tag and digest
  for (const std::string& bytes : cases) {
    SetRaw(L"_Secret", bytes);
    wchar_t text[260] = L"stale";
    EXPECT_FALSE(ReadSettingEncrypted(kCipherSection, L"Secret", text)) << bytes.size();
    EXPECT_STREQ(text, L"");
    // A plain value of an earlier version is found instead.
    ASSERT_TRUE(WriteSetting(kCipherSection, L"Secret", L"plain"));
    EXPECT_TRUE(ReadSettingEncrypted(kCipherSection, L"Secret", text));
    EXPECT_STREQ(text, L"plain");
    LString read;
    EXPECT_TRUE(ReadSettingEncryptedString(kCipherSection, L"Secret", &read));
    EXPECT_STREQ(read.Text(), L"plain");
    DeleteSetting(kCipherSection, L"Secret");
  }

  // Sealing again replaces the plain twin: the secret leaves the clear.
  ASSERT_TRUE(WriteSetting(kCipherSection, L"Secret", L"old plain"));
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"Secret", L"new"));
  EXPECT_FALSE(SettingExists(kCipherSection, L"Secret"));
  wchar_t text[260];
  ASSERT_TRUE(ReadSettingEncrypted(kCipherSection, L"Secret", text));
  EXPECT_STREQ(text, L"new");
}

// The stored bytes of a real secret, damaged in every way the shared run
// knows and put back into the store: each read gives the secret whole or
// finds nothing, and never brings the program down.
TEST_F(LSettingsCipherTest, DamagedStoredSecretsReadAsTheSecretOrAsMissing) {
  const wchar_t* const secret = L"sign-in token \u00e9\u20ac 0123456789abcdef";
  ASSERT_TRUE(WriteSettingEncrypted(kCipherSection, L"Secret", secret));
  DWORD type;
  const std::string good = Raw(L"_Secret", &type);
  ASSERT_FALSE(good.empty());
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The long getter reads through the same checked path as the short one:
  // it is asked on every eighth input and whenever the secret is found.
  size_t n = 0;
  auto read = [&](const std::string& bytes) {
    RegSetValueExW(key, L"_Secret", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    wchar_t text[260] = L"stale";
    const bool found = ReadSettingEncrypted(kCipherSection, L"Secret", text);
    if (n++ % 8 == 0 || found) {
      LString longText;
      EXPECT_EQ(ReadSettingEncryptedString(kCipherSection, L"Secret", &longText), found);
      EXPECT_STREQ(longText.Text(), found ? secret : L"");
    }
    if (!found) {
      EXPECT_STREQ(text, L"");
      return ktest::ReadOutcome::kRefused;
    }
    EXPECT_STREQ(text, secret);
    EXPECT_TRUE(bytes == good) << "a changed byte anywhere makes the value missing";
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "secret";
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\secret"), "secret", read);
  RegCloseKey(key);
}
