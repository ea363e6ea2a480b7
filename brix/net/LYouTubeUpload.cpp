// YouTube uploads: the sign-in and channel check, the resumable session with
// its chunks and resumes, and the wait for the service's processing.
#include <winsock2.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LSettings.h"
#include "net/LGoogleAuth.h"
#include "net/LHttpClient.h"
#include "net/LRedirectListener.h"
#include "net/LSocket.h"
#include "net/LYouTubeUpload.h"

// The sign-in, the renewal and the token reads here all pass this one name. With different names,
// the token that YouTubeRefreshSignIn renews would not be found by the read that follows it in
// Recover.
const wchar_t kYouTubeAuthSection[] = L"YouTubeAuthCache";
// The "+" is a URL-encoded space, which separates the two scopes. The channel check and the status
// polls need the first, creating a video the second.
const wchar_t kYouTubeScopes[] =
    L"https://www.googleapis.com/auth/youtube.readonly+https://www.googleapis.com/auth/youtube.upload";

namespace {

const wchar_t kHostSection[] = L"YouTube";
const wchar_t kStatusFailed[] = L"Failed to check YouTube processing status.";
// SendFile reads this once at its start, so a change through SetChunkBytes takes effect with the
// next file, not in the middle of one.
uint64_t g_chunkBytes = lyoutube_detail::kDefaultChunkBytes;

// A server from its setting: "host[:port]" (a leading "https://" and a
// closing "/" are let go). False for anything else, so that no request goes
// anywhere but over TLS to a plain host.
bool HostSetting(const wchar_t* name, const wchar_t* fallback, LStringA* host) {
  wchar_t text[260];
  ReadSetting(kHostSection, name, fallback, text);
  const wchar_t* start = _wcsnicmp(text, L"https://", 8) == 0 ? text + 8 : text;
  size_t n = wcslen(start);
  while (n > 0 && start[n - 1] == L'/') n--;
  if (n == 0) return false;
  host->Assign("");
  for (size_t i = 0; i < n; i++) {
    const wchar_t c = start[i];
    // The test against 128 is needed because iswalnum also takes letters beyond ASCII, which the
    // cast to char would mangle. Colons and brackets let a port or an IPv6 address through; "/",
    // "?" and "@" are refused, so a setting can't add a path, a query or a user name. After a
    // refusal *host holds only the characters before the bad one and must not be used.
    if (!(iswalnum(c) && c < 128) && c != L'.' && c != L'-' && c != L':' && c != L'[' && c != L']') return false;
    host->AppendChar(char(c));
  }
  return true;
}

// The key of the status queries, URL-encoded after "&key=", or "" when no
// key is set.
void KeyQuery(LStringA* query) {
  wchar_t key[260];
  ReadSetting(kHostSection, L"ApiKey", L"", key);
  query->Assign("");
  if (key[0]) {
    LUtf8Text utf8(key);
    // The text begins with "&", so it can only follow a query that already has a parameter.
    query->Format("&key=%U", utf8.Text());
  }
}

// Only an object counts as read; a bare list or text is refused even when it is valid JSON, since
// the lookups below start from named members.
bool ParseObject(const char* answer, LJsonValue* root) {
  LNeverCancel quiet;
  return LJsonValue::ParseA(root, quiet, answer) == L_DONE && root->type == L_JSON_OBJECT;
}

// Null for a null value, a missing member or one of another type. Calls can therefore be nested
// along a path, with a single null test at the end.
const LJsonValue* Member(const LJsonValue* value, const char* name, int32_t type) {
  if (!value || value->type != L_JSON_OBJECT) return nullptr;
  const LJsonValue* member = value->FindMemberA(name);
  return member && member->type == type ? member : nullptr;
}

// Gives "" instead of null, so callers test the first character. The text belongs to the parsed
// tree and must not be used after its root is gone.
const char* MemberText(const LJsonValue* value, const char* name) {
  const LJsonValue* member = Member(value, name, L_JSON_STRING);
  return member ? member->text.Text() : "";
}

// A count the service writes as a number or as a decimal string; -1 when
// neither.
double MemberCount(const LJsonValue* value, const char* name) {
  // numberKind tells which field holds the number: whole numbers are kept as an integer, others as
  // a double.
  if (const LJsonValue* number = Member(value, name, L_JSON_NUMBER))
    return number->numberKind == L_JSON_INT64 ? double(number->value.integer) : number->value.number;
  const char* text = MemberText(value, name);
  // Testing for a digit first turns "", "-3" and "abc" into -1; strtod alone would read "abc" as
  // 0, a count that looks real.
  if (!isdigit(uint8_t(text[0]))) return -1;
  return strtod(text, nullptr);
}

const LJsonValue* FirstItem(const LJsonValue& root) {
  const LJsonValue* items = Member(&root, "items", L_JSON_ARRAY);
  return items && items->elements.count > 0 ? &items->elements[0] : nullptr;
}

// Passes waits, cancels, texts and errors on; the caller's bar stays: for
// the token renewal in the middle of the transfer and for the status polls,
// whose bar shows the processing.
class BarKept : public LCancelCheckForwarder {
 public:
  using LCancelCheckForwarder::LCancelCheckForwarder;
  void SetProgress(double) override {}
  void BeginIndeterminate() override {}
  void EndIndeterminate() override {}
};

// A chunk's request shows its bytes as their share of the whole file.
class ChunkBar : public BarKept {
 public:
  ChunkBar(LCancelCheck& target, uint64_t offset, uint64_t length, uint64_t size)
      : BarKept(target), offset_(offset), length_(length), size_(size) {}
  void SetProgress(double fraction) override {
    // With offset 50, length 25 and size 100, a request that is half sent shows (50 + 12.5) / 100
    // = 0.625. The test for zero keeps an empty file from dividing by zero. Target() goes past the
    // empty SetProgress of BarKept to the caller's bar.
    if (size_) Target().SetProgress((double(offset_) + fraction * double(length_)) / double(size_));
  }

