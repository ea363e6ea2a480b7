// Helpers for the unit tests: a private temporary folder per test and the
// path of a module's checked-in test data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Maps HKEY_CURRENT_USER of the test process onto a fresh test-only key
// ("Software\Qorvel Software\Kestrova\<name>" of the real hive), so that
// tests of fixed settings sections never touch other values; the mapping is
// undone and the key deleted when the object goes away.
class PrivateUserHive {
 public:
  explicit PrivateUserHive(const wchar_t* name);
  ~PrivateUserHive();
  PrivateUserHive(const PrivateUserHive&) = delete;
  PrivateUserHive& operator=(const PrivateUserHive&) = delete;

  // False when the key could not be made or mapped.
  bool IsActive() const { return active_; }

 private:
  std::wstring path_;
  void* key_ = nullptr;
  bool active_ = false;
};

// The folder named by an environment variable, as a Windows path (a Unix
// path through Wine's Z: drive); empty when the variable is not set.
std::wstring FolderFromEnvironment(const wchar_t* variable);

// The module's tests/data folder, from KESTROVA_TEST_DATA, as a Windows path.
std::wstring DataPath(const std::wstring& name);

// FNV-1a over the samples' bits: equal for bit-identical sound only.
uint64_t SampleChecksum(const std::vector<float>& samples);

// Reads or writes a whole file; false on failure.
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The same, writing over the file in place (made when missing) and cutting it
// to the new length: under Wine this takes about a third of the time of
// making the file anew, which counts for tests that write thousands of inputs.
bool OverwriteFileBytes(const std::wstring& path, const std::string& bytes);

// Dispatches the calling thread's messages until done() answers true or ms
// milliseconds have passed; answers done() at the end.
bool PumpMessagesUntil(const std::function<bool()>& done, unsigned ms);

// The private memory the process has committed, summed region by region: the
// heap's own blocks and the large blocks it maps apart from them, which a
// delta around a call counts exactly (the system's memory figures are fixed
// values under Wine). Memory the heap keeps after a free counts too; in a
// program under the guarded heap, HeldPrivateBytes (KGuardedHeap.h) leaves
// out the pages that heap keeps.
uint64_t CommittedPrivateBytes();

// Points the test program's imports of the named function (in every DLL it
// imports them from) at replacement; answers the function imported before,
// null when the program does not import it. The module libraries are linked
// into the program, so their calls go through these imports too. Allocates
// nothing (the guarded heap patches with it).
void* PatchProgramImport(const char* name, void* replacement);

}  // namespace ktest

namespace ktest {

// GDI+ started for the lifetime of the object (the program starts it
// itself; test programs that draw through GDI+ hold one of these).
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

  bool Started() const { return token_ != 0; }

 private:
  unsigned long long token_ = 0;
};

}  // namespace ktest
