// The product's own jobs that the start-up switches and the Help menu run:
// the suite of sibling programs, update checks, crash questions and the
// maker's web pages. (Set-up and removal, file types, scheduled tasks and
// toast notifications have their own headers: LInstaller.h, LUninstaller.h,
// LFileTypes.h, LScheduledTasks.h, LToastNotifications.h.)
//
// None of them is built yet. Each is a stand-in that does nothing, logs
// "not available" once per job and answers failure, so that a switch that
// asks for one ends with exit code 1 and a menu command changes nothing.
// The start-up check alone answers "go on": no check is available to stop
// the start.
#pragma once

#include <windows.h>

class LCancelCheck;

// Answers false when the start is to end; the stand-in always goes on.
bool RunStartupChecks();
// Each answers false: not available.
bool RunSurveySchedule();
bool RunSuiteFinder();
// The launchers of the maker's other programs (commands 2041 to 2047).
bool RunSuiteHandOff(HWND owner, const wchar_t* category);
bool RunRelatedInstall(unsigned related);
bool InstallRelatedPrograms(HWND owner);
// How many related programs can still be offered: none.
int CountRelatedPrograms();

// The main window's life: the crash reporter's run lock is removed at a
// clean end, and taken (or an earlier run's examined) once the window exists.
void RemoveRunCrashMarkers();
void AskAboutLastCrash(HWND mainWindow);
void RecordRunTime(ULONGLONG startTick, bool shutdown);
// Counts one use of the command (product/LCommandUse.h holds the table).
void CountCommandUse(UINT commandId);
void CountFirstRunActivity();
bool ShowRatingPrompt();
// The Help menu's pages and actions.
bool OpenThanksPage();
bool OpenLongTermThanksPage();
bool OpenMakerPage(const wchar_t* page);
// The maker's knowledge-base article of that number.
bool OpenKnowledgeBaseArticle(int article);
bool OpenSuggestionPage();
bool OpenNewsletterPage();
bool SendBugReport();
bool ShowBetaMenu(HWND owner);
bool CheckForUpdate(HWND owner);
// What an update check asks the maker's server (the version and channel it
// compares against); made by the update-check paths.
struct LUpdateCheckRequest;
// The update check itself, run as the task of a progress window: 0 done,
// 1 cancelled, 2 failed. The stand-in answers 2 (not available) without
// asking any server.
int CheckForNewerVersion(LCancelCheck& check, const LUpdateCheckRequest* request);
bool ShowAboutDialog(HWND owner);
