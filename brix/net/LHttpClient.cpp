// The HTTP(S) client: fixed request recipes over sockets and TLS sessions.
#include <winsock2.h>

#include <windows.h>
#include <wininet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "net/LHttpClient.h"
#include "net/LTlsSession.h"

namespace {

// Downloads move in pieces of 64 KB: under Wine each receive and each file
// write is a round trip to the server process, and 8 KB pieces spend more
// time in those than in the bytes.
constexpr size_t kDownloadPiece = 65536;
// The upload loop and the in-memory body readers use this size for arrays on the stack, so raising
// it costs that much stack in the calling thread. The larger download piece is allocated on the
// heap instead.
constexpr size_t kUploadPiece = 32768;
constexpr size_t kCrashPiece = 4096;
// The boundary must not turn up inside the dump's own bytes, because a multipart reader ends the
// part wherever it finds this text after two dashes.
const char kCrashBoundary[] = "Tq7Rm3Yb4Al9Wp8Hg2Co1Bj5Nv6";

bool StartsWithNoCase(const char* text, const char* prefix) { return _strnicmp(text, prefix, strlen(prefix)) == 0; }

// Tries the comparison at every position of the text. A null or empty text gives false.
bool ContainsNoCase(const char* text, const char* part) {
  const size_t n = strlen(part);
  for (; text && *text; text++)
    if (_strnicmp(text, part, n) == 0) return true;
  return false;
}

bool IsLoopbackHost(const char* host) {
  return strncmp(host, "127.", 4) == 0 || _stricmp(host, "localhost") == 0 || StartsWithNoCase(host, "localhost:");
}

// Header text with credentials goes over TLS, or to this computer only.
bool MaySendHeaders(bool tls, const char* host, const char* headers) {
  // The search covers the whole header block, not just line starts, so "Proxy-Authorization:"
  // counts as a credential too. A null block has nothing to protect and passes.
  return tls || !headers || !ContainsNoCase(headers, "authorization:") || IsLoopbackHost(host);
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// scheme://host[:port]/path as the general operations read it.
struct ParsedUrl {
  bool tls = false;
  char host[260] = {};
  uint16_t port = 80;
  // Points into the URL that was parsed, so that string must outlive this struct.
  const char* path = "";
};

void ParseUrl(const char* url, ParsedUrl* out) {
  const char* at = url;
  if (const char* scheme = strstr(url, "://")) {
    out->tls = scheme - url == 5 && _strnicmp(url, "HTTPS", 5) == 0;
    at = scheme + 3;
  }
  out->port = out->tls ? 443 : 80;
  size_t n = strcspn(at, "/:?");
  if (n > 259) n = 259;
  memcpy(out->host, at, n);
  out->host[n] = 0;
  // Measures the host again instead of adding `n`, which may have been cut to 259, so the rest of
  // an overlong name is not taken for the path.
  at += strcspn(at, "/:?");
  if (*at == ':') {
    out->port = uint16_t(atoi(at + 1));
    at += strcspn(at, "/");
  }
  out->path = at;
}

// The request target: a path that is empty or only a query gets its '/'.
const char* RequestSlash(const char* path) { return path[0] == '/' ? "" : "/"; }

// Reads header lines until the empty line; `take` sees each line.
template <class Connection, class Take>
int ReadHeaderBlock(Connection& connection, LCancelCheck& cancel, uint32_t timeoutMs, Take take) {
  // The string is refilled for every line, so `take` must copy whatever it wants to keep.
  LStringA line;
  // The timeout starts afresh with each line, so it alone would not end a header block that goes
  // on and on. The count does: a block without an empty line within the limit is a failure.
  for (int count = 0; count < L_HTTP_MAX_HEADER_LINES; count++) {
    const int result = connection.ReadLine(cancel, &line, timeoutMs);
    if (result != L_NET_DONE) return result;
    if (line.length == 0) return L_NET_DONE;
    take(line.Text());
  }
  return L_NET_FAILED;
}

// A plain socket seen as a connection.
struct SocketConnection {
  // A copy of the caller's handle. This struct does not close it; ownership stays with the code
  // that opened the socket.
  LSocketHandle socket;
  int ReadLine(LCancelCheck& cancel, LStringA* line, uint32_t timeoutMs) {
    // The leading `::` is needed: inside the struct the plain name finds the members, which hide
    // the socket function. The member names match those of LTlsSession, so the templates accept
    // either kind of connection.
    return ::ReadLine(cancel, socket, line, timeoutMs);
  }
  int ReadLine(LCancelCheck& cancel, char line[260], uint32_t timeoutMs) {
    return ::ReadLine(cancel, socket, line, timeoutMs);
  }
  int SendText(LCancelCheck& cancel, const char* text, uint32_t timeoutMs) {
    return ::SendText(cancel, socket, text, timeoutMs);
  }
};

// CONNECT through a proxy on an open connection.
template <class Connection>
int OpenTunnel(LCancelCheck& cancel, Connection& connection, const char* target, int port) {
  char request[600];
  snprintf(request, sizeof request, "CONNECT %s:%d HTTP/1.0\r\n\r\n", target, port);
  int result = connection.SendText(cancel, request, 15260);
  if (result != L_NET_DONE) return result;
  char line[260];
  result = connection.ReadLine(cancel, line, 15000);
  if (result != L_NET_DONE) return result;
  if (!IsSuccess(ParseStatusCode(line))) return L_NET_FAILED;
  // The proxy's headers have to be read up to their empty line. Anything left over would be taken
  // for the first bytes from the target, which breaks a TLS handshake or the reading of the status
  // line.
  return ReadHeaderBlock(connection, cancel, 10000, [](const char*) {});
}

// CREATE_ALWAYS empties a file that already exists, so the downloads call this only after a
// success status. An answer such as 404 then leaves an earlier file at that path untouched.
HANDLE CreateTargetFile(const wchar_t* path, uint32_t budgetMs) {
  return CreateFileRetry(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, budgetMs);
}

bool WriteAll(HANDLE file, const void* data, size_t n) {
  DWORD written = 0;
  // A write that reports success but stored fewer bytes counts as failed. The cast to DWORD loses
  // nothing, as the callers pass at most one download piece.
  return WriteFile(file, data, DWORD(n), &written, nullptr) && written == n;
}

// A file being downloaded: deleted again unless the transfer succeeded.
class LDownloadFile {
 public:
  // Only the pointer to the path is kept, and the destructor still needs it, so the caller's
  // string must live longer than this object.
  LDownloadFile(const wchar_t* path, uint32_t budgetMs) : path_(path), handle_(CreateTargetFile(path, budgetMs)) {}
  ~LDownloadFile() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // The handle is closed before the delete, because Windows can refuse to remove a file by name
    // while it is open.
    CloseHandle(handle_);
    if (!kept_) DeleteFileW(path_);
  }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Write(const void* data, size_t n) { return WriteAll(handle_, data, n); }
  // Call this after the last byte is written. Every return before it makes the destructor remove
  // the partial file.
  void Keep() { kept_ = true; }

 private:
  const wchar_t* path_;
  HANDLE handle_;
  bool kept_ = false;
};

// Appends to an answer kept in memory, refusing to pass the limit. The
// string doubles as it grows, so a long answer is copied a few times only.
bool AppendBody(LStringA* response, const void* data, size_t n) {
  // The limit applies to the text already held plus the new bytes, so it covers all pieces or
  // chunks of one answer together. On refusal the string keeps what it had.
  if (size_t(response->length) + n > L_HTTP_MAX_MEMORY_BODY) return false;
  // One byte more than the text, for the terminator.
  const size_t needed = size_t(response->length) + n + 1;
  if (needed > size_t(response->capacity)) {
    // With a capacity of 2049, a length of 2048 and 8192 new bytes, 10241 bytes are needed.
    // Doubling gives only 4098, so the need wins. Near the limit the last line caps the size at
    // the limit plus the terminator, which is still enough because of the check above.
    size_t grown = size_t(response->capacity) * 2;
    if (grown < 2049) grown = 2049;
    if (grown < needed) grown = needed;
    if (grown > L_HTTP_MAX_MEMORY_BODY + 1) grown = L_HTTP_MAX_MEMORY_BODY + 1;
    if (!response->Reserve(int(grown))) return false;
  }
  return response->AppendBytes(data, int(n));
}

// The value of "Content-Length: N" (prefix matched by `matches`), or -1.
int64_t ContentLength(const char* line, bool anyCase) {
  const char* prefix = "Content-Length: ";
  // The prefix includes one blank after the colon, so a header written without it is not
  // recognised in either mode.
  if (anyCase ? !StartsWithNoCase(line, prefix) : strncmp(line, prefix, strlen(prefix)) != 0) return -1;
  const char* digits = line + strlen(prefix);
  while (*digits == ' ') digits++;
  // Asking for a digit first keeps a signed number from being read, so -1 can stand for "no
  // length". A number too large for 64 bits becomes the largest int64_t, which the in-memory
  // readers then refuse.
  if (!isdigit(uint8_t(*digits))) return -1;
  return _strtoi64(digits, nullptr, 10);
}

// The delay of "Retry-After: N" in whole seconds (at most one day), or -1
// for another header or a date, which is not waited for.
int RetryAfterSeconds(const char* line) {
  const char* prefix = "Retry-After:";
  if (!StartsWithNoCase(line, prefix)) return -1;
  const char* digits = line + strlen(prefix);
  while (*digits == ' ' || *digits == '\t') digits++;
  if (!isdigit(uint8_t(*digits))) return -1;
  int64_t seconds = 0;
  for (; isdigit(uint8_t(*digits)); digits++) {
    seconds = seconds * 10 + (*digits - '0');
    // Returning inside the loop keeps `seconds` from overflowing on a long run of digits. "90000"
    // passes through 9, 90, 900 and 9000, then exceeds 86400 and gives 86400.
    if (seconds > 86400) return 86400;
  }
  while (*digits == ' ' || *digits == '\t') digits++;
  // Only blanks may follow the number: "120" gives 120, while "120 x" gives -1.
  return *digits ? -1 : int(seconds);
}

// Reads a body of `length` bytes (-1: until the peer closes) in download
// pieces, handing each to `store`; progress grows by `step` a piece from
// `progress`, shown at most `cap`. A close before the length is a failure.
template <class Store>
int ReadBodyPieces(LCancelCheck& cancel, LTlsSession& session, int64_t length, uint32_t timeoutMs, double progress,
                   double step, double cap, Store store) {
  // The nothrow form turns a lack of memory into an ordinary failure result instead of an
  // exception.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDownloadPiece]);
  if (!buffer) return L_NET_FAILED;
  uint64_t done = 0;
  for (;;) {
    size_t want = kDownloadPiece;
    if (length >= 0) {
      // Checked before each receive, so a length of 0 finishes at once without waiting for the
      // server, and a complete body does not wait for the peer to close.
      if (done >= uint64_t(length)) return L_NET_DONE;
      // The last request is cut to what remains. For 200000 bytes there are three full pieces of
      // 65536 and a last one of 3392; asking for a full piece there would wait for bytes that
      // never come.
      if (uint64_t(length) - done < want) want = size_t(uint64_t(length) - done);
    }
    size_t got = 0;
    const int result = session.ReceiveExactly(cancel, buffer.get(), want, &got, timeoutMs);
    if (result == L_NET_CANCELLED) return result;
    // Bytes that arrived are stored before the result is examined, because the last receive of a
    // body without a length normally ends short and still carries data.
    if (got && !store(buffer.get(), got)) return L_NET_FAILED;
    done += got;
    progress += step;
    cancel.SetProgress(progress > cap ? cap : progress);
    // Without a length, a receive that cannot fill the piece is the only sign of the end, so it
    // counts as done. With a length, the same event means the body is incomplete.
    if (result != L_NET_DONE) return length >= 0 ? int(L_NET_FAILED) : int(L_NET_DONE);
  }
}

// The simple GET to a file over either kind of connection.
// waitMs bounds every wait for the server (0: the usual waits).
int GetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects, bool tls,
              uint32_t waitMs = 0);

