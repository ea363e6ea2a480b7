// The program removes itself. Add/Remove Programs runs the uninstall command
// written at installation; the first stage copies the program to the
// temporary folder and starts the copy with "-uninstall2", which (unless
// quiet) asks the user, removes every trace of the installation and
// schedules its own deletion. The user's projects and the program's data in
// the user's profile are left alone.
#pragma once

#include <windows.h>

constexpr const wchar_t* L_UNINSTALL_TEMP_FOLDER = L"qorveluninst";

// "-uninstall": exit code 0 when the second stage was started.
int RunUninstallFirstStage(bool quiet);
// Whether the folder is the temporary uninstaller's ("qorveluninst" in the
// user's temporary folder), the only place whose copy deletes itself.
bool IsTemporaryUninstaller(const wchar_t* folder);
// "-uninstall2": exit code 0 when the product was removed (or the user chose
// not to remove it), 1 when the removal was refused.
int RunUninstallSecondStage(bool quiet);
// When the installed program stays locked against writing (another user
// runs it): says so ("More Information" opens the knowledge-base article,
// "Continue" goes on) unless quiet, and answers true: nothing is removed.
bool RefuseUninstallWhileInUse(const wchar_t* program, bool quiet);
// Removes everything the installation made. False, removing nothing, when
// the installed program is in use by another user.
bool UninstallProduct(bool quiet);
// Deletes the machine-wide and the per-user installation folder (the two
// places an installation can choose) and their parents when empty.
void RemoveInstallationFolders();
bool IsOtherMakerProgramInstalled();
