/*
 * Turns downloaded catalogue text into checked lists of folders and files, and does the address
 * building, downloading, unscrambling and tree-path work around it. Raw bytes pass a whole-text
 * check, are cut into lines and fields, and each folder or file name must pass one common name
 * check before its entry is kept. Both routines that write a file fill a ".part" neighbour first
 * and move it over the target only once it is complete. The functions keep no state between calls;
 * the server address and wait time are read from the settings on each call.
 */
#include "panels/ANContentLibrary.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "net/LHttpClient.h"

namespace {

constexpr const wchar_t* kDefaultContentServer = L"https://content.qorvel.example";
constexpr size_t kIndexLineBytes = 1039;
// Together with a terminator this fills a 260-unit buffer such as the one in ContentFolderOfItem.
constexpr size_t kIndexFieldUnits = 259;

std::wstring WideOfUtf8(const char* bytes, size_t size) {
  if (!size) return std::wstring();
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), &wide[0], units);
  return wide;
}

// The line's file name without extension is "index": the folder's name,
// the line up to its last separator.
bool IsFolderLine(const std::wstring& line, std::wstring* folder) {
  // "Nature/index.txt" gives the folder "Nature". A bare "index.txt" gives an empty folder, and
  // "a/b/index.txt" gives "a/b"; the caller's name check refuses both, so only single-level
  // folders are listed.
  const size_t slash = line.find_last_of(L"/\\");
  const std::wstring file = slash == std::wstring::npos ? line : line.substr(slash + 1);
  const size_t dot = file.find_last_of(L'.');
  const std::wstring stem = dot == std::wstring::npos ? file : file.substr(0, dot);
  if (_wcsicmp(stem.c_str(), L"index") != 0) return false;
  *folder = slash == std::wstring::npos ? std::wstring() : line.substr(0, slash);
  return true;
}

}  // namespace

// Accepts a name only as one plain path component: a separator, a drive colon, a wildcard or ".."
// anywhere in it refuses it, so joining it to a folder cannot lead out of that folder.
bool IsContentFileName(const std::wstring& name) {
  if (name.empty() || name.size() > kIndexFieldUnits) return false;
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t c : name)
    if (c < 32 || c == 127) return false;
  // Windows drops trailing blanks and dots, which would alias another name.
  if (name.back() == L' ' || name.back() == L'.' || name.front() == L' ') return false;
  return !IsReservedDeviceName(name.c_str());
}