// Passes false for following redirects, so a second redirect in a row ends as a failure and a loop
// of redirects cannot arise. The scheme of the resolved address decides the transport, and going
// from plain HTTP to HTTPS is allowed.
int FollowToFile(LCancelCheck& cancel, const char* resolved, const wchar_t* path, bool fromTls, uint32_t waitMs) {
  const bool toTls = StartsWithNoCase(resolved, "https:");
  // A secure download never continues over plain HTTP.
  if (fromTls && !toTls) return L_NET_FAILED;
  return GetToFile(cancel, resolved, path, false, toTls, waitMs);
}

// Reads the redirect's "Location:" from the header block, closes the
// connection and downloads from the location once.
int FollowRedirect(LCancelCheck& cancel, LTlsSession& session, const char* url, const wchar_t* path, bool fromTls,
                   uint32_t waitMs = 0) {
  LStringA location;
  bool found = false;
  const int result = ReadHeaderBlock(session, cancel, waitMs ? waitMs : 10000, [&](const char* header) {
    // The first Location counts; later ones are ignored. The value is copied because the line's
    // buffer is reused for the next header.
    if (!found && StartsWithNoCase(header, "Location:")) {
      const char* value = header + 9;
      while (*value == ' ') value++;
      location.Assign(value);
      found = true;
    }
  });
  // Cancelling always ends the operation. Any other trouble in the header block is ignored if a
  // Location was already seen, as nothing else from this answer is needed.
  if (result == L_NET_CANCELLED) return result;
  if (!found) return L_NET_FAILED;
  // The session belongs to the calling function, which is still running, so without this the first
  // connection would stay open during the whole second download.
  session.Close();
  char resolved[1024];
  if (!ResolveRedirectUrl(location.Text(), url, resolved, sizeof resolved)) return L_NET_FAILED;
  return FollowToFile(cancel, resolved, path, fromTls, waitMs);
}

