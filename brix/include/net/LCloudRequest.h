// Pieces the cloud providers share: their servers as settings, the answers
// they read, the waits a busy service asks for, and the proof key and state
// of a browser sign-in.
#pragma once

#include <cstdint>

#include "gen/LCancelCheck.h"
#include "gen/LString.h"

class LJsonValue;
struct LHttpReplyInfo;

// The settings section that names the services' servers and application
// identifiers.
constexpr const wchar_t* L_CLOUD_HOST_SECTION = L"Cloud";

// A server's base address from its setting in the "Cloud" section:
// "https://host[:port]" without a closing "/". False for anything but TLS
// (so that a token is never sent in the clear) or a value with a path.
bool CloudServerBase(const wchar_t* name, const wchar_t* fallback, LStringA* base);
// Whether a URL an answer gave (an upload session's, a next page's) lies on
// that server: the base followed by "/" or the end.
bool CloudUrlOnServer(const char* url, const char* base);

// Parses an answer that must be a JSON object; the reader's messages stay
// out of sight.
bool ParseCloudAnswer(const char* answer, LJsonValue* value);
// A string member's text; "" when missing or not a string.
const char* CloudMemberText(const LJsonValue& value, const char* name);
// A size: a non-negative number, or a decimal text of digits only. False
// when missing or anything else.
bool CloudMemberSize(const LJsonValue& value, const char* name, uint64_t* size);

// UTF-8 percent-encoded for a URL: unreserved characters kept, and "/"
// kept too when asked (a path), every other byte as %XX.
void CloudPercentEncode(const wchar_t* text, bool keepSlash, LStringA* out);

// Whether an answer asks to be tried again later: 429 or 5xx, but for the
// answers that stay so (501, 505, 507: the drive is full).
bool CloudIsBusy(int status);
// Waits as a busy answer asks: its "Retry-After" (at most maxSeconds), else
// 1 << tries seconds; the waiting shown at level 1. 1 when cancelled.
int CloudBusyWait(LCancelCheck& cancel, const LHttpReplyInfo& info, int tries, int maxSeconds);

// A proof key for an authorisation code (RFC 7636): a random verifier of
// 43 characters and its S256 challenge, both base64url. False when the
// system gave no random bytes.
bool MakeProofKey(char verifier[64], char challenge[64]);
// A random state value of 22 base64url characters for a sign-in; false
// when the system gave no random bytes.
bool MakeSignInState(char state[64]);

// Passes waits, cancels and errors on but keeps the caller's bar as it is:
// for requests inside a step shown as a moving bar, and for a token renewal
// in the middle of another request.
class LCloudBarKept : public LCancelCheckForwarder {
 public:
  using LCancelCheckForwarder::LCancelCheckForwarder;
  void SetProgress(double) override {}
  void BeginIndeterminate() override {}
  void EndIndeterminate() override {}
};
