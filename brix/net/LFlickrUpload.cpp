// Flickr: the OAuth 1.0a sign-in and the signed multipart upload.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LParamText.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LXml.h"
#include "net/LFlickrUpload.h"
#include "net/LHttpClient.h"
#include "net/LOAuthSigning.h"
#include "net/LRedirectListener.h"
#include "net/LSocket.h"
#include "net/LTlsSession.h"

// Signs a user in to Flickr through the browser and posts a photo or video over a TLS session,
// writing the HTTP request itself. FlickrInitAuth loads the application's keys, which
// FlickrAuthorize needs before it trades a request token for the access token, secret and user id
// kept in LFlickrAuth. FlickrUpload takes such values in LFlickrUploadInfo, signs the form fields
// as a query, and sends the same fields as multipart text around the file's bytes. Steps return
// L_NET_ codes, and a cancelled step is passed up without an error report. The boundary must be
// identical in the request header and in front of each part.
const char lflickr_detail::kBoundary[] = "qwtrvkslmdhzpbyfgnxcejouaiqwtrvk";

namespace {

const wchar_t kSection[] = L"Flickr";
// The last word is also the name that FlickrAuthorize gives to RunBrowserSignIn, so change the two
// together.
const wchar_t kCallback[] = L"qorvel.kestrova:flickrauth";
constexpr size_t kFileBlock = 32768;
// The longest reply body read.
constexpr size_t kMaxReply = 65536;

// A server from its setting: "host[:port]" (a leading "https://" and a
// closing "/" are let go); false for anything else.
bool HostSetting(const wchar_t* name, const wchar_t* fallback, LStringA* host) {
  wchar_t text[260];
  ReadSetting(kSection, name, fallback, text);
  const wchar_t* start = _wcsnicmp(text, L"https://", 8) == 0 ? text + 8 : text;
  size_t n = wcslen(start);
  while (n > 0 && start[n - 1] == L'/') n--;
  if (n == 0) return false;
  host->Assign("");
  for (size_t i = 0; i < n; i++) {
    const wchar_t c = start[i];
    // The text goes straight into URLs and the Host header, so a slash, space or line break must
    // not get in. iswalnum also accepts letters beyond ASCII, hence the second test before the
    // cast to char.
    if (!(iswalnum(c) && c < 128) && c != L'.' && c != L'-' && c != L':') return false;
    host->AppendChar(char(c));
  }
  return true;
}

// The target must hold 260 characters. Longer text is cut to 259 and null becomes an empty string.
void CopyText(char* target, const char* text) {
  snprintf(target, 260, "%s", text ? text : "");
}

// Takes the token pair (and the user id) of a reply; false when the token
// or its secret is missing or too long to keep whole.
bool ReadTokenReply(const char* reply, LStringA* token, LStringA* secret, LString* user) {
  LParamTextA pairs;
  if (!pairs.Parse(reply)) return false;
  // The targets are filled before they are checked, so on false they may hold half a pair and the
  // caller must not use them.
  token->Assign(pairs.Find("oauth_token", ""));
  secret->Assign(pairs.Find("oauth_token_secret", ""));
  if (user) user->AssignUtf8(pairs.Find("user_nsid", ""));
  // Under 260 is what CopyText can store whole; a shortened token would no longer be valid.
  return token->length > 0 && secret->length > 0 && token->length < 260 && secret->length < 260;
}

// A signed GET of the OAuth host's path with the (encoded) query.
int SignedGet(LCancelCheck& cancel, const LFlickrAuth& auth, const char* token, const char* tokenSecret,
              const char* path, const char* query, LStringA* reply) {
  LStringA host;
  if (!HostSetting(L"OAuthHost", L"www.flickr.com", &host)) return L_NET_FAILED;
  LStringA url, header;
  // The signature covers the address together with its query, while the request below gets the two
  // separately. Both must use the same encoded query text, or the server computes another
  // signature.
  url.Format("https://%s%s?%s", host.Text(), path, query);
  LOAuthCredentials credentials;
  InitOAuthCredentials(&credentials, auth.apiKey, auth.apiSecret, token, tokenSecret);
  BuildOAuthHeader(&credentials, &header, "GET", url.Text());
  LStringA base;
  base.Format("https://%s%s", host.Text(), path);
  int status = 0;
  return HttpGetString(cancel, base.Text(), query, header.Text(), reply, &status);
}

}  // namespace

