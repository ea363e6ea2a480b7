// What kestrova.exe does before its work and after it.
#pragma once

// Starts the log before anything else, so that everything after it may log:
// in logFolder, or in "Logs" of the user's product folder when it is null.
// Then installs the services the lower modules reach through their hooks,
// and logs the start.
void StartProgram(const wchar_t* logFolder);
// Logs the end with the program's result and stops the log, closing its file.
void EndProgram(int result);
// Takes the current folder out of the DLL search (it follows the open
// project's folder, where anyone may have put a DLL) and turns on the safe
// search mode: DLLs load from the program's folder and the system's. False
// when the system refused.
bool RestrictDllSearch();
