// Sockets, name resolution and the header line reader.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "net/LSocket.h"

namespace {

// Opens IPv4 TCP connections, moves bytes and header lines over them, and supplies helpers for
// local addresses, address text and time. Host text becomes at most four addresses, which are
// tried in turn until one connects or the caller cancels. The sockets are non-blocking: a call
// that has to wait does so in select for a short slice, then looks at the cancel object and its
// remaining time. Winsock must be running before a lookup or connect; ConnectHost and ResolveHostW
// start it, while ResolveHost and ConnectSocket rely on their caller.
constexpr uint32_t kSliceMs = 200;
constexpr int kSendBuffer = 262144;
constexpr int kReceiveBuffer = 524288;
constexpr int kPeekBytes = 48;

SOCKET AsSocket(LSocketHandle handle) { return static_cast<SOCKET>(handle); }

// One idle slice has passed: false when the time-out is used up.
bool ConsumeSlice(uint32_t* remainingMs) {
  // The time-out is rounded up to whole slices: 500 goes to 300, then 100, then false after the
  // third slice, about 600 ms. A time-out of 0 still waits one slice.
  if (*remainingMs <= kSliceMs) return false;
  *remainingMs -= kSliceMs;
  return true;
}

timeval SliceTime() {
  timeval wait;
  wait.tv_sec = 0;
  wait.tv_usec = kSliceMs * 1000;
  return wait;
}

}  // namespace

void StartWinsock() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

// Fills out with addresses in network byte order and the port in host order. A failed lookup adds
// no address, which ConnectAnyAddress later turns into L_NET_FAILED.
void ResolveHost(const char* text, uint16_t defaultPort, LHostAddress* out) {
  *out = LHostAddress();
  char host[260];
  strncpy(host, text ? text : "", sizeof host - 1);
  host[sizeof host - 1] = 0;
  out->port = defaultPort;
  // The colon becomes a terminator so that the lookup sees the bare name: "host:8080" gives "host"
  // and port 8080.
  if (char* colon = strchr(host, ':')) {
    *colon = 0;
    out->port = uint16_t(atoi(colon + 1));
  }
  const unsigned long dotted = inet_addr(host);
  if (dotted != INADDR_NONE) {
    out->addresses[0] = dotted;
    out->count = 1;
    return;
  }
  hostent* entry = gethostbyname(host);
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4) return;
  for (int i = 0; entry->h_addr_list[i] && out->count < 4; i++)
    memcpy(&out->addresses[out->count++], entry->h_addr_list[i], 4);
}

void ResolveHostW(const wchar_t* text, uint16_t defaultPort, LHostAddress* out) {
  char narrow[260];
  WideToAnsi(260, narrow, text ? text : L"");
  StartWinsock();
  ResolveHost(narrow, defaultPort, out);
}

// Returns network byte order, or 0 when the lookup fails. Winsock must already be started, as
// names go through gethostbyname.
uint32_t ResolveFirstAddress(const char* text) {
  const unsigned long dotted = inet_addr(text);
  if (dotted != INADDR_NONE) return dotted;
  hostent* entry = gethostbyname(text);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) return 0;
  uint32_t address;
  memcpy(&address, entry->h_addr_list[0], 4);
  return address;
}

uint32_t ResolveFirstAddress(const wchar_t* text) {
  char narrow[260];
  WideToAnsi(260, narrow, text ? text : L"");
  return ResolveFirstAddress(narrow);
}

// Resetting the handle makes a second call do nothing; otherwise it could close a newer socket
// that was given the same number.
void CloseSocket(LSocketHandle* socket) {
  if (*socket != L_NO_SOCKET) closesocket(AsSocket(*socket));
  *socket = L_NO_SOCKET;
}

// Closes whatever *socket held and stores a new handle only on L_NET_DONE. The stored socket stays
// non-blocking, which the send and receive loops rely on.
int ConnectSocket(LCancelCheck& cancel, const sockaddr_in& address, LSocketHandle* socket, uint32_t timeoutMs) {
  CloseSocket(socket);
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return L_NET_FAILED;
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&kSendBuffer), sizeof kSendBuffer);
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBuffer), sizeof kReceiveBuffer);
  int result = L_NET_FAILED;
  if (address.sin_addr.s_addr != INADDR_NONE) {
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      result = L_NET_DONE;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      uint32_t remaining = timeoutMs;
      for (;;) {
        fd_set writable, failed;
        // select overwrites its sets with the sockets that are ready, so both are refilled in each
        // round.
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // Winsock reports a failed connect through the except set; without it a refusal would sit
        // out the whole time-out.
        FD_SET(s, &failed);
        timeval wait = SliceTime();
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready > 0) {
          if (FD_ISSET(s, &writable)) result = L_NET_DONE;
          break;
        }
        if (ready < 0) break;
        if (cancel.IsCancelled()) {
          result = L_NET_CANCELLED;
          break;
        }
        if (!ConsumeSlice(&remaining)) break;
      }
    }
  }
  if (result == L_NET_DONE) {
    *socket = LSocketHandle(s);
  } else {
    closesocket(s);
  }
  return result;
}