// Clears the whole structure first, so after false the keys are empty and FlickrAuthorize refuses
// to start. Permission 1 is the one that asks for "write".
bool FlickrInitAuth(LFlickrAuth* auth) {
  memset(auth, 0, sizeof *auth);
  auth->permission = 1;
  wchar_t key[260];
  LString secret;
  ReadSetting(kSection, L"ApiKey", L"", key);
  if (!key[0] || !ReadSettingEncryptedString(kSection, L"ApiSecret", &secret) || !secret.length) return false;
  LUtf8Text keyUtf8(key), secretUtf8(secret);
  CopyText(auth->apiKey, keyUtf8.Text());
  CopyText(auth->apiSecret, secretUtf8.Text());
  return true;
}

// Returns literals that the caller must not free. Code 0, which FlickrParseUploadReply leaves when
// it finds no usable number, ends in the default text.
const wchar_t* FlickrErrorText(int code) {
  switch (code) {
    case 2: return L"No photo specified";
    case 3: return L"General upload failure";
    case 4: return L"Filesize was zero";
    case 5: return L"Filetype was not recognised";
    case 6: return L"User exceeded upload limit";
    case 96: return L"Invalid signature";
    case 97: return L"Missing signature";
    case 98: return L"Login failed / Invalid auth token";
    case 99: return L"User not logged in / Insufficient permissions";
    case 100: return L"Invalid API Key";
    case 105: return L"Service currently unavailable";
    case 108: return L"Invalid frob";
    case 111: return L"Format not found";
    case 112: return L"Method not found";
    case 114: return L"Invalid SOAP envelope";
    case 115: return L"Invalid XML-RPC Method Call";
    case 116: return L"Bad URL found";
    default: return L"Unknown error";
  }
}

// True needs an rsp element with stat "ok"; the photo id may still be empty then. On false the
// code is the err element's number, or 0 when there is none.
bool FlickrParseUploadReply(const wchar_t* xml, LString* photoId, int* code) {
  photoId->Assign(L"");
  *code = 0;
  LXmlNode root;
  wchar_t error[260];
  // The parser's message is not used: text that could not be read shows itself by the lack of an
  // rsp element.
  LXmlNode::ParseText(error, &root, xml ? xml : L"");
  const LXmlNode* rsp = root.FindChild(L"rsp");
  if (!rsp) return false;
  const LString* stat = rsp->attributes.Find(L"stat");
  if (stat && wcscmp(stat->Text(), L"ok") == 0) {
    if (const LXmlNode* id = rsp->FindChild(L"photoid")) photoId->Assign(id->GetText());
    return true;
  }
  const LXmlNode* err = rsp->FindChild(L"err");
  const LString* value = err ? err->attributes.Find(L"code") : nullptr;
  if (value) {
    const wchar_t* digits = value->Text();
    int n = 0;
    // An empty attribute fails here already, so it does not count as a valid code 0.
    bool ok = iswdigit(digits[0]) != 0;
    for (; *digits && ok; digits++) {
      // The limit is tested before the multiplication, so n reaches 999999999 at most and cannot
      // overflow. "98" gives 9, then 98; "98x" is dropped as a whole and the code stays 0.
      if (!iswdigit(*digits) || n > 99999999) ok = false;
      else n = n * 10 + (*digits - L'0');
    }
    if (ok) *code = n;
  }
  return false;
}

