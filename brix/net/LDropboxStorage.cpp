// The Dropbox provider: requests, their retries, listings and uploads.
#include <winsock2.h>

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LArray.h"
#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LList.h"
#include "gen/LOAuth.h"
#include "gen/LParamText.h"
#include "gen/LSettings.h"
#include "net/LCloudRequest.h"
#include "net/LDropboxStorage.h"
#include "net/LHttpClient.h"
#include "net/LRedirectListener.h"
#include "net/LSocket.h"

namespace {

// Signs in to Dropbox and lists, finds, uploads, downloads and deletes files over HTTPS. File
// operations normalise the path, build a JSON argument and pass a Request to Send, often through
// Rpc; Send puts token renewal and busy waits around SendOnce, which makes one HTTP call. They
// share token_, which is loaded from the encrypted settings at construction and replaced by
// sign-in, renewal and sign-out. Authorize and RefreshAccessToken call SendOnce directly and
// without a token, since they are what obtains one.
const wchar_t kTokenSection[] = L"DropboxV2";
// Server addresses and the client id are read from this section; the tokens have their own.
const wchar_t kHostSection[] = L"Cloud";
// Used when no DropboxClientId setting exists. Sign-in and renewal must send the same id, because
// a refresh token belongs to the client it was issued to.
const wchar_t kDefaultClientId[] = L"r4dqzew2xo6lfta";

// A server's base address from its setting: "https://host[:port]" without
// a closing "/". False for anything but TLS, so that the token is never
// sent in the clear.
bool ServerBase(const wchar_t* name, const wchar_t* fallback, char* base, size_t size) {
  wchar_t text[260];
  ReadSetting(kHostSection, name, fallback, text);
  size_t n = wcslen(text);
  while (n > 0 && text[n - 1] == L'/') text[--n] = 0;
  // Endpoints start with "/" and are appended to this base, so it may hold a host and port but no
  // path or query.
  if (_wcsnicmp(text, L"https://", 8) != 0 || n <= 8 || wcschr(text + 8, L'/') || wcschr(text + 8, L'?'))
    return false;
  // Leaves at least 64 characters of the buffer unused: with the 300 that callers pass, a base of
  // up to 235 characters is accepted.
  return WideToUtf8N(int(size), base, text) > 0 && strlen(base) + 64 < size;
}

// Parses an answer that must be JSON; reader messages stay out of sight.
class QuietCheck : public LCancelCheckForwarder {
 public:
  using LCancelCheckForwarder::LCancelCheckForwarder;
  void ReportError(const wchar_t*) override {}
};

// Passes waits, cancels and errors on but keeps the caller's bar as it is:
// for requests inside a step shown as a moving bar, and for the token
// renewal in the middle of another request.
class BarKept : public LCancelCheckForwarder {
 public:
  using LCancelCheckForwarder::LCancelCheckForwarder;
  void SetProgress(double) override {}
  // Begin and end are both swallowed, so the outer pair of ListFolder stays balanced whatever the
  // inner requests do.
  void BeginIndeterminate() override {}
  void EndIndeterminate() override {}
};

// True only for a JSON object; an array or a bare value fails like broken text, so callers can
// look up members at once.
bool ParseAnswer(LCancelCheck& cancel, const char* answer, LJsonValue* value) {
  QuietCheck quiet(cancel);
  return LJsonValue::ParseA(value, quiet, answer) == L_DONE && value->type == L_JSON_OBJECT;
}

// The text of a string member, "" when missing or not a string.
const char* MemberText(const LJsonValue& value, const char* name) {
  const LJsonValue* member = value.FindMemberA(name);
  return member && member->type == L_JSON_STRING ? member->text.Text() : "";
}

// A missing member, or the string "true", counts as false. A list page without "has_more" is thus
// the last one.
bool MemberTrue(const LJsonValue& value, const char* name) {
  const LJsonValue* member = value.FindMemberA(name);
  return member && member->type == L_JSON_BOOLEAN && member->value.boolean;
}

// Writes one member without commas or braces, which the caller places. The name goes in as it
// stands and must need no escaping; a null value becomes "".
void AppendJsonString(LStringA* json, const char* name, const wchar_t* value) {
  LUtf8Text utf8(value ? value : L"");
  json->AppendFormat("\"%s\":\"%J\"", name, utf8.Text());
}

// The "mode" of an upload and what goes with it.
void AppendMode(LStringA* json, bool overwrite, const wchar_t* revision, bool sessionCommit) {
  // The text begins with a comma, so it must follow a member already written. Overwrite wins over
  // a revision when both are given.
  if (overwrite) {
    json->Append(",\"mode\":\"overwrite\"");
  } else if (revision && revision[0]) {
    // In this mode the service replaces the file only while its current revision is still the one
    // named here, so a change made elsewhere is not lost.
    json->Append(",\"mode\":{\".tag\":\"update\",");
    AppendJsonString(json, "update", revision);
    json->Append("}");
  } else {
    // "add" does not replace an existing file that differs.
    json->Append(",\"mode\":\"add\"");
  }
  // Without renaming, a conflict comes back as an error instead of leaving a second copy under
  // another name.
  json->Append(",\"autorename\":false");
  if (sessionCommit) json->Append(",\"mute\":false");
}

// Already percent-encoded (%3A is the colon), so it must not be encoded again. The sign-in address
// and the code exchange both use it, because OAuth requires the two to match.
const char kRedirectEncoded[] = "qorvel.kestrova%3Adropboxauth";

}  // namespace


