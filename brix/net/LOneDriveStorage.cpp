// The OneDrive provider: sign-in, requests and their retries, listings and
// upload sessions.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LList.h"
#include "gen/LParamText.h"
#include "gen/LSettings.h"
#include "net/LCloudRequest.h"
#include "net/LHttpClient.h"
#include "net/LOneDriveStorage.h"
#include "net/LRedirectListener.h"
#include "net/LSocket.h"

namespace {

const wchar_t kTokenSection[] = L"MicrosoftAuth";
const wchar_t kDefaultClientId[] = L"3e0c91f4-27d8-4b6a-8c53-e19d7a40b2c6";
const wchar_t kDefaultGraph[] = L"https://graph.microsoft.com";
const wchar_t kDefaultAuth[] = L"https://login.microsoftonline.com";
// The scopes name the Graph resource itself, whichever server answers;
// "offline_access" is what makes the service hand out a refresh token.
const char kScopeEncoded[] =
    "https%3A%2F%2Fgraph.microsoft.com%2Fuser.read%20https%3A%2F%2Fgraph.microsoft.com%2Ffiles.readwrite"
    "%20offline_access";
// The last part, "msauth", is the name that Authorize passes to RunBrowserSignIn. The service
// compares this address in both the sign-in and the token request, so both use this constant.
const char kRedirectEncoded[] = "qorvel.kestrova%3A%2F%2Fmsauth";
// Authorize skips this many characters of the received address, so it must follow any change of
// the name.
const int kListenerNameLength = 6;  // "msauth"

// Error reports held back: for the renewal inside another request.
class Quiet : public LCloudBarKept {
 public:
  using LCloudBarKept::LCloudBarKept;
  // The outer request fails with a report of its own, and a second one for the renewal would only
  // confuse.
  void ReportError(const wchar_t*) override {}
};

// Returns the id percent-encoded, ready for a form or a query; a setting can replace the built-in
// one.
void ClientId(LStringA* encoded) {
  wchar_t id[260];
  ReadSetting(L_CLOUD_HOST_SECTION, L"OneDriveClientId", kDefaultClientId, id);
  CloudPercentEncode(id, false, encoded);
}

// Status 0, when no answer came at all, falls to the general text.
const wchar_t* FragmentStatusText(int status) {
  switch (status) {
    case 404:
    case 410:
      return L"The requested file or folder does not exist.";
    case 500:
      return L"There was an internal server error while processing your request.";
    case 503:
    case 509:
      return L"OneDrive service is temporarily unavailable. Try again later.";
    case 507:
      return L"You are over the maximum storage quota on your OneDrive account.";
    default:
      return L"Couldn't upload file contents.";
  }
}

// The file name of a cloud path, for the status text.
const wchar_t* BaseName(const wchar_t* path) {
  // The result points into the path, which must not be null; callers test for that.
  const wchar_t* slash = wcsrchr(path, L'/');
  return slash ? slash + 1 : path;
}

}  // namespace

// Describes one request for Send. Its pointers are borrowed, so the address, body and path must
// outlive the call. A downloadPath makes it a GET into that file, whatever the method says.
struct LOneDriveStorage::Request {
  const char* method = "GET";
  const char* address = "";              // a path on the Graph server, or a whole URL
  bool absolute = false;                 // `address` is a whole URL (a next page)
  const LStringA* body = nullptr;
  const char* contentType = nullptr;
  const wchar_t* downloadPath = nullptr;
};

// Takes over the token of an earlier session. A missing one leaves token_ empty, which CheckLink
// treats as not signed in unless a refresh token is stored.
LOneDriveStorage::LOneDriveStorage() : LCloudStorage(L_CLOUD_ONEDRIVE) {
  LString token;
  if (ReadSettingEncryptedString(kTokenSection, L"AccessToken", &token)) {
    LUtf8Text utf8(token);
    token_.Assign(utf8.Text());
  } else {
    token_.Assign("");
  }
}

void LOneDriveStorage::SetMaxFragmentBytes(uint64_t bytes) {
  // Rounds down to whole units, as the service wants fragments in multiples of that unit. A value
  // below one unit becomes 0 and, like one that is too large, is replaced by the maximum.
  bytes -= bytes % kFragmentUnit;
  maxFragment_ = bytes == 0 || bytes > kMaxFragmentBytes ? kMaxFragmentBytes : bytes;
}

