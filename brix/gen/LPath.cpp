#include "gen/LPath.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <initializer_list>

#include <cstdarg>
#include <ctime>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

namespace {

constexpr size_t kLast = L_PATH_UNITS - 1;  // longest text a path buffer holds

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiAlnum(wchar_t c) { return IsAsciiLetter(c) || (c >= L'0' && c <= L'9'); }

const wchar_t* OrEmpty(const wchar_t* text) { return text ? text : L""; }

// Copies at most limit units of source and terminates; returns the count.
size_t CopyCut(wchar_t* destination, const wchar_t* source, size_t limit) {
  return static_cast<size_t>(CopyStringBoundedW(source, destination, static_cast<int>(limit + 1)));
}

// Appends to a path buffer holding length units, keeping at most kLast.
size_t AppendCut(wchar_t* destination, size_t length, const wchar_t* text) {
  return length + CopyCut(destination + length, text, kLast - length);
}

// Index of the last separator among the first limit units, or -1.
ptrdiff_t LastSeparator(const wchar_t* path, size_t limit) {
  ptrdiff_t last = -1;
  for (size_t i = 0; i < limit && path[i]; ++i)
    if (IsSeparator(path[i])) last = static_cast<ptrdiff_t>(i);
  return last;
}

// Start of the file name: after the last separator or drive colon.
const wchar_t* FileNameStart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (IsSeparator(*p) || *p == L':') name = p + 1;
  return name;
}

// folder + "\" + name when it fits 260 units; false (and nothing usable)
// when it would be cut, so that walks never act on a shortened path.
bool JoinChild(wchar_t* destination, const wchar_t* folder, const wchar_t* name) {
  const size_t folderLength = wcslen(folder);
  const bool needsSeparator = folderLength > 0 && !IsSeparator(folder[folderLength - 1]);
  if (folderLength + (needsSeparator ? 1 : 0) + wcslen(name) > kLast) return false;
  JoinPath(destination, folder, name);
  return true;
}

void FormatNumber(wchar_t* out, unsigned long long value, int radix) { _ui64tow(value, out, radix); }

}  // namespace

// ---------------------------------------------------------------------------
// Fixed-buffer text and numbers

namespace {

template <typename Char>
int FormatFixed(int count, Char* destination, const Char* format, va_list args,
                int (*core)(LBasicFixedText<Char>*, const Char*, va_list)) {
  if (count < 1 || !destination) return 0;
  LBasicFixedText<Char> out(destination, count);
  core(&out, format, args);
  out.Finish();
  return out.count;
}

}  // namespace

int FormatStringW(int count, wchar_t* destination, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatFixed(count, destination, format, args, FormatIntoBufferW);
  va_end(args);
  return n;
}

int FormatStringA(int count, char* destination, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatFixed(count, destination, format, args, FormatIntoBufferA);
  va_end(args);
  return n;
}

bool ParseUnsignedW(const wchar_t* text, size_t* out) {
  if (!text) return false;
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  if (*text == L'+') ++text;
  if (*text < L'0' || *text > L'9') return false;
  size_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    const size_t digit = static_cast<size_t>(*text - L'0');
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  if (out) *out = value;
  return true;
}

