// The socket layer against a scripted peer on 127.0.0.1: line reading,
// reads until close, idle time-outs and cancels in 200 ms slices, and the
// address questions.
#include <gtest/gtest.h>

#include <string>

#include "KLoopbackPeer.h"
#include "net/LSocket.h"

namespace {

// The port travels inside the host text, so the separate port argument 1 is a default that the
// text overrides. A failed connect is recorded with EXPECT, since ASSERT needs a function
// returning void, and the caller then goes on with whatever handle was left.
LSocketHandle ConnectTo(const ktest::LoopbackPeer& peer) {
  LNeverCancel never;
  LSocketHandle socket = L_NO_SOCKET;
  const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_EQ(L_NET_DONE, ConnectHost(never, &socket, host.c_str(), 1, 5000));
  return socket;
}

TEST(Sockets, PrivateAndPublicAddresses) {
  struct Case {
    uint8_t a[4];
    bool isPrivate;
  } cases[] = {
      {{172, 15, 0, 1}, false}, {{172, 32, 0, 1}, false}, {{172, 16, 0, 1}, true}, {{172, 31, 255, 255}, true},
      {{169, 254, 1, 1}, true}, {{192, 168, 1, 20}, true}, {{10, 1, 2, 3}, true},   {{8, 8, 8, 8}, false},
      {{127, 0, 0, 1}, true},   {{127, 1, 0, 1}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.isPrivate, IsPrivateAddress(c.a)) << int(c.a[0]) << "." << int(c.a[1]) << "." << int(c.a[2]);
}

TEST(Sockets, AddressTextsParseOrAreRefused) {
  struct Case {
    const wchar_t* text;
    bool ok;
    uint16_t port;
  } cases[] = {
      {L"192.168.1.20:8080", true, 8080}, {L"192.168.1.20", true, 0}, {L"1.2.3", false, 0},
      {L"1..2.3", false, 0},              {L"1.2:3.4", false, 0},     {L"1.2.3.4.5", false, 0},
      {L"1.2.3.4:x", false, 0},           {L"1.2.3.4 ", false, 0},    {L"", false, 0},
  };
  for (const Case& c : cases) {
    uint8_t address[4] = {};
    // Starting at 1 shows that an address without a port has 0 written for it, rather than the
    // variable being left alone.
    uint16_t port = 1;
    EXPECT_EQ(c.ok, ParseAddressAndPort(c.text, address, &port)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.port, port) << c.text;
    }
  }
  uint8_t address[4] = {};
  uint16_t port = 0;
  ParseAddressAndPort(L"192.168.1.20:8080", address, &port);
  EXPECT_EQ(20, address[3]);
  EXPECT_FALSE(IsPublicAddressText(L"10.1.2.3"));
  EXPECT_TRUE(IsPublicAddressText(L"8.8.8.8"));
  EXPECT_TRUE(IsPublicAddressText(L""));
  // Refused, but its leading numbers are a private prefix.
  EXPECT_FALSE(IsPublicAddressText(L"192.168.1"));
}

TEST(Sockets, HostTextsResolveWithTheirPort) {
  StartWinsock();
  LHostAddress host;
  ResolveHost("10.0.0.5:8080", 80, &host);
  EXPECT_EQ(8080, host.port);
  ASSERT_EQ(1u, host.count);
  EXPECT_EQ(inet_addr("10.0.0.5"), host.addresses[0]);
  // The struct is used again with 8080 still in it, so the default 80 has to replace what the
  // first call left.
  ResolveHost("10.0.0.5", 80, &host);
  EXPECT_EQ(80, host.port);
}

TEST(Sockets, LinesEndAtLineFeedsAndNeverReadPastThem) {
  // The peer's script holds this string by reference, so it is declared first and outlives the
  // peer.
  const std::string longLine(300, 'x');
  ktest::LoopbackPeer peer([&](SOCKET s, const std::string&) {
    // Pieces arrive apart, so a CR LF may be split between two reads.
    ktest::LoopbackPeer::SendBytes(s, "HTTP/1.0 200 OK\r");
    Sleep(50);
    ktest::LoopbackPeer::SendBytes(s, "\nA: " + longLine + "\r\nbare\nin\rside\r\n\r\nbody");
  });
  LNeverCancel never;
  // Form 0 reads into a fixed array and form 1 into a growing string. Each takes a connection of
  // its own, since the first one is read to its end.
  for (int form = 0; form < 2; form++) {
    LSocketHandle socket = ConnectTo(peer);
    SendText(never, socket, "GET / HTTP/1.0\r\n\r\n", 5000);
    auto read = [&](std::string* line) {
      if (form == 0) {
        char fixed[260];
        const int result = ReadLine(never, socket, fixed, 5000);
        *line = fixed;
        return result;
      }
      LStringA grown;
      const int result = ReadLine(never, socket, &grown, 5000);
      *line = grown.Text();
      return result;
    };
    std::string line;
    EXPECT_EQ(0, read(&line));
    EXPECT_EQ("HTTP/1.0 200 OK", line);
    EXPECT_EQ(0, read(&line));
    // The line is 303 characters long. The array keeps 259 and its terminator, and the rest is
    // dropped: the next read gives "bare", not the tail.
    EXPECT_EQ(form == 0 ? ("A: " + longLine).substr(0, 259) : "A: " + longLine, line);
    EXPECT_EQ(0, read(&line));
    EXPECT_EQ("bare", line);
    EXPECT_EQ(0, read(&line));
    EXPECT_EQ("in\rside", line);
    EXPECT_EQ(0, read(&line));
    EXPECT_EQ("", line);
    // The body stays in the socket for the caller.
    char body[8] = {};
    size_t total = 0;
    EXPECT_EQ(0, ReceiveUntilClose(never, socket, body, sizeof body, &total, 5000));
    EXPECT_EQ("body", std::string(body, total));
    // At the end of the connection the answer is 2, which tells it apart from the blank line
    // above, read as 0 with empty text.
    EXPECT_EQ(2, read(&line));
    CloseSocket(&socket);
  }
}

TEST(Sockets, AnEndlessLineFailsInsteadOfGrowing) {
  ktest::LoopbackPeer peer([](SOCKET s, const std::string&) {
    const std::string piece(16384, 'h');
    for (int i = 0; i < 8 && ktest::LoopbackPeer::SendBytes(s, piece); i++) {
    }
    // Held open, the connection cannot end the line by closing, which would also give 2.
    ktest::LoopbackPeer::HoldUntilClosed(s);
  });
  LNeverCancel never;
  LSocketHandle socket = ConnectTo(peer);
  SendText(never, socket, "GET / HTTP/1.0\r\n\r\n", 5000);
  LStringA line;
  EXPECT_EQ(2, ReadLine(never, socket, &line, 5000));
  EXPECT_LE(line.length, L_NET_MAX_LINE + 48);
  CloseSocket(&socket);
}

TEST(Sockets, ReadsUntilCloseKeepWhatArrived) {
  ktest::LoopbackPeer peer([](SOCKET s, const std::string&) { ktest::LoopbackPeer::SendBytes(s, std::string(100, 'b')); });
  LNeverCancel never;
  LSocketHandle socket = ConnectTo(peer);
  SendText(never, socket, "GET / HTTP/1.0\r\n\r\n", 5000);
  char buffer[1000];
  size_t total = 0;
  // A close before the buffer is full is a success: total, not the result, tells how much came.
  EXPECT_EQ(0, ReceiveUntilClose(never, socket, buffer, sizeof buffer, &total, 5000));
  EXPECT_EQ(100u, total);
  CloseSocket(&socket);
}

TEST(Sockets, IdleWaitsAskTheCancelCheckEverySliceAndTimeOut) {
  ktest::LoopbackPeer peer([](SOCKET s, const std::string&) { ktest::LoopbackPeer::HoldUntilClosed(s); });
  LSocketHandle socket = ConnectTo(peer);
  LNeverCancel never;
  SendText(never, socket, "GET / HTTP/1.0\r\n\r\n", 5000);
  // 1,000 ms of silence: five idle slices, a poll before each.
  ktest::CountingCheck counting;
  char byte;
  size_t got = 0;
  EXPECT_EQ(2, ReceiveSome(counting, socket, &byte, 1, &got, 1000));
  EXPECT_GE(counting.polls, 5);
  EXPECT_LE(counting.polls, 6);
  // A cancel raised during the wait ends it at the next slice.
  ktest::CountingCheck cancelling(3);
  // The third poll comes after two slices, so the call returns after about 400 ms and not after
  // the 60 seconds it was allowed.
  EXPECT_EQ(1, ReceiveSome(cancelling, socket, &byte, 1, &got, 60000));
  EXPECT_EQ(3, cancelling.polls);
  CloseSocket(&socket);
}

TEST(Sockets, ConnectsFailOrCancelWithoutASocketLeft) {
  LNeverCancel never;
  LSocketHandle socket = L_NO_SOCKET;
  uint16_t freePort;
  {
    ktest::LoopbackPeer gone([](SOCKET, const std::string&) {});
    // The peer is built just to learn a port that is free. It is gone after this block, so nothing
    // listens there when the connects below try it.
    freePort = gone.Port();
  }
  EXPECT_EQ(2, ConnectHost(never, &socket, "127.0.0.1", freePort, 2000));
  EXPECT_EQ(L_NO_SOCKET, socket);
  ktest::CountingCheck cancelled(1);
  EXPECT_EQ(1, ConnectHost(cancelled, &socket, "127.0.0.1", freePort, 2000));
  EXPECT_EQ(L_NO_SOCKET, socket);
  EXPECT_EQ(2, ConnectHost(never, &socket, "255.255.255.255", 80, 2000));
  // Sending nothing answers after the first poll.
  ktest::CountingCheck counting;
  // With no bytes to send the missing socket does not matter, yet the cancel check is still asked
  // once.
  EXPECT_EQ(0, SendAll(counting, L_NO_SOCKET, "", 0, 1000));
  EXPECT_EQ(1, counting.polls);
}

}  // namespace
