/*
 * Checks what a web server works out before it sends a file: which bytes a range text asks for,
 * the date and tag that identify a version of the file, the content type for a name, and whether a
 * requested path may be served. The tests start no server and call the helpers directly with
 * literal inputs. They share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "net/LWebletServer.h"

namespace {

using namespace lweblet_detail;

TEST(WebletFiles, RangesOfAThousandByteFile) {
  struct Case {
    const char* range;
    int answer;
    uint64_t start, end;
  };
  // Answer 1 is a usable range with both ends included, 0 one that the file cannot satisfy, and -1
  // a text that is no range. "-100" means the last 100 bytes, 900 to 999, and an end past the file
  // is pulled back to 999.
  const Case cases[] = {
      {"bytes=0-99", 1, 0, 99},     {"bytes=-100", 1, 900, 999},
      {"bytes=2000-", 0, 0, 0},     {"bytes=900-5000", 1, 900, 999},
      {"bytes=-5000", 1, 0, 999},   {"bytes=999-", 1, 999, 999},
      {"bytes=1000-1000", 0, 0, 0}, {"bytes=500-400", 0, 0, 0},
      {"bytes=-0", 0, 0, 0},        {"bytes", -1, 0, 0},
      {"bytes=-", -1, 0, 0},        {"items=10-19", 1, 10, 19},
  };
  for (const Case& c : cases) {
    uint64_t start = 0, end = 0;
    EXPECT_EQ(ResolveWebletRange(c.range, 1000, &start, &end), c.answer) << c.range;
    if (c.answer == 1) {
      EXPECT_EQ(start, c.start) << c.range;
      EXPECT_EQ(end, c.end) << c.range;
    }
  }
  uint64_t start = 0, end = 0;
  // An empty file has no byte 0, so even an open range from the start cannot be satisfied.
  EXPECT_EQ(ResolveWebletRange("bytes=0-", 0, &start, &end), 0);
}

TEST(WebletFiles, ValidatorsAndTypes) {
  char text[64];
  FormatWebletLastModified(text, 1700000000);
  EXPECT_STREQ(text, "Tue, 14 Nov 2023 22:13:20 GMT");
  FormatWebletLastModified(text, 946684799);
  // The whole year is written, also outside 2000 to 2099.
  EXPECT_STREQ(text, "Fri, 31 Dec 1999 23:59:59 GMT");
  // The expected tags fit the time modulo 10,000,000 followed by the size, both in hex without a
  // separator. 1700000000 leaves 0 and 1000 is 3e8, giving 03e8; 1712345678 leaves 2345678, which
  // is 23cace.
  FormatWebletETag(text, 1700000000, 1000);
  EXPECT_STREQ(text, "03e8");
  FormatWebletETag(text, 1712345678, 0x1234567890ull);
  EXPECT_STREQ(text, "23cace1234567890");

  struct Type {
    const wchar_t* name;
    const char* type;
    bool shown;
  };
  const Type types[] = {{L"C:\\web\\index.HTML", "text/html", true},
                        {L"C:\\web\\script.js", "text/javascript", true},
                        {L"C:\\web\\media\\song.mp3", "audio/mpeg", false},
                        {L"C:\\web\\clip.m4v", "video/x-m4v", true},
                        {L"C:\\web\\favicon.ico", "image/x-icon", true},
                        {L"C:\\web.d\\readme", "application/octet-stream", false},
                        {L"C:\\web\\data.json", "application/octet-stream", false}};
  for (const Type& t : types) {
    // Starting from the opposite value shows that the flag is written for each name, also for
    // unknown types.
    bool shown = !t.shown;
    EXPECT_STREQ(WebletContentType(t.name, &shown), t.type);
    EXPECT_EQ(shown, t.shown);
  }
}

// Device names are matched on the part before the dot, without case and with trailing blanks
// ignored, so "aux .html" is refused while "conference.html" and "com10.html" pass. An empty name
// and a trailing slash are allowed, but an empty part in the middle is not.
TEST(WebletFiles, PathsThatLeaveTheFolderAreUnsafe) {
  struct Case {
    const wchar_t* name;
    bool unsafe;
  };
  const Case cases[] = {{L"index.html", false},
                        {L"media/clip.mp4", false},
                        {L"", false},
                        {L"../secret.txt", true},
                        {L"a/../../b", true},
                        {L"..", true},
                        {L"a\\b.txt", true},
                        {L"C:/Windows/win.ini", true},
                        {L"/server/share", true},
                        {L"a\x01"
                         L"b",
                         true},
                        // Streams, devices, wildcards and names the system
                        // would shorten.
                        {L"index.html::$DATA", true},
                        {L"CON", true},
                        {L"media/nul.txt", true},
                        {L"aux .html", true},
                        {L"COM1", true},
                        {L"lpt9.js", true},
                        {L"conference.html", false},
                        {L"com10.html", false},
                        {L"index.html.", true},
                        {L"index.html ", true},
                        {L"a//b", true},
                        {L"media/", false},
                        {L"*.html", true}};
  for (const Case& c : cases) EXPECT_EQ(IsUnsafeWebletPath(c.name), c.unsafe) << c.name;
}

}  // namespace