// Describes one HTTP call in one of three shapes: an RPC with its arguments in the body, an upload
// with a file as the body, or a download into a file. It holds pointers only, so what they point
// to must live until Send has finished its last retry.
struct LDropboxStorage::Request {
  bool content = false;                    // content server, arguments in the header
  const char* endpoint = "";
  const LStringA* json = nullptr;          // RPC body or content arguments
  // Applies to RPC bodies only; SendOnce gives uploads a binary type of its own.
  const char* contentType = "application/json";
  const LHttpFileRange* file = nullptr;    // upload body
  const wchar_t* downloadPath = nullptr;   // download target
  // False for the token endpoint. It leaves out the bearer header and also keeps Send from trying
  // a renewal.
  bool withToken = true;
};

// Loads the access token only; the refresh token is read when a renewal needs it. With no stored
// token, token_ is empty and CheckLink answers without a request.
LDropboxStorage::LDropboxStorage() : LCloudStorage(L_CLOUD_DROPBOX) {
  LString token;
  if (ReadSettingEncryptedString(kTokenSection, L"Token", &token)) {
    LUtf8Text utf8(token);
    token_.Assign(utf8.Text());
  } else {
    token_.Assign("");
  }
}

// token_ changes only after the writes have succeeded. An empty refresh token leaves the stored
// one in place, so a caller that wants it gone must delete it first, as Authorize does.
bool LDropboxStorage::StoreTokens(const wchar_t* accessToken, const wchar_t* refreshToken) {
  if (!WriteSettingEncryptedString(kTokenSection, L"Token", LString(accessToken))) return false;
  if (refreshToken && refreshToken[0] &&
      !WriteSettingEncryptedString(kTokenSection, L"RefreshToken", LString(refreshToken)))
    return false;
  LUtf8Text utf8(accessToken);
  token_.Assign(utf8.Text());
  return true;
}

// Forgets the tokens in memory and in the settings without sending a request.
void LDropboxStorage::SignOut() {
  token_.Assign("");
  DeleteSetting(kTokenSection, L"Token");
  DeleteSetting(kTokenSection, L"RefreshToken");
}

// Null, "" and "/" all become "", which is how the service names the root. Any other path gets a
// leading slash if it lacks one: "docs/a.txt" becomes "/docs/a.txt".
bool LDropboxStorage::NormalizePath(const wchar_t* path, wchar_t out[260]) {
  out[0] = 0;
  if (!path || !path[0] || wcscmp(path, L"/") == 0) return true;
  const bool slash = path[0] == L'/';
  // The buffer holds 259 characters and the terminator. A path of 259 characters without a slash
  // would need 260 and is refused rather than cut.
  if (wcslen(path) + (slash ? 0 : 1) > 259) return false;
  swprintf(out, 260, L"%ls%ls", slash ? L"" : L"/", path);
  return true;
}

void LDropboxStorage::MakeHeaderSafeJson(const char* json, LStringA* out) {
  out->Assign("");
  LString wide;
  wide.AssignUtf8(json);
  for (int i = 0; i < wide.length; i++) {
    const wchar_t unit = wide.buffer[i];
    if (unit >= 0x20 && unit < 0x7F) {
      out->AppendChar(char(unit));
    } else {
      out->AppendFormat("\\u%04x", unsigned(unit));
    }
  }
}

