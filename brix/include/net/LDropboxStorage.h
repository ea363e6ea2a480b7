// The Dropbox drive over its HTTP API, version 2: RPC endpoints on the API
// server (JSON body, JSON answer) and content endpoints on the content
// server (file bytes in the body, the arguments as JSON in the
// "Dropbox-API-Arg" header).
//
// Signing in opens the service's page in the browser and takes the
// authorisation code from the redirect to "qorvel.kestrova:dropboxauth"
// (net/LRedirectListener.h), with a proof key and a state value; the code
// is exchanged for an access token and a refresh token.
//
// Settings: the tokens in section "DropboxV2", "Token" and "RefreshToken",
// always encrypted (gen/LSettings.h); the servers in section "Cloud":
// "DropboxApiHost", "DropboxContentHost" and "DropboxAuthHost" (the sign-in
// page)
// ("https://host[:port]", no closing "/"; only "https://" is used, so a token
// never leaves the computer in the clear) and the application's
// "DropboxClientId".
//
// Every request is tried again where the service asks for it: a refused
// token (401) once after the refresh token got a new one, a busy server
// (429, 5xx) up to three more times after the wait its "Retry-After" names
// (at most a minute) or a short pause of its own. Other answers end the
// operation with 2, the service's error summary kept for the caller.
#pragma once

#include <cstdint>

#include "gen/LString.h"
#include "net/LCloudStorage.h"

struct LHttpFileRange;
struct LHttpReplyInfo;

// One request of an upload session.
enum : int32_t { L_DROPBOX_START = 0, L_DROPBOX_APPEND = 1, L_DROPBOX_FINISH = 2 };
struct LDropboxChunk {
  int32_t step = L_DROPBOX_START;
  uint64_t offset = 0;
  uint64_t length = 0;
};

class LDropboxStorage : public LCloudStorage {
 public:
  // The largest file sent in one request, and the size of session chunks.
  static constexpr uint64_t kChunkBytes = 157286400;
  // The longest wait a "Retry-After" is granted, and the tries after the
  // first for a busy server.
  static constexpr int kMaxRetryWaitSeconds = 60;
  static constexpr int kBusyRetries = 3;

  // Reads the stored token.
  LDropboxStorage();
  ~LDropboxStorage() override = default;

  int CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t accessLevel) override;
  int Authorize(LCancelCheck& cancel, int32_t accessLevel) override;
  void SignOut() override;
  int Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t* link, bool overwrite,
             const wchar_t* revision) override;
  int Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t reserved,
               const wchar_t* revision) override;
  int Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t reserved) override;
  int FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) override;
  int FindFolder(LCancelCheck& cancel, const wchar_t* cloudPath) override;
  int ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) override;

  // Smaller session chunks, for links that cannot carry 150 MiB in one
  // request (and for the checks); 0 keeps kChunkBytes.
  void SetChunkBytes(uint64_t bytes) { chunkBytes_ = bytes ? bytes : kChunkBytes; }
  // Stores an access token got elsewhere (and a refresh token, may be
  // null), encrypted; false when nothing could be stored.
  bool StoreTokens(const wchar_t* accessToken, const wchar_t* refreshToken);

  // The service's form of a path: the root is the empty text, every other
  // path begins with "/". False when it does not fit 259 units.
  static bool NormalizePath(const wchar_t* path, wchar_t out[260]);
  // The argument JSON as a header carries it: every character outside
  // printable ASCII written as \uXXXX (UTF-16 units).
  static void MakeHeaderSafeJson(const char* json, LStringA* out);
  // The requests of a session upload of `size` bytes in chunks of
  // `chunkBytes`: start, appends, finish. Sizes up to one chunk go up in a
  // single request and have no session (0). Answers the count, at most
  // `capacity` written.
  static int PlanUploadSession(uint64_t size, uint64_t chunkBytes, LDropboxChunk* chunks, int capacity);
  // One answer of "list_folder" or its continuation: its files and folders
  // appended at *tail (which moves on), *more and the cursor set. 2 for an
  // answer that is not a listing, 1 when cancelled.
  static int ReadListPage(LCancelCheck& cancel, const char* answer, LCloudEntry*** tail, bool* more,
                          LStringA* cursor);

 private:
  // A request: an RPC call (JSON body) or a content call (argument header
  // with a file body, or a download to a file).
  struct Request;
  int Send(LCancelCheck& cancel, const Request& request, LStringA* answer, int* status);
  int SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info);
  int RefreshAccessToken(LCancelCheck& cancel);
  int Rpc(LCancelCheck& cancel, const char* endpoint, const LStringA& json, LStringA* answer, int* status);
  int UploadSession(LCancelCheck& cancel, const wchar_t* localPath, uint64_t size, const char* commitJson);
  void KeepErrorSummary(const LStringA& answer);

  LStringA token_;
  uint64_t chunkBytes_ = kChunkBytes;
};