// Writes the settings and leaves token_ alone, so RequestTokens sets that itself once the write
// has worked.
bool LOneDriveStorage::StoreTokens(const wchar_t* accessToken, int64_t lifetimeSeconds, const wchar_t* refreshToken) {
  if (!WriteSettingEncryptedString(kTokenSection, L"AccessToken", LString(accessToken))) return false;
  // The expiry is stored as an absolute time, so that it still holds after a restart.
  WriteSettingInt(kTokenSection, L"AccessTokenExpires", int(int64_t(time(nullptr)) + lifetimeSeconds));
  if (refreshToken && refreshToken[0])
    return WriteSettingEncryptedString(kTokenSection, L"RefreshToken", LString(refreshToken));
  // An old refresh token must not remain beside an access token that came without one.
  DeleteSetting(kTokenSection, L"RefreshToken");
  return true;
}

// Forgets the tokens on this side only; nothing is sent to the service.
void LOneDriveStorage::SignOut() {
  token_.Assign("");
  DeleteSetting(kTokenSection, L"AccessToken");
  DeleteSetting(kTokenSection, L"AccessTokenExpires");
  DeleteSetting(kTokenSection, L"RefreshToken");
}

// Returns the number of fragments needed even beyond the capacity, so a first call with null and 0
// just counts. With a unit U, a maximum of 4U and a size of 10.5U, the lengths are 4U, 4U, 2U and
// 0.5U.
int LOneDriveStorage::PlanFragments(uint64_t size, uint64_t maxBytes, LOneDriveFragment* fragments, int capacity) {
  // A maximum below one unit would round to 0, and the loop below would never move on.
  if (maxBytes < kFragmentUnit) maxBytes = kFragmentUnit;
  maxBytes -= maxBytes % kFragmentUnit;
  int count = 0;
  for (uint64_t offset = 0; offset < size;) {
    const uint64_t left = size - offset;
    uint64_t length;
    if (left < kFragmentUnit) {
      // Less than one unit is left, so this is the end of the file and the only length that need
      // not be a multiple.
      length = left;
    } else if (left < maxBytes) {
      length = left - left % kFragmentUnit;
    } else {
      length = maxBytes;
    }
    // Past the capacity the loop goes on counting without writing.
    if (count < capacity) {
      fragments[count].offset = offset;
      fragments[count].length = length;
    }
    count++;
    offset += length;
  }
  return count;
}

// Turns a cloud path into a Graph address. "/docs/a.txt" with ":/content" gives
// "/v1.0/me/drive/root:/docs/a.txt:/content", where the second colon ends the path. A refused path
// leaves the address empty.
bool LOneDriveStorage::ItemAddress(const wchar_t* cloudPath, const char* suffix, LStringA* address) {
  address->Assign("");
  if (!cloudPath || cloudPath[0] != L'/') return false;
  if (cloudPath[1] == 0) {
    // The root has no path form: "root/children", "root/content".
    address->Format("/v1.0/me/drive/root%s", suffix[0] == ':' ? suffix + 1 : suffix);
    return true;
  }
  // Every segment must name an item: no empty, "." or ".." segment.
  for (const wchar_t* segment = cloudPath + 1;;) {
    const wchar_t* end = wcschr(segment, L'/');
    const size_t n = end ? size_t(end - segment) : wcslen(segment);
    // A doubled or trailing slash gives an empty segment, so "/a/" is refused as well.
    if (n == 0 || (n == 1 && segment[0] == L'.') || (n == 2 && segment[0] == L'.' && segment[1] == L'.'))
      return false;
    if (!end) break;
    segment = end + 1;
  }
  LStringA encoded;
  CloudPercentEncode(cloudPath, true, &encoded);
  address->Format("/v1.0/me/drive/root:%s%s", encoded.Text(), suffix);
  return true;
}