// Splits a file into one start, any number of appends and one finish. The result is the full
// number of chunks even when capacity is smaller, so a first call with no array gives the size to
// allocate. For size 10 and chunks of 4 the plan is start 0+4, append 4+4, finish 8+2, and the
// result is 3.
int LDropboxStorage::PlanUploadSession(uint64_t size, uint64_t chunkBytes, LDropboxChunk* chunks, int capacity) {
  // Zero means that no session is needed because the file fits into one request.
  if (chunkBytes == 0 || size <= chunkBytes) return 0;
  int count = 0;
  uint64_t offset = 0;
  int32_t step = L_DROPBOX_START;
  for (;;) {
    const uint64_t left = size - offset;
    const uint64_t length = left < chunkBytes ? left : chunkBytes;
    if (count < capacity) {
      chunks[count].step = step;
      chunks[count].offset = offset;
      chunks[count].length = length;
    }
    count++;
    if (step == L_DROPBOX_FINISH) return count;
    offset += length;
    // A remainder of exactly one chunk already finishes. Size 8 with chunks of 4 gives start 0+4
    // and finish 4+4, with no empty request at the end.
    step = size - offset <= chunkBytes ? L_DROPBOX_FINISH : L_DROPBOX_APPEND;
  }
}

// Appends one page to the caller's list and moves tail on, so pages keep their order. Returns 0
// when read, 1 when cancelled and 2 for a bad answer or no memory. Entries added before a failure
// stay in the list, and the caller must free them.
int LDropboxStorage::ReadListPage(LCancelCheck& cancel, const char* answer, LCloudEntry*** tail, bool* more,
                                  LStringA* cursor) {
  *more = false;
  cursor->Assign("");
  LJsonValue root;
  if (!ParseAnswer(cancel, answer, &root)) return 2;
  const LJsonValue* entries = root.FindMemberA("entries");
  if (!entries || entries->type != L_JSON_ARRAY) return 2;
  for (uint32_t i = 0; i < entries->elements.count; i++) {
    if (cancel.IsCancelled()) return 1;
    const LJsonValue& item = entries->elements[i];
    if (item.type != L_JSON_OBJECT) continue;
    const char* tag = MemberText(item, ".tag");
    const bool folder = strcmp(tag, "folder") == 0;
    // Other tags, such as "deleted", are passed over without failing the page.
    if (!folder && strcmp(tag, "file") != 0) continue;
    const char* name = MemberText(item, "name");
    const char* path = MemberText(item, "path_display");
    if (!name[0] || !path[0]) continue;
    uint64_t size = 0;
    if (!folder) {
      const LJsonValue* number = item.FindMemberA("size");
      // A file without a usable size is left out, while a folder needs none and keeps 0.
      if (!number || number->type != L_JSON_NUMBER) continue;
      if (number->numberKind == L_JSON_INT64) {
        if (number->value.integer < 0) continue;
        size = uint64_t(number->value.integer);
      } else {
        const double d = number->value.number;
        // 2^64 is the first value that does not fit; written this way, the test turns away NaN as
        // well.
        if (!(d >= 0 && d < 18446744073709551616.0)) continue;
        size = uint64_t(d);
      }
    }
    // A name or path too long for an entry is left out rather than cut
    // into another item's.
    LString wideName;
    LString widePath;
    if (!wideName.AssignUtf8(name) || !widePath.AssignUtf8(path)) return 2;
    if (wideName.length > 259 || widePath.length > 259) continue;
    LCloudEntry* entry = new (std::nothrow) LCloudEntry;
    if (!entry) return 2;
    wcscpy(entry->name, wideName.Text());
    wcscpy(entry->path, widePath.Text());
    entry->isFolder = folder ? 1 : 0;
    entry->size = uint32_t(size);
    **tail = entry;
    *tail = &entry->next;
  }
  *more = MemberTrue(root, "has_more");
  // Empty when the answer has no cursor; ListFolder checks this before it asks for another page.
  cursor->Assign(MemberText(root, "cursor"));
  return 0;
}

// Keeps the service's own reason from the body of a failed answer. An answer that is not JSON, or
// has no summary, leaves lastError_ as it was.
void LDropboxStorage::KeepErrorSummary(const LStringA& answer) {
  LNeverCancel never;
  LJsonValue root;
  if (!ParseAnswer(never, answer.Text(), &root)) return;
  const char* summary = MemberText(root, "error_summary");
  if (summary[0]) lastError_.AssignUtf8(summary);
}

