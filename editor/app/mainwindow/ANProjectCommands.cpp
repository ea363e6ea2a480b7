/*
 * Turns a command line into an action record, builds names and paths for projects, backups and
 * added objects, fills the file dialog's filter list and carries the newest autosave across an
 * installation. Results go into buffers the caller owns, and the path builders report failure
 * rather than hand out a cut path, which would name another file. Only the autosave functions
 * share state: PreserveAutosaveForInstall records its copy in a static buffer that
 * RestoreAutosaveAfterInstall reads, so both must run in the same process, in that order.
 */
#include "mainwindow/ANProjectCommands.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANUndoHistory.h"
#include "product/LFileTypes.h"
#include "product/LProductJobs.h"

namespace {

// Copies text into a buffer of count units; false (and nothing copied)
// when it does not fit.
bool CopyWhole(wchar_t* destination, size_t count, const wchar_t* text) {
  const size_t n = wcslen(text);
  if (n >= count) return false;
  wmemcpy(destination, text, n + 1);
  return true;
}

// Each row is a label and its patterns, written out in this order by BuildAddFilesFilter. That
// function finds the JPEG 2000 pattern together with its following semicolon, so "*.jp2" must not
// be the last pattern of a row, and a row's patterns must stay below 1024 units.
const wchar_t* const kAddFilesFilters[][2] = {
    // The media list names "*.mpeg" (it once read "*.mp3g", which matches
    // nothing) and "*.3gp" once; the image list leaves out "*.mtv", a video
    // kind that the video list keeps.
    {L"Media Files",
     L"*.mp4;*.mov;*.avi;*.mkv;*.3gp;*.asf;*.wmv;*.flv;*.m4v;*.mpg;*.mpeg;*.mts;*.ogv;*.webm;*.rm;*.jpg;*.jpeg;*.gif;"
     L"*.tiff;*.tif;*.png;*.bmp;*.jp2;*.psd;*.tga;*.pcx;*.wbmp;*.webp;*.wav;*.mp3;*.wma;*.ra;*.flac;*.aac;*.mid;*.m4a;"
     L"*.wv"},
    {L"Video Files",
     L"*.264;*.3gp;*.apng;*.asf;*.asx;*.avi;*.bik;*.dat;*.div;*.divx;*.dv;*.flc;*.flv;*.gif;*.m2t;*.m2ts;*.m4v;*.mjpeg;"
     L"*.mkv;*.mov;*.mp4;*.mp4v;*.mpeg;*.mpg;*.mts;*.mtv;*.ogg;*.ogm;*.ogv;*.swf;*.ts;*.ts4;*.vob;*.webm;*.wmv;*.xvid;"
     L"*.y4m"},
    {L"Image Files",
     L"*.jpg;*.jpeg;*.gif;*.tiff;*.tif;*.png;*.pnm;*.bmp;*.jp2;*.psd;*.tga;*.pcx;*.wbmp;*.ras;*.pgf;*.dcr;*.webp;*."
     L"dng"},
    {L"Audio Files",
     L"*.caf;*.wav;*.mp2;*.mp3;*.ogg;*.wma;*.aif;*.aifc;*.aiff;*.au;*.moh;*.mpc;*.ra;*.ram;*.rmj;*.shn;*.spx;*.voc;*."
     L"wv;"
     L"*.flac;*.aac;*.gsm;*.mid;*.m4a;*.amr;*.ape;*.cda;*.qcp"},
    {L"All Files (*.*)", L"*.*"},
};

// Empty means that no copy is waiting to be put back.
wchar_t preservedAutosave[L_PATH_UNITS] = L"";

bool AutosaveFolder(const wchar_t* given, wchar_t* folder260) {
  if (given) return CopyWhole(folder260, L_PATH_UNITS, given);
  // CreateAppDataSubfolder's result is judged by the buffer alone, so it is emptied first and a
  // text left empty counts as failure.
  folder260[0] = 0;
  CreateAppDataSubfolder(L"autosave", folder260);
  return folder260[0] != 0;
}

}  // namespace