// Appends one page of entries at *tail and moves the tail on, so that pages join into one list.
// Returns 0, or 2 on failure; entries already appended then stay in the list, and ListFolder frees
// them.
int LOneDriveStorage::ReadChildrenPage(const char* answer, const wchar_t* folderPath, LCloudEntry*** tail,
                                       LStringA* nextLink) {
  nextLink->Assign("");
  LJsonValue root;
  if (!ParseCloudAnswer(answer, &root)) return 2;
  const LJsonValue* items = root.FindMemberA("value");
  if (!items || items->type != L_JSON_ARRAY) return 2;
  // The root's own slash is left out when paths are joined, or they would begin with two.
  const bool atRoot = wcscmp(folderPath, L"/") == 0;
  for (uint32_t i = 0; i < items->elements.count; i++) {
    const LJsonValue& item = items->elements[i];
    if (item.type != L_JSON_OBJECT) continue;
    // The mere presence of the "folder" member marks a folder; its content does not matter.
    const bool folder = item.FindMemberA("folder") != nullptr;
    uint64_t size = 0;
    // An item that is neither a folder nor has a usable size is left out, without failing the
    // page.
    if (!folder && !CloudMemberSize(item, "size", &size)) continue;
    LString name;
    if (!name.AssignUtf8(CloudMemberText(item, "name"))) return 2;
    // A slash inside a name would make the path point at a different item.
    if (name.length == 0 || wcschr(name.Text(), L'/')) continue;
    LString path;
    path.Format(L"%ls/%ls", atRoot ? L"" : folderPath, name.Text());
    // A name or path too long for an entry is left out rather than cut
    // into another item's.
    if (name.length > 259 || path.length > 259) continue;
    LCloudEntry* entry = new (std::nothrow) LCloudEntry;
    if (!entry) return 2;
    // These unbounded copies rely on the limit of 259 characters tested above.
    wcscpy(entry->name, name.Text());
    wcscpy(entry->path, path.Text());
    entry->isFolder = folder ? 1 : 0;
    entry->size = folder ? 0 : uint32_t(size);
    **tail = entry;
    *tail = &entry->next;
  }
  // An empty link tells ListFolder that this was the last page.
  nextLink->Assign(CloudMemberText(root, "@odata.nextLink"));
  return 0;
}

// Makes a single attempt, without renewal or retry. The outcome is in the result and the HTTP
// status in info, which is reset first so that an old status cannot mislead Send.
int LOneDriveStorage::SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info) {
  *info = LHttpReplyInfo();
  LStringA base;
  if (!CloudServerBase(L"OneDriveGraphHost", kDefaultGraph, &base)) return L_NET_FAILED;
  LStringA url;
  if (request.absolute) {
    // A link from an answer is followed only on the Graph server itself,
    // so that the token goes nowhere else.
    if (!CloudUrlOnServer(request.address, base.Text())) return L_NET_FAILED;
    url.Assign(request.address);
  } else {
    url.Format("%s%s", base.Text(), request.address);
  }
  LStringA headers;
  // Built anew for each attempt, so that a retry after a renewal carries the new token.
  headers.Format("Authorization: Bearer %s", token_.Text());
  // The content goes straight to the file, and answer is not filled.
  if (request.downloadPath)
    return HttpGetEx(cancel, url.Text(), nullptr, headers.Text(), request.downloadPath, nullptr, nullptr, true, info);
  if (strcmp(request.method, "GET") == 0) {
    int status = 0;
    return HttpGetEx(cancel, url.Text(), nullptr, headers.Text(), nullptr, answer, &status, false, info);
  }
  // Other methods get an empty body if the request names none.
  const LStringA empty("");
  return HttpRequestEx(cancel, request.method, url.Text(), nullptr, headers.Text(), nullptr,
                       request.body ? request.body : &empty, answer, request.contentType, info);
}

// Repeats SendOnce for two reasons, counted apart: one renewal of the token after a 401, and up to
// kBusyRetries pauses for a busy service. The last failure's status stays in info for the caller.
int LOneDriveStorage::Send(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info) {
  bool renewed = false;
  for (int busy = 0;;) {
    // Callers that do not want the answer pass null.
    LStringA ignored;
    const int result = SendOnce(cancel, request, answer ? answer : &ignored, info);
    if (result != L_NET_FAILED) return result;
    // A second 401 means that the new token is refused too; without the flag this could go on for
    // ever.
    if (info->status == 401 && !renewed) {
      renewed = true;
      if (RenewAccessToken(cancel) == L_NET_DONE) continue;
      return result;
    }
    if (CloudIsBusy(info->status) && busy < kBusyRetries) {
      // The number of earlier pauses is passed on with the reply and the upper limit. A wait that
      // does not finish counts as a cancel.
      if (CloudBusyWait(cancel, *info, busy, kMaxRetryWaitSeconds) != L_NET_DONE) return L_NET_CANCELLED;
      busy++;
      continue;
    }
    return result;
  }
}

