// The embedded web server that serves the HTML5 preview. The network module
// is not built yet: the server never starts (not available), so there is
// never anything to stop.
#pragma once

#include <cwchar>

class LWebletServer {
 public:
  // The folder the server answers requests from, and its port; kept for
  // the server that will listen.
  void SetRoot(const wchar_t* folder, int port) {
    wcsncpy(root_, folder ? folder : L"", 259);
    root_[259] = 0;
    port_ = port;
  }
  const wchar_t* Root() const { return root_; }
  int Port() const { return port_; }
  // Starts listening; not available yet: false, and nothing listens.
  bool Start() { return false; }
  bool IsRunning() const { return false; }
  // Stops the listener and joins its connection threads.
  void Stop() {}

 private:
  wchar_t root_[260] = {};
  int port_ = 0;
};
