// What kestrova.exe does before its work and after it.
#pragma once

// Starts the log before anything else, so that everything after it may log:
// in logFolder, or in "Logs" of the user's product folder when it is null.
// Then installs the services the lower modules reach through their hooks,
// and logs the start.
void StartProgram(const wchar_t* logFolder);
// Logs the end with the program's result and stops the log, closing its file.
void EndProgram(int result);
