// The web server's named handlers, the cookies and session files of their
// requests, form bodies, and the handler that serves language files.
#include <winsock2.h>

#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "net/LWebletConnection.h"
#include "net/LWebletServer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

// Keeps the table that maps names to request handlers, and turns the raw parts of a request
// (cookie header, session file, posted body) into string maps through one parser,
// ParseParamStringA. Session state lives in one .sess file per id; loading a session first sweeps
// out expired files, then reads the one the id names. The language handler enters the table during
// static initialisation and is then found by name like other entries. It cuts the requested name
// down to its last part before serving from the Lang folder.
struct HandlerEntry {
  LWebletHandler handler;
  bool sessionAccounted;
};

// The map is a local static, so it is built on first use. Registrations run during static
// initialisation, where a plain global map might not be constructed yet.
std::map<std::wstring, HandlerEntry>& Handlers() {
  static std::map<std::wstring, HandlerEntry> handlers;
  return handlers;
}

// Session files older than this are removed; those whose name begins with
// 'l' live longer.
constexpr int64_t kSessionLifeSeconds = 604800;
// 15768000 is 182.5 days of 86400 seconds; the short life above is 7 days.
constexpr int64_t kLongSessionLifeSeconds = 15768000;

int64_t CTimeOfFileTime(const FILETIME& time) {
  // FILETIME counts 100 ns ticks from 1601. Dividing by 10,000,000 gives seconds, and 11644473600
  // is the number of seconds from 1601 to 1970, so 116444736000000000 ticks become 0.
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

void RemoveStaleSessions(const wchar_t* folder) {
  wchar_t pattern[MAX_PATH];
  if (FormatTextW(pattern, MAX_PATH, L"%s\\*.sess", folder) >= MAX_PATH - 1) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  const int64_t now = static_cast<int64_t>(_time64(nullptr));
  do {
    // In a do-while loop, continue jumps to the FindNextFileW condition, so a skipped entry still
    // moves the search on.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const int64_t age = now - CTimeOfFileTime(found.ftLastWriteTime);
    const bool longLived = found.cFileName[0] == L'l' || found.cFileName[0] == L'L';
    // Age counts from the last write, so rewriting a file renews it. At 30 days (2592000 s) a file
    // named "l..." stays and others go; an age equal to the limit is still kept.
    if (age <= (longLived ? kLongSessionLifeSeconds : kSessionLifeSeconds)) continue;
    wchar_t path[MAX_PATH];
    if (FormatTextW(path, MAX_PATH, L"%s\\%s", folder, found.cFileName) < MAX_PATH - 1) DeleteFileW(path);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Accepts 16 to 259 ASCII letters, digits, '-' and '_'. The 32 hex digits of a generated id pass.
bool IsSessionIdText(const wchar_t* id) {
  const size_t n = wcslen(id);
  if (n < 16 || n > 259) return false;
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = id[i];
    const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                         c == L'-' || c == L'_';
    if (!allowed) return false;
  }
  return true;
}

// Registered here so that the registry and its one handler are linked
// together.
const bool kLanguageHandlerRegistered = RegisterWebletHandler(L"_webscriptlxamapdownload", ServeLanguageFile, true);

}  // namespace

// Registering a name again replaces its earlier entry. The map has no lock, so names belong in it
// before other threads look them up.
bool RegisterWebletHandler(const wchar_t* name, LWebletHandler handler, bool sessionAccounted) {
  if (!name || !handler) return false;
  Handlers()[name] = HandlerEntry{handler, sessionAccounted};
  return true;
}

LWebletHandler FindWebletHandler(const wchar_t* name, bool* sessionAccounted) {
  (void)kLanguageHandlerRegistered;
  const auto& handlers = Handlers();
  const auto found = handlers.find(name ? name : L"");
  if (found == handlers.end()) return nullptr;
  // Written only when the name is found; after a null return the caller's flag holds its old
  // value.
  if (sessionAccounted) *sessionAccounted = found->second.sessionAccounted;
  return found->second.handler;
}

// Names compare without regard to case, as HTTP requires, and the first match wins. Null means the
// header is absent.
const char* LWebletRequest::Header(const char* name) const {
  for (int i = 0; i < headerCount; ++i) {
    if (_stricmp(headers[i].name, name) == 0) return headers[i].value;
  }
  return nullptr;
}

LWebletSession::~LWebletSession() {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Rewrites the header as a parameter string: "a=1&2; b=3" becomes "a=1%262&b=3". A null header
// leaves the map as it was.
void ParseCookies(const char* header, LStringMapA* cookies) {
  if (!header) return;
  // Each pair becomes one entry of a parameter string, whose parser decodes
  // the value; an '&' of a value is kept as its escape.
  std::string params;
  const char* p = header;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* nameStart = p;
    while (*p && *p != '=' && *p != ';') ++p;
    std::string name(nameStart, p);
    std::string value;
    // The value runs to the next ';', so further '=' signs stay part of it. A name without '='
    // gets an empty value.
    if (*p == '=') {
      ++p;
      const char* valueStart = p;
      while (*p && *p != ';') ++p;
      value.assign(valueStart, p);
    }
    if (*p == ';') ++p;
    // An '&' in a name would split the pair in two, so such names are dropped, as are empty ones
    // from stray semicolons. The position is already past the ';', so the loop goes on with the
    // next pair.
    if (name.empty() || name.find('&') != std::string::npos) continue;
    size_t amp;
    while ((amp = value.find('&')) != std::string::npos) value.replace(amp, 1, "%26");
    if (!params.empty()) params += '&';
    params += name + "=" + value;
  }
  if (!params.empty()) ParseParamStringA(cookies, params.c_str());
}

bool GetWebletSessionFolder(wchar_t* folder260) {
  folder260[0] = 0;
  return GetCommonAppDataPath(folder260, L"SessionData");
}

bool MakeWebletSessionId(wchar_t* id260) {
  id260[0] = 0;
  using GenRandom = BOOLEAN(WINAPI*)(void*, ULONG);
  HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  const auto generate =
      advapi ? reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")))
             : nullptr;
  uint8_t bytes[16];
  // SystemFunction036 is the export name of RtlGenRandom. If it can't be found or fails, there is
  // no weaker substitute: the id stays empty and the result is false.
  const bool ok = generate && generate(bytes, sizeof bytes);
  if (advapi) FreeLibrary(advapi);
  if (!ok) return false;
  // Each step writes two digits and a terminator, and the next step overwrites that terminator.
  // The last one lands at index 32.
  for (int i = 0; i < 16; ++i) FormatTextW(id260 + 2 * i, 3, L"%02x", bytes[i]);
  return true;
}

bool LoadWebletSession(const wchar_t* id, LWebletSession* session) {
  wchar_t folder[260];
  if (!GetWebletSessionFolder(folder)) return false;
  // Sweeping before the open means an expired session is normally gone before its id can be
  // loaded.
  RemoveStaleSessions(folder);
  // Only ids as MakeWebletSessionId makes them name a file: no folders, no
  // dots, no streams, no device names, and nothing short enough to guess.
  if (!id || wcschr(id, L'/') || wcschr(id, L'\\')) return false;
  wcsncpy(session->id, id, 259);
  session->id[259] = 0;
  if (!session->id[0] || !IsSessionIdText(session->id)) return false;
  session->parameters.Clear();
  if (session->file != INVALID_HANDLE_VALUE) {
    CloseHandle(session->file);
    session->file = INVALID_HANDLE_VALUE;
  }
  if (FormatTextW(session->path, 260, L"%s\\%s.sess", folder, session->id) >= 259) {
    session->path[0] = 0;
    return false;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  // Retries only while another opener's sharing mode blocks the read, every 100 ms for about 10 s.
  // Other errors, such as a missing file, end the loop at once.
  for (DWORD waited = 0;; waited += 100) {
    file = CreateFileW(session->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || waited >= 10000) break;
    Sleep(100);
  }
  if (file == INVALID_HANDLE_VALUE) {
    session->path[0] = 0;
    return false;
  }
  LARGE_INTEGER size = {};
  std::string content;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= 3000000;
  if (ok) {
    content.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file is a valid session without parameters. A short read counts as failure, so half
    // a session is never parsed.
    ok = content.empty() || (ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &got, nullptr) &&
                             got == content.size());
  }
  CloseHandle(file);
  if (!ok) {
    session->path[0] = 0;
    return false;
  }
  ParseParamStringA(&session->parameters, content.c_str());
  return true;
}

bool ReadWebletPostBody(LWebletRequest& request) {
  const char* lengthText = request.Header("Content-Length");
  const long long length = _atoi64(lengthText ? lengthText : "0");
  // A missing, zero, negative or non-numeric length means there is no body, which counts as
  // success. False tells the caller that the body was refused or didn't arrive.
  if (length <= 0) return true;
  if (length > 3000000) {
    wchar_t peer[32];
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&request.peer);
    FormatTextW(peer, 32, L"%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    LogFormat(L"Weblet: Content too long: %s %s", 0, peer, request.path);
    request.io->SendText("HTTP/1.1 500 Content Length Too Long\r\nContent-Length: 0\r\n\r\n", 20000);
    return false;
  }
  std::string body(static_cast<size_t>(length), '\0');
  if (!request.io->ReceiveExactly(&body[0], body.size(), static_cast<DWORD>(length) + 40000)) return false;
  ParseParamStringA(&request.parameters, body.c_str());
  return true;
}

void ServeLanguageFile(LWebletRequest& request) {
  wchar_t name[260];
  Utf8ToWide260(name, request.parameters.GetText("file", ""));
  const wchar_t* leaf = name;
  for (const wchar_t* p = name; *p; ++p) {
    // "a/b\c.txt" leaves "c.txt". A name that ends in a separator leaves an empty leaf, and path
    // then stays empty.
    if (*p == L'\\' || *p == L'/') leaf = p + 1;
  }
  wchar_t folder[260], path[MAX_PATH];
  path[0] = 0;
  // The name alone may still be a device, a stream or the folder's parent.
  if (leaf[0] && !lweblet_detail::IsUnsafeWebletPath(leaf) && GetCommonAppDataPath(folder, L"Lang"))
    FormatTextW(path, MAX_PATH, L"%s\\%s", folder, leaf);
  const uint32_t peer = request.io->peer;
  // ServeWebletFile sees a peer of 0 during this call. The real address must be put back
  // afterwards, because the connection object outlives the handler.
  request.io->peer = 0;
  ServeWebletFile(*request.io, path, nullptr, nullptr, nullptr, nullptr);
  request.io->peer = peer;
}
