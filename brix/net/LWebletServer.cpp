// The web server's life: settings, the listener's callbacks, start, restart
// and stop, and the compressor that prepares gzip copies of the web folder's
// text files.
#include <winsock2.h>

#include "net/LWebletServer.h"

#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "gen/LZlib.h"
#include "net/LMailQueue.h"
#include "net/LRouting.h"
#include "net/LWebletConnection.h"

#include <cstdlib>
#include <cstring>

// Runs the web server as a group of threads around one LWebletServer: a listener that hands
// accepted sockets to connection workers, a pass that writes gzip copies of text files, and a
// check of the public routing. Settings are read afresh at each start, so a changed port takes
// effect when the listener restarts. Engine start and stop arrive through LServerEngineEvents,
// while restart requests and notices go through one process-wide registered pointer. Stopping
// signals the connections, ends the listener, and only then waits for the connections and the two
// helper threads.
uint16_t GetWebServerPort() {
  const int stored = ReadSettingInt(L"WebServer", L"Port", 0);
  // The range check comes before the cast, which would otherwise wrap: 70000 would turn into port
  // 4464.
  if (stored > 0 && stored <= 65535) return static_cast<uint16_t>(stored);
  // Unix-like hosts usually reserve ports below 1024 for privileged processes, so under Wine the
  // default lies above that range.
  return IsRunningUnderWine() ? 1150 : 150;
}

bool IsWebServerEnabled() { return ReadSettingBool(L"WebServer", L"Enabled", true); }

bool IsWebServerPublicEnabled() { return ReadSettingBool(L"WebServer", L"PublicEnabled", true); }

// Without a valid stored value, the public port is taken to equal the local one. The maintenance
// thread stores the port its routing calls leave behind.
uint16_t GetWebServerPublicPort() {
  const int stored = ReadSettingInt(L"WebServer", L"PublicPort", 0);
  if (stored > 0 && stored <= 65535) return static_cast<uint16_t>(stored);
  return GetWebServerPort();
}

// ---- listener -------------------------------------------------------------

LWebletListener::~LWebletListener() {
  // The listener has to end first: while it runs, OnAccept could add a connection behind JoinAll's
  // back. Both steps belong in this destructor, while the connection list still exists.
  Stop(INFINITE);
  connections.JoinAll();
}

// Takes over the socket on every path: it is either closed here or handed to a connection. Setting
// the holder to INVALID_SOCKET tells the caller that it no longer owns it.
void LWebletListener::OnAccept(LSocketHandle* holder, const sockaddr_in& peer) {
  const uint32_t address = peer.sin_addr.s_addr;
  if (IsConnectionLimitExceeded(address)) {
    closesocket(*holder);
    *holder = INVALID_SOCKET;
    // The address is in network byte order, so its bytes in memory are already in dotted order.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    wchar_t text[128];
    FormatTextW(text, 128, L"IPRateLimit: HTTP connections exceeded the limit. Block IP  %d.%d.%d.%d", b[0], b[1], b[2],
                b[3]);
    LogRateLimited(30, text);
    return;
  }
  // One address may not hold every connection the server can keep.
  if (!LWebletConnectionThread::TakeAddressSlot(address)) {
    closesocket(*holder);
    *holder = INVALID_SOCKET;
    return;
  }
  auto* connection = new LWebletConnectionThread(*holder, address, server_->WebFolder());
  // Records that this connection holds the slot taken above. It must be set before the worker
  // starts, because the thread may run to its end at once.
  connection->holdsAddressSlot = true;
  *holder = INVALID_SOCKET;
  connections.StartWorker(connection);
}

void LWebletListener::OnBindFailed() {
  LogText(L"Webserver cannot bind to TCP/IP port.");
  LogFormat(L"Some other program may be using port %d.", 0, static_cast<int>(port));
  bindFailed = true;
}

void LWebletListener::OnListening() {
  bindFailed = false;
  // This code isn't the restart code, so nothing restarts here; the event only goes on to the next
  // listener in the chain.
  RestartWebServerIfRegistered(L_APP_EVENT_WEB_SERVER_LISTENING);
}

// ---- server engine events ---------------------------------------------------

namespace {

std::atomic<LServerEngineEvents*> gServerEngineEvents{nullptr};

}  // namespace

// Returns the listener registered before, so a caller can put it back later. Passing null
// unregisters.
LServerEngineEvents* RegisterServerEngineEvents(LServerEngineEvents* listener) {
  return gServerEngineEvents.exchange(listener);
}

