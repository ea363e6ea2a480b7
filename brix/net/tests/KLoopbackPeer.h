// A scripted peer on 127.0.0.1 for the network tests: accepts connections on
// a free port on its own thread and answers each with the script's reply
// (read the request head first, send the bytes, then hold the connection
// open for a while or close it).
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gen/LCancelCheck.h"

#include "net/LSocket.h"

namespace ktest {

class LoopbackPeer {
 public:
  // The reply to each connection, given the request head (and the body the
  // head's Content-Length announced) that arrived.
  using Reply = std::function<void(SOCKET socket, const std::string& request)>;

  explicit LoopbackPeer(Reply reply) : reply_(std::move(reply)) {
    StartWinsock();
    listening_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listening_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listening_, 8);
    int length = sizeof local;
    getsockname(listening_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    closesocket(listening_);
    if (thread_.joinable()) thread_.join();
  }

  uint16_t Port() const { return port_; }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Connections() const { return connections_; }
  const std::string& LastRequest() const { return last_; }

  // Sends all bytes (blocking socket).
  static bool SendBytes(SOCKET s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const int sent = send(s, bytes.data() + done, int(bytes.size() - done), 0);
      if (sent <= 0) return false;
      done += size_t(sent);
    }
    return true;
  }
  // Waits until the client closes its side (or 30 s pass).
  static void HoldUntilClosed(SOCKET s) {
    DWORD wait = 30000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    char sink[4096];
    while (recv(s, sink, sizeof sink, 0) > 0) {
    }
  }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET s = accept(listening_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      connections_++;
      std::string request = ReadRequest(s);
      last_ = request;
      reply_(s, request);
      shutdown(s, SD_SEND);
      closesocket(s);
    }
  }
  static std::string ReadRequest(SOCKET s) {
    DWORD wait = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    std::string data;
    char piece[4096];
    size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      const int got = recv(s, piece, sizeof piece, 0);
      if (got <= 0) return data;
      data.append(piece, size_t(got));
    }
    size_t length = 0;
    const size_t at = data.find("Content-Length: ");
    if (at != std::string::npos && at < end) length = strtoul(data.c_str() + at + 16, nullptr, 10);
    while (data.size() < end + 4 + length) {
      const int got = recv(s, piece, sizeof piece, 0);
      if (got <= 0) break;
      data.append(piece, size_t(got));
    }
    return data;
  }

  Reply reply_;
  SOCKET listening_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::string last_;
};

// A cancel check that counts its polls and cancels from a given poll on.
class CountingCheck : public LNeverCancel {
 public:
  explicit CountingCheck(int cancelAtPoll = -1) : cancelAt_(cancelAtPoll) {}
  bool IsCancelled() override {
    polls++;
    return cancelAt_ >= 0 && polls >= cancelAt_;
  }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  void SetText(const wchar_t* text, int level) override { texts.push_back(std::to_wstring(level) + L":" + text); }
  int polls = 0;
  std::vector<double> progress;
  std::vector<std::wstring> texts;

 private:
  int cancelAt_;
};

}  // namespace ktest