 private:
  uint64_t offset_, length_, size_;
};

// One upload: the token it sends, and what its retries have used up.
class Uploader {
 public:
  // A null token is sent as an empty one; a 401 answer then makes Recover fetch a renewed token.
  Uploader(LCancelCheck& cancel, const wchar_t* token) : cancel_(cancel) {
    LUtf8Text utf8(token ? token : L"");
    token_.Assign(utf8.Text());
  }

  // The request with the bearer token and the extra header lines.
  int Send(LCancelCheck& cancel, const char* method, const char* url, const char* extra,
           const LHttpFileRange* file, const LStringA* body, const char* contentType, LStringA* answer,
           LHttpReplyInfo* reply) {
    LStringA headers;
    // The line break is added only when extra lines follow, since an empty line would end the
    // header block early. For the same reason, extra is passed without a line break at its end.
    headers.Format("Authorization: Bearer %s%s%s", token_.Text(), extra && extra[0] ? "\r\n" : "",
                   extra ? extra : "");
    return HttpRequestEx(cancel, method, url, nullptr, headers.Text(), file, body, answer, contentType, reply);
  }

  // After a request that failed: renews a refused token once, waits for a
  // busy server or a broken connection. *again when the request may go
  // once more; otherwise the result to end with.
  int Recover(const LHttpReplyInfo& reply, bool* again) {
    *again = false;
    // Tested before the busy cases, so a refused token neither waits nor uses up one of the
    // stalls.
    if (reply.status == 401) {
      // A second refusal with no progress in between means that the new token doesn't help either.
      // Moved clears the flag, so a long upload can outlive several tokens.
      if (renewed_) return L_NET_FAILED;
      renewed_ = true;
      BarKept kept(cancel_);
      const int result = YouTubeRefreshSignIn(kept);
      if (result == L_NET_CANCELLED) return result;
      LString fresh;
      // The renewal reports only success or failure; the new token has to be read back from where
      // the sign-in is kept.
      if (result != L_NET_DONE || !GoogleGetAccessToken(kYouTubeAuthSection, &fresh)) return L_NET_FAILED;
      LUtf8Text utf8(fresh);
      token_.Assign(utf8.Text());
      *again = true;
      return L_NET_DONE;
    }
    // Status 0 means that no answer came at all, which is treated like a busy server.
    const bool busy = reply.status == 0 || reply.status == 429 || (reply.status >= 500 && reply.status <= 599);
    // The counter goes up only for busy answers, because || skips it for the rest. It is at least
    // 1 from here on, which the shift below relies on.
    if (!busy || ++stalls_ >= lyoutube_detail::kMaxStalls) return L_NET_FAILED;
    // A wait named by the server wins, even one of 0 seconds; a negative value means it named
    // none. Otherwise the wait doubles with each stall in a row: 1, 2, 4, 8 seconds, up to the
    // limit below.
    int seconds = reply.retryAfterSeconds >= 0 ? reply.retryAfterSeconds : 1 << (stalls_ - 1);
    if (seconds > lyoutube_detail::kMaxRetryWaitSeconds) seconds = lyoutube_detail::kMaxRetryWaitSeconds;
    SetTextFormat(cancel_, 1,
                  reply.status ? L"YouTube is busy; trying again in %d s..."
                               : L"The connection to YouTube broke; trying again in %d s...",
                  seconds);
    if (seconds > 0 && cancel_.Wait(DWORD(seconds) * 1000) == L_WAIT_CANCELLED) return L_NET_CANCELLED;
    // A wait of 0 seconds skips the call above, so a cancel has to be looked for here as well.
    if (cancel_.IsCancelled()) return L_NET_CANCELLED;
    *again = true;
    return L_NET_DONE;
  }

