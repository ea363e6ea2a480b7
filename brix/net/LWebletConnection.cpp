// The work of one web server connection: HTTP/1.x requests read from the
// socket, files of the web folder written back.
#include "net/LWebletConnection.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"
#include "gen/LThreadNames.h"
#include "net/LWebletServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace {

// One wait in select lasts at most this long, so a cancelled connection is noticed after about 200
// ms instead of after its whole timeout.
constexpr DWORD kSliceMs = 200;

// Scanner paths, matched exactly against the decoded path.
const wchar_t* const kGreyList[] = {L"/.env",
                                    L"/.git",
                                    L"/_asterisk/",
                                    L"/_ignition/execute-solution",
                                    L"/actuator/health",
                                    L"/api/jsonws/invoke",
                                    L"/Autodiscover/Autodiscover.xml",
                                    L"/ecp/Current/exporttool/microsoft.exchange.ediscovery.exporttool.application",
                                    L"/GponForm/diag_Form",
                                    L"/manager/html",
                                    L"/mifs/.;/services/LogService",
                                    L"/mgmt/tm/util/bash",
                                    L"/owa/auth/logon.aspx",
                                    L"/owa/auth/x.js",
                                    L"/solr/",
                                    L"/solr/admin/info/system",
                                    L"/webadmin/Index.action",
                                    L"/webfig/",
                                    L"/wp-admin",
                                    L"/wp-content/plugins/wp-file-manager/readme.txt"};

// This and the next answer announce a close, so ServeOne returns false after sending either of
// them.
const char kNotFoundClose[] = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
const char kNotImplemented[] = "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n";
// Applies to bodies that no handler takes; ServeOne compares the Content-Length value with it
// before it discards the body.
constexpr long long kPostLimit = 3000000;

// Returns -1 for a character that is no hex digit, which lets DecodeUrlPath test both digits
// before it combines them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// URL-decodes at most n bytes of text into out (259 bytes kept).
void DecodeUrlPath(const char* text, size_t n, char* out260) {
  size_t o = 0;
  for (size_t i = 0; i < n && text[i] && o < 259; ++i) {
    char c = text[i];
    // A plus sign becomes a blank in the path too, not just in a query.
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < n + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits behind it is
      // kept as it stands.
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      // An escaped zero byte is dropped; stored, it would end the text early and hide what follows
      // from the later checks.
      if (c == 0) continue;
    }
    out260[o++] = c;
  }
  out260[o] = 0;
}

// A null text counts as not containing the part, so the result of Header can be passed in without
// a test.
bool ContainsNoCase(const char* text, const char* part) {
  if (!text) return false;
  const size_t n = strlen(part);
  for (; *text; ++text) {
    if (_strnicmp(text, part, n) == 0) return true;
  }
  return false;
}

void FormatPeer(uint32_t address, wchar_t* out32) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  FormatTextW(out32, 32, L"%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

}  // namespace

// ---- socket input and output ----------------------------------------------

bool LWebletSocketIo::WaitReady(bool forWrite, DWORD timeoutMs) {
  // Time is counted in whole slices, not by the clock, so a timeout is rounded up: 500 ms allows
  // three slices, about 600 ms.
  DWORD waited = 0;
  for (;;) {
    if (cancel && cancel->IsCancelled()) return false;
    // select overwrites the set with its result, so it has to be built again on each pass.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval slice = {0, static_cast<long>(kSliceMs * 1000)};
    // Winsock ignores the first argument, hence the 0.
    const int ready = forWrite ? select(0, nullptr, &set, nullptr, &slice) : select(0, &set, nullptr, nullptr, &slice);
    if (ready > 0) return true;
    if (ready < 0) return false;
    waited += kSliceMs;
    if (waited >= timeoutMs) return false;
  }
}

// Appends the bytes of one successful recv to the buffer. False means a full buffer, capture mode,
// a closed or failed socket, a timeout or a cancel; the callers do not tell these apart.
bool LWebletSocketIo::Fill(DWORD timeoutMs) {
  // Unread bytes move to the front to make room at the end. Indexes into the buffer taken before
  // this call are no longer valid, which is why ReadLine scans again from start.
  if (start > 0) {
    memmove(buffer, buffer + start, filled - start);
    filled -= start;
    start = 0;
  }
  // In capture mode the whole input was put into the buffer beforehand, so there is nothing
  // further to receive.
  if (filled >= sizeof buffer || capture) return false;
  for (;;) {
    const int got = recv(socket, buffer + filled, static_cast<int>(sizeof buffer - filled), 0);
    if (got > 0) {
      filled += got;
      return true;
    }
    // Zero bytes mean that the client has closed its sending side.
    if (got == 0) return false;
    // The socket is read first and waited for only when it has nothing ready, so data that has
    // already arrived costs no select call.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (!WaitReady(false, timeoutMs)) return false;
  }
}

