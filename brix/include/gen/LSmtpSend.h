// Sending SMTP command lines over a mail connection, and the domain of a
// mail address.
#pragma once

#include <windows.h>

#include <cstdint>

// A connection to a mail server as the sender sees it: sends bytes within a
// time limit and answers 0 on success or an error code.
class LMailConnection {
 public:
  virtual int Send(const char* data, int length, DWORD timeoutMs) = 0;

 protected:
  ~LMailConnection() = default;
};

// A connection over a connected socket (Winsock, started by the caller).
// Each command line it sends is written to the log, except the credentials:
// an AUTH line and the lines that answer its challenges appear as
// "<credentials hidden>".
class LSocketMailConnection : public LMailConnection {
 public:
  explicit LSocketMailConnection(uintptr_t socket) : socket_(socket) {}
  int Send(const char* data, int length, DWORD timeoutMs) override;
  // What the log gets for a line (for tests); tracks the AUTH exchange.
  const char* LogFormOf(const char* line);

 private:
  uintptr_t socket_;
  bool inAuth_ = false;
};

// Sends the zero-terminated text with a time-out of 20,000 ms; the
// connection's result code (0 on success).
int SmtpSendText(LMailConnection& connection, const char* text);
// Sends a + b + c (null parts empty), cut to 259 bytes.
int SmtpSendFormatted(LMailConnection& connection, const char* a, const char* b, const char* c);
// The text after the last '@' (up to 259 units); false, output untouched, for
// an address without '@', and false when nothing follows it.
bool GetMailDomain(const wchar_t* address, wchar_t* domain);