// Damage to the text as a whole gives kDamaged and an empty list; a bad row is merely skipped and
// the rows after it are still read. Empty input counts as read, with no entries.
ANContentIndexRead ReadContentIndex(const char* bytes, size_t size, int fieldCount,
                                    std::vector<ANContentIndexEntry>* entries) {
  entries->clear();
  if (size && !bytes) return ANContentIndexRead::kDamaged;
  if (size > kMaxContentIndexBytes) return ANContentIndexRead::kDamaged;
  if (memchr(bytes, 0, size)) return ANContentIndexRead::kDamaged;
  // Text that is no UTF-8 is not a catalogue (a page of another kind or a
  // damaged transfer), rather than a list of mangled names.
  if (size && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, int(size), nullptr, 0) <= 0)
    return ANContentIndexRead::kDamaged;
  size_t at = 0;
  // Left in place, the byte order mark would become part of the first row's name.
  if (size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) at = 3;
  while (at < size) {
    size_t end = at;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    // Only the line's first bytes count, ending on a whole character.
    size_t kept = std::min(end - at, kIndexLineBytes);
    // bytes[at + kept] is the first byte dropped. If a three-byte character starts at offset 1038,
    // the cut at 1039 falls on a continuation byte, so kept steps back to 1038 and the whole
    // character goes.
    if (kept < end - at)
      while (kept > 0 && (uint8_t(bytes[at + kept]) & 0xC0) == 0x80) --kept;
    const std::wstring line = WideOfUtf8(bytes + at, kept);
    // Continues from the real line end, not from the cut, so the tail of an overlong line is not
    // taken for a row of its own.
    at = end;
    if (at < size) {
      const char first = bytes[at++];
      // Two different break characters in a row (CR LF) are one line end; two equal ones are two,
      // and the empty line between them is skipped below.
      if (at < size && (bytes[at] == '\r' || bytes[at] == '\n') && bytes[at] != first) ++at;
    }
    if (line.empty()) continue;
    ANContentIndexEntry entry;
    std::wstring folder;
    if (IsFolderLine(line, &folder)) {
      if (!IsContentFileName(folder)) continue;
      entry.folder = true;
      entry.fields.push_back(folder);
    } else {
      size_t start = 0;
      // With fieldCount 3, "a.png,Sky" gives "a.png", "Sky" and an empty third field: after the
      // last field start is 10, past the size of 9. File entries thus have exactly fieldCount
      // fields, and surplus columns are dropped.
      for (int i = 0; i < fieldCount; ++i) {
        if (start > line.size()) {
          entry.fields.emplace_back();
          continue;
        }
        size_t comma = line.find(L',', start);
        if (comma == std::wstring::npos) comma = line.size();
        // A name cut short would name another file: such a row is left out
        // (the other fields are only shown, and cut).
        if (i == 0 && comma - start > kIndexFieldUnits) break;
        entry.fields.push_back(line.substr(start, std::min(comma - start, kIndexFieldUnits)));
        start = comma + 1;
      }
      if (entry.fields.empty() || !IsContentFileName(entry.fields[0])) continue;
    }
    entries->push_back(std::move(entry));
  }
  return ANContentIndexRead::kRead;
}