void RestartWebServerIfRegistered(uint32_t code) {
  LServerEngineEvents* listener = gServerEngineEvents.load();
  if (!listener) return;
  if (code == L_APP_EVENT_RESTART_WEB_SERVER) {
    if (LWebletServer* server = listener->Server()) {
      // The stop comes before the setting is checked, so a server that has just been disabled goes
      // down and stays down.
      server->Stop();
      if (IsWebServerEnabled()) server->Start();
    }
  } else if (listener->Next()) {
    listener->Next()->OnAppEvent(code, nullptr, 0);
  }
}

void LServerEngineEvents::OnAppEvent(uint32_t code, const void* data, uint32_t size) {
  if (code == L_APP_EVENT_SERVER_ENGINE_START) {
    LogText(L"Starting server engine...");
    if (IsWebServerEnabled()) {
      LogText(L"Starting web server...");
      if (server_) server_->Start();
    }
  }
  // The order is deliberate: on start the server is launched before the next listener hears of it,
  // and on stop the next listener hears first, while the server is still up.
  if (next_) next_->OnAppEvent(code, data, size);
  if (code == L_APP_EVENT_SERVER_ENGINE_STOP) {
    LogText(L"Stopping server engine");
    // Mail still queued gets a little time to go out: its worker runs at
    // normal priority while the server stops, then the queue drains for up
    // to 7 s before its worker stops.
    RaiseMailQueuePriority();
    if (server_) server_->Stop();
    ShutdownMailQueue();
  }
}

// ---- maintenance ------------------------------------------------------------

// Keeps the port's public routing up to date, once per start: the full
// routing test the first time, a quick re-check afterwards.
class LWebletMaintenanceThread final : public LThread {
 public:
  LWebletMaintenanceThread() : LThread(L"WEBM") {}
  // The thread must end here, since Run uses the done member, which no longer exists by the time
  // the base destructor runs.
  ~LWebletMaintenanceThread() { Stop(INFINITE); }
  void Run() override {
    done = false;
    if (IsWebServerEnabled()) {
      // Passed by address, so the routing calls start from the stored port and can change it; the
      // result is then saved.
      uint16_t publicPort = GetWebServerPublicPort();
      const uint16_t localPort = GetWebServerPort();
      if (ReadSettingBool(L"WebServer", L"AutoRouting", false)) {
        RecheckRouting(*this, localPort, &publicPort);
        WriteSettingInt(L"WebServer", L"PublicPort", publicPort);
      } else if (RunRoutingTest(*this, localPort, &publicPort) != 1) {
        WriteSettingBool(L"WebServer", L"AutoRouting", true);
        WriteSettingInt(L"WebServer", L"PublicPort", publicPort);
      }
    }
    // Sent even when the server is disabled, and before done is set, so listeners are called while
    // MaintenanceDone still reports false.
    RestartWebServerIfRegistered(L_APP_EVENT_ROUTING_CHECKED);
    done = true;
  }
  std::atomic<bool> done{false};
};

// ---- compressor -----------------------------------------------------------

