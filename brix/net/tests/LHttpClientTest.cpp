// The HTTP client against scripted peers on 127.0.0.1: sized, closed and
// chunked bodies, redirects, failures that leave no file, cancels, bounded
// answers, credentials kept off plain HTTP, and damaged answers.
#include <gtest/gtest.h>

#include <string>

#include "KDamagedInput.h"
#include "KLoopbackPeer.h"
#include "KTestSupport.h"
#include "net/LHttpClient.h"

namespace {

using Peer = ktest::LoopbackPeer;

// The bytes are captured by copy because the handler runs later, when a client connects, and the
// argument is often a temporary. The request is ignored, so the peer gives this same answer
// whatever it is asked.
Peer::Reply Answer(const std::string& bytes) {
  return [bytes](SOCKET s, const std::string&) { Peer::SendBytes(s, bytes); };
}

// The result of the read is dropped. Callers compare the returned text with a non-empty
// expectation, and a failed read shows there.
std::string FileText(const std::wstring& path) {
  std::string bytes;
  ktest::ReadFileBytes(path, &bytes);
  return bytes;
}

TEST(HttpUrls, SplitParseAndResolve) {
  char host[260], path[64];
  // The port stays with the host and the query stays with the path. A URL that ends after the host
  // gives an empty path, not "/".
  SplitUrl("http://Example.org:8080/a/b?c=d", host, path, sizeof path);
  EXPECT_STREQ("Example.org:8080", host);
  EXPECT_STREQ("/a/b?c=d", path);
  SplitUrl("https://host", host, path, sizeof path);
  EXPECT_STREQ("host", host);
  EXPECT_STREQ("", path);

  EXPECT_EQ(204, ParseStatusCode("HTTP/1.1 204 No Content"));
  EXPECT_EQ(404, ParseStatusCode("HTTP/1.0 404"));
  // A status line that does not begin with HTTP/ yields 0, even though a 200 stands in it.
  EXPECT_EQ(0, ParseStatusCode("ICY 200 OK"));

  // The last segment and the query of the request URL go first, then each ".." takes one more
  // folder. "../b" against /p/x/y leaves /p/x/, then /p/, and gives /p/b. Against /x/y the three
  // climbs of the last case would pass the root, so it is refused. The port of the request is kept
  // for an absolute path.
  struct Case {
    const char* location;
    const char* request;
    const char* expected;  // null: refused
  } cases[] = {
      {"../b", "http://h/x/y", "http://h/b"},
      {"../b", "http://h/p/x/y", "http://h/p/b"},
      {"./c", "http://h/x/y", "http://h/x/c"},
      {"c", "http://h/x/y?q=1", "http://h/x/c"},
      {"/abs/path", "https://h:444/x/y", "https://h:444/abs/path"},
      {"https://other/z", "http://h/x", "https://other/z"},
      {"../../../b", "http://h/x/y", nullptr},
  };
  for (const Case& c : cases) {
    char out[260];
    const bool ok = ResolveRedirectUrl(c.location, c.request, out, sizeof out);
    EXPECT_EQ(c.expected != nullptr, ok) << c.location << " against " << c.request;
    if (ok && c.expected) {
      EXPECT_STREQ(c.expected, out) << c.location;
    }
  }
}

TEST(HttpDownloads, BodiesEndByLengthOrCloseAndFailuresLeaveNoFile) {
  // Result 0 means the file is complete and 2 means failure. "sized" stops at 5 bytes and drops
  // EXTRA, "closed" takes all 20000 bytes up to the close, and "short" gets 500 of 1000 promised
  // bytes, which counts as a failure and not as a shorter file.
  struct Case {
    const char* name;
    std::string answer;
    int result;
    std::string file;  // expected content when the result is 0
  } cases[] = {
      {"sized", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", 0, "hello"},
      {"closed", "HTTP/1.0 200 OK\r\n\r\n" + std::string(20000, 'z'), 0, std::string(20000, 'z')},
      {"short", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 's'), 2, ""},
      {"missing", "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnot", 2, ""},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", 2, ""},
      {"endless headers", "", 2, ""},
  };
  // The endless header block: more lines than any answer has.
  cases[5].answer = "HTTP/1.0 200 OK\r\n";
  // Each line is well formed and no blank line ever follows, so only a bound on the header block
  // or the peer's close can end the reading.
  for (int i = 0; i < 1100; i++) cases[5].answer += "X-Pad: 1\r\n";
  ktest::TempDir dir;
  for (const Case& c : cases) {
    Peer peer(Answer(c.answer));
    const std::wstring path = dir.File(L"download.bin");
    ktest::CountingCheck check;
    EXPECT_EQ(c.result, HttpGetToFile(check, peer.Url("/file").c_str(), path.c_str(), true)) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(c.file, FileText(path)) << c.name;
      EXPECT_FALSE(check.progress.empty()) << c.name;
    } else {
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << c.name;
    }
    // The match stops after the colon because the peer's port follows it. Failed cases are checked
    // as well: the request goes out the same way whatever comes back.
    EXPECT_NE(std::string::npos, peer.LastRequest().find("GET /file HTTP/1.0\r\nHost: 127.0.0.1:")) << c.name;
    // All cases share one path. A file left by a success would make the next failing case find a
    // file it did not write.
    DeleteFileW(path.c_str());
  }
}