uint32_t ParseHexA(const char* text) {
  uint32_t value = 0;
  for (; text && *text; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * 16 + digit;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Path parts

void GetParentFolder(wchar_t* destination, const wchar_t* path) {
  path = OrEmpty(path);
  const ptrdiff_t last = LastSeparator(path, L_PATH_UNITS);
  if (last == 0 && path[0] == L'/') {
    CopyCut(destination, L"/", kLast);
    return;
  }
  const size_t n = last < 0 ? 0 : static_cast<size_t>(last);
  for (size_t i = 0; i < n && i < kLast; ++i) destination[i] = path[i];
  destination[n < kLast ? n : kLast] = 0;
}

void GetFileNameOfPath(wchar_t* destination, const wchar_t* path) {
  CopyCut(destination, FileNameStart(OrEmpty(path)), kLast);
}

void GetFileExtension(wchar_t* destination, const wchar_t* path) {
  const wchar_t* dot = wcsrchr(FileNameStart(OrEmpty(path)), L'.');
  CopyCut(destination, dot ? dot : L"", kLast);
}

void GetFileBaseName(const wchar_t* path, wchar_t* destination) {
  const size_t n = CopyCut(destination, FileNameStart(OrEmpty(path)), kLast);
  for (size_t i = n; i > 1; --i)
    if (destination[i - 1] == L'.') {
      destination[i - 1] = 0;
      return;
    }
}

void ChangeFileExtension(const wchar_t* path, wchar_t* destination, const wchar_t* suffix) {
  wchar_t work[L_PATH_UNITS];
  size_t n = CopyCut(work, path, kLast);
  const ptrdiff_t separator = LastSeparator(work, L_PATH_UNITS);
  for (size_t i = n; i > 0 && static_cast<ptrdiff_t>(i - 1) > separator; --i)
    if (work[i - 1] == L'.' && i - 1 > 0) {
      n = i - 1;
      work[n] = 0;
      break;
    }
  AppendCut(work, n, suffix);
  CopyCut(destination, work, kLast);
}

void GetPathRoot(const wchar_t* path, wchar_t* destination) {
  path = OrEmpty(path);
  size_t i = 0;
  while (i < kLast && IsAsciiAlnum(path[i])) ++i;
  if (i > 0 && i + 2 <= kLast && path[i] == L':' && IsSeparator(path[i + 1])) {
    wchar_t root[L_PATH_UNITS];
    for (size_t k = 0; k < i + 2; ++k) root[k] = path[k];
    root[i + 2] = 0;
    CopyCut(destination, root, kLast);
  } else {
    CopyCut(destination, path[0] == L'/' ? L"/" : L"", kLast);
  }
}

void GetVolumeRoot(const wchar_t* path, wchar_t* destination) {
  wchar_t work[L_PATH_UNITS];
  size_t n = CopyCut(work, path, kLast);
  for (size_t i = 2; i < n; ++i)
    if (IsSeparator(work[i])) {
      n = i + 1;
      work[n] = 0;
      break;
    }
  if (n > 0 && !IsAsciiLetter(work[0]) && IsSeparator(work[n - 1])) work[--n] = 0;
  CopyCut(destination, work, kLast);
}

wchar_t* JoinPathWithSuffix(wchar_t* destination, const wchar_t* folder, const wchar_t* name, const wchar_t* suffix) {
  size_t n;
  if (destination != folder) {
    n = CopyCut(destination, folder, kLast - 1);
  } else {
    n = wcsnlen(destination, kLast - 1);
    destination[n] = 0;
  }
  if (n > 0 && !IsSeparator(destination[n - 1])) {
    destination[n++] = L'\\';
    destination[n] = 0;
  }
  n = AppendCut(destination, n, name);
  AppendCut(destination, n, suffix);
  return destination;
}

wchar_t* JoinPath(wchar_t* destination, const wchar_t* folder, const wchar_t* name) {
  return JoinPathWithSuffix(destination, folder, name, L"");
}

bool MakeRelativePath(const wchar_t* folder, wchar_t* destination, const wchar_t* path) {
  destination[0] = 0;
  wchar_t from[L_PATH_UNITS];
  const size_t n = CopyCut(from, folder, kLast);
  const bool driveRoot = n == 3 && IsAsciiLetter(from[0]) && from[1] == L':';
  if (n > 0 && IsSeparator(from[n - 1]) && !driveRoot) from[n - 1] = 0;
  wchar_t relative[L_PATH_UNITS] = L"";
  if (!path || !*path || !PathRelativePathToW(relative, from, FILE_ATTRIBUTE_DIRECTORY, path, FILE_ATTRIBUTE_NORMAL))
    return false;
  const wchar_t* start = relative;
  if (start[0] == L'.' && IsSeparator(start[1])) start += 2;
  CopyCut(destination, start, kLast);
  return true;
}

void ResolveRelativePath(const wchar_t* relative, wchar_t* destination, const wchar_t* folder) {
  relative = OrEmpty(relative);
  bool absolute = IsSeparator(relative[0]);
  for (const wchar_t* p = relative; *p && !IsSeparator(*p) && !absolute; ++p)
    if (*p == L':') absolute = true;
  if (absolute) {
    CopyCut(destination, relative, kLast);
    return;
  }
  const wchar_t* base = OrEmpty(folder);
  wchar_t work[L_PATH_UNITS];
  bool copied = false;
  const wchar_t* rest = relative;
  while (rest[0] == L'.') {
    if (IsSeparator(rest[1])) {
      rest += 2;
    } else if (rest[1] == L'.' && IsSeparator(rest[2])) {
      if (!copied) {
        CopyCut(work, base, kLast);
        base = work;
        copied = true;
      }
      const size_t n = wcslen(work);
      if (n < 2) break;
      // The last folder name goes; a separator at the very end does not count.
      for (size_t i = n - 1; i > 0; --i)
        if (IsSeparator(work[i - 1])) {
          work[i - 1] = 0;
          break;
        }
      rest += 3;
    } else {
      break;
    }
  }
  JoinPath(destination, base, rest);
}

// ---------------------------------------------------------------------------
// File names

bool IsReservedDeviceName(const wchar_t* name) {
  if (!name) return false;
  wchar_t stem[5];
  size_t n = 0;
  for (; name[n] && name[n] != L'.'; ++n) {
    if (n == 4) return false;
    const wchar_t c = name[n];
    stem[n] = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  }
  stem[n] = 0;
  if (n == 3)
    return !wcscmp(stem, L"aux") || !wcscmp(stem, L"con") || !wcscmp(stem, L"nul") || !wcscmp(stem, L"prn");
  if (n == 4 && stem[3] >= L'1' && stem[3] <= L'9') {
    stem[3] = 0;
    return !wcscmp(stem, L"com") || !wcscmp(stem, L"lpt");
  }
  return false;
}

namespace {

bool IsForbiddenNameChar(wchar_t c) { return c && wcschr(L":*?\"<>|\\/", c) != nullptr; }

}  // namespace

LFileNameCheck ValidateFileName(const wchar_t* name) {
  if (!name || !*name) return L_FILE_NAME_BLANK;
  const size_t n = wcsnlen(name, L_PATH_UNITS);
  if (n > kLast) return L_FILE_NAME_TOO_LONG;
  if (name[n - 1] == L' ' || name[n - 1] == L'.') return L_FILE_NAME_BAD_END;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] < 32) return L_FILE_NAME_CONTROL_CHAR;
    if (IsForbiddenNameChar(name[i])) return L_FILE_NAME_FORBIDDEN_CHAR;
  }
  if (IsReservedDeviceName(name)) return L_FILE_NAME_RESERVED;
  return L_FILE_NAME_OK;
}

