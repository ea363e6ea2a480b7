// Vimeo: the OAuth 2.0 sign-in in the browser (authorisation code with a
// state, redirect to "qorvel.kestrova://vimeoauth", the code exchanged for a
// token) and the upload of a video over the tus resumable-upload protocol
// 1.0.0.
//
// An upload creates the video through the API ("/me/videos" with the
// approach "tus" and the file's size); the answer's "upload_link" names the
// upload. The file then goes in PATCH requests ("Upload-Offset", the bytes
// from there) on one connection kept open while they succeed; the server
// answers with the offset it now holds. After a broken connection, a
// conflict or a busy server (429, 5xx; its "Retry-After" waited for, at most
// a minute) a HEAD asks the upload for its offset and the next PATCH goes on
// from exactly there. Three tries in a row that move nothing forward end the
// upload. A last HEAD confirms the server holds the whole file.
//
// Settings, section "Vimeo": "ApiHost" and "VideoHost" as "host[:port]"
// (every request over HTTPS); the application's "ClientId" and its secret
// "ClientSecret" (stored encrypted). Neither is built in: without them Vimeo
// is not available. The stored sign-in, section "VimeoAuth": "AuthCode" and
// "AccessToken", both sealed by the settings cipher. The token goes to the
// API host only; the upload link carries none. Results 0 done, 1 cancelled,
// 2 failed; texts go through the cancel check, and no token or secret is
// ever written to them.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

extern const wchar_t kVimeoAuthSection[];

// What the upload flow hands over. Texts are UTF-16; null reads as "".
struct LVimeoUploadInfo {
  const wchar_t* accessToken = nullptr;
  const wchar_t* filePath = nullptr;
  const wchar_t* name = nullptr;  // the title; empty sends none
  const wchar_t* description = nullptr;
  int32_t privacy = 0;  // 0 anyone, 1 only me, 2 people I follow, 3 people with the password
  const wchar_t* password = nullptr;
};

// Whether the application's identifier and secret are set.
bool VimeoAvailable();
// The stored sign-in (260-unit buffers; "" when not stored).
void VimeoReadAuth(wchar_t* code260, wchar_t* token260);
bool VimeoWriteAuth(const wchar_t* code, const wchar_t* token);
// The browser sign-in: the authorisation code into code260.
int VimeoAuthorize(LCancelCheck& cancel, wchar_t* code260);
// The code exchanged for an access token (token260).
int VimeoRequestToken(LCancelCheck& cancel, wchar_t* token260, const wchar_t* code);
// 0 when the service accepts the token, 2 when it refuses it.
int VimeoVerifyToken(LCancelCheck& cancel, const wchar_t* token);
// The whole sign-in as the upload page runs it: a stored token that the
// service still accepts is kept; otherwise the browser sign-in, and code and
// token stored. *signedIn tells the outcome; the result is the last step's.
int VimeoSignIn(LCancelCheck& cancel, bool* signedIn);
// Creates the video and uploads the file; its page's address in videoUrl260
// once the service named the video.
int VimeoUploadVideo(LCancelCheck& cancel, wchar_t* videoUrl260, const LVimeoUploadInfo& info);

namespace lvimeo_detail {

// Bytes of one PATCH (the file in 32 KiB pieces inside it); tries in a row
// that move nothing forward; the longest wait granted to "Retry-After"; the
// most bytes of an answer's body read from the upload server.
constexpr uint64_t kDefaultPatchBytes = 536870912;
constexpr int kMaxStalls = 3;
constexpr int kMaxRetryWaitSeconds = 60;
constexpr uint64_t kMaxTusBody = 65536;

// Sets the bytes of one PATCH for the next uploads (0 restores the default).
void SetPatchBytes(uint64_t bytes);

// The body of the create request: compact JSON, UTF-8.
void BuildCreateBody(const LVimeoUploadInfo& info, uint64_t size, LStringA* json);
// The body of the token request.
void BuildTokenBody(const char* code, LStringA* json);
// The create answer: the video id (after the last "/" of "uri", at most 259
// bytes) and the upload link. False without an "upload" object or a link.
bool ReadCreateAnswer(const char* answer, LStringA* videoId, LStringA* uploadLink);
// The token answer's "access_token" (at most 259 bytes); false without one.
bool ReadTokenAnswer(const char* answer, LStringA* token);
// The sign-in redirect as received (from the listener name on): the code
// when the state is the one sent and the code is 1 to 259 bytes.
bool ReadAuthRedirect(const wchar_t* received, const char* state, LStringA* code);
// An upload link split for its requests: only "https://host[:port]/path"
// with a plain host and no blanks or control characters anywhere (the path
// goes into a request line), at most 259 bytes.
bool SplitUploadLink(const char* link, LStringA* host, LStringA* path);

// What the upload server said in one answer.
struct LTusAnswer {
  int status = 0;
  bool hasOffset = false;
  uint64_t offset = 0;
  bool hasLength = false;
  uint64_t length = 0;
  int64_t contentLength = -1;  // -1 when not given
  int retryAfterSeconds = -1;
  bool closes = false;  // the server closes the connection after it
  bool malformed = false;  // a header it gave could not be read
};
// The status of a status line ("HTTP/d.d NNN ..."); -1 when not one. An
// HTTP/1.0 answer closes its connection.
int ReadTusStatusLine(const char* line, LTusAnswer* answer);
// Takes one header line into the answer.
void ReadTusHeader(const char* line, LTusAnswer* answer);
// The file's bytes the upload holds after a PATCH from `offset` of
// `length` bytes: false for an offset outside offset..offset + length (the
// answer is no progress or nonsense).
bool PatchMovedTo(const LTusAnswer& answer, uint64_t offset, uint64_t length, uint64_t* next);

}  // namespace lvimeo_detail