// Each address gets the full timeoutMs, so four dead ones at 5000 ms can take about 20 seconds.
// L_NET_FAILED moves on to the next address; a cancel ends the search at once.
int ConnectAnyAddress(const LHostAddress& host, LCancelCheck& cancel, LSocketHandle* socket, uint32_t timeoutMs) {
  for (uint32_t i = 0; i < host.count && i < 4; i++) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(host.port);
    address.sin_addr.s_addr = host.addresses[i];
    const int result = ConnectSocket(cancel, address, socket, timeoutMs);
    if (result != L_NET_FAILED) return result;
  }
  // With no addresses ConnectSocket never ran, so a connection the caller still held is closed
  // here.
  CloseSocket(socket);
  return L_NET_FAILED;
}

int ConnectHost(LCancelCheck& cancel, LSocketHandle* socket, const char* hostText, uint16_t port, uint32_t timeoutMs) {
  StartWinsock();
  LHostAddress host;
  ResolveHost(hostText, port, &host);
  return ConnectAnyAddress(host, cancel, socket, timeoutMs);
}

// Loops because a non-blocking send may accept just part of the data. The time-out is one budget
// for the whole call: idle slices use it up and progress does not refill it.
int SendAll(LCancelCheck& cancel, LSocketHandle socket, const void* data, size_t length, uint32_t timeoutMs) {
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  const char* rest = static_cast<const char*>(data);
  uint32_t remaining = timeoutMs;
  while (length > 0) {
    const int piece = length > 0x40000000 ? 0x40000000 : int(length);
    const int sent = send(AsSocket(socket), rest, piece, 0);
    if (sent > 0) {
      rest += sent;
      length -= size_t(sent);
      continue;
    }
    if (sent < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return L_NET_FAILED;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(AsSocket(socket), &writable);
    timeval wait = SliceTime();
    const int ready = select(0, nullptr, &writable, nullptr, &wait);
    if (ready < 0) return L_NET_FAILED;
    if (ready == 0 && !ConsumeSlice(&remaining)) return L_NET_FAILED;
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
  }
  return L_NET_DONE;
}

int SendText(LCancelCheck& cancel, LSocketHandle socket, const char* text, uint32_t timeoutMs) {
  return SendAll(cancel, socket, text, strlen(text), timeoutMs);
}

int WaitReadable(LCancelCheck& cancel, LSocketHandle socket, uint32_t timeoutMs) {
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  if (socket == L_NO_SOCKET) return L_NET_FAILED;
  uint32_t remaining = timeoutMs;
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(socket), &readable);
    timeval wait = SliceTime();
    // An error from select also ends the wait as L_NET_DONE, leaving the recv that follows to
    // report it.
    if (select(0, &readable, nullptr, nullptr, &wait) != 0) return L_NET_DONE;
    if (!ConsumeSlice(&remaining)) return L_NET_FAILED;
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
  }
}

int ReceiveSome(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t capacity, size_t* received,
                uint32_t timeoutMs) {
  *received = 0;
  // recv with length 0 returns 0, which would look like a closed connection below.
  if (capacity == 0) return L_NET_DONE;
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  if (socket == L_NO_SOCKET) return L_NET_FAILED;
  const int piece = capacity > 0x40000000 ? 0x40000000 : int(capacity);
  // Bytes already waiting are taken without a wait: a select per piece
  // costs more than the piece under Wine.
  int got = recv(AsSocket(socket), static_cast<char*>(buffer), piece, 0);
  if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    const int waited = WaitReadable(cancel, socket, timeoutMs);
    if (waited != L_NET_DONE) return waited;
    got = recv(AsSocket(socket), static_cast<char*>(buffer), piece, 0);
  }
  // 0 means the peer has closed its side, so a regular end of stream is reported as L_NET_FAILED
  // too.
  if (got <= 0) return L_NET_FAILED;
  *received = size_t(got);
  return L_NET_DONE;
}