  // An answer that moved the upload on: the retries start afresh.
  void Moved() {
    // Both limits count failures in a row, not failures over the whole upload.
    stalls_ = 0;
    renewed_ = false;
  }
  // Counts on the same counter as the busy answers in Recover, so refused chunks and busy answers
  // together reach kMaxStalls.
  int Stalled() { return ++stalls_; }
  const LStringA& Token() const { return token_; }

 private:
  LCancelCheck& cancel_;
  LStringA token_;
  int stalls_ = 0;
  bool renewed_ = false;
};

// Starts the session: its address in *session.
int StartSession(LCancelCheck& cancel, Uploader& uploader, const LStringA& apiHost, const LStringA& json,
                 uint64_t size, LStringA* session) {
  LStringA url, extra;
  // The part list has to name the same two objects that BuildMetadata writes, "snippet" and
  // "status".
  url.Format("https://%s/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", apiHost.Text());
  extra.Format("X-Upload-Content-Length: %llu\r\nX-Upload-Content-Type: video/*",
               static_cast<unsigned long long>(size));
  for (;;) {
    // Set again on each pass, because Recover replaces the line with its waiting text.
    cancel.SetText(L"Sending upload request.", 1);
    LStringA answer;
    LHttpReplyInfo reply;
    BarKept kept(cancel);
    const int result = uploader.Send(kept, "POST", url.Text(), extra.Text(), nullptr, &json,
                                     "application/json; charset=UTF-8", &answer, &reply);
    if (result == L_NET_CANCELLED) return result;
    if (result == L_NET_DONE) {
      // The session's address comes in the Location header; the body of a successful answer isn't
      // used.
      session->Assign(reply.location.Text());
      // The token goes with every chunk: only to the API host, over TLS.
      if (!lyoutube_detail::IsSessionAddressOf(session->Text(), apiHost.Text())) return L_NET_FAILED;
      uploader.Moved();
      return L_NET_DONE;
    }
    bool again = false;
    const int recovered = uploader.Recover(reply, &again);
    if (again) continue;
    // An error body can be read only if the server answered. With status 0 the failure is returned
    // without a message from here, and a cancel during the wait isn't reported either.
    if (recovered == L_NET_FAILED && reply.status != 0) {
      LStringA reason;
      lyoutube_detail::ErrorReason(answer.Text(), &reason);
      if (reason.length) {
        LString wide;
        wide.AssignUtf8(reason.Text());
        ReportErrorFormat(cancel, L"Could not start upload to YouTube.\r\n\r\nError code: %s", wide.Text());
      } else {
        cancel.ReportError(L"Could not start upload to YouTube.");
      }
    }
    return recovered;
  }
}

// Sends the file to the session from where the session stands; the final
// answer (the video resource) in *video.
int SendFile(LCancelCheck& cancel, Uploader& uploader, const char* session, const wchar_t* path, uint64_t size,
             LStringA* video) {
  using namespace lyoutube_detail;
  const uint64_t chunkBytes = g_chunkBytes;
  uint64_t offset = 0;
  bool ask = false;  // ask the session what it holds before sending on
  const LStringA empty("");
  for (;;) {
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
    LStringA answer, range, extra;
    LHttpReplyInfo reply;
    int result;
    if (ask) {
      ContentRange(0, 0, size, &range);
      extra.Format("Content-Range: %s", range.Text());
      BarKept kept(cancel);
      result = uploader.Send(kept, "PUT", session, extra.Text(), nullptr, &empty, nullptr, &answer, &reply);
    } else {
      // The length is 0 for an empty file, and also when the session holds every byte but still
      // answered 308. The request then has the form of the query above, but it counts as a stall
      // if nothing moves.
      const uint64_t length = ChunkLength(offset, size, chunkBytes);
      ContentRange(offset, length, size, &range);
      extra.Format("Content-Range: %s", range.Text());
      LHttpFileRange part;
      part.path = path;
      part.offset = offset;
      part.length = length;
      ChunkBar bar(cancel, offset, length, size);
      // Exactly one of file part and body is given, so a request without bytes still has an empty
      // body.
      result = uploader.Send(bar, "PUT", session, extra.Text(), length ? &part : nullptr, length ? nullptr : &empty,
                             "video/*", &answer, &reply);
    }
    if (result == L_NET_CANCELLED) return result;
    // This can also answer a query: if the last chunk arrived but its answer was lost, the query
    // brings the video resource.
    if (result == L_NET_DONE) {
      video->Assign(answer.Text());
      cancel.SetProgress(1);
      return L_NET_DONE;
    }
    // 308 is the normal answer to a chunk that isn't the last, though the request counts as not
    // done. It must be handled before Recover, which would end the upload on it.
    if (reply.status == 308) {
      uint64_t next = 0;
      // Without a "Range" header nothing is held and next stays 0. A header that can't be read
      // ends the upload, as the place to go on from would be a guess.
      if (!ParseKeptRange(reply.range.Text(), size, &next)) return L_NET_FAILED;
      // The session may keep only part of a chunk: if 0-99 was sent and 0-49 kept, the next chunk
      // starts at 50. A query that finds nothing new isn't counted, since Recover has already
      // dealt with the failure that led to it.
      if (next > offset) {
        uploader.Moved();
      } else if (!ask && uploader.Stalled() >= kMaxStalls) {
        // The session keeps refusing what it is sent.
        return L_NET_FAILED;
      }
      // The session's word always wins, even when it lies behind what was sent.
      offset = next;
      ask = false;
      if (size) cancel.SetProgress(double(offset) / double(size));
      continue;
    }
    // The session itself is gone, so neither waiting nor a new token would bring it back.
    if (reply.status == 404 || reply.status == 410) {
      cancel.ReportError(L"The YouTube upload session has ended. Please upload the video again.");
      return L_NET_FAILED;
    }
    bool again = false;
    const int recovered = uploader.Recover(reply, &again);
    if (!again) return recovered;
    // After a failed request it is unknown how many of its bytes arrived, so the next pass asks
    // before it sends.
    ask = true;
  }
}

// Waits until the service has processed the video.
int WaitForProcessing(LCancelCheck& cancel, Uploader& uploader, const LStringA& apiHost, const char* videoId,
                      const wchar_t* videoUrl) {
  cancel.SetText(L"Waiting for YouTube to process video...", 0);
  // The bar that showed the transfer starts over for the processing.
  cancel.SetProgress(0);
  LStringA url, query, key;
  url.Format("https://%s/youtube/v3/videos", apiHost.Text());
  KeyQuery(&key);
  query.Format("part=status,processingDetails&id=%U%s", videoId, key.Text());
  // These two keep the last known states from one poll to the next; ReadProcessingStatus needs
  // them to judge an answer that lists no video.
  LStringA processing(""), upload("");
  for (int pass = 0;; pass++) {
    // The first poll goes out at once, later ones after a second. The number of polls has no
    // limit, so cancelling is the user's way out of a long wait.
    if (pass > 0 && cancel.Wait(1000) == L_WAIT_CANCELLED) return L_NET_CANCELLED;
    LStringA answer, headers;
    // Built anew on each pass, because Recover may have replaced the token.
    headers.Format("Authorization: Bearer %s", uploader.Token().Text());
    LHttpReplyInfo reply;
    BarKept kept(cancel);
    const int result = HttpGetEx(kept, url.Text(), query.Text(), headers.Text(), nullptr, &answer, nullptr, false,
                                 &reply);
    if (result == L_NET_CANCELLED) return result;
    if (result != L_NET_DONE) {
      bool again = false;
      const int recovered = uploader.Recover(reply, &again);
      if (again) continue;
      if (recovered == L_NET_FAILED) cancel.ReportError(kStatusFailed);
      return recovered;
    }
    uploader.Moved();
    // A negative value leaves the bar where it is when the answer tells no progress.
    double progress = -1;
    LString message;
    const int read = lyoutube_detail::ReadProcessingStatus(answer.Text(), &processing, &upload, &progress, &message);
    if (progress >= 0) cancel.SetProgress(progress);
    // 0 is finished, 3 means wait on, 4 means that processing failed or the video vanished. What
    // remains is 2: an answer without the needed fields, or a video turned down, which alone fills
    // the message.
    if (read == 0) return L_NET_DONE;
    if (read == 3) continue;
    if (read == 4) {
      ReportErrorFormat(cancel, L"YouTube processing failed. Please check the video page for more details: %s",
                        videoUrl);
    } else {
      cancel.ReportError(message.length ? message.Text() : kStatusFailed);
    }
    return L_NET_FAILED;
  }
}

}  // namespace

