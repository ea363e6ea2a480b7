// The Google token cache without the network: scope records that only
// grow, the machine-wide record read first, and tokens that are stored
// sealed only. The token endpoint itself is checked in check_google_auth.py.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "net/LGoogleAuth.h"

namespace {

const wchar_t* const kSection = L"GoogleAuthTestCache";

class GoogleCache : public ::testing::Test {
 protected:
  void SetUp() override { DeleteMachineSetting(kSection, L"Scopes"); }
  void TearDown() override { DeleteMachineSetting(kSection, L"Scopes"); }
  ktest::PrivateUserHive hive{L"GoogleAuthTest"};
};

TEST_F(GoogleCache, ScopeRecordsOnlyGrowAndTheMachineRecordIsReadFirst) {
  const wchar_t* read = L"https://x.example/auth/youtube.readonly";
  const wchar_t* upload = L"https://x.example/auth/youtube.upload";
  const std::wstring both = std::wstring(read) + L"+" + upload;
  EXPECT_FALSE(GoogleHasScopes(kSection, read));
  GoogleAddScopes(kSection, read);
  EXPECT_TRUE(GoogleHasScopes(kSection, read));
  EXPECT_FALSE(GoogleHasScopes(kSection, both.c_str()));
  GoogleAddScopes(kSection, both.c_str());
  wchar_t text[260];
  ReadSetting(kSection, L"Scopes", L"", text);
  EXPECT_EQ(std::wstring(text), both);
  GoogleAddScopes(kSection, read);
  ReadSetting(kSection, L"Scopes", L"", text);
  EXPECT_EQ(std::wstring(text), both);
  EXPECT_TRUE(GoogleHasScopes(kSection, both.c_str()));
  EXPECT_TRUE(GoogleHasScopes(kSection, L""));

  // The machine-wide record names only the first: the user's fuller one is
  // not consulted, and the refresh fails before any request.
  if (WriteMachineSetting(kSection, L"Scopes", read)) {
    EXPECT_FALSE(GoogleHasScopes(kSection, both.c_str()));
    WriteSetting(L"Google", L"AuthHost", L"127.0.0.1:1");
    LNeverCancel never;
    EXPECT_EQ(GoogleRefreshAccessToken(never, kSection, both.c_str()), L_FAILED);
  }
}

TEST_F(GoogleCache, TokensAreKeptSealedOnly) {
  const wchar_t* token = L"ya29.a0-secret-access-token";
  ASSERT_TRUE(GoogleSetAccessToken(kSection, token));
  LString back;
  ASSERT_TRUE(GoogleGetAccessToken(kSection, &back));
  EXPECT_STREQ(back.Text(), token);
  // No plain value of the name; the sealed one does not hold the token's bytes.
  wchar_t path[260];
  GetProductKeyPath(path, kSection);
  EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, path, L"AccessToken"));
  BYTE data[4096];
  DWORD size = sizeof data;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExW(key, L"_AccessToken", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string sealed(reinterpret_cast<const char*>(data), size);
  EXPECT_EQ(sealed.find("secret"), std::string::npos);
  EXPECT_EQ(sealed.find(std::string("s\0e\0c\0r\0e\0t", 11)), std::string::npos);
  // A browser sign-in the user gives up on stores nothing and says nothing.
  struct GivenUp : LNeverCancel {
    bool IsCancelled() override { return true; }
    int WaitFor(HANDLE) override { return L_WAIT_CANCELLED; }
    void ReportError(const wchar_t* text) override { error = text; }
    std::wstring error;
  } check;
  EXPECT_EQ(GoogleAuthorize(check, kSection, L"x"), L_CANCELLED);
  EXPECT_EQ(check.error, L"");
}

}  // namespace
