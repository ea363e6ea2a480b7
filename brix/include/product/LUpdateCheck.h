// The update check: the maker's content server keeps a small text file,
// "/versions/kestrova.txt", of the form
//   version=<decimal number>&info=<release information page>&download=<text>
// (at most 2,048 bytes). The program asks for it at start-up when there is
// reason to (the build has aged, a crash happened, Windows changed) and on
// demand from the Help menu. The windows of the check (its progress window,
// questions and the About box) are in ui/window/LUpdateCheckProgress.h.
#pragma once

#include <ctime>

class LCancelCheck;

constexpr double L_PRODUCT_VERSION = 9.48;
constexpr const wchar_t* L_PRODUCT_VERSION_TEXT = L"9.48";
// The most bytes of the version file (with the answer's head) that are read.
constexpr size_t L_VERSION_FILE_BYTES = 2048;
constexpr unsigned L_VERSION_QUERY_TIMEOUT_MS = 17048;

// What a query found.
struct LVersionInfo {
  double version = 0;
  wchar_t info[260] = {};
};

// What the check's progress window is asked to find.
struct LUpdateCheckRequest {
  LVersionInfo found;
};

// The build's release date, 26 August 2024 00:00 local time.
time_t ProductReleaseTime();

// Reads the version file's text: each key is searched from where the
// previous value ended, each value runs to the next "&" or the end (at most
// 259 bytes); the version is a finite number. 0, or 2 when a key is missing.
int ParseVersionFile(const char* text, LVersionInfo* info);
// GET of the version file from the content server within the time limit,
// with progress texts: 0 done, 1 cancelled, 2 failed (no server configured,
// an answer other than 200, a key missing), else the client's failure.
int QueryVersionFile(LCancelCheck& check, LVersionInfo* info);
// The task of the "Checking for Updates" window: QueryVersionFile into the
// request; 2 without one.
int CheckForNewerVersion(LCancelCheck& check, LUpdateCheckRequest* request);

// Runs a query somewhere (in a progress window): its answer and what it found.
using LVersionQueryRunner = int (*)(LVersionInfo* info);
// The newest version known: the stored "NewerVersion" (x 100) when it is
// above this build's, else a query, whose version is then stored. 0 with
// *version, or the query's failure code.
int GetNewerVersion(LVersionQueryRunner runner, double* version);

// What decides whether the start-up check asks the server.
struct LStartupCheckState {
  time_t now = 0;
  time_t windowsReleased = 0;  // 0 when unknown: never ages
  int windowsVersion = 0;      // major x 100 + minor
  int windowsRelease = 0;      // YYMM from Windows 10 on, else 0
  bool crashed = false;        // "VersionCheckAfterCrash" was set
  int lastCrashCheck = 0;
  int osCheck = 0;
  int osCheckRelease = 0;
};
// Reads the state from the settings and the system; deletes
// "VersionCheckAfterCrash".
LStartupCheckState ReadStartupCheckState(time_t now);
// True when the start-up check asks the server; *crashCheck is set when the
// time of this check is to be stored as "LastCrashCheck".
bool StartupCheckShouldQuery(const LStartupCheckState& state, time_t released, bool* crashCheck);
// Stores "OSCheck" and "OSCheckWinRelease" of the state.
void StoreStartupCheckDone(const LStartupCheckState& state);