bool GetFileNameError(const wchar_t* name, wchar_t* message) {
  const wchar_t* text;
  switch (ValidateFileName(name)) {
    case L_FILE_NAME_OK: text = L""; break;
    case L_FILE_NAME_BLANK: text = L"File name is blank. Please provide a file name."; break;
    case L_FILE_NAME_TOO_LONG: text = L"File name may not be more than 260 characters long"; break;
    case L_FILE_NAME_BAD_END: text = L"File name may not end with a space or period"; break;
    case L_FILE_NAME_CONTROL_CHAR: text = L"File name may not contain control characters"; break;
    case L_FILE_NAME_FORBIDDEN_CHAR:
      text = L"File name may not contain characters < > : \" / \\ | ? *";
      break;
    case L_FILE_NAME_RESERVED: text = L"File name is reserved for use by the operating system"; break;
    default: text = L"Invalid file name"; break;
  }
  CopyCut(message, text, kLast);
  return !*text;
}

bool MakeValidFileName(const wchar_t* name, wchar_t* destination) {
  size_t n = 0;
  for (const wchar_t* p = OrEmpty(name); *p && n < kLast; ++p)
    if (*p >= 32 && !IsForbiddenNameChar(*p)) destination[n++] = *p;
  while (n > 0 && (destination[n - 1] == L' ' || destination[n - 1] == L'.')) --n;
  destination[n] = 0;
  if (IsReservedDeviceName(destination)) destination[0] = 0;
  return destination[0] != 0;
}

