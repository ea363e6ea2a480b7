/*
 * Claims an unused folder name, writes numbered PNG files there and deletes them on destruction
 * unless they are to be kept. The constructor only picks the name, and SaveSketch creates the
 * folder. The destructor works from files_ alone, so every saved file must be listed there.
 */
#include "mainwindow/ANSketchStore.h"

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "image/LImage.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

ANSketchStore::ANSketchStore(const wchar_t* baseFolder) {
  wchar_t base[260] = L"";
  if (baseFolder) {
    wcsncpy(base, baseFolder, 259);
    base[259] = 0;
  } else {
    CreateAppDataSubfolder(L"SketchFolder", base);
  }
  if (!base[0]) return;  // no data folder: every save fails
  for (int n = 0; n < 100000; ++n) {
    const int written = _snwprintf(folder_, 260, L"%ls\\%d", base, n);
    if (written < 0 || written >= 260) break;
    if (!PathExists(folder_)) return;
  }
  // No free name fitted, so the last one tried is dropped; SaveSketch then fails on the empty
  // folder.
  folder_[0] = 0;
}

ANSketchStore::~ANSketchStore() {
  if (keepFiles_) return;
  for (int32_t i = 0; i < files_.count; ++i) DeleteFileW(files_.items[i]);
}

bool ANSketchStore::SaveSketch(LImage& image, wchar_t* path260) {
  path260[0] = 0;
  wchar_t name[40];
  _snwprintf(name, 40, L"Sketch_%d.png", nextNumber_++);
  if (!folder_[0] || (!IsFolder(folder_) && !CreateFolder(folder_))) return false;
  // The 1 is the separator; at most 259 characters leave room for the terminator.
  if (wcslen(folder_) + 1 + wcslen(name) >= 260) return false;
  JoinPath(path260, folder_, name);
  wcscpy(lastFile_, path260);
  if (!LImage::SaveFile(image, path260) || !files_.Add(path260)) {
    // An unlisted file would outlive the store, so it goes at once.
    DeleteFileW(path260);
    return false;
  }
  return true;
}

void ANSketchStore::KeepIfLastSketchExists() {
  if (lastFile_[0] && PathExists(lastFile_)) keepFiles_ = true;
}
