/*
 * Builds names for temporary files and folders, and tests whether a folder can be written to or a
 * lock can be taken. Names combine process or thread ids with a running number, and candidates are
 * tried until one is not in use. The file name functions only choose a path and leave creation to
 * the caller, whereas CreateUniqueTempFolder also creates its folder.
 */
#include "gen/LPath.h"
#include "gen/LString.h"

#include "LPathInternal.h"

#include "gen/LFile.h"

#include <cwchar>

using lpath_detail::JoinChild;

namespace {

void FormatNumber(wchar_t* out, unsigned long long value, int radix) { _ui64tow(value, out, radix); }

}  // namespace

// ---------------------------------------------------------------------------
// Temporary and unique names

namespace {

// Bounds the searches for a free name; a folder that cannot take any of these
// names (for example because the path is too long to tell them apart) fails.
constexpr int kMaxNameAttempts = 100000;

// Shared by all threads of the process. It starts at -1 so that the first increment yields 0.
volatile LONG g_uniqueCounter = -1;

bool GetUserTempFolder(wchar_t* destination) {
  const DWORD n = GetTempPathW(static_cast<DWORD>(L_PATH_UNITS), destination);
  // A result at or above the buffer size is the length needed, not a path that was written.
  if (n == 0 || n >= L_PATH_UNITS) {
    destination[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool CreateUniqueTempFolder(wchar_t* destination) {
  destination[0] = 0;
  wchar_t temp[L_PATH_UNITS];
  if (!GetUserTempFolder(temp)) return false;
  wchar_t thread[24];
  FormatNumber(thread, GetCurrentThreadId(), 10);
  // Numbers restart at 1 on each call, so folders left by earlier calls on this thread are stepped
  // over: if 1 and 2 exist, 3 is created.
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    wchar_t number[24], name[64] = L"Kestrova-";
    FormatNumber(number, static_cast<unsigned long long>(n), 10);
    wcscat(name, thread);
    wcscat(name, L"-");
    wcscat(name, number);
    if (!JoinChild(destination, temp, name)) break;
    if (!PathExists(destination)) return CreateDirectoryW(destination, nullptr) != 0;
  }
  destination[0] = 0;
  return false;
}

bool MakeUniqueFilePath(const wchar_t* folder, wchar_t* destination, const wchar_t* suffix) {
  wchar_t process[24], thread[24];
  FormatNumber(process, GetCurrentProcessId(), 10);
  FormatNumber(thread, GetCurrentThreadId(), 10);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    wchar_t number[24], name[96] = L"";
    // The atomic increment gives each call a number of its own, even for threads working at the
    // same moment.
    FormatNumber(number, static_cast<unsigned long long>(InterlockedIncrement(&g_uniqueCounter)), 10);
    wcscat(name, process);
    wcscat(name, L"-");
    wcscat(name, thread);
    wcscat(name, L"-");
    wcscat(name, number);
    JoinPathWithSuffix(destination, folder, name, suffix);
    if (!PathExists(destination)) return true;
  }
  destination[0] = 0;
  return false;
}

void GetLongTempFolder(wchar_t* folder260) {
  wchar_t shortForm[L_TEXT_BUFFER];
  const DWORD n = GetTempPathW(L_TEXT_BUFFER, shortForm);
  if (n == 0 || n >= L_TEXT_BUFFER) {
    folder260[0] = 0;
    return;
  }
  // When the long form is unavailable or does not fit, the path from GetTempPathW is used as it
  // is.
  const DWORD m = GetLongPathNameW(shortForm, folder260, L_TEXT_BUFFER);
  if (m == 0 || m >= L_TEXT_BUFFER) CopyStringBoundedW260(shortForm, folder260);
}

bool MakeTempFilePath(wchar_t* destination) {
  wchar_t temp[L_PATH_UNITS];
  if (!GetUserTempFolder(temp)) {
    destination[0] = 0;
    return false;
  }
  return MakeUniqueFilePath(temp, destination, L".tmp");
}

// Tries it out by creating and deleting a small file, named after the thread id so that threads do
// not collide.
bool IsFolderWritable(const wchar_t* folder) {
  wchar_t name[40], path[L_PATH_UNITS];
  FormatNumber(name, GetCurrentThreadId(), 16);
  wcscat(name, L"__wt");
  if (!folder || !JoinChild(path, folder, name)) return false;
  HANDLE probe = CreateFileRetry(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, L_RETRY_TEXT_MS);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  DeleteFileW(path);
  return true;
}

// The file is opened without sharing, so a second holder gets a sharing violation, the one failure
// reported as false. After other failures the result is true with no handle attached. Closing the
// handle deletes the file and ends the lock.
bool AcquireLockFile(LFile& lock, const wchar_t* path) {
  lock.Close();
  wchar_t lockPath[L_PATH_UNITS];
  ChangeFileExtension(path, lockPath, L".lck");
  HANDLE handle = CreateFileW(lockPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  lock.Attach(handle);
  return true;
}
