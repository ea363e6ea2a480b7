// The Vimeo uploader's pure parts: the create and token bodies, the answers
// it reads, the sign-in redirect, the upload link it accepts and the tus
// answers with their offsets. The protocol itself is checked against a
// stand-in server in check_vimeo_upload.py.
#include "net/LVimeoUpload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "gen/LString.h"

namespace {

using namespace lvimeo_detail;

// Whole texts are compared, so the order of the members counts as well: upload, name, description,
// password, privacy. A null and an empty name or description are both left out. Privacy 0 to 3
// become anybody, nobody, contacts and password, and 9, outside that range, becomes anybody. A
// password goes out with privacy 3 alone: the row with privacy 1 and "pw" has none in its body.
TEST(VimeoCreate, BodyNamesOnlyWhatWasGivenAndThePrivacyAsTheServiceReadsIt) {
  struct Case {
    const wchar_t* name;
    const wchar_t* description;
    int32_t privacy;
    const wchar_t* password;
    uint64_t size;
    const char* json;
  };
  const Case cases[] = {
      {L"", L"", 0, L"", 0, R"({"upload":{"approach":"tus","size":"0"},"privacy":{"view":"anybody"}})"},
      {L"Walk \"cycle\"", L"line\none", 1, L"pw", 5000000000ull,
       R"({"upload":{"approach":"tus","size":"5000000000"},"name":"Walk \"cycle\"","description":"line\none",)"
       R"("privacy":{"view":"nobody"}})"},
      {nullptr, L"d", 2, nullptr, 7,
       R"({"upload":{"approach":"tus","size":"7"},"description":"d","privacy":{"view":"contacts"}})"},
      {L"t", nullptr, 3, L"s\x00e9same", 1,
       "{\"upload\":{\"approach\":\"tus\",\"size\":\"1\"},\"name\":\"t\",\"password\":\"s\xc3\xa9same\","
       "\"privacy\":{\"view\":\"password\"}}"},
      // The password privacy without a password would lock the video with
      // nothing: anybody, and no password member.
      {L"t", nullptr, 3, L"", 1, R"({"upload":{"approach":"tus","size":"1"},"name":"t","privacy":{"view":"anybody"}})"},
      {L"t", nullptr, 9, L"x", 1, R"({"upload":{"approach":"tus","size":"1"},"name":"t","privacy":{"view":"anybody"}})"},
  };
  for (const Case& c : cases) {
    LVimeoUploadInfo info;
    info.name = c.name;
    info.description = c.description;
    info.privacy = c.privacy;
    info.password = c.password;
    LStringA json;
    BuildCreateBody(info, c.size, &json);
    EXPECT_STREQ(c.json, json.Text());
  }
  LStringA token;
  BuildTokenBody("c\"1", &token);
  EXPECT_STREQ(R"({"grant_type":"authorization_code","code":"c\"1","redirect_uri":"qorvel.kestrova://vimeoauth"})",
               token.Text());
}

