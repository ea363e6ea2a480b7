// One connection of the web server: buffered socket input and output with
// time-outs, and the thread that answers the connection's requests.
#pragma once

#include "gen/LStringMap.h"
#include "gen/LThread.h"

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <string>

// A non-blocking socket read through a buffer. Waits are consumed in 200 ms
// slices between which the cancel check (when given) is asked.
struct LWebletSocketIo {
  SOCKET socket = INVALID_SOCKET;
  // The peer's IPv4 address in network byte order; 0 when unknown.
  uint32_t peer = 0;
  LCancelCheck* cancel = nullptr;
  // When set, answers are appended here instead of being sent, and input is
  // only what the buffer holds (the socket is not used).
  std::string* capture = nullptr;
  char buffer[16384];
  size_t start = 0;
  size_t filled = 0;

  // One line without its CR LF (cut to size - 1); false on time-out, a
  // closed connection or a line longer than the buffer. The time-out bounds
  // the whole line, so that a client sending a byte now and then cannot
  // hold the connection.
  bool ReadLine(char* line, size_t size, DWORD timeoutMs);
  // Exactly n bytes (dropped when data is null).
  bool ReceiveExactly(char* data, size_t n, DWORD timeoutMs);
  bool Send(const void* data, size_t n, DWORD timeoutMs);
  bool SendText(const char* text, DWORD timeoutMs);

 private:
  bool WaitReady(bool forWrite, DWORD timeoutMs);
  bool Fill(DWORD timeoutMs);
};

struct LWebletHeader {
  char name[260];
  char value[2048];
};

class LWebletConnectionThread;

// The session named by the request's "kestrova_sess" cookie.
struct LWebletSession {
  LStringMapA parameters;
  wchar_t id[260] = {};
  wchar_t path[260] = {};
  HANDLE file = INVALID_HANDLE_VALUE;
  ~LWebletSession();
};

// One request as a handler sees it.
struct LWebletRequest {
  LWebletConnectionThread* connection = nullptr;
  LWebletSocketIo* io = nullptr;
  // Query parameters and the fields of a form body.
  LStringMapA parameters;
  LStringMapA cookies;
  const LWebletHeader* headers = nullptr;
  int headerCount = 0;
  LWebletSession session;
  wchar_t handlerName[260] = {};
  wchar_t path[260] = {};
  // Network byte order.
  uint32_t peer = 0;

  // The header's value (name compared without case), else null.
  const char* Header(const char* name) const;
};

using LWebletHandler = void (*)(LWebletRequest& request);

// The handlers answer the requests whose path, without its leading '/',
// names them. Registered from static initialisers, read-only afterwards.
bool RegisterWebletHandler(const wchar_t* name, LWebletHandler handler, bool sessionAccounted);
// The handler of the name (exact comparison), else null.
LWebletHandler FindWebletHandler(const wchar_t* name, bool* sessionAccounted);

// "name=value; name2=value2" into the map: values URL-decoded, blanks after
// a ';' skipped, pairs without a name dropped.
void ParseCookies(const char* header, LStringMapA* cookies);
// The session file "<id>.sess" of the session folder read into the
// session's map (stale session files removed first). Ids other than 16 to
// 259 letters, digits, '-' and '_' are refused.
bool LoadWebletSession(const wchar_t* id, LWebletSession* session);
// The folder of the session files ("SessionData" in the machine-wide
// product folder), created when missing.
bool GetWebletSessionFolder(wchar_t* folder260);
// A new session id: 32 hexadecimal digits from the system's cryptographic
// random generator; false (and an empty id) when it fails.
bool MakeWebletSessionId(wchar_t* id260);
// The request's form body (Content-Length bytes, at most 3,000,000) parsed
// into its parameters; false after answering 500 for a longer body or when
// the body does not arrive.
bool ReadWebletPostBody(LWebletRequest& request);
// The handler "_webscriptlxamapdownload": the parameter "file" (its file
// name only) served from the machine-wide "Lang" folder.
void ServeLanguageFile(LWebletRequest& request);

// Answers the requests of the bytes as a connection would, without a socket
// (the peer address 0): the answers as they would be sent.
std::string ServeWebletRequestBytes(const std::string& requests, const wchar_t* webFolder);

class LWebletConnectionThread : public LThreadPoolWorker {
 public:
  // Takes the socket; the web folder is copied.
  LWebletConnectionThread(SOCKET socket, uint32_t peer, const wchar_t* webFolder);
  ~LWebletConnectionThread();
  void Run() override;
  // Connection threads alive in the process.
  static std::atomic<int>& LiveCount();
  // Connections one address may hold open at once; a further one is closed
  // unanswered.
  static constexpr int kMaxPerAddress = 64;
  // Takes one of the address's open-connection places; false when it holds
  // them all. ReleaseAddressSlot gives it back.
  static bool TakeAddressSlot(uint32_t address);
  static void ReleaseAddressSlot(uint32_t address);
  // Answers requests until the connection ends.
  void ServeConnection();
  LWebletSocketIo& Io() { return io_; }
  // Set when the listener took an open-connection place of the peer for
  // this connection; given back when it ends.
  bool holdsAddressSlot = false;

 private:
  static constexpr int kMaxHeaders = 48;
  // Header lines and bytes a request may send before it is refused (431).
  static constexpr int kMaxHeaderLines = 100;
  static constexpr size_t kMaxHeaderBytes = 65536;
  // One request and its answer; true when the connection stays open.
  bool ServeOne();
  const char* Header(const char* name) const;

  LWebletSocketIo io_;
  wchar_t webFolder_[260] = {};
  LWebletHeader headers_[kMaxHeaders];
  int headerCount_ = 0;
};