int ReceiveExactly(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t length, size_t* total,
                   uint32_t timeoutMs) {
  *total = 0;
  char* at = static_cast<char*>(buffer);
  // The time-out starts afresh for each piece, so a slow but steady sender does not run into it.
  // After a failure *total still tells how many bytes of buffer are filled.
  while (*total < length) {
    size_t got = 0;
    const int result = ReceiveSome(cancel, socket, at + *total, length - *total, &got, timeoutMs);
    if (result != L_NET_DONE) return result;
    *total += got;
  }
  return L_NET_DONE;
}

int ReceiveUntilClose(LCancelCheck& cancel, LSocketHandle socket, void* buffer, size_t capacity, size_t* total,
                      uint32_t timeoutMs) {
  // Close, time-out, error and a full buffer all end as L_NET_DONE; *total tells the caller how
  // much arrived.
  const int result = ReceiveExactly(cancel, socket, buffer, capacity, total, timeoutMs);
  return result == L_NET_CANCELLED ? L_NET_CANCELLED : L_NET_DONE;
}

namespace {

// The line reader over both targets: `keep` takes each piece of the line.
template <class Keep>
int ReadLineInto(LCancelCheck& cancel, LSocketHandle socket, uint32_t timeoutMs, Keep keep) {
  // Counts raw bytes, line end included. If the stream stops after some bytes, the partial line is
  // returned as L_NET_DONE; before the first byte it is L_NET_FAILED.
  size_t consumed = 0;
  for (;;) {
    const int waited = WaitReadable(cancel, socket, timeoutMs);
    if (waited == L_NET_CANCELLED) return waited;
    char piece[kPeekBytes];
    // Peeking finds the LF before anything is removed, so bytes after the line stay in the socket
    // for the next read. This needs a single reader per socket, or the recv below could take other
    // bytes than those peeked.
    int got = waited == L_NET_DONE ? recv(AsSocket(socket), piece, kPeekBytes, MSG_PEEK) : -1;
    if (got <= 0) return consumed ? L_NET_DONE : L_NET_FAILED;
    int take = got;
    bool complete = false;
    if (const void* lf = memchr(piece, '\n', size_t(got))) {
      // The +1 takes the LF along: for "Host\r\n" take is 6, and keepCount drops to 5 and then 4
      // as LF and CR go.
      take = int(static_cast<const char*>(lf) - piece) + 1;
      complete = true;
    }
    if (recv(AsSocket(socket), piece, take, 0) != take) return consumed ? L_NET_DONE : L_NET_FAILED;
    consumed += size_t(take);
    int keepCount = take;
    // A CR LF split between two pieces: the CR already kept is dropped.
    bool dropKeptCr = false;
    if (complete) {
      keepCount--;
      if (keepCount > 0 && piece[keepCount - 1] == '\r') {
        keepCount--;
      } else if (keepCount == 0) {
        dropKeptCr = true;
      }
    }
    if (!keep(piece, keepCount, dropKeptCr)) return L_NET_FAILED;
    if (complete) return L_NET_DONE;
    // Ends a line that never gets its LF. The test follows each unfinished piece, so consumed can
    // pass the limit by up to one piece.
    if (consumed > size_t(L_NET_MAX_LINE)) return L_NET_FAILED;
  }
}

}  // namespace

int ReadLine(LCancelCheck& cancel, LSocketHandle socket, char line[260], uint32_t timeoutMs) {
  int length = 0;
  line[0] = 0;
  return ReadLineInto(cancel, socket, timeoutMs, [&](const char* piece, int n, bool dropKeptCr) {
    if (dropKeptCr && length > 0 && line[length - 1] == '\r') length--;
    // Characters beyond 259 are dropped but still taken from the socket, so the next call does not
    // start in the middle of this line.
    for (int i = 0; i < n && length < 259; i++) line[length++] = piece[i];
    line[length] = 0;
    return true;
  });
}

int ReadLine(LCancelCheck& cancel, LSocketHandle socket, LStringA* line, uint32_t timeoutMs) {
  if (!line->InitCapacity(260)) return L_NET_FAILED;
  return ReadLineInto(cancel, socket, timeoutMs, [&](const char* piece, int n, bool dropKeptCr) {
    if (dropKeptCr && line->length > 0 && line->buffer[line->length - 1] == '\r') line->buffer[--line->length] = 0;
    return n <= 0 || line->AppendBytes(piece, n);
  });
}

bool IsPrivateAddress(const uint8_t a[4]) {
  return (a[0] == 192 && a[1] == 168) || a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 127 && a[1] == 0);
}

