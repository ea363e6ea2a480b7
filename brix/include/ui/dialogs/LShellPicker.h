// The shell's item dialog as folder and file picker, the import of picked
// items that are not plain files (phones, cameras, cloud places) into the
// temporary folder, the parser of filter texts and the copy of a shell
// folder into a file-system folder. The dialog helpers that fall back to the
// older common dialogs call these.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdint>

class LCancelCheck;
class LStringArray;

// Folder-picker options, in the older browse-for-folder dialog's terms:
// flags (BIF_RETURNONLYFSDIRS asks for file-system folders only) and the
// allowed drive types, bit n allowing GetDriveTypeW's answer n.
struct LFolderPickOptions {
  uint32_t flags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  uint32_t driveTypes = 127;
};

// Outcomes of the folder picker.
enum : int {
  L_PICK_CHOSEN = 0,
  L_PICK_CANCELLED = 1,
  L_PICK_FAILED = 2,  // the caller falls back to the older dialog
};

// The text shown where the folder cannot be chosen (control 101).
extern const wchar_t kCannotSelectLocation[];
constexpr DWORD kCannotSelectLocationId = 101;

// Picks a folder; path (260 units) holds the start folder and receives the
// choice. An L_PICK_ outcome.
int PickFolderItemDialog(HWND parent, wchar_t* path, const wchar_t* title, const wchar_t* okLabel,
                         const LFolderPickOptions& options);
// Whether the picker lets the folder of that file-system path be chosen (a
// folder without one never is).
bool FolderPickAllows(const wchar_t* fileSystemPath, uint32_t driveTypes);

// Picks files; their paths are added to paths (stream items after their
// import), folder (260 units) holds the start folder and receives the first
// file's folder. True when files were chosen and taken without cancel or
// failure.
bool PickFilesItemDialog(HWND parent, LStringArray* paths, const wchar_t* title, wchar_t* folder,
                         const COMDLG_FILTERSPEC* specs, int specCount, const wchar_t* defaultExtension,
                         bool multiSelect);

// Parses a filter text of alternating zero-terminated names and patterns
// ending with an empty string into pairs pointing into the text; *specs is
// freed and replaced (null for no pair). The number of pairs; a name without
// a pattern is left out.
int ParseFilterSpecs(const wchar_t* filter, COMDLG_FILTERSPEC** specs);
void FreeFilterSpecs(COMDLG_FILTERSPEC** specs);

// Copies the shell folder (a parsing name: a path or a shell location) as a
// new folder of its name inside the target folder. True when every item was
// copied.
bool CopyShellFolderToFolder(const wchar_t* targetFolder, const wchar_t* sourceShellPath);

// A name a device gave, made safe as a file name in the temporary folder:
// path separators, drive colons, wildcards and control characters become
// "_", trailing dots and spaces go, "." and ".." and the reserved device
// names (CON, NUL, COM1 ... with any extension) get a "_" in front, and an
// empty result becomes "Imported file". Cut to fit 200 units.
void SanitizeImportName(const wchar_t* name, wchar_t* safe /*260*/);
// Creates a new empty file for the name in the folder, "name (2).ext",
// "name (3).ext" ... when it exists; the path goes to path (260 units).
// INVALID_HANDLE_VALUE when no name is free or the folder refuses.
HANDLE CreateUniqueImportFile(const wchar_t* folder, const wchar_t* name, wchar_t* path);

// Reads of a stream answering E_PENDING are retried this many times, with a
// short wait between, before the copy gives up.
constexpr int kImportPendingRetries = 50;
constexpr int kImportBlockSize = 8192;

// Copies the picked items' files into the result list: file-system items by
// path, stream items copied into the temporary folder first.
class LShellImportJob {
 public:
  // The items are referenced by the job; the temporary folder is the
  // system's when none is given.
  LShellImportJob(IShellItem* const* items, int count, LStringArray* paths, const wchar_t* tempFolder = nullptr);
  ~LShellImportJob();
  LShellImportJob(const LShellImportJob&) = delete;
  LShellImportJob& operator=(const LShellImportJob&) = delete;

  // The total size of the stream items (not file-system items).
  int64_t StreamBytes();
  // 0 done (every item handled), 1 cancelled, 2 failed. A stream that fails
  // to read leaves no file and no path; its name and error go to Error().
  int Run(LCancelCheck& check);
  const wchar_t* Error() const { return error_; }
  const wchar_t* TempFolder() const { return tempFolder_; }

 private:
  bool CopyStream(LCancelCheck& check, IShellItem* item);

  IShellItem** items_ = nullptr;
  int32_t count_ = 0;
  LStringArray* paths_;
  wchar_t tempFolder_[260];
  int64_t totalBytes_ = -1;
  int64_t copiedBytes_ = 0;
  wchar_t error_[260] = {};
};

// The title of the import's progress window.
extern const wchar_t kImportingFilesTitle[];
// Takes the picked items into paths: under a progress window on the parent
// when there are stream items to copy, directly otherwise. The import's
// outcome (0 done, 1 cancelled, 2 failed); an import error is logged.
int ImportPickedItems(HWND parent, IShellItem* const* items, int count, LStringArray* paths,
                      const wchar_t* tempFolder = nullptr);

// Adds the file-system path of every selected item to paths, polling the
// cancel check between items. False when nothing could be collected.
bool CollectSelectedItemPaths(IShellItemArray* items, LCancelCheck* cancel, LStringArray* paths);