// For HTTPS the proxy fallback is inside OpenHttpsConnection. The plain case tries a direct
// connection first and then a CONNECT tunnel to port 80, after which the caller talks to the
// server as if connected directly.
int OpenHttpSession(LCancelCheck& cancel, LTlsSession& session, const char* hostText, bool tls, uint32_t timeoutMs) {
  if (tls) return OpenHttpsConnection(cancel, session, hostText, timeoutMs);
  int result = session.OpenUtf8(cancel, hostText, 80, timeoutMs);
  // Only a plain failure leads to the proxy. Success and cancellation are both returned as they
  // are, so a cancelled connect does not start another attempt.
  if (result != L_NET_FAILED) return result;
  char proxy[260];
  uint16_t proxyPort = 0;
  GetIeProxy(0, proxy, &proxyPort);
  if (!proxy[0]) return L_NET_FAILED;
  result = session.OpenUtf8(cancel, proxy, proxyPort, timeoutMs);
  if (result != L_NET_DONE) return result;
  return OpenTunnel(cancel, session, hostText, 80);
}

// The caller decides on TLS through `tls`, since SplitUrl drops the scheme. The steps run in a
// fixed order: connect, send, status line, then either the redirect or the file, the headers and
// the body.
int GetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects, bool tls, uint32_t waitMs) {
  const auto wait = [waitMs](uint32_t usual) { return waitMs ? waitMs : usual; };
  char host[260];
  char target[8194];
  SplitUrl(url, host, target, sizeof target);
  LTlsSession session;
  int result = OpenHttpSession(cancel, session, host, tls, wait(60000));
  if (result != L_NET_DONE) return result;
  LStringA head;
  head.Format("GET %s%s HTTP/1.0\r\nHost: %s\r\n\r\n", RequestSlash(target), target, host);
  result = session.SendText(cancel, head, wait(33194));
  if (result != L_NET_DONE) return result;
  char line[260];
  result = session.ReadLine(cancel, line, wait(180000));
  if (result != L_NET_DONE) return result;
  // The status is taken from fixed positions: in "HTTP/1.1 200 OK" the digits are at 9, 10 and 11.
  // A line needs at least 12 characters for all three to be there.
  if (_strnicmp(line, "HTTP", 4) != 0 || strlen(line) < 12) return L_NET_FAILED;
  char digits[4] = {line[9], line[10], line[11], 0};
  const int status = atoi(digits);
  if (followRedirects && status >= 300 && status <= 399) {
    return FollowRedirect(cancel, session, url, path, tls, waitMs);
  }
  if (!IsSuccess(status)) return L_NET_FAILED;
  // From here on each return before Keep() deletes the file, including a failure in the header
  // block below.
  LDownloadFile file(path, 200);
  if (!file.IsOpen()) return L_NET_FAILED;
  int64_t length = -1;
  result = ReadHeaderBlock(session, cancel, wait(60000), [&](const char* header) {
    const int64_t value = ContentLength(header, false);
    if (value >= 0) length = value;
  });
  if (result != L_NET_DONE) return result;
  // The inner division is a whole-number one: 200000 bytes give 3, plus 1 makes 4, so each of the
  // four pieces adds 0.25. Without a length the sum assumes 4294967295 bytes, and the bar moves by
  // 1/65536 a piece.
  const double step = 1.0 / (double((length >= 0 ? uint64_t(length) : 4294967295ull) / kDownloadPiece) + 1);
  result = ReadBodyPieces(cancel, session, length, wait(60000), 0, step, 1.0,
                          [&](const uint8_t* piece, size_t n) { return file.Write(piece, n); });
  if (result != L_NET_DONE) return result;
  file.Keep();
  return L_NET_DONE;
}

// Returns the raw answer, status line and headers included, as a terminated string. Nothing is
// parsed, so a done result says that the request was sent and not cancelled, not that the server
// reported success.
int GetToBuffer(LCancelCheck& cancel, const char* url, char* buffer, size_t capacity, uint32_t timeoutMs, bool tls) {
  if (capacity == 0) return L_NET_FAILED;
  // Makes the buffer a valid empty string for every early return below.
  buffer[0] = 0;
  char host[260];
  char path[1024];
  SplitUrl(url, host, path, sizeof path);
  LTlsSession session;
  int result = OpenHttpSession(cancel, session, host, tls, tls ? 22000 : timeoutMs);
  if (result != L_NET_DONE) return result;
  char request[2048];
  snprintf(request, sizeof request, "GET %s%s HTTP/1.0\r\nHost: %s\r\n\r\n", RequestSlash(path), path, host);
  result = session.SendText(cancel, request, timeoutMs + 15025);
  if (result != L_NET_DONE) return result;
  size_t total = 0;
  // One byte is held back for the terminator, so `total` can be at most `capacity - 1` and the
  // write below stays inside the buffer.
  result = session.ReceiveExactly(cancel, buffer, capacity - 1, &total, timeoutMs);
  buffer[total] = 0;
  // An answer shorter than the buffer cannot fill the request and so does not come back as done.
  // That is the usual case, so only cancelling is reported as anything else.
  return result == L_NET_CANCELLED ? result : L_NET_DONE;
}

// Reads an answer's body into memory until the peer closes.
int ReadBodyUntilClose(LCancelCheck& cancel, LTlsSession& session, LStringA* response, size_t firstRead,
                       size_t laterRead, uint32_t timeoutMs) {
  uint8_t piece[kUploadPiece];
  // The sizes come from the caller, so they are limited to the stack array before use.
  if (firstRead > sizeof piece) firstRead = sizeof piece;
  if (laterRead > sizeof piece) laterRead = sizeof piece;
  size_t want = firstRead;
  for (;;) {
    size_t got = 0;
    const int result = session.ReceiveExactly(cancel, piece, want, &got, timeoutMs);
    if (result == L_NET_CANCELLED) return result;
    // The bytes are appended before the result is looked at, since the final receive before the
    // close is usually a partial one.
    if (got && !AppendBody(response, piece, got)) return L_NET_FAILED;
    if (result != L_NET_DONE) return L_NET_DONE;
    want = laterRead;
  }
}