// Writes one field twice: as plain UTF-8 in the multipart body and encoded in the query that gets
// signed. Both have to carry the same value, so add fields through this function only.
void FlickrAddFormField(LStringA* query, LStringA* body, const char* name, const wchar_t* value) {
  LUtf8Text utf8(value ? value : L"");
  body->AppendFormat("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n", lflickr_detail::kBoundary,
                     name, utf8.Text());
  // The first field goes in without a leading "&".
  query->AppendFormat("%s%s=%U", query->length ? "&" : "", name, utf8.Text());
}

void FlickrAddFormNumber(LStringA* query, LStringA* body, const char* name, int value) {
  wchar_t text[16];
  swprintf(text, 16, L"%d", value);
  FlickrAddFormField(query, body, name, text);
}

// Builds all of the request body except the file's bytes: the body text goes before them, the
// closing text after them. The query receives the fields but not the photo part, so the file is
// not covered by the signature.
void lflickr_detail::BuildUploadParts(const char* apiKey, const char* token, const LFlickrUploadOptions& options,
                                      LStringA* query, LStringA* body, LStringA* closing) {
  query->Assign("");
  body->Assign("");
  LString wide;
  wide.AssignUtf8(apiKey);
  FlickrAddFormField(query, body, "api_key", wide.Text());
  wide.AssignUtf8(token);
  FlickrAddFormField(query, body, "auth_token", wide.Text());
  // Empty optional texts are left out of body and query alike.
  if (options.title && options.title[0]) FlickrAddFormField(query, body, "title", options.title);
  if (options.description && options.description[0])
    FlickrAddFormField(query, body, "description", options.description);
  if (options.tags && options.tags[0]) FlickrAddFormField(query, body, "tags", options.tags);
  FlickrAddFormNumber(query, body, "content_type", options.contentType);
  FlickrAddFormNumber(query, body, "is_public", options.isPublic ? 1 : 0);
  FlickrAddFormNumber(query, body, "is_friend", options.isFriend ? 1 : 0);
  FlickrAddFormNumber(query, body, "is_family", options.isFamily ? 1 : 0);
  // This field counts from 1, unlike the yes/no fields above: 2 for hidden, 1 for not hidden.
  FlickrAddFormNumber(query, body, "hidden", options.hidden ? 2 : 1);
  FlickrAddFormNumber(query, body, "safety_level", options.safetyLevel);
  FlickrAddFormNumber(query, body, "async", 0);
  // A quote or a line break in the name would end the part header early.
  LString name(options.fileName);
  // One character replaces another, so the name's length stays right.
  for (int i = 0; i < name.length; i++)
    if (name.buffer[i] == L'"' || name.buffer[i] == L'\r' || name.buffer[i] == L'\n') name.buffer[i] = L'_';
  // The type is chosen by the last extension, dot included; a name without a dot passes an empty
  // text.
  const wchar_t* dot = wcsrchr(name.Text(), L'.');
  LUtf8Text nameUtf8(name), type(GetMimeType(dot ? dot : L""));
  // The blank line ends the part's header, so the first byte of the file must follow directly.
  body->AppendFormat("--%s\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"%s\"\r\n"
                     "Content-Type: %s; charset=UTF-8\r\n\r\n",
                     lflickr_detail::kBoundary, nameUtf8.Text(), type.Text());
  // The leading line break separates the boundary from the file's last byte, and the two closing
  // dashes mark the end of the form. With the 32-character boundary this is 40 bytes.
  closing->Format("\r\n--%s--\r\n", lflickr_detail::kBoundary);
}

// First step of the sign-in. There is no token yet, so the request is signed with empty token
// values. On failure or cancellation both results are empty.
int FlickrGetRequestToken(const LFlickrAuth& auth, LCancelCheck& cancel, LStringA* token, LStringA* secret) {
  token->Assign("");
  secret->Assign("");
  LUtf8Text callback(kCallback);
  LStringA query, reply;
  query.Format("oauth_callback=%U", callback.Text());
  const int result = SignedGet(cancel, auth, "", "", "/services/oauth/request_token", query.Text(), &reply);
  // Only a failure is reported; a cancelled request returns without a message.
  if (result == L_NET_FAILED) cancel.ReportError(L"Couldn't get authorization request token.");
  if (result != L_NET_DONE) return result;
  if (!ReadTokenReply(reply.Text(), token, secret, nullptr)) {
    token->Assign("");
    secret->Assign("");
    cancel.ReportError(L"Couldn't parse authorization request token from response.");
    return L_NET_FAILED;
  }
  return L_NET_DONE;
}

