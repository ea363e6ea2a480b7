// Flickr: the OAuth 1.0a sign-in in the browser (request token, the
// authorisation page, the verifier from the redirect to
// "qorvel.kestrova:flickrauth", access token) and the upload of a picture or
// a video as one signed multipart POST, the file streamed from disk.
//
// Settings, section "Flickr": "OAuthHost", "UploadHost" and "WebHost" as
// "host[:port]" (every request goes over HTTPS); the application's
// "ApiKey" and its secret "ApiSecret" (stored encrypted). Neither is built
// in: without them Flickr is not available. Results 0 done, 1 cancelled,
// 2 failed; the texts go through the cancel check, and no token or secret is
// ever written to them.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

struct LFlickrAuth {
  char apiKey[260];
  char apiSecret[260];
  char token[260];
  char tokenSecret[260];
  wchar_t userId[260];
  int32_t permission;  // 1 write, 2 delete, else read
};

struct LFlickrUploadOptions {
  const wchar_t* title = nullptr;  // empty texts send no field
  const wchar_t* description = nullptr;
  const wchar_t* tags = nullptr;
  uint8_t isPublic = 0;
  uint8_t isFriend = 0;
  uint8_t isFamily = 1;
  uint8_t hidden = 0;
  int32_t safetyLevel = 1;
  int32_t contentType = 3;  // 1 picture, 3 video
  wchar_t fileName[260] = {};
};

struct LFlickrUploadInfo {
  const char* apiKey = nullptr;
  const char* apiSecret = nullptr;
  const char* token = nullptr;
  const char* tokenSecret = nullptr;
  const wchar_t* userId = nullptr;
  LFlickrUploadOptions options;
  const wchar_t* filePath = nullptr;
  wchar_t photoUrl[260] = {};  // set when Flickr named the photo
};

// Fills key and secret from the settings, empties the token fields, asks
// for write permission. False when key or secret is not set.
bool FlickrInitAuth(LFlickrAuth* auth);
int FlickrAuthorize(LFlickrAuth* auth, LCancelCheck& cancel);
int FlickrGetRequestToken(const LFlickrAuth& auth, LCancelCheck& cancel, LStringA* token, LStringA* secret);
int FlickrGetAccessToken(LCancelCheck& cancel, const char* requestToken, const char* requestSecret,
                         const char* verifier, LFlickrAuth* auth);
int FlickrUpload(LCancelCheck& cancel, LFlickrUploadInfo& info);

// True for stat "ok" (the photo id, possibly empty, in *photoId); otherwise
// the error code (0 when the reply has none).
bool FlickrParseUploadReply(const wchar_t* xml, LString* photoId, int* code);
const wchar_t* FlickrErrorText(int code);
// One form field into the multipart body and the signing query.
void FlickrAddFormField(LStringA* query, LStringA* body, const char* name, const wchar_t* value);
void FlickrAddFormNumber(LStringA* query, LStringA* body, const char* name, int value);

namespace lflickr_detail {
// The boundary of the multipart body.
extern const char kBoundary[];
// The form fields and the file part's header (*body), the signing query
// (*query) and the closing text (*closing) of an upload.
void BuildUploadParts(const char* apiKey, const char* token, const LFlickrUploadOptions& options, LStringA* query,
                      LStringA* body, LStringA* closing);
}  // namespace lflickr_detail