// Makes a single attempt. The server address and token_ are read on each call, so a repeat after a
// renewal carries the new token.
int LDropboxStorage::SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info) {
  char base[300];
  const bool known = request.content ? ServerBase(L"DropboxContentHost", L"https://content.dropboxapi.com", base,
                                                  sizeof base)
                                     : ServerBase(L"DropboxApiHost", L"https://api.dropboxapi.com", base, sizeof base);
  if (!known) return L_NET_FAILED;
  LStringA url;
  url.Format("%s%s", base, request.endpoint);
  LStringA headers;
  if (request.withToken) headers.Format("Authorization: Bearer %s", token_.Text());
  if (request.content) {
    // The body of a content request is the file itself, so the arguments travel in a header,
    // joined to the first by a line break only if there is one.
    LStringA safe;
    MakeHeaderSafeJson(request.json ? request.json->Text() : "{}", &safe);
    headers.AppendFormat("%sDropbox-API-Arg: %s", headers.length ? "\r\n" : "", safe.Text());
  }
  // Must come before the content test: a download sets content too, for the server and the
  // argument header, but is sent as a GET into a file.
  if (request.downloadPath)
    return HttpGetEx(cancel, url.Text(), nullptr, headers.Text(), request.downloadPath, nullptr, nullptr, false, info);
  if (request.content) {
    return HttpRequestEx(cancel, "POST", url.Text(), nullptr, headers.Text(), request.file, nullptr, answer,
                         "application/octet-stream", info);
  }
  // A call without arguments is still a POST, with an empty body and no content type.
  const LStringA empty("");
  const bool hasBody = request.json && request.json->length > 0;
  return HttpRequestEx(cancel, "POST", url.Text(), nullptr, headers.Text(), nullptr, hasBody ? request.json : &empty,
                       answer, hasBody ? request.contentType : nullptr, info);
}

// Repeats SendOnce until it succeeds, is cancelled or fails for a reason that waiting or a new
// token cannot mend. There is at most one renewal and at most kBusyRetries waits, so the loop
// ends. The status handed back is that of the last attempt.
int LDropboxStorage::Send(LCancelCheck& cancel, const Request& request, LStringA* answer, int* status) {
  bool refreshed = false;
  int busy = 0;
  for (;;) {
    LHttpReplyInfo info;
    const int result = SendOnce(cancel, request, answer, &info);
    if (status) *status = info.status;
    if (result != L_NET_FAILED) return result;
    // 401 means the token was not accepted. The flag allows one renewal per call, so a new token
    // that is refused too ends the loop instead of renewing for ever.
    if (info.status == 401 && request.withToken && !refreshed) {
      refreshed = true;
      if (RefreshAccessToken(cancel) == L_NET_DONE) continue;
      if (status) *status = 401;
      return result;
    }
    if ((info.status == 429 || (info.status >= 500 && info.status <= 599)) && busy < kBusyRetries) {
      // The server's own wait time wins, even 0; otherwise the waits are 1, 2, 4 seconds and so
      // on. Both are held to kMaxRetryWaitSeconds.
      int seconds = info.retryAfterSeconds >= 0 ? info.retryAfterSeconds : 1 << busy;
      if (seconds > kMaxRetryWaitSeconds) seconds = kMaxRetryWaitSeconds;
      busy++;
      SetTextFormat(cancel, 1, L"The server is busy; trying again in %d s...", seconds);
      if (seconds > 0 && cancel.Wait(DWORD(seconds) * 1000) == L_WAIT_CANCELLED) return L_NET_CANCELLED;
      // Also covers a wait of 0 seconds, where the line above does not ask.
      if (cancel.IsCancelled()) return L_NET_CANCELLED;
      continue;
    }
    return result;
  }
}

