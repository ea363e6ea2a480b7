// Undo and redo by whole-project snapshots: before an editor changes the
// model, the current state is saved as the next numbered project file
// ("000.apj", "001.apj", ...) in a working folder; undo and redo reload
// them. The folder outlives a crash, so its newest snapshot can be offered
// at the next start.
#pragma once

#include <cstdint>

#include "gen/LArray.h"

class ANClipboard;
class ANProject;
class ANUiState;

class ANUndoHistory {
 public:
  // Snapshots in the "autosave" folder of the user's product folder.
  ANUndoHistory();
  // Snapshots in the given folder. Either way the folder is created when
  // missing, and an existing folder keeps its files (for recovery). Without
  // a folder (none given, or no product folder) nothing can be saved.
  explicit ANUndoHistory(const wchar_t* folder);
  ANUndoHistory(const ANUndoHistory&) = delete;
  ANUndoHistory& operator=(const ANUndoHistory&) = delete;
  // Deletes the snapshots and the folder.
  ~ANUndoHistory();

  // Deletes the snapshots, starts an empty history and makes the folder again.
  void Clear();
  // Saves the current state as snapshot Index() under the step's name and
  // starts a new step (dropping the redo steps). A failed save changes
  // nothing and answers false.
  bool Push(const wchar_t* stepName, ANProject* project, ANUiState* ui);
  // Saves the current state as snapshot Index() without starting a step.
  bool SaveCurrent(ANProject* project, ANUiState* ui);
  // Saves the current state when it has no snapshot yet (so that redo can
  // come back to it), then reloads the previous snapshot. False (nothing
  // changed) at index 0 or when the snapshot cannot be loaded.
  bool Undo(ANProject* project, ANClipboard* clipboard, ANUiState* ui);
  // Reloads the next snapshot; false when there is none or it cannot be loaded.
  bool Redo(ANProject* project, ANClipboard* clipboard, ANUiState* ui);

  // The name given to step k ("" for none).
  void GetStepName(int k, wchar_t* out260) const;
  bool CanUndo() const { return index_ > 0; }
  bool CanRedo() const { return index_ < top_ - 1; }
  // The number the current state would be saved as (the undoable steps).
  int Index() const { return index_; }
  // The number of snapshots of the current history.
  int Top() const { return top_; }
  const wchar_t* Folder() const { return folder_; }

  // The newest snapshot of a folder: the one before the first missing
  // number. False (and an empty path) when there is no 000.apj.
  static bool FindLatestSnapshot(const wchar_t* folder, wchar_t* out260);
  // The folder joined with k as "%03d" and ".apj".
  static void GetSnapshotPath(const wchar_t* folder, wchar_t* out260, int k);

 private:
  void ResetNames();
  bool SetName(int k, const wchar_t* name);

  wchar_t folder_[260];
  int index_ = 0;
  int top_ = 0;
  bool pending_ = false;
  // Owned copies, null for an empty entry; 100 entries, then steps of 50.
  LArray<wchar_t*> names_;
};
