/*
 * Works on path text: splits, joins and resolves paths, checks or repairs single file names and
 * maps extensions to MIME types. Results go into caller buffers that are taken to hold
 * L_PATH_UNITS units, and a path that is too long is cut at kLast instead of being reported.
 * LastSeparator and FileNameStart find the split points, CopyCut and AppendCut do the bounded
 * writing. GetFileNameError words the verdict of ValidateFileName, which shares the device-name
 * test with MakeValidFileName. Argument order differs: some functions take destination first,
 * others the source.
 */
#include "gen/LPath.h"

#include "LPathInternal.h"

#include <shlwapi.h>

#include <cwchar>

using lpath_detail::CopyCut;
using lpath_detail::IsSeparator;
using lpath_detail::kLast;

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiAlnum(wchar_t c) { return IsAsciiLetter(c) || (c >= L'0' && c <= L'9'); }

const wchar_t* OrEmpty(const wchar_t* text) { return text ? text : L""; }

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

}  // namespace

// ---------------------------------------------------------------------------
// Path parts

void GetParentFolder(wchar_t* destination, const wchar_t* path) {
  path = OrEmpty(path);
  const ptrdiff_t last = LastSeparator(path, L_PATH_UNITS);
  // Without this case /a would give an empty parent instead of /. Otherwise the separator is
  // dropped: C:\a\b.txt gives C:\a, and C:\a gives C: with no backslash.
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

// The dot is part of the result and dots in folder names are ignored: C:\v1.2\a.tar.gz gives .gz,
// C:\v1.2\a gives nothing.
void GetFileExtension(wchar_t* destination, const wchar_t* path) {
  const wchar_t* dot = wcsrchr(FileNameStart(OrEmpty(path)), L'.');
  CopyCut(destination, dot ? dot : L"", kLast);
}

void GetFileBaseName(const wchar_t* path, wchar_t* destination) {
  const size_t n = CopyCut(destination, FileNameStart(OrEmpty(path)), kLast);
  // Stops before index 0, so a leading dot belongs to the name: .profile stays whole, while
  // a.tar.gz becomes a.tar.
  for (size_t i = n; i > 1; --i)
    if (destination[i - 1] == L'.') {
      destination[i - 1] = 0;
      return;
    }
}

// Replaces the extension or, when there is none, appends suffix, which must bring its own dot. The
// text is built in work, so destination may be the same buffer as path.
void ChangeFileExtension(const wchar_t* path, wchar_t* destination, const wchar_t* suffix) {
  wchar_t work[L_PATH_UNITS];
  size_t n = CopyCut(work, path, kLast);
  const ptrdiff_t separator = LastSeparator(work, L_PATH_UNITS);
  // The scan ends at the last separator, so C:\v1.2\a with .txt becomes C:\v1.2\a.txt and the
  // folder's dot is left alone.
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
  // The bound on i + 2 leaves room in root for the colon, the separator and the terminator. C:\x
  // gives C:\, whereas C:x and \\server\x end with an empty root.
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

// Joins in place when destination is folder itself. name and suffix are read after destination has
// been written, so they must not lie in that buffer.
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

// destination is emptied before the inputs are read, so it must be a separate buffer. It stays
// empty on false, for instance when the two paths are on different drives.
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
  // The part before the first dot decides, so CON.txt is reserved too. A fifth unit there rules
  // out a match and keeps stem[4] free for the terminator.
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

// wcschr also finds the terminator of the list, so zero is excluded first.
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

// True means the name is acceptable and message is empty.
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
  // Writing never overtakes reading, so destination may be name itself.
  for (const wchar_t* p = OrEmpty(name); *p && n < kLast; ++p)
    if (*p >= 32 && !IsForbiddenNameChar(*p)) destination[n++] = *p;
  while (n > 0 && (destination[n - 1] == L' ' || destination[n - 1] == L'.')) --n;
  destination[n] = 0;
  // Tested after the removal, because that can produce a device name: con? becomes con, and the
  // result is then emptied.
  if (IsReservedDeviceName(destination)) destination[0] = 0;
  return destination[0] != 0;
}

// ---------------------------------------------------------------------------
// MIME types

const wchar_t* GetMimeType(const wchar_t* extension) {
  // Expects the leading dot, as GetFileExtension returns it, and ignores case. The result is a
  // constant string that the caller must not free.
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