// Reads exactly `length` body bytes into memory, growing as they arrive.
int ReadSizedBody(LCancelCheck& cancel, LTlsSession& session, LStringA* response, uint64_t length,
                  uint32_t timeoutMs) {
  // An announced length over the limit is refused before anything is read. For smaller ones memory
  // grows only with the bytes that arrive, so a large announced length alone does not reserve any.
  if (length > L_HTTP_MAX_MEMORY_BODY) return L_NET_FAILED;
  uint8_t piece[kUploadPiece];
  while (length > 0) {
    const size_t want = length < sizeof piece ? size_t(length) : sizeof piece;
    size_t got = 0;
    const int result = session.ReceiveExactly(cancel, piece, want, &got, timeoutMs);
    // This appends and never clears, which lets the chunk reader call it once per chunk. After a
    // failure the string holds the part that did arrive.
    if (got && !AppendBody(response, piece, got)) return L_NET_FAILED;
    if (result != L_NET_DONE) return result;
    length -= got;
  }
  return L_NET_DONE;
}

// Unlike ParseStatusCode this accepts any major version and separates a malformed line, -1, from a
// number. The version fields are skipped by sscanf and not counted, so a good line gives 1.
int ParseStatusLineStrict(const char* line) {
  int status = 0;
  if (sscanf(line, "HTTP/%*d.%*d %d", &status) != 1) return -1;
  return status;
}

}  // namespace

void SplitUrl(const char* url, char host[260], char* path, size_t pathSize) {
  const char* at = url;
  if (const char* slashes = strstr(url, "//")) at = slashes + 2;
  size_t n = strcspn(at, "/");
  const char* rest = at + n;
  if (n > 259) n = 259;
  memcpy(host, at, n);
  host[n] = 0;
  if (pathSize == 0) return;
  strncpy(path, rest, pathSize - 1);
  path[pathSize - 1] = 0;
}

// Returns 0 when there is no status line to read, which IsSuccess rejects like any other bad code.
int ParseStatusCode(const char* line) {
  const char* at = strstr(line, "HTTP/1.");
  if (!at) return 0;
  at += 7;
  // Steps over the minor version and the blank after it: "HTTP/1.1 200 OK" leaves "200 OK". The
  // test of `*at` stops at the end of a line that was cut short.
  for (int i = 0; i < 2 && *at; i++) at++;
  char digits[16];
  size_t n = strcspn(at, " ");
  if (n > sizeof digits - 1) n = sizeof digits - 1;
  memcpy(digits, at, n);
  digits[n] = 0;
  return atoi(digits);
}

namespace {

// Drops the last path segment of a base URL; false when nothing is left to
// drop safely. Reaching the scheme's "//" empties the base.
bool DropLastSegment(char* base) {
  size_t n = strlen(base);
  if (n >= 2 && base[n - 1] == '/' && base[n - 2] == '/') return false;
  if (n > 0 && base[n - 1] == '/') base[--n] = 0;
  char* slash = strrchr(base, '/');
  if (!slash) {
    base[0] = 0;
    return true;
  }
  if (slash > base && slash[-1] == '/') {
    base[0] = 0;
    return true;
  }
  *slash = 0;
  return true;
}

// "scheme://host" of a URL.
void SchemeAndHost(const char* url, char* out, size_t outSize) {
  const char* host = strstr(url, "://");
  host = host ? host + 3 : url;
  size_t n = size_t(host - url) + strcspn(host, "/?");
  if (n >= outSize) n = outSize - 1;
  memcpy(out, url, n);
  out[n] = 0;
}

}  // namespace

bool ResolveRedirectUrl(const char* location, const char* requestUrl, char* out, size_t outSize) {
  if (outSize == 0) return false;
  if (strstr(location, "://")) {
    // The terminator needs a byte too, so a length equal to `outSize` is already too long for the
    // strcpy.
    if (strlen(location) >= outSize) return false;
    strcpy(out, location);
    return true;
  }
  char base[260];
  strncpy(base, requestUrl, sizeof base - 1);
  base[sizeof base - 1] = 0;
  // The query goes first because it may contain slashes, which would otherwise be taken for path
  // separators when the last segment is dropped.
  if (char* query = strchr(base, '?')) *query = 0;
  if (location[0] == '/') {
    SchemeAndHost(base, base, sizeof base);
    if (!base[0]) return false;
    // snprintf returns the length it wanted to write, so a cut address is reported as false and
    // not requested. A negative error value becomes a huge size_t and fails the same test.
    return size_t(snprintf(out, outSize, "%s%s", base, location)) < outSize;
  }
  // The request names a document: its folder is the base.
  if (!DropLastSegment(base) || !base[0]) return false;
  const char* rest = location;
  for (;;) {
    if (strncmp(rest, "../", 3) == 0) {
      // Each "../" takes one more folder off the base. Running out of folders makes the redirect
      // fail instead of stopping at the root.
      if (!DropLastSegment(base) || !base[0]) return false;
      rest += 3;
    } else if (strncmp(rest, "./", 2) == 0) {
      rest += 2;
    } else {
      break;
    }
  }
  return size_t(snprintf(out, outSize, "%s/%s", base, rest)) < outSize;
}

// `kind` picks the entry from a list by scheme: 0 http, 1 https, 2 ftp, 3 socks. An empty host
// tells the caller that there is no proxy to use, and a port of 0 that none was given.
void GetIeProxy(int kind, char host[260], uint16_t* port) {
  host[0] = 0;
  *port = 0;
  // The buffer is larger than the structure because WinINet puts the strings behind it, and the
  // structure's pointers lead into this same buffer. The text therefore has to be copied out
  // before returning.
  char buffer[259 + sizeof(INTERNET_PROXY_INFO)] = {};
  DWORD size = sizeof buffer;
  if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, buffer, &size)) return;
  const INTERNET_PROXY_INFO* info = reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer);
  if (info->dwAccessType != INTERNET_OPEN_TYPE_PROXY || !info->lpszProxy) return;
  const char* list = reinterpret_cast<const char*>(info->lpszProxy);
  // An '=' marks a list by scheme. From "http=p1:8080;https=p2:8443" kind 1 takes "p2" and 8443. A
  // setting without '=', such as "p1:8080", serves every kind.
  if (strchr(list, '=')) {
    static const char* const names[] = {"http=", "https=", "ftp=", "socks="};
    if (kind < 0 || kind > 3) return;
    const char* entry = strstr(list, names[kind]);
    if (!entry) return;
    list = entry + strlen(names[kind]);
  }
  size_t n = strcspn(list, ":; ");
  if (n > 259) n = 259;
  memcpy(host, list, n);
  host[n] = 0;
  if (list[n] == ':') *port = uint16_t(atoi(list + n + 1));
}

