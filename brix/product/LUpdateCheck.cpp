/*
 * Fetches and parses a small version file, and decides whether a startup is worth such a query.
 * QueryVersionFile downloads the file and ParseVersionFile reads it; GetNewerVersion puts a stored
 * answer in front of a query. The startup check works on one LStartupCheckState, which is read,
 * judged and stored by separate functions. Results are 0 for success, 1 for cancelled before the
 * request and 2 for failure, while transfer errors pass through unchanged.
 */
#include "product/LUpdateCheck.h"

#include "gen/LCancelCheck.h"
#include "gen/LDate.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "net/LHttpClient.h"
#include "product/LMakerServers.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr wchar_t kUpdateSettings[] = L"Settings";
constexpr int kCrashCheckSeconds = 2419200;  // 28 days
// Leaves one byte for the closing zero in the 260-byte buffer of ParseVersionFile.
constexpr size_t kValueBytes = 259;

// The value of the key, searched from *from on; *from moves past it.
bool FindVersionValue(const char* text, size_t* from, const char* key, char* value) {
  // In "version=9.50&info=Fixes" the first value covers offsets 8 to 11 and *from becomes 12, so
  // the next search starts at the "&". Keys must therefore appear in the order they are asked for.
  // Longer values are cut, not refused.
  const char* found = strstr(text + *from, key);
  if (!found) return false;
  const char* start = found + strlen(key);
  size_t n = 0;
  while (start[n] && start[n] != '&' && n < kValueBytes) {
    value[n] = start[n];
    ++n;
  }
  value[n] = 0;
  *from = size_t(start - text) + n;
  return true;
}

// The release date of the running Windows: by version, and from Windows 10
// on by its release number (YYMM); 0 when it is not known.
time_t WindowsReleaseTime(int version, int release) {
  struct Known {
    int version, year, month;
  };
  static const Known kKnown[] = {{501, 2001, 10}, {502, 2003, 4}, {600, 2007, 1},
                                 {601, 2009, 10}, {602, 2012, 10}, {603, 2013, 10}};
  int year = 0, month = 0;
  if (version == 1000) {
    // A release of 1809 gives September 2018; without a release number the first Windows 10, July
    // 2015, is assumed.
    year = release > 0 ? 2000 + release / 100 : 2015;
    month = release > 0 ? release % 100 : 7;
  }
  for (const Known& k : kKnown)
    if (k.version == version) year = k.year, month = k.month;
  time_t out = 0;
  if (!year || month < 1 || month > 12 || !MakeTime(year, 1, &out, month, 0, 0, 0)) return 0;
  return out;
}

}  // namespace

time_t ProductReleaseTime() {
  time_t out = 0;
  MakeTime(2024, 26, &out, 8, 0, 0, 0);
  return out;
}

// info is filled step by step, so it may hold a version even when 2 is returned; use it only after
// 0.
int ParseVersionFile(const char* text, LVersionInfo* info) {
  info->version = 0;
  info->info[0] = 0;
  char value[kValueBytes + 1];
  size_t from = 0;
  if (!FindVersionValue(text, &from, "version=", value)) return 2;
  const double version = atof(value);
  // atof accepts words such as "inf" and "nan", which must not pass as a version.
  if (!std::isfinite(version)) return 2;
  info->version = version;
  if (!FindVersionValue(text, &from, "info=", value)) return 2;
  if (MultiByteToWideChar(CP_ACP, 0, value, -1, info->info, 260) <= 0) info->info[0] = 0;
  // The value itself is not used, but a file without this key is refused.
  if (!FindVersionValue(text, &from, "download=", value)) return 2;
  return 0;
}

int QueryVersionFile(LCancelCheck& check, LVersionInfo* info) {
  check.SetText(L"Checking for updated version...", 0);
  check.SetText(L"This should be quick. Please wait a moment...", 1);
  check.SetProgress(0);
  if (check.IsCancelled()) return 1;
  char url[1024];
  if (!MakeMakerServerUrl(L_SERVER_CONTENT, "/versions/kestrova.txt", url, sizeof url)) return 2;
  char answer[L_VERSION_FILE_BYTES];
  const bool tls = _strnicmp(url, "https://", 8) == 0;
  const int result = tls ? HttpsGetToBuffer(check, url, answer, sizeof answer, L_VERSION_QUERY_TIMEOUT_MS)
                         : HttpGetToBuffer(check, url, answer, sizeof answer, L_VERSION_QUERY_TIMEOUT_MS);
  if (result != 0) return result;
  // Only a found file counts: an error page may carry any text.
  if (ParseStatusCode(answer) != 200) return 2;
  // The blank line ends the HTTP headers; the 4 added below skips its characters.
  const char* body = strstr(answer, "\r\n\r\n");
  if (!body) return 2;
  const int parsed = ParseVersionFile(body + 4, info);
  if (parsed != 0) return parsed;
  check.SetProgress(1);
  return 0;
}

