// Flickr's pure parts: the multipart body and the signing query of an
// upload, and the XML reply with its error codes. The requests themselves
// are checked against a stand-in server in check_flickr_upload.py.
#include "net/LFlickrUpload.h"

#include <gtest/gtest.h>

#include <string>

#include "KDamagedInput.h"
#include "gen/LString.h"

namespace {

// Gives the exact bytes of one form part. The line break after the value is part of the framing:
// the next boundary must start on a line of its own.
std::string Field(const char* name, const char* value) {
  return std::string("--") + lflickr_detail::kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

// Both outputs must list the same fields in the same order with the same values, percent-encoded
// in the query and raw UTF-8 in the body. The photo appears in the body only.
TEST(FlickrUpload, FieldsGoToTheBodyAndTheSigningQueryAlike) {
  LFlickrUploadOptions options;
  options.title = L"Caf\x00e9 & co";
  options.description = L"";
  options.tags = nullptr;
  options.isPublic = 1;
  options.isFriend = 0;
  // Any non-zero flag is sent as 1, so 7 checks that the raw number does not leak into the
  // request.
  options.isFamily = 7;
  options.hidden = 1;
  options.safetyLevel = 2;
  options.contentType = 1;
  // Quotes and line breaks would end the quoted file name or the header line, so each becomes an
  // underscore: the second quote, CR and LF give the three before .PNG. The capital extension must
  // still map to image/png.
  wcscpy(options.fileName, L"Still \"1\"\r\n.PNG");
  LStringA query, body, closing;
  lflickr_detail::BuildUploadParts("k3y", "72157-t", options, &query, &body, &closing);
  // No field for an empty description or tags; hidden is 2 when set; the
  // flags are 1 or 0.
  EXPECT_STREQ("api_key=k3y&auth_token=72157-t&title=Caf%C3%A9%20%26%20co&content_type=1&is_public=1&is_friend=0"
               "&is_family=1&hidden=2&safety_level=2&async=0",
               query.Text());
  // The text stops right after the photo part's blank line because the file's bytes follow there.
  // The closing text therefore begins with its own line break, ahead of the final boundary.
  const std::string wanted = Field("api_key", "k3y") + Field("auth_token", "72157-t") +
                             Field("title", "Caf\xc3\xa9 & co") + Field("content_type", "1") +
                             Field("is_public", "1") + Field("is_friend", "0") + Field("is_family", "1") +
                             Field("hidden", "2") + Field("safety_level", "2") + Field("async", "0") + "--" +
                             lflickr_detail::kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"Still _1___.PNG\"\r\n"
                             "Content-Type: image/png; charset=UTF-8\r\n\r\n";
  EXPECT_EQ(wanted, body.Text());
  EXPECT_EQ(std::string("\r\n--") + lflickr_detail::kBoundary + "--\r\n", closing.Text());
  EXPECT_EQ(32u, strlen(lflickr_detail::kBoundary));

  // A video with an extension the table does not know; hidden clear.
  LFlickrUploadOptions video;
  // Only the file name is set, so the query shows what untouched options send: visible to family,
  // not public, and hidden as 1, the value for clear.
  wcscpy(video.fileName, L"clip.kvx");
  // The three strings still hold the first upload, so the whole-text comparison also proves that
  // the call replaces their contents instead of appending.
  lflickr_detail::BuildUploadParts("k", "t", video, &query, &body, &closing);
  EXPECT_STREQ("api_key=k&auth_token=t&content_type=3&is_public=0&is_friend=0&is_family=1&hidden=1&safety_level=1"
               "&async=0",
               query.Text());
  EXPECT_NE(std::string::npos, std::string(body.Text()).find("Content-Type: application/octet-stream; charset=UTF-8"));
}

TEST(FlickrUpload, RepliesGiveThePhotoOrTheReason) {
  struct Case {
    const wchar_t* xml;
    bool ok;
    const wchar_t* photo;
    int code;
    const wchar_t* text;
  };
  // An ok reply without a photoid still counts as success, with an empty id. Error texts come from
  // the code and not from the reply's msg, as code 1 with msg "x" shows. A code that is not wholly
  // digits or is too large becomes 0, so "9x" is not read as 9.
  const Case cases[] = {
      {L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>1234567890</photoid>\n</rsp>", true,
       L"1234567890", 0, L"Unknown error"},
      {L"<rsp stat=\"ok\"></rsp>", true, L"", 0, L"Unknown error"},
      {L"<rsp stat=\"fail\"><err code=\"98\" msg=\"Invalid auth token\" /></rsp>", false, L"", 98,
       L"Login failed / Invalid auth token"},
      {L"<rsp stat=\"fail\"><err code=\"1\" msg=\"x\" /></rsp>", false, L"", 1, L"Unknown error"},
      {L"<rsp stat=\"fail\"><err code=\"96\"/></rsp>", false, L"", 96, L"Invalid signature"},
      {L"<rsp stat=\"fail\"><err code=\"9x\"/></rsp>", false, L"", 0, L"Unknown error"},
      {L"<rsp stat=\"fail\"><err code=\"99999999999999\"/></rsp>", false, L"", 0, L"Unknown error"},
      {L"<rsp stat=\"fail\"></rsp>", false, L"", 0, L"Unknown error"},
      {L"<html><body>busy</body></html>", false, L"", 0, L"Unknown error"},
      {L"", false, L"", 0, L"Unknown error"},
      {nullptr, false, L"", 0, L"Unknown error"},
  };
  for (const Case& c : cases) {
    LString photo;
    // Starts at -1 so that the 0 wanted after success, foreign markup or null proves the parser
    // sets the code on those paths too.
    int code = -1;
    EXPECT_EQ(c.ok, FlickrParseUploadReply(c.xml, &photo, &code)) << (c.xml ? c.xml : L"null");
    EXPECT_STREQ(c.photo, photo.Text());
    EXPECT_EQ(c.code, code);
    EXPECT_STREQ(c.text, FlickrErrorText(code));
  }
  EXPECT_STREQ(L"User exceeded upload limit", FlickrErrorText(6));
  EXPECT_STREQ(L"Bad URL found", FlickrErrorText(116));
}

TEST(FlickrUpload, DamagedRepliesAreReadWithinTheirBytes) {
  // Holds both an err element and a photoid, so damage can strike either of the values the parser
  // extracts.
  const std::string good =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n<err code=\"98\" msg=\"Invalid &amp; "
      "token\" />\n<photoid>12345</photoid>\n</rsp>\n";
  ktest::DamagedInputOptions options;
  options.reader = "flickr_reply";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LString wide;
    // The parser takes wide text, so damaged UTF-8 passes through the conversion first, and a zero
    // byte cuts the input short there.
    wide.AssignUtf8(bytes.c_str());
    LString photo;
    int code = -1;
    const bool ok = FlickrParseUploadReply(wide.Text(), &photo, &code);
    // One UTF-8 byte yields at most one wide unit, so a longer id would contain text from outside
    // the reply.
    EXPECT_LE(size_t(photo.length), bytes.size());
    // The lower bound also catches a code left at -1, and the upper one a digit run that was not
    // stopped in time.
    EXPECT_TRUE(code >= 0 && code <= 1000000000);
    // Damage can produce codes the table does not list, and callers still need a text to show for
    // them.
    EXPECT_NE(nullptr, FlickrErrorText(code));
    return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

}  // namespace