int ConnectViaProxy(LCancelCheck& cancel, LSocketHandle* socket, const char* targetHost, const char* proxyHost,
                    uint16_t proxyPort, uint32_t timeoutMs) {
  int result = ConnectHost(cancel, socket, proxyHost, proxyPort, timeoutMs);
  if (result != L_NET_DONE) return result;
  SocketConnection connection{*socket};
  result = OpenTunnel(cancel, connection, targetHost, 80);
  // A refused tunnel closes the socket here, so a caller that gets this failure has nothing to
  // clean up.
  if (result != L_NET_DONE) CloseSocket(socket);
  return result;
}

// Direct first, then through the Internet Explorer proxy, as OpenHttpSession does for sessions. On
// success the caller owns the socket and has to close it.
int ConnectHttpServer(LCancelCheck& cancel, LSocketHandle* socket, const char* hostText, uint32_t timeoutMs) {
  const int result = ConnectHost(cancel, socket, hostText, 80, timeoutMs);
  if (result != L_NET_FAILED) return result;
  char proxy[260];
  uint16_t port = 0;
  GetIeProxy(0, proxy, &port);
  if (!proxy[0]) return L_NET_FAILED;
  return ConnectViaProxy(cancel, socket, hostText, proxy, port, timeoutMs);
}

int OpenHttpsConnection(LCancelCheck& cancel, LTlsSession& session, const char* hostText, uint32_t timeoutMs) {
  int result = session.OpenUtf8(cancel, hostText, 443, timeoutMs);
  if (result == L_NET_FAILED) {
    char proxy[260];
    uint16_t port = 0;
    GetIeProxy(1, proxy, &port);
    if (!proxy[0]) return L_NET_FAILED;
    // The session keeps the target's name for the certificate check.
    wchar_t name[260];
    Utf8ToWideN(260, name, hostText);
    // The certificate check compares bare host names, so a port in the text has to go.
    if (wchar_t* colon = wcschr(name, L':')) *colon = 0;
    LHostAddress addresses;
    ResolveHost(proxy, port, &addresses);
    // Connects to the proxy's addresses while giving the session the target's name. With the
    // proxy's name here, the target's certificate would not match.
    result = session.OpenAddressList(cancel, name, addresses);
    if (result != L_NET_DONE) return result;
    char target[260];
    strncpy(target, hostText, sizeof target - 1);
    target[sizeof target - 1] = 0;
    if (char* colon = strchr(target, ':')) *colon = 0;
    result = OpenTunnel(cancel, session, target, 443);
  }
  if (result != L_NET_DONE) return result;
  // TLS starts only now, on the direct connection or inside the tunnel. The proxy's CONNECT
  // exchange has to be plain text and complete before the handshake begins.
  return session.StartTls() ? L_NET_DONE : L_NET_FAILED;
}

// The transport is fixed as plain here whatever scheme the URL shows; HttpDownloadUrl is the one
// that chooses by scheme.
int HttpGetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects) {
  return GetToFile(cancel, url, path, followRedirects, false);
}

int HttpsGetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects) {
  return GetToFile(cancel, url, path, followRedirects, true);
}

int HttpDownloadUrl(LCancelCheck& cancel, const wchar_t* url, const wchar_t* path, bool followRedirects) {
  char narrow[8194];
  // An address that cannot be converted into the buffer is refused before any connection is made.
  if (!WideToUtf8N(sizeof narrow, narrow, url)) return L_NET_FAILED;
  return GetToFile(cancel, narrow, path, followRedirects, StartsWithNoCase(narrow, "https:"));
}

int HttpDownloadUrlWaiting(LCancelCheck& cancel, const wchar_t* url, const wchar_t* path, bool followRedirects,
                           uint32_t waitMs) {
  char narrow[8194];
  if (!WideToUtf8N(sizeof narrow, narrow, url)) return L_NET_FAILED;
  return GetToFile(cancel, narrow, path, followRedirects, StartsWithNoCase(narrow, "https:"), waitMs);
}

int HttpGetToBuffer(LCancelCheck& cancel, const char* url, char* buffer, size_t capacity, uint32_t timeoutMs) {
  return GetToBuffer(cancel, url, buffer, capacity, timeoutMs, false);
}

int HttpsGetToBuffer(LCancelCheck& cancel, const char* url, char* buffer, size_t capacity, uint32_t timeoutMs) {
  return GetToBuffer(cancel, url, buffer, capacity, timeoutMs, true);
}

// Sends the form and closes without reading an answer, so a done result means that the request was
// handed to the socket, not that the server accepted it.
int HttpPostForm(LCancelCheck& cancel, const char* url, const char* form) {
  char host[260];
  char path[260];
  SplitUrl(url, host, path, sizeof path);
  LSocketHandle socket = L_NO_SOCKET;
  int result = ConnectHttpServer(cancel, &socket, host, 23194);
  if (result != L_NET_DONE) return result;
  LStringA head;
  head.Format(
      "POST %s%s HTTP/1.0\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n",
      RequestSlash(path), path, host, int(strlen(form)));
  result = SendText(cancel, socket, head.Text(), 23194);
  if (result == L_NET_DONE) result = SendText(cancel, socket, form, 23194);
  CloseSocket(&socket);
  return result;
}

