// YouTube uploads over the resumable upload protocol of the YouTube Data
// API, version 3, with the Google sign-in of net/LGoogleAuth.h (token cache
// "YouTubeAuthCache").
//
// An upload starts a session (POST of the video's metadata with
// "uploadType=resumable"; the answer's "Location" is the session address),
// sends the file in chunks (PUT with "Content-Range", each but the last a
// whole number of 256 KiB; the service answers 308 with the "Range" it has
// kept), and after a broken connection, a busy server (429, 5xx) or a
// refused token (401, renewed once from the refresh token) asks the session
// how much it holds ("Content-Range: bytes */SIZE") and goes on from there.
// Then it waits for the service's processing and yields the watch address.
//
// Settings, section "YouTube": "ApiHost" (the API and upload server),
// "WatchHost" and "HelpHost" as "host[:port]"; every request goes over
// HTTPS, and the token only to the API host: a session address elsewhere is
// refused. "ApiKey" is sent with the status queries when set; nothing is
// built in. Results 0 done, 1 cancelled, 2 failed; texts go through the
// cancel check, and no token is ever written to them.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

// The token cache and the scopes the upload asks for ("+"-joined).
extern const wchar_t kYouTubeAuthSection[];
extern const wchar_t kYouTubeScopes[];

// What the upload flow hands over. Texts are UTF-16; null reads as "".
struct LYouTubeUploadInfo {
  const wchar_t* accessToken = nullptr;  // the current bearer token
  const wchar_t* filePath = nullptr;
  const wchar_t* title = nullptr;
  const wchar_t* description = nullptr;
  const wchar_t* categoryId = nullptr;  // sent unchanged
  const wchar_t* tags = nullptr;        // comma-separated
  int32_t privacy = 0;                  // 1 private, 2 unlisted, else public
  wchar_t videoUrl[260] = {};           // set once the service named the video
};

int YouTubeSignIn(LCancelCheck& cancel);
int YouTubeRefreshSignIn(LCancelCheck& cancel);
// True when the signed-in account has a channel linked for uploads; the
// request's result in *result (may be null).
bool YouTubeHasChannel(LCancelCheck& cancel, int* result);
bool YouTubeCheckChannel(LCancelCheck& cancel);
int YouTubeUploadVideo(LCancelCheck& cancel, LYouTubeUploadInfo& info);

// The text with '"', '&', '<' and '>' written as entities (the service
// refuses angle brackets in titles and descriptions), and its length in
// UTF-16 units, which the export page holds to the service's limits.
void XmlEscapeText(const wchar_t* text, LString* out);
int XmlEscapedLength(const wchar_t* text);

namespace lyoutube_detail {

// Chunks of a session: a multiple of this, except the last.
constexpr uint64_t kChunkQuantum = 262144;
constexpr uint64_t kDefaultChunkBytes = 64 * kChunkQuantum;  // 16 MiB
// Tries in a row that move nothing forward before the upload gives up, and
// the longest wait a "Retry-After" is granted.
constexpr int kMaxStalls = 4;
constexpr int kMaxRetryWaitSeconds = 60;

// Sets the chunk size for the next uploads (rounded down to the quantum, at
// least one quantum; 0 restores the default).
void SetChunkBytes(uint64_t bytes);

// The metadata of the initiating request: compact JSON, UTF-8.
void BuildMetadata(const wchar_t* title, const wchar_t* description, const wchar_t* tags, const wchar_t* categoryId,
                   int32_t privacy, LStringA* json);
// The next offset from a 308's "Range" value ("bytes=0-LAST"): LAST + 1.
// An absent value (empty) means nothing was kept: 0. False for a value that
// is not of that form, does not start at 0 or reaches past `size`.
bool ParseKeptRange(const char* value, uint64_t size, uint64_t* next);
// The bytes of the chunk that starts at `offset` of a file of `size`.
uint64_t ChunkLength(uint64_t offset, uint64_t size, uint64_t chunkBytes);
// "bytes FIRST-LAST/SIZE" for a chunk, "bytes */SIZE" for a status query
// (length 0).
void ContentRange(uint64_t offset, uint64_t length, uint64_t size, LStringA* out);
// The session address the service gave, accepted only over HTTPS on the API
// host ("host[:port]", compared without case).
bool IsSessionAddressOf(const char* location, const char* apiHost);
// The reason of an error answer ("error.errors[0].reason"), "" without one.
void ErrorReason(const char* answer, LStringA* reason);
// One status answer of the processing wait. `processing` and `upload`
// carry the statuses from pass to pass. Answers 0 done, 2 failed (a text
// in *message, empty for the usual failure text), 3 poll again, 4 the
// processing failed or the video vanished while being processed (the text
// names the video's page); *progress is set to a value to show, or left
// when there is none.
int ReadProcessingStatus(const char* answer, LStringA* processing, LStringA* upload, double* progress,
                         LString* message);

}  // namespace lyoutube_detail
