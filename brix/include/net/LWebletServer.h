// The embedded web server ("Weblet"): a small HTTP/1.1 server over plain
// sockets that hands out the files of its web folder and the answers of its
// named handlers to a browser.
//
// With "WebServer"/"PublicEnabled" on, the listener binds every address and
// a maintenance thread keeps the port's public routing up to date (firewall
// rule, UPnP mapping, reachability test; net/LRouting.h). With it off (the
// HTML5 preview turns it off) the listener binds the loopback address only.
#pragma once

#include "gen/LNotifyWindow.h"
#include "gen/LStream.h"
#include "gen/LThread.h"

#include <windows.h>

#include <cstdint>

struct sockaddr_in;
// A Winsock socket (SOCKET), kept out of this header so that its includers
// need not order the Winsock headers before the Windows ones.
using LSocketHandle = uintptr_t;

// Settings of the section "WebServer".
// "Port": 150 (1150 under Wine) when absent or 0.
uint16_t GetWebServerPort();
// "Enabled": on by default.
bool IsWebServerEnabled();
// "PublicPort": the value of "Port" when absent or 0.
uint16_t GetWebServerPublicPort();
// "PublicEnabled": on by default.
bool IsWebServerPublicEnabled();

// Application event codes of the server engine.
enum : uint32_t {
  L_APP_EVENT_RESTART_WEB_SERVER = 1,
  L_APP_EVENT_ROUTING_CHECKED = 0x01000000 + 12,
  L_APP_EVENT_SERVER_ENGINE_START = 0x01000000 + 13,
  L_APP_EVENT_SERVER_ENGINE_STOP = 0x01000000 + 14,
  L_APP_EVENT_WEB_SERVER_LISTENING = 0x01000000 + 19,
};

// A receiver of application events (code, data, length).
class LAppEventHandler {
 public:
  virtual ~LAppEventHandler() = default;
  virtual void OnAppEvent(uint32_t code, const void* data, uint32_t size) = 0;
};

// One that ignores everything.
class LIgnoreAppEvents final : public LAppEventHandler {
 public:
  void OnAppEvent(uint32_t, const void*, uint32_t) override {}
};

class LWebletServer;

// The server engine's listener: starts the web server on the engine's start
// event and stops it on its stop event; every event is passed on to the
// next handler. Events posted to its window arrive on the thread that made
// it.
class LServerEngineEvents : public LNotifyWindow, public LAppEventHandler {
 public:
  LServerEngineEvents(LWebletServer* server, LAppEventHandler* next) : server_(server), next_(next) {}
  void OnAppEvent(uint32_t code, const void* data, uint32_t size) override;
  LWebletServer* Server() const { return server_; }
  LAppEventHandler* Next() const { return next_; }

 protected:
  void OnNotify(uint32_t code, const void* data, uint32_t size) override { OnAppEvent(code, data, size); }

 private:
  LWebletServer* server_;
  LAppEventHandler* next_;
};

// The process-wide server-engine listener (null: none); the previous one is
// answered.
LServerEngineEvents* RegisterServerEngineEvents(LServerEngineEvents* listener);
// Code 1 restarts the registered listener's server (started again when
// "Enabled" is on); other codes go to its next handler. Nothing happens
// without a registered listener. Runs on the caller's thread.
void RestartWebServerIfRegistered(uint32_t code);

// Per-address counters that refuse abusive clients. 64 buckets chosen by the
// first octet of the IPv4 address (modulo 64); addresses are 32-bit numbers
// in network byte order, as in sockaddr_in; ticks are milliseconds.
struct LIpRateCounter {
  uint32_t address;
  uint32_t shortCount;
  uint32_t shortStart;
  uint32_t longCount;
  uint32_t longStart;
};
struct LIpRateTrusted {
  uint32_t address;
  uint32_t marked;
};
struct LIpRateBucket {
  LIpRateCounter counters[16];
  LIpRateTrusted trusted[96];
};
struct LIpRateTable {
  LIpRateBucket buckets[64];

  // The two tables of the process: every accepted connection, and the
  // requests to session-accounted handlers.
  static LIpRateTable& Connections();
  static LIpRateTable& Logins();
};

// The counter entry of the address (found, or a stale or the oldest entry
// taken over and reset); never null.
LIpRateCounter* FindIpRateCounter(LIpRateTable& table, uint32_t address, uint32_t now);
// The entry when the address has one, else null.
LIpRateCounter* PeekIpRateCounter(LIpRateTable& table, uint32_t address);
// Counts one request of the address in its short (30 s) and long (12 h)
// windows.
LIpRateCounter* CountIpRequest(LIpRateTable& table, uint32_t address, uint32_t now);
bool IsIpTrusted(const LIpRateTable& table, uint32_t address);
// Marks the address trusted (it gets five times the limits).
void TrustIp(LIpRateTable& table, uint32_t address, uint32_t now);
// Counts the connection and tells whether it must be refused (75 in 30 s,
// 3,000 in 12 h; trusted: five times that).
bool IsConnectionLimitExceeded(LIpRateTable& table, uint32_t address, uint32_t now);
bool IsConnectionLimitExceeded(uint32_t address);
// Login limits, without counting (35 in the short window, 2,000 in the long
// one; trusted: five times that).
bool IsLoginLimitExceeded(LIpRateTable& table, uint32_t address, uint32_t now);
// The penalty for a scanner's request: short count at least 4, then times 4;
// long count at least 16, then times 4.
void ApplyIpBotPenalty(LIpRateTable& table, uint32_t address, uint32_t now);

