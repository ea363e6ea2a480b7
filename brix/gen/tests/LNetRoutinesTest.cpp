/*
 * Checks the OAuth nonce and escaping helpers, mail domain lookup, SMTP sending and its log, push
 * notification records and the suite tile's colours. Much of it runs through tables of inputs and
 * expected results. The sending test uses real sockets: a server thread on the loopback interface
 * gathers the bytes while the client sends, and the log files are read back afterwards. That test
 * depends on its order: Winsock starts before the server exists, the client socket closes before
 * the received bytes are asked for, and logging stops before its files are opened.
 */
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <thread>
#include <vector>

#include "KTestSupport.h"
#include "gen/LLog.h"
#include "gen/LOAuth.h"
#include "gen/LPushNotification.h"
#include "gen/LSmtpSend.h"
#include "gen/LSuiteTile.h"

namespace {

// A nonce is two digits of the counter, three digits of the seconds and three letters, with each
// number reduced to fit its width. For counter 199 and 1999 seconds this gives 99 and 999; letter
// numbers wrap at 26, so 28 becomes c and 51 becomes z.
TEST(OAuth, NonceIsEightCharactersWithACyclingCounter) {
  struct Case {
    unsigned counter;
    unsigned long long seconds;
    int letters[3];
    const char* nonce;
  };
  const Case cases[] = {{0, 1700000123, {0, 1, 25}, "00123abz"},
                        {7, 5, {2, 28, 51}, "07005ccz"},
                        {199, 1999, {13, 13, 13}, "99999nnn"}};
  for (const Case& c : cases) {
    char nonce[9];
    FormatOAuthNonce(nonce, c.counter, c.seconds, c.letters);
    EXPECT_STREQ(nonce, c.nonce);
  }
  char first[9];
  MakeOAuthNonce(first);
  // The counter may already have moved before this test, so its start is read from the first nonce
  // instead of being taken as zero. The 120 calls that follow pass the wrap from 99 to 00 at least
  // once, whatever the start.
  const int start = (first[0] - '0') * 10 + (first[1] - '0');
  for (int i = 1; i <= 120; ++i) {
    // Larger than the nine bytes a nonce needs, and zeroed, so a result of the wrong length shows
    // up in the strlen check.
    char nonce[16] = {};
    MakeOAuthNonce(nonce);
    ASSERT_EQ(std::strlen(nonce), 8u);
    EXPECT_EQ((nonce[0] - '0') * 10 + (nonce[1] - '0'), (start + i) % 100);
    // Positions 2 to 4 come from the clock and are left unchecked; only the letters have a range
    // that can be tested here.
    for (int k = 5; k < 8; ++k) EXPECT_TRUE(nonce[k] >= 'a' && nonce[k] <= 'z') << nonce;
  }
}

TEST(OAuth, PercentEncodingKeepsOnlyUnreservedCharacters) {
  // Python's urllib.parse.quote(text, safe="~") gives the same (the full
  // comparison runs in brix_gen_escapes_python).
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {{"", ""},
                        {"AZaz09-._~", "AZaz09-._~"},
                        {"a b", "a%20b"},
                        {"\xE9", "%E9"},
                        {"x=1&y=/?+%", "x%3D1%26y%3D%2F%3F%2B%25"},
                        {nullptr, ""}};
  for (const Case& c : cases) {
    LStringA out;
    // The old text proves that the result replaces what the string held, also for empty and null
    // input, where the string must end empty.
    out.Assign("old");
    OAuthPercentEncode(c.text, &out);
    EXPECT_STREQ(out.Text(), c.encoded);
  }
}

TEST(Mail, DomainIsTheTextAfterTheLastAt) {
  struct Case {
    const wchar_t* address;
    bool ok;
    const wchar_t* domain;
  };
  const Case cases[] = {{L"someone@example.org", true, L"example.org"},
                        {L"no-at-sign", false, L"untouched"},
                        {L"a@b@c.net", true, L"c.net"},
                        {L"trailing@", false, L""},
                        {L"@only", true, L"only"},
                        {L"a@b@", false, L""}};
  for (const Case& c : cases) {
    // The starting text tells the two failures apart: an address without an at sign leaves the
    // buffer alone, while one that ends in an at sign writes an empty domain.
    wchar_t domain[260] = L"untouched";
    EXPECT_EQ(GetMailDomain(c.address, domain), c.ok) << c.address;
    EXPECT_STREQ(domain, c.domain) << c.address;
  }
  // A domain too long for the buffer is cut, not refused: of 400 letters 259 remain, which leaves
  // room for the terminator in 260.
  std::wstring longDomain(400, L'd');
  wchar_t domain[260];
  EXPECT_TRUE(GetMailDomain((L"x@" + longDomain).c_str(), domain));
  EXPECT_EQ(std::wcslen(domain), 259u);
}

TEST(Mail, LogHidesCredentials) {
  // No socket is needed, because LogFormOf only turns a line into its log text. The connection
  // object matters all the same, as it remembers whether a login exchange is under way.
  LSocketMailConnection connection(static_cast<uintptr_t>(INVALID_SOCKET));
  struct Case {
    const char* line;
    const char* logged;
  };
  // The order of these lines is part of the test. An AUTH line in either letter case opens the
  // exchange, the lines after it are hidden, and MAIL FROM closes it. The same text is therefore
  // hidden in the fourth line and shown in the last.
  const Case cases[] = {
      {"EHLO host", "EHLO host"},
      {"AUTH PLAIN AHVzZXIAc2VjcmV0", "AUTH <credentials hidden>"},
      {"auth login", "AUTH <credentials hidden>"},
      {"dXNlcg==", "<credentials hidden>"},
      {"c2VjcmV0", "<credentials hidden>"},
      {"MAIL FROM:<a@b.c>", "MAIL FROM:<a@b.c>"},  // the exchange is over
      {"dXNlcg==", "dXNlcg=="},
  };
  for (const Case& c : cases) EXPECT_STREQ(connection.LogFormOf(c.line), c.logged) << c.line;
}

// A server on the loopback interface that keeps every byte it receives.
class KFakeMailServer {
 public:
  // The port is left at zero so that the system picks a free one, and getsockname reads it back
  // for Connect. Listening starts before the thread does, so a client can connect even if accept
  // has not been reached yet.
  KFakeMailServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] {
      const SOCKET peer = accept(listener_, nullptr, nullptr);
      char buffer[512];
      // Runs until recv gives 0, when the client has closed, or a negative number on an error.
      // Only this thread writes received_, so it needs no lock as long as readers join first.
      for (int n; (n = recv(peer, buffer, sizeof(buffer), 0)) > 0;) received_.append(buffer, n);
      closesocket(peer);
    });
  }
  ~KFakeMailServer() {
    // A std::thread that is destroyed while still joinable ends the program, so a test that never
    // called Received is covered here. After Received the thread is no longer joinable and the
    // join is skipped.
    if (thread_.joinable()) thread_.join();
    closesocket(listener_);
  }
  // The caller owns the returned socket and must close it, since the server thread reads until
  // that happens.
  SOCKET Connect() const {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return s;
  }
  // Everything received, once the client has closed.
  const std::string& Received() {
    // The join makes the thread's writes visible before the text is read. It waits for the client
    // to close, and it can be done only once per server.
    thread_.join();
    return received_;
  }

 private:
  SOCKET listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

