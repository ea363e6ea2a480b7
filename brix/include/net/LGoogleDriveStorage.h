// The Google Drive of the signed-in user over the Drive API, version 2.
// The service addresses items by id: a folder path is resolved title by
// title from the root ("/" in a title reads as "_"), a file by its title
// inside its folder. Small files go up in one multipart request, larger
// ones through a resumable upload session in chunks.
//
// Signing in and the tokens belong to net/LGoogleAuth.h with the section
// "GoogleDriveAuthCache"; a token with less than 20 minutes left is renewed
// before a request, a refused one (401) once more after it. Busy answers
// (429, 5xx) are asked again after the wait their "Retry-After" names (at
// most a minute) or a short pause. The server is the setting
// "Cloud"/"GoogleApiHost" ("https://host[:port]"; only "https://" is used).
#pragma once

#include <cstdint>

#include "gen/LString.h"
#include "net/LCloudStorage.h"

struct LHttpReplyInfo;

class LGoogleDriveStorage : public LCloudStorage {
 public:
  // Files up to this size go in one multipart request.
  static constexpr uint64_t kMultipartBytes = 5242880;
  // Chunks of a resumable session: a multiple of kChunkUnit (the service's
  // rule for every chunk but the last).
  static constexpr uint64_t kChunkUnit = 262144;
  static constexpr uint64_t kChunkBytes = 8388608;
  static constexpr int kMaxRetryWaitSeconds = 60;
  static constexpr int kBusyRetries = 3;
  static constexpr int kRenewBeforeSeconds = 1200;

  LGoogleDriveStorage();
  ~LGoogleDriveStorage() override = default;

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
  int CreateFolder(LCancelCheck& cancel, const wchar_t* folderPath) override;
  // A reader permission for anyone, then the item's web address.
  int GetShareLink(LCancelCheck& cancel, const wchar_t* cloudPath, wchar_t* link) override;

  // Smaller pieces, for the checks: files above `multipartBytes` go through
  // a session in chunks of `chunkBytes` (rounded down to kChunkUnit); 0
  // keeps the usual sizes.
  void SetPieceSizes(uint64_t multipartBytes, uint64_t chunkBytes);

  // The scope of an access level (0 file access, 1 read only, 2 the whole
  // drive); null for another level.
  static const wchar_t* ScopeOfLevel(int32_t level);
  // A text as a quoted literal of the service's query language: inside
  // single quotes, "\" and "'" escaped with "\".
  static void QuoteQueryText(const wchar_t* text, LStringA* out);
  // The media type a file goes up as, by its extension.
  static const char* MediaType(const wchar_t* localPath);
  // One page of a folder's children: its files and folders inserted into
  // *list (folders first, then by path), paths under the folder, the
  // item's id as extra; the next page's token ("" when none). 2 for an
  // answer that is not a page.
  static int ReadFilesPage(const char* answer, const wchar_t* folderPath, LCloudEntry** list, LStringA* nextPage);

 private:
  struct Request;
  struct FolderNode;
  int PrepareToken(LCancelCheck& cancel);
  // The same within the first `share` of an operation's progress.
  int PrepareTokenWithin(LCancelCheck& cancel, double share);
  int Send(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info);
  int SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info);
  int QueryPage(LCancelCheck& cancel, const LStringA& query, const char* fields, const LStringA& pageToken,
                LStringA* answer);
  int ResolveFolder(LCancelCheck& cancel, const wchar_t* path, bool create, LStringA* id);
  int FindFileId(LCancelCheck& cancel, const wchar_t* path, LStringA* id);
  int UploadSession(LCancelCheck& cancel, const char* sessionUrl, const wchar_t* localPath, uint64_t size,
                    LStringA* answer);

  LStringA token_;
  uint64_t multipartBytes_ = kMultipartBytes;
  uint64_t chunkBytes_ = kChunkBytes;
};
