// The update check run in a progress window.
#pragma once

#include <windows.h>

struct LUpdateCheckRequest;

// Runs CheckForNewerVersion for the request in a modal progress window
// titled "Checking for Updates" (no estimate line) on the parent: 0 done,
// 1 cancelled, 2 failed, and 2 as well when the window cannot be opened
// and the check never runs.
int RunUpdateCheckWithProgress(HWND parent, const LUpdateCheckRequest* request);