namespace lyoutube_detail {

void SetChunkBytes(uint64_t bytes) {
  // Rounds down to whole quanta, which the resumable protocol asks of each chunk but the last.
  // Less than one quantum becomes 0 and selects the default.
  bytes -= bytes % kChunkQuantum;
  g_chunkBytes = bytes ? bytes : kDefaultChunkBytes;
}

void BuildMetadata(const wchar_t* title, const wchar_t* description, const wchar_t* tags, const wchar_t* categoryId,
                   int32_t privacy, LStringA* json) {
  LString escapedTitle, escapedDescription, escapedTags;
  // The texts are escaped twice: for XML here, then for JSON by %J. A title "a<b" is therefore
  // sent as "a&lt;b". The category gets only the JSON step.
  XmlEscapeText(title, &escapedTitle);
  XmlEscapeText(description, &escapedDescription);
  XmlEscapeText(tags, &escapedTags);
  LUtf8Text titleUtf8(escapedTitle), descriptionUtf8(escapedDescription), categoryUtf8(categoryId ? categoryId : L"");
  json->Format("{\"snippet\":{\"title\":\"%J\",\"description\":\"%J\",\"tags\":[", titleUtf8.Text(),
               descriptionUtf8.Text());
  // Splitting after the escaping is harmless, because no entity contains a comma. " red , blue
  // sky" becomes "red","blue sky"; an empty text leaves the list empty.
  const wchar_t* text = escapedTags.Text();
  if (text[0]) {
    for (const wchar_t* p = text;;) {
      const wchar_t* end = wcschr(p, L',');
      const wchar_t* stop = end ? end : p + wcslen(p);
      const wchar_t* first = p;
      while (first < stop && *first >= 1 && *first <= 32) first++;
      while (stop > first && stop[-1] >= 1 && stop[-1] <= 32) stop--;
      LString item;
      item.Assign(L"");
      for (const wchar_t* c = first; c < stop; c++) item.AppendChar(*c);
      LUtf8Text utf8(item);
      json->AppendFormat("%s\"%J\"", p == text ? "" : ",", utf8.Text());
      if (!end) break;
      p = end + 1;
    }
  }
  // 1 is private and 2 unlisted; every other value makes the video public.
  const char* status = privacy == 1 ? "private" : privacy == 2 ? "unlisted" : "public";
  json->AppendFormat("],\"categoryId\":\"%J\"},\"status\":{\"privacyStatus\":\"%s\"}}", categoryUtf8.Text(), status);
}

bool ParseKeptRange(const char* value, uint64_t size, uint64_t* next) {
  *next = 0;
  // No header means that the session holds nothing yet, which is a valid answer and not an error.
  if (!value || !value[0]) return true;
  // Only a range that starts at byte 0 is taken. "bytes=0-262143" names the last byte held, so the
  // next one to send is 262144.
  if (_strnicmp(value, "bytes=0-", 8) != 0) return false;
  const char* digits = value + 8;
  if (!isdigit(uint8_t(*digits))) return false;
  uint64_t last = 0;
  for (; isdigit(uint8_t(*digits)); digits++) {
    const uint64_t d = uint64_t(*digits - '0');
    // Tested before the multiplication, since an overflow would wrap round to a small, believable
    // number.
    if (last > (UINT64_MAX - d) / 10) return false;
    last = last * 10 + d;
  }
  while (*digits == ' ' || *digits == '\t') digits++;
  // The last byte must lie inside the file. This keeps *next at or below size, and the addition
  // below can't overflow.
  if (*digits || last >= size) return false;
  *next = last + 1;
  return true;
}

uint64_t ChunkLength(uint64_t offset, uint64_t size, uint64_t chunkBytes) {
  // With size 1000 and chunks of 400, the offsets 0, 400, 800 and 1000 give 400, 400, 200 and 0. A
  // chunk size of 0 means all that is left.
  if (offset >= size) return 0;
  const uint64_t left = size - offset;
  return chunkBytes && chunkBytes < left ? chunkBytes : left;
}

void ContentRange(uint64_t offset, uint64_t length, uint64_t size, LStringA* out) {
  // Handled apart because the last byte is offset + length - 1, which would wrap for offset 0.
  // Offset 400 and length 400 of 1000 give "bytes 400-799/1000".
  if (length == 0) {
    out->Format("bytes */%llu", static_cast<unsigned long long>(size));
  } else {
    out->Format("bytes %llu-%llu/%llu", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(offset + length - 1), static_cast<unsigned long long>(size));
  }
}

bool IsSessionAddressOf(const char* location, const char* apiHost) {
  if (!location || _strnicmp(location, "https://", 8) != 0) return false;
  // Spaces, control characters and bytes beyond ASCII are refused, since the address goes into the
  // request line, which they would break up.
  for (const char* c = location; *c; c++)
    if (uint8_t(*c) <= 32 || uint8_t(*c) >= 127) return false;
  const char* host = location + 8;
  const size_t n = strlen(apiHost);
  return n > 0 && _strnicmp(host, apiHost, n) == 0 && host[n] == '/';
}

void ErrorReason(const char* answer, LStringA* reason) {
  reason->Assign("");
  LJsonValue root;
  if (!ParseObject(answer, &root)) return;
  // From {"error":{"errors":[{"reason":"quotaExceeded"}]}} this takes "quotaExceeded". A missing
  // step on the way leaves the reason empty.
  const LJsonValue* errors = Member(Member(&root, "error", L_JSON_OBJECT), "errors", L_JSON_ARRAY);
  if (!errors || errors->elements.count == 0) return;
  reason->Assign(MemberText(&errors->elements[0], "reason"));
}

int ReadProcessingStatus(const char* answer, LStringA* processing, LStringA* upload, double* progress,
                         LString* message) {
  message->Assign(L"");
  LJsonValue root;
  if (!ParseObject(answer, &root)) return 2;
  const LJsonValue* items = Member(&root, "items", L_JSON_ARRAY);
  if (!items) return 2;
  if (items->elements.count == 0) {
    // Listed while processing and gone now: the service dropped it.
    if (strcmp(processing->Text(), "processing") == 0) return 4;
  } else {
    const LJsonValue* item = &items->elements[0];
    const char* state = MemberText(Member(item, "processingDetails", L_JSON_OBJECT), "processingStatus");
    if (!state[0]) return 2;
    processing->Assign(state);
    if (strcmp(state, "processing") == 0) {
      const LJsonValue* parts =
          Member(Member(item, "processingDetails", L_JSON_OBJECT), "processingProgress", L_JSON_OBJECT);
      const double done = MemberCount(parts, "partsProcessed");
      const double total = MemberCount(parts, "partsTotal");
      if (done >= 0 && total > 0) {
        // 3 of 4 parts show 0.75. The cap at 0.95 leaves room for the 0.98 that is set once
        // processing has succeeded.
        double share = done / total;
        *progress = share < 0 ? 0 : share > 0.95 ? 0.95 : share;
      }
    } else if (strcmp(state, "succeeded") == 0) {
      *progress = 0.98;
      const LJsonValue* status = Member(item, "status", L_JSON_OBJECT);
      const char* uploadStatus = MemberText(status, "uploadStatus");
      if (!uploadStatus[0]) return 2;
      upload->Assign(uploadStatus);
      if (strcmp(uploadStatus, "processed") == 0) return 0;
      // A video the service turned down ends the wait with its reason.
      const bool failed = strcmp(uploadStatus, "failed") == 0;
      if (failed || strcmp(uploadStatus, "rejected") == 0) {
        // Each kind of refusal keeps its reason under its own name. Without one the message stays
        // empty and the caller shows its general text.
        const char* reason = MemberText(status, failed ? "failureReason" : "rejectionReason");
        if (!reason[0]) return 2;
        LString wide;
        wide.AssignUtf8(reason);
        message->Format(failed ? L"Video uploading failed. Failure reason: %s"
                               : L"Video is rejected by YouTube. Rejection reason: %s",
                        wide.Text());
        return 2;
      }
    } else if (strcmp(state, "failed") == 0 || strcmp(state, "terminated") == 0) {
      // Processing that stopped never finishes: waiting on would last
      // until the user gives up.
      return 4;
    }
  }
  if (strcmp(processing->Text(), "processing") == 0) return 3;
  // Processing that succeeded is enough when the upload status still reads "uploaded". With
  // nothing known yet, both texts are empty and the wait goes on.
  return strcmp(upload->Text(), "uploaded") == 0 ? 0 : 3;
}

}  // namespace lyoutube_detail