// Only fetches the version; nothing is compared with the running program here.
int CheckForNewerVersion(LCancelCheck& check, LUpdateCheckRequest* request) {
  if (!request) return 2;
  return QueryVersionFile(check, &request->found);
}

int GetNewerVersion(LVersionQueryRunner runner, double* version) {
  *version = 0;
  const int stored = ReadSettingInt(kUpdateSettings, L"NewerVersion", 0);
  // The setting holds hundredths: 960 reads back as 9.6. If that is above L_PRODUCT_VERSION it is
  // returned without a query. A result of 0 therefore says that a version is known, not that it is
  // newer.
  if (stored != 0 && stored * 0.01 > L_PRODUCT_VERSION) {
    *version = stored * 0.01;
    return 0;
  }
  LVersionInfo info;
  const int result = runner ? runner(&info) : 2;
  if (result != 0) return result;
  *version = info.version;
  const double hundredths = info.version * 100;
  // Converting a double outside the int range is undefined, so such a version is returned but not
  // stored.
  if (hundredths > -2147483648.0 && hundredths < 2147483647.0)
    WriteSettingInt(kUpdateSettings, L"NewerVersion", int(hundredths));
  return 0;
}

LStartupCheckState ReadStartupCheckState(time_t now) {
  LStartupCheckState s;
  s.now = now;
  DWORD major = 0, minor = 0;
  GetWindowsVersionNumbers(&major, &minor);
  s.windowsVersion = int(major * 100 + minor);
  s.windowsRelease = GetWindows10Release();
  // Versions are major * 100 + minor, so 6.1 becomes 601 and dates from October 2009. A 0 here
  // switches off the age test in StartupCheckShouldQuery.
  s.windowsReleased = IsWindows101OrLater() ? 0 : WindowsReleaseTime(s.windowsVersion, s.windowsRelease);
  s.crashed = ReadSettingBool(kUpdateSettings, L"VersionCheckAfterCrash", false);
  // The crash mark is used up by reading, so one crash leads to one such check; reading the state
  // twice would lose it.
  DeleteSetting(kUpdateSettings, L"VersionCheckAfterCrash");
  s.lastCrashCheck = ReadSettingInt(kUpdateSettings, L"LastCrashCheck", 0);
  s.osCheck = ReadSettingInt(kUpdateSettings, L"OSCheck", 0);
  s.osCheckRelease = ReadSettingInt(kUpdateSettings, L"OSCheckWinRelease", 0);
  return s;
}

bool StartupCheckShouldQuery(const LStartupCheckState& s, time_t released, bool* crashCheck) {
  *crashCheck = false;
  time_t sixMonths = 0, eighteenMonths = 0, windowsAged = 0;
  const bool haveSix = AddMonths(released, &sixMonths, 6);
  const bool haveEighteen = AddMonths(released, &eighteenMonths, 18);
  bool query = false;
  // After a crash either condition is enough: a program more than six months old, or over 28 days
  // since the last crash check.
  if (s.crashed && ((haveSix && s.now > sixMonths) || s.now - time_t(s.lastCrashCheck) > kCrashCheckSeconds)) {
    *crashCheck = true;
    query = true;
  }
  if (!query) {
    // Without a crash, the program must be 18 months old and Windows must differ from what
    // StoreStartupCheckDone recorded.
    if (!haveEighteen || s.now < eighteenMonths) return false;
    if (s.osCheck == s.windowsVersion && s.osCheckRelease == s.windowsRelease) return false;
  }
  // A Windows released five years ago or more gets no newer program.
  if (s.windowsReleased && AddMonths(s.windowsReleased, &windowsAged, 60) && s.now >= windowsAged) return false;
  return true;
}

void StoreStartupCheckDone(const LStartupCheckState& s) {
  WriteSettingInt(kUpdateSettings, L"OSCheck", s.windowsVersion);
  WriteSettingInt(kUpdateSettings, L"OSCheckWinRelease", s.windowsRelease);
}