// ---------------------------------------------------------------------------
// Temporary and unique names

namespace {

// Bounds the searches for a free name; a folder that cannot take any of these
// names (for example because the path is too long to tell them apart) fails.
constexpr int kMaxNameAttempts = 100000;

volatile LONG g_uniqueCounter = -1;

bool GetUserTempFolder(wchar_t* destination) {
  const DWORD n = GetTempPathW(static_cast<DWORD>(L_PATH_UNITS), destination);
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

bool MakeTempFilePath(wchar_t* destination) {
  wchar_t temp[L_PATH_UNITS];
  if (!GetUserTempFolder(temp)) {
    destination[0] = 0;
    return false;
  }
  return MakeUniqueFilePath(temp, destination, L".tmp");
}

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

bool AcquireLockFile(LFile& lock, const wchar_t* path) {
  lock.Close();
  wchar_t lockPath[L_PATH_UNITS];
  ChangeFileExtension(path, lockPath, L".lck");
  HANDLE handle = CreateFileW(lockPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  lock.Attach(handle);
  return true;
}

// ---------------------------------------------------------------------------
// Application-data folders

namespace {

bool GetShellFolder(int csidl, wchar_t* destination) {
  destination[0] = 0;
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, destination))) destination[0] = 0;
  return destination[0] != 0;
}

bool GetShellFolderOrDocuments(int csidl, wchar_t* destination) {
  return GetShellFolder(csidl, destination) || GetShellFolder(CSIDL_PERSONAL, destination);
}

// Creates folder\name when missing and gives it the shared access.
bool EnsureSharedLevel(wchar_t* path, const wchar_t* folder, const wchar_t* name) {
  if (!JoinChild(path, folder, name)) return false;
  if (!PathExists(path) && CreateDirectoryW(path, nullptr)) SetSharedFolderAccess(path);
  return IsFolder(path);
}

}  // namespace

bool GetAppDataPath(wchar_t* destination) { return GetShellFolder(CSIDL_APPDATA, destination); }
bool GetVideosFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYVIDEO, destination); }
bool GetMusicFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYMUSIC, destination); }
bool GetPicturesFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYPICTURES, destination); }
bool GetCommonProgramsFolder(wchar_t* destination) { return GetShellFolder(CSIDL_COMMON_PROGRAMS, destination); }
bool GetProgramsFolder(wchar_t* destination) { return GetShellFolder(CSIDL_PROGRAMS, destination); }

bool GetAppDataFolder(wchar_t* destination) {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS];
  if (!GetAppDataPath(base) || !JoinChild(maker, base, L_MAKER_FOLDER) ||
      !JoinChild(destination, maker, L_PRODUCT_FOLDER)) {
    destination[0] = 0;
    return false;
  }
  CreateDirectoryW(maker, nullptr);
  return CreateDirectoryW(destination, nullptr) != 0;
}

bool CreateAppDataSubfolder(const wchar_t* name, wchar_t* destination) {
  wchar_t product[L_PATH_UNITS];
  GetAppDataFolder(product);
  if (!product[0] || !name || !*name || !JoinChild(destination, product, name)) {
    destination[0] = 0;
    return false;
  }
  return CreateDirectoryW(destination, nullptr) != 0;
}

bool GetCommonAppDataFolder(wchar_t* destination) {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS];
  if (!GetShellFolder(CSIDL_COMMON_APPDATA, base) || !EnsureSharedLevel(maker, base, L_MAKER_FOLDER) ||
      !EnsureSharedLevel(destination, maker, L_PRODUCT_FOLDER)) {
    destination[0] = 0;
    return false;
  }
  return true;
}

bool GetCommonAppDataPath(wchar_t* destination, const wchar_t* name) {
  wchar_t product[L_PATH_UNITS];
  if (!name || !*name || !GetCommonAppDataFolder(product) || !EnsureSharedLevel(destination, product, name)) {
    destination[0] = 0;
    return false;
  }
  return true;
}

