// The embedded web server that serves the HTML5 preview. The network module
// is not built yet: the server never starts (not available), so there is
// never anything to stop.
#pragma once

class LWebletServer {
 public:
  // Starts listening; not available yet: false, and nothing listens.
  bool Start() { return false; }
  bool IsRunning() const { return false; }
  // Stops the listener and joins its connection threads.
  void Stop() {}
};