TEST(Mail, SendsCommandLinesAndLogsNoSecret) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  ktest::TempDir logs;
  // The log goes to a temporary folder, so the search further down sees this test's lines only.
  llog_detail::LogStartIn(logs.Path().c_str());
  std::string received;
  {
    KFakeMailServer server;
    const SOCKET s = server.Connect();
    ASSERT_NE(s, INVALID_SOCKET);
    LSocketMailConnection connection(static_cast<uintptr_t>(s));
    EXPECT_EQ(SmtpSendText(connection, "EHLO kestrova\r\n"), 0);
    EXPECT_EQ(SmtpSendText(connection, "AUTH LOGIN\r\n"), 0);
    EXPECT_EQ(SmtpSendText(connection, "dXNlcm5hbWU=\r\n"), 0);
    EXPECT_EQ(SmtpSendText(connection, "c2VjcmV0LXBhc3N3b3Jk\r\n"), 0);
    EXPECT_EQ(SmtpSendFormatted(connection, "MAIL FROM:<", "me@example.org", ">\r\n"), 0);
    // A line longer than the buffer is cut to 259 bytes.
    const std::string longName(400, 'n');
    // The prefix takes 9 bytes, so 250 of the 400 letters fit into the 259. The null last part
    // adds nothing.
    EXPECT_EQ(SmtpSendFormatted(connection, "RCPT TO:<", longName.c_str(), nullptr), 0);
    // Must come before Received, which would otherwise wait forever for the end of the stream.
    closesocket(s);
    received = server.Received();
  }
  const std::string expected =
      "EHLO kestrova\r\nAUTH LOGIN\r\ndXNlcm5hbWU=\r\nc2VjcmV0LXBhc3N3b3Jk\r\n"
      "MAIL FROM:<me@example.org>\r\n" +
      ("RCPT TO:<" + std::string(250, 'n'));
  EXPECT_EQ(received, expected);

  // A connection that is gone answers the socket's error code.
  LSocketMailConnection closed(static_cast<uintptr_t>(INVALID_SOCKET));
  EXPECT_NE(SmtpSendText(closed, "QUIT\r\n"), 0);
  LogStop();

  std::string log;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((logs.Path() + L"\\*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The text files in the folder are joined into one string, so the checks need not know how the
  // log names or splits them.
  do {
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(logs.File(data.cFileName), &bytes));
    log += bytes;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  EXPECT_NE(log.find("SMTP > EHLO kestrova"), std::string::npos) << log;
  EXPECT_NE(log.find("SMTP > MAIL FROM:<me@example.org>"), std::string::npos) << log;
  EXPECT_NE(log.find("<credentials hidden>"), std::string::npos) << log;
  // The server did receive these two lines, as the comparison above shows, so hiding changes the
  // log and not what is sent.
  EXPECT_EQ(log.find("dXNlcm5hbWU="), std::string::npos) << log;
  EXPECT_EQ(log.find("c2VjcmV0LXBhc3N3b3Jk"), std::string::npos) << log;
  WSACleanup();
}

TEST(PushNotification, ResetAndValidity) {
  LPushNotification fresh;
  EXPECT_EQ(fresh.next, nullptr);
  // Upper limits start at INT_MAX and the lower one at 0, so a range that nobody narrowed shuts
  // nothing out at the top.
  EXPECT_EQ(fresh.osVersionHigh, INT_MAX);
  EXPECT_EQ(fresh.dayCountHigh, INT_MAX);
  EXPECT_EQ(fresh.buildLow, 0);
  EXPECT_FALSE(fresh.IsValid());  // empty identifier and body

  auto make = [] {
    LPushNotification n;
    wcscpy(n.identifier, L"spring-sale");
    wcscpy(n.body, L"Twenty percent off");
    return n;
  };
  struct Case {
    const char* what;
    void (*change)(LPushNotification&);
    bool valid;
  };
  // Each case starts from a fresh valid record and makes one change, so the verdict can be traced
  // to it. A range may be a single value, such as 4 to 4, but not reversed, and a second button
  // needs a first.
  const Case cases[] = {
      {"identifier and body", [](LPushNotification&) {}, true},
      {"no body", [](LPushNotification& n) { n.body[0] = 0; }, false},
      {"windows", [](LPushNotification& n) { n.osKind = LPushNotification::OsKindFromName(L"win"); }, true},
      {"unknown os", [](LPushNotification& n) { n.osKind = LPushNotification::OsKindFromName(L"linux"); }, false},
      {"reversed range", [](LPushNotification& n) { n.appVersionLow = 5, n.appVersionHigh = 4; }, false},
      {"equal range", [](LPushNotification& n) { n.buildLow = n.buildHigh = 4; }, true},
      {"second button alone", [](LPushNotification& n) { n.buttons[1].action = 2; }, false},
      {"two buttons", [](LPushNotification& n) { n.buttons[0].action = 1, n.buttons[1].action = 2; }, true},
  };
  for (const Case& c : cases) {
    LPushNotification n = make();
    c.change(n);
    EXPECT_EQ(n.IsValid(), c.valid) << c.what;
  }
  EXPECT_EQ(LPushNotification::OsKindFromName(L"mac"), L_PUSH_OS_MAC);
  EXPECT_EQ(LPushNotification::OsKindFromName(L""), L_PUSH_OS_ANY);

  LPushNotification n = make();
  n.buttons[0].action = 3;
  n.buttons[0].data.Assign(L"https://example.org/offer");
  // The address is kept, not the text, to show that Reset empties the string without giving up its
  // memory.
  const wchar_t* buffer = n.buttons[0].data.buffer;
  n.Reset();
  EXPECT_FALSE(n.IsValid());
  EXPECT_EQ(n.buttons[0].action, 0);
  EXPECT_EQ(n.buttons[0].data.length, 0);
  EXPECT_EQ(n.buttons[0].data.buffer, buffer);  // the data keeps its buffer
  EXPECT_STREQ(n.buttons[0].data.Text(), L"");
}

TEST(SuiteTile, ColoursAndGradient) {
  struct Case {
    int level;
    bool first, second;
    COLORREF light, dark;
  };
  // The level ends up in the blue part, lowered by 30 for the first flag and raised by 30 for the
  // second, within one byte. Fractions are dropped: level 100 with the second flag gives 130, so
  // light is 136.5 cut to 136 and dark is 113.1 cut to 113.
  const Case cases[] = {
      // 20 - 30 wraps to 246; light is x1.05 capped at 255, dark x0.87.
      {20, true, false, RGB(76, 183, 255), RGB(63, 152, 214)},
      {100, false, true, RGB(118, 255, 136), RGB(98, 213, 113)},
      {100, false, false, RGB(87, 225, 105), RGB(72, 187, 87)},
      {250, false, true, RGB(118, 255, 25), RGB(98, 213, 20)},  // 280 wraps to 24
  };
  for (const Case& c : cases) {
    COLORREF light, dark;
    GetSuiteTileColours(c.level, LSuiteTileBar{0, 10, 0, 10, c.first, c.second}, &light, &dark);
    EXPECT_EQ(light, c.light) << c.level;
    EXPECT_EQ(dark, c.dark) << c.level;
  }

  // Drawn into a 32-bit DIB: light at the top row, dark at the bottom, nothing
  // outside the bar, nothing for an empty bar.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 8;
  // A negative height puts the top row first in memory, so pixel (x, y) is at y * 8 + x. Rows of
  // 32-bit pixels need no padding.
  info.bmiHeader.biHeight = -40;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + 8 * 40, 0x00123456u);
  DrawSuiteTileBar(100, LSuiteTileBar{5, 5, 0, 8, false, false}, dc);
  // GDI may batch drawing calls, so the batch is flushed before the pixels are read directly from
  // memory.
  GdiFlush();
  EXPECT_EQ(pixels[5 * 8], 0x00123456u);
  // The numbers are top, bottom, left and right. The bottom is not included: row 35 is the last
  // one painted and row 36 keeps the fill value.
  DrawSuiteTileBar(100, LSuiteTileBar{4, 36, 2, 6, false, false}, dc);
  GdiFlush();
  // Parts are compared one by one because a DIB pixel holds blue in its lowest byte and a COLORREF
  // holds red there. The tolerance covers gradient steps: green falls from 225 to 187 over 32
  // rows, a little over 1 per row.
  auto close = [](uint32_t pixel, COLORREF colour) {
    const int db = int(pixel & 0xFF) - GetBValue(colour);
    const int dg = int((pixel >> 8) & 0xFF) - GetGValue(colour);
    const int dr = int((pixel >> 16) & 0xFF) - GetRValue(colour);
    return std::abs(db) <= 6 && std::abs(dg) <= 6 && std::abs(dr) <= 6;
  };
  EXPECT_TRUE(close(pixels[4 * 8 + 2], RGB(87, 225, 105))) << std::hex << pixels[4 * 8 + 2];
  EXPECT_TRUE(close(pixels[35 * 8 + 5], RGB(72, 187, 87))) << std::hex << pixels[35 * 8 + 5];
  EXPECT_EQ(pixels[3 * 8 + 2], 0x00123456u);
  EXPECT_EQ(pixels[20 * 8 + 1], 0x00123456u);
  EXPECT_EQ(pixels[36 * 8 + 2], 0x00123456u);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

namespace {

TEST(LPushNotification, AListIsDeletedFrontToBack) {
  LPushNotification* head = nullptr;
  for (int i = 0; i < 3; ++i) {
    LPushNotification* n = new LPushNotification;
    n->next = head;
    // The long text makes the button data own heap memory, so deleting a node has more to release
    // than the node itself.
    n->buttons[0].data.Assign(L"a button data text longer than any inline buffer of the string");
    head = n;
  }
  DeleteNotificationList(&head);
  EXPECT_EQ(head, nullptr);
  DeleteNotificationList(&head);  // an empty list: nothing
  EXPECT_EQ(head, nullptr);
}

}  // namespace
