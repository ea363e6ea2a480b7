// The request loop read from bytes: a kept connection's requests in turn,
// and damaged requests, which must never answer with what lies outside the
// web folder nor read past their bytes.
#include <gtest/gtest.h>

#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "net/LWebletConnection.h"

namespace {

// Feeds whole request streams, as bytes, to the request loop over a throwaway folder tree and
// judges the answers as one string. The same four requests serve the ordered test and, damaged,
// the robustness test. The last one decodes to /sub/../../secret.txt, which is the file WebFolder
// puts beside web, so a path checked before decoding would answer with SECRET. The cookie and
// handler tests bring their own text, and the handler reports what it received through gSeen.
const char kRequests[] =
    "GET /index.html?x=1&y=%20z HTTP/1.1\r\nHost: a\r\nRange: bytes=2-5\r\nIf-None-Match: \"0\"\r\n"
    "Accept-Encoding: gzip\r\n\r\n"
    "POST /index.html HTTP/1.1\r\nContent-Length: 7\r\nCookie: a=1; b=2\r\n\r\na=1&b=2"
    "GET /sub/page.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
    "GET /sub/..%2F..%2Fsecret.txt HTTP/1.0\r\n\r\n";

struct WebFolder {
  ktest::TempDir dir;
  std::wstring web;
  WebFolder() {
    web = dir.File(L"web");
    // CreateDirectoryW makes one level at a time, so web has to exist before sub, and both before
    // their files.
    CreateDirectoryW(web.c_str(), nullptr);
    CreateDirectoryW((web + L"\\sub").c_str(), nullptr);
    ktest::WriteFileBytes(web + L"\\index.html", "<html>0123456789</html>");
    ktest::WriteFileBytes(web + L"\\sub\\page.html", "<p>page</p>");
    ktest::WriteFileBytes(dir.File(L"secret.txt"), "SECRET");
  }
};

TEST(WebletRequests, AKeptConnectionAnswersEachRequestInTurn) {
  WebFolder folder;
  const std::string answers = ServeWebletRequestBytes(kRequests, folder.web.c_str());
  const size_t range = answers.find("HTTP/1.1 206 Partial Content\r\n");
  const size_t post = answers.find("HTTP/1.1 200 OK\r\n", range);
  // Searching from post + 1 keeps the POST's own status line from being found twice. If post were
  // npos the sum would wrap to 0, which is why post is asserted before page below.
  const size_t page = answers.find("HTTP/1.1 200 OK\r\n", post + 1);
  const size_t refused = answers.find("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n", page);
  ASSERT_NE(range, std::string::npos) << answers;
  EXPECT_NE(answers.find("Content-Range: bytes 2-5/23\r\n"), std::string::npos);
  // Bytes 2 to 5 of the 23-byte page are "tml>". The next status line must follow at once, so the
  // body is exactly the four bytes asked for.
  EXPECT_NE(answers.find("\r\n\r\ntml>HTTP/1.1 200"), std::string::npos) << answers;
  ASSERT_NE(post, std::string::npos) << answers;
  ASSERT_NE(page, std::string::npos) << answers;
  EXPECT_NE(answers.find("<p>page</p>"), std::string::npos);
  EXPECT_NE(refused, std::string::npos) << answers;
  EXPECT_EQ(answers.find("SECRET"), std::string::npos);
}

TEST(WebletRequests, DamagedRequestsStayInsideTheFolder) {
  WebFolder folder;
  ktest::DamagedInputOptions options;
  options.reader = "weblet_requests";
  // A cut stream may still hold a complete request and earn a 200, so a cut cannot be required to
  // be refused.
  options.cutsRefused = false;
  options.minimumInputs = 2500;
  options.numberWords = true;
  const auto read = [&](const std::string& bytes) {
    const std::string answers = ServeWebletRequestBytes(bytes, folder.web.c_str());
    EXPECT_EQ(answers.find("SECRET"), std::string::npos);
    EXPECT_TRUE(answers.empty() || answers.compare(0, 9, "HTTP/1.1 ") == 0) << answers.substr(0, 80);
    return answers.find(" 200 OK\r\n") != std::string::npos ? ktest::ReadOutcome::kAccepted
                                                            : ktest::ReadOutcome::kRefused;
  };
  EXPECT_GE(ktest::RunDamagedInputs(kRequests, options, read).inputs, options.minimumInputs);
}

TEST(WebletRequests, CookiesAreDecodedPairs) {
  LStringMapA cookies;
  // Blanks before a name go, but the one after "y&z" stays in the value. A name without "=" is
  // stored with empty text, while a pair with an empty name is not stored, so its lookup gives the
  // default "-".
  ParseCookies("a=1;  b=x%20y&z ; =skipped; c; kestrova_sess=abc+d", &cookies);
  EXPECT_STREQ(cookies.GetText("a", "-"), "1");
  EXPECT_STREQ(cookies.GetText("b", "-"), "x y&z ");
  EXPECT_STREQ(cookies.GetText("c", "-"), "");
  EXPECT_STREQ(cookies.GetText("kestrova_sess", "-"), "abc d");
  EXPECT_STREQ(cookies.GetText("", "-"), "-");
}

// A handler registered for the test: it answers what its request held.
std::string gSeen;
void EchoHandler(LWebletRequest& request) {
  gSeen = std::string(request.parameters.GetText("q", "-")) + "|" + request.parameters.GetText("f", "-") + "|" +
          request.cookies.GetText("c", "-");
  // The zero Content-Length marks where this answer ends, so another one can follow on the same
  // connection.
  request.io->SendText("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1000);
}
const bool kEchoRegistered = RegisterWebletHandler(L"echo", EchoHandler, false);

TEST(WebletRequests, AHandlerGetsQueryFormAndCookiesAndTheConnectionGoesOn) {
  ASSERT_TRUE(kEchoRegistered);
  WebFolder folder;
  gSeen.clear();
  const std::string answers = ServeWebletRequestBytes(
      "POST /echo?q=1 HTTP/1.1\r\nCookie: c=3\r\nContent-Length: 6\r\n\r\nf=2%21"
      "GET /index.html HTTP/1.0\r\n\r\n",
      folder.web.c_str());
  // The body's six bytes "f=2%21" decode to "2!".
  EXPECT_EQ(gSeen, "1|2!|3");
  EXPECT_EQ(answers.find("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n"), 0u) << answers;
  // Names differ from a handler's only by case or a leading slash: files.
  bool accounted = true;
  EXPECT_EQ(FindWebletHandler(L"Echo", &accounted), nullptr);
  EXPECT_NE(FindWebletHandler(L"_webscriptlxamapdownload", &accounted), nullptr);
  EXPECT_TRUE(accounted);
}

}  // namespace
