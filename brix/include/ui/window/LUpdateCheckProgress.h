// The windows of the update check (product/LUpdateCheck.h): its progress
// window, the start-up offer of a newer version and the Help menu's check.
#pragma once

#include <windows.h>

struct LUpdateCheckRequest;
class LCancelCheck;

// Runs CheckForNewerVersion for the request in a modal progress window
// titled "Checking for Updates" (no estimate line) on the parent: 0 done,
// 1 cancelled, 2 failed, and 2 as well when the window cannot be opened
// and the check never runs.
int RunUpdateCheckWithProgress(HWND parent, LUpdateCheckRequest* request);

// The start-up check (the program's entry calls it before the
// single-instance test, unless "-installer" is given or LQUIET is set):
// false when an installer was started or the user cancelled, and the
// program is to exit.
bool RunStartupUpdateCheck();
// The Help menu's "Check for Updated Version..." over the parent.
void CheckForUpdatesCommand(HWND parent);

// Downloads the newer setup program from the component server, checks it
// against the maker's signed list and starts it; in a progress window
// "Downloading Update" without parent. 0 done, 1 cancelled, 2 failed.
int DownloadAndRunSetup();