// Trades the stored refresh token for a new access token. It must use SendOnce and not Send, or a
// 401 here could start another renewal from within this one. With no refresh token stored it fails
// without a request.
int LDropboxStorage::RefreshAccessToken(LCancelCheck& cancel) {
  LString refresh;
  if (!ReadSettingEncryptedString(kTokenSection, L"RefreshToken", &refresh) || refresh.length == 0)
    return L_NET_FAILED;
  wchar_t clientId[260];
  ReadSetting(kHostSection, L"DropboxClientId", kDefaultClientId, clientId);
  LUtf8Text refreshUtf8(refresh);
  LUtf8Text clientUtf8(clientId);
  LStringA refreshEncoded;
  LStringA clientEncoded;
  // Form values need encoding, since "&", "=" or "+" inside a token would change how the form is
  // read.
  OAuthPercentEncode(refreshUtf8.Text(), &refreshEncoded);
  OAuthPercentEncode(clientUtf8.Text(), &clientEncoded);
  LStringA form;
  form.Format("grant_type=refresh_token&refresh_token=%s&client_id=%s", refreshEncoded.Text(), clientEncoded.Text());
  Request request;
  request.endpoint = "/oauth2/token";
  request.json = &form;
  request.contentType = "application/x-www-form-urlencoded";
  request.withToken = false;
  LStringA answer;
  LHttpReplyInfo info;
  // The renewal happens in the middle of the caller's request, whose progress bar must not jump.
  BarKept kept(cancel);
  const int result = SendOnce(kept, request, &answer, &info);
  if (result != L_NET_DONE) return result;
  LJsonValue root;
  if (!ParseAnswer(cancel, answer.Text(), &root)) return L_NET_FAILED;
  const char* access = MemberText(root, "access_token");
  if (!access[0]) return L_NET_FAILED;
  LString wide;
  wide.AssignUtf8(access);
  // The new token serves this task even when it cannot be kept.
  WriteSettingEncryptedString(kTokenSection, L"Token", wide);
  // From here on every SendOnce uses the new token. The stored refresh token is kept for the next
  // renewal.
  token_.Assign(access);
  return L_NET_DONE;
}

int LDropboxStorage::Rpc(LCancelCheck& cancel, const char* endpoint, const LStringA& json, LStringA* answer,
                         int* status) {
  Request request;
  request.endpoint = endpoint;
  request.json = &json;
  return Send(cancel, request, answer, status);
}

// Asks for the account as a cheap proof that the token works. An expired token is renewed inside
// Send, so it does not by itself count as unauthorised.
int LDropboxStorage::CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t) {
  *linkState = L_CLOUD_LINKED;
  cancel.SetText(L"Request Account Information", 0);
  cancel.SetText(L"Preparing request...", 1);
  cancel.SetProgress(0);
  if (token_.length == 0) {
    *linkState = L_CLOUD_NOT_AUTHORIZED;
    return L_NET_FAILED;
  }
  LStringA answer;
  int status = 0;
  // The endpoint takes no arguments; the empty text makes SendOnce send no content type.
  const LStringA none("");
  const int result = Rpc(cancel, "/2/users/get_current_account", none, &answer, &status);
  if (result == L_NET_DONE) {
    cancel.SetText(L"Request completed", 1);
    cancel.SetProgress(1);
    return result;
  }
  // A check that could not be made says so: "linked" stays for success.
  if (result == L_NET_FAILED)
    *linkState = status == 401 || status == 403 ? L_CLOUD_NOT_AUTHORIZED : L_CLOUD_CHECK_FAILED;
  return result;
}