bool PreserveAutosaveForInstall(const wchar_t* autosaveFolder) {
  // Forgets an earlier copy first, so that a failure further down cannot leave a stale path for
  // the restore step.
  preservedAutosave[0] = 0;
  wchar_t folder[L_PATH_UNITS], newest[L_PATH_UNITS], kept[L_PATH_UNITS], copy[L_PATH_UNITS];
  if (!AutosaveFolder(autosaveFolder, folder) || !ANUndoHistory::FindLatestSnapshot(folder, newest)) return false;
  if (!CreateUniqueTempFolder(kept)) return false;
  JoinPath(copy, kept, L"000.apj");
  if (!CopyFileW(newest, copy, FALSE)) return false;
  // Recorded only once the copy exists, so a path in the buffer always stands for a completed
  // copy.
  CopyWhole(preservedAutosave, L_PATH_UNITS, copy);
  return true;
}

const wchar_t* PreservedAutosavePath() { return preservedAutosave; }

bool RestoreAutosaveAfterInstall(const wchar_t* programPath, const wchar_t* autosaveFolder) {
  if (programPath && programPath[0]) {
    // Project files show the program's second icon (resource 2; the
    // program's own is the first, resource 1).
    const int projectFileIcon = 1;
    // Registration comes before the autosave checks and so happens even when there is nothing to
    // restore. A failure is only logged and does not change the result.
    if (!IsApjAssociated(programPath) &&
        !RegisterFileType(L_PROJECT_EXTENSION, L_PROJECT_TYPE_DESCRIPTION, programPath, projectFileIcon))
      LogText(L"The project file type could not be registered");
  }
  wchar_t folder[L_PATH_UNITS], target[L_PATH_UNITS];
  if (!preservedAutosave[0] || !PathExists(preservedAutosave) || !AutosaveFolder(autosaveFolder, folder)) return false;
  CreateFolderTree(folder);
  JoinPath(target, folder, L"000.apj");
  // The temporary folder may be on another volume, where a plain rename fails, hence the copy
  // flag. A "000.apj" already in the folder is replaced. On failure the recorded path stays, so
  // the call can be repeated.
  if (!MoveFileExW(preservedAutosave, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return false;
  wchar_t kept[L_PATH_UNITS];
  GetParentFolder(kept, preservedAutosave);
  // RemoveDirectoryW removes only an empty folder, so this has to follow the move.
  RemoveDirectoryW(kept);
  preservedAutosave[0] = 0;
  return true;
}

bool HasProjectExtension(const wchar_t* path) {
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, path ? path : L"");
  return _wcsicmp(extension, L".apj") == 0;
}

bool IsFullPath(const wchar_t* path) {
  if (!path) return false;
  // The tests run left to right and stop at the first mismatch, so a short text is not read past
  // its end. "C:name" fails because it depends on the drive's current folder; "\\?\" and "\\.\"
  // fail as device prefixes.
  return (iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path[0] == L'\\' && path[1] == L'\\' && path[2] && path[2] != L'?' && path[2] != L'.');
}

bool ResolveStartArgument(const wchar_t* folder, const wchar_t* argument, wchar_t* out260) {
  out260[0] = 0;
  if (!argument) return false;
  const bool keep = !folder || !folder[0] || argument[0] == L'-' || argument[0] == L'\\' || argument[0] == L'/' ||
                    wcschr(argument, L':') || !argument[0];
  if (keep) return CopyWhole(out260, 260, argument);
  // Counts the separator, and >= keeps a unit for the terminator: a folder of 200 units takes an
  // argument of 58 (259 in all), but not one of 59.
  if (wcslen(folder) + 1 + wcslen(argument) >= 260) return false;
  JoinPath(out260, folder, argument);
  return true;
}

ANCommandLineAction ParseProjectCommandLine(const wchar_t* const* argv, int argc, bool standalone, bool handedOver) {
  ANCommandLineAction action;
  if (!argv || argc < 2) return action;
  // Set before the standalone test, so an ignored command line clears the prompts too.
  action.clearsPrompts = true;
  if (!standalone) {
    action.kind = ANCommandLineKind::kIgnore;
    return action;
  }
  const wchar_t* first = argv[1] ? argv[1] : L"";
  if (first[0] != L'-') {
    action.kind = ANCommandLineKind::kAddFiles;
    action.firstFile = 1;
    return action;
  }
  const bool open = _wcsicmp(first, L"-open") == 0;
  const bool create = _wcsicmp(first, L"-create") == 0;
  // Error is the preset result; only the end of the function replaces it, so each early return
  // below needs just its message. The %.300ls limit keeps a long argument within the 400 units of
  // the error text.
  action.kind = ANCommandLineKind::kError;
  if (!open && !create) {
    swprintf(action.error, 400, L"Invalid command used: %.300ls", first);
    return action;
  }
  // Reached only by the two known switches: an unknown one leaves the standalone run going, a
  // missing path does not.
  action.endsStandalone = true;
  if (argc < 3 || !argv[2] || !argv[2][0]) {
    wcscpy(action.error, L"The path to the project is not specified");
    return action;
  }
  const wchar_t* path = argv[2];
  if (handedOver && !IsFullPath(path)) {
    swprintf(action.error, 400, L"The path to the project is not a full path: %.300ls", path);
    return action;
  }
  // The suffix is appended, not exchanged: "a.txt" becomes "a.txt.apj". A path of 255 units
  // without the extension just fits with 259, while one of 256 is refused.
  const wchar_t* suffix = HasProjectExtension(path) ? L"" : L".apj";
  // A cut path would name another file: it is refused as not found.
  if (wcslen(path) + wcslen(suffix) >= 260) {
    swprintf(action.error, 400,
             open ? L"Failed to open the project file: %.300ls" : L"Failed to save the project file: %.300ls", path);
    return action;
  }
  swprintf(action.path, 260, L"%ls%ls", path, suffix);
  action.kind = open ? ANCommandLineKind::kOpen : ANCommandLineKind::kCreate;
  // Files follow the path in argument 2. The index equals argc when none were given, so callers
  // must compare it with argc before reading.
  action.firstFile = create ? 3 : 0;
  return action;
}

void FormatUntitledName(bool dated, const SYSTEMTIME& now, const wchar_t* user, wchar_t* name, int count) {
  if (!name || count <= 0) return;
  if (!dated) {
    swprintf(name, size_t(count), L"Untitled");
    return;
  }
  wchar_t date[32];
  swprintf(date, 32, L"%.4d-%.2d-%.2d", int(now.wYear), int(now.wMonth), int(now.wDay));
  swprintf(name, size_t(count), L"%ls - %ls", date, user ? user : L"");
}

// Hyphens part the time because Windows file names cannot contain colons. Zero-padded fields,
// largest first, make the names sort by time.
void FormatBackupStamp(const SYSTEMTIME& now, wchar_t* stamp, int count) {
  if (!stamp || count <= 0) return;
  wchar_t date[32], time[32];
  swprintf(date, 32, L"%.4d-%.2d-%.2d", int(now.wYear), int(now.wMonth), int(now.wDay));
  swprintf(time, 32, L"%.2d-%.2d-%.2d", int(now.wHour), int(now.wMinute), int(now.wSecond));
  swprintf(stamp, size_t(count), L"%ls %ls", date, time);
}

bool MakeDatedCopyPath(const wchar_t* projectPath, const SYSTEMTIME& now, wchar_t* copy260) {
  copy260[0] = 0;
  if (!projectPath || !projectPath[0]) return false;
  wchar_t folder[L_PATH_UNITS], base[L_PATH_UNITS], name[600], valid[L_PATH_UNITS];
  GetParentFolder(folder, projectPath);
  GetFileBaseName(projectPath, base);
  // The ending adds 27 units to the base name, so the text is built in a larger buffer and
  // measured before it goes into a path-sized one.
  swprintf(name, 600, L"%ls_backup_%.4d-%.2d-%.2d %.2d:%.2d:%.2d", base, int(now.wYear), int(now.wMonth), int(now.wDay),
           int(now.wHour), int(now.wMinute), int(now.wSecond));
  // Making it a valid file name drops the colons of the time.
  if (wcslen(name) >= L_PATH_UNITS || !MakeValidFileName(name, valid)) return false;
  // The 1 is the separator and the 4 is ".apj".
  if (wcslen(folder) + 1 + wcslen(valid) + 4 >= L_PATH_UNITS) return false;
  JoinPathWithSuffix(copy260, folder, valid, L".apj");
  return true;
}

namespace {

// The number k of a name "<stem>(k)" as the numbered names are written (no
// sign, no leading zero, k >= 1); 0 for any other name or past the limit.
uint32_t NumberAfterStem(const wchar_t* name, const wchar_t* stem, size_t stemLength, uint32_t limit) {
  if (wcsncmp(name, stem, stemLength) != 0 || name[stemLength] != L'(') return 0;
  const wchar_t* p = name + stemLength + 1;
  if (*p < L'1' || *p > L'9') return 0;
  uint64_t k = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p)
    if ((k = k * 10 + uint64_t(*p - L'0')) > limit) return 0;
  return p[0] == L')' && p[1] == 0 ? uint32_t(k) : 0;
}

}  // namespace