// The first address is the fallback, and a later non-private one replaces it; with several of
// those the last wins. On false, address is left unwritten.
bool GetLocalAddress(uint8_t address[4]) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return false;
  hostent* entry = gethostbyname(name);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) return false;
  memcpy(address, entry->h_addr_list[0], 4);
  for (int i = 1; entry->h_addr_list[i]; i++) {
    const uint8_t* other = reinterpret_cast<const uint8_t*>(entry->h_addr_list[i]);
    if (!IsPrivateAddress(other) && other[0] != 0 && other[0] != 127) memcpy(address, other, 4);
  }
  return true;
}

void GetFirstLocalAddress(uint8_t address[4]) {
  memset(address, 0, 4);
  char name[256];
  if (gethostname(name, sizeof name) != 0) return;
  hostent* entry = gethostbyname(name);
  if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list[0]) memcpy(address, entry->h_addr_list[0], 4);
}

namespace {

void FormatAddress(wchar_t text[260], const uint8_t a[4]) {
  _snwprintf(text, 259, L"%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  text[259] = 0;
}

}  // namespace

void GetLocalAddressText(wchar_t text[260]) {
  StartWinsock();
  uint8_t address[4];
  // GetFirstLocalAddress zeroes the array first, so a failed lookup prints four zeros rather than
  // stack contents.
  if (!GetLocalAddress(address)) GetFirstLocalAddress(address);
  FormatAddress(text, address);
}

void GetFirstLocalAddressText(wchar_t text[260]) {
  StartWinsock();
  uint8_t address[4];
  GetFirstLocalAddress(address);
  FormatAddress(text, address);
}

// Accepts four dotted numbers with an optional port, which is 0 when absent. The parts are stored
// as they are read, so after false address may be partly filled.
bool ParseAddressAndPort(const wchar_t* text, uint8_t address[4], uint16_t* port) {
  *port = 0;
  int part = 0;
  unsigned value = 0;
  bool digits = false;
  const wchar_t* at = text;
  for (;; at++) {
    const wchar_t c = *at;
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + unsigned(c - L'0');
      // Testing after every digit keeps long digit runs from overflowing value: 256 fails when its
      // third digit turns 25 into 256.
      if (value > 255) return false;
      digits = true;
      continue;
    }
    if (!digits) return false;
    // The tests below leave the loop once part reaches 4, so the index stays within 0 to 3.
    address[part++] = uint8_t(value);
    value = 0;
    digits = false;
    if (c == L'.' && part < 4) continue;
    if (c == 0 && part == 4) return true;
    if (c == L':' && part == 4) break;
    return false;
  }
  unsigned number = 0;
  for (at++; *at; at++) {
    if (*at < L'0' || *at > L'9') return false;
    number = number * 10 + unsigned(*at - L'0');
    if (number > 65535) return false;
    digits = true;
  }
  // digits was cleared after the fourth part, so a colon with nothing behind it is refused here.
  if (!digits) return false;
  *port = uint16_t(number);
  return true;
}

bool IsPublicAddressText(const wchar_t* text) {
  uint8_t address[4] = {};
  uint16_t port = 0;
  // The result is ignored: text that does not start with a digit leaves the zeros, which match no
  // private range, so a host name counts as public.
  ParseAddressAndPort(text ? text : L"", address, &port);
  return !IsPrivateAddress(address);
}

void GetLocalHostName(wchar_t name[260]) {
  StartWinsock();
  uint8_t first[4];
  GetFirstLocalAddress(first);
  // A reverse lookup of the first local address comes first, then the name that gethostbyname
  // gives for this host, and last the loopback text.
  if (hostent* entry = gethostbyaddr(reinterpret_cast<const char*>(first), 4, AF_INET); entry && entry->h_name) {
    AnsiToWide(260, name, entry->h_name);
    return;
  }
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    if (hostent* entry = gethostbyname(host); entry && entry->h_name) {
      AnsiToWide(260, name, entry->h_name);
      return;
    }
  }
  wcscpy(name, L"127.0.0.1");
}

int GetUtcOffsetSeconds() {
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = GetTimeZoneInformation(&zone);
  // Bias is UTC minus local time in minutes, so the result is what must be added to local time to
  // get UTC. One hour ahead of UTC gives -60 and thus -3600; a DaylightBias of -60 makes it -7200.
  const LONG bias = kind == TIME_ZONE_ID_DAYLIGHT ? zone.Bias + zone.DaylightBias : zone.Bias + zone.StandardBias;
  return int(bias) * 60;
}

void TimeToUtcParts(time_t time, struct tm* parts) {
  // gmtime returns a pointer to storage owned by the library, so the parts are copied at once. It
  // gives null for a time it cannot represent, and parts is then zeroed.
  if (const struct tm* utc = gmtime(&time)) {
    *parts = *utc;
  } else {
    memset(parts, 0, sizeof *parts);
  }
}
