/*
 * Table-driven tests pin down how the version file is parsed, when start-up may ask the server,
 * when a stored version spares the query, and which server settings yield an address. Most rows
 * carry a text that is printed on failure, so a broken rule is named and not just its values. The
 * query is a lambda with a fixed answer and the start-up state carries its own time, so neither a
 * server nor the clock decides the outcome. The last two tests write real settings under fixed
 * keys and delete them at the end.
 */
#include "product/LUpdateCheck.h"

#include "gen/LDate.h"
#include "gen/LSettings.h"
#include "product/LMakerServers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The version and info columns are compared only in rows whose result is 0; in the other rows just
// the result counts.
struct VersionFileCase {
  const char* text;
  int result;
  double version;
  const wchar_t* info;
  const char* fault;
};

TEST(LUpdateCheckTest, VersionFileKeysAreFoundInOrder) {
  const VersionFileCase cases[] = {
      {"version=9.50&info=https://x/i.html&download=kestrovasetup", 0, 9.5, L"https://x/i.html", "the plain form"},
      {"version=9.48&info=&download=", 0, 9.48, L"", "empty values"},
      {"version=9.50&info=https://x/i.html", 2, 9.5, L"https://x/i.html", "no download key"},
      {"info=https://x/&download=a", 2, 0, L"", "no version key"},
      {"download=a&info=b&version=9.9", 2, 9.9, L"", "a key before the version is not searched again"},
      {"", 2, 0, L"", "an empty file"},
      {"version=nan&info=a&download=b", 0, 0, L"a", "text that is no number reads 0: never newer"},
      {"version=1e400&info=a&download=b", 2, 0, L"", "a version beyond the doubles"},
  };
  for (const VersionFileCase& c : cases) {
    LVersionInfo info;
    EXPECT_EQ(ParseVersionFile(c.text, &info), c.result) << c.fault;
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(info.version, c.version) << c.fault;
      EXPECT_STREQ(info.info, c.info) << c.fault;
    }
  }
}

TEST(LUpdateCheckTest, LongValuesAreCutAt259Bytes) {
  // The value is 400 letters long and 259 remain, which makes 260 units with the terminator. The
  // result must still be 0, so the cut may shorten the copy but not stop the search for the
  // download key behind it.
  std::string text = "version=9.5&info=" + std::string(400, 'a') + "&download=x";
  LVersionInfo info;
  EXPECT_EQ(ParseVersionFile(text.c_str(), &info), 0);
  EXPECT_EQ(wcslen(info.info), 259u);
}

// MakeTime takes the day before the output pointer and the month after it; this helper restores
// calendar order so the dates below can be read.
time_t Date(int year, int month, int day) {
  time_t t = 0;
  MakeTime(year, day, &t, month, 0, 0, 0);
  return t;
}

// Each row: the state at start-up, whether the server is asked, whether the
// crash check's time is stored.
struct StartupCase {
  LStartupCheckState state;
  bool query;
  bool crashCheck;
  const char* fault;
};

TEST(LUpdateCheckTest, StartUpAsksOnlyWhenThereIsReason) {
  const time_t released = Date(2024, 8, 26);
  const time_t win10 = Date(2022, 9, 1);
  // The running Windows is fixed at 1000 and 2209. A row with 1000 and 2209 has therefore checked
  // this very Windows, while 1000 and 2004 differs in the release alone.
  auto state = [&](time_t now, bool crashed, int lastCrash, int osCheck, int osRelease, time_t windows) {
    LStartupCheckState s;
    s.now = now;
    s.crashed = crashed;
    s.lastCrashCheck = lastCrash;
    s.osCheck = osCheck;
    s.osCheckRelease = osRelease;
    s.windowsVersion = 1000;
    s.windowsRelease = 2209;
    s.windowsReleased = windows;
    return s;
  };
  // Counted from the release on 26 August 2024 these are 128, 279 and 552 days. The last lies only
  // three days past 18 months, so a changed release date can move rows across a limit.
  const time_t young = Date(2025, 1, 1), middle = Date(2025, 6, 1), old = Date(2026, 3, 1);
  const StartupCase cases[] = {
      {state(young, false, 0, 0, 0, win10), false, false, "a young build without a crash never asks"},
      {state(young, true, 0, 0, 0, win10), true, true, "a crash asks once"},
      {state(young, true, int(young - 3600), 0, 0, win10), false, false, "again within 28 days after a crash: no"},
      {state(middle, true, int(middle - 3600), 1000, 2209, win10), true, true,
       "a build over 6 months asks after every crash"},
      {state(middle, false, 0, 0, 0, win10), false, false, "a build under 18 months without a crash: no"},
      {state(old, false, 0, 0, 0, win10), true, false, "an aged build asks once per Windows"},
      {state(old, false, 0, 1000, 2209, win10), false, false, "the same Windows already checked"},
      {state(old, false, 0, 1000, 2004, win10), true, false, "a new Windows release asks again"},
      {state(old, false, 0, 0, 0, Date(2020, 1, 1)), false, false, "a Windows five years old gets nothing"},
      {state(old, false, 0, 0, 0, 0), true, false, "a Windows of unknown date never ages"},
  };
  for (const StartupCase& c : cases) {
    // Set anew for each row, so a true from the row before cannot pass for this row's answer.
    bool crashCheck = false;
    EXPECT_EQ(StartupCheckShouldQuery(c.state, released, &crashCheck), c.query) << c.fault;
    EXPECT_EQ(crashCheck, c.crashCheck) << c.fault;
  }
}

