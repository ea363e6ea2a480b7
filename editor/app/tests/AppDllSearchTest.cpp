#include "AppStart.h"

#include <windows.h>

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The current folder follows the open project: a DLL someone put there must
// not be loaded by name once the start-up restricted the search.
TEST(DllSearch, TheCurrentFolderIsNotSearched) {
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring folder(program);
  folder.resize(folder.find_last_of(L'\\'));
  ktest::TempDir dir;
  const std::wstring planted = dir.File(L"kprobe_planted.dll");
  // Any DLL of ours will do: the OpenGL loader placed beside the tests.
  ASSERT_TRUE(CopyFileW((folder + L"\\glew32.dll").c_str(), planted.c_str(), FALSE));
  wchar_t before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));

  HMODULE found = LoadLibraryW(L"kprobe_planted.dll");
  const bool searchedBefore = found != nullptr;
  if (found) FreeLibrary(found);
  EXPECT_TRUE(RestrictDllSearch());
  found = LoadLibraryW(L"kprobe_planted.dll");
  const bool searchedAfter = found != nullptr;
  if (found) FreeLibrary(found);
  // A DLL named by its full path still loads, as the components are.
  found = LoadLibraryExW(planted.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const bool fullPath = found != nullptr;
  if (found) FreeLibrary(found);

  // The rest of the tests run with the system's default search again.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"));
  if (setDefault)
    setDefault(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS |
               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  SetDllDirectoryW(nullptr);
  SetCurrentDirectoryW(before);
  EXPECT_TRUE(searchedBefore);  // the fixture works: the folder was searched by default
  EXPECT_FALSE(searchedAfter);
  EXPECT_TRUE(fullPath);
}

}  // namespace
