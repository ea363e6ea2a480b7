// A folder of the computer added to a disc's request tree with everything
// below it, as the disc checks and the disc image benchmark build their
// trees.
#pragma once

#include <string>

#include "gen/LFile.h"
#include "media/LDiscTree.h"

namespace ktest {

inline void AddDiscFolderTree(LDiscVolume& volume, LDiscFileNode* parent, const std::wstring& folder) {
  LFindFile find;
  for (find.First(folder.c_str(), L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    const std::wstring path = folder + L"\\" + find.Name();
    LDiscFileNode* node = volume.AddPath(parent, path.c_str());
    if (node && node->isFolder) AddDiscFolderTree(volume, node, path);
  }
}

}  // namespace ktest