// A listening TCP socket on its own thread ("LTCPListener"). A bind failure
// is retried every 30 seconds until the thread is stopped.
class LTCPListener : public LThread {
 public:
  LTCPListener();
  ~LTCPListener();

  void Run() override;
  // Stores an accepted socket into a holder: makes it non-blocking and
  // closes what the holder held.
  virtual void AdoptSocket(LSocketHandle* holder, LSocketHandle socket);
  // An accepted connection; the listener closes the socket afterwards unless
  // the holder was given INVALID_SOCKET (~0).
  virtual void OnAccept(LSocketHandle* holder, const sockaddr_in& peer) = 0;
  virtual void OnBindFailed() {}
  virtual void OnListening() {}

  uint16_t port = 0;
  // Network byte order; the loopback address unless changed.
  uint32_t bindAddress;
  // The port actually bound (after a bind to port 0), 0 while not listening.
  volatile uint16_t boundPort = 0;
  // Milliseconds between bind attempts.
  DWORD retryMs = 30000;
};

class LWebletCompressThread;
class LWebletMaintenanceThread;

// The listener of the web server.
class LWebletListener : public LTCPListener {
 public:
  explicit LWebletListener(LWebletServer* server) : server_(server) {}
  ~LWebletListener();
  void OnAccept(LSocketHandle* holder, const sockaddr_in& peer) override;
  void OnBindFailed() override;
  void OnListening() override;

  volatile bool bindFailed = false;
  LThreadPool connections;

 private:
  LWebletServer* server_;
};

class LWebletServer {
 public:
  LWebletServer();
  virtual ~LWebletServer();
  LWebletServer(const LWebletServer&) = delete;
  LWebletServer& operator=(const LWebletServer&) = delete;

  // Starts the maintenance thread (public routing, when "PublicEnabled" is
  // on), the compressor (gzip copies of the web folder's text files) and,
  // when "Enabled" is on, the listener on GetWebServerPort. True when the
  // listener runs.
  virtual bool Start();
  // Starts or restarts the listener by "Enabled"; stops it when off.
  virtual bool Restart();
  // Stops the listener and every connection.
  void Stop();
  bool IsRunning() const { return listener_.IsRunning(); }
  bool BindFailed() const { return listener_.bindFailed; }
  // The port being listened on (0 while not listening).
  uint16_t ListeningPort() const { return listener_.boundPort; }

  // The folder whose files are served (260 units; empty: nothing is served).
  void SetWebFolder(const wchar_t* folder);
  const wchar_t* WebFolder() const { return webFolder_; }
  // The web folder and the port to listen on (instead of the setting).
  void SetRoot(const wchar_t* folder, int port) {
    SetWebFolder(folder);
    portOverride_ = port;
  }
  const wchar_t* Root() const { return webFolder_; }
  // The port given to SetRoot or OverridePort, else the setting's.
  int Port() const { return portOverride_ >= 0 ? portOverride_ : GetWebServerPort(); }
  // Tests: listen on this port instead of the setting (0: any free port).
  void OverridePort(int port) { portOverride_ = port; }
  // Tests: the pause between bind attempts (30 s by default).
  void OverrideRetryMs(DWORD ms) { listener_.retryMs = ms; }
  // True once the maintenance thread of the last start has finished.
  bool MaintenanceDone() const;

 private:
  void StartListener();

  LWebletListener listener_;
  LWebletCompressThread* compressor_ = nullptr;
  LWebletMaintenanceThread* maintenance_ = nullptr;
  wchar_t webFolder_[260] = {};
  int portOverride_ = -1;
};

// One connection's work: reads requests and answers them until the
// connection closes or keep-alive ends.
struct LWebletSocketIo;
// Serves one file of the web folder (validators, 304, ranges, gzip copies).
// headers: the request's header block as "Name: value\r\n" lines, or null
// when the caller serves without a request (no range, no gzip).
bool ServeWebletFile(LWebletSocketIo& io, const wchar_t* path, const char* ifNoneMatch, const char* ifModifiedSince,
                     const char* rangeHeader, const char* acceptEncoding);

namespace lweblet_detail {
// The validators of a file of the given last-write time (C time) and size.
void FormatWebletETag(char* out64, int64_t time, uint64_t size);
void FormatWebletLastModified(char* out64, int64_t time);
// A single byte range against a file of the given size: 1 and the span when
// it can be served, 0 when it cannot (416), -1 when the header is no range.
int ResolveWebletRange(const char* range, uint64_t size, uint64_t* start, uint64_t* end);
// The content type of a file name and whether it is shown inline.
const char* WebletContentType(const wchar_t* name, bool* inlineShown);
// A decoded request path that may not be served from the folder: "..",
// backslashes, drive letters, control characters.
bool IsUnsafeWebletPath(const wchar_t* name);
// A file name the system takes for a device ("CON", "nul.txt", "COM1", ...);
// length units of the name are looked at.
bool IsWindowsDeviceName(const wchar_t* component, size_t length);
// Gzip file bytes of the content (header, raw deflate, CRC-32, length);
// false without zlib.
bool MakeWebletGzip(const void* data, size_t length, int64_t modified, LByteBlock* gzip, LCancelCheck& check);
}  // namespace lweblet_detail
