// The program's own HTTP/1.0 and HTTP/1.1 client over the sockets of
// net/LSocket.h and the sessions of net/LTlsSession.h. Every operation opens
// its own connection, sends one request without keep-alive, reads the answer
// and closes; all run on the caller's thread and answer 0 done, 1 cancelled,
// 2 failed. URLs are UTF-8: scheme://host[:port]/path[?query].
//
// Safety rules kept by every operation: a redirect is followed at most once
// and never from TLS to plain HTTP; header text that carries credentials
// ("Authorization:") is not sent over plain HTTP except to this computer; an
// answer kept in memory stops at L_HTTP_MAX_MEMORY_BODY bytes and a header
// line at L_NET_MAX_LINE, so no answer makes an allocation without bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LString.h"
#include "net/LSocket.h"

class LCancelCheck;
class LTlsSession;

// The most bytes of an answer that an operation keeps in memory.
constexpr size_t L_HTTP_MAX_MEMORY_BODY = 200000000;
// The most header lines of one answer.
constexpr int L_HTTP_MAX_HEADER_LINES = 1000;

// Everything before the first single '/' is the host (a "//" restarts it,
// dropping the scheme), port suffix kept; the rest is the path (cut to
// pathSize - 1 bytes), empty when the URL has none.
void SplitUrl(const char* url, char host[260], char* path, size_t pathSize);
// The number after "HTTP/1.x " in the line, 0 when the line has no "HTTP/1.".
int ParseStatusCode(const char* line);
// The location of a redirect as a whole URL: absolute as it is; "/path"
// against the request's scheme and host; otherwise against the request's
// folder with leading "../" and "./" applied. False when it cannot be made.
bool ResolveRedirectUrl(const char* location, const char* requestUrl, char* out, size_t outSize);
// The system proxy of a kind (0 HTTP, 1 HTTPS, 2 FTP, 3 SOCKS); an empty
// host when none is set.
void GetIeProxy(int kind, char host[260], uint16_t* port);

// Plain connection to "host[:port]" (port 80), through the system's HTTP
// proxy when the direct connection fails.
int ConnectHttpServer(LCancelCheck& cancel, LSocketHandle* socket, const char* hostText, uint32_t timeoutMs);
int ConnectViaProxy(LCancelCheck& cancel, LSocketHandle* socket, const char* targetHost, const char* proxyHost,
                    uint16_t proxyPort, uint32_t timeoutMs);
// TLS connection to "host[:port]" (port 443), through the system's HTTPS
// proxy when the direct connection fails.
int OpenHttpsConnection(LCancelCheck& cancel, LTlsSession& session, const char* hostText, uint32_t timeoutMs);

// GET into a new file (deleted again on failure or cancel); one redirect is
// followed when asked.
int HttpGetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects);
int HttpsGetToFile(LCancelCheck& cancel, const char* url, const wchar_t* path, bool followRedirects);
// The same for a UTF-16 URL, by its scheme.
int HttpDownloadUrl(LCancelCheck& cancel, const wchar_t* url, const wchar_t* path, bool followRedirects);
// The same, every wait for the server (connecting, each read) bounded by
// waitMs instead of the usual waits: a server that stops answering fails
// (2) after that long.
int HttpDownloadUrlWaiting(LCancelCheck& cancel, const wchar_t* url, const wchar_t* path, bool followRedirects,
                           uint32_t waitMs);
// The whole raw answer (status line, headers, body) into the buffer, cut to
// capacity - 1 bytes and terminated.
int HttpGetToBuffer(LCancelCheck& cancel, const char* url, char* buffer, size_t capacity, uint32_t timeoutMs);
int HttpsGetToBuffer(LCancelCheck& cancel, const char* url, char* buffer, size_t capacity, uint32_t timeoutMs);
// Sends a form POST and closes without reading the answer.
int HttpPostForm(LCancelCheck& cancel, const char* url, const char* form);
// The largest dump UploadMinidump sends.
constexpr uint64_t L_MAX_DUMP_UPLOAD_BYTES = 64ull << 20;
// Multipart upload of a file as the field "file" to the URL (a setting of
// the caller); the answer's status in *status. A file above
// L_MAX_DUMP_UPLOAD_BYTES fails (2) before any connection is made.
int UploadMinidump(LCancelCheck& cancel, const char* url, const wchar_t* dumpPath, const wchar_t* reportedName,
                   int* status);
// POST over TLS; the answer's body (whatever the status) in *response.
int HttpsPostForBody(LCancelCheck& cancel, const char* url, const char* extraHeaders, const char* body,
                     const char* contentType, LStringA* response);
// Any method over TLS with a byte body; the status and the body of the
// answer, whatever the status.
int HttpsExchange(LCancelCheck& cancel, const char* url, const char* method, const char* headers, const void* body,
                  size_t bodyLength, int* status, LStringA* response, uint32_t sendTimeoutMs,
                  uint32_t receiveTimeoutMs);

// GET with a query (without '?') and header lines (without the last CR LF),
// into a file or a string; a status outside 200..299 fails (2) in memory,
// the body still handed back. Progress 0..1 through the cancel check.
int HttpGet(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
            LStringA* response, int* status, bool followRedirects);
// HttpGet that also hands back the answer's status and wait (below).
struct LHttpReplyInfo;
int HttpGetEx(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
              LStringA* response, int* status, bool followRedirects, LHttpReplyInfo* info);
int HttpGetFile(LCancelCheck& cancel, const char* url, const char* query, const char* headers, const wchar_t* path,
                bool followRedirects);
int HttpGetString(LCancelCheck& cancel, const char* url, const char* query, const char* headers, LStringA* response,
                  int* status);
// Any method with a body from a file or a string (HTTP/1.1, sized, chunked
// or closed answers); a status outside 200..299 fails (2).
int HttpRequest(LCancelCheck& cancel, const char* method, const char* url, const char* trailer, const char* headers,
                const wchar_t* bodyPath, const LStringA* body, LStringA* response, const char* contentType);
// What an answer said besides its body: the status (0 when none came), the
// seconds of its "Retry-After" header (-1 when it had none in seconds), and
// the values of its "Location" and "Range" headers (empty when absent or too
// long to keep; kept by HttpRequestEx only).
struct LHttpReplyInfo {
  int status = 0;
  int retryAfterSeconds = -1;
  LStringA location;
  LStringA range;
};
// A part of a file sent as a request body: `length` bytes from `offset`,
// fewer when the file ends first.
struct LHttpFileRange {
  const wchar_t* path = nullptr;
  uint64_t offset = 0;
  uint64_t length = UINT64_MAX;
};
// HttpRequest with the body taken from a part of a file (or the string when
// fileBody is null) and the answer's status and wait in *info (may be null).
int HttpRequestEx(LCancelCheck& cancel, const char* method, const char* url, const char* trailer, const char* headers,
                  const LHttpFileRange* fileBody, const LStringA* body, LStringA* response, const char* contentType,
                  LHttpReplyInfo* info);
int HttpPost(LCancelCheck& cancel, const char* url, const char* trailer, const char* headers, const LStringA* body,
             LStringA* response, const char* contentType);
int HttpDelete(LCancelCheck& cancel, const char* url, const char* headers);
