// The About dialog ("About Kestrova", Help menu): tabs "About" (the splash
// panel in about mode, with the build date), "License Terms" and "Credits"
// (the notices of the components the program ships), and an OK button.
#pragma once

#include <windows.h>

// Runs the dialog modally on the owner; true when it was shown.
bool ShowAboutPanel(HWND owner);
// The build date and time of the program, "yyyy-mm-dd hh:mm".
void FormatBuildText(wchar_t* text, int count);
