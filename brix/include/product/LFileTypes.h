// The program's place in the shell: the handler of its project files
// (".apj"), an open-with choice and extra shell verbs on other file types,
// and the handler of its URL scheme. Registration is written under the
// registration root (the local machine for a machine-wide installation,
// else the current user); reads of existing associations also look at
// HKEY_CLASSES_ROOT.
//
// Every program path written into a command or an icon location is quoted,
// and the file or address the shell substitutes always stands in quotes of
// its own as the last argument, so a name with blanks never splits.
#pragma once

#include <windows.h>

constexpr const wchar_t* L_PROJECT_EXTENSION = L".apj";
constexpr const wchar_t* L_PROJECT_TYPE_DESCRIPTION = L"Kestrova Animation Software Project";
constexpr const wchar_t* L_URL_SCHEME = L"qorvel.kestrova";
constexpr const wchar_t* L_FILE_TYPE_BACKUP = L"Kestrova.BAK";

// HKEY_LOCAL_MACHINE when the installation is machine-wide, else
// HKEY_CURRENT_USER.
HKEY FileTypeRegistrationRoot();
// "Qorvel.Kestrova" + the extension with its dot, cut to 259 units.
void FileTypeProgId(const wchar_t* extension, wchar_t* progId260);
// "\"program\" \"%L\"": the open command of the program's own file types.
void FormatOpenCommand(const wchar_t* program, wchar_t* command260);
// "\"program\" arguments \"%L\"" (no arguments: one blank less).
void FormatVerbCommand(const wchar_t* program, const wchar_t* arguments, wchar_t* command520, size_t units);

bool RegisterFileTypeProgId(const wchar_t* extension, const wchar_t* description, const wchar_t* program, int icon);
// The ProgID, then the extension taken from its owner (who is remembered in
// the backup value, the first owner only).
bool RegisterFileType(const wchar_t* extension, const wchar_t* description, const wchar_t* program, int icon);
void TakeUserChoice(const wchar_t* extension);
void RestoreUserChoice(const wchar_t* extension);
// Gives the extension back to its first owner (an empty default when there
// was none) and deletes the ProgID.
void UnregisterFileType(const wchar_t* extension);
bool IsApjAssociated(const wchar_t* program);
bool GetOrCreateProgId(const wchar_t* extension, wchar_t* progId260);

void AddShellVerb(const wchar_t* extension, const wchar_t* progId, const wchar_t* verb, const wchar_t* program,
                  const wchar_t* arguments);
void RemoveShellVerb(const wchar_t* extension, const wchar_t* progId, const wchar_t* verb);
void RemoveShellVerbEverywhere(const wchar_t* extension, const wchar_t* verb);
// verbs: "name=arguments;" entries (without "=" the arguments are empty);
// extensions: comma-separated, blanks trimmed, empty ones skipped.
void AddShellVerbs(const wchar_t* verbs, const wchar_t* extensions, const wchar_t* program, int icon);
// verbs separated by ";", extensions by ",".
void RemoveShellVerbs(const wchar_t* verbs, const wchar_t* extensions);
// The "-addremfiletyperun" job: extensions of the add and remove lists are
// whitespace-separated; descriptions are ";"-separated in add-list order.
void RegisterFileTypesElevated(const wchar_t* add, const wchar_t* remove, const wchar_t* descriptions,
                               const wchar_t* program, int icon);
// Uninstall: every file type, open-with entry and capability record of the
// program.
void RemoveFileTypeCapabilities();

// Writes the URL scheme's key under root\Software\Classes; false at the
// first write that fails.
bool RegisterUrlScheme(HKEY root, const wchar_t* program);
// Deletes the scheme's key in both hives.
void UnregisterUrlScheme();
