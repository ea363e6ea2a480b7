// The OneDrive drive of a personal Microsoft account over Microsoft Graph,
// version 1.0. Items are addressed by path inside the drive root
// ("root:/a/b.kvp:"); uploads go through an upload session in fragments
// with byte ranges; listings follow the "@odata.nextLink" of each page.
//
// Signing in opens the identity platform's consumer page in the browser
// and takes the authorisation code from the redirect to
// "qorvel.kestrova://msauth" (net/LRedirectListener.h), with a proof key and
// a state value; the code is exchanged for an access token and a refresh
// token.
//
// Settings: section "MicrosoftAuth": "AccessToken" and "RefreshToken",
// always encrypted (gen/LSettings.h), and "AccessTokenExpires" (seconds
// since 1970); section "Cloud": "OneDriveGraphHost" and "OneDriveAuthHost"
// ("https://host[:port]"; only "https://" is used) and "OneDriveClientId".
//
// A refused token (401) is renewed once with the refresh token and the
// request sent again; a busy service (429, 5xx) is asked again after the
// wait its "Retry-After" names (at most a minute) or a short pause.
#pragma once

#include <cstdint>

#include "gen/LString.h"
#include "net/LCloudStorage.h"

struct LHttpReplyInfo;

// One fragment of an upload session.
struct LOneDriveFragment {
  uint64_t offset = 0;
  uint64_t length = 0;
};

class LOneDriveStorage : public LCloudStorage {
 public:
  // Fragments are multiples of this many bytes (the service's rule), and at
  // most kMaxFragmentBytes.
  static constexpr uint64_t kFragmentUnit = 327680;
  static constexpr uint64_t kMaxFragmentBytes = 3276800;
  static constexpr int kMaxRetryWaitSeconds = 60;
  static constexpr int kBusyRetries = 3;
  // Tries after the first for a fragment the service was too busy for.
  static constexpr int kFragmentRetries = 10;
  // An access token with less time left than this is renewed first.
  static constexpr int kRenewBeforeSeconds = 1200;

  LOneDriveStorage();
  ~LOneDriveStorage() override = default;

  int CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t accessLevel) override;
  int Authorize(LCancelCheck& cancel, int32_t accessLevel) override;
  void SignOut() override;
  int Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t* link, bool overwrite,
             const wchar_t* revision) override;
  int Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t reserved,
               const wchar_t* revision) override;
  int Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t reserved) override;
  int FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) override;
  int ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) override;
  // A view link anyone may open.
  int GetShareLink(LCancelCheck& cancel, const wchar_t* cloudPath, wchar_t* link) override;

  // Smaller fragments, for the checks: a multiple of kFragmentUnit up to
  // kMaxFragmentBytes; 0 keeps kMaxFragmentBytes.
  void SetMaxFragmentBytes(uint64_t bytes);
  // Stores tokens got elsewhere, encrypted, with the access token's life in
  // seconds; false when nothing could be stored.
  static bool StoreTokens(const wchar_t* accessToken, int64_t lifetimeSeconds, const wchar_t* refreshToken);

  // The fragments of a file of `size` bytes: the largest multiple of
  // kFragmentUnit up to `maxBytes` while more is left, the rest last.
  // Answers the count, at most `capacity` written.
  static int PlanFragments(uint64_t size, uint64_t maxBytes, LOneDriveFragment* fragments, int capacity);
  // The Graph address of a cloud path: "/v1.0/me/drive/root" for the root,
  // else "/v1.0/me/drive/root:" with the path percent-encoded (slashes
  // kept), then `suffix` (":/content", ":/children", ...; the root takes
  // "/content", "/children"). False for a path that is not absolute or has
  // an empty or dot segment.
  static bool ItemAddress(const wchar_t* cloudPath, const char* suffix, LStringA* address);
  // One page of children: files and folders appended at *tail (which moves
  // on) with paths under the folder, and the next page's link ("" when
  // none). 2 for an answer that is not a page.
  static int ReadChildrenPage(const char* answer, const wchar_t* folderPath, LCloudEntry*** tail, LStringA* nextLink);

 private:
  struct Request;
  int Send(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info);
  int SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info);
  int RequestTokens(LCancelCheck& cancel, const LStringA& form);
  int RenewAccessToken(LCancelCheck& cancel);
  int UploadFragments(LCancelCheck& cancel, const char* uploadUrl, const wchar_t* localPath, uint64_t size,
                      LStringA* answer);

  LStringA token_;
  uint64_t maxFragment_ = kMaxFragmentBytes;
};
