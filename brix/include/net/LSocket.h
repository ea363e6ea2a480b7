// The bottom of the program's own network stack: Winsock start-up, name
// resolution, cancellable connects, sends and receives on non-blocking TCP
// sockets, the header line reader, and small questions about this
// computer's network. IPv4 only.
//
// Every operation that can block takes a cancel check and an idle time-out
// in milliseconds and answers 0 done, 1 cancelled, 2 failed (refused, timed
// out or closed). Time-outs are consumed in 200 ms slices of waiting without
// an event, between which the cancel check is asked: a slow but steady peer
// never times out, and a cancel is seen within 200 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "gen/LString.h"

class LCancelCheck;
struct sockaddr_in;

// A Winsock socket; L_NO_SOCKET when there is none.
using LSocketHandle = uintptr_t;
constexpr LSocketHandle L_NO_SOCKET = ~LSocketHandle(0);

enum : int {
  L_NET_DONE = 0,
  L_NET_CANCELLED = 1,
  L_NET_FAILED = 2,
};

// The longest header line the growing line reader keeps; a longer line
// fails instead of growing without end.
constexpr int L_NET_MAX_LINE = 65536;

// A resolved endpoint: the port (host order) and up to four IPv4 addresses
// (network order) in the order the resolver gave them.
struct LHostAddress {
  uint16_t port = 0;
  uint32_t count = 0;
  uint32_t addresses[4] = {};
};

// WSAStartup 2.2, once per process.
void StartWinsock();

// "host" or "host:port" (the port after the first ':', else defaultPort).
// A dotted address gives itself; a name its first four addresses; a name
// that does not resolve a count of 0.
void ResolveHost(const char* text, uint16_t defaultPort, LHostAddress* out);
void ResolveHostW(const wchar_t* text, uint16_t defaultPort, LHostAddress* out);
// The dotted address, else the first address of the name, else 0.
uint32_t ResolveFirstAddress(const char* text);
uint32_t ResolveFirstAddress(const wchar_t* text);

// Closes what *socket held, then connects a new non-blocking socket (large
// buffers) to the address. On failure or cancel *socket is L_NO_SOCKET.
int ConnectSocket(LCancelCheck& cancel, const sockaddr_in& address, LSocketHandle* socket, uint32_t timeoutMs);
// Tries the addresses in order; the first answer that is not 2.
int ConnectAnyAddress(const LHostAddress& host, LCancelCheck& cancel, LSocketHandle* socket, uint32_t timeoutMs);
int ConnectHost(LCancelCheck& cancel, LSocketHandle* socket, const char* hostText, uint16_t port, uint32_t timeoutMs);
void CloseSocket(LSocketHandle* socket);

int SendAll(LCancelCheck& cancel, LSocketHandle socket, const void* data, size_t length, uint32_t timeoutMs);
int SendText(LCancelCheck& cancel, LSocketHandle socket, const char* text, uint32_t timeoutMs);
// 0 when the socket is readable (or in error: the next recv tells which).
int WaitReadable(LCancelCheck& cancel, LSocketHandle socket, uint32_t timeoutMs);
// Up to capacity bytes: those already waiting at once, else one recv after
// WaitReadable; the cancel check is asked first. A close gives 2.
int ReceiveSome(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t capacity, size_t* received,
                uint32_t timeoutMs);
int ReceiveExactly(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t length, size_t* total,
                   uint32_t timeoutMs);
// Up to capacity bytes until the peer closes; only a cancel is an error (1).
int ReceiveUntilClose(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t capacity, size_t* total,
                      uint32_t timeoutMs);
// One line without its LF (and a CR before it). Never consumes a byte past
// the line's LF. The fixed form keeps 259 bytes of a longer line and drops
// the rest; both forms fail (2) once a line passes L_NET_MAX_LINE bytes. A
// failure after part of a line gives 0 with that part.
int ReadLine(LCancelCheck& cancel, LSocketHandle socket, char line[260], uint32_t timeoutMs);
int ReadLine(LCancelCheck& cancel, LSocketHandle socket, LStringA* line, uint32_t timeoutMs);

// This computer's network.
// The first address of the host name, replaced by any later one that is
// public (not private, not 0.x or 127.x).
bool GetLocalAddress(uint8_t address[4]);
void GetFirstLocalAddress(uint8_t address[4]);
void GetLocalAddressText(wchar_t text[260]);
void GetFirstLocalAddressText(wchar_t text[260]);
// 192.168/16, 10/8, 172.16/12, 169.254/16 and 127.0/16.
bool IsPrivateAddress(const uint8_t address[4]);
// "a.b.c.d" or "a.b.c.d:port", digits only; the bytes read so far stay in
// the output when the text is refused.
bool ParseAddressAndPort(const wchar_t* text, uint8_t address[4], uint16_t* port);
// True unless the leading numbers of the text form a private address.
bool IsPublicAddressText(const wchar_t* text);
void GetLocalHostName(wchar_t name[260]);
// Seconds to add to local time to get UTC.
int GetUtcOffsetSeconds();
void TimeToUtcParts(time_t time, struct tm* parts);