// Takes one line out of the buffer, without its line end, and fills the buffer as often as needed.
// The timeout covers the whole line, so a client sending single bytes gains no extra time.
bool LWebletSocketIo::ReadLine(char* line, size_t size, DWORD timeoutMs) {
  const DWORD begun = GetTickCount();
  for (;;) {
    for (size_t i = start; i < filled; ++i) {
      if (buffer[i] != '\n') continue;
      size_t end = i;
      // The carriage return is optional: a line that ends in a bare line feed is accepted as well.
      if (end > start && buffer[end - 1] == '\r') --end;
      size_t n = end - start;
      // A line too long for the caller is cut to size - 1 characters, but start still moves behind
      // its line feed, so the rest does not appear as a new line.
      if (n >= size) n = size - 1;
      memcpy(line, buffer + start, n);
      line[n] = 0;
      start = i + 1;
      return true;
    }
    // A line longer than the buffer is refused.
    if (start == 0 && filled == sizeof buffer) return false;
    // The unsigned subtraction stays right when the tick counter wraps: begun at 0xFFFFFFF0 and
    // read at 0x10, it gives 32 ms.
    const DWORD spent = GetTickCount() - begun;
    if (spent >= timeoutMs) return false;
    if (!Fill(timeoutMs - spent)) return false;
  }
}

// Uses up what ReadLine left in the buffer before it reads more from the socket. A null data
// pointer discards the bytes. The timeout applies to each Fill, not to the whole amount.
bool LWebletSocketIo::ReceiveExactly(char* data, size_t n, DWORD timeoutMs) {
  size_t done = 0;
  while (done < n) {
    if (start < filled) {
      size_t take = filled - start;
      if (take > n - done) take = n - done;
      if (data) memcpy(data + done, buffer + start, take);
      start += take;
      done += take;
      continue;
    }
    // Everything buffered has been taken, so resetting both indexes gives Fill the whole buffer
    // without moving anything.
    start = filled = 0;
    if (!Fill(timeoutMs)) return false;
  }
  return true;
}

