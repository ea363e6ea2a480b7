// Helpers for the unit tests: a private temporary folder per test and the
// path of a module's checked-in test data.
#pragma once

#include <functional>
#include <string>

namespace ktest {

// A fresh folder under the (throw-away) temporary folder, deleted with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& Path() const { return path_; }
  // Path() + "\\" + name.
  std::wstring File(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// The module's tests/data folder, from KESTROVA_TEST_DATA, as a Windows path.
std::wstring DataPath(const std::wstring& name);

// Reads or writes a whole file; false on failure.
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Dispatches the calling thread's messages until done() answers true or ms
// milliseconds have passed; answers done() at the end.
bool PumpMessagesUntil(const std::function<bool()>& done, unsigned ms);

}  // namespace ktest
