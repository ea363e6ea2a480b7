// Vimeo: the browser sign-in, the stored token, and the upload over tus.
#include <winsock2.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LJson.h"
#include "gen/LParamText.h"
#include "gen/LSettings.h"
#include "net/LCloudRequest.h"
#include "net/LHttpClient.h"
#include "net/LRedirectListener.h"
#include "net/LSocket.h"
#include "net/LTlsSession.h"
#include "net/LVimeoUpload.h"

// Takes a user from signing in to a finished Vimeo upload. VimeoSignIn reuses the stored token if
// the server still accepts it, or else runs the browser step, trades the code for a token and
// stores both. VimeoUploadVideo creates the video with the token passed in its info, splits the
// returned link into host and path, and has TusUpload send the file in PATCH requests, asking for
// the server's offset by HEAD after trouble. The lvimeo_detail functions build and parse the
// messages without touching the network. Host names and client data come from the settings.
const wchar_t kVimeoAuthSection[] = L"VimeoAuth";

namespace {

const wchar_t kSection[] = L"Vimeo";
const char kRedirectUri[] = "qorvel.kestrova://vimeoauth";
const char kAccept[] = "Accept: application/vnd.vimeo.*+json;version=3.4";
constexpr uint32_t kWaitMs = 60000;
constexpr uint32_t kPiece = 32768;
uint64_t g_patchBytes = lvimeo_detail::kDefaultPatchBytes;

// A server from its setting: "host[:port]" (a leading "https://" and a
// closing "/" are let go); false for anything else, so that no request goes
// anywhere but over TLS to a plain host.
bool IsHostText(const char* text, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(c < 128 && isalnum(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

// A setting of "host:8443//" comes out as "host:8443"; an inner slash is refused. On false, host
// can hold part of the text and must not be used.
bool HostSetting(const wchar_t* name, const wchar_t* fallback, LStringA* host) {
  wchar_t text[260];
  ReadSetting(kSection, name, fallback, text);
  const wchar_t* start = _wcsnicmp(text, L"https://", 8) == 0 ? text + 8 : text;
  size_t n = wcslen(start);
  while (n > 0 && start[n - 1] == L'/') n--;
  host->Assign("");
  for (size_t i = 0; i < n; i++) {
    // Checked before the narrowing, which could turn another character into a plausible ASCII one:
    // U+0161 would become 'a'.
    if (start[i] >= 128) return false;
    host->AppendChar(char(start[i]));
  }
  return IsHostText(host->Text(), size_t(host->length));
}

bool ApiUrl(const char* path, LStringA* url) {
  LStringA host;
  if (!HostSetting(L"ApiHost", L"api.vimeo.com", &host)) return false;
  url->Format("https://%s%s", host.Text(), path);
  return true;
}

bool ClientId(LStringA* id) {
  wchar_t text[260];
  ReadSetting(kSection, L"ClientId", L"", text);
  LUtf8Text utf8(text);
  id->Assign(utf8.Text());
  return id->length > 0;
}

bool ParseObject(const char* answer, LJsonValue* root) {
  LNeverCancel quiet;
  return LJsonValue::ParseA(root, quiet, answer ? answer : "") == L_DONE && root->type == L_JSON_OBJECT;
}

const LJsonValue* Member(const LJsonValue* value, const char* name, int32_t type) {
  if (!value || value->type != L_JSON_OBJECT) return nullptr;
  const LJsonValue* member = value->FindMemberA(name);
  return member && member->type == type ? member : nullptr;
}

const char* MemberText(const LJsonValue* value, const char* name) {
  const LJsonValue* member = Member(value, name, L_JSON_STRING);
  return member ? member->text.Text() : "";
}

// Text over 259 characters leaves the output empty, not cut, since a shortened token, code or
// address would be wrong without showing it. Callers test for the empty string.
void CopyOut(wchar_t* out260, const char* utf8) {
  LString wide;
  out260[0] = 0;
  if (!wide.AssignUtf8(utf8) || wide.length > 259) return;
  wcscpy(out260, wide.Text());
}

// An unsigned decimal of digits only, without overflow.
bool ParseDecimal(const char* text, uint64_t* value) {
  *value = 0;
  if (!isdigit(static_cast<unsigned char>(*text))) return false;
  for (; isdigit(static_cast<unsigned char>(*text)); text++) {
    const uint64_t d = uint64_t(*text - '0');
    // Tests before multiplying, as the result would wrap unnoticed. With 1844674407370955161 so
    // far, a 5 still fits and gives the largest 64-bit value, while a 6 is refused.
    if (*value > (UINT64_MAX - d) / 10) return false;
    *value = *value * 10 + d;
  }
  while (*text == ' ' || *text == '\t') text++;
  return *text == 0;
}

// The value of a header line of that name (compared without case), blanks
// after the colon skipped; null for another header.
const char* HeaderValue(const char* line, const char* name) {
  const size_t n = strlen(name);
  if (_strnicmp(line, name, n) != 0 || line[n] != ':') return nullptr;
  const char* value = line + n + 1;
  while (*value == ' ' || *value == '\t') value++;
  return value;
}

bool IsBusy(int status) { return status == 429 || (status >= 500 && status <= 599); }

// The bearer header lines of the API requests.
void BearerHeaders(const wchar_t* token, LStringA* headers) {
  LUtf8Text utf8(token ? token : L"");
  headers->Format("Authorization: bearer %s\r\n%s", utf8.Text(), kAccept);
}

// One upload: its file, its link split, where the server stands, and what
// the retries have used up.
class TusUpload {
 public:
  TusUpload(LCancelCheck& cancel, LFile& file, uint64_t size, const LStringA& host, const LStringA& path)
      : cancel_(cancel), file_(file), size_(size), host_(host), path_(path) {}

  // Sends chunks until offset_ reaches size_, switching between two modes: PATCH while the
  // position is known, HEAD while ask is set. stalls counts tries without progress and returns to
  // 0 when the server has moved on, so a long upload can survive many short breaks but gives up
  // after kMaxStalls in a row. An empty file skips the loop and goes straight to the closing
  // check.
  int Run() {
    using namespace lvimeo_detail;
    LTlsSession session;
    bool open = false;
    bool ask = false;  // ask the upload where it stands before sending on
    int stalls = 0;
    while (offset_ < size_) {
      if (cancel_.IsCancelled()) return L_NET_CANCELLED;
      // New for each round: ReadTusHeader keeps the first offset it sees, so an old answer would
      // mask the new one.
      LTusAnswer answer;
      int result;
      bool moved = false;
      if (ask) {
        result = Head(&answer);
        if (result == L_NET_CANCELLED) return result;
        if (result == L_NET_DONE && answer.status >= 200 && answer.status <= 299) {
          // Without a usable offset there is no place to go on from, and a length other than size_
          // means that the upload was not made for this file.
          if (!answer.hasOffset || answer.offset > size_ || (answer.hasLength && answer.length != size_))
            return L_NET_FAILED;
          ask = false;
          moved = answer.offset > offset_;
          // The server's word counts even when it is behind what was sent; those bytes then go out
          // again.
          offset_ = answer.offset;
          if (moved) stalls = 0;
          Show(offset_);
          continue;
        }
      } else {
        if (!open) {
          result = OpenHttpsConnection(cancel_, session, host_.Text(), kWaitMs);
          if (result == L_NET_CANCELLED) return result;
          if (result != L_NET_DONE) {
            session.Close();
            if (++stalls >= kMaxStalls) return result;
            continue;
          }
          open = true;
        }
        const uint64_t left = size_ - offset_;
        const uint64_t chunk = left < g_patchBytes ? left : g_patchBytes;
        result = Patch(session, chunk, &answer);
        if (result == L_NET_CANCELLED) return result;
        if (unreadable_) {
          cancel_.ReportError(L"The video file could not be read.");
          return L_NET_FAILED;
        }
        if (result == L_NET_DONE && answer.status >= 200 && answer.status <= 299) {
          uint64_t next = offset_;
          if (answer.malformed || !PatchMovedTo(answer, offset_, chunk, &next)) {
            // An offset the server cannot hold: it is asked again.
            ask = true;
          } else if (next > offset_) {
            offset_ = next;
            stalls = 0;
            moved = true;
          }
          if (answer.closes || answer.malformed) {
            session.Close();
            open = false;
          }
          if (moved) continue;
          // A success that moved nothing still costs a stall, or a server that keeps answering so
          // would hold the loop forever.
          if (++stalls >= kMaxStalls) return L_NET_FAILED;
          continue;
        }
      }
      // The request failed: a gone upload ends it; a busy server is waited
      // for; anything else is tried again from where the server stands.
      session.Close();
      open = false;
      if (answer.status == 404 || answer.status == 410 || answer.status == 403) {
        cancel_.ReportError(L"The Vimeo upload has ended on the server. Please upload the video again.");
        return L_NET_FAILED;
      }
      if (++stalls >= kMaxStalls) return L_NET_FAILED;
      if (IsBusy(answer.status)) {
        LHttpReplyInfo info;
        info.status = answer.status;
        info.retryAfterSeconds = answer.retryAfterSeconds;
        if (CloudBusyWait(cancel_, info, stalls - 1, kMaxRetryWaitSeconds) == L_NET_CANCELLED)
          return L_NET_CANCELLED;
      }
      // The server may have stored part of a broken PATCH, and sending from the old offset_ would
      // then not match its position.
      ask = true;
    }
    session.Close();
    // The server must hold the whole file before the video counts as sent.
    lvimeo_detail::LTusAnswer last;
    const int result = Head(&last);
    if (result != L_NET_DONE) return result;
    if (last.status < 200 || last.status > 299 || !last.hasOffset || last.offset != size_ ||
        (last.hasLength && last.length != size_))
      return L_NET_FAILED;
    Show(size_);
    return L_NET_DONE;
  }

 private:
  // Called with bytes handed to the socket as well as bytes confirmed, so the display can drop
  // back after a failed PATCH. An empty file counts as complete, which avoids a division by zero.
  void Show(uint64_t sent) {
    SetTextFormat(cancel_, 1, L"Upload Progress: %u Kb of %u Kb", unsigned(sent / 1024), unsigned(size_ / 1024));
    cancel_.SetProgress(size_ ? double(sent) / double(size_) : 1.0);
  }

  // The status line and the headers; the body, when a small one is
  // announced, read and let go. A larger one is refused.
  int ReadAnswer(LTlsSession& session, lvimeo_detail::LTusAnswer* answer, bool head) {
    using namespace lvimeo_detail;
    char line[260];
    int result = session.ReadLine(cancel_, line, kWaitMs);
    if (result != L_NET_DONE) return result;
    if (ReadTusStatusLine(line, answer) < 0) return L_NET_FAILED;
    LStringA header;
    for (int count = 0;; count++) {
      if (count >= L_HTTP_MAX_HEADER_LINES) return L_NET_FAILED;
      result = session.ReadLine(cancel_, &header, kWaitMs);
      if (result != L_NET_DONE) return result;
      if (header.length == 0) break;
      ReadTusHeader(header.Text(), answer);
    }
    // These answers carry no body whatever Content-Length says: for a HEAD it tells what a GET
    // would bring. Trying to read one would wait for bytes that do not come.
    if (head || answer->status == 204 || answer->status == 304 || answer->status < 200) return L_NET_DONE;
    if (answer->contentLength < 0) {
      // The body runs to the end of the connection: not read, and the
      // connection not used again.
      answer->closes = true;
      return L_NET_DONE;
    }
    if (uint64_t(answer->contentLength) > kMaxTusBody) {
      answer->closes = true;
      answer->malformed = true;
      return L_NET_FAILED;
    }
    uint8_t piece[4096];
    uint64_t left = uint64_t(answer->contentLength);
    // Read to the end so that the next answer on this connection starts at its status line.
    while (left > 0) {
      const size_t want = left < sizeof piece ? size_t(left) : sizeof piece;
      size_t got = 0;
      result = session.ReceiveExactly(cancel_, piece, want, &got, kWaitMs);
      if (result != L_NET_DONE) return result;
      left -= got;
    }
    return L_NET_DONE;
  }

  // One PATCH of `chunk` bytes from the current offset on the open
  // connection.
  int Patch(LTlsSession& session, uint64_t chunk, lvimeo_detail::LTusAnswer* answer) {
    LStringA head;
    // Content-Length commits the request to exactly chunk bytes. Stopping early leaves the
    // connection unusable, so Run lets it go after a failure.
    head.Format("PATCH %s HTTP/1.1\r\nHost: %s\r\nTus-Resumable: 1.0.0\r\nUpload-Offset: %llu\r\n"
                "Content-Length: %llu\r\nContent-Type: application/offset+octet-stream\r\n\r\n",
                path_.Text(), host_.Text(), static_cast<unsigned long long>(offset_),
                static_cast<unsigned long long>(chunk));
    int result = session.SendText(cancel_, head, kWaitMs);
    if (result != L_NET_DONE) return result;
    for (uint64_t done = 0; done < chunk;) {
      if (cancel_.IsCancelled()) return L_NET_CANCELLED;
      Show(offset_ + done);
      // A chunk of 100000 bytes goes out as three pieces of 32768 and one of 1696; buffer_ holds
      // exactly one full piece.
      const uint32_t piece = chunk - done < kPiece ? uint32_t(chunk - done) : kPiece;
      // The seek ties the read to the upload's offset, so a repeated chunk sends the right bytes
      // wherever the last read stopped.
      if (!file_.SeekTo(offset_ + done) || !file_.ReadExactly(buffer_, piece)) {
        unreadable_ = true;
        return L_NET_FAILED;
      }
      result = session.Send(cancel_, buffer_, piece, kWaitMs);
      if (result != L_NET_DONE) return result;
      done += piece;
    }
    Show(offset_ + chunk);
    return ReadAnswer(session, answer, false);
  }

  // Where the upload stands: a HEAD on a connection of its own.
  int Head(lvimeo_detail::LTusAnswer* answer) {
    LTlsSession session;
    int result = OpenHttpsConnection(cancel_, session, host_.Text(), kWaitMs);
    if (result != L_NET_DONE) return result;
    LStringA head;
    head.Format("HEAD %s HTTP/1.0\r\nHost: %s\r\nTus-Resumable: 1.0.0\r\n\r\n", path_.Text(), host_.Text());
    result = session.SendText(cancel_, head, kWaitMs);
    if (result == L_NET_DONE) result = ReadAnswer(session, answer, true);
    session.Close();
    return result;
  }

  LCancelCheck& cancel_;
  LFile& file_;
  uint64_t size_;
  // Borrowed, like cancel_ and file_: the caller's objects have to outlive this one.
  const LStringA& host_;
  const LStringA& path_;
  uint64_t offset_ = 0;
  bool unreadable_ = false;  // the file gave fewer bytes than it had
  uint8_t buffer_[kPiece];
};

// Creates the video: its id and its upload link. A busy server is waited
// for, a refused token forgotten so that the next upload signs in afresh.
int CreateVideo(LCancelCheck& cancel, const LVimeoUploadInfo& info, uint64_t size, LStringA* videoId,
                LStringA* link) {
  LStringA url, headers, json;
  if (!ApiUrl("/me/videos", &url)) return L_NET_FAILED;
  BearerHeaders(info.accessToken, &headers);
  lvimeo_detail::BuildCreateBody(info, size, &json);
  for (int tries = 0;; tries++) {
    LStringA answer;
    LHttpReplyInfo reply;
    LCloudBarKept kept(cancel);
    const int result =
        HttpRequestEx(kept, "POST", url.Text(), nullptr, headers.Text(), nullptr, &json, &answer, "application/json",
                      &reply);
    if (result == L_NET_CANCELLED) return result;
    if (result == L_NET_DONE) {
      if (!lvimeo_detail::ReadCreateAnswer(answer.Text(), videoId, link)) {
        cancel.ReportError(L"Could not start upload to Vimeo.");
        return L_NET_FAILED;
      }
      return L_NET_DONE;
    }
    if (reply.status == 401) {
      wchar_t code[260], token[260];
      // The stored code is read back and written again with an empty token. VimeoSignIn then finds
      // no token and goes through the browser.
      VimeoReadAuth(code, token);
      VimeoWriteAuth(code, L"");
      cancel.ReportError(L"Vimeo did not accept the sign-in. Please sign in to Vimeo again.");
      return L_NET_FAILED;
    }
    // Status 0 means that no HTTP reply came. Such a try and a busy server are repeated, up to
    // kMaxStalls requests in all; another refusal, say a 400, ends at once.
    if ((reply.status == 0 || IsBusy(reply.status)) && tries + 1 < lvimeo_detail::kMaxStalls) {
      if (CloudBusyWait(cancel, reply, tries, lvimeo_detail::kMaxRetryWaitSeconds) == L_NET_CANCELLED)
        return L_NET_CANCELLED;
      continue;
    }
    cancel.ReportError(L"Could not start upload to Vimeo.");
    return L_NET_FAILED;
  }
}

}  // namespace

namespace lvimeo_detail {

void SetPatchBytes(uint64_t bytes) { g_patchBytes = bytes ? bytes : kDefaultPatchBytes; }

void BuildCreateBody(const LVimeoUploadInfo& info, uint64_t size, LStringA* json) {
  // The outer object stays open here and is closed by the last brace of the privacy part, so that
  // the optional members can go in between.
  json->Format("{\"upload\":{\"approach\":\"tus\",\"size\":\"%llu\"}", static_cast<unsigned long long>(size));
  if (info.name && info.name[0]) {
    LUtf8Text utf8(info.name);
    json->AppendFormat(",\"name\":\"%J\"", utf8.Text());
  }
  if (info.description && info.description[0]) {
    LUtf8Text utf8(info.description);
    json->AppendFormat(",\"description\":\"%J\"", utf8.Text());
  }
  const bool password = info.privacy == 3 && info.password && info.password[0];
  if (password) {
    LUtf8Text utf8(info.password);
    json->AppendFormat(",\"password\":\"%J\"", utf8.Text());
  }
  const char* view = info.privacy == 1 ? "nobody" : info.privacy == 2 ? "contacts" : password ? "password" : "anybody";
  json->AppendFormat(",\"privacy\":{\"view\":\"%s\"}}", view);
}

void BuildTokenBody(const char* code, LStringA* json) {
  // OAuth wants the same redirect address here as in the sign-in request, hence the shared
  // constant.
  json->Format("{\"grant_type\":\"authorization_code\",\"code\":\"%J\",\"redirect_uri\":\"%J\"}", code ? code : "",
               kRedirectUri);
}

// The link alone decides the result. The id is the part after the last slash, "/videos/123" giving
// "123"; a missing or overlong one stays empty, and VimeoUploadVideo then returns no address.
bool ReadCreateAnswer(const char* answer, LStringA* videoId, LStringA* uploadLink) {
  videoId->Assign("");
  uploadLink->Assign("");
  LJsonValue root;
  if (!ParseObject(answer, &root)) return false;
  const char* uri = MemberText(&root, "uri");
  const char* slash = strrchr(uri, '/');
  const char* id = slash ? slash + 1 : uri;
  if (strlen(id) <= 259) videoId->Assign(id);
  const LJsonValue* upload = Member(&root, "upload", L_JSON_OBJECT);
  if (!upload) return false;
  uploadLink->Assign(MemberText(upload, "upload_link"));
  return uploadLink->length > 0 && strchr(uploadLink->Text(), '/') != nullptr;
}

bool ReadTokenAnswer(const char* answer, LStringA* token) {
  token->Assign("");
  LJsonValue root;
  if (!ParseObject(answer, &root)) return false;
  const char* text = MemberText(&root, "access_token");
  const size_t n = strlen(text);
  if (n == 0 || n > 259) return false;
  // The token goes into a header line: nothing that would end or split it.
  for (const char* c = text; *c; c++)
    if (static_cast<unsigned char>(*c) <= 32 || static_cast<unsigned char>(*c) >= 127) return false;
  token->Assign(text);
  return true;
}

// Takes the code only if the redirect carries the state that was sent out, since the answer could
// otherwise belong to another sign-in. An empty expected state matches nothing, and a redirect
// without a query fails because its state is empty.
bool ReadAuthRedirect(const wchar_t* received, const char* state, LStringA* code) {
  code->Assign("");
  if (!received || wcslen(received) <= 9) return false;
  const wchar_t* query = wcschr(received, L'?');
  LParamTextA params;
  if (query) {
    LUtf8Text utf8(query + 1);
    if (!params.Parse(utf8.Text())) return false;
  }
  const char* found = params.Find("code", "");
  if (!state || !state[0] || strcmp(params.Find("state", ""), state) != 0) return false;
  const size_t n = strlen(found);
  if (n == 0 || n > 259) return false;
  for (const char* c = found; *c; c++)
    if (static_cast<unsigned char>(*c) < 32 || *c == 127) return false;
  code->Assign(found);
  return true;
}

// Splits at the first slash after the scheme: "host/files/1" gives "host" and "/files/1", and a
// query stays in the path. Both parts go into request headers, so blanks, control characters and
// non-ASCII are refused first. On false both are empty.
bool SplitUploadLink(const char* link, LStringA* host, LStringA* path) {
  host->Assign("");
  path->Assign("");
  if (!link || strlen(link) > 259 || _strnicmp(link, "https://", 8) != 0) return false;
  for (const char* c = link; *c; c++)
    if (static_cast<unsigned char>(*c) <= 32 || static_cast<unsigned char>(*c) >= 127) return false;
  const char* start = link + 8;
  const char* slash = strchr(start, '/');
  if (!slash || !IsHostText(start, size_t(slash - start))) return false;
  for (const char* c = start; c < slash; c++) host->AppendChar(*c);
  path->Assign(slash);
  return true;
}

int ReadTusStatusLine(const char* line, LTusAnswer* answer) {
  int major = 0, minor = 0, status = 0, used = 0;
  // %3d stops after three digits, so "2040" would pass as 204; used marks where reading stopped,
  // and a blank or the end has to stand there. %n does not add to the count of 3.
  if (sscanf(line, "HTTP/%d.%d %3d%n", &major, &minor, &status, &used) != 3 || status < 100 || status > 599 ||
      (line[used] != 0 && line[used] != ' '))
    return -1;
  answer->status = status;
  if (major == 1 && minor == 0) answer->closes = true;
  return status;
}

void ReadTusHeader(const char* line, LTusAnswer* answer) {
  uint64_t number = 0;
  if (const char* value = HeaderValue(line, "Upload-Offset")) {
    if (answer->hasOffset) return;  // the first one counts
    if (ParseDecimal(value, &number)) {
      answer->hasOffset = true;
      answer->offset = number;
    } else {
      answer->malformed = true;
    }
  } else if (const char* value = HeaderValue(line, "Upload-Length")) {
    if (!answer->hasLength && ParseDecimal(value, &number)) {
      answer->hasLength = true;
      answer->length = number;
    }
  } else if (const char* value = HeaderValue(line, "Content-Length")) {
    // contentLength is signed and negative while none was given, so the number must fit int64_t. A
    // repeated length is accepted if equal: 12 and 12 pass, 12 and 13 do not.
    if (ParseDecimal(value, &number) && number <= uint64_t(INT64_MAX) &&
        (answer->contentLength < 0 || uint64_t(answer->contentLength) == number)) {
      answer->contentLength = int64_t(number);
    } else {
      // Two lengths that differ, or none readable: the body cannot be
      // found, so the connection goes.
      answer->malformed = true;
      answer->closes = true;
    }
  } else if (const char* value = HeaderValue(line, "Retry-After")) {
    // A date in this header is not a plain number and leaves the field as it was. The cap also
    // keeps the value within int.
    if (ParseDecimal(value, &number)) answer->retryAfterSeconds = number > 86400 ? 86400 : int(number);
  } else if (const char* value = HeaderValue(line, "Connection")) {
    if (_stricmp(value, "close") == 0) answer->closes = true;
  } else if (HeaderValue(line, "Transfer-Encoding")) {
    // Chunked bodies are not decoded; without a Content-Length, ReadAnswer leaves the body unread
    // and the connection is given up.
    answer->closes = true;
  }
}

bool PatchMovedTo(const LTusAnswer& answer, uint64_t offset, uint64_t length, uint64_t* next) {
  *next = offset;
  if (!answer.hasOffset) return true;  // no progress said
  // For a PATCH of 500 bytes at 1000, offsets from 1000 to 1500 are possible; 999 and 1501 are
  // not. The first test keeps the subtraction from wrapping.
  if (answer.offset < offset || answer.offset - offset > length) return false;
  *next = answer.offset;
  return true;
}

}  // namespace lvimeo_detail

bool VimeoAvailable() {
  LStringA id;
  LString secret;
  return ClientId(&id) && ReadSettingEncryptedString(kSection, L"ClientSecret", &secret) && secret.length > 0;
}

// Both buffers must hold 260 characters. A value that is missing or longer than 259 comes back
// empty, which VimeoSignIn takes as not signed in.
void VimeoReadAuth(wchar_t* code260, wchar_t* token260) {
  LString code, token;
  code260[0] = token260[0] = 0;
  if (ReadSettingEncryptedString(kVimeoAuthSection, L"AuthCode", &code) && code.length <= 259)
    wcscpy(code260, code.Text());
  if (ReadSettingEncryptedString(kVimeoAuthSection, L"AccessToken", &token) && token.length <= 259)
    wcscpy(token260, token.Text());
}

bool VimeoWriteAuth(const wchar_t* code, const wchar_t* token) {
  // Both writes run even if the first fails; a single && expression would skip the second.
  const bool a = WriteSettingEncryptedString(kVimeoAuthSection, L"AuthCode", LString(code ? code : L""));
  const bool b = WriteSettingEncryptedString(kVimeoAuthSection, L"AccessToken", LString(token ? token : L""));
  return a && b;
}

int VimeoAuthorize(LCancelCheck& cancel, wchar_t* code260) {
  code260[0] = 0;
  LStringA id, url;
  char state[64];
  if (!ClientId(&id) || !ApiUrl("/oauth/authorize", &url)) {
    cancel.ReportError(L"Vimeo is not available: its application settings are missing.");
    return L_NET_FAILED;
  }
  // A random state ties the answer to this sign-in.
  if (!MakeSignInState(state)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_NET_FAILED;
  }
  LStringA address;
  address.Format("%s?client_id=%U&response_type=code&redirect_uri=%U&scope=upload&state=%s", url.Text(), id.Text(),
                 kRedirectUri, state);
  LString wide;
  wide.AssignUtf8(address.Text());
  LString received;
  const int signIn = RunBrowserSignIn(cancel, L"vimeoauth", wide.Text(), &received);
  if (signIn != L_NET_DONE) return signIn;
  if (received.length <= 9) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_NET_FAILED;
  }
  LStringA code;
  if (!lvimeo_detail::ReadAuthRedirect(received.Text(), state, &code)) return L_NET_FAILED;
  CopyOut(code260, code.Text());
  return code260[0] ? L_NET_DONE : L_NET_FAILED;
}

// Trades the one-time code for an access token. Client id and secret, joined by a colon and
// encoded in base64, identify the application in a Basic header.
int VimeoRequestToken(LCancelCheck& cancel, wchar_t* token260, const wchar_t* code) {
  token260[0] = 0;
  LStringA id, url;
  LString secret;
  if (!ClientId(&id) || !ReadSettingEncryptedString(kSection, L"ClientSecret", &secret) || !secret.length ||
      !ApiUrl("/oauth/access_token", &url)) {
    cancel.ReportError(L"Vimeo is not available: its application settings are missing.");
    return L_NET_FAILED;
  }
  LUtf8Text secretUtf8(secret), codeUtf8(code ? code : L"");
  LStringA pair, encoded, headers, json, answer;
  pair.Format("%s:%s", id.Text(), secretUtf8.Text());
  if (!Base64EncodeA(&encoded, pair.Text(), size_t(pair.length), L_BASE64_NO_LINE_BREAKS)) return L_NET_FAILED;
  headers.Format("Authorization: basic %s\r\n%s", encoded.Text(), kAccept);
  lvimeo_detail::BuildTokenBody(codeUtf8.Text(), &json);
  LHttpReplyInfo reply;
  LProgressRange range(cancel, 0, 0.9);
  const int result =
      HttpRequestEx(range, "POST", url.Text(), nullptr, headers.Text(), nullptr, &json, &answer, "application/json",
                    &reply);
  if (result == L_NET_CANCELLED) return result;
  LStringA token;
  if (result != L_NET_DONE || !lvimeo_detail::ReadTokenAnswer(answer.Text(), &token)) return L_NET_FAILED;
  CopyOut(token260, token.Text());
  return token260[0] ? L_NET_DONE : L_NET_FAILED;
}

int VimeoVerifyToken(LCancelCheck& cancel, const wchar_t* token) {
  LStringA url, headers, answer;
  if (!ApiUrl("/oauth/verify", &url)) return L_NET_FAILED;
  BearerHeaders(token, &headers);
  int status = 0;
  LHttpReplyInfo reply;
  LProgressRange range(cancel, 0, 0.9);
  const int result = HttpGetEx(range, url.Text(), nullptr, headers.Text(), nullptr, &answer, &status, false, &reply);
  if (result == L_NET_CANCELLED) return result;
  // Without an HTTP status the transport error is passed on; once a reply came, 200 is a yes and
  // other codes are a refusal.
  if (reply.status == 0 && result != L_NET_DONE) return result;
  return reply.status == 200 ? L_NET_DONE : L_NET_FAILED;
}

// Uses the stored sign-in if it holds, else runs a new one. *signedIn turns true only when code
// and token are both in hand and, after a new sign-in, stored.
int VimeoSignIn(LCancelCheck& cancel, bool* signedIn) {
  *signedIn = false;
  wchar_t code[260], token[260];
  VimeoReadAuth(code, token);
  if (token[0]) {
    cancel.SetText(L"Sign in", 0);
    const int verified = VimeoVerifyToken(cancel, token);
    if (verified == L_NET_CANCELLED) return verified;
    if (verified != L_NET_DONE) token[0] = 0;  // refused or unreachable: signed in afresh
  }
  // After a refused token the old code is not tried again, as an authorization code can be
  // redeemed once.
  if (code[0] && token[0]) {
    *signedIn = true;
    return L_NET_DONE;
  }
  if (!VimeoAvailable()) {
    cancel.ReportError(L"Vimeo is not available: its application settings are missing.");
    return L_NET_FAILED;
  }
  cancel.SetText(L"Sign in", 0);
  int result = VimeoAuthorize(cancel, code);
  if (result == L_NET_DONE) result = VimeoRequestToken(cancel, token, code);
  if (result != L_NET_DONE) return result;
  if (!VimeoWriteAuth(code, token)) {
    cancel.ReportError(L"The Vimeo sign-in could not be stored safely.");
    return L_NET_FAILED;
  }
  *signedIn = true;
  return L_NET_DONE;
}

int VimeoUploadVideo(LCancelCheck& cancel, wchar_t* videoUrl260, const LVimeoUploadInfo& info) {
  videoUrl260[0] = 0;
  LStringA videoHost;
  // Tested before anything is sent, so that a bad setting does not leave a video created on the
  // server with no address to return.
  if (!HostSetting(L"VideoHost", L"vimeo.com", &videoHost)) {
    cancel.ReportError(L"The Vimeo server is not available: its setting is not a host name.");
    return L_NET_FAILED;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!info.filePath || !GetFileAttributesExW(info.filePath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    cancel.ReportError(L"File is invalid");
    return L_NET_FAILED;
  }
  // The halves join to 64 bits: high 1 and low 0 make 4294967296. This size stands for the whole
  // upload; a file that shrinks later fails in Patch, and bytes added later are not sent.
  const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  cancel.SetText(L"Uploading Video...", 0);
  cancel.BeginIndeterminate();
  LStringA videoId, link, host, path;
  int result = CreateVideo(cancel, info, size, &videoId, &link);
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) return result;
  if (!lvimeo_detail::SplitUploadLink(link.Text(), &host, &path)) {
    cancel.ReportError(L"Could not start upload to Vimeo.");
    return L_NET_FAILED;
  }
  LFile file;
  if (!file.OpenForRead(info.filePath, kWaitMs)) {
    cancel.ReportError(L"File is invalid");
    return L_NET_FAILED;
  }
  cancel.SetProgress(0);
  TusUpload upload(cancel, file, size, host, path);
  result = upload.Run();
  if (result != L_NET_DONE) return result;
  // The upload has succeeded even without an id; the caller then gets L_NET_DONE and an empty
  // videoUrl260.
  if (videoId.length) {
    LStringA address;
    address.Format("https://%s/%U", videoHost.Text(), videoId.Text());
    CopyOut(videoUrl260, address.Text());
  }
  return L_NET_DONE;
}