// A done result means that a status line was read, whatever its code, so the caller has to check
// `*status` as well. It stays 0 when no valid status line was reached.
int UploadMinidump(LCancelCheck& cancel, const char* url, const wchar_t* dumpPath, const wchar_t* reportedName,
                   int* status) {
  *status = 0;
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  LFile dump(OpenFileForReadRetry(dumpPath, 200));
  LARGE_INTEGER size;
  if (!dump.IsOpen() || !GetFileSizeEx(dump.Handle(), &size)) return L_NET_FAILED;
  // The size is checked before connecting, so a dump that is too large causes no network traffic.
  if (uint64_t(size.QuadPart) > L_MAX_DUMP_UPLOAD_BYTES) return L_NET_FAILED;
  char host[260];
  char path[1024];
  SplitUrl(url, host, path, sizeof path);
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  LSocketHandle socket = L_NO_SOCKET;
  int result = ConnectHttpServer(cancel, &socket, host, 60000);
  if (result != L_NET_DONE) return result;
  char name[260];
  WideToUtf8N(sizeof name, name, reportedName);
  LStringA part;
  part.Format("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n",
              kCrashBoundary, name, "application/octet-stream");
  // The length has to be known before the first byte goes out. The closing line is "\r\n--", the
  // boundary, then "--\r\n", so it adds 8 bytes to the boundary: 27 + 8 = 35. A change to either
  // text must be matched here.
  const uint64_t total = uint64_t(part.length) + uint64_t(size.QuadPart) + strlen(kCrashBoundary) + 8;
  // The head prints the length with %u, which holds 32 bits, so a larger total would be announced
  // wrongly.
  if (total > 0xFFFFFFFFull) {
    CloseSocket(&socket);
    return L_NET_FAILED;
  }
  LStringA head;
  head.Format("POST %s%s HTTP/1.0\r\nHost: %s\r\nContent-Type: multipart/form-data; boundary=%s\r\nContent-Length: "
              "%u\r\n\r\n",
              RequestSlash(path), path, host, kCrashBoundary, unsigned(total));
  result = SendText(cancel, socket, head.Text(), 60000);
  if (result == L_NET_DONE) result = SendText(cancel, socket, part.Text(), 60000);
  uint64_t sent = 0;
  while (result == L_NET_DONE && sent < uint64_t(size.QuadPart)) {
    if (cancel.IsCancelled()) {
      result = L_NET_CANCELLED;
      break;
    }
    char block[kCrashPiece];
    const DWORD want = DWORD(uint64_t(size.QuadPart) - sent < kCrashPiece ? uint64_t(size.QuadPart) - sent : kCrashPiece);
    DWORD read = 0;
    // The announced length was fixed from the size read at the start. A file that has become
    // shorter since then ends the upload, as the promised bytes cannot be supplied; bytes added
    // later are not sent.
    if (!ReadFile(dump.Handle(), block, want, &read, nullptr) || read != want) {
      result = L_NET_FAILED;
      break;
    }
    result = SendAll(cancel, socket, block, read, 60000);
    sent += read;
    // The loop runs only when the size is above 0, so there is no division by zero for an empty
    // dump.
    cancel.SetProgress(double(sent) / double(size.QuadPart));
  }
  if (result == L_NET_DONE) {
    char closing[64];
    snprintf(closing, sizeof closing, "\r\n--%s--\r\n", kCrashBoundary);
    result = SendText(cancel, socket, closing, 60000);
  }
  if (result == L_NET_DONE) {
    char line[260];
    result = ReadLine(cancel, socket, line, 30000);
    if (result == L_NET_DONE) {
      const int parsed = ParseStatusLineStrict(line);
      if (parsed < 0) {
        result = L_NET_FAILED;
      } else {
        *status = parsed;
      }
    }
  }
  CloseSocket(&socket);
  return result;
}

int HttpsPostForBody(LCancelCheck& cancel, const char* url, const char* extraHeaders, const char* body,
                     const char* contentType, LStringA* response) {
  response->Assign("");
  char host[260];
  char path[260];
  SplitUrl(url, host, path, sizeof path);
  LTlsSession session;
  int result = OpenHttpsConnection(cancel, session, host, 120000);
  if (result != L_NET_DONE) return result;
  const bool extra = extraHeaders && extraHeaders[0];
  LStringA head;
  // Extra headers are passed without a final line break. One is added here when there are any, and
  // the last "\r\n" is the empty line that ends the head.
  head.Format("POST %s%s HTTP/1.0\r\nHost: %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%s%s\r\n",
              RequestSlash(path), path, host, contentType, int(strlen(body)), extra ? extraHeaders : "",
              extra ? "\r\n" : "");
  result = session.SendText(cancel, head, 120000);
  if (result == L_NET_DONE) result = session.SendText(cancel, body, 120000);
  if (result != L_NET_DONE) return result;
  // The status line goes through here as just another ignored line. The caller gets the body
  // whatever the status was, and a done result says nothing about it.
  result = ReadHeaderBlock(session, cancel, 120000, [](const char*) {});
  if (result != L_NET_DONE) return result;
  return ReadBodyUntilClose(cancel, session, response, 2048, 8192, 120000);
}

// The code in `*status` is kept apart from the result: an error status with a complete body still
// returns done. Once set, it also remains when reading the headers or the body fails later.
int HttpsExchange(LCancelCheck& cancel, const char* url, const char* method, const char* headers, const void* body,
                  size_t bodyLength, int* status, LStringA* response, uint32_t sendTimeoutMs,
                  uint32_t receiveTimeoutMs) {
  response->Assign("");
  *status = 0;
  char host[260];
  char path[1024];
  SplitUrl(url, host, path, sizeof path);
  LTlsSession session;
  int result = OpenHttpsConnection(cancel, session, host, 60000);
  if (result != L_NET_DONE) return result;
  const bool extra = headers && headers[0];
  LStringA head;
  head.Format("%s %s%s HTTP/1.0\r\nHost: %s\r\nContent-Length: %llu\r\n%s%s\r\n", method, RequestSlash(path), path,
              host, static_cast<unsigned long long>(bodyLength), extra ? headers : "", extra ? "\r\n" : "");
  result = session.SendText(cancel, head, sendTimeoutMs);
  if (result == L_NET_DONE && bodyLength > 0) result = session.Send(cancel, body, bodyLength, sendTimeoutMs);
  if (result != L_NET_DONE) return result;
  char line[260];
  result = session.ReadLine(cancel, line, receiveTimeoutMs);
  if (result != L_NET_DONE) return result;
  const int parsed = ParseStatusLineStrict(line);
  if (parsed < 0) return L_NET_FAILED;
  *status = parsed;
  int64_t length = -1;
  result = ReadHeaderBlock(session, cancel, receiveTimeoutMs, [&](const char* header) {
    // The first valid length counts here, while the downloads take the last one.
    if (length < 0) length = ContentLength(header, false);
  });
  if (result != L_NET_DONE) return result;
  if (length >= 0) return ReadSizedBody(cancel, session, response, uint64_t(length), receiveTimeoutMs);
  // Without a length the body ends when the server closes, which is how an HTTP/1.0 answer is
  // delimited.
  return ReadBodyUntilClose(cancel, session, response, kUploadPiece, kUploadPiece, receiveTimeoutMs);
}

int HttpGet(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
            LStringA* response, int* status, bool followRedirects) {
  return HttpGetEx(cancel, url, query, headers, path, response, status, followRedirects, nullptr);
}

