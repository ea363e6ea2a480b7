// The program's entry: what kind of run this is (a maintenance switch, the
// background render worker, or the editor), one editor per user, and the
// editor's run from COM to teardown.
#pragma once

#include <windows.h>

#include "gen/LCrashReport.h"

// The application state the crash reporter reads: its phases
// (L_PHASE_..., gen/LCrashReport.h), or the id of the command being run.
int GetApplicationState();
void SetApplicationState(int state);
// The last command run from the main loop.
int GetLastCommand();
void SetLastCommand(int id);

// The module handle of the program; every window class and resource uses it.
HINSTANCE ProgramInstance();
void SetProgramInstance(HINSTANCE instance);

// The start-up mutex ("Global\KestrovaStarting"): held from the start's check
// for a running copy until the main window has taken its command line.
bool TakeStartupMutex(DWORD ms);
void ReleaseStartupMutex();

// The switches of argument 1 that do one job and exit. Answers true with the
// exit code when one did; "-surveysched" that lets the start go on is
// removed from the arguments and answers false.
bool RunStartupSwitch(int* exitCode);

// The entry point's work; the process exit code.
int ProgramMain(HINSTANCE instance);
// The editor's run: COM, common controls, the main window and its loop.
int RunApplication();
