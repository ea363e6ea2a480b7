// The YouTube uploader's pure parts: the metadata of the initiating request,
// the session's kept range, the chunk plan, the session address it accepts,
// and the answers of the processing wait. The protocol itself is checked
// against a stand-in server in check_youtube_upload.py.
#include "net/LYouTubeUpload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "gen/LString.h"

namespace {

using namespace lyoutube_detail;

// Runs the uploader's helpers on tables of inputs and expected results, with no connection
// involved. Metadata fixes the category at 22 so that the cases vary only in text and privacy. The
// session tests follow an upload's arithmetic: a kept range gives the next offset, the offset
// gives a chunk length, and both give the Content-Range text. The answer tests feed JSON to the
// status reader, whose two state strings carry over from one poll to the next, and then feed it
// damaged JSON.
std::string Metadata(const wchar_t* title, const wchar_t* description, const wchar_t* tags, int32_t privacy) {
  LStringA json;
  BuildMetadata(title, description, tags, L"22", privacy, &json);
  return json.Text();
}

TEST(YouTubeMetadata, TitlesTagsAndPrivacyAsTheServiceReadsThem) {
  struct Case {
    const wchar_t* title;
    const wchar_t* description;
    const wchar_t* tags;
    int32_t privacy;
    const char* json;
  };
  // Privacy 1 is private and 2 is unlisted; the other values tried, 0, 3 and -1, come out as
  // public. Null texts count as empty ones. An empty tag text gives no tags, but a lone comma
  // gives two empty ones.
  const Case cases[] = {
      {L"Walk cycle", L"", L"", 0,
       R"({"snippet":{"title":"Walk cycle","description":"","tags":[],"categoryId":"22"},)"
       R"("status":{"privacyStatus":"public"}})"},
      // Entities for the characters the service refuses, then JSON escapes
      // on top: the quote's entity is plain text, a backslash and a line
      // break are escaped once.
      {L"Tom & \"Jerry\" <3", L"line one\nback\\slash\ttab", L"a", 1,
       R"({"snippet":{"title":"Tom &amp; &quot;Jerry&quot; &lt;3","description":"line one\nback\\slash\ttab",)"
       R"("tags":["a"],"categoryId":"22"},"status":{"privacyStatus":"private"}})"},
      // Blanks around tags go, a doubled comma gives an empty tag, and a tag
      // keeps its inner blanks.
      {L"t", L"d", L"  cat ,dog,,  red fox\t", 2,
       R"({"snippet":{"title":"t","description":"d","tags":["cat","dog","","red fox"],"categoryId":"22"},)"
       R"("status":{"privacyStatus":"unlisted"}})"},
      {L"t", L"d", L",", 3,
       R"({"snippet":{"title":"t","description":"d","tags":["",""],"categoryId":"22"},)"
       R"("status":{"privacyStatus":"public"}})"},
      // Text beyond ASCII goes as UTF-8, control characters as \u escapes.
      {L"\x00e9t\x00e9 \xd83c\xdfac", L"\x0001", L"caf\x00e9", -1,
       "{\"snippet\":{\"title\":\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xac\",\"description\":\"\\u0001\","
       "\"tags\":[\"caf\xc3\xa9\"],\"categoryId\":\"22\"},\"status\":{\"privacyStatus\":\"public\"}}"},
      {nullptr, nullptr, nullptr, 2,
       R"({"snippet":{"title":"","description":"","tags":[],"categoryId":"22"},)"
       R"("status":{"privacyStatus":"unlisted"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, Metadata(c.title, c.description, c.tags, c.privacy));
}

// The length function and the escaper must change together. For the five characters "&<>' both
// give 6 + 5 + 4 + 4 + 1 = 20, as the apostrophe is left alone. Lengths count wide characters, so
// a surrogate pair adds 2.
TEST(YouTubeMetadata, EscapedLengthsMatchTheEscapedText) {
  for (const wchar_t* text : {L"", L"plain", L"\"&<>'", L"a&&b", L"<<<>>>", L"\x00e9&\xd83c\xdfac"}) {
    LString escaped;
    XmlEscapeText(text, &escaped);
    EXPECT_EQ(escaped.length, XmlEscapedLength(text));
  }
  LString escaped;
  XmlEscapeText(L"it's \"x\" & <y>", &escaped);
  EXPECT_STREQ(L"it's &quot;x&quot; &amp; &lt;y&gt;", escaped.Text());
}

TEST(YouTubeSession, KeptRangesNameTheNextByte) {
  struct Case {
    const char* value;
    uint64_t size;
    bool ok;
    uint64_t next;
  };
  // The header names the last kept byte, so the next offset is one more: 0-262143 gives 262144.
  // That last byte must lie below the file size. No header means nothing was kept and is not an
  // error. The final row is the largest end that can still be raised by one without overflowing 64
  // bits.
  const Case cases[] = {
      {"", 100, true, 0},
      {nullptr, 100, true, 0},
      {"bytes=0-0", 100, true, 1},
      {"bytes=0-262143", 1000000, true, 262144},
      {"Bytes=0-98 ", 100, true, 99},
      // All kept but not yet finished: the next request asks the session.
      {"bytes=0-99", 100, true, 100},
      {"bytes=0-100", 100, false, 0},  // beyond the file
      {"bytes=5-10", 100, false, 0},   // not from the start
      {"bytes=0-", 100, false, 0},
      {"bytes=0--1", 100, false, 0},
      {"bytes=0-1x", 100, false, 0},
      {"bytes 0-10", 100, false, 0},
      {"bytes=0-99999999999999999999999", UINT64_MAX, false, 0},
      {"bytes=0-18446744073709551614", UINT64_MAX, true, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // Starts at an odd value to show that a refused range sets the offset to 0 and does not leave
    // it alone.
    uint64_t next = 77;
    EXPECT_EQ(c.ok, ParseKeptRange(c.value, c.size, &next)) << (c.value ? c.value : "null");
    EXPECT_EQ(c.ok ? c.next : 0u, next) << (c.value ? c.value : "null");
  }
}

TEST(YouTubeSession, ChunksCoverTheFileInWholeQuanta) {
  struct Case {
    uint64_t size;
    uint64_t chunk;
    const char* plan;
  };
  // A quantum is 262144 bytes. With a size of 786427 and chunks of 524288, the first range ends at
  // 524287 and the second holds the remaining 262139 bytes, ending at 786426. An empty file still
  // gets one range, written with a star. A chunk size of 0 must still move the upload forward.
  const Case cases[] = {
      {0, kChunkQuantum, "bytes */0 "},
      {1, kChunkQuantum, "bytes 0-0/1 "},
      {kChunkQuantum, kChunkQuantum, "bytes 0-262143/262144 "},
      {kChunkQuantum + 1, kChunkQuantum, "bytes 0-262143/262145 bytes 262144-262144/262145 "},
      {3 * kChunkQuantum - 5, 2 * kChunkQuantum, "bytes 0-524287/786427 bytes 524288-786426/786427 "},
      {10, 0, "bytes 0-9/10 "},
  };
  for (const Case& c : cases) {
    std::string plan;
    uint64_t offset = 0;
    // The limit of ten rounds ends the test even if a length of 0 never moves the offset.
    for (int i = 0; i < 10; i++) {
      const uint64_t length = ChunkLength(offset, c.size, c.chunk);
      LStringA range;
      ContentRange(offset, length, c.size, &range);
      plan += std::string(range.Text()) + " ";
      offset += length;
      // Tested after the range is added, so that a file of size 0 yields its one range before the
      // loop ends.
      if (offset >= c.size) break;
    }
    EXPECT_EQ(c.plan, plan) << c.size;
  }
  // A resume from a kept range that is not on a chunk boundary sends the
  // rest from there.
  EXPECT_EQ(kChunkQuantum, ChunkLength(1000, 5 * kChunkQuantum, kChunkQuantum));
  // An offset past the end gives 0; a plain unsigned 10 - 11 would wrap to a huge length.
  EXPECT_EQ(0u, ChunkLength(11, 10, kChunkQuantum));
}

TEST(YouTubeSession, TheTokenGoesOnlyToTheApiHostOverTls) {
  struct Case {
    const char* location;
    bool ok;
  };
  // Scheme and host compare without regard to case, and a slash must follow the port directly.
  // That slash is what tells 4433 from 44330 and from a longer host name that merely begins the
  // same way. Blanks and line breaks are refused because a line break inside an address could
  // start a header of its own.
  const Case cases[] = {
      {"https://api.example:4433/upload/youtube/v3/videos?uploadType=resumable&upload_id=AB-c_9", true},
      {"HTTPS://API.example:4433/upload", true},
      {"http://api.example:4433/upload", false},
      {"https://api.example:4433.evil.example/upload", false},
      {"https://api.example:44330/upload", false},
      {"https://api.example:4433", false},
      {"https://evil.example/upload?host=api.example:4433", false},
      {"https://api.example:4433/upload id", false},
      {"https://api.example:4433/upload\r\nX-Evil: 1", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, IsSessionAddressOf(c.location, "api.example:4433")) << (c.location ? c.location : "null");
}

TEST(YouTubeAnswers, ErrorReasonsComeFromTheFirstError) {
  struct Case {
    const char* answer;
    const char* reason;
  };
  // Only the first entry of the list counts, so "other" is not reported. A reason that is not a
  // string, an unexpected shape or text that is not JSON leaves the reason empty.
  const Case cases[] = {
      {R"({"error":{"errors":[{"domain":"youtube.quota","reason":"quotaExceeded"},{"reason":"other"}],"code":403}})",
       "quotaExceeded"},
      {R"({"error":{"errors":[],"code":403}})", ""},
      {R"({"error":{"errors":[{"reason":7}]}})", ""},
      {R"({"error":"denied"})", ""},
      {"<html>Forbidden</html>", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    LStringA reason;
    ErrorReason(c.answer, &reason);
    EXPECT_STREQ(c.reason, reason.Text()) << c.answer;
  }
}

// One poll after the other: each answer with the outcome and the bar.
TEST(YouTubeAnswers, ProcessingWaitEndsOnProcessedOrATurnedDownVideo) {
  // Outcome 3 means keep polling and 0 means the video is ready. Outcome 4 ends the wait because
  // processing stopped or the video vanished, and 2 stands for a video turned down or an answer
  // lacking what is needed.
  struct Step {
    const char* answer;
    int outcome;
    double progress;  // -1: the bar is left
    const wchar_t* message;
  };
  // Here the counts are strings, in a later step they are numbers, and both must be read: 250 of
  // 1000 gives 0.25.
  const char* processing =
      R"({"items":[{"id":"v1","status":{"uploadStatus":"uploaded"},"processingDetails":{"processingStatus":)"
      R"("processing","processingProgress":{"partsTotal":"1000","partsProcessed":"250"}}}]})";
  // Each inner list is one wait, polled in order. An empty item list means 3 on the first poll but
  // 4 once processing has been seen. While processing goes on the bar stops at 0.95, even with 4
  // of 4 parts done, and success moves it to 0.98.
  const std::vector<std::vector<Step>> runs = {
      // Not listed yet, then processing, then done.
      {{R"({"items":[]})", 3, -1, L""},
       {processing, 3, 0.25, L""},
       {R"({"items":[{"status":{"uploadStatus":"uploaded"},"processingDetails":{"processingStatus":"processing",)"
        R"("processingProgress":{"partsTotal":4,"partsProcessed":4}}}]})",
        3, 0.95, L""},
       {R"({"items":[{"status":{"uploadStatus":"processed"},"processingDetails":{"processingStatus":"succeeded"}}]})",
        0, 0.98, L""}},
      // Gone from the list while processing.
      {{processing, 3, 0.25, L""}, {R"({"items":[]})", 4, -1, L""}},
      // Turned down, with and without a reason.
      {{R"({"items":[{"status":{"uploadStatus":"rejected","rejectionReason":"duplicate"},)"
        R"("processingDetails":{"processingStatus":"succeeded"}}]})",
        2, 0.98, L"Video is rejected by YouTube. Rejection reason: duplicate"}},
      {{R"({"items":[{"status":{"uploadStatus":"failed","failureReason":"codec"},)"
        R"("processingDetails":{"processingStatus":"succeeded"}}]})",
        2, 0.98, L"Video uploading failed. Failure reason: codec"}},
      {{R"({"items":[{"status":{"uploadStatus":"failed"},"processingDetails":{"processingStatus":"succeeded"}}]})", 2,
        0.98, L""}},
      // Processing that stopped ends the wait.
      {{R"({"items":[{"processingDetails":{"processingStatus":"terminated"}}]})", 4, -1, L""}},
      // Answers without the members, and no answer at all.
      {{R"({"items":[{"status":{"uploadStatus":"uploaded"}}]})", 2, -1, L""}},
      {{R"({"kind":"youtube#videoListResponse"})", 2, -1, L""}},
      {{R"({"items":[{"processingDetails":{"processingStatus":"succeeded"}}]})", 2, 0.98, L""}},
      {{"", 2, -1, L""}},
      // Odd counts leave the bar as it is.
      {{R"({"items":[{"processingDetails":{"processingStatus":"processing",)"
        R"("processingProgress":{"partsTotal":"0","partsProcessed":"x"}}}]})",
        3, -1, L""}},
  };
  for (size_t r = 0; r < runs.size(); r++) {
    // Declared outside the step loop because the reader compares each answer with what earlier
    // polls left here; fresh strings per step would make a vanished video look like one not listed
    // yet.
    LStringA processingState(""), uploadState("");
    for (const Step& step : runs[r]) {
      // Reset for each step, so that -1 afterwards proves the reader did not touch the bar.
      double progress = -1;
      LString message;
      EXPECT_EQ(step.outcome, ReadProcessingStatus(step.answer, &processingState, &uploadState, &progress, &message))
          << r << ": " << step.answer;
      EXPECT_DOUBLE_EQ(step.progress, progress) << r << ": " << step.answer;
      EXPECT_STREQ(step.message, message.Text()) << r;
    }
  }
}

TEST(YouTubeAnswers, DamagedStatusAnswersAreReadWithinTheirBytes) {
  const std::string good =
      R"({"items":[{"id":"v1","status":{"uploadStatus":"failed","failureReason":"codec \u00e9"},)"
      R"("processingDetails":{"processingStatus":"succeeded","processingProgress":{"partsTotal":"12",)"
      R"("partsProcessed":7}}}],"error":{"errors":[{"reason":"quotaExceeded"}]}})";
  ktest::DamagedInputOptions options;
  options.reader = "youtube_status";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    // Fresh state for each input keeps one damaged answer from changing how the next is read.
    LStringA processing(""), upload(""), reason;
    double progress = -1;
    LString message;
    const int outcome = ReadProcessingStatus(bytes.c_str(), &processing, &upload, &progress, &message);
    EXPECT_TRUE(outcome == 0 || outcome == 2 || outcome == 3 || outcome == 4);
    EXPECT_TRUE(progress == -1 || (progress >= 0 && progress <= 0.98));
    // The allowance covers the fixed words around a reason, the longer of which, for a rejected
    // video, takes 48 characters. The reason itself cannot be longer than the bytes it came from.
    EXPECT_LE(size_t(message.length), bytes.size() + 64);
    ErrorReason(bytes.c_str(), &reason);
    EXPECT_LE(size_t(reason.length), bytes.size());
    return outcome == 2 ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  });
  EXPECT_EQ(0u, tally.failed);
}

}  // namespace
