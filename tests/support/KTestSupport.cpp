/*
 * Gives the tests their surroundings: fresh folders, a private user registry root, file and memory
 * helpers, timing, a message pump and a GDI+ session. What needs undoing is held by objects whose
 * constructors set it up and whose destructors take it back, so such an object has to outlive the
 * code that relies on it. The free functions keep no state of their own between calls. The
 * registry override and the import patching act on the whole process, not just on the calling
 * test.
 */
#include "KTestSupport.h"
#include "KGrowthRatio.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>

namespace ktest {

TempDir::TempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // Shared by all TempDir objects of the process and raised with an interlocked step, so two
  // threads cannot build the same name.
  static LONG counter = 0;
  // The folder is made fresh, never taken over: a name already there (a
  // process id Wine handed out again, a folder a killed run left behind)
  // moves on to the next, so no test ever writes into, or deletes, another's.
  LARGE_INTEGER tick = {};
  QueryPerformanceCounter(&tick);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[96];
    swprintf(name, 96, L"kestrova-test-%lu-%ld-%llx", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<long>(InterlockedIncrement(&counter)),
             static_cast<unsigned long long>(tick.QuadPart & 0xffffffff));
    path_ = std::wstring(base) + name;
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    // Only a taken name is worth another try; another error, such as a missing parent folder,
    // would come back for the next name too.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  fprintf(stderr, "could not make the test folder %ls (error %lu)\n", path_.c_str(), GetLastError());
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing, and an exception leaving
  // a destructor would end the program.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::wstring TempDir::File(const std::wstring& name) const { return path_ + L"\\" + name; }

PrivateUserHive::PrivateUserHive(const wchar_t* name)
    : path_(std::wstring(L"Software\\Qorvel Software\\Kestrova\\") + name) {
  // Clears what a run that never reached its destructor left under this name, so the test does not
  // read old values.
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  key_ = key;
  // From here on the process's HKEY_CURRENT_USER leads to this key, so path_ reaches the real key
  // again only once the override is lifted.
  active_ = RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
}

PrivateUserHive::~PrivateUserHive() {
  // The override goes first: with it in place, the deletes below would look for path_ inside the
  // private root.
  if (active_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  if (key_) RegCloseKey(static_cast<HKEY>(key_));
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
}

std::wstring FolderFromEnvironment(const wchar_t* variable) {
  wchar_t root[MAX_PATH] = L"";
  GetEnvironmentVariableW(variable, root, MAX_PATH);
  std::wstring path = root;
  // A Unix path is reached through Wine's Z: drive.
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  // "/home/data" has become "Z:/home/data" above and ends as "Z:\home\data". The drive test looks
  // for a forward slash, so it has to come before this loop.
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring DataPath(const std::wstring& name) { return FolderFromEnvironment(L"KESTROVA_TEST_DATA") + L"\\" + name; }

// An FNV-1a hash over each sample's four bytes, lowest first. It compares bit patterns, not
// values: 0.0f and -0.0f give different sums, and so does a changed order.
uint64_t SampleChecksum(const std::vector<float>& samples) {
  uint64_t h = 14695981039346656037ull;
  for (const float v : samples) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
  }
  return h;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts too; it stands first so
  // that the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}

bool OverwriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // A wineserver loaded by a whole test run has once refused to open the file
  // a moment after the reader closed it; a few short waits let it catch up,
  // and a refusal that lasts is reported with its code.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 5 && file == INVALID_HANDLE_VALUE; ++attempt) {
    if (attempt) Sleep(20);
    // OPEN_ALWAYS keeps an existing file and its old length. Writing 4 bytes over a 10-byte file
    // leaves 6 old ones behind them, which SetEndOfFile below cuts off.
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "could not open %ls for writing (error %lu)\n", path.c_str(), GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool ok = bytes.size() <= MAXDWORD &&
                  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && SetEndOfFile(file);
  return CloseHandle(file) && ok;
}

uint64_t CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  // Walks the address space region by region from the bottom; VirtualQuery fails past the last
  // user address, which ends the loop.
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    // Stops the walk if the sum wraps at the top of the address space, which would otherwise start
    // it over.
    if (next <= at) break;
    at = next;
  }
  return total;
}

// Points the program's imports of `name` at `replacement`; answers the
// function imported before, null when the program does not import it.
void* PatchProgramImport(const char* name, void* replacement) {
  // The null name means the program's own image, so calls made from inside DLLs keep their
  // targets.
  uint8_t* image = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  void* before = nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress); d->Name; ++d) {
    // The loader has replaced the entries of FirstThunk with addresses, so names are read from the
    // parallel table and both pointers advance together.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        image + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(image + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old)) continue;
      // The name may be imported through more than one entry: each match is patched, and the first
      // address found is the one returned.
      if (!before) before = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
    }
  }
  return before;
}

// Compares the fastest run of each size, since interruptions only add time. With rounds at 3 it
// measures three times, then up to 15 while the ratio is still at or above kLinearGrowthBound;
// best times of 10 and 25 ticks give 2.5.
double GrowthRatio(const std::function<void()>& small, const std::function<void()>& large, int rounds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const auto timed = [](const std::function<void()>& run) {
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    run();
    QueryPerformanceCounter(&after);
    return after.QuadPart - before.QuadPart;
  };
  LONGLONG smallBest = 0, largeBest = 0;
  const auto ratio = [&] { return double(largeBest) / double(smallBest > 0 ? smallBest : 1); };
  for (int round = 0; round < 5 * rounds && (round < rounds || ratio() >= kLinearGrowthBound); ++round) {
    const LONGLONG s = timed(small), l = timed(large);
    if (round == 0 || s < smallBest) smallBest = s;
    if (round == 0 || l < largeBest) largeBest = l;
  }
  return ratio();
}

bool PumpMessagesUntil(const std::function<bool()>& done, unsigned ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    // Waits at most 10 ms at a time, so done() is asked again even when no message arrives; with 3
    // ms left it waits 3.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now < 10 ? end - now : 10), QS_ALLINPUT);
    MSG message;
    // The queue is emptied on each turn because the wait above does not wake for messages that
    // were already there and seen.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Asked once more, so a condition met during the last slice still counts.
  return done();
}

}  // namespace ktest

namespace ktest {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // The token is kept only after a successful start, so the destructor shuts down only what was
  // started.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) token_ = token;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(static_cast<ULONG_PTR>(token_));
}

}  // namespace ktest
