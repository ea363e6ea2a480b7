/*
 * Creates, copies and deletes whole folder trees, and clears out files past a given age. The tree
 * functions walk a folder with LFindFile and call themselves for subfolders. Links to folders are
 * not followed, which keeps the work inside the given tree. Most carry on after a single failure,
 * so a false result can leave a partly finished tree.
 */
#include "gen/LPath.h"

#include "LPathInternal.h"

#include <ctime>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

using lpath_detail::CopyCut;
using lpath_detail::IsSeparator;
using lpath_detail::JoinChild;
using lpath_detail::kLast;

// ---------------------------------------------------------------------------
// Folder trees

namespace {

enum class DeleteMode { kPlain, kNormalAttributes, kRetry };

bool DeleteOneFile(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  // DeleteFileW refuses read-only files, so the attribute is cleared first.
  if (mode == DeleteMode::kNormalAttributes) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (mode == DeleteMode::kRetry) return DeleteFileRetry(budgetMs, path);
  return DeleteFileW(path) != 0;
}

bool RemoveOneFolder(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  if (mode != DeleteMode::kRetry) return RemoveDirectoryW(path) != 0;
  return RetryWithPauses(
      budgetMs, [&] { return RemoveDirectoryW(path) != 0; },
      [](DWORD error) { return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND; });
}

bool IsReparsePoint(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool DeleteTree(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  if (!path || !*path) return false;
  // A link to a folder is removed as a link; what it points to stays.
  if (IsReparsePoint(path)) return RemoveOneFolder(path, mode, budgetMs);
  LFindFile find;
  for (find.First(path, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    wchar_t child[L_PATH_UNITS];
    // A child whose path can't be built is left in place, and the removal of its parent then
    // fails.
    if (!JoinChild(child, path, find.Name())) continue;
    if (!find.IsFolder())
      DeleteOneFile(child, mode, budgetMs);
    else if (find.IsReparsePoint())
      RemoveOneFolder(child, mode, budgetMs);
    else
      DeleteTree(child, mode, budgetMs);
  }
  // Failures on children are not passed up; they show here, as a folder that still has content
  // can't be removed.
  return RemoveOneFolder(path, mode, budgetMs);
}

}  // namespace

bool CreateFolderTree(const wchar_t* path) {
  if (!path || !*path) return false;
  wchar_t folder[L_PATH_UNITS], parent[L_PATH_UNITS];
  size_t n = CopyCut(folder, path, kLast);
  if (n > 1 && IsSeparator(folder[n - 1])) folder[--n] = 0;
  GetParentFolder(parent, folder);
  // Climbs until a parent exists, then creates downwards: for C:\a\b\c on an empty drive, a comes
  // first, then b, then c.
  if (parent[0] && !PathExists(parent)) CreateFolderTree(parent);
  // False also when the folder was already there, which is why CopyFolderTree asks IsFolder first.
  return CreateDirectoryW(folder, nullptr) != 0;
}

bool CopyFolderTree(const wchar_t* source, const wchar_t* target) {
  if (!IsFolder(source)) return false;
  if (!IsFolder(target) && !CreateFolderTree(target)) return false;
  bool ok = true;
  LFindFile find;
  for (find.First(source, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    wchar_t from[L_PATH_UNITS], to[L_PATH_UNITS];
    // Links are left out of the copy, and each makes the result false.
    if (find.IsReparsePoint() || !JoinChild(from, source, find.Name()) || !JoinChild(to, target, find.Name())) {
      ok = false;
      continue;
    }
    if (find.IsFolder()) {
      CreateDirectoryW(to, nullptr);
      // The call stands before `ok`, so the remaining entries are still copied after a failure.
      ok = CopyFolderTree(from, to) && ok;
    } else {
      ok = CopyFileW(from, to, FALSE) && ok;
    }
  }
  return ok;
}

bool DeleteFolderRecursive(const wchar_t* path) { return DeleteTree(path, DeleteMode::kPlain, 0); }
bool DeleteFolderTree(const wchar_t* path) { return DeleteTree(path, DeleteMode::kNormalAttributes, 0); }
// The budget applies to each file and folder anew, so a large tree can take far longer in total.
bool DeleteFolderTreeRetry(const wchar_t* path, uint32_t budgetMs) {
  return DeleteTree(path, DeleteMode::kRetry, budgetMs);
}

bool DeleteFolderFiles(const wchar_t* path) {
  if (!path || !*path) return false;
  LFindFile find;
  for (find.First(path, L"*"); find.IsOpen(); find.Next()) {
    wchar_t child[L_PATH_UNITS];
    // Subfolders stay, so a folder that has some loses its files but makes the removal below fail.
    if (!find.IsFolder() && JoinChild(child, path, find.Name())) DeleteFileW(child);
  }
  return RemoveDirectoryW(path) != 0;
}

LResult DeleteOldFiles(LCancelCheck& progress, const wchar_t* folder, uint32_t ageSeconds) {
  if (!folder || !*folder || !IsFolder(folder)) return L_FAILED;
  progress.SetText(L"Please wait...", 0);
  if (progress.IsCancelled()) return L_CANCELLED;
  int count = 0;
  LFindFile find;
  // A first pass counts the entries so that each gets an equal share of the progress: with 4
  // entries, 0.25 each, which a subfolder fills through its own range.
  for (find.First(folder, L"*"); find.IsOpen(); find.Next()) count += find.IsDotEntry() ? 0 : 1;
  if (count == 0) return L_DONE;
  const time_t now = time(nullptr);
  const double share = 1.0 / count;
  double done = 0;
  for (find.First(folder, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    if (progress.IsCancelled()) return L_CANCELLED;  // the search closes with `find`
    wchar_t child[L_PATH_UNITS];
    // Links to folders are not entered: what they point to is not ours.
    if (JoinChild(child, folder, find.Name()) && !find.IsReparsePoint()) {
      if (find.IsFolder()) {
        LProgressRange range(progress, done, share);
        const LResult result = DeleteOldFiles(range, child, ageSeconds);
        // Removes only an empty folder, so one that still holds newer files stays. A subfolder
        // that was empty to begin with goes whatever its age.
        if (result == L_DONE) RemoveDirectoryW(child);
        if (result == L_CANCELLED) return L_CANCELLED;
      } else {
        const time_t written = GetFileModifiedTime(child);
        // With ageSeconds 86400 a file written exactly a day ago goes; a time of 0 means it could
        // not be read, and the file is kept.
        if (written != 0 && now - written >= static_cast<time_t>(ageSeconds)) {
          SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(child);
        }
      }
    }
    done += share;
    progress.SetProgress(done);
  }
  return L_DONE;
}
