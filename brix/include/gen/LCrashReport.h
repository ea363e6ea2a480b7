// The crash and hang reporter: notices that the program failed (an
// unhandled exception, a pure virtual call, an invalid parameter passed to
// the C run time, a hang that Windows detected, or an earlier run that ended
// without removing its run lock) and, when the user agrees, sends the
// maker's bug page a coded description with the diagnostic summary and
// uploads the minidump (gen/LMiniDump.h).
//
// Nothing leaves the machine before the user has pressed "Report Bug", and
// only to the hosts configured in section "Software" ("BugPageHost",
// "DumpUploadUrl"); with none configured nothing is sent. The questions,
// the browser and the upload belong to modules above this one, which
// install them (InstallCrashReportServices); until then no question is
// asked and nothing is sent.
#pragma once

#include <windows.h>

#include <cstdint>

struct LCrashRecord;

// The application phase and what the UI thread last did.
enum : int {
  L_PHASE_GLOBAL_INIT = 1,
  L_PHASE_GUI_INIT = 2,
  L_PHASE_GUI_DESTROY = 3,
  L_PHASE_GLOBAL_DESTROY = 4,
  L_PHASE_LOOP = 5,
};
int GetCrashPhase();
void SetCrashPhase(int phase);
int GetCrashLastCommand();
void SetCrashLastCommand(int id);
int GetCrashLastMessage();
void SetCrashLastMessage(int message);

// What the reporter asks of the modules above it.
struct LCrashReportServices {
  // Two buttons (first, second); true for the first. topmost: over every
  // window, without a main window.
  bool (*ask)(HWND parent, const wchar_t* title, const wchar_t* text, const wchar_t* first, const wchar_t* second,
              bool topmost);
  // Uploads the file under the name to the URL (UTF-8); 0 done.
  int (*upload)(HWND parent, const char* url, const wchar_t* path, const wchar_t* uploadName);
  // Opens the address in the browser.
  void (*openPage)(const wchar_t* address);
};
void InstallCrashReportServices(const LCrashReportServices& services);

// Static start-up: records the main thread, sets the phase to 1 and
// installs the exception filter and the C run time's handlers.
void InstallCrashHandlers();
// Static start-up: builds the run-lock path (temporary folder +
// "_kestrova_rl_" + user name); the exit closes and deletes the lock.
void InitCrashLockPath();
// The run-lock file's path and the report dumps' paths.
const wchar_t* GetCrashLockPath();
void GetReportDumpPath(wchar_t* path260);
void GetInvalidParameterDumpPath(wchar_t* path260);

// Once the main window exists: takes the run lock, or finds the lock of an
// earlier run that ended abnormally since Windows started and offers a
// report.
void CheckAbnormalTermination(HWND mainWindow);
// A clean end: the lock released and deleted, the invalid-parameter dump
// deleted.
void RemoveCrashMarkers();
// A report made now: with a new dump of this process, or with the kept
// invalid-parameter dump. The caller has the user's consent.
void SendBugReport(bool newDump, const wchar_t* reportCode, HWND parent);

// The crash description of an exception on the thread of that id
// ("<text>-Win<maj><min>[-wine]-<module>-<thread><phase>"), and its parts.
void DescribeCrash(const EXCEPTION_RECORD& exception, DWORD threadId, uint32_t largestFreeMb,
                   wchar_t* exceptionText260, wchar_t* module260, wchar_t* description260);
// The child's side of a crash: dump of the crashed process, the question,
// the page and the upload.
void RunCrashReportJob(const LCrashRecord& record);

// The page address and the upload name a report uses (for the child and
// the tests).
void MakeDumpUploadName(wchar_t* name260, bool emptyDump);
// Windows Error Reporting leaves the program to its own reporter.
bool ExcludeFromErrorReporting();
void RemoveErrorReportingExclusion();
