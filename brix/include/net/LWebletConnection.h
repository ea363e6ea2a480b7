// One connection of the web server: buffered socket input and output with
// time-outs, and the thread that answers the connection's requests.
#pragma once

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
  // closed connection or a line longer than the buffer.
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
  // Answers requests until the connection ends.
  void ServeConnection();
  LWebletSocketIo& Io() { return io_; }

 private:
  static constexpr int kMaxHeaders = 48;
  // One request and its answer; true when the connection stays open.
  bool ServeOne();
  const char* Header(const char* name) const;

  LWebletSocketIo io_;
  wchar_t webFolder_[260] = {};
  LWebletHeader headers_[kMaxHeaders];
  int headerCount_ = 0;
};