void XmlEscapeText(const wchar_t* text, LString* out) {
  // Clears the target before reading, so text must not point into *out.
  out->Assign(L"");
  for (const wchar_t* c = text ? text : L""; *c; c++) {
    switch (*c) {
      case L'"': out->AppendString(LString(L"&quot;")); break;
      case L'&': out->AppendString(LString(L"&amp;")); break;
      case L'<': out->AppendString(LString(L"&lt;")); break;
      case L'>': out->AppendString(LString(L"&gt;")); break;
      default: out->AppendChar(*c);
    }
  }
}

int XmlEscapedLength(const wchar_t* text) {
  int n = 0;
  // Has to match XmlEscapeText character for character: "a<b&c" counts 1 + 4 + 1 + 5 + 1 = 12, the
  // length of "a&lt;b&amp;c".
  for (const wchar_t* c = text ? text : L""; *c; c++)
    n += *c == L'"' ? 6 : *c == L'&' ? 5 : (*c == L'<' || *c == L'>') ? 4 : 1;
  return n;
}

int YouTubeRefreshSignIn(LCancelCheck& cancel) {
  return GoogleRefreshAccessToken(cancel, kYouTubeAuthSection, kYouTubeScopes);
}

// False alone doesn't say why. *result tells a cancel or a failed request from an answer that
// simply showed no linked channel; it may be null when the caller doesn't care.
bool YouTubeHasChannel(LCancelCheck& cancel, int* result) {
  int ignored = 0;
  int& said = result ? *result : ignored;
  LStringA host;
  if (!HostSetting(L"ApiHost", L"www.googleapis.com", &host)) {
    said = L_NET_FAILED;
    return false;
  }
  LString token;
  GoogleGetAccessToken(kYouTubeAuthSection, &token);
  LUtf8Text tokenUtf8(token);
  LStringA url, query, key, headers, answer;
  url.Format("https://%s/youtube/v3/channels", host.Text());
  KeyQuery(&key);
  query.Format("part=status&mine=true%s", key.Text());
  headers.Format("Authorization: Bearer %s", tokenUtf8.Text());
  int status = 0;
  said = HttpGetString(cancel, url.Text(), query.Text(), headers.Text(), &answer, &status);
  if (said != L_NET_DONE || status != 200) return false;
  LJsonValue root;
  if (!ParseObject(answer.Text(), &root)) {
    said = L_NET_FAILED;
    return false;
  }
  // An account without a channel has no first item, and the null passes through both lookups to
  // the test below.
  const LJsonValue* linked = Member(Member(FirstItem(root), "status", L_JSON_OBJECT), "isLinked", L_JSON_BOOLEAN);
  return linked && linked->value.boolean;
}

