// One client connection that starts as a plain TCP socket and may switch to
// TLS (Schannel) at any moment by a handshake: the same object carries plain
// HTTP, HTTPS, and mail connections that upgrade later.
//
// The server certificate is always checked: the handshake fails unless the
// certificate chains to a trusted root, is in its validity period and names
// the host the session was opened for (which is also the name sent for
// server name indication). Only TLS 1.2 and later are offered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LString.h"
#include "net/LSocket.h"

class LCancelCheck;

class LTlsSession {
 public:
  LTlsSession();
  ~LTlsSession();
  LTlsSession(const LTlsSession&) = delete;
  LTlsSession& operator=(const LTlsSession&) = delete;

  // Empties the buffers and forgets socket, context and host name.
  void Init();
  // Forgets buffered bytes, deletes the security context, closes the socket
  // and empties the host name; the credentials stay for a later StartTls.
  void Close();
  // Close, then frees the credentials.
  void Free();

  // Connects to "host" or "host:port" (the default port otherwise); the host
  // without the port is the name the handshake checks.
  int Open(LCancelCheck& cancel, const wchar_t* host, uint16_t defaultPort, uint32_t timeoutMs);
  int OpenUtf8(LCancelCheck& cancel, const char* host, uint16_t defaultPort, uint32_t timeoutMs);
  // Connects to given addresses (60,000 ms each) for the host name.
  int OpenAddressList(LCancelCheck& cancel, const wchar_t* hostName, const LHostAddress& addresses);
  int OpenAddress(LCancelCheck& cancel, const wchar_t* hostName, const sockaddr_in& address);

  // The handshake (60,000 ms, not cancellable); false on any failure, a
  // refused certificate included.
  bool StartTls();

  int Send(LCancelCheck& cancel, const void* data, size_t length, uint32_t timeoutMs);
  int SendText(LCancelCheck& cancel, const char* text, uint32_t timeoutMs);
  int SendText(LCancelCheck& cancel, const LStringA& text, uint32_t timeoutMs);
  // Up to capacity bytes: the leftover of an earlier record first, else at
  // most one record. 2 when nothing could be delivered (the connection ended).
  int Receive(LCancelCheck& cancel, void* buffer, size_t capacity, size_t* received, uint32_t timeoutMs);
  int ReceiveExactly(LCancelCheck& cancel, void* buffer, size_t length, size_t* total, uint32_t timeoutMs);
  // A line ends at CR LF (both removed); a lone CR or LF stays in the line.
  // The fixed form keeps 259 bytes; both fail past L_NET_MAX_LINE bytes.
  int ReadLine(LCancelCheck& cancel, char line[260], uint32_t timeoutMs);
  int ReadLine(LCancelCheck& cancel, LStringA* line, uint32_t timeoutMs);
  // Sends the close notify and deletes the context (the socket stays).
  int Shutdown(LCancelCheck& cancel, uint32_t timeoutMs);

  bool IsSecure() const { return hasContext_; }
  LSocketHandle Socket() const { return socket_; }
  const wchar_t* HostName() const { return hostName_; }
  // The status of the last failed handshake step or certificate check
  // (0 when none), for diagnosis.
  long LastError() const { return lastError_; }

 private:
  struct Handles;
  int Handshake(LCancelCheck& cancel, bool fresh, uint32_t timeoutMs);
  bool AcquireCredentials();
  bool CheckServerCertificate();
  void DeleteContext();
  bool EnsureRaw(size_t capacity);
  template <class Keep>
  int ReadLineSecure(LCancelCheck& cancel, uint32_t timeoutMs, Keep keep);

  Handles* handles_;
  bool hasContext_ = false;
  bool hasCredentials_ = false;
  LSocketHandle socket_ = L_NO_SOCKET;
  uint8_t* raw_ = nullptr;
  size_t rawCapacity_ = 0;
  size_t rawCount_ = 0;
  uint8_t* leftover_ = nullptr;
  size_t leftoverCapacity_ = 0;
  size_t leftoverCount_ = 0;
  size_t leftoverOffset_ = 0;
  uint8_t* send_ = nullptr;
  size_t sendCapacity_ = 0;
  uint32_t headerSize_ = 0;
  uint32_t trailerSize_ = 0;
  uint32_t maxMessage_ = 0;
  wchar_t hostName_[260] = {};
  long lastError_ = 0;
};