// Sends all n bytes or returns false. The timeout limits each wait for the socket to accept more,
// so a large answer may take much longer as long as it keeps moving.
bool LWebletSocketIo::Send(const void* data, size_t n, DWORD timeoutMs) {
  const char* bytes = static_cast<const char*>(data);
  // In capture mode the answer is collected in a string and the socket is not touched.
  if (capture) {
    capture->append(bytes, n);
    return true;
  }
  while (n > 0) {
    // The cap also keeps the size within the int that send takes. Fewer bytes may be accepted than
    // offered, so the loop goes on from the first unsent one.
    const int sent = send(socket, bytes, n > 262144 ? 262144 : static_cast<int>(n), 0);
    if (sent > 0) {
      bytes += sent;
      n -= sent;
      continue;
    }
    if (sent < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (!WaitReady(true, timeoutMs)) return false;
  }
  return true;
}

bool LWebletSocketIo::SendText(const char* text, DWORD timeoutMs) { return Send(text, strlen(text), timeoutMs); }

// ---- helpers --------------------------------------------------------------

namespace lweblet_detail {

// Writes the time modulo 10000000 and then the size, both in hex and without quotes: time
// 1700000255 and size 4096 give "ff1000". ServeWebletFile adds the quotes in the header.
void FormatWebletETag(char* out64, int64_t time, uint64_t size) {
  snprintf(out64, 64, "%llx%llx", static_cast<unsigned long long>(time % 10000000),
           static_cast<unsigned long long>(size));
}

// The English names come from fixed tables because an HTTP date must not follow the system's
// language.
void FormatWebletLastModified(char* out64, int64_t time) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const __time64_t t = time;
  tm utc = {};
  // A time that cannot be converted gives an empty text.
  if (_gmtime64_s(&utc, &t) != 0) {
    out64[0] = 0;
    return;
  }
  snprintf(out64, 64, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
           utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Returns 1 for a usable range, 0 for one that cannot be satisfied and -1 for a header to be
// ignored. Both ends are inclusive. With size 1000, "bytes=0-499" gives 0 to 499, "bytes=900-"
// gives 900 to 999 and "bytes=-200" gives 800 to 999. Of several ranges, the first one is used.
int ResolveWebletRange(const char* range, uint64_t size, uint64_t* start, uint64_t* end) {
  const char* equals = range ? strchr(range, '=') : nullptr;
  if (!equals) return -1;
  const char* p = equals + 1;
  while (*p == ' ') ++p;
  const char* hyphen = strchr(p, '-');
  if (!hyphen) return -1;
  const bool hasFirst = p < hyphen && *p >= '0' && *p <= '9';
  const char* last = hyphen + 1;
  while (*last == ' ') ++last;
  const bool hasLast = *last >= '0' && *last <= '9';
  if (hasFirst) {
    *start = _strtoui64(p, nullptr, 10);
    *end = hasLast ? _strtoui64(last, nullptr, 10) : size - 1;
    // An end behind the last byte is pulled back to it. For size 0 the subtraction wraps around,
    // but the return below comes before the value is used.
    if (size == 0 || *end > size - 1) *end = size - 1;
    // An empty file has no byte to give.
    if (size == 0) return 0;
  } else {
    if (!hasLast) return -1;
    // Without a first number, the number after the hyphen counts bytes from the end of the file;
    // one larger than the file selects all of it.
    const uint64_t suffix = _strtoui64(last, nullptr, 10);
    if (size == 0 || suffix == 0) return 0;
    *end = size - 1;
    *start = suffix <= size ? size - suffix : 0;
  }
  // A start behind the end is refused here: "bytes=1000-" on 1000 bytes gives 1000 to 999.
  return *end < *start ? 0 : 1;
}

// Chooses the type by the extension, without regard to case. An unknown or absent extension gives
// a plain byte stream with inlineShown false, which makes ServeWebletFile offer the file as a
// download.
const char* WebletContentType(const wchar_t* name, bool* inlineShown) {
  struct Type {
    const wchar_t* extension;
    const char* type;
    bool shown;
  };
  static const Type types[] = {{L"html", "text/html", true},     {L"css", "text/css", true},
                               {L"jpg", "image/jpeg", true},     {L"png", "image/png", true},
                               {L"jpeg", "image/jpeg", true},    {L"gif", "image/gif", true},
                               {L"webp", "image/webp", true},    {L"ico", "image/x-icon", true},
                               {L"js", "text/javascript", true}, {L"mp3", "audio/mpeg", false},
                               {L"mp4", "video/mp4", true},      {L"m4v", "video/x-m4v", true}};
  const wchar_t* slash = wcsrchr(name, L'\\');
  const wchar_t* slash2 = wcsrchr(name, L'/');
  // Whichever separator comes last counts. The dot is looked for behind it, so a dot in a folder
  // name, as in "v1.2\readme", is not taken for an extension.
  if (slash2 > slash) slash = slash2;
  const wchar_t* dot = wcsrchr(slash ? slash : name, L'.');
  if (dot) {
    for (const Type& t : types) {
      if (_wcsicmp(dot + 1, t.extension) == 0) {
        *inlineShown = t.shown;
        return t.type;
      }
    }
  }
  *inlineShown = false;
  return "application/octet-stream";
}

// Takes one component by pointer and length, since the path behind it goes on after a slash.
bool IsWindowsDeviceName(const wchar_t* component, size_t length) {
  // The name before the first dot, without trailing blanks, is what the
  // system compares: "nul.txt" and "CON " are devices too.
  size_t n = 0;
  while (n < length && component[n] != L'.') ++n;
  while (n > 0 && component[n - 1] == L' ') --n;
  static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : devices) {
    // The lengths must match too, so "CONSOLE" is not mistaken for "CON".
    if (wcslen(device) == n && _wcsnicmp(component, device, n) == 0) return true;
  }
  if (n == 4 && (_wcsnicmp(component, L"COM", 3) == 0 || _wcsnicmp(component, L"LPT", 3) == 0)) {
    const wchar_t digit = component[3];
    // The three codes are the superscript digits one, two and three, which Windows accepts in
    // these port names like ordinary digits.
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

// Expects the decoded path without its leading slash; true means that ServeOne must not open it.
// The checks have to run on decoded text, as an escaped dot or slash would otherwise slip by.
bool IsUnsafeWebletPath(const wchar_t* name) {
  // ".." climbs out of the folder; a backslash or a drive letter names
  // another place; ':' also opens a file's alternate data streams;
  // wildcards and control characters have no place in a file name.
  if (wcsstr(name, L"..")) return true;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p < 0x20 || wcschr(L"\\:*?\"<>|", *p)) return true;
  }
  // "//server" would join into a network path.
  if (name[0] == L'/') return true;
  // Each folder and file name: no device names, no empty names, no trailing
  // dot or blank (the system drops those, so "a.html." would open a.html
  // under another name).
  const wchar_t* component = name;
  for (;;) {
    const wchar_t* end = wcschr(component, L'/');
    const size_t length = end ? static_cast<size_t>(end - component) : wcslen(component);
    if (length > 0) {
      if (component[length - 1] == L'.' || component[length - 1] == L' ') return true;
      if (IsWindowsDeviceName(component, length)) return true;
    } else if (end) {
      // An empty component in the middle, as in "a//b", is refused. A trailing slash and an empty
      // name do pass this loop.
      return true;
    }
    if (!end) break;
    component = end + 1;
  }
  return false;
}

}  // namespace lweblet_detail

// ---- files ----------------------------------------------------------------

namespace {

// Retries while another program holds the file in a conflicting mode; any other error returns at
// once. A budget of 1000 ms allows 20 pauses and 21 attempts. The caller closes the handle.
HANDLE OpenShared(const wchar_t* path, DWORD budgetMs) {
  DWORD waited = 0;
  for (;;) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || waited >= budgetMs) return file;
    Sleep(50);
    waited += 50;
  }
}

