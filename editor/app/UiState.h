// The editor's UI state as the project file stores it (group 101: the
// timeline panel's state in child 145, the media area's in child 180), the
// application's side of model/ANUiState.h.
//
// Not yet built: the main window, the timeline panel and the media area do
// not exist, so there is no state to write or read. This holder says so:
// Save and Load report failure and never pretend to have written or read
// anything. Project files read and write group 101 only through it; a load
// without a UI-state object skips the group.
#pragma once

#include "model/ANUiState.h"

class UiState : public ANUiState {
 public:
  // Writes group 101; false: not available in this build.
  bool Save(LSdfWriter&) override { return false; }
  // Reads children 102, 145 and 180 of group 101; false: not available.
  bool Load(LSdfChunk&, ANProjectFile*, ANComposition*) override { return false; }
};