// With a path the body goes to a file, and only a success status creates it. Without one, the body
// of any status is collected in `response`, so an error's text is available even though the result
// is a failure. This function connects directly and does not try the proxy.
int HttpGetEx(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
              LStringA* response, int* status, bool followRedirects, LHttpReplyInfo* info) {
  if (info) *info = LHttpReplyInfo();
  if (response) response->Assign("");
  if (status) *status = 0;
  cancel.SetProgress(0);
  ParsedUrl parsed;
  ParseUrl(url, &parsed);
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  // Refused before the connection is opened, so nothing reaches the network when credentials would
  // travel unencrypted.
  if (!MaySendHeaders(parsed.tls, parsed.host, headers)) return L_NET_FAILED;
  LTlsSession session;
  int result = session.OpenUtf8(cancel, parsed.host, parsed.port, 20000);
  if (result != L_NET_DONE) return result;
  if (parsed.tls && !session.StartTls()) return L_NET_FAILED;
  cancel.SetProgress(0.05);
  const bool hasQuery = query && query[0];
  const bool hasHeaders = headers && headers[0];
  LStringA head;
  head.Format("GET %s%s%s%s HTTP/1.0\r\nHost: %s\r\n%s%s\r\n", RequestSlash(parsed.path), parsed.path,
              hasQuery ? "?" : "", hasQuery ? query : "", parsed.host, hasHeaders ? headers : "",
              hasHeaders ? "\r\n" : "");
  // The send timeout grows by one millisecond per byte of the head, on top of 20 seconds.
  result = session.SendText(cancel, head, uint32_t(head.length) + 20000);
  if (result != L_NET_DONE) return result;
  char line[260];
  result = session.ReadLine(cancel, line, 20000);
  if (result != L_NET_DONE) return result;
  cancel.SetProgress(0.1);
  const int code = ParseStatusCode(line);
  if (status) *status = code;
  if (info) info->status = code;
  if (path && !IsSuccess(code)) {
    if (!followRedirects || code < 300 || code > 399) {
      // The caller may wait as the server asks before trying again.
      if (info) {
        // The result is ignored on purpose: the request has failed by now, and these lines only
        // add the waiting time for the caller.
        ReadHeaderBlock(session, cancel, 20000, [&](const char* header) {
          const int seconds = RetryAfterSeconds(header);
          if (seconds >= 0) info->retryAfterSeconds = seconds;
        });
      }
      return L_NET_FAILED;
    }
    LProgressRange rest(cancel, 0.1, 0.9);
    // The second request is built by GetToFile, which sends only a Host header. The caller's
    // headers, credentials included, therefore do not reach the redirect's target, and `*status`
    // keeps the 3xx code.
    return FollowRedirect(rest, session, url, path, parsed.tls);
  }
  int64_t length = -1;
  result = ReadHeaderBlock(session, cancel, 20000, [&](const char* header) {
    const int64_t value = ContentLength(header, true);
    if (value >= 0) length = value;
  });
  if (result != L_NET_DONE) return result;
  cancel.SetProgress(0.15);
  std::unique_ptr<LDownloadFile> file;
  if (path) {
    // Opened after the headers, so a failure while reading them leaves an existing file as it was.
    file.reset(new LDownloadFile(path, 1000));
    if (!file->IsOpen()) return L_NET_FAILED;
  }
  // A body that cannot fit in memory is refused before reading it. A download to a file has no
  // such limit.
  if (!file && length > int64_t(L_HTTP_MAX_MEMORY_BODY)) return L_NET_FAILED;
  // The body fills the bar from 0.15 to at most 0.95. Without a length 100 MB are assumed:
  // 104857600 / 65536 is 1600, so a piece adds 0.8 / 1601.
  const double step = 0.8 / (double(length >= 0 ? length : 104857600) / double(kDownloadPiece) + 1);
  result = ReadBodyPieces(cancel, session, length, 40000, 0.15, step, 0.95, [&](const uint8_t* piece, size_t n) {
    // With neither a file nor a response the bytes are read and dropped, so the transfer still has
    // to complete for success.
    return file ? file->Write(piece, n) : (!response || AppendBody(response, piece, n));
  });
  if (result != L_NET_DONE) return result;
  if (file) {
    file->Keep();
    return L_NET_DONE;
  }
  return IsSuccess(code) ? L_NET_DONE : L_NET_FAILED;
}

int HttpGetFile(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
                bool followRedirects) {
  return HttpGet(cancel, url, query, headers, path, nullptr, nullptr, followRedirects);
}

int HttpGetString(LCancelCheck& cancel, const char* url, const char* query, const char* headers, LStringA* response,
                  int* status) {
  return HttpGet(cancel, url, query, headers, nullptr, response, status, false);
}

namespace {

// A header's value kept when the line has that name (then a colon) and the
// value, blanks around it dropped, has fewer than `most` bytes; the first of
// each name counts, as with the length.
void KeepHeader(const char* line, const char* name, size_t most, LStringA* out) {
  const size_t n = strlen(name);
  // The length test makes the first kept value win. Testing for the colon right after the name
  // keeps "Range" from matching a longer name such as "Range-Unit".
  if (out->length || !StartsWithNoCase(line, name) || line[n] != ':') return;
  const char* value = line + n + 1;
  while (*value == ' ' || *value == '\t') value++;
  size_t length = strlen(value);
  while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) length--;
  if (length == 0 || length >= most) return;
  out->AppendBytes(value, int(length));
}

// The body of an HTTP/1.1 answer read by its framing; a "Retry-After" in
// seconds, the "Location" and the "Range" go to *info when asked.
int ReadFramedBody(LCancelCheck& cancel, LTlsSession& session, LStringA* response, LHttpReplyInfo* info) {
  int64_t length = -1;
  bool chunked = false;
  int result = ReadHeaderBlock(session, cancel, 40000, [&](const char* header) {
    const int64_t value = ContentLength(header, true);
    if (value >= 0) length = value;
    if (info) {
      const int seconds = RetryAfterSeconds(header);
      if (seconds >= 0) info->retryAfterSeconds = seconds;
      KeepHeader(header, "Location", 2048, &info->location);
      KeepHeader(header, "Range", 64, &info->range);
    }
    if (StartsWithNoCase(header, "Transfer-Encoding: ")) {
      // 19 is the length of "Transfer-Encoding: ", blank included.
      const char* value = header + 19;
      while (*value == ' ') value++;
      if (StartsWithNoCase(value, "chunked")) chunked = true;
    }
  });
  if (result != L_NET_DONE) return result;
  if (length >= 0) {
    result = ReadSizedBody(cancel, session, response, uint64_t(length), 60000);
    // A body that did not arrive whole is cleared, so the caller does not mistake a part of it for
    // the answer.
    if (result != L_NET_DONE) response->Assign("");
    return result;
  }
  if (chunked) {
    char line[260];
    for (;;) {
      result = session.ReadLine(cancel, line, 40000);
      if (result != L_NET_DONE) return result;
      unsigned long long size = 0;
      // Chunk sizes are hexadecimal: "1a3" announces 419 bytes. Reading stops at the first other
      // character, so an extension after ';' is ignored.
      if (sscanf(line, "%llx", &size) != 1) return L_NET_FAILED;
      if (size == 0) break;
      if (size > L_HTTP_MAX_MEMORY_BODY) return L_NET_FAILED;
      result = ReadSizedBody(cancel, session, response, size, 40000);
      if (result != L_NET_DONE) return result;
      char lineEnd[2];
      size_t got = 0;
      // Each chunk's data is followed by a line end that is not part of its size. It has to be
      // consumed, or the next ReadLine would return an empty line instead of the next size.
      result = session.ReceiveExactly(cancel, lineEnd, 2, &got, 40000);
      if (result != L_NET_DONE) return result;
    }
    // The chunk of size 0 may be followed by trailer lines, and an empty line ends them.
    return ReadHeaderBlock(session, cancel, 40000, [](const char*) {});
  }
  LStringA line;
  for (;;) {
    result = session.ReadLine(cancel, &line, 40000);
    if (result == L_NET_CANCELLED) {
      response->Assign("");
      return result;
    }
    if (result != L_NET_DONE || line.length == 0) return L_NET_DONE;
    if (!AppendBody(response, line.buffer, size_t(line.length))) return L_NET_FAILED;
  }
}

}  // namespace

