/*
 * Backs up a project in four passes: save it into the folder, read that file back into a separate
 * copy, copy the media files, then save the copy over the first file. Media paths are rewritten in
 * the copy, not in the open project. sources and targets are parallel lists that tie each old path
 * to its new one. A failure or cancel partway leaves the files written so far in the folder.
 */
#include "model/ANProjectBackup.h"

#include <cwchar>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

constexpr int kMaxRenameAttempts = 1000;

// Depends on the order of the type codes. Null gives false, which lets AppendMediaFile treat a
// video without audio as nothing to add.
bool IsBackupMediaFile(const ANMediaItem* item) {
  return item && item->type >= AN_TYPE_MEDIA_IMAGE && item->type <= AN_TYPE_MEDIA_SOUND;
}

// Appends a media file item, and a video's audio track after it.
bool AppendMediaFile(LArray<ANMediaFile*>* out, ANMediaItem* item) {
  if (!IsBackupMediaFile(item)) return true;
  if (!out->PushBack(static_cast<ANMediaFile*>(item))) return false;
  return item->type != AN_TYPE_MEDIA_VIDEO || AppendMediaFile(out, static_cast<ANMediaVideo*>(item)->audio);
}

// The media file items of the project: those the objects embed and those of
// the project's own list.
bool CollectMediaFiles(const ANProject& project, LArray<ANMediaFile*>* out) {
  // No duplicates are removed: an item that is both embedded and in the project's list is appended
  // twice.
  LArray<ANMediaItem*> used;
  if (!project.CollectUsedMedia(&used)) return false;
  for (uint32_t i = 0; i < used.count; ++i)
    if (!AppendMediaFile(out, used[i])) return false;
  for (ANMediaItem* i = project.items; i; i = i->NextItem())
    if (!AppendMediaFile(out, i)) return false;
  return true;
}

// A name in the folder for the file that is not taken yet: its own name, or
// "name - 1.ext", "name - 2.ext" ... False after kMaxRenameAttempts.
bool FindFreeTarget(const wchar_t* folder, const wchar_t* source, const LStringArray& taken,
                    wchar_t* target) {
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, source);
  JoinPath(target, folder, name);
  if (!PathExists(target) && taken.Find(target) < 0) return true;
  wchar_t base[L_PATH_UNITS], extension[L_PATH_UNITS], numbered[L_PATH_UNITS];
  GetFileBaseName(source, base);
  GetFileExtension(extension, source);
  // The file's own name was tried above, so up to 1001 names are tested. With "clip.mov" and "clip
  // - 1.mov" taken, i = 2 gives "clip - 2.mov".
  for (int i = 1; i <= kMaxRenameAttempts; ++i) {
    FormatStringW(L_PATH_UNITS, numbered, L"%s - %i%s", base, i, extension);
    JoinPath(target, folder, numbered);
    if (!PathExists(target) && taken.Find(target) < 0) return true;
  }
  return false;
}

}  // namespace

LResult BackupProject(LCancelCheck& progress, ANProject* project, ANUiState* ui, const wchar_t* folder,
                      const wchar_t* projectName) {
  wchar_t projectPath[L_PATH_UNITS];
  JoinPathWithSuffix(projectPath, folder, projectName, L".apj");

  progress.SetText(L"Preparing the project file for backup...", 0);
  {
    ANProjectFile file;
    // No media has been copied yet, so this save passes false for recordFolder; the last one
    // passes true.
    if (!project || !file.Save(projectPath, project, ui, false)) {
      ReportErrorFormat(progress, L"Can't save project file %s.", projectPath);
      return L_FAILED;
    }
  }
  progress.SetProgress(0.1);
  if (progress.IsCancelled()) return L_CANCELLED;

  ANProject copy;
  {
    ANProjectFile file;
    LProgressRange range(progress, 0.1, 0.1);
    const LResult loaded = file.Load(&range, projectPath, &copy, nullptr, nullptr);
    if (loaded != L_DONE) {
      if (loaded == L_FAILED)
        ReportErrorFormat(progress, L"Can't open the project file in backup folder %s.", projectPath);
      return loaded;
    }
  }

  progress.SetText(L"Checking project files...", 0);
  LArray<ANMediaFile*> media;
  LArray<ANMediaItem*> used;
  LStringArray sources;
  LStringArray targets;
  if (!copy.CollectUsedMedia(&used)) return L_FAILED;
  // The project file's size counts twice, although its first version already lies in the folder;
  // each distinct media path counts once.
  uint64_t total = GetFileSizeByName(projectPath) * 2;
  for (uint32_t i = 0; i < used.count; ++i) {
    if (!IsBackupMediaFile(used[i])) continue;
    const wchar_t* path = static_cast<ANMediaFile*>(used[i])->path;
    if (sources.Find(path) >= 0) continue;
    if (!sources.Add(path)) return L_FAILED;
    total += GetFileSizeByName(path);
  }
  uint64_t freeKb = 0;
  // The division drops the remainder, so equality must also refuse. A total of 10240500 bytes
  // gives 10000 KB: exactly 10000 KB free is too little, 10001 is enough. If the query fails, the
  // backup goes on without this check.
  if (QueryFreeDiskSpaceKB(folder, &freeKb) && freeKb <= total / 1024) {
    progress.ReportError(L"You do not have enough free space on the selected drive to backup this project.");
    return L_FAILED;
  }

  progress.SetProgress(0.3);
  // The copies share the progress from 0.3 to 0.9. Three files get 0.2 each and start at 0.3, 0.5
  // and 0.7.
  const double share = sources.count ? 0.6 / sources.count : 0;
  for (int32_t i = 0; i < sources.count; ++i) {
    wchar_t target[L_PATH_UNITS];
    wchar_t name[L_PATH_UNITS];
    GetFileNameOfPath(name, sources.items[i]);
    SetTextFormat(progress, 0, L"Backing up: %s", name);
    // Starts as failed so that finding no free name ends in the same error report as a failed
    // copy.
    LResult copied = L_FAILED;
    if (FindFreeTarget(folder, sources.items[i], targets, target)) {
      LProgressRange range(progress, 0.3 + i * share, share);
      copied = CopyFileWithProgress(range, sources.items[i], target);
    }
    if (copied == L_CANCELLED) return L_CANCELLED;
    // A target that can't be added must end the backup, or later indexes in targets would no
    // longer match sources.
    if (copied != L_DONE || !targets.Add(target)) {
      ReportErrorFormat(progress, L"Can't copy file %s to backup folder", sources.items[i]);
      return L_FAILED;
    }
  }

  if (!CollectMediaFiles(copy, &media)) return L_FAILED;
  for (uint32_t i = 0; i < media.count; ++i) {
    // The index found in sources selects the copy in targets. An item in the project's list whose
    // path was not copied keeps its path.
    const int32_t k = sources.Find(media[i]->path);
    if (k >= 0) CopyStringBoundedW260(targets.items[k], media[i]->path);
  }

  progress.SetProgress(0.9);
  progress.SetText(L"Backing up project file", 0);
  ANProjectFile file;
  if (!file.Save(projectPath, &copy, ui, true)) {
    ReportErrorFormat(progress, L"Can't save project file %s.", projectPath);
    return L_FAILED;
  }
  progress.SetProgress(1.0);
  progress.SetText(L"Completed backing up", 0);
  return L_DONE;
}