PACL BuildSharedFolderAcl(void* buffer, DWORD size) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
  PSID system = nullptr, admins = nullptr, users = nullptr, creator = nullptr;
  bool ok = buffer &&
            AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
            AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                     0, 0, 0, &admins) &&
            AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0,
                                     0, 0, 0, &users) &&
            AllocateAndInitializeSid(&creatorAuthority, 1, SECURITY_CREATOR_OWNER_RID, 0, 0, 0, 0, 0, 0, 0, &creator);
  PACL acl = static_cast<PACL>(buffer);
  constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  // Users read everything and may add files and folders to the folders (not
  // inherited by files, so nobody's files become writable for others); the
  // creator of a file or folder gets full control of it.
  ok = ok && InitializeAcl(acl, size, ACL_REVISION) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, system) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, admins) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, users) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit | INHERIT_ONLY_ACE, GENERIC_ALL, creator);
  for (PSID sid : {system, admins, users, creator})
    if (sid) FreeSid(sid);
  return ok ? acl : nullptr;
}

bool SetSharedFolderAccess(const wchar_t* path) {
  alignas(8) uint8_t buffer[L_SHARED_ACL_BYTES];
  PACL acl = BuildSharedFolderAcl(buffer, sizeof buffer);
  SECURITY_DESCRIPTOR descriptor;
  return acl && path && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
         SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &descriptor);
}

bool DeleteCommonAppDataFolder() {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS], product[L_PATH_UNITS];
  if (!GetShellFolder(CSIDL_COMMON_APPDATA, base) || !JoinChild(maker, base, L_MAKER_FOLDER) ||
      !JoinChild(product, maker, L_PRODUCT_FOLDER))
    return false;
  const bool removed = DeleteFolderTreeRetry(product, L_RETRY_MOVE_MS);
  RemoveDirectoryW(maker);
  return removed;
}

// ---------------------------------------------------------------------------
// Folder trees

