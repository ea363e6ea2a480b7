// The editor's UI state as the project file stores it (group 101: the
// timeline panel's state in child 145, the media area's in child 180). The
// model reads and writes the group only through this interface; the
// application implements it (app/UiState.h) and its callers hand it in.
#pragma once

class ANComposition;
class ANProjectFile;
class LSdfWriter;
struct LSdfChunk;

class ANUiState {
 public:
  virtual ~ANUiState() = default;
  // Writes group 101; false when nothing was written.
  virtual bool Save(LSdfWriter& writer) = 0;
  // Reads children 102, 145 and 180 of group 101; false when nothing was read.
  virtual bool Load(LSdfChunk& group, ANProjectFile* file, ANComposition* active) = 0;
};