// Posts the form to the token address, then stores and adopts the tokens. The result has a fourth
// case besides done, failed and cancelled: the negative of L_NET_FAILED says that the service
// refused the grant.
int LOneDriveStorage::RequestTokens(LCancelCheck& cancel, const LStringA& form) {
  LStringA base;
  if (!CloudServerBase(L"OneDriveAuthHost", kDefaultAuth, &base)) {
    cancel.ReportError(L"Couldn't request access token.");
    return L_NET_FAILED;
  }
  LStringA url;
  url.Format("%s/consumers/oauth2/v2.0/token", base.Text());
  LStringA answer;
  LHttpReplyInfo info;
  const int result = HttpRequestEx(cancel, "POST", url.Text(), nullptr, nullptr, nullptr, &form, &answer,
                                   "application/x-www-form-urlencoded", &info);
  if (result == L_NET_CANCELLED) return result;
  if (result != L_NET_DONE) {
    // A refusal of the grant (400, 401) is not a network failure.
    cancel.ReportError(L"Couldn't request access token.");
    // CheckLink needs this difference to choose between a new sign-in and a later try. The other
    // callers turn it into a plain failure.
    return info.status == 400 || info.status == 401 ? -L_NET_FAILED : L_NET_FAILED;
  }
  LJsonValue root;
  uint64_t lifetime = 0;
  const bool parsed = ParseCloudAnswer(answer.Text(), &root);
  const char* access = parsed ? CloudMemberText(root, "access_token") : "";
  // If parsing failed, access is empty and the test stops before root is read. A lifetime of 0 or
  // above 315360000 seconds, which is 3650 days, is refused.
  if (!access[0] || !CloudMemberSize(root, "expires_in", &lifetime) || lifetime == 0 || lifetime > 315360000) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  LString wideAccess;
  LString wideRefresh;
  wideAccess.AssignUtf8(access);
  wideRefresh.AssignUtf8(CloudMemberText(root, "refresh_token"));
  // The settings come first: if they cannot be written, token_ keeps its old value and the call
  // fails.
  if (!StoreTokens(wideAccess.Text(), int64_t(lifetime), wideRefresh.Text())) {
    cancel.ReportError(L"Couldn't store the access token.");
    return L_NET_FAILED;
  }
  token_.Assign(access);
  return L_NET_DONE;
}

// Called by Send in the middle of another request. It stays silent and folds a refused grant into
// an ordinary failure, so the caller sees a single kind.
int LOneDriveStorage::RenewAccessToken(LCancelCheck& cancel) {
  LString refresh;
  if (!ReadSettingEncryptedString(kTokenSection, L"RefreshToken", &refresh) || refresh.length == 0)
    return L_NET_FAILED;
  LStringA client;
  LStringA refreshEncoded;
  ClientId(&client);
  CloudPercentEncode(refresh.Text(), false, &refreshEncoded);
  LStringA form;
  form.Format("client_id=%s&scope=%s&refresh_token=%s&redirect_uri=%s&grant_type=refresh_token", client.Text(),
              kScopeEncoded, refreshEncoded.Text(), kRedirectEncoded);
  Quiet quiet(cancel);
  const int result = RequestTokens(quiet, form);
  return result < 0 ? L_NET_FAILED : result;
}

// Finds out whether the account is still linked. With a refresh token it always fetches new
// tokens; without one it tests the access token by a small request. After a cancel *linkState
// still says linked, so the result must be looked at first.
int LOneDriveStorage::CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t) {
  *linkState = L_CLOUD_LINKED;
  cancel.SetText(L"Refreshing access token", 0);
  cancel.SetProgress(0);
  LString refresh;
  if (ReadSettingEncryptedString(kTokenSection, L"RefreshToken", &refresh) && refresh.length > 0) {
    LStringA client;
    LStringA refreshEncoded;
    ClientId(&client);
    CloudPercentEncode(refresh.Text(), false, &refreshEncoded);
    LStringA form;
    form.Format("client_id=%s&scope=%s&refresh_token=%s&redirect_uri=%s&grant_type=refresh_token", client.Text(),
                kScopeEncoded, refreshEncoded.Text(), kRedirectEncoded);
    // The numbers are a start and a share, so this part runs from 0.1 to 1.
    LProgressRange part(cancel, 0.1, 0.9);
    const int result = RequestTokens(part, form);
    if (result == L_NET_DONE) {
      cancel.SetProgress(1);
      return result;
    }
    if (result == L_NET_CANCELLED) return result;
    // The service refused the grant: sign in again. Anything else (no
    // answer, a busy server) keeps the tokens for the next try.
    *linkState = result < 0 ? L_CLOUD_NOT_AUTHORIZED : L_CLOUD_CHECK_FAILED;
    return L_NET_FAILED;
  }
  // Without a refresh token the access token serves while it lasts.
  const int expires = ReadSettingInt(kTokenSection, L"AccessTokenExpires", 0);
  // A missing expiry reads as 0, long past, and so asks for a new sign-in. The margin keeps a
  // token from running out in the middle of the work that follows.
  if (token_.length == 0 || int64_t(expires) - int64_t(time(nullptr)) < kRenewBeforeSeconds) {
    token_.Assign("");
    DeleteSetting(kTokenSection, L"AccessToken");
    DeleteSetting(kTokenSection, L"AccessTokenExpires");
    *linkState = L_CLOUD_NOT_AUTHORIZED;
    return L_NET_FAILED;
  }
  Request request;
  request.address = "/v1.0/me";
  LHttpReplyInfo info;
  LProgressRange part(cancel, 0, 0.1);
  // There is no refresh token on this path, so a 401 comes back from Send without a renewal
  // request.
  const int result = Send(part, request, nullptr, &info);
  if (result == L_NET_FAILED) {
    // Only a clear refusal drops the token; a lost connection or a server error keeps it for the
    // next check.
    if (info.status == 401 || info.status == 403) {
      token_.Assign("");
      DeleteSetting(kTokenSection, L"AccessToken");
      DeleteSetting(kTokenSection, L"AccessTokenExpires");
      *linkState = L_CLOUD_NOT_AUTHORIZED;
    } else {
      *linkState = L_CLOUD_CHECK_FAILED;
    }
  }
  if (result == L_NET_DONE) cancel.SetProgress(1);
  return result;
}