TEST(HttpDownloads, OneRedirectIsFollowedAndASecondIsNot) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"redirected.txt");
  // Comparing find with 0 ties each answer to the start of the request line. The first redirect
  // has a lower-case header name and three spaces before its value, both of which the client must
  // accept.
  Peer peer([](SOCKET s, const std::string& request) {
    if (request.find("GET /start ") == 0) Peer::SendBytes(s, "HTTP/1.0 302 Found\r\nlocation:   /next/page\r\n\r\n");
    if (request.find("GET /next/page ") == 0) Peer::SendBytes(s, "HTTP/1.0 200 OK\r\n\r\narrived");
    if (request.find("GET /loop ") == 0) Peer::SendBytes(s, "HTTP/1.0 301 Moved\r\nLocation: /start\r\n\r\n");
  });
  LNeverCancel never;
  EXPECT_EQ(0, HttpGetToFile(never, peer.Url("/start").c_str(), path.c_str(), true));
  EXPECT_EQ("arrived", FileText(path));
  // One connection for /start and one for /next/page. The count is taken here, before the later
  // requests add to it.
  EXPECT_EQ(2, peer.Connections());
  // Not asked to follow: the redirect itself is a failure.
  EXPECT_EQ(2, HttpGetToFile(never, peer.Url("/start").c_str(), path.c_str(), false));
  // /loop -> /start -> /next/page: the follow-up never follows again.
  DeleteFileW(path.c_str());
  // The file of the first download was deleted just before, so its absence afterwards is the work
  // of this call alone.
  EXPECT_EQ(2, HttpGetToFile(never, peer.Url("/loop").c_str(), path.c_str(), true));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
  // A redirect without a location fails.
  Peer bare(Answer("HTTP/1.0 302 Found\r\nServer: x\r\n\r\n"));
  EXPECT_EQ(2, HttpGetToFile(never, bare.Url("/").c_str(), path.c_str(), true));
}

TEST(HttpDownloads, ACancelLeavesNoPartialFile) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"cancelled.bin");
  // The peer keeps sending until a send fails, which happens once the client has closed its side.
  // The handler therefore ends only if the cancel really drops the connection.
  Peer peer([](SOCKET s, const std::string&) {
    Peer::SendBytes(s, "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    const std::string piece(65536, 'c');
    while (Peer::SendBytes(s, piece)) {
    }
  });
  // The check cancels at its 40th poll, not its first, so that the cancel can fall while the body
  // is arriving. Result 1 tells a cancel from a failure, which is 2.
  ktest::CountingCheck check(40);
  EXPECT_EQ(1, HttpGetToFile(check, peer.Url("/big").c_str(), path.c_str(), false));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}

