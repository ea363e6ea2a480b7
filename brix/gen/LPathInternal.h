// Pieces shared by the path files of the base library (LPath.cpp and the
// temporary-name, special-folder and folder-tree files beside it).
#pragma once

#include "gen/LPath.h"
#include "gen/LString.h"

#include <cwchar>

namespace lpath_detail {

constexpr size_t kLast = L_PATH_UNITS - 1;  // longest text a path buffer holds

inline bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Copies at most limit units of source and terminates; returns the count.
inline size_t CopyCut(wchar_t* destination, const wchar_t* source, size_t limit) {
  return static_cast<size_t>(CopyStringBoundedW(source, destination, static_cast<int>(limit + 1)));
}

// folder + "\" + name when it fits 260 units; false (and nothing usable)
// when it would be cut, so that walks never act on a shortened path.
inline bool JoinChild(wchar_t* destination, const wchar_t* folder, const wchar_t* name) {
  const size_t folderLength = wcslen(folder);
  const bool needsSeparator = folderLength > 0 && !IsSeparator(folder[folderLength - 1]);
  if (folderLength + (needsSeparator ? 1 : 0) + wcslen(name) > kLast) return false;
  JoinPath(destination, folder, name);
  return true;
}

}  // namespace lpath_detail