// Pieces of 256 KB: every read and send is a call into the system, and
// under Wine a costly one, so smaller pieces cap the throughput of large
// files.
bool SendFileBytes(LWebletSocketIo& io, HANDLE file, uint64_t count) {
  // Taken from the heap, as a block of this size would use up much of a thread's stack.
  std::vector<char> piece(262144);
  char* block = piece.data();
  const size_t blockSize = piece.size();
  while (count > 0) {
    DWORD want = count > blockSize ? static_cast<DWORD>(blockSize) : static_cast<DWORD>(count);
    DWORD got = 0;
    // Reading nothing before count is used up means the file is shorter than the length already
    // announced, so this counts as a failure.
    if (!ReadFile(file, block, want, &got, nullptr) || got == 0) return false;
    if (!io.Send(block, got, 60000)) return false;
    count -= got;
  }
  return true;
}

// A small file goes out with its header block in one send.
bool SendHeaderAndFile(LWebletSocketIo& io, const char* header, HANDLE file, uint64_t size) {
  const size_t headerLength = strlen(header);
  char block[8192 + 2048];
  // The limits add up to the size of block, so the copy and the read below fit. Anything larger
  // sends the header first and then the file in pieces.
  if (size > 8192 || headerLength > 2048) return io.SendText(header, 20000) && SendFileBytes(io, file, size);
  memcpy(block, header, headerLength);
  DWORD got = 0;
  // The whole file must arrive in this one read; a short read fails before any byte has been sent.
  if (size > 0 && (!ReadFile(file, block + headerLength, static_cast<DWORD>(size), &got, nullptr) || got != size))
    return false;
  return io.Send(block, headerLength + got, 20000);
}

// A FILETIME counts steps of 100 ns from 1601. Dividing gives seconds, and the subtraction moves
// the start to 1970: 116444736000000000 ticks become 0.
int64_t CTimeOf(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

void LogFileNotFound(const wchar_t* path, const wchar_t* peer) {
  const int64_t now = static_cast<int64_t>(_time64(nullptr));
  const int64_t installed = ReadSettingInt(L"Settings", L"InstallDateFirst", 0);
  const int64_t previous = ReadSettingInt(L"Settings", L"LastWebletErrorFileNotFound", 0);
  // The higher level needs a day since the stored install time and three days since the last
  // missing file. Each call stores its own time, so a steady run of missing files keeps the level
  // low.
  const int level = now - installed >= 86400 && now - previous >= 259200 ? 2 : 1;
  LogFormat(L"Weblet: File not found: %s for connection %s", level == 2 ? 1 : 0, path, peer);
  WriteSettingInt(L"Settings", L"LastWebletErrorFileNotFound", static_cast<int>(now));
}

}  // namespace