int HttpRequest(LCancelCheck& cancel, const char* method, const char* url, const char* trailer, const char* headers,
                const wchar_t* bodyPath, const LStringA* body, LStringA* response, const char* contentType) {
  LHttpFileRange whole;
  whole.path = bodyPath;
  // `whole` lives on this stack frame, which is enough because the call finishes with it before
  // returning. A null path becomes a null range, so that `body` is used.
  return HttpRequestEx(cancel, method, url, trailer, headers, bodyPath ? &whole : nullptr, body, response,
                       contentType, nullptr);
}

// A file body takes precedence over `body`; with neither, the length is 0 and the send loop does
// not run. With a `response` or `info`, the headers and body are read even for an error status, so
// the server's message is available after a failure.
int HttpRequestEx(LCancelCheck& cancel, const char* method, const char* url, const char* trailer, const char* headers,
                  const LHttpFileRange* fileBody, const LStringA* body, LStringA* response, const char* contentType,
                  LHttpReplyInfo* info) {
  if (info) *info = LHttpReplyInfo();
  if (response) response->Assign("");
  cancel.EndIndeterminate();
  cancel.SetProgress(0);
  ParsedUrl parsed;
  ParseUrl(url, &parsed);
  if (!MaySendHeaders(parsed.tls, parsed.host, headers)) return L_NET_FAILED;
  LTlsSession session;
  int result = session.OpenUtf8(cancel, parsed.host, parsed.port, 40000);
  if (result != L_NET_DONE) return result;
  if (parsed.tls && !session.StartTls()) return L_NET_FAILED;
  cancel.SetProgress(0.05);
  LFile file;
  uint64_t length = 0;
  if (fileBody) {
    file.Attach(OpenFileForReadRetry(fileBody->path, 1000));
    LARGE_INTEGER size;
    if (!file.IsOpen() || !GetFileSizeEx(file.Handle(), &size)) return L_NET_FAILED;
    const uint64_t total = uint64_t(size.QuadPart);
    // Tested before the subtraction, which is unsigned and would wrap round to a huge length. An
    // offset equal to the size is allowed and sends an empty body.
    if (fileBody->offset > total) return L_NET_FAILED;
    length = total - fileBody->offset;
    // A range reaching past the end is shortened. With a file of 1000000 bytes, offset 900000 and
    // length 524288, the request carries 100000 bytes.
    if (fileBody->length < length) length = fileBody->length;
    LARGE_INTEGER start;
    start.QuadPart = LONGLONG(fileBody->offset);
    // The loop below reads from the current position, so this one seek is what applies the offset.
    if (!SetFilePointerEx(file.Handle(), start, nullptr, FILE_BEGIN)) return L_NET_FAILED;
  } else if (body) {
    length = uint64_t(body->length);
  }
  LStringA typeLine;
  if ((strcmp(method, "POST") == 0 || strcmp(method, "PUT") == 0) && contentType && contentType[0])
    typeLine.Format("Content-Type: %s\r\n", contentType);
  const bool hasHeaders = headers && headers[0];
  const bool hasTrailer = trailer && trailer[0];
  LStringA head;
  head.Format("%s %s%s HTTP/1.1\r\nHost: %s\r\n%s%s%sContent-Length: %llu\r\n\r\n%s%s", method,
              RequestSlash(parsed.path), parsed.path, parsed.host, hasHeaders ? headers : "",
              hasHeaders ? "\r\n" : "", typeLine.Text(), static_cast<unsigned long long>(length),
              hasTrailer ? trailer : "", hasTrailer ? "\r\n" : "");
  result = session.SendText(cancel, head, 40000);
  if (result != L_NET_DONE) return result;
  cancel.SetProgress(0.1);
  const double step = 0.85 / (double(length) / double(kUploadPiece) + 1);
  double progress = 0.1;
  uint8_t piece[kUploadPiece];
  for (uint64_t sent = 0; sent < length;) {
    const size_t n = length - sent < kUploadPiece ? size_t(length - sent) : kUploadPiece;
    const void* data = piece;
    if (file.IsOpen()) {
      DWORD read = 0;
      // A short read ends the request, because the head has already promised `length` bytes.
      if (!ReadFile(file.Handle(), piece, DWORD(n), &read, nullptr) || read != n) return L_NET_FAILED;
    } else {
      data = body->buffer + sent;
    }
    result = session.Send(cancel, data, n, 120000);
    if (result != L_NET_DONE) return result;
    sent += n;
    progress += step;
    cancel.SetProgress(progress);
    if (file.IsOpen()) {
      if (length > 65536) {
        wchar_t text[96];
        _snwprintf(text, 95, L"Uploading File... [%llu of %llu KB]", static_cast<unsigned long long>(sent / 1024),
                   static_cast<unsigned long long>(length / 1024));
        // _snwprintf writes no terminator when the text fills the space it was given.
        text[95] = 0;
        cancel.SetText(text, 1);
      } else {
        cancel.SetText(L"Uploading File...", 1);
      }
    }
  }
  char line[260];
  // This wait is 20 minutes, far longer than the 40 seconds for connecting and for sending the
  // head.
  result = session.ReadLine(cancel, line, 1200000);
  if (result != L_NET_DONE) return result;
  const int code = ParseStatusCode(line);
  if (info) info->status = code;
  // When nobody wants the answer the status alone decides, and the rest is dropped with the
  // connection.
  if (!response && !info) return IsSuccess(code) ? L_NET_DONE : L_NET_FAILED;
  LStringA ignored;
  // With `info` alone the headers still have to be read to fill it, so the body goes into a string
  // that is thrown away.
  result = ReadFramedBody(cancel, session, response ? response : &ignored, info);
  if (!IsSuccess(code)) return L_NET_FAILED;
  return result;
}

int HttpPost(LCancelCheck& cancel, const char* url, const char* trailer, const char* headers, const LStringA* body,
             LStringA* response, const char* contentType) {
  return HttpRequest(cancel, "POST", url, trailer, headers, nullptr, body, response, contentType);
}

int HttpDelete(LCancelCheck& cancel, const char* url, const char* headers) {
  // An empty body makes the head say "Content-Length: 0". No response is passed on, so the result
  // depends on the status line alone.
  LStringA empty("");
  return HttpRequest(cancel, "DELETE", url, nullptr, headers, nullptr, &empty, nullptr,
                     "application/x-www-form-urlencoded");
}