TEST(HttpGets, StatusBodyAndBoundsInMemory) {
  LNeverCancel never;
  LStringA response;
  int status = 0;
  Peer missing(Answer("HTTP/1.1 404 Not Found\r\ncontent-length: 9\r\n\r\nno such x"));
  // An error status makes the call fail, yet the status and the body are still handed out, so a
  // caller can read the server's explanation.
  EXPECT_EQ(2, HttpGetString(never, missing.Url("/api").c_str(), "a=1&b=%20", "X-Key: v", &response, &status));
  EXPECT_EQ(404, status);
  EXPECT_STREQ("no such x", response.Text());
  // The query is joined with "?" and passed on without further escaping. The extra header is given
  // without a line end, which the client adds. Unlike the file download above, Host carries no
  // port here.
  EXPECT_NE(std::string::npos, missing.LastRequest().find("GET /api?a=1&b=%20 HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Key: v\r\n\r\n"));

  // An announced length far beyond what memory may hold is refused before
  // any of it is read.
  Peer huge(Answer("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc"));
  EXPECT_EQ(2, HttpGetString(never, huge.Url("/").c_str(), "", "", &response, &status));

  // Credentials may go to this computer over plain HTTP.
  Peer local(Answer("HTTP/1.0 200 OK\r\n\r\nfine"));
  EXPECT_EQ(0, HttpGetString(never, local.Url("/").c_str(), "", "Authorization: Bearer t", &response, &status));
  EXPECT_STREQ("fine", response.Text());
}

TEST(HttpGets, CredentialsAreNotSentInTheClearToOtherHosts) {
  // Refused before any connection: a connect attempt would poll the check,
  // which cancels at its second poll.
  LStringA response;
  int status = 0;
  // The result tells the two outcomes apart: a refusal gives 2, while a connect attempt would be
  // cancelled by the check and give 1.
  ktest::CountingCheck get(2);
  EXPECT_EQ(2, HttpGetString(get, "http://192.0.2.7/a", "", "Authorization: Bearer secret", &response, &status));
  ktest::CountingCheck request(1);
  LStringA body("x=1");
  // The header name is in lower case and the scheme is another one, so the rule cannot depend on
  // the spelling "Authorization: Bearer".
  EXPECT_EQ(2, HttpPost(request, "http://192.0.2.7/a", nullptr, "authorization: OAuth x", &body, &response,
                        "application/x-www-form-urlencoded"));
}

TEST(HttpRequests, BodiesGoOutInPiecesAndAnswersAreFramed) {
  // "two chunks" has a chunk extension (;x=y) and a trailer line, and neither may reach the body:
  // abc and de give abcde. "lines" has no length and no chunking, so lines are joined without
  // their breaks up to the first blank one: one and two give onetwo. In "bad chunk" the size is
  // not hexadecimal, and in "huge chunk" it is far above the three bytes that follow.
  struct Case {
    const char* name;
    std::string answer;
    int result;
    const char* body;
  } cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, "hello"},
      {"two chunks", "HTTP/1.1 201 Created\r\ntransfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n",
       0, "abcde"},
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsize", 0, "size"},
      {"lines", "HTTP/1.1 200 OK\r\n\r\none\r\ntwo\r\n\r\nignored", 0, "onetwo"},
      {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno", 2, "no"},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 2, ""},
      {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\nabc", 2, ""},
  };
  for (const Case& c : cases) {
    Peer peer(Answer(c.answer));
    LNeverCancel never;
    LStringA body("a=1");
    LStringA response;
    EXPECT_EQ(c.result, HttpPost(never, peer.Url("/post").c_str(), nullptr, "X-A: 1", &body, &response,
                                 "application/x-www-form-urlencoded"))
        << c.name;
    // The body is compared for failures too: the 403 keeps its "no", while the two broken chunk
    // sizes leave the response empty.
    EXPECT_STREQ(c.body, response.Text()) << c.name;
    // The match runs from the request line through the body, so it also fixes the header order.
    // Content-Length is 3 for "a=1".
    EXPECT_NE(std::string::npos,
              peer.LastRequest().find("POST /post HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\nContent-Type: "
                                      "application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1"))
        << c.name;
  }
}

TEST(HttpRequests, AFileBodyReportsItsKilobytes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"upload.bin");
  std::string data(100000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats. The zeros among
  // them would expose any code that treats the file as text.
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7);
  ktest::WriteFileBytes(path, data);
  Peer peer(Answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ktest::CountingCheck check;
  LStringA response;
  EXPECT_EQ(0, HttpRequest(check, "PUT", peer.Url("/up").c_str(), nullptr, nullptr, path.c_str(), nullptr, &response,
                           "application/octet-stream"));
  // Progress comes once per 32 KB piece, in whole kilobytes rounded down. 100000 bytes are 97 KB;
  // three pieces cover 98304 bytes, and the last 1696 bring the final text to 97 of 97.
  EXPECT_EQ((std::vector<std::wstring>{L"1:Uploading File... [32 of 97 KB]", L"1:Uploading File... [64 of 97 KB]",
                                       L"1:Uploading File... [96 of 97 KB]", L"1:Uploading File... [97 of 97 KB]"}),
            check.texts);
  const std::string& request = peer.LastRequest();
  // Without this check a short request would make the subtraction below wrap around, and substr
  // would throw instead of failing the test cleanly.
  ASSERT_GE(request.size(), data.size());
  EXPECT_EQ(data, request.substr(request.size() - data.size()));
  EXPECT_NE(std::string::npos, request.find("Content-Length: 100000\r\n"));
}