// Success hangs on the link: an answer without an "uri" is accepted with an empty id, while a
// missing, empty or non-text link, or one such as "nolink", refuses it. The id is what follows the
// last slash, so "/videos/76979871" gives 76979871. JSON that stops before its closing braces is
// refused even though both members were already there.
TEST(VimeoCreate, AnswerGivesTheVideoIdAndAUsableUploadLink) {
  struct Case {
    const char* answer;
    bool ok;
    const char* id;
    const char* link;
  };
  const Case cases[] = {
      {R"({"uri":"/videos/76979871","upload":{"approach":"tus","upload_link":"https://files.example/up/abc"}})", true,
       "76979871", "https://files.example/up/abc"},
      // An "uri" without "/" is the id itself.
      {R"({"uri":"42","upload":{"upload_link":"https://f/x"}})", true, "42", "https://f/x"},
      {R"({"upload":{"upload_link":"https://f/x"}})", true, "", "https://f/x"},
      {R"({"uri":"/videos/1"})", false, "1", ""},
      {R"({"uri":"/videos/1","upload":"https://f/x"})", false, "1", ""},
      {R"({"uri":"/videos/1","upload":{"upload_link":"nolink"}})", false, "1", "nolink"},
      {R"({"uri":"/videos/1","upload":{"upload_link":""}})", false, "1", ""},
      {R"({"uri":"/videos/1","upload":{"upload_link":7}})", false, "1", ""},
      {R"(["uri"])", false, "", ""},
      {"", false, "", ""},
      {"{\"uri\":\"/videos/1\",\"upload\":{\"upload_link\":\"https://f/x\"", false, "", ""},
  };
  for (const Case& c : cases) {
    LStringA id, link;
    EXPECT_EQ(c.ok, ReadCreateAnswer(c.answer, &id, &link)) << c.answer;
    if (c.ok) {
      EXPECT_STREQ(c.id, id.Text()) << c.answer;
      EXPECT_STREQ(c.link, link.Text()) << c.answer;
    }
  }
  // An id longer than 259 bytes is not kept.
  const std::string longId = R"({"uri":"/videos/)" + std::string(300, '7') + R"(","upload":{"upload_link":"https://f/x"}})";
  LStringA id, link;
  // The upload link is usable without the id, so the answer is still accepted. The id is emptied
  // rather than cut, since a cut one would name a different video.
  EXPECT_TRUE(ReadCreateAnswer(longId.c_str(), &id, &link));
  EXPECT_STREQ("", id.Text());
}

TEST(VimeoSignInAnswers, TokenAndRedirectAreTakenOnlyWhenWhole) {
  struct TokenCase {
    const char* answer;
    const char* token;  // null: refused
  };
  // One character over the 259 that fit. A shortened token would be worthless, so it is refused
  // whole.
  const std::string longToken = R"({"access_token":")" + std::string(260, 'a') + R"("})";
  const TokenCase tokens[] = {
      {R"({"access_token":"abc123","token_type":"bearer","scope":"upload"})", "abc123"},
      {R"({"access_token":""})", nullptr},
      {R"({"access_token":12})", nullptr},
      {R"({"error":"invalid_grant"})", nullptr},
      // A token that would split the header line it goes into.
      {R"({"access_token":"abc\r\nX-Other: 1"})", nullptr},
      {R"({"access_token":"a b"})", nullptr},
      {longToken.c_str(), nullptr},
      {"not json", nullptr},
  };
  for (const TokenCase& c : tokens) {
    LStringA token;
    EXPECT_EQ(c.token != nullptr, ReadTokenAnswer(c.answer, &token)) << c.answer;
    EXPECT_STREQ(c.token ? c.token : "", token.Text()) << c.answer;
  }
  struct RedirectCase {
    const wchar_t* received;
    const char* code;  // null: refused
  };
  // The state has to equal S7x; it may stand before or after the code, and extra members do no
  // harm. The code is percent-decoded before it is judged: %2F becomes a slash and is kept, %0A
  // becomes a line feed and is refused. Without a "?" after the name nothing is taken, as in the
  // row that runs straight into "code=".
  const RedirectCase redirects[] = {
      {L"vimeoauth?state=S7x&code=abc%2F1", "abc/1"},
      {L"vimeoauth?code=abc&state=S7x", "abc"},
      {L"vimeoauth/?code=abc&state=S7x&extra=1", "abc"},
      {L"vimeoauth?code=abc&state=S7y", nullptr},
      {L"vimeoauth?code=abc", nullptr},
      {L"vimeoauth?state=S7x", nullptr},
      {L"vimeoauth?state=S7x&code=", nullptr},
      {L"vimeoauth?error=access_denied&state=S7x", nullptr},
      {L"vimeoauth", nullptr},
      {L"vimeoauthcode=abc&state=S7x", nullptr},
      {L"vimeoauth?state=S7x&code=a%0Ab", nullptr},
  };
  for (const RedirectCase& c : redirects) {
    LStringA code;
    EXPECT_EQ(c.code != nullptr, ReadAuthRedirect(c.received, "S7x", &code)) << c.received;
    EXPECT_STREQ(c.code ? c.code : "", code.Text());
  }
  LStringA code;
  // The empty received state equals the empty expected one, but such a match would prove nothing
  // about where the redirect came from, so it is refused.
  EXPECT_FALSE(ReadAuthRedirect(L"vimeoauth?code=abc&state=", "", &code));
}

// A link is split at the first slash after the host: the port and the brackets of an IPv6 address
// stay with the host, the query with the path. The scheme is compared without case. Refused are a
// missing path, an empty host, a user name before the host, and blanks, line breaks or bytes above
// ASCII, which do not belong in a request line.
TEST(VimeoUploadLink, OnlyPlainHttpsLinksAreSentTo) {
  struct Case {
    const char* link;
    const char* host;  // null: refused
    const char* path;
  };
  const Case cases[] = {
      {"https://files.tus.example/files/a1b2?token=x", "files.tus.example", "/files/a1b2?token=x"},
      {"HTTPS://localhost:4431/up/1", "localhost:4431", "/up/1"},
      {"https://[::1]:443/u", "[::1]:443", "/u"},
      {"http://files.example/u", nullptr, nullptr},
      {"files.example/u", nullptr, nullptr},
      {"https://files.example", nullptr, nullptr},
      {"https:///u", nullptr, nullptr},
      {"https://user@files.example/u", nullptr, nullptr},
      {"https://files.example/u\r\nX-Evil: 1", nullptr, nullptr},
      {"https://files.example/a b", nullptr, nullptr},
      {"https://files.example/\xc3\xa9", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    LStringA host, path;
    EXPECT_EQ(c.host != nullptr, SplitUploadLink(c.link, &host, &path)) << c.link;
    if (c.host) {
      EXPECT_STREQ(c.host, host.Text());
      EXPECT_STREQ(c.path, path.Text());
    }
  }
  // The characters here are all allowed, so the length is what refuses the link: 10 characters and
  // 250 more make 260.
  const std::string tooLong = "https://f/" + std::string(250, 'x');
  LStringA host, path;
  EXPECT_FALSE(SplitUploadLink(tooLong.c_str(), &host, &path));
}

// The status line goes first, as its version already settles whether the connection closes; the
// headers then add to the same answer. The result of the status line is not looked at, and lines
// must hold at least one entry.
LTusAnswer Answer(const std::vector<const char*>& lines) {
  LTusAnswer answer;
  ReadTusStatusLine(lines[0], &answer);
  for (size_t i = 1; i < lines.size(); i++) ReadTusHeader(lines[i], &answer);
  return answer;
}

TEST(VimeoTus, AnswersGiveTheOffsetAndWhetherTheConnectionGoesOn) {
  struct Case {
    std::vector<const char*> lines;
    int status;
    bool hasOffset;
    uint64_t offset;
    int64_t contentLength;
    int retryAfter;
    bool closes;
    bool malformed;
  };
  // In the length and retry columns -1 stands for not given. A wait is capped at a day, 86400
  // seconds, and one given as a date stays at -1. The connection closes after HTTP/1.0,
  // "Connection: close", a chunked body or two different lengths; in the last two no single length
  // tells where the body ends, and its remains could be taken for the next answer. Names must
  // match whole, so neither X-Upload-Offset nor Upload-Offsets counts.
  const Case cases[] = {
      {{"HTTP/1.1 204 No Content", "Tus-Resumable: 1.0.0", "Upload-Offset: 70000"}, 204, true, 70000, -1, -1, false,
       false},
      // Header names without case; blanks after the colon; the first offset
      // counts.
      {{"HTTP/1.1 200 OK", "upload-offset:\t 12", "Upload-Offset: 99", "Content-Length: 0"}, 200, true, 12, 0, -1,
       false, false},
      {{"HTTP/1.0 204 No Content", "Upload-Offset: 5"}, 204, true, 5, -1, -1, true, false},
      {{"HTTP/1.1 204", "Connection: close"}, 204, false, 0, -1, -1, true, false},
      {{"HTTP/1.1 503 Busy", "Retry-After: 7", "Content-Length: 4"}, 503, false, 0, 4, 7, false, false},
      {{"HTTP/1.1 429 Slow", "Retry-After: 99999999"}, 429, false, 0, -1, 86400, false, false},
      {{"HTTP/1.1 429 Slow", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"}, 429, false, 0, -1, -1, false, false},
      {{"HTTP/1.1 204 No Content", "Upload-Offset: -1"}, 204, false, 0, -1, -1, false, true},
      {{"HTTP/1.1 204 No Content", "Upload-Offset: 99999999999999999999999"}, 204, false, 0, -1, -1, false, true},
      {{"HTTP/1.1 204 No Content", "Upload-Offset: 12abc"}, 204, false, 0, -1, -1, false, true},
      {{"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 6"}, 200, false, 0, 5, -1, true, true},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}, 200, false, 0, -1, -1, true, false},
      {{"HTTP/1.1 200 OK", "X-Upload-Offset: 5", "Upload-Offsets: 6"}, 200, false, 0, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    const LTusAnswer a = Answer(c.lines);
    EXPECT_EQ(c.status, a.status) << c.lines[0] << " " << c.lines.back();
    EXPECT_EQ(c.hasOffset, a.hasOffset) << c.lines.back();
    EXPECT_EQ(c.offset, a.offset) << c.lines.back();
    EXPECT_EQ(c.contentLength, a.contentLength) << c.lines.back();
    EXPECT_EQ(c.retryAfter, a.retryAfterSeconds) << c.lines.back();
    EXPECT_EQ(c.closes, a.closes) << c.lines.back();
    EXPECT_EQ(c.malformed, a.malformed) << c.lines.back();
  }
  // Each of these lacks something: the HTTP name, a numeric version, or a status of exactly three
  // digits from 100 up. The reason text is not needed, as "HTTP/1.1 204" above shows.
  const char* notStatus[] = {"", "HTTP/1.1", "HTTP/1.1 2000 OK", "HTTP/1.1 99 Low", "FTP/1.1 200 OK", "HTTP/x 200",
                             "HTTP/1.1 20x"};
  for (const char* line : notStatus) {
    LTusAnswer a;
    EXPECT_EQ(-1, ReadTusStatusLine(line, &a)) << line;
  }
}

// A PATCH of 500 bytes from 1000 can move the offset to anywhere from 1000 to 1500, both included.
// An offset outside that is refused, and next falls back to 1000, the start of the piece.
// UINT64_MAX has to be refused too, not wrapped round into the range.
TEST(VimeoTus, PatchProgressIsTakenOnlyWithinWhatWasSent) {
  struct Case {
    bool hasOffset;
    uint64_t said;
    uint64_t offset, length;
    bool ok;
    uint64_t next;
  };
  const Case cases[] = {
      {true, 1500, 1000, 500, true, 1500},   // all of it
      {true, 1200, 1000, 500, true, 1200},   // part: the rest goes next
      {true, 1000, 1000, 500, true, 1000},   // nothing kept: no progress
      {false, 0, 1000, 500, true, 1000},     // nothing said: no progress
      {true, 1501, 1000, 500, false, 1000},  // more than was sent
      {true, 999, 1000, 500, false, 1000},   // behind: the upload is asked
      {true, UINT64_MAX, 1000, 500, false, 1000},
  };
  for (const Case& c : cases) {
    LTusAnswer a;
    a.status = 204;
    a.hasOffset = c.hasOffset;
    a.offset = c.said;
    // No row expects 7, so a call that left next unwritten would show, also when it refuses.
    uint64_t next = 7;
    EXPECT_EQ(c.ok, PatchMovedTo(a, c.offset, c.length, &next)) << c.said;
    EXPECT_EQ(c.next, next) << c.said;
  }
}

TEST(VimeoAnswers, DamagedCreateAndTokenAnswersAreReadWithinTheirBytes) {
  const std::string good =
      R"({"uri":"/videos/76979871","name":"Walk \u00e9","upload":{"approach":"tus","size":"12345",)"
      R"("upload_link":"https://files.tus.example/files/76979871?token=x"},"access_token":"tok-1"})";
  ktest::DamagedInputOptions options;
  options.reader = "vimeo_create";
  options.minimumInputs = 2000;
  // The last byte is the outer closing brace, so a shorter copy is incomplete JSON and has to be
  // refused.
  options.cutsRefused = true;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LStringA id, link, token, host, path;
    const bool created = ReadCreateAnswer(bytes.c_str(), &id, &link);
    EXPECT_LE(size_t(id.length), 259u);
    // Unescaping JSON shortens a text or leaves its length alone, so a longer link would mean
    // bytes from beyond the input.
    EXPECT_LE(size_t(link.length), bytes.size());
    const bool tokenRead = ReadTokenAnswer(bytes.c_str(), &token);
    EXPECT_LE(size_t(token.length), 259u);
    if (created && SplitUploadLink(link.Text(), &host, &path)) {
      for (const char* c = path.Text(); *c; c++) EXPECT_GT(static_cast<unsigned char>(*c), 32u);
    }
    return created || tokenRead ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

TEST(VimeoTus, DamagedAnswerHeadersAreReadWithinTheirBytes) {
  const std::string good =
      "HTTP/1.1 204 No Content\nTus-Resumable: 1.0.0\nUpload-Offset: 70000\nUpload-Length: 140000\n"
      "Content-Length: 0\nRetry-After: 3\nConnection: keep-alive";
  ktest::DamagedInputOptions options;
  options.reader = "vimeo_tus";
  options.minimumInputs = 2000;
  // Unlike the JSON, headers cut at the end of a line are still a whole, shorter answer: the
  // status line alone reads as 204.
  options.cutsRefused = false;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LTusAnswer answer;
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop runs one step past the last byte to push the final line, which has no line feed
    // after it. That step also gives an empty input one empty line, so lines[0] exists.
    for (size_t i = 0; i <= bytes.size(); i++) {
      if (i == bytes.size() || bytes[i] == '\n') {
        lines.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    }
    if (ReadTusStatusLine(lines[0].c_str(), &answer) < 0) return ktest::ReadOutcome::kRefused;
    for (size_t i = 1; i < lines.size(); i++) ReadTusHeader(lines[i].c_str(), &answer);
    EXPECT_TRUE(answer.status >= 100 && answer.status <= 599);
    EXPECT_TRUE(answer.retryAfterSeconds >= -1 && answer.retryAfterSeconds <= 86400);
    EXPECT_GE(answer.contentLength, -1);
    uint64_t next = 0;
    // The undamaged 70000 lies outside the piece from 1000 to 1500 and is refused. Damage that
    // changes the number or loses the header can get in here, and next must still stay inside the
    // piece.
    if (PatchMovedTo(answer, 1000, 500, &next)) {
      EXPECT_TRUE(next >= 1000 && next <= 1500);
    }
    return answer.malformed ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  });
  EXPECT_EQ(0u, tally.failed);
}

}  // namespace