int LOneDriveStorage::Authorize(LCancelCheck& cancel, int32_t) {
  // The old tokens go first, so a sign-in that is cancelled or fails leaves the account signed
  // out.
  SignOut();
  // The authorisation code with a proof key: the address the browser hands
  // over (and that other programs may see on the command line) carries a
  // code worth nothing without the verifier kept here; the state ties the
  // answer to this sign-in.
  char verifier[64];
  char challenge[64];
  char state[64];
  LStringA authBase;
  if (!MakeProofKey(verifier, challenge) || !MakeSignInState(state) ||
      !CloudServerBase(L"OneDriveAuthHost", kDefaultAuth, &authBase)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_NET_FAILED;
  }
  LStringA client;
  ClientId(&client);
  LStringA address;
  // Just the challenge, which is derived from the verifier, goes through the browser. The verifier
  // follows in the token request, where the service checks that the two match.
  address.Format("%s/consumers/oauth2/v2.0/authorize?client_id=%s&response_type=code&redirect_uri=%s&scope=%s"
                 "&response_mode=query&code_challenge=%s&code_challenge_method=S256&state=%s",
                 authBase.Text(), client.Text(), kRedirectEncoded, kScopeEncoded, challenge, state);
  LString wideAddress;
  wideAddress.AssignUtf8(address.Text());
  cancel.SetText(L"Waiting for authorization from Microsoft...", 0);
  LString received;
  const int signIn = RunBrowserSignIn(cancel, L"msauth", wideAddress.Text(), &received);
  if (signIn != 0) return signIn;
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  // "msauth", one optional "/", then the answer's query.
  int at = kListenerNameLength;
  // Some browsers or systems add a slash after the name, so both "msauth?..." and "msauth/?..."
  // are read.
  if (received.length > at && received.buffer[at] == L'/') at++;
  LParamTextA params;
  bool parsed = false;
  if (received.length > at && received.buffer[at] == L'?') {
    LUtf8Text query(received.buffer + at + 1);
    parsed = params.Parse(query.Text());
  }
  // The user's refusal counts as a cancel and shows no error, but just when the state proves that
  // the answer belongs to this sign-in.
  if (parsed && strcmp(params.Find("error", ""), "access_denied") == 0 &&
      strcmp(params.Find("state", ""), state) == 0)
    return L_NET_CANCELLED;
  const char* code = parsed ? params.Find("code", "") : "";
  // An answer with a foreign state is dropped even if it holds a code, as it may come from another
  // sign-in. An answer that could not be parsed has an empty code and ends here too.
  if (!code[0] || strlen(code) > 2048 || strcmp(params.Find("state", ""), state) != 0) {
    cancel.ReportError(L"Couldn't parse authorization request token from response.");
    return L_NET_FAILED;
  }
  LString wideCode;
  wideCode.AssignUtf8(code);
  LStringA codeEncoded;
  // The code is encoded again for the form, since it may hold characters with a meaning there.
  CloudPercentEncode(wideCode.Text(), false, &codeEncoded);
  LStringA form;
  form.Format("client_id=%s&scope=%s&code=%s&redirect_uri=%s&grant_type=authorization_code&code_verifier=%s",
              client.Text(), kScopeEncoded, codeEncoded.Text(), kRedirectEncoded, verifier);
  cancel.SetText(L"Requesting access token", 0);
  const int result = RequestTokens(cancel, form);
  return result < 0 ? L_NET_FAILED : result;
}

