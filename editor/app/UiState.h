// The editor's UI state as the project file stores it (group 101: the
// timeline panel's state in child 145, the media area's in child 180).
//
// Not yet built: the main window, the timeline panel and the media area do
// not exist, so there is no state to write or read. This holder says so:
// Save and Load report failure and never pretend to have written or read
// anything. Project files read and write group 101 only through it; a load
// without a UI-state object skips the group.
#pragma once

class ANComposition;
class ANProjectFile;
class LSdfWriter;
struct LSdfChunk;

class UiState {
 public:
  virtual ~UiState() = default;
  // Writes group 101; false: not available in this build.
  virtual bool Save(LSdfWriter&) { return false; }
  // Reads children 102, 145 and 180 of group 101; false: not available.
  virtual bool Load(LSdfChunk&, ANProjectFile*, ANComposition*) { return false; }
};
