// The product's own jobs that the start-up switches and the Help menu run:
// the hand-offs to the maker's other programs, crash questions and the
// maker's web pages. (Set-up and removal, file types, scheduled tasks, the
// update check, components, notifications and the suite have their own
// headers: LInstaller.h, LUninstaller.h, LFileTypes.h, LScheduledTasks.h,
// LUpdateCheck.h, LComponents.h, LPushNotifications.h,
// LToastNotifications.h, LSuiteCatalog.h, LSuiteShell.h.)
//
// None of them is built yet. Each is a stand-in that does nothing, logs
// "not available" once per job and answers failure, so that a switch that
// asks for one ends with exit code 1 and a menu command changes nothing.
#pragma once

#include <windows.h>

class LCancelCheck;

// The main window's life: the crash reporter's run lock is removed at a
// clean end, and taken (or an earlier run's examined) once the window exists.
void RemoveRunCrashMarkers();
void AskAboutLastCrash(HWND mainWindow);
// Counts one use of the command (product/LCommandUse.h holds the table).
void CountCommandUse(UINT commandId);
void CountFirstRunActivity();
// The Help menu's pages and actions.
// The maker's pages (product/LHelpLinks.h, built).
bool OpenMakerPage(const wchar_t* page);
bool OpenKnowledgeBaseArticle(int number);
bool OpenSuggestionPage();
bool OpenNewsletterPage();
bool SendBugReport();
bool ShowBetaMenu(HWND owner);
bool ShowAboutDialog(HWND owner);