TEST(HttpRequests, IdleServersTimeOutAndBuffersStayTerminated) {
  Peer idle([](SOCKET s, const std::string&) { Peer::HoldUntilClosed(s); });
  ktest::CountingCheck check;
  char buffer[64] = "old";
  // The peer never answers, so the time limit ends the call. That still returns 0, and the old
  // content must be gone. The count of polls shows that the check is asked repeatedly during the
  // wait, so a cancel would be noticed.
  EXPECT_EQ(0, HttpGetToBuffer(check, idle.Url("/").c_str(), buffer, sizeof buffer, 1000));
  EXPECT_STREQ("", buffer);
  EXPECT_GE(check.polls, 5);

  Peer small(Answer("HTTP/1.0 200 OK\r\n\r\n" + std::string(100, 'q')));
  LNeverCancel never;
  // Of 100 bytes, 63 fit in front of the terminator. The rest is dropped, and the call still
  // returns 0.
  EXPECT_EQ(0, HttpGetToBuffer(never, small.Url("/").c_str(), buffer, sizeof buffer, 5000));
  EXPECT_EQ(63u, strlen(buffer));
}

TEST(HttpRequests, DamagedAnswersAreReadWithinTheirBytes) {
  const std::string good =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
      "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n";
  std::string current;
  // The handler captures by reference and reads the current input when a request arrives. Each run
  // must therefore set it before posting.
  Peer peer([&](SOCKET s, const std::string&) { Peer::SendBytes(s, current); });
  ktest::DamagedInputOptions options;
  options.reader = "http_answers";
  options.minimumInputs = 400;
  options.seededInputs = 200;
  options.allBitFlipsUpTo = 0;
  // A shortened answer may still be readable, so a cut is not required to end in a refusal.
  options.cutsRefused = false;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    current = bytes;
    LNeverCancel never;
    LStringA body("");
    LStringA response;
    const int result = HttpPost(never, peer.Url("/").c_str(), nullptr, nullptr, &body, &response, "text/plain");
    EXPECT_TRUE(result == 0 || result == 2);
    // Decoding only takes framing away. A body longer than the whole answer would mean that bytes
    // were made up or read from elsewhere.
    EXPECT_LE(size_t(response.length), bytes.size());
    return result == 0 ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

}  // namespace

namespace {

// A file of the size, written sparse (only its length is set).
void MakeFileOfSize(const std::wstring& path, uint64_t size) {
  // CREATE_ALWAYS replaces the file of the case before. Moving the pointer and setting the end
  // there gives the length without writing any data. ASSERT leaves only this function, so the
  // caller goes on after a failure.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(size);
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

}  // namespace

// A dump up to the limit goes out whole; one above it is refused before any
// connection is made.
TEST(HttpUploads, DumpUploadsAreBoundedInSize) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"crash.dmp");
  struct Case {
    uint64_t size;
    int result;
    int connections;
  } cases[] = {{4096, 0, 1}, {L_MAX_DUMP_UPLOAD_BYTES + 1, 2, 0}};
  for (const Case& c : cases) {
    MakeFileOfSize(path, c.size);
    // A new peer for each case starts its connection count at zero, which is what lets the refused
    // dump be checked for 0 connections.
    Peer peer(Answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK"));
    LNeverCancel never;
    int status = 0;
    EXPECT_EQ(c.result, UploadMinidump(never, peer.Url("/dumps").c_str(), path.c_str(), L"a.dmp", &status)) << c.size;
    EXPECT_EQ(c.connections, peer.Connections()) << c.size;
    if (c.result == 0) {
      EXPECT_EQ(200, status);
      EXPECT_NE(std::string::npos, peer.LastRequest().find("filename=\"a.dmp\"")) << c.size;
    }
  }
}
