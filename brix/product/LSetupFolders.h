// Shell folders for the set-up code of this module.
#pragma once

#include <shlobj.h>

// The folder of the CSIDL into MAX_PATH units; false (and "") when Windows
// has none.
inline bool SetupShellFolder(int csidl, wchar_t* path) {
  path[0] = 0;
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0];
}