// Last step: trades the approved request token and the verifier for the lasting token. The old
// token, secret and user id are cleared first, so a failed exchange leaves no earlier sign-in
// behind.
int FlickrGetAccessToken(LCancelCheck& cancel, const char* requestToken, const char* requestSecret,
                         const char* verifier, LFlickrAuth* auth) {
  auth->token[0] = 0;
  auth->tokenSecret[0] = 0;
  auth->userId[0] = 0;
  LStringA query, reply;
  // The verifier came from outside: encoded, it stays one value.
  query.Format("oauth_verifier=%U", verifier ? verifier : "");
  const int result =
      SignedGet(cancel, *auth, requestToken, requestSecret, "/services/oauth/access_token", query.Text(), &reply);
  if (result == L_NET_FAILED) cancel.ReportError(L"Couldn't get authorization request token.");
  if (result != L_NET_DONE) return result;
  LStringA token, secret;
  LString user;
  // The user id is limited to 259 characters because wcscpy below does not check the length.
  // ReadTokenReply has already done the same for the token and its secret.
  if (!ReadTokenReply(reply.Text(), &token, &secret, &user) || user.length > 259) {
    cancel.ReportError(L"Couldn't parse authorization access token from response.");
    return L_NET_FAILED;
  }
  CopyText(auth->token, token.Text());
  CopyText(auth->tokenSecret, secret.Text());
  wcscpy(auth->userId, user.Text());
  return L_NET_DONE;
}

// Runs the three steps in their fixed order: request token, the user's consent in the browser,
// access token. The request token's secret is kept across the browser step because the last
// request is signed with it.
int FlickrAuthorize(LFlickrAuth* auth, LCancelCheck& cancel) {
  if (!auth->apiKey[0] || !auth->apiSecret[0]) {
    cancel.ReportError(L"Flickr is not available: the application's API key is not set.");
    return L_NET_FAILED;
  }
  LStringA requestToken, requestSecret;
  cancel.SetText(L"Flickr Authorization", 0);
  int result = FlickrGetRequestToken(*auth, cancel, &requestToken, &requestSecret);
  if (result != L_NET_DONE) return result;
  LStringA host, address;
  if (!HostSetting(L"OAuthHost", L"www.flickr.com", &host)) return L_NET_FAILED;
  // Values other than 1 and 2 ask for "read".
  const char* perms = auth->permission == 1 ? "write" : auth->permission == 2 ? "delete" : "read";
  address.Format("https://%s/services/oauth/authorize?oauth_token=%U&perms=%s", host.Text(), requestToken.Text(),
                 perms);
  LString wideAddress, received;
  wideAddress.AssignUtf8(address.Text());
  result = RunBrowserSignIn(cancel, L"flickrauth", wideAddress.Text(), &received);
  if (result != L_NET_DONE) return result;
  // "flickrauth?" then the answer's parameters.
  LParamTextA params;
  // The prefix is 11 characters, ten letters and the question mark. A shorter answer leaves an
  // empty text and so no verifier, which is refused below.
  LUtf8Text rest(received.length > 11 ? received.Text() + 11 : L"");
  const char* verifier = params.Parse(rest.Text()) ? params.Find("oauth_verifier", "") : "";
  // The answer must belong to this sign-in's request token.
  if (!verifier[0] || strlen(verifier) > 259 || strcmp(params.Find("oauth_token", ""), requestToken.Text()) != 0) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  return FlickrGetAccessToken(cancel, requestToken.Text(), requestSecret.Text(), verifier, auth);
}

