// The main window's project-file and command-line rules that need no
// window: the command line's meaning, the path map of the relink search,
// the names the editor makes (untitled projects, dated copies, backup
// folders, objects added twice) and the Add Files dialog's filters.
#pragma once

#include <windows.h>

#include <cstdint>

class ANComposition;

// What a command line asks for.
enum class ANCommandLineKind {
  kPrompts,   // no argument: the start-up prompts' timers
  kIgnore,    // not standalone any more: nothing
  kAddFiles,  // media files, from argument firstFile on
  kOpen,      // "-open path"
  kCreate,    // "-create path [files]": files from argument firstFile on
  kError,     // the message in error
};

struct ANCommandLineAction {
  ANCommandLineKind kind = ANCommandLineKind::kPrompts;
  // Any argument clears the recovery offer and the first-run prompts.
  bool clearsPrompts = false;
  // "-open" and "-create" end the standalone run, also when they fail.
  bool endsStandalone = false;
  int firstFile = 0;
  wchar_t path[260] = L"";
  wchar_t error[400] = L"";
};

// The meaning of argv (argument 0 is the program path) for a window that is
// standalone or not. The project path gets ".apj" when its extension is
// another; a path with no room left for it is refused rather than cut. A
// command line handed over by another start names its project by a full
// path: a relative one would be read against this program's folder, not
// the sender's, and is refused.
ANCommandLineAction ParseProjectCommandLine(const wchar_t* const* argv, int argc, bool standalone, bool handedOver);

// "C:\..." or "\\server\share..." (not a device path).
bool IsFullPath(const wchar_t* path);
// A relative file argument of this start joined with the folder it was
// started in (switches, full paths and texts with a ":" are kept as they
// are) into out260; false when it does not fit.
bool ResolveStartArgument(const wchar_t* folder, const wchar_t* argument, wchar_t* out260);

// True when the path's extension is ".apj" in any case.
bool HasProjectExtension(const wchar_t* path);

// "Untitled", or with the dated variant "YYYY-MM-DD - user".
void FormatUntitledName(bool dated, const SYSTEMTIME& now, const wchar_t* user, wchar_t* name, int count);
// The backup folder's name: "YYYY-MM-DD HH-MM-SS".
void FormatBackupStamp(const SYSTEMTIME& now, wchar_t* stamp, int count);
// Beside an older project file, the copy kept before it can be
// overwritten: "<folder>\<base>_backup_YYYY-MM-DD HHMMSS.apj". False when
// it does not fit in 260 units.
bool MakeDatedCopyPath(const wchar_t* projectPath, const SYSTEMTIME& now, wchar_t* copy260);
// The name an added object takes in the composition: the name itself when
// no object has it, else "name(1)", "name(2)", ... the first one free.
void MakeAddedObjectName(const ANComposition* composition, const wchar_t* name, wchar_t* unique260);

// The Add Files dialog's filter list (double-null), with or without the
// "*.jp2" pattern. Answers the units used, 0 when it does not fit.
int BuildAddFilesFilter(bool withJp2, wchar_t* filter, int count);

// Around an installation that replaces the program: the newest autosave
// snapshot (of the folder, or of the undo history's "autosave" folder when
// null) is copied into a new temporary folder first and moved back as
// "000.apj" afterwards, where the next start offers it. The ".apj" type is
// registered for the program when it is not yet. False when there was
// nothing to keep or to put back.
bool PreserveAutosaveForInstall(const wchar_t* autosaveFolder = nullptr);
bool RestoreAutosaveAfterInstall(const wchar_t* programPath, const wchar_t* autosaveFolder = nullptr);
// The copy PreserveAutosaveForInstall made ("" when none).
const wchar_t* PreservedAutosavePath();