// Runs the whole sign-in: it makes the proof key and state, sends the user to the browser, checks
// the answer, exchanges its code for tokens and stores them. Failures in these steps are reported
// through cancel, while a cancelled sign-in or exchange returns without a message.
int LDropboxStorage::Authorize(LCancelCheck& cancel, int32_t) {
  // The authorisation code with a proof key: the address the browser hands
  // over (and that other programs may see on the command line) carries a
  // code that is worth nothing without the verifier kept here, never a
  // token; the state ties the answer to this sign-in.
  char verifier[64];
  char challenge[64];
  char state[64];
  if (!MakeProofKey(verifier, challenge) || !MakeSignInState(state)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_NET_FAILED;
  }
  char authBase[300];
  if (!ServerBase(L"DropboxAuthHost", L"https://www.dropbox.com", authBase, sizeof authBase)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_NET_FAILED;
  }
  wchar_t clientId[260];
  ReadSetting(kHostSection, L"DropboxClientId", kDefaultClientId, clientId);
  LUtf8Text clientUtf8(clientId);
  LStringA client;
  // The encoded id is used twice, in this address and in the exchange form below.
  OAuthPercentEncode(clientUtf8.Text(), &client);
  LStringA address;
  // The challenge and state go in unencoded because they hold base64url characters only. "offline"
  // asks the service for a refresh token as well, without which RefreshAccessToken could do
  // nothing.
  address.Format("%s/oauth2/authorize?client_id=%s&response_type=code&code_challenge=%s"
                 "&code_challenge_method=S256&token_access_type=offline&redirect_uri=%s&state=%s",
                 authBase, client.Text(), challenge, kRedirectEncoded, state);
  LString wideAddress;
  wideAddress.AssignUtf8(address.Text());
  LString received;
  const int signIn = RunBrowserSignIn(cancel, L"dropboxauth", wideAddress.Text(), &received);
  if (signIn != 0) return signIn;
  // "dropboxauth" then the answer's query.
  const int nameLength = 11;
  // A usable answer looks like "dropboxauth?code=...&state=...": the 11 letters of the name, then
  // a question mark.
  if (received.length <= nameLength || received.buffer[nameLength] != L'?') {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  LUtf8Text query(received.buffer + nameLength + 1);
  LParamTextA params;
  if (!params.Parse(query.Text())) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  // The user said no in the browser, which counts as a cancel and not as an error to report.
  if (strcmp(params.Find("error", ""), "access_denied") == 0) return L_NET_CANCELLED;
  const char* code = params.Find("code", "");
  // A state other than the one sent means the answer belongs to another sign-in, so its code must
  // not be exchanged.
  if (!code[0] || strcmp(params.Find("state", ""), state) != 0) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  LStringA codeEncoded;
  OAuthPercentEncode(code, &codeEncoded);
  LStringA form;
  form.Format("grant_type=authorization_code&code=%s&client_id=%s&code_verifier=%s&redirect_uri=%s",
              codeEncoded.Text(), client.Text(), verifier, kRedirectEncoded);
  Request request;
  request.endpoint = "/oauth2/token";
  request.json = &form;
  request.contentType = "application/x-www-form-urlencoded";
  request.withToken = false;
  LStringA answer;
  LHttpReplyInfo info;
  cancel.SetText(L"Request Access Token", 0);
  // Sent once, without Send's retries: an authorisation code is good for a single use.
  const int result = SendOnce(cancel, request, &answer, &info);
  LJsonValue root;
  // Tested before the answer is looked at, so that a cancel shows no error message.
  if (result == L_NET_CANCELLED) return result;
  if (result != L_NET_DONE || !ParseAnswer(cancel, answer.Text(), &root) || !MemberText(root, "access_token")[0]) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_NET_FAILED;
  }
  LString access;
  LString refresh;
  access.AssignUtf8(MemberText(root, "access_token"));
  refresh.AssignUtf8(MemberText(root, "refresh_token"));
  // StoreTokens keeps the old refresh token when the answer brings none, and that one could belong
  // to the account used before.
  DeleteSetting(kTokenSection, L"RefreshToken");
  if (!StoreTokens(access.Text(), refresh.Text())) {
    cancel.ReportError(L"Couldn't store the access token.");
    return L_NET_FAILED;
  }
  return L_NET_DONE;
}