// Sends one file in a single POST and reads the answer on the same connection. The tokens must
// come from a finished sign-in; photoUrl is filled only when the answer names a photo.
int FlickrUpload(LCancelCheck& cancel, LFlickrUploadInfo& info) {
  info.photoUrl[0] = 0;
  const bool video = info.options.contentType == 3;
  cancel.SetText(video ? L"Uploading video to Flickr server" : L"Uploading image to Flickr server", 0);
  if (!info.apiKey || !info.apiKey[0] || !info.apiSecret || !info.apiSecret[0]) {
    cancel.ReportError(L"Invalid API key for Flickr");
    return L_NET_FAILED;
  }
  if (!info.token || !info.token[0] || !info.tokenSecret || !info.tokenSecret[0] || !info.userId ||
      !info.userId[0]) {
    cancel.ReportError(L"Invalid authenticated token");
    return L_NET_FAILED;
  }
  LFile file;
  file.Attach(info.filePath ? OpenFileForReadRetry(info.filePath, 1000) : INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  // Empty files are refused, and so are files of 4 GB or more.
  if (!file.IsOpen() || !GetFileSizeEx(file.Handle(), &size) || size.QuadPart == 0 ||
      uint64_t(size.QuadPart) > 0xFFFFFFFFull) {
    cancel.ReportError(L"File is invalid");
    return L_NET_FAILED;
  }
  const uint64_t fileSize = uint64_t(size.QuadPart);
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  LStringA uploadHost, webHost;
  if (!HostSetting(L"UploadHost", L"up.flickr.com", &uploadHost) ||
      !HostSetting(L"WebHost", L"www.flickr.com", &webHost)) {
    cancel.ReportError(L"Cannot connect to Flickr");
    return L_NET_FAILED;
  }
  cancel.SetText(L"Sending request for upload...", 1);
  LStringA query, body, closing;
  lflickr_detail::BuildUploadParts(info.apiKey, info.token, info.options, &query, &body, &closing);
  LStringA url, authorization;
  // This address exists for the signature only. The request line below carries the bare path,
  // since the fields travel in the body.
  url.Format("https://%s/services/upload/?%s", uploadHost.Text(), query.Text());
  LOAuthCredentials credentials;
  InitOAuthCredentials(&credentials, info.apiKey, info.apiSecret, info.token, info.tokenSecret);
  BuildOAuthHeader(&credentials, &authorization, "POST", url.Text());
  // Must equal the bytes sent after the header, or the server waits for more or cuts the form
  // short. A body of 1500, a file of 100000 and the closing 40 give 101540.
  const uint64_t length = uint64_t(body.length) + fileSize + uint64_t(closing.length);
  LStringA head;
  head.Format("POST /services/upload/ HTTP/1.1\r\nHost: %s\r\nContent-Type: multipart/form-data; boundary=%s\r\n"
              "Content-Length: %llu\r\nCache-Control: no-cache\r\n%s\r\n\r\n",
              uploadHost.Text(), lflickr_detail::kBoundary, static_cast<unsigned long long>(length),
              authorization.Text());
  // The time limit grows by one per byte on top of 60000, so a full block of 32768 gets 92768.
  // Large sizes are capped at the 32-bit maximum instead of wrapping round to a short wait.
  const auto wait = [](uint64_t n) { return uint32_t(n > 0xFFFFFFFFull - 60000 ? 0xFFFFFFFFull : n + 60000); };
  LTlsSession session;
  int result = OpenHttpsConnection(cancel, session, uploadHost.Text(), wait(length));
  if (result == L_NET_FAILED) cancel.ReportError(L"Cannot connect to Flickr");
  if (result != L_NET_DONE) return result;
  result = session.SendText(cancel, head, wait(head.length));
  // The body goes out only after the header did, so one check and one message below serve both.
  if (result == L_NET_DONE) result = session.SendText(cancel, body, wait(body.length));
  if (result == L_NET_FAILED) cancel.ReportError(L"Cannot send request to Flickr");
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Uploading...", 1);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kFileBlock]);
  if (!block) return L_NET_FAILED;
  for (uint64_t sent = 0; sent < fileSize;) {
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
    // The last block is the remainder: 100000 bytes go out as three blocks of 32768 and one of
    // 1696.
    const DWORD want = DWORD(fileSize - sent < kFileBlock ? fileSize - sent : kFileBlock);
    DWORD read = 0;
    // A short read means the file no longer has the size announced in Content-Length, so the
    // request cannot be completed.
    if (!ReadFile(file.Handle(), block.get(), want, &read, nullptr) || read != want) {
      cancel.ReportError(L"Cannot send file to Flickr");
      return L_NET_FAILED;
    }
    result = session.Send(cancel, block.get(), want, wait(want));
    if (result == L_NET_FAILED) cancel.ReportError(L"Cannot send file to Flickr");
    if (result != L_NET_DONE) return result;
    sent += want;
    cancel.SetProgress(double(sent) / double(fileSize));
  }
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  // The server can take the form as complete only after this closing boundary.
  result = session.SendText(cancel, closing, wait(closing.length));
  if (result == L_NET_FAILED) cancel.ReportError(L"Cannot send request to Flickr");
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Receiving response", 1);
  char line[260];
  result = session.ReadLine(cancel, line, 60000);
  if (result != L_NET_DONE) return result;
  if (ParseStatusCode(line) != 200) return L_NET_FAILED;
  int64_t replyLength = -1;
  // An empty line ends the headers. The limit on their number keeps a server that never sends one
  // from holding the loop.
  for (int count = 0;; count++) {
    if (count >= L_HTTP_MAX_HEADER_LINES) return L_NET_FAILED;
    result = session.ReadLine(cancel, line, 60000);
    if (result != L_NET_DONE) return result;
    if (!line[0]) break;
    // The first Content-Length counts; the negative start value marks that none has been seen.
    if (replyLength < 0 && _strnicmp(line, "Content-Length:", 15) == 0) {
      const char* digits = line + 15;
      while (*digits == ' ') digits++;
      replyLength = 0;
      // Stops as soon as the value passes kMaxReply, so even a very long run of digits stays at
      // 655369 or less and cannot overflow.
      for (; *digits >= '0' && *digits <= '9' && replyLength <= int64_t(kMaxReply); digits++)
        replyLength = replyLength * 10 + (*digits - '0');
    }
  }
  // With status 200 and no length, or a length of zero, the upload counts as done and photoUrl
  // stays empty.
  if (replyLength <= 0) return L_NET_DONE;
  // A reply longer than any upload answer is not read into memory.
  if (replyLength > int64_t(kMaxReply)) return L_NET_FAILED;
  LStringA reply;
  // One more than the reply, for the terminator set below.
  if (!reply.InitCapacity(int(replyLength) + 1)) return L_NET_FAILED;
  size_t got = 0;
  result = session.ReceiveExactly(cancel, reply.buffer, size_t(replyLength), &got, 60000);
  if (result != L_NET_DONE) return result;
  reply.buffer[replyLength] = 0;
  // The bytes were written straight into the buffer, so the string has to measure its length anew
  // before it is used.
  reply.UpdateLength();
  // Whatever stands before the XML declaration is skipped.
  const char* start = strstr(reply.Text(), "<?xml");
  if (!start) {
    cancel.ReportError(L"Upload has failed.");
    return L_NET_FAILED;
  }
  LString xml, photo;
  xml.AssignUtf8(start);
  int code = 0;
  if (!FlickrParseUploadReply(xml.Text(), &photo, &code)) {
    cancel.ReportError(FlickrErrorText(code));
    return L_NET_FAILED;
  }
  if (photo.length) {
    LString web, user(info.userId);
    web.AssignUtf8(webHost.Text());
    LString address;
    address.Format(L"https://%s/photos/%s/%s", web.Text(), user.Text(), photo.Text());
    // An address that does not fit is left out, and the upload still counts as done.
    if (address.length < 260) wcscpy(info.photoUrl, address.Text());
  }
  return L_NET_DONE;
}
