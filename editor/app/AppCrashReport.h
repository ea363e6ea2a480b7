// The program's side of the crash reporter (gen/LCrashReport.h): its
// questions, the browser and the dump upload, installed at start-up with
// the handlers; and the crash switch with which the checks make a real crash.
#pragma once

// Installs the handlers, the run-lock path and the reporter's services, and
// names the calling (main) thread "MAIN".
void InstallCrashReporting();

// "-crashtest <kind>": "nullwrite", "stackoverflow" (on a worker thread
// named "DEEP") and "outofmemory" crash at once; "invalidparameter" is kept
// for the main window, which passes an invalid parameter to the C run time
// once it exists and then ends without its clean end, as a killed run does.
// False for an unknown kind.
bool RunCrashTest(const wchar_t* kind);
// Runs the kept crash of the switch; nothing without one.
void RunPendingCrashTest();