// Sends a small file in one request and a larger one through UploadSession. Both use the same
// commit arguments: path, mode and no renaming. When the service refuses the upload, its reason is
// left in lastError_, which is cleared here first.
int LDropboxStorage::Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t*,
                            bool overwrite, const wchar_t* revision) {
  lastError_.Assign(L"");
  cancel.SetText(L"Upload File", 0);
  cancel.SetText(L"Preparing upload...", 1);
  cancel.SetProgress(0);
  wchar_t path[260];
  if (!NormalizePath(cloudPath, path)) return L_NET_FAILED;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(localPath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return L_NET_FAILED;
  const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  LStringA commit("{");
  AppendJsonString(&commit, "path", path);
  // The same limit as in PlanUploadSession: a file of exactly chunkBytes_ goes in one request. If
  // the two differed, the plan could come back empty and the upload would fail.
  if (size > chunkBytes_) {
    AppendMode(&commit, overwrite, revision, true);
    commit.Append("}");
    const int result = UploadSession(cancel, localPath, size, commit.Text());
    if (result == L_NET_DONE) {
      cancel.SetText(L"Upload completed", 1);
      cancel.SetProgress(1);
    }
    return result;
  }
  AppendMode(&commit, overwrite, revision, false);
  commit.Append("}");
  LHttpFileRange whole;
  whole.path = localPath;
  Request request;
  request.content = true;
  request.endpoint = "/2/files/upload";
  request.json = &commit;
  request.file = &whole;
  LStringA answer;
  const int result = Send(cancel, request, &answer, nullptr);
  if (result == L_NET_FAILED) KeepErrorSummary(answer);
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Upload completed", 1);
  cancel.SetProgress(1);
  return L_NET_DONE;
}

// Sends the planned chunks in order, each as a byte range of the local file. The first answer
// names the session that the later requests refer to, and the finish request carries the commit
// that creates the file. The first chunk that fails ends the upload.
int LDropboxStorage::UploadSession(LCancelCheck& cancel, const wchar_t* localPath, uint64_t size,
                                   const char* commitJson) {
  // The first call only counts and the second fills the array. A count of 0 is refused, because
  // &plan[0] needs an element.
  const int count = PlanUploadSession(size, chunkBytes_, nullptr, 0);
  LArray<LDropboxChunk> plan;
  if (count <= 0 || !plan.SetCount(uint32_t(count))) return L_NET_FAILED;
  PlanUploadSession(size, chunkBytes_, &plan[0], count);
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  LStringA sessionId;
  for (int i = 0; i < count; i++) {
    const LDropboxChunk& chunk = plan[uint32_t(i)];
    LStringA argument;
    const char* endpoint = "/2/files/upload_session/start";
    if (chunk.step == L_DROPBOX_START) {
      argument.Assign("{\"close\":false}");
    } else {
      // The offset tells the service how many bytes it should already hold, so chunks cannot be
      // reordered or left out.
      argument.Format("{\"cursor\":{\"session_id\":\"%J\",\"offset\":%llu}", sessionId.Text(),
                      static_cast<unsigned long long>(chunk.offset));
      if (chunk.step == L_DROPBOX_APPEND) {
        endpoint = "/2/files/upload_session/append_v2";
        argument.Append(",\"close\":false}");
      } else {
        endpoint = "/2/files/upload_session/finish";
        // commitJson is a complete JSON object and goes in as it stands; escaping it would turn it
        // into text.
        argument.AppendFormat(",\"commit\":%s}", commitJson);
      }
    }
    LHttpFileRange range;
    range.path = localPath;
    range.offset = chunk.offset;
    range.length = chunk.length;
    Request request;
    request.content = true;
    request.endpoint = endpoint;
    request.json = &argument;
    request.file = &range;
    LStringA answer;
    // Gives each chunk an equal share of the bar: with 3 chunks, the second moves it from 1/3 to
    // 2/3.
    LProgressRange part(cancel, double(i) / count, 1.0 / count);
    const int result = Send(part, request, &answer, nullptr);
    if (result == L_NET_FAILED) KeepErrorSummary(answer);
    if (result != L_NET_DONE) return result;
    if (chunk.step == L_DROPBOX_START) {
      LJsonValue root;
      if (!ParseAnswer(cancel, answer.Text(), &root)) return L_NET_FAILED;
      sessionId.Assign(MemberText(root, "session_id"));
      // Without a session id no later chunk could be assigned, so the upload stops here.
      if (sessionId.length == 0) return L_NET_FAILED;
    }
    cancel.SetProgress(double(i + 1) / count);
    // After the finish request the file exists on the server, so a late cancel no longer turns
    // success into a cancel.
    if (chunk.step != L_DROPBOX_FINISH && cancel.IsCancelled()) return L_NET_CANCELLED;
  }
  return L_NET_DONE;
}

// Fetches the current file, or one revision of it when that is given. There is no answer text to
// keep, since the body goes into the local file.
int LDropboxStorage::Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t,
                              const wchar_t* revision) {
  cancel.SetText(L"Download File", 0);
  cancel.SetText(L"Preparing request...", 1);
  cancel.SetProgress(0);
  wchar_t path[260];
  if (!NormalizePath(cloudPath, path)) return L_NET_FAILED;
  LStringA argument("{");
  if (revision && revision[0]) {
    wchar_t rev[280];
    // The service accepts "rev:" and a revision in place of a path. The cloud path is then not
    // sent, though it must still have passed NormalizePath.
    swprintf(rev, 280, L"rev:%ls", revision);
    AppendJsonString(&argument, "path", rev);
  } else {
    AppendJsonString(&argument, "path", path);
  }
  argument.Append("}");
  Request request;
  request.content = true;
  request.endpoint = "/2/files/download";
  request.json = &argument;
  request.downloadPath = localPath;
  const int result = Send(cancel, request, nullptr, nullptr);
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Download completed", 1);
  cancel.SetProgress(1);
  return L_NET_DONE;
}

