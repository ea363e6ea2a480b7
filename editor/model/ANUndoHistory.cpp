/*
 * Keeps whole-project snapshots as numbered files and steps through them for undo and redo. index_
 * is the number the live state would be saved under, and top_ is one past the last snapshot of the
 * history. Push writes a file and moves both on; Undo and Redo reload a neighbouring file and move
 * index_, and Undo first adds a snapshot when it starts from the end of the history. An empty
 * folder_ means there is no storage, and the saving methods then refuse to work.
 */
#include "model/ANUndoHistory.h"

#include <cwchar>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "model/ANProjectFile.h"

namespace {
constexpr int kFirstNames = 100;
constexpr int kNameStep = 50;
constexpr int kSnapshotScanLimit = 999999;
}  // namespace

ANUndoHistory::ANUndoHistory() {
  folder_[0] = 0;
  CreateAppDataSubfolder(L"autosave", folder_);
  ResetNames();
}

ANUndoHistory::ANUndoHistory(const wchar_t* folder) {
  CopyStringBoundedW260(folder ? folder : L"", folder_);
  if (folder_[0]) CreateFolderTree(folder_);
  ResetNames();
}

ANUndoHistory::~ANUndoHistory() {
  if (folder_[0]) DeleteFolderFiles(folder_);
  for (uint32_t i = 0; i < names_.count; ++i) delete[] names_[i];
}

void ANUndoHistory::ResetNames() {
  for (uint32_t i = 0; i < names_.count; ++i) delete[] names_[i];
  names_.SetCount(0);
  if (names_.SetCount(kFirstNames))
    for (uint32_t i = 0; i < names_.count; ++i) names_[i] = nullptr;
}

bool ANUndoHistory::SetName(int k, const wchar_t* name) {
  if (k < 0) return false;
  if (static_cast<uint32_t>(k) >= names_.count) {
    const uint32_t old = names_.count;
    uint32_t grown = old + kNameStep;
    // Growth by 50 suits steps that arrive in order; a k further ahead sets the size itself. With
    // 100 entries, k = 100 gives 150 and k = 400 gives 401.
    if (grown <= static_cast<uint32_t>(k)) grown = static_cast<uint32_t>(k) + 1;
    if (!names_.SetCount(grown)) return false;
    for (uint32_t i = old; i < grown; ++i) names_[i] = nullptr;
  }
  delete[] names_[k];
  // Nulled before the copy is made, so the early return for an empty name leaves no freed pointer
  // for a later delete[].
  names_[k] = nullptr;
  if (!name || !name[0]) return true;
  const size_t n = wcslen(name) + 1;
  wchar_t* copy = new wchar_t[n];
  if (!copy) return false;
  wmemcpy(copy, name, n);
  names_[k] = copy;
  return true;
}

void ANUndoHistory::Clear() {
  if (folder_[0]) {
    DeleteFolderFiles(folder_);
    CreateFolderTree(folder_);
  }
  index_ = 0;
  top_ = 0;
  pending_ = false;
  ResetNames();
}

bool ANUndoHistory::Push(const wchar_t* stepName, ANProject* project, ANUiState* ui) {
  if (!folder_[0]) return false;  // never snapshots into the current folder
  wchar_t path[260];
  GetSnapshotPath(folder_, path, index_);
  ANProjectFile file;
  if (!file.Save(path, project, ui, false)) return false;
  SetName(index_, stepName);
  ++index_;
  // This assignment is what drops the redo steps: at index 2 of 5 snapshots, a push ends with both
  // numbers at 3.
  top_ = index_;
  pending_ = false;
  return true;
}

bool ANUndoHistory::SaveCurrent(ANProject* project, ANUiState* ui) {
  if (!folder_[0]) return false;
  wchar_t path[260];
  GetSnapshotPath(folder_, path, index_);
  ANProjectFile file;
  pending_ = file.Save(path, project, ui, false);
  return pending_;
}

bool ANUndoHistory::Undo(ANProject* project, ANClipboard* clipboard, ANUiState* ui) {
  if (index_ <= 0 || !folder_[0]) return false;
  wchar_t path[260];
  GetSnapshotPath(folder_, path, index_);
  // After three pushes both numbers are 3 and the history holds 000 to 002: the live state goes to
  // 003, top_ becomes 4 and 002 is loaded. If the save fails the undo still goes on, and Redo will
  // not offer the unwritten number.
  if (index_ == top_) {
    ANProjectFile file;
    if (file.Save(path, project, ui, false)) ++top_;
  }
  if (pending_) {
    // The snapshot at the index is the state redo returns to whenever it
    // belongs to the history (it does once the save above succeeded): only
    // a stray one beyond the history is deleted.
    if (index_ < top_ || DeleteFileRetry(1000, path)) pending_ = false;
  }
  GetSnapshotPath(folder_, path, index_ - 1);
  ANProjectFile file;
  if (!file.LoadForHistory(path, project, clipboard, ui)) return false;
  --index_;
  return true;
}

bool ANUndoHistory::Redo(ANProject* project, ANClipboard* clipboard, ANUiState* ui) {
  if (index_ >= top_ - 1) return false;
  wchar_t path[260];
  GetSnapshotPath(folder_, path, index_ + 1);
  ANProjectFile file;
  if (!file.LoadForHistory(path, project, clipboard, ui)) return false;
  ++index_;
  return true;
}

void ANUndoHistory::GetStepName(int k, wchar_t* out) const {
  const wchar_t* name = (k >= 0 && static_cast<uint32_t>(k) < names_.count) ? names_[k] : nullptr;
  CopyStringBoundedW260(name ? name : L"", out);
}

void ANUndoHistory::GetSnapshotPath(const wchar_t* folder, wchar_t* out, int k) {
  wchar_t name[32];
  swprintf(name, 32, L"%03d", k);
  JoinPathWithSuffix(out, folder, name, L".apj");
}

bool ANUndoHistory::FindLatestSnapshot(const wchar_t* folder, wchar_t* out) {
  out[0] = 0;
  int k = 0;
  wchar_t path[260];
  while (k <= kSnapshotScanLimit) {
    GetSnapshotPath(folder, path, k);
    // The first gap ends the scan, so 000, 001 and 003 give 001.
    if (!PathExists(path)) break;
    ++k;
  }
  if (k == 0) return false;
  GetSnapshotPath(folder, out, k - 1);
  return true;
}