namespace {

uint32_t GzipCrc32(const uint8_t* data, size_t n) {
  static uint32_t table[256];
  static std::atomic<bool> ready{false};
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Builds the table for the reflected CRC-32 that gzip uses: each entry is one byte value
      // after eight shift steps.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // The register starts inverted and is inverted again at the end, so empty data gives 0 and the
  // text "123456789" gives 0xCBF43926.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// On failure the block may already hold memory, so the caller frees content->data whatever the
// result.
bool ReadWholeFile(const wchar_t* path, LByteBlock* content, FILETIME* written) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // Files of 1 GiB or more are refused, which also keeps the length within the DWORD that ReadFile
  // takes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000 && GetFileTime(file, nullptr, nullptr, written);
  if (ok) {
    content->length = static_cast<size_t>(size.QuadPart);
    // An empty file still gets one byte, so a null pointer can only mean that the allocation
    // failed.
    content->data = static_cast<uint8_t*>(malloc(content->length ? content->length : 1));
    DWORD got = 0;
    ok = content->data && ReadFile(file, content->data, static_cast<DWORD>(content->length), &got, nullptr) &&
         got == content->length;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

// Writes a gzip copy beside every text file of the web folder (thread name
// "WEBZ"); one pass per start.
class LWebletCompressThread final : public LThread {
 public:
  explicit LWebletCompressThread(LWebletServer* server) : LThread(L"WEBZ"), server_(server) {}
  ~LWebletCompressThread() { Stop(INFINITE); }
  void Run() override {
    wchar_t folder[260];
    wcsncpy(folder, server_->WebFolder(), 259);
    folder[259] = 0;
    if (folder[0]) Walk(folder, 0);
  }

 private:
  void Walk(const wchar_t* folder, int depth) {
    // The web folder itself is depth 0. The limit bounds the recursion, where each level keeps its
    // own path buffers and find data on the stack.
    if (depth > 32) return;
    wchar_t pattern[MAX_PATH];
    if (FormatTextW(pattern, MAX_PATH, L"%s\\*", folder) >= MAX_PATH - 1) return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      // Checked for each entry, so that Stop needn't wait for the whole tree. Leaving by break
      // still reaches FindClose.
      if (IsCancelled()) break;
      if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
      wchar_t path[MAX_PATH];
      if (FormatTextW(path, MAX_PATH, L"%s\\%s", folder, found.cFileName) >= MAX_PATH - 4) continue;
      // Junctions and symbolic links are skipped before the directory test, as following them
      // could lead out of the web folder or round in a circle.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        Walk(path, depth + 1);
        continue;
      }
      const wchar_t* dot = wcsrchr(found.cFileName, L'.');
      // _wcsicmp gives 0 on a match, so this skips names that match none of the four endings. Only
      // the last dot counts: "a.js.gz" ends in ".gz", so the copies aren't compressed again.
      if (!dot ||
          (_wcsicmp(dot, L".css") && _wcsicmp(dot, L".html") && _wcsicmp(dot, L".js") && _wcsicmp(dot, L".svg")))
        continue;
      Compress(path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }

  void Compress(const wchar_t* path) {
    wchar_t gzPath[MAX_PATH];
    FormatTextW(gzPath, MAX_PATH, L"%s.gz", path);
    LByteBlock content;
    FILETIME written = {};
    if (!ReadWholeFile(path, &content, &written)) {
      free(content.data);
      return;
    }
    // The old copy goes before the new one is made. If compression then fails or is cancelled,
    // there is no copy at all rather than one with outdated content.
    DeleteFileW(gzPath);
    const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    const int64_t modified = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
    LByteBlock gzip;
    if (lweblet_detail::MakeWebletGzip(content.data, content.length, modified, &gzip, *this)) {
      // Written under a temporary name first, so that a connection never
      // serves half a copy.
      wchar_t partPath[MAX_PATH];
      FormatTextW(partPath, MAX_PATH, L"%s.gz.part", path);
      HANDLE file = CreateFileW(partPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD put = 0;
      const bool ok = file != INVALID_HANDLE_VALUE &&
                      WriteFile(file, gzip.data, static_cast<DWORD>(gzip.length), &put, nullptr) && put == gzip.length;
      // The file was opened without sharing, so the handle has to be closed before the move, which
      // would otherwise fail.
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      if (!ok || !MoveFileExW(partPath, gzPath, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(partPath);
    }
    free(gzip.data);
    free(content.data);
  }

  LWebletServer* server_;
};

namespace lweblet_detail {

// Repacks a zlib stream as gzip, since both carry the same deflate data in different wrappers. On
// success the caller owns gzip->data and releases it with free.
bool MakeWebletGzip(const void* data, size_t length, int64_t modified, LByteBlock* gzip, LCancelCheck& check) {
  LZlibLibrary zlib;
  if (!zlib.Load(check)) return false;
  LByteBlock deflated;
  if (!zlib.Compress(data, length, &deflated) || deflated.length < 6) {
    free(deflated.data);
    return false;
  }
  // zlib puts 2 bytes before the deflate data and a 4-byte checksum after it. A stream of 106
  // bytes thus holds 100 raw bytes and makes a gzip file of 10 + 100 + 8 = 118.
  const size_t raw = deflated.length - 6;
  gzip->length = 10 + raw + 8;
  gzip->data = static_cast<uint8_t*>(malloc(gzip->length));
  if (!gzip->data) {
    free(deflated.data);
    gzip->length = 0;
    return false;
  }
  uint8_t* out = gzip->data;
  const uint32_t time = static_cast<uint32_t>(modified);
  // The gzip header: two signature bytes, method 8 for deflate, no flags, then the file's
  // modification time with its low byte first.
  const uint8_t header[10] = {31,
                              139,
                              8,
                              0,
                              static_cast<uint8_t>(time),
                              static_cast<uint8_t>(time >> 8),
                              static_cast<uint8_t>(time >> 16),
                              static_cast<uint8_t>(time >> 24),
                              2,
                              0};
  memcpy(out, header, 10);
  // Starts 2 bytes in to leave out the zlib header; raw already excludes the trailing checksum.
  memcpy(out + 10, deflated.data + 2, raw);
  const uint32_t crc = GzipCrc32(static_cast<const uint8_t*>(data), length);
  const uint32_t size = static_cast<uint32_t>(length);
  uint8_t* tail = out + 10 + raw;
  // Checksum and uncompressed size both go out low byte first: a length of 300 is written as 2C 01
  // 00 00 in hex.
  for (int i = 0; i < 4; ++i) {
    tail[i] = static_cast<uint8_t>(crc >> (8 * i));
    tail[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  free(deflated.data);
  return true;
}

}  // namespace lweblet_detail

// ---- server ---------------------------------------------------------------

LWebletServer::LWebletServer() : listener_(this) {}

LWebletServer::~LWebletServer() {
  // The helper threads must have ended before their objects are deleted, and the compressor also
  // reads the web folder from this object.
  Stop();
  delete compressor_;
  delete maintenance_;
}

// Stays false while no routing check has finished, including when public access was off at each
// Start, as no maintenance thread exists then.
bool LWebletServer::MaintenanceDone() const { return maintenance_ && maintenance_->done; }

// Keeps at most 259 characters. Null clears the folder, and the compressor then does nothing. Set
// it before Start, because the worker threads read it.
void LWebletServer::SetWebFolder(const wchar_t* folder) {
  wcsncpy(webFolder_, folder ? folder : L"", 259);
  webFolder_[259] = 0;
}

void LWebletServer::StartListener() {
  // The old listener thread must be gone before its port and address change. An override of 0 or
  // more wins over the stored port.
  listener_.Stop(INFINITE);
  listener_.port = portOverride_ >= 0 ? static_cast<uint16_t>(portOverride_) : GetWebServerPort();
  // Reached from outside only when the public routing is on.
  listener_.bindAddress = IsWebServerPublicEnabled() ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
  listener_.StartWithPriority(THREAD_PRIORITY_NORMAL);
}

bool LWebletServer::Start() {
  if (IsWebServerPublicEnabled()) {
    if (!maintenance_) maintenance_ = new LWebletMaintenanceThread;
    maintenance_->Stop(INFINITE);
    // Cleared before the thread starts, so that MaintenanceDone can't report the previous pass as
    // this one's result.
    maintenance_->done = false;
    maintenance_->StartWithPriority(THREAD_PRIORITY_LOWEST);
  }
  if (!compressor_) compressor_ = new LWebletCompressThread(this);
  // The thread object is kept and reused, so an earlier pass has to end before a new one begins.
  // The pass runs even when the web server is disabled.
  compressor_->Stop(INFINITE);
  compressor_->StartWithPriority(THREAD_PRIORITY_LOWEST);
  if (IsWebServerEnabled()) {
    LogText(L"Starting web server (Non-secure)");
    StartListener();
  }
  return listener_.IsRunning();
}

// Touches only the listener; the routing check and the compressor run again only through Start.
// With the server disabled in the settings, a running listener is stopped instead.
bool LWebletServer::Restart() {
  const bool running = listener_.IsRunning();
  if (IsWebServerEnabled()) {
    LogFormat(L"%s (Non-secure)", 0, running ? L"Restarting web server" : L"Starting web server");
    StartListener();
  } else if (running) {
    LogText(L"Stopping web server (Non-secure)");
    listener_.Stop(INFINITE);
  }
  return listener_.IsRunning();
}

void LWebletServer::Stop() {
  if (listener_.IsRunning()) LogText(L"Stopping web server (Non-secure)");
  // Signalling first lets open connections wind down while the listener is being stopped. JoinAll
  // comes after that stop, when no new connections can be added.
  listener_.connections.SignalAll();
  listener_.Stop(INFINITE);
  listener_.connections.JoinAll();
  if (compressor_) compressor_->Stop(INFINITE);
  if (maintenance_) maintenance_->Stop(INFINITE);
}