namespace {

enum class DeleteMode { kPlain, kNormalAttributes, kRetry };

bool DeleteOneFile(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  if (mode == DeleteMode::kNormalAttributes) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (mode == DeleteMode::kRetry) return DeleteFileRetry(budgetMs, path);
  return DeleteFileW(path) != 0;
}

bool RemoveOneFolder(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  if (mode != DeleteMode::kRetry) return RemoveDirectoryW(path) != 0;
  return RetryWithPauses(
      budgetMs, [&] { return RemoveDirectoryW(path) != 0; },
      [](DWORD error) { return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND; });
}

bool IsReparsePoint(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool DeleteTree(const wchar_t* path, DeleteMode mode, uint32_t budgetMs) {
  if (!path || !*path) return false;
  // A link to a folder is removed as a link; what it points to stays.
  if (IsReparsePoint(path)) return RemoveOneFolder(path, mode, budgetMs);
  LFindFile find;
  for (find.First(path, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    wchar_t child[L_PATH_UNITS];
    if (!JoinChild(child, path, find.Name())) continue;
    if (!find.IsFolder()) DeleteOneFile(child, mode, budgetMs);
    else if (find.IsReparsePoint()) RemoveOneFolder(child, mode, budgetMs);
    else DeleteTree(child, mode, budgetMs);
  }
  return RemoveOneFolder(path, mode, budgetMs);
}

}  // namespace

bool CreateFolderTree(const wchar_t* path) {
  if (!path || !*path) return false;
  wchar_t folder[L_PATH_UNITS], parent[L_PATH_UNITS];
  size_t n = CopyCut(folder, path, kLast);
  if (n > 1 && IsSeparator(folder[n - 1])) folder[--n] = 0;
  GetParentFolder(parent, folder);
  if (parent[0] && !PathExists(parent)) CreateFolderTree(parent);
  return CreateDirectoryW(folder, nullptr) != 0;
}

bool CopyFolderTree(const wchar_t* source, const wchar_t* target) {
  if (!IsFolder(source)) return false;
  if (!IsFolder(target) && !CreateFolderTree(target)) return false;
  bool ok = true;
  LFindFile find;
  for (find.First(source, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    wchar_t from[L_PATH_UNITS], to[L_PATH_UNITS];
    if (find.IsReparsePoint() || !JoinChild(from, source, find.Name()) || !JoinChild(to, target, find.Name())) {
      ok = false;
      continue;
    }
    if (find.IsFolder()) {
      CreateDirectoryW(to, nullptr);
      ok = CopyFolderTree(from, to) && ok;
    } else {
      ok = CopyFileW(from, to, FALSE) && ok;
    }
  }
  return ok;
}

bool DeleteFolderRecursive(const wchar_t* path) { return DeleteTree(path, DeleteMode::kPlain, 0); }
bool DeleteFolderTree(const wchar_t* path) { return DeleteTree(path, DeleteMode::kNormalAttributes, 0); }
bool DeleteFolderTreeRetry(const wchar_t* path, uint32_t budgetMs) {
  return DeleteTree(path, DeleteMode::kRetry, budgetMs);
}

bool DeleteFolderFiles(const wchar_t* path) {
  if (!path || !*path) return false;
  LFindFile find;
  for (find.First(path, L"*"); find.IsOpen(); find.Next()) {
    wchar_t child[L_PATH_UNITS];
    if (!find.IsFolder() && JoinChild(child, path, find.Name())) DeleteFileW(child);
  }
  return RemoveDirectoryW(path) != 0;
}

int DeleteOldFiles(LCancelCheck& progress, const wchar_t* folder, uint32_t ageSeconds) {
  if (!folder || !*folder || !IsFolder(folder)) return 2;
  progress.SetText(L"Please wait...", 0);
  if (progress.IsCancelled()) return 1;
  int count = 0;
  LFindFile find;
  for (find.First(folder, L"*"); find.IsOpen(); find.Next()) count += find.IsDotEntry() ? 0 : 1;
  if (count == 0) return 0;
  const time_t now = time(nullptr);
  const double share = 1.0 / count;
  double done = 0;
  for (find.First(folder, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    if (progress.IsCancelled()) return 1;  // the search closes with `find`
    wchar_t child[L_PATH_UNITS];
    // Links to folders are not entered: what they point to is not ours.
    if (JoinChild(child, folder, find.Name()) && !find.IsReparsePoint()) {
      if (find.IsFolder()) {
        LProgressRange range(progress, done, share);
        const int result = DeleteOldFiles(range, child, ageSeconds);
        if (result == 0) RemoveDirectoryW(child);
        if (result == 1) return 1;
      } else {
        const time_t written = GetFileModifiedTime(child);
        if (written != 0 && now - written >= static_cast<time_t>(ageSeconds)) {
          SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(child);
        }
      }
    }
    done += share;
    progress.SetProgress(done);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Disk space

bool QueryFreeDiskSpaceKB(const wchar_t* folder, uint64_t* kb) {
  ULARGE_INTEGER available = {};
  if (!folder || !*folder || !GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) {
    if (kb) *kb = 0;
    return false;
  }
  if (kb) *kb = available.QuadPart / 1024;
  return true;
}

uint64_t GetFreeDiskSpaceKB(const wchar_t* folder) {
  uint64_t kb = 0;
  QueryFreeDiskSpaceKB(folder, &kb);
  return kb;
}

uint32_t GetFreeDiskSpaceKB32(const wchar_t* folder) {
  const uint64_t kb = GetFreeDiskSpaceKB(folder);
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

// ---------------------------------------------------------------------------
// MIME types

const wchar_t* GetMimeType(const wchar_t* extension) {
  static const struct {
    const wchar_t* extension;
    const wchar_t* type;
  } kTypes[] = {
      {L".txt", L"text/plain"},  {L".pdf", L"application/pdf"}, {L".jpeg", L"image/jpeg"},
      {L".jpg", L"image/jpg"},   {L".bmp", L"image/bmp"},       {L".gif", L"image/gif"},
      {L".png", L"image/png"},   {L".mid", L"audio/mid"},       {L".midi", L"audio/mid"},
      {L".mp3", L"audio/mpeg"},  {L".wav", L"audio/vnd.wav"},   {L".mp4", L"video/mp4"},
  };
  if (extension)
    for (const auto& entry : kTypes)
      if (!_wcsicmp(extension, entry.extension)) return entry.type;
  return L"application/octet-stream";
}