// The stored newer version answers without a query while it is newer than
// this build; otherwise the query's version is stored.
TEST(LUpdateCheckTest, StoredNewerVersionSavesTheQuery) {
  // A static local needs no capture, so the lambda can count its calls and still be captureless.
  static int queries;
  const LVersionQueryRunner runner = [](LVersionInfo* info) {
    ++queries;
    info->version = 9.48;
    return 0;
  };
  struct Row {
    const wchar_t* stored;
    int queries;
    // The setting holds the version times 100: "950" reads back as 9.5.
    double version;
  } rows[] = {{L"950", 0, 9.5}, {L"948", 1, 9.48}, {L"0", 1, 9.48}, {nullptr, 1, 9.48}};
  for (const Row& r : rows) {
    if (r.stored)
      WriteSetting(L"Settings", L"NewerVersion", r.stored);
    else
      DeleteSetting(L"Settings", L"NewerVersion");
    queries = 0;
    double version = 0;
    EXPECT_EQ(GetNewerVersion(runner, &version), 0);
    EXPECT_EQ(queries, r.queries) << (r.stored ? "stored" : "missing");
    EXPECT_NEAR(version, r.version, 1e-9);
  }
  // The last row started with the setting deleted, so this value was written by GetNewerVersion
  // itself. A product falling just under 948 and then truncated would show here as 947.
  EXPECT_EQ(ReadSettingInt(L"Settings", L"NewerVersion", 0), 948);
  DeleteSetting(L"Settings", L"NewerVersion");
}

// Each row: the setting, whether it gives a base, the fault it catches.
TEST(LUpdateCheckTest, ServerAddressesAreHostsOverTls) {
  struct Row {
    const wchar_t* value;
    bool plainAllowed;
    const char* url;
    const char* fault;
  } rows[] = {
      {L"https://updates.example:8443", false, "https://updates.example:8443/versions/kestrova.txt", "TLS with a port"},
      {L"http://127.0.0.1:8080", false, "", "plain HTTP refused"},
      {L"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/versions/kestrova.txt", "plain HTTP allowed for tests"},
      {L"https://host/other", false, "", "a path in the setting"},
      {L"https://user@host", false, "", "credentials in the setting"},
      {L"ftp://host", true, "", "another scheme"},
      {L"", false, "", "no server configured"},
  };
  for (const Row& r : rows) {
    WriteSetting(L"Software", L"ContentHost", r.value);
    WriteSettingBool(L"Software", L"AllowPlainHttp", r.plainAllowed);
    char url[300];
    // The buffer starts uninitialised, so a refused setting must also leave an empty string in it,
    // not merely return false.
    EXPECT_EQ(MakeMakerServerUrl(L_SERVER_CONTENT, "/versions/kestrova.txt", url, sizeof url), r.url[0] != 0)
        << r.fault;
    EXPECT_STREQ(url, r.url) << r.fault;
  }
  DeleteSetting(L"Software", L"ContentHost");
  DeleteSetting(L"Software", L"AllowPlainHttp");
}

}  // namespace
