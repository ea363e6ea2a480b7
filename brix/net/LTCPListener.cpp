// The accept loop shared by listening servers.
#include <winsock2.h>

#include "net/LWebletServer.h"

// Runs a listening socket on its own thread and hands each accepted connection to OnAccept. Run
// has two loops: the outer one creates, binds and listens, and after a failure or a lost listener
// waits retryMs and starts again; the inner one accepts until an error or a cancel. bindAddress is
// kept in network byte order and starts as loopback, so other machines cannot connect unless it is
// changed, while port is in host order.
LTCPListener::LTCPListener() : LThread(L"LTCP"), bindAddress(htonl(INADDR_LOOPBACK)) {}

LTCPListener::~LTCPListener() { Stop(INFINITE); }

void LTCPListener::AdoptSocket(LSocketHandle* holder, LSocketHandle socket) {
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  // Adopting the socket already held must not close it, hence the second test.
  if (*holder != INVALID_SOCKET && *holder != socket) closesocket(*holder);
  *holder = socket;
}

void LTCPListener::Run() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  WSAEVENT event = WSACreateEvent();
  for (;;) {
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool listened = false;
    if (listening != INVALID_SOCKET) {
      u_long nonBlocking = 1;
      ioctlsocket(listening, FIONBIO, &nonBlocking);
      int sendBuffer = 262144;
      setsockopt(listening, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
      // A second server on the same port must fail to bind rather than share it.
      BOOL exclusive = TRUE;
      setsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
      sockaddr_in local = {};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = bindAddress;
      local.sin_port = htons(port);
      if (bind(listening, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (WSAGetLastError() == WSAEADDRINUSE) OnBindFailed();
      } else if (listen(listening, 50) == 0) {
        listened = true;
      }
    }
    if (listened) {
      sockaddr_in bound = {};
      int boundLength = sizeof bound;
      // With port 0 the system picks the port, so the real one is read back before OnListening
      // runs.
      if (getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
        boundPort = ntohs(bound.sin_port);
      OnListening();
      WSAEventSelect(listening, event, FD_ACCEPT | FD_CLOSE);
      for (;;) {
        // The reset comes before accept: a connection arriving after an empty accept sets the
        // event again and ends the wait. Resetting later could lose that signal.
        WSAResetEvent(event);
        sockaddr_in peer = {};
        int peerLength = sizeof peer;
        SOCKET accepted = accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (accepted == INVALID_SOCKET) {
          const int error = WSAGetLastError();
          if (error == WSAEWOULDBLOCK) {
            if (WaitFor(event, INFINITE) == 0) continue;
            break;
          }
          // The peer gave up before it was accepted; the listener itself still works.
          if (error == WSAECONNRESET) continue;
          break;
        }
        // The accepted socket inherits the listener's event association.
        WSAEventSelect(accepted, nullptr, 0);
        LSocketHandle holder = INVALID_SOCKET;
        AdoptSocket(&holder, accepted);
        OnAccept(&holder, peer);
        // OnAccept keeps the connection by setting holder to INVALID_SOCKET; otherwise it is
        // closed here.
        if (holder != INVALID_SOCKET) closesocket(holder);
        if (IsCancelled()) break;
      }
      boundPort = 0;
    }
    if (listening != INVALID_SOCKET) closesocket(listening);
    if (Wait(retryMs) == 1) break;
  }
  WSACloseEvent(event);
  // Winsock counts startups per process, so this undoes just the one made by this thread.
  WSACleanup();
}