// Succeeds only when the service confirms the removal; an item that is not there comes back as a
// failure from Rpc.
int LDropboxStorage::Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t) {
  cancel.SetText(L"Delete File", 0);
  cancel.SetText(L"Preparing request...", 1);
  cancel.SetProgress(0);
  wchar_t path[260];
  if (!NormalizePath(cloudPath, path)) return L_NET_FAILED;
  LStringA json("{");
  AppendJsonString(&json, "path", path);
  json.Append("}");
  LStringA answer;
  const int result = Rpc(cancel, "/2/files/delete_v2", json, &answer, nullptr);
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Request completed", 1);
  cancel.SetProgress(1);
  return L_NET_DONE;
}

// Asks for the metadata of one path. Found gives L_NET_DONE; a missing or deleted item gives
// L_NET_FAILED, the same result as a request that failed.
int LDropboxStorage::FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) {
  wchar_t path[260];
  if (!NormalizePath(cloudPath, path)) return L_NET_FAILED;
  // The root is always there; the service has no metadata for it.
  if (!path[0]) return L_NET_DONE;
  LStringA answer;
  {
    cancel.SetText(L"Request File/Directory Information", 0);
    cancel.SetText(L"Preparing request...", 1);
    cancel.SetProgress(0);
    // The request takes the first nine tenths of the bar; the rest follows once the answer is
    // parsed.
    LProgressRange query(cancel, 0, 0.9);
    LStringA json("{");
    AppendJsonString(&json, "path", path);
    // With this flag a removed item is answered with the tag "deleted" instead of an error, so the
    // tag has to be tested below.
    json.Append(",\"include_deleted\":true}");
    const int result = Rpc(query, "/2/files/get_metadata", json, &answer, nullptr);
    if (result != L_NET_DONE) return result;
    cancel.SetText(L"Request completed", 1);
  }
  LJsonValue root;
  if (!ParseAnswer(cancel, answer.Text(), &root)) return L_NET_FAILED;
  cancel.SetProgress(1);
  const char* tag = MemberText(root, ".tag");
  if (!tag[0] || _stricmp(tag, "deleted") == 0) return L_NET_FAILED;
  return L_NET_DONE;
}

// The lookup does not tell files from folders, so an item of either kind at this path counts as
// found.
int LDropboxStorage::FindFolder(LCancelCheck& cancel, const wchar_t* cloudPath) { return FindFile(cancel, cloudPath); }

// Gathers the pages into a list of its own and hands it over only when the last one has been read,
// so a failure or cancel half way never yields a partial listing. On success the caller owns the
// new entries.
int LDropboxStorage::ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) {
  DeleteNodeList(*entries);
  wchar_t path[260];
  if (!NormalizePath(folderPath, path)) return L_NET_FAILED;
  cancel.BeginIndeterminate();
  LCloudEntry* list = nullptr;
  // Points at the link that the next entry will fill; ReadListPage moves it on, so appending needs
  // no walk through the list.
  LCloudEntry** tail = &list;
  LStringA json("{");
  AppendJsonString(&json, "path", path);
  json.Append("}");
  const char* endpoint = "/2/files/list_folder";
  int result;
  // The number of pages is unknown, so the bar just moves; the wrapper keeps the requests from
  // setting it to a position.
  BarKept marquee(cancel);
  for (;;) {
    LStringA answer;
    result = Rpc(marquee, endpoint, json, &answer, nullptr);
    if (result != L_NET_DONE) break;
    bool more = false;
    LStringA cursor;
    result = ReadListPage(cancel, answer.Text(), &tail, &more, &cursor);
    if (result != L_NET_DONE || !more) break;
    // More pages without a cursor cannot be fetched, and asking again with an empty one would lead
    // nowhere.
    if (cursor.length == 0) {
      result = L_NET_FAILED;
      break;
    }
    // Later pages are asked for by the cursor alone, which replaces the path argument of the first
    // request.
    json.Assign("{\"cursor\":\"");
    json.AppendFormat("%J\"}", cursor.Text());
    endpoint = "/2/files/list_folder/continue";
  }
  // Every way out of the loop is a break, so this always closes the BeginIndeterminate above.
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) {
    DeleteNodeList(list);
    return result;
  }
  *entries = list;
  return L_NET_DONE;
}