bool YouTubeCheckChannel(LCancelCheck& cancel) { return YouTubeHasChannel(cancel, nullptr); }

int YouTubeSignIn(LCancelCheck& cancel) {
  cancel.SetText(L"Authorizing", 0);
  {
    // The inner block ends this range before the next one starts. The sign-in fills the first 0.8
    // of the bar, the channel check the remaining 0.2.
    LProgressRange range(cancel, 0, 0.8);
    const int result = GoogleAuthorize(range, kYouTubeAuthSection, kYouTubeScopes);
    if (result != L_NET_DONE) return result;
  }
  cancel.SetText(L"Checking For YouTube Channel", 0);
  LProgressRange range(cancel, 0.8, 0.2);
  int result = L_NET_DONE;
  if (YouTubeHasChannel(range, &result)) return L_NET_DONE;
  if (result == L_NET_CANCELLED) return result;
  cancel.ReportError(
      L"Your YouTube account has no channels to upload into. You need to create one prior to uploading any videos.");
  LStringA help;
  if (HostSetting(L"HelpHost", L"support.google.com", &help)) {
    LString address;
    address.AssignUtf8(help.Text());
    // Format writes into address while reading its argument, so the old text is handed over as a
    // copy.
    address.Format(L"https://%s/youtube/answer/1646861", LString(address).Text());
    OpenSignInPage(address.Text());
  }
  return L_NET_FAILED;
}