// Sends the file in order, one fragment after the other, to the address of the upload session. The
// size must be above 0, as the progress is divided by it.
int LOneDriveStorage::UploadFragments(LCancelCheck& cancel, const char* uploadUrl, const wchar_t* localPath,
                                      uint64_t size, LStringA* answer) {
  const int count = PlanFragments(size, maxFragment_, nullptr, 0);
  LArray<LOneDriveFragment> plan;
  if (count <= 0 || !plan.SetCount(uint32_t(count))) {
    cancel.ReportError(L"Ran out of memory.");
    return L_NET_FAILED;
  }
  // The second call must use the same size and limit as the counting one, or the plan would not
  // match its array.
  PlanFragments(size, maxFragment_, &plan[0], count);
  for (int i = 0; i < count; i++) {
    const LOneDriveFragment& fragment = plan[uint32_t(i)];
    LHttpFileRange range;
    range.path = localPath;
    range.offset = fragment.offset;
    range.length = fragment.length;
    // The range names the last byte, not the one after it: offset 0 and length 100 of 250 give
    // "bytes 0-99/250".
    LStringA headers;
    // The session's address is its own credential: the token stays home.
    headers.Format("Content-Range: bytes %llu-%llu/%llu", static_cast<unsigned long long>(fragment.offset),
                   static_cast<unsigned long long>(fragment.offset + fragment.length - 1),
                   static_cast<unsigned long long>(size));
    for (int tries = 0;; tries++) {
      // The fragments share the bar from 0.1 to 0.8. With a size of 100, offset 50 and length 25,
      // this part starts at 0.45 and takes 0.175, so it ends at 0.625.
      LProgressRange part(cancel, 0.1 + 0.7 * double(fragment.offset) / double(size),
                          0.7 * double(fragment.length) / double(size));
      LHttpReplyInfo info;
      // Each reply goes into the same answer; the one that remains is that of the last fragment,
      // where Upload looks for the finished item.
      const int result = HttpRequestEx(part, "PUT", uploadUrl, nullptr, headers.Text(), &range, nullptr, answer,
                                       "application/octet-stream", &info);
      if (result == L_NET_CANCELLED) return result;
      if (result == L_NET_DONE) break;
      // A busy service, or a connection lost on the way, gets the same
      // fragment again after a pause; other answers end the upload.
      if ((info.status != 0 && !CloudIsBusy(info.status)) || tries >= kFragmentRetries) {
        cancel.ReportError(FragmentStatusText(info.status));
        return L_NET_FAILED;
      }
      // The attempt is always given as 0, so unlike in Send the pause does not depend on the
      // number of tries.
      if (CloudBusyWait(cancel, info, 0, kMaxRetryWaitSeconds) != L_NET_DONE) return L_NET_CANCELLED;
    }
    cancel.SetProgress(0.1 + 0.7 * double(fragment.offset + fragment.length) / double(size));
  }
  return L_NET_DONE;
}

