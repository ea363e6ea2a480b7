// Paths, folders, temporary names, lock files, application-data folders,
// folder trees and free disk space.
//
// A path is UTF-16 text in a buffer of L_PATH_UNITS (260) units. Every
// operation that writes a path takes such a buffer, cuts what does not fit
// and always terminates. "/" and "\" both separate; joins insert "\".
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Path code and its callers build names and messages with FormatStringW
// (the fixed-buffer formatter of gen/LTextFormat.h).
#include "gen/LResult.h"
#include "gen/LTextFormat.h"

class LCancelCheck;
class LFile;

constexpr size_t L_PATH_UNITS = MAX_PATH;

// Path parts; each destination is a buffer of L_PATH_UNITS units.
// The path up to its last separator (removed); empty without separator; "/"
// when the only separator is a leading "/".
void GetParentFolder(wchar_t* destination, const wchar_t* path);
// The text after the last separator; empty for a bare drive ("C:").
void GetFileNameOfPath(wchar_t* destination, const wchar_t* path);
// From the last "." of the file name, dot included; empty without one.
void GetFileExtension(wchar_t* destination, const wchar_t* path);
// The file name cut at its last "."; a leading dot of the name is kept.
void GetFileBaseName(const wchar_t* path, wchar_t* destination);
// The path with its extension replaced by (or, without one, followed by) the
// suffix, which carries its own dot.
void ChangeFileExtension(const wchar_t* path, wchar_t* destination, const wchar_t* suffix);
// "C:\" style roots (letters and digits then ":\"), "/" for a path that
// starts with "/", empty otherwise.
void GetPathRoot(const wchar_t* path, wchar_t* destination);
// The drive root with its separator, or "\\server" for a network path.
void GetVolumeRoot(const wchar_t* path, wchar_t* destination);
// folder + "\" (unless empty or already ending in a separator) + name + suffix.
// destination may be the folder buffer itself. Returns destination.
wchar_t* JoinPathWithSuffix(wchar_t* destination, const wchar_t* folder, const wchar_t* name, const wchar_t* suffix);
wchar_t* JoinPath(wchar_t* destination, const wchar_t* folder, const wchar_t* name);
// The path relative to the folder ("m\x.png"); false with an empty
// destination when there is no relative form (another drive).
bool MakeRelativePath(const wchar_t* folder, wchar_t* destination, const wchar_t* path);
// The inverse: resolves ".\" and "..\" steps against the folder; absolute
// texts (leading separator, or a ":" before the first separator) are kept.
void ResolveRelativePath(const wchar_t* relative, wchar_t* destination, const wchar_t* folder);

// File names.
enum LFileNameCheck {
  L_FILE_NAME_OK = 0,
  L_FILE_NAME_BLANK,
  L_FILE_NAME_TOO_LONG,
  L_FILE_NAME_BAD_END,        // ends with a space or "."
  L_FILE_NAME_CONTROL_CHAR,   // a character below 32
  L_FILE_NAME_FORBIDDEN_CHAR, // one of : * ? " < > | \ /
  L_FILE_NAME_RESERVED,       // a device name such as con or lpt1
};
LFileNameCheck ValidateFileName(const wchar_t* name);
// True with an empty message for a valid name; otherwise false and the
// message for the user (a buffer of L_PATH_UNITS units).
bool GetFileNameError(const wchar_t* name, wchar_t* message);
bool IsReservedDeviceName(const wchar_t* name);
// The name without forbidden and control characters and trailing spaces and
// periods; empty for a reserved device name. True when a name remains.
bool MakeValidFileName(const wchar_t* name, wchar_t* destination);

// Temporary and unique names.
// Creates "Kestrova-<thread id>-<n>" in the user's temporary folder.
bool CreateUniqueTempFolder(wchar_t* destination);
// "<process id>-<thread id>-<counter>" + suffix in the folder, not existing
// yet. Nothing is created. False (empty destination) when no free name
// was found.
bool MakeUniqueFilePath(const wchar_t* folder, wchar_t* destination, const wchar_t* suffix);
// MakeUniqueFilePath in the user's temporary folder with ".tmp".
bool MakeTempFilePath(wchar_t* destination);
// The user's temporary folder in its long form (the short form when it has
// none); empty when the system gives none that fits.
void GetLongTempFolder(wchar_t* folder260);
// Creates and deletes a probe file in the folder (5,000 ms sharing budget).
bool IsFolderWritable(const wchar_t* folder);
// Takes the lock file of a path (its extension changed to ".lck"), open
// without sharing and deleted on close. False only when another handle holds
// it; closing the LFile releases the lock.
bool AcquireLockFile(LFile& lock, const wchar_t* path);