void MakeAddedObjectName(const ANComposition* composition, const wchar_t* name, wchar_t* unique260) {
  if (!name) name = L"";
  swprintf(unique260, 260, L"%ls", name);
  if (!composition) return;
  // One pass over the objects marks the name and the numbers taken (of n
  // objects one of the numbers 1 to n + 1 is free), instead of a pass per
  // number tried, which was quadratic and gave up, handing out a taken name,
  // after 100000 numbers.
  uint32_t count = 0;
  for (const ANObject* o = composition->FirstObject(); o; o = o->NextObject()) ++count;
  // Must match the %.240ls below, or the numbers found would belong to another stem. 240 units
  // plus brackets and up to ten digits stay within 260.
  const size_t stemLength = std::min<size_t>(wcslen(name), 240);
  std::vector<bool> numbered(size_t(count) + 2, false);
  bool taken = false;
  for (const ANObject* o = composition->FirstObject(); o; o = o->NextObject()) {
    if (wcscmp(o->name, unique260) == 0) taken = true;
    // Names that are not numbered all land on entry 0, which the search never looks at because it
    // starts at 1. With "Clip", "Clip(1)" and "Clip(3)" present, entries 0, 1 and 3 are set and a
    // new "Clip" becomes "Clip(2)".
    numbered[NumberAfterStem(o->name, name, stemLength, count + 1)] = true;
  }
  if (!taken) return;
  uint32_t k = 1;
  while (numbered[k]) ++k;
  swprintf(unique260, 260, L"%.240ls(%u)", name, k);
}

// Writes label and patterns as consecutive terminated strings, with one more null to end the list.
// When 0 is returned the buffer may already hold some entries and must not be used.
int BuildAddFilesFilter(bool withJp2, wchar_t* filter, int count) {
  int used = 0;
  auto put = [&](const wchar_t* text) {
    const int n = int(wcslen(text)) + 1;
    // n includes the string's own terminator; refusing equality as well reserves a unit for the
    // closing null.
    if (used + n >= count) return false;
    wmemcpy(filter + used, text, size_t(n));
    used += n;
    return true;
  };
  for (const auto& entry : kAddFilesFilters) {
    wchar_t patterns[1024];
    const wchar_t* from = entry[1];
    int k = 0;
    // Without JPEG 2000 its pattern is left out (with its separator).
    while (*from && k < 1023) {
      if (!withJp2 && wcsncmp(from, L"*.jp2;", 6) == 0) {
        from += 6;
        continue;
      }
      patterns[k++] = *from++;
    }
    patterns[k] = 0;
    if (!put(entry[0]) || !put(patterns)) return 0;
  }
  if (used >= count) return 0;
  filter[used++] = 0;
  return used;
}