// Puts an empty file in one request and others through an upload session. Both ways end with the
// item's description in answer, from which the web link is taken.
int LOneDriveStorage::Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t* link,
                             bool overwrite, const wchar_t*) {
  // Cleared first, so that a code found there afterwards belongs to this upload.
  lastError_.Assign(L"");
  cancel.SetText(cloudPath ? BaseName(cloudPath) : L"", 0);
  cancel.SetProgress(0);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(localPath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    cancel.ReportError(L"Couldn't open local file.");
    return L_NET_FAILED;
  }
  // The size read here fixes the whole plan and the total in each Content-Range header.
  const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  // With "fail" the service refuses the upload if the name is taken, so the existing file is not
  // replaced.
  const char* behaviour = overwrite ? "replace" : "fail";
  LStringA answer;
  LHttpReplyInfo info;
  if (size == 0) {
    // An upload session needs at least one byte: an empty file is put whole.
    LStringA address;
    if (!ItemAddress(cloudPath, ":/content", &address)) return L_NET_FAILED;
    address.AppendFormat("?@microsoft.graph.conflictBehavior=%s", behaviour);
    const LStringA empty("");
    Request request;
    request.method = "PUT";
    request.address = address.Text();
    request.body = &empty;
    request.contentType = "application/octet-stream";
    const int result = Send(cancel, request, &answer, &info);
    if (result == L_NET_FAILED) cancel.ReportError(FragmentStatusText(info.status));
    if (result != L_NET_DONE) return result;
  } else {
    LStringA address;
    if (!ItemAddress(cloudPath, ":/createUploadSession", &address)) return L_NET_FAILED;
    LStringA json;
    json.Format("{\"item\":{\"@microsoft.graph.conflictBehavior\":\"%s\"}}", behaviour);
    Request request;
    request.method = "POST";
    request.address = address.Text();
    request.body = &json;
    request.contentType = "application/json";
    LStringA session;
    {
      LProgressRange part(cancel, 0, 0.1);
      // Send gives each attempt the same answer text, so after a failure session can hold the
      // service's error description.
      const int result = Send(part, request, &session, &info);
      if (result == L_NET_FAILED) {
        LJsonValue root;
        if (ParseCloudAnswer(session.Text(), &root)) {
          const LJsonValue* error = root.FindMemberA("error");
          // The service's own code is kept apart from the general text shown to the user, so the
          // reason for the refusal is not lost.
          if (error) lastError_.AssignUtf8(CloudMemberText(*error, "code"));
        }
        cancel.ReportError(L"Couldn't initiate upload.");
      }
      if (result != L_NET_DONE) return result;
    }
    LJsonValue root;
    const char* uploadUrl = ParseCloudAnswer(session.Text(), &root) ? CloudMemberText(root, "uploadUrl") : "";
    // The file's contents go to this address, so it must be https and have at least one character
    // after the prefix. A failed parse gives an empty text and ends here too.
    if (_strnicmp(uploadUrl, "https://", 8) != 0 || strlen(uploadUrl) < 9) {
      cancel.ReportError(L"Couldn't parse upload URL from response.");
      return L_NET_FAILED;
    }
    LStringA url(uploadUrl);
    const int result = UploadFragments(cancel, url.Text(), localPath, size, &answer);
    if (result != L_NET_DONE) {
      // The session is given up so that the service drops what it holds;
      // the file that was there stays as it was.
      LNeverCancel never;
      LStringA ignored;
      const LStringA empty("");
      // Uses a check that never cancels, because the user's cancel may be what ended the upload
      // and would stop this request too. Its outcome does not matter; the first result is
      // returned.
      HttpRequestEx(never, "DELETE", url.Text(), nullptr, nullptr, nullptr, &empty, &ignored, nullptr, nullptr);
      return result;
    }
  }
  LJsonValue item;
  // The upload counts as done only if the service describes the new item in a readable answer.
  if (!ParseCloudAnswer(answer.Text(), &item)) return L_NET_FAILED;
  if (link) {
    LString web;
    web.AssignUtf8(CloudMemberText(item, "webUrl"));
    // wcsncpy adds no terminator when it cuts, so one is set by hand; link must hold 260
    // characters.
    wcsncpy(link, web.Text(), 259);
    link[259] = 0;
  }
  cancel.SetProgress(1);
  return L_NET_DONE;
}

int LOneDriveStorage::Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t,
                               const wchar_t*) {
  cancel.SetText(cloudPath ? BaseName(cloudPath) : L"", 0);
  LStringA address;
  // The root has a valid address but is a folder without content. ItemAddress comes first because
  // it refuses null, which wcscmp could not take.
  if (!ItemAddress(cloudPath, ":/content", &address) || wcscmp(cloudPath, L"/") == 0) return L_NET_FAILED;
  Request request;
  request.address = address.Text();
  request.downloadPath = localPath;
  LHttpReplyInfo info;
  const int result = Send(cancel, request, nullptr, &info);
  if (result == L_NET_FAILED) cancel.ReportError(L"Couldn't download file.");
  return result;
}

int LOneDriveStorage::Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t) {
  cancel.SetText(L"Deleting file", 0);
  LStringA address;
  // Without the test for the root, the request would name the whole drive. As in Download,
  // ItemAddress has to rule out null first.
  if (!ItemAddress(cloudPath, "", &address) || wcscmp(cloudPath, L"/") == 0) return L_NET_FAILED;
  Request request;
  request.method = "DELETE";
  request.address = address.Text();
  LHttpReplyInfo info;
  return Send(cancel, request, nullptr, &info);
}

// Done means that a file is there. A folder at that path gives L_NET_FAILED, as do a missing item
// and a failed request, so the result does not tell these apart.
int LOneDriveStorage::FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) {
  cancel.SetText(L"Testing if file exists", 0);
  LStringA address;
  if (!ItemAddress(cloudPath, "", &address)) return L_NET_FAILED;
  Request request;
  request.address = address.Text();
  LStringA answer;
  LHttpReplyInfo info;
  const int result = Send(cancel, request, &answer, &info);
  if (result != L_NET_DONE) return result;
  LJsonValue root;
  if (!ParseCloudAnswer(answer.Text(), &root) || root.FindMemberA("folder")) return L_NET_FAILED;
  return L_NET_DONE;
}