int YouTubeUploadVideo(LCancelCheck& cancel, LYouTubeUploadInfo& info) {
  // Emptied first, so that an early return can't leave the address of an earlier upload.
  info.videoUrl[0] = 0;
  cancel.BeginIndeterminate();
  cancel.SetText(L"Starting Upload Process...", 0);
  LStringA apiHost, watchHost;
  // Both hosts are checked before anything is sent; otherwise a bad WatchHost would show only
  // after the whole file had gone up.
  if (!HostSetting(L"ApiHost", L"www.googleapis.com", &apiHost) ||
      !HostSetting(L"WatchHost", L"www.youtube.com", &watchHost)) {
    cancel.EndIndeterminate();
    cancel.ReportError(L"The YouTube server is not available: its setting is not a host name.");
    return L_NET_FAILED;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!info.filePath || !GetFileAttributesExW(info.filePath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    cancel.EndIndeterminate();
    cancel.ReportError(L"File is invalid");
    return L_NET_FAILED;
  }
  // The size is taken once and used for the session, the ranges and the bar. The two halves make
  // 64 bits: high 1 and low 1 are 4294967297 bytes.
  const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  LStringA json;
  lyoutube_detail::BuildMetadata(info.title, info.description, info.tags, info.categoryId, info.privacy, &json);
  Uploader uploader(cancel, info.accessToken);
  cancel.SetText(L"Connecting to YouTube.", 1);
  LStringA session;
  int result = StartSession(cancel, uploader, apiHost, json, size, &session);
  // Called before the result is looked at, so that success and failure both end the indeterminate
  // bar.
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) return result;
  cancel.SetText(L"Uploading Video...", 0);
  cancel.SetProgress(0);
  LStringA video;
  result = SendFile(cancel, uploader, session.Text(), info.filePath, size, &video);
  if (result != L_NET_DONE) return result;
  LJsonValue root;
  // id points into root, which therefore has to live until WaitForProcessing returns.
  const char* id = ParseObject(video.Text(), &root) ? MemberText(&root, "id") : "";
  if (!id[0]) {
    cancel.ReportError(kStatusFailed);
    return L_NET_FAILED;
  }
  LStringA address;
  address.Format("https://%s/watch?v=%U", watchHost.Text(), id);
  LString wide;
  // 259 characters and the closing null fill 260; wcscpy below doesn't check the length itself.
  if (!wide.AssignUtf8(address.Text()) || wide.length > 259) {
    cancel.ReportError(kStatusFailed);
    return L_NET_FAILED;
  }
  // Filled in before the wait, so the caller has the address even if processing fails or the user
  // cancels.
  wcscpy(info.videoUrl, wide.Text());
  return WaitForProcessing(cancel, uploader, apiHost, id, info.videoUrl);
}
