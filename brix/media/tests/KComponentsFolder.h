// The components folder the test run was given (KESTROVA_COMPONENTS_DIR),
// kept while a test points the lookup elsewhere and put back when the keeper
// goes, also when the test ends early on a failed assertion.
#pragma once

#include <windows.h>

#include <string>

namespace ktest {

class KeptComponentsFolder {
 public:
  KeptComponentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder, MAX_PATH);
    saved_ = folder;
  }
  ~KeptComponentsFolder() { Restore(); }
  KeptComponentsFolder(const KeptComponentsFolder&) = delete;
  KeptComponentsFolder& operator=(const KeptComponentsFolder&) = delete;

  void Use(const std::wstring& folder) const { SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder.c_str()); }
  void Restore() const { Use(saved_); }

 private:
  std::wstring saved_;
};

}  // namespace ktest