// Tries the answers in a fixed order: 404, 304, 416 or 206 for a range, then 200 with the
// compressed copy or the file itself. Returns false for 404, for 416 and when sending fails. The
// file handle is closed on each way out.
bool ServeWebletFile(LWebletSocketIo& io, const wchar_t* path, const char* ifNoneMatch, const char* ifModifiedSince,
                     const char* rangeHeader, const char* acceptEncoding) {
  using namespace lweblet_detail;
  HANDLE file = OpenShared(path, 1000);
  // Only the size and the time are asked: the full file information also
  // asks for the volume, which is slow on some systems. A folder does not
  // open without backup semantics, so none reaches this point.
  FILETIME written = {};
  LARGE_INTEGER fileSize = {};
  // A file whose size or time cannot be read is treated like a missing one, since the headers need
  // both.
  if (file != INVALID_HANDLE_VALUE &&
      (!GetFileSizeEx(file, &fileSize) || !GetFileTime(file, nullptr, nullptr, &written))) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) {
    wchar_t peer[32] = L"unknown";
    if (io.peer) FormatPeer(io.peer, peer);
    LogFileNotFound(path, peer);
    io.SendText("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 20000);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);
  const int64_t modified = CTimeOf(written);

  bool shown = false;
  const char* type = WebletContentType(path, &shown);
  char disposition[1200] = {};
  if (!shown) {
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    char utf8[260];
    // The name is sent twice: as plain text, and in the encoded form for clients that understand
    // filename*.
    WideToUtf8_260(utf8, name);
    FormatStringA(sizeof disposition, disposition,
                  "Content-Disposition: attachment; filename=\"%s\"; filename*=UTF-8''%U\r\n", utf8, utf8);
  }
  char etag[64], lastModified[64];
  FormatWebletETag(etag, modified, size);
  FormatWebletLastModified(lastModified, modified);

  char header[2048];
  // Searching for the bare tag inside the header also finds it in quotes, behind a W/ prefix or in
  // a list. The date must match as text; it is not compared as earlier or later. This test
  // precedes the range, so an unchanged file gives 304 even when a range was asked for.
  if ((ifNoneMatch && strstr(ifNoneMatch, etag)) || (ifModifiedSince && _stricmp(ifModifiedSince, lastModified) == 0)) {
    snprintf(header, sizeof header,
             "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=%d\r\nLast-Modified: %s\r\nETag: \"%s\"\r\n\r\n", 0,
             lastModified, etag);
    CloseHandle(file);
    io.SendText(header, 20000);
    return true;
  }

  bool ok = false;
  uint64_t first = 0, last = 0;
  // A missing or unusable Range header gives -1 and leads to the whole file.
  const int range = rangeHeader ? ResolveWebletRange(rangeHeader, size, &first, &last) : -1;
  if (range == 0) {
    snprintf(header, sizeof header,
             "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\nContent-Length: 0\r\n\r\n",
             static_cast<unsigned long long>(size));
    io.SendText(header, 20000);
  } else if (range == 1) {
    snprintf(header, sizeof header,
             "HTTP/1.1 206 Partial Content\r\nContent-Length: %llu\r\nContent-Range: bytes %llu-%llu/%llu\r\n"
             "Content-Type: %s\r\n%sCache-Control: max-age=%d\r\nLast-Modified: %s\r\nETag: \"%s\"\r\n\r\n",
             static_cast<unsigned long long>(last - first + 1), static_cast<unsigned long long>(first),
             static_cast<unsigned long long>(last), static_cast<unsigned long long>(size), type, disposition, 0,
             lastModified, etag);
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(first);
    // The position is set before the header goes out, so a failed seek does not leave a promised
    // body unsent. The length is last - first + 1 because both ends are included: 0 to 499 is 500
    // bytes.
    ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && io.SendText(header, 20000) &&
         SendFileBytes(io, file, last - first + 1);
  } else {
    HANDLE gzip = INVALID_HANDLE_VALUE;
    if (acceptEncoding && ContainsNoCase(acceptEncoding, "gzip")) {
      wchar_t gzPath[270];
      FormatTextW(gzPath, 270, L"%s.gz", path);
      // The compressed copy lies beside the file with ".gz" added, as in "a.css.gz". If there is
      // none, the open fails at once and the plain file is used.
      gzip = OpenShared(gzPath, 1000);
    }
    LARGE_INTEGER gzipSize = {};
    // A copy older than the file is stale (the file changed after the
    // compressor ran): the file itself is served.
    FILETIME gzipWritten = {};
    if (gzip != INVALID_HANDLE_VALUE && (!GetFileTime(gzip, nullptr, nullptr, &gzipWritten) ||
                                         CompareFileTime(&gzipWritten, &written) < 0)) {
      CloseHandle(gzip);
      gzip = INVALID_HANDLE_VALUE;
    }
    if (gzip != INVALID_HANDLE_VALUE && GetFileSizeEx(gzip, &gzipSize)) {
      // The length is that of the compressed copy, while type, date and ETag stay those of the
      // original file, so a later conditional request matches whichever form was sent.
      snprintf(header, sizeof header,
               "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %llu\r\nContent-Type: %s\r\n%s"
               "Cache-Control: max-age=%d\r\nLast-Modified: %s\r\nETag: \"%s\"\r\n\r\n",
               static_cast<unsigned long long>(gzipSize.QuadPart), type, disposition, 0, lastModified, etag);
      ok = io.SendText(header, 20000) && SendFileBytes(io, gzip, static_cast<uint64_t>(gzipSize.QuadPart));
    } else {
      snprintf(header, sizeof header,
               "HTTP/1.1 200 OK\r\nContent-Length: %llu\r\nContent-Type: %s\r\nAccept-Ranges: bytes\r\n%s"
               "Cache-Control: max-age=%d\r\nLast-Modified: %s\r\nETag: \"%s\"\r\n\r\n",
               static_cast<unsigned long long>(size), type, disposition, 0, lastModified, etag);
      ok = SendHeaderAndFile(io, header, file, size);
    }
    // Also reached when the size of the copy could not be read and the plain file was sent
    // instead.
    if (gzip != INVALID_HANDLE_VALUE) CloseHandle(gzip);
  }
  CloseHandle(file);
  return ok;
}

// ---- the request loop -----------------------------------------------------

LWebletConnectionThread::LWebletConnectionThread(SOCKET socket, uint32_t peer, const wchar_t* webFolder)
    : LThreadPoolWorker(L"WEBC") {
  io_.socket = socket;
  io_.peer = peer;
  // Answers leave at once: a header block and a small file's bytes must not
  // wait for the client's acknowledgement of the previous piece.
  if (socket != INVALID_SOCKET) {
    const BOOL noDelay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  }
  // Lets WaitReady see a cancel of this worker while it waits for the client.
  io_.cancel = this;
  wcsncpy(webFolder_, webFolder ? webFolder : L"", 259);
  // Counted for the lifetime of the object, not of the socket; the destructor takes it back.
  LiveCount()++;
}

LWebletConnectionThread::~LWebletConnectionThread() {
  // Run sets the socket to INVALID_SOCKET after closing it, so this closes a socket whose
  // connection did not get through Run.
  if (io_.socket != INVALID_SOCKET) closesocket(io_.socket);
  // TakeAddressSlot does not set this flag. Whoever takes a slot has to set it, or the slot stays
  // counted after the connection is gone.
  if (holdsAddressSlot) ReleaseAddressSlot(io_.peer);
  LiveCount()--;
}

namespace {

// Open connections per client address. The map is shared by all connection threads, so it is
// touched under the lock.
struct AddressSlots {
  CRITICAL_SECTION lock;
  std::unordered_map<uint32_t, int> open;
  AddressSlots() { InitializeCriticalSection(&lock); }
};

AddressSlots& OpenConnections() {
  // Built at the first call; the language guarantees that this happens once, even when several
  // threads arrive together.
  static AddressSlots slots;
  return slots;
}

}  // namespace

// Test and increment happen under one lock, so two connections from the same address cannot both
// take the last slot.
bool LWebletConnectionThread::TakeAddressSlot(uint32_t address) {
  AddressSlots& slots = OpenConnections();
  EnterCriticalSection(&slots.lock);
  // An address not yet in the map starts at zero.
  int& count = slots.open[address];
  const bool taken = count < kMaxPerAddress;
  if (taken) ++count;
  LeaveCriticalSection(&slots.lock);
  return taken;
}

void LWebletConnectionThread::ReleaseAddressSlot(uint32_t address) {
  AddressSlots& slots = OpenConnections();
  EnterCriticalSection(&slots.lock);
  auto found = slots.open.find(address);
  // The entry goes when its count reaches zero, so the map does not grow with every address that
  // has ever connected.
  if (found != slots.open.end() && --found->second <= 0) slots.open.erase(found);
  LeaveCriticalSection(&slots.lock);
}

std::atomic<int>& LWebletConnectionThread::LiveCount() {
  static std::atomic<int> count{0};
  return count;
}

// The name is compared without regard to case, and null means absent. The pointer leads into
// headers_, which the next request on this connection overwrites.
const char* LWebletConnectionThread::Header(const char* name) const {
  for (int i = 0; i < headerCount_; ++i) {
    if (_stricmp(headers_[i].name, name) == 0) return headers_[i].value;
  }
  return nullptr;
}

// Handles one request from its first line to the answer. True means that the connection may carry
// another request; false makes ServeConnection stop.
bool LWebletConnectionThread::ServeOne() {
  using namespace lweblet_detail;
  char line[4096];
  // On a kept connection this is also how long the client may stay idle between requests.
  if (!io_.ReadLine(line, sizeof line, 30000)) return false;

  // Method, URI and protocol, separated by blanks.
  char method[260] = {}, uri[4096] = {};
  const char* p = line;
  size_t n = 0;
  // Without the cast, bytes from 0x80 up could be negative and would pass for blanks.
  while (static_cast<unsigned char>(*p) > ' ') {
    if (n < 259) method[n++] = *p;
    ++p;
  }
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  // uri is as large as line, from which it is copied, so this copy needs no bound of its own. The
  // method buffer is smaller and has one.
  n = 0;
  while (static_cast<unsigned char>(*p) > ' ') uri[n++] = *p++;
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  const char* slash = strchr(p, '/');
  // "HTTP/1.1" gives 1.1. A line without a protocol gives 0.0, and the connection is then closed
  // after the answer.
  const double version = slash ? atof(slash + 1) : 0.0;

  wchar_t peer[32];
  FormatPeer(io_.peer, peer);
  if (strcmp(method, "GET") != 0 && strcmp(method, "POST") != 0) {
    io_.SendText(kNotImplemented, 20000);
    return false;
  }

  char decoded[260];
  const char* question = strchr(uri, '?');
  if (question) {
    // Only the part before the question mark is decoded as the path; the query is passed on
    // undecoded to ParseParamStringA.
    DecodeUrlPath(uri, static_cast<size_t>(question - uri) < 259 ? question - uri : 259, decoded);
  } else {
    DecodeUrlPath(uri, strlen(uri), decoded);
  }
  wchar_t path[260];
  Utf8ToWide260(path, decoded);

  if (path[0] != L'/') {
    LogFormat(L"Weblet: Invalid Request URI: %s %s", 0, peer, path);
    io_.SendText(kNotFoundClose, 20000);
    return false;
  }
  bool bot = false;
  for (const wchar_t* grey : kGreyList) bot = bot || wcscmp(path, grey) == 0;
  const wchar_t* dot = wcsrchr(path, L'.');
  // No PHP file is served from here, so asking for one counts as a scan just like a listed path.
  if (dot && _wcsicmp(dot, L".php") == 0) bot = true;
  if (bot) {
    ApplyIpBotPenalty(LIpRateTable::Connections(), io_.peer, GetTickCount());
    LogFormat(L"Weblet: Bot access request URI: %s %s", 0, peer, path);
    io_.SendText(kNotFoundClose, 20000);
    return false;
  }
  const wchar_t* name = path + 1;

  // The header block: bounded in lines and bytes, and to 20 seconds as a
  // whole, so that a slow client cannot hold the connection.
  headerCount_ = 0;
  const DWORD headersBegun = GetTickCount();
  int lines = 0;
  size_t headerBytes = 0;
  for (;;) {
    char headerLine[4096];
    // Each line gets what is left of the common 20 seconds: after 5000 ms, the next one may take
    // 15000 ms.
    const DWORD spent = GetTickCount() - headersBegun;
    if (spent >= 20000 || !io_.ReadLine(headerLine, sizeof headerLine, 20000 - spent)) return false;
    if (!headerLine[0]) break;
    // The 2 stands for the line end that ReadLine removed.
    headerBytes += strlen(headerLine) + 2;
    if (++lines > kMaxHeaderLines || headerBytes > kMaxHeaderBytes) {
      io_.SendText("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n", 20000);
      return false;
    }
    const char* colon = strchr(headerLine, ':');
    // A line without a colon is skipped, though it has already counted towards both limits.
    if (!colon) continue;
    char headerName[260] = {};
    const size_t nameLength = static_cast<size_t>(colon - headerLine) < 259 ? colon - headerLine : 259;
    memcpy(headerName, headerLine, nameLength);
    const char* value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    LWebletHeader* slot = nullptr;
    // A repeated header reuses its slot, so the last value replaces the earlier ones. Once
    // kMaxHeaders different names are stored, further names are dropped without an error.
    for (int i = 0; i < headerCount_ && !slot; ++i) {
      if (_stricmp(headers_[i].name, headerName) == 0) slot = &headers_[i];
    }
    if (!slot && headerCount_ < kMaxHeaders) slot = &headers_[headerCount_++];
    if (!slot) continue;
    strcpy(slot->name, headerName);
    snprintf(slot->value, sizeof slot->value, "%s", value);
  }
  const char* connection = Header("Connection");
  // Connections are kept from HTTP/1.1 on unless the client asks for a close; an older version is
  // closed even if it asks to be kept.
  const bool keepAlive = version >= 1.1 && !ContainsNoCase(connection, "close");
  // A chunked body cannot be told from the next request: refused.
  if (Header("Transfer-Encoding")) {
    io_.SendText(kNotImplemented, 20000);
    return false;
  }

  bool sessionAccounted = false;
  // Handlers are looked up before files, so a handler hides a file of the same name.
  const LWebletHandler handler = FindWebletHandler(name, &sessionAccounted);
  if (handler) {
    LWebletRequest request;
    request.connection = this;
    request.io = &io_;
    if (question) ParseParamStringA(&request.parameters, question + 1);
    request.headers = headers_;
    request.headerCount = headerCount_;
    request.peer = io_.peer;
    wcsncpy(request.handlerName, name, 259);
    wcsncpy(request.path, path, 259);
    wchar_t threadName[270];
    FormatTextW(threadName, 270, L"WEB-%s", name);
    SetCurrentThreadName(threadName);
    ParseCookies(Header("Cookie"), &request.cookies);
    const char* sessionId = request.cookies.GetText("kestrova_sess", "");
    if (sessionAccounted) {
      const DWORD now = GetTickCount();
      // Over the limit the session is not loaded, but the request goes on to the handler with
      // request.session as it was constructed.
      if (IsLoginLimitExceeded(LIpRateTable::Logins(), io_.peer, now)) {
        CountIpRequest(LIpRateTable::Logins(), io_.peer, now);
        wchar_t text[128];
        FormatTextW(text, 128, L"IPRateLimit: Session login attempts exceeded the limit. Block IP  %s", peer);
        LogRateLimited(30, text);
        // The pause slows down clients that present a session id; it holds just this connection's
        // thread.
        if (sessionId[0]) Sleep(550);
      } else {
        wchar_t id[260];
        Utf8ToWide260(id, sessionId);
        if (LoadWebletSession(id, &request.session)) {
          // A session that loads clears the address in both tables, while a failed load counts as
          // a login attempt.
          TrustIp(LIpRateTable::Connections(), io_.peer, now);
          TrustIp(LIpRateTable::Logins(), io_.peer, now);
        } else {
          CountIpRequest(LIpRateTable::Logins(), io_.peer, now);
        }
      }
    }
    // The body is read before the handler runs. If that fails, the handler is skipped and the
    // connection ends, as the start of the next request would be unknown.
    const bool bodyRead = ReadWebletPostBody(request);
    if (bodyRead) handler(request);
    SetCurrentThreadName(L"WEBC");
    return bodyRead && keepAlive;
  }

  // A request body is always consumed, so that the next request of a kept
  // connection starts where it should.
  const char* lengthText = Header("Content-Length");
  const long long length = lengthText ? _atoi64(lengthText) : 0;
  if (length > kPostLimit) {
    LogFormat(L"Weblet: Content too long: %s %s", 0, peer, path);
    io_.SendText("HTTP/1.1 500 Content Length Too Long\r\nContent-Length: 0\r\n\r\n", 20000);
    return false;
  }
  // The null pointer discards the body. Each wait may last one millisecond per announced byte plus
  // 40 seconds: 140000 ms for 100000 bytes.
  if (length > 0 && !io_.ReceiveExactly(nullptr, static_cast<size_t>(length), static_cast<DWORD>(length) + 40000))
    return false;

  if (IsUnsafeWebletPath(name)) {
    LogFormat(L"Weblet: Bad request: %s %s. If this is a bot, please add the filepath to gszaWebletURLPathGreyList.", 0,
              peer, path);
    io_.SendText(kNotFoundClose, 20000);
    return false;
  }
  wchar_t file[MAX_PATH];
  wcsncpy(file, webFolder_, MAX_PATH - 1);
  file[MAX_PATH - 1] = 0;
  size_t used = wcslen(file);
  if (used && file[used - 1] != L'\\' && used < MAX_PATH - 1) file[used++] = L'\\';
  // With the folder "C:\web", the name "a/b.html" becomes "C:\web\a\b.html". A path that is too
  // long is cut at the end of the buffer.
  for (const wchar_t* c = name; *c && used < MAX_PATH - 1; ++c) file[used++] = *c == L'/' ? L'\\' : *c;
  file[used] = 0;
  // Without a web folder the name would be resolved against the process's current directory; the
  // empty path makes the open fail and gives a 404.
  if (!webFolder_[0]) file[0] = 0;
  ServeWebletFile(io_, file, Header("If-None-Match"), Header("If-Modified-Since"), Header("Range"),
                  Header("Accept-Encoding"));
  return keepAlive;
}

void LWebletConnectionThread::ServeConnection() {
  while (!IsCancelled() && ServeOne()) {
  }
}

// Runs requests from memory through the same code as a real connection and returns all answers
// joined together. Input larger than the connection's buffer gives an empty result.
std::string ServeWebletRequestBytes(const std::string& requests, const wchar_t* webFolder) {
  std::string answers;
  // With INVALID_SOCKET, the constructor sets no socket option and the destructor has nothing to
  // close.
  LWebletConnectionThread connection(INVALID_SOCKET, 0, webFolder);
  LWebletSocketIo& io = connection.Io();
  if (requests.size() > sizeof io.buffer) return answers;
  memcpy(io.buffer, requests.data(), requests.size());
  io.filled = requests.size();
  // Capture mode also ends the loop: once the buffered requests are used up, Fill returns false
  // and so does ServeOne.
  io.capture = &answers;
  connection.ServeConnection();
  return answers;
}

void LWebletConnectionThread::Run() {
  ServeConnection();
  // A lingering close: unread request bytes would make the close a reset,
  // which can destroy the answer before the client has read it.
  shutdown(io_.socket, SD_SEND);
  char rest[4096];
  // At most 16 rounds of up to 100 ms and 4096 bytes each, so a client that keeps sending holds
  // the thread for about 1.6 seconds at the longest.
  for (int i = 0; i < 16; ++i) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(io_.socket, &set);
    timeval wait = {0, 100000};
    if (select(0, &set, nullptr, nullptr, &wait) <= 0 || recv(io_.socket, rest, sizeof rest, 0) <= 0) break;
  }
  closesocket(io_.socket);
  // Keeps the destructor from closing the same handle value again, which by then might belong to
  // another socket.
  io_.socket = INVALID_SOCKET;
}