// Application-data folders ("Qorvel Software\Kestrova" below the user's
// roaming application data or the machine's common application data).
constexpr const wchar_t* L_MAKER_FOLDER = L"Qorvel Software";
constexpr const wchar_t* L_PRODUCT_FOLDER = L"Kestrova";
bool GetAppDataPath(wchar_t* destination);  // empty on failure
bool GetVideosFolder(wchar_t* destination);
bool GetMusicFolder(wchar_t* destination);
bool GetPicturesFolder(wchar_t* destination);
bool GetCommonProgramsFolder(wchar_t* destination);
bool GetProgramsFolder(wchar_t* destination);
// The user's product folder, created when missing; returns whether the last
// CreateDirectoryW succeeded (false when it already existed).
bool GetAppDataFolder(wchar_t* destination);
// A folder inside the user's product folder, created when missing; returns
// whether its CreateDirectoryW succeeded.
bool CreateAppDataSubfolder(const wchar_t* name, wchar_t* destination);
// The machine-wide product folder and a named folder inside it. Each level
// created here gets the shared-folder access of SetSharedFolderAccess. True
// when the folder exists afterwards.
bool GetCommonAppDataFolder(wchar_t* destination);
bool GetCommonAppDataPath(wchar_t* destination, const wchar_t* name);
// Access list of the machine-wide data folders: every user may list and read
// them and create files and folders in them, and has full control of what he
// created (through the creator-owner entry); administrators and the system
// have full control. Nobody else's files can be changed or removed by an
// ordinary user. A failed step leaves the folder as it was.
bool SetSharedFolderAccess(const wchar_t* path);
// That access list, built into a caller's buffer of at least
// L_SHARED_ACL_BYTES; null on failure.
constexpr DWORD L_SHARED_ACL_BYTES = 512;
PACL BuildSharedFolderAcl(void* buffer, DWORD size);
// Removes the machine-wide product folder, then the maker's folder when empty.
bool DeleteCommonAppDataFolder();

// Folder trees. The walks never descend into a junction, symbolic link or
// other reparse point: such an entry is removed as a link (its target is left
// alone) or, when copying, skipped. Entries whose path would not fit 260
// units are left untouched, which makes the removal of their folder fail.
bool CreateFolderTree(const wchar_t* path);
bool CopyFolderTree(const wchar_t* source, const wchar_t* target);
bool DeleteFolderRecursive(const wchar_t* path);
// The same, giving files normal attributes first so that read-only ones go too.
bool DeleteFolderTree(const wchar_t* path);
// Files deleted with DeleteFileRetry; the folder's removal retried by the
// pause rule on every error except file-not-found and path-not-found.
bool DeleteFolderTreeRetry(const wchar_t* path, uint32_t budgetMs);
// Deletes the files directly inside the folder, then tries to remove it.
bool DeleteFolderFiles(const wchar_t* path);
// Deletes the files of the folder and its subfolders whose last write is at
// least ageSeconds ago, and the subfolders that become empty; reports
// "Please wait..." and the progress. L_FAILED when there is no such folder.
// Files whose time cannot be read are kept.
LResult DeleteOldFiles(LCancelCheck& progress, const wchar_t* folder, uint32_t ageSeconds);

// Free disk space for the calling user, in KB. A failed query is never
// reported as free space: QueryFreeDiskSpaceKB answers false, and the two
// value forms answer 0.
bool QueryFreeDiskSpaceKB(const wchar_t* folder, uint64_t* kb);
uint64_t GetFreeDiskSpaceKB(const wchar_t* folder);
uint32_t GetFreeDiskSpaceKB32(const wchar_t* folder);  // saturates at 0xFFFFFFFF

// MIME type of an extension with its dot (any case);
// "application/octet-stream" when unknown.
const wchar_t* GetMimeType(const wchar_t* extension);
