// The main window's launchers of the maker's other programs (commands 2041
// to 2047) and the drawing hand-off (2069): each runs
// LaunchSiblingProgram (product/LSiblingPrograms.h) in a modal progress
// window with the launcher's title.
#pragma once

#include <windows.h>

struct LSiblingLaunch;

// True when the program was started (and, for a record that waits, has
// closed again).
bool RunLauncher(HWND parent, const LSiblingLaunch& record, const wchar_t* title);
// The launcher of a main-window command; false for a command without one.
// arguments replace the record's own when not null.
bool RunSiblingLauncher(HWND parent, unsigned command, const wchar_t* arguments = nullptr);