ANContentIndexRead ReadContentIndexFile(const wchar_t* path, int fieldCount,
                                        std::vector<ANContentIndexEntry>* entries) {
  entries->clear();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ANContentIndexRead::kDamaged;
  LARGE_INTEGER length = {};
  std::string bytes;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  bool ok = GetFileSizeEx(file, &length) && length.QuadPart >= 0 && uint64_t(length.QuadPart) <= kMaxContentIndexBytes;
  if (ok) {
    bytes.resize(size_t(length.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() || (ReadFile(file, &bytes[0], DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  CloseHandle(file);
  if (!ok) return ANContentIndexRead::kDamaged;
  return ReadContentIndex(bytes.data(), bytes.size(), fieldCount, entries);
}

// The size counts the terminator, and out is to be used only after a true result. A percent sign
// is itself encoded, so an address must not be passed through twice: "%20" would become "%2520".
bool ContentUrlEncode(const wchar_t* address, bool slashBackslash, wchar_t* out, size_t size) {
  if (!size) return false;
  out[0] = 0;
  const int n = WideCharToMultiByte(CP_UTF8, 0, address, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, address, -1, &utf8[0], n, nullptr, nullptr);
  size_t used = 0;
  // Stops before the terminator that n includes; strchr would otherwise find the zero and count it
  // as a kept character.
  for (int i = 0; i + 1 < n; ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[size_t(i)]);
    if (slashBackslash && c == '\\') c = '/';
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      strchr("!-./:\\_~", c) != nullptr;
    if (kept) {
      if (used + 1 >= size) return false;
      out[used++] = wchar_t(c);
    } else {
      // Three units and a terminator must fit, which is also the count of 4 given to swprintf.
      if (used + 3 >= size) return false;
      swprintf(out + used, 4, L"%%%02X", c);
      used += 3;
    }
  }
  out[used] = 0;
  return true;
}

std::wstring ContentServerAddress() {
  LString stored;
  std::wstring server = kDefaultContentServer;
  if (ReadSettingString(L"ContentServer", L"Server", &stored) && stored.Text()[0]) server = stored.Text();
  while (!server.empty() && server.back() == L'/') server.pop_back();
  return server;
}

uint32_t ContentServerWaitMs() {
  const int wait = ReadSettingInt(L"ContentServer", L"WaitMs", 60000);
  // The lower bound also keeps a negative setting from turning into a huge unsigned wait: -1 gives
  // 100.
  return uint32_t(std::max(wait, 100));
}

// Returns 0 when the file is in place, 1 when cancelled and 2 on failure. An existing file stays
// as it was unless the whole download succeeded.
int FetchContentFile(LCancelCheck& cancel, const wchar_t* url, const wchar_t* file) {
  wchar_t part[300];
  // With ".part" added the path must stay below 260 units, so the longest accepted file path has
  // 254.
  if (swprintf(part, 300, L"%ls.part", file) < 0 || wcslen(part) >= 260) return 2;
  DeleteFileW(part);
  int result = HttpDownloadUrlWaiting(cancel, url, part, true, ContentServerWaitMs());
  if (result == 0 && !MoveFileReplace(part, file)) result = 2;
  if (result != 0) DeleteFileW(part);
  std::wstring line = std::wstring(L"Content: fetched ") + url +
                      (result == 0 ? L"" : result == 1 ? L" (cancelled)" : L" (failed)");
  LogText(line.c_str());
  return result;
}

// Drops the header and XORs every following byte with the same key, so the block size has no
// effect on the result. A source with nothing after its header is refused.
bool UnscrambleContentFile(const wchar_t* source, const wchar_t* target) {
  HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length = {};
  if (!GetFileSizeEx(in, &length) || length.QuadPart <= LONGLONG(kContentScrambleHeader)) {
    CloseHandle(in);
    return false;
  }
  wchar_t part[300];
  if (swprintf(part, 300, L"%ls.part", target) < 0 || wcslen(part) >= 260) {
    CloseHandle(in);
    return false;
  }
  HANDLE out = CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  bool ok = SetFilePointer(in, LONG(kContentScrambleHeader), nullptr, FILE_BEGIN) == kContentScrambleHeader;
  uint8_t block[1000];
  for (;;) {
    DWORD got = 0;
    // A failed or short write of the previous block is noticed here, on the next turn; a read of
    // zero bytes is the normal end and leaves ok true.
    if (!ok || !ReadFile(in, block, sizeof block, &got, nullptr)) {
      ok = false;
      break;
    }
    if (!got) break;
    for (DWORD i = 0; i < got; ++i) block[i] ^= kContentScrambleKey;
    DWORD written = 0;
    ok = WriteFile(out, block, got, &written, nullptr) && written == got;
  }
  // Both handles must be closed before the move: the part file is open without sharing, and the
  // source may be the target itself.
  CloseHandle(out);
  CloseHandle(in);
  if (ok) ok = MoveFileReplace(part, target);
  if (!ok) DeleteFileW(part);
  return ok;
}

const wchar_t kContentConnectionText[] =
    L"Could not connect to server. Please check your internet connection and try again.";

std::wstring JoinContentPath(const std::wstring& a, const std::wstring& b, wchar_t separator) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + separator + b;
}

// Climbs from the item to the root, putting each label in front: "Trees" under "Nature" gives
// "Trees", then "Nature/Trees". The root's own label is left out, so the root or a null item gives
// an empty path.
std::wstring ContentFolderOfItem(HWND tree, HTREEITEM root, HTREEITEM item) {
  std::wstring path;
  wchar_t text[260];
  for (HTREEITEM at = item; at && at != root; at = TreeView_GetParent(tree, at)) {
    TVITEMW data = {};
    data.mask = TVIF_TEXT;
    data.hItem = at;
    data.pszText = text;
    data.cchTextMax = 260;
    // Keeps the previous level's label from being used again should the query fail.
    text[0] = 0;
    TreeView_GetItem(tree, &data);
    path = JoinContentPath(text, path, L'/');
  }
  return path;
}
