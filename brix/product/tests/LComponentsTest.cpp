#include "product/LComponents.h"

#include "gen/LString.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

// KESTROVA_COMPONENTS_DIR set (or, with "", removed) for one test and put
// back afterwards.
class ComponentsVariable {
 public:
  explicit ComponentsVariable(const std::wstring& value) {
    const DWORD n = GetEnvironmentVariableW(kName, saved_, L_TEXT_BUFFER);
    had_ = n > 0 && n < L_TEXT_BUFFER;
    SetEnvironmentVariableW(kName, value.empty() ? nullptr : value.c_str());
  }
  ~ComponentsVariable() { SetEnvironmentVariableW(kName, had_ ? saved_ : nullptr); }

 private:
  static constexpr const wchar_t* kName = L"KESTROVA_COMPONENTS_DIR";
  wchar_t saved_[L_TEXT_BUFFER] = L"";
  bool had_ = false;
};

// The folder "components" beside this test program, as an installed
// program has it, with a library and a folder of programs of made-up names;
// they go (and the folder too, when the test made it) afterwards.
class ComponentsBesideProgram {
 public:
  ComponentsBesideProgram() {
    wchar_t self[L_TEXT_BUFFER];
    const DWORD n = GetModuleFileNameW(nullptr, self, L_TEXT_BUFFER);
    std::wstring program(self, n < L_TEXT_BUFFER ? n : 0);
    folder_ = program.substr(0, program.find_last_of(L"\\/")) + L"\\components";
    made_ = CreateDirectoryW(folder_.c_str(), nullptr) != 0;
    ktest::WriteFileBytes(Library(), "MZ");
    CreateDirectoryW((folder_ + L"\\kestrova-beside-tools").c_str(), nullptr);
  }
  ~ComponentsBesideProgram() {
    DeleteFileW(Library().c_str());
    RemoveDirectoryW((folder_ + L"\\kestrova-beside-tools").c_str());
    if (made_) RemoveDirectoryW(folder_.c_str());
  }
  const std::wstring& Folder() const { return folder_; }
  std::wstring Library() const { return folder_ + L"\\kestrova-beside-probe.dll"; }

 private:
  std::wstring folder_;
  bool made_ = false;
};

std::wstring PathOf(const wchar_t* name) {
  wchar_t path[L_TEXT_BUFFER] = L"x";
  if (!GetComponentPath(name, path)) return path[0] ? L"(false with a path)" : L"";
  return path;
}

// A component nobody registered is found in "components" beside the running
// program, as the installed program finds its own; the variable the tests
// set names another folder, which then replaces that one.
TEST(LComponents, UnregisteredComponentsBesideTheProgramOrInTheNamedFolder) {
  ComponentsBesideProgram beside;
  ktest::TempDir named;
  ASSERT_TRUE(ktest::WriteFileBytes(named.File(L"kestrova-named-probe.dll"), "MZ"));

  struct Case {
    const char* what;
    bool variableSet;
    const wchar_t* name;
    std::wstring expected;  // "" when not found
  } cases[] = {
      {"a library beside the program", false, L"kestrova-beside-probe", beside.Library()},
      {"a folder of programs beside the program", false, L"kestrova-beside-tools",
       beside.Folder() + L"\\kestrova-beside-tools\\"},
      {"the named folder is not looked in without the variable", false, L"kestrova-named-probe", L""},
      {"the named folder's library", true, L"kestrova-named-probe", named.File(L"kestrova-named-probe.dll")},
      {"the variable replaces the folder beside the program", true, L"kestrova-beside-probe", L""},
      {"nor is a folder of programs found there", true, L"kestrova-beside-tools", L""},
      {"a name in neither", false, L"kestrova-nowhere-probe", L""},
  };
  for (const Case& c : cases) {
    ComponentsVariable variable(c.variableSet ? named.Path() : L"");
    EXPECT_EQ(PathOf(c.name), c.expected) << c.what;
  }
}

// An uninstall's removal of the components under a stand-in for Program
// Files: the maker's folder goes when the components were all that was left
// in it (its program's folder went first), and stays with whatever else it
// holds.
TEST(LComponents, RemovingTheComponentsTakesTheEmptiedMakerFolderAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<std::wstring> files;  // under the stand-in for Program Files
    std::vector<std::wstring> kept;   // "" for none: the maker folders go
  } cases[] = {
      {"only the shared components (the suite's menu extension)",
       {L"Qorvel Software\\Components\\Shared\\shellmenu\\shellmenu.dll"},
       {}},
      {"components of both maker names",
       {L"Qorvel Software\\Components\\x264enc5\\x264enc5.exe", L"Qorvel Merivane\\Components\\a.dll"},
       {}},
      {"another program of the maker",
       {L"Qorvel Software\\Components\\Shared\\shellmenu\\shellmenu.dll", L"Qorvel Software\\Sonnari\\Sonnari.exe"},
       {L"Qorvel Software\\Sonnari\\Sonnari.exe"}},
      {"a file of someone else's in the maker's folder",
       {L"Qorvel Software\\Components\\a.dll", L"Qorvel Software\\readme.txt"},
       {L"Qorvel Software\\readme.txt"}},
      {"no components at all: an empty maker folder is none of this step's business",
       {L"Qorvel Software\\Lumetto\\"},
       {L"Qorvel Software\\Lumetto"}},
  };
  for (const Case& c : cases) {
    ktest::TempDir base;
    for (const std::wstring& file : c.files) {
      const std::wstring path = base.File(file);
      const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
      ASSERT_TRUE(CreateFolderTree(folder.c_str()) || IsFolder(folder.c_str())) << c.what;
      if (path.back() != L'\\') {
        ASSERT_TRUE(ktest::WriteFileBytes(path, "MZ")) << c.what;
      }
    }
    RemoveMakerComponentsUnder(base.Path().c_str());
    for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"})
      EXPECT_FALSE(PathExists(base.File(std::wstring(maker) + L"\\Components").c_str())) << c.what;
    for (const std::wstring& kept : c.kept) EXPECT_TRUE(PathExists(base.File(kept).c_str())) << c.what;
    if (c.kept.empty()) {
      EXPECT_FALSE(PathExists(base.File(L"Qorvel Software").c_str())) << c.what;
      EXPECT_FALSE(PathExists(base.File(L"Qorvel Merivane").c_str())) << c.what;
    }
  }
}

}  // namespace