// Follows the service's pages until one has no next link, collecting the entries in a list of its
// own. The caller gets the list only when it is complete.
int LOneDriveStorage::ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) {
  DeleteNodeList(*entries);
  LStringA address;
  if (!ItemAddress(folderPath, ":/children", &address)) return L_NET_FAILED;
  const bool atRoot = wcscmp(folderPath, L"/") == 0;
  cancel.BeginIndeterminate();
  // The requests get this wrapper instead of the caller's object, so that their progress does not
  // disturb the running bar.
  LCloudBarKept marquee(cancel);
  LCloudEntry* list = nullptr;
  // Points at the link to be filled next, so that entries are appended without walking the list.
  LCloudEntry** tail = &list;
  bool absolute = false;
  int result = L_NET_DONE;
  for (int pages = 0;; pages++) {
    // A service that keeps handing out pages is stopped well before memory
    // is.
    if (pages >= 100000) {
      result = L_NET_FAILED;
      break;
    }
    cancel.SetText(L"Downloading file list", 0);
    Request request;
    request.address = address.Text();
    // The first address is a path on the server; later ones are whole links, which SendOnce checks
    // against the server before following.
    request.absolute = absolute;
    LStringA answer;
    LHttpReplyInfo info;
    result = Send(marquee, request, &answer, &info);
    if (result != L_NET_DONE) {
      LJsonValue root;
      const LJsonValue* error = result == L_NET_FAILED && ParseCloudAnswer(answer.Text(), &root)
                                    ? root.FindMemberA("error")
                                    : nullptr;
      // A drive whose root was never made holds nothing yet.
      if (atRoot && !absolute && error && strcmp(CloudMemberText(*error, "code"), "itemNotFound") == 0) {
        // Limited to the root's first page: for another folder, or further on in the listing, the
        // same code is a real error.
        result = L_NET_DONE;
      } else if (result == L_NET_FAILED) {
        cancel.ReportError(L"Couldn't download file list.");
      }
      break;
    }
    cancel.SetText(L"Reading file list", 0);
    if (cancel.IsCancelled()) {
      result = L_NET_CANCELLED;
      break;
    }
    LStringA next;
    if (ReadChildrenPage(answer.Text(), folderPath, &tail, &next) != 0) {
      cancel.ReportError(L"Couldn't parse file list.");
      result = L_NET_FAILED;
      break;
    }
    if (next.length == 0) break;
    // A page that names itself as the next one would be fetched again and again.
    if (absolute && strcmp(next.Text(), address.Text()) == 0) {
      result = L_NET_FAILED;
      break;
    }
    address.Assign(next.Text());
    absolute = true;
  }
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) {
    // Pages read before the failure are dropped, so that a partial listing is not taken for the
    // full one.
    DeleteNodeList(list);
    return result;
  }
  *entries = list;
  return L_NET_DONE;
}

// Works in two requests: the first turns the path into the item's id, the second creates a link
// for that id. The link text is emptied first, so it stays empty on failure.
int LOneDriveStorage::GetShareLink(LCancelCheck& cancel, const wchar_t* cloudPath, wchar_t* link) {
  cancel.SetText(L"Get sharing link of file on OneDrive", 0);
  if (link) link[0] = 0;
  LStringA address;
  if (!link || !ItemAddress(cloudPath, "", &address)) return L_NET_FAILED;
  Request request;
  request.address = address.Text();
  LStringA answer;
  LHttpReplyInfo info;
  int result = Send(cancel, request, &answer, &info);
  if (result != L_NET_DONE) return result;
  LJsonValue item;
  if (!ParseCloudAnswer(answer.Text(), &item) || !CloudMemberText(item, "id")[0]) return L_NET_FAILED;
  LString id;
  id.AssignUtf8(CloudMemberText(item, "id"));
  LStringA encoded;
  CloudPercentEncode(id.Text(), false, &encoded);
  address.Format("/v1.0/me/drive/items/%s/createLink", encoded.Text());
  // Anyone who has the link can view the item without signing in, but not change it.
  const LStringA json("{\"type\":\"view\",\"scope\":\"anonymous\"}");
  request.method = "POST";
  // Set again because Format has rewritten the address, and the pointer from the first request may
  // no longer hold.
  request.address = address.Text();
  request.body = &json;
  request.contentType = "application/json";
  result = Send(cancel, request, &answer, &info);
  if (result == L_NET_FAILED) cancel.ReportError(L"Couldn't share the folder.");
  if (result != L_NET_DONE) return result;
  LJsonValue permission;
  const LJsonValue* shared = ParseCloudAnswer(answer.Text(), &permission) ? permission.FindMemberA("link") : nullptr;
  const char* web = shared ? CloudMemberText(*shared, "webUrl") : "";
  if (!web[0]) return L_NET_FAILED;
  LString wide;
  wide.AssignUtf8(web);
  // At most 259 characters are kept, and the terminator is set by hand as in Upload.
  wcsncpy(link, wide.Text(), 259);
  link[259] = 0;
  return L_NET_DONE;
}
