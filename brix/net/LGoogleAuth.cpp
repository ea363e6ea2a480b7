/*
 * Signs a user in to Google with OAuth and keeps the tokens, their expiry and the granted scopes
 * in the settings section the caller names. GoogleAuthorize sends the browser out, checks the
 * answer, trades its code for tokens through GoogleRequestTokensWithVerifier and then records the
 * scopes. GoogleRefreshAccessToken later turns the stored refresh token into a new access token,
 * but only if GoogleHasScopes finds the wanted scopes in that record. Both exchanges post through
 * PostForm. Scope lists are joined by "+", except in the server's reply, where spaces part them.
 */
#include "net/LGoogleAuth.h"

#include <windows.h>

#include <cstring>
#include <ctime>

#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LSettings.h"
#include "gen/LParamText.h"
#include "gen/LTextFormat.h"
#include "net/LCloudRequest.h"
#include "net/LHttpClient.h"
#include "net/LRedirectListener.h"

namespace {

int64_t SystemNow() { return int64_t(time(nullptr)); }
// SetClock replaces this, and a null there brings SystemNow back. The expiry stamps written in
// this file go by it.
int64_t (*g_now)() = SystemNow;

// OAuth wants the token request to repeat the redirect address of the sign-in. GoogleAuthorize
// writes the same text with the colon as %3A straight into its address, so the two have to change
// together.
const wchar_t* const kRedirect = L"qorvel.kestrova:googleauth";

void TokenUrl(LStringA* url) {
  wchar_t host[260];
  // GoogleAuthorize reads the same setting, so the browser page and the token endpoint stay on one
  // host.
  ReadSetting(L"Google", L"AuthHost", L"accounts.google.com", host);
  LUtf8Text utf8(host);
  url->Format("https://%s/o/oauth2/token", utf8.Text());
}

void ClientId(LStringA* id) {
  wchar_t text[260];
  ReadSetting(L"Google", L"ClientId", L"802735916052-q8kx2wz7hc3mtr6yb9lpd0gsa4ejnu1v.apps.googleusercontent.com",
              text);
  LUtf8Text utf8(text);
  id->Assign(utf8.Text());
}

// A member as text: a string as it is, a number in decimal; "" otherwise.
void MemberText(const LJsonValue& root, const char* name, LString* out) {
  // Cleared first, so a missing member leaves length 0, which is what the callers test. Taking
  // both kinds lets "expires_in" arrive as "3599" or as 3599; a fraction such as 3599.7 is cut to
  // 3599.
  out->Assign(L"");
  const LJsonValue* member = root.FindMemberA(name);
  if (!member) return;
  if (member->type == L_JSON_STRING) {
    root.GetMemberText(name, out);
  } else if (member->type == L_JSON_NUMBER) {
    out->Format(L"%lld", member->numberKind == L_JSON_INT64 ? (long long)member->value.integer
                                                            : (long long)member->value.number);
  }
}

// Reads "Scopes" machine-wide, else the current user's.
void ReadScopes(const wchar_t* section, wchar_t* scopes260) {
  ReadMachineSetting(section, L"Scopes", L"", scopes260);
  if (!scopes260[0]) ReadSetting(section, L"Scopes", L"", scopes260);
}

// Whether `scope` is one of the "+"-joined list.
bool ListHas(const wchar_t* list, const wchar_t* scope, size_t length) {
  // The scope is given with a length because callers point into the middle of a longer list.
  // Comparing lengths first keeps "drive" from matching "drive.file": only whole entries count.
  for (const wchar_t* p = list; *p;) {
    const wchar_t* end = wcschr(p, L'+');
    const size_t n = end ? size_t(end - p) : wcslen(p);
    if (n == length && wcsncmp(p, scope, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// A form value: the characters that would end or split a field are encoded.
void AppendFormValue(LStringA* form, const char* value) {
  for (const char* c = value; *c; ++c) {
    // Without the unsigned cast a UTF-8 byte above 127 could be negative and print as more than
    // two digits. "a+b" becomes "a%2Bb", and the two bytes of an e with an acute accent become
    // "%C3%A9".
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b == '&' || b == '=' || b == '+' || b == '%' || b <= 32 || b >= 127) {
      form->AppendFormat("%%%02X", b);
    } else {
      form->AppendChar(*c);
    }
  }
}

// Posts the form to the token endpoint and parses the reply.
int PostForm(LCancelCheck& cancel, const LStringA& form, LJsonValue* reply) {
  LStringA url, response;
  TokenUrl(&url);
  const int result = HttpsPostForBody(cancel, url.Text(), nullptr, form.Text(), "application/x-www-form-urlencoded",
                                      &response);
  if (result != L_DONE) return result;
  // A reply that is no JSON simply lacks the members.
  LNeverCancel quiet;
  if (LJsonValue::ParseA(reply, quiet, response.Text()) != L_DONE) reply->Reset();
  return L_DONE;
}

}  // namespace

namespace lgoogle_detail {
void SetClock(int64_t (*now)()) { g_now = now ? now : SystemNow; }
}  // namespace lgoogle_detail

// Says nothing about expiry, which is kept apart under AccessTokenExpires.
bool GoogleGetAccessToken(const wchar_t* section, LString* token) {
  return ReadSettingEncryptedString(section, L"AccessToken", token) && token->length > 0;
}

// Null is stored as an empty text, which GoogleGetAccessToken then reports as no token.
bool GoogleSetAccessToken(const wchar_t* section, const wchar_t* token) {
  LString text(token ? token : L"");
  return WriteSettingEncryptedString(section, L"AccessToken", text);
}

// Merges by appending the entries that are not stored yet: "a+b" with "b+c" added gives "a+b+c".
// The result goes to both places, since ReadScopes falls back on the user's copy when there is no
// machine-wide one.
void GoogleAddScopes(const wchar_t* section, const wchar_t* scopes) {
  wchar_t found[260];
  ReadScopes(section, found);
  if (!found[0]) {
    WriteMachineSetting(section, L"Scopes", scopes);
    WriteSetting(section, L"Scopes", scopes);
    return;
  }
  LString merged(found);
  for (const wchar_t* p = scopes ? scopes : L""; *p;) {
    const wchar_t* end = wcschr(p, L'+');
    const size_t n = end ? size_t(end - p) : wcslen(p);
    if (n && !ListHas(found, p, n)) {
      merged.AppendChar(L'+');
      LString scope;
      scope.Assign(L"");
      for (size_t i = 0; i < n; ++i) scope.AppendChar(p[i]);
      merged.AppendString(scope);
    }
    if (!end) break;
    p = end + 1;
  }
  // A machine-wide write without the rights to it is let go.
  WriteMachineSetting(section, L"Scopes", merged.Text());
  WriteSetting(section, L"Scopes", merged.Text());
}

// An empty record fails even when nothing is asked for; with a record present, null or empty
// scopes succeed. Entries must match whole here, unlike the prefix rule applied to the server's
// reply in GoogleRefreshAccessToken.
bool GoogleHasScopes(const wchar_t* section, const wchar_t* scopes) {
  wchar_t found[260];
  ReadScopes(section, found);
  if (!found[0]) return false;
  for (const wchar_t* p = scopes ? scopes : L""; *p;) {
    const wchar_t* end = wcschr(p, L'+');
    const size_t n = end ? size_t(end - p) : wcslen(p);
    if (!ListHas(found, p, n)) return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

int GoogleRequestTokens(LCancelCheck& cancel, const wchar_t* code, const wchar_t* section) {
  return GoogleRequestTokensWithVerifier(cancel, code, nullptr, section);
}

// Trades the one-time code for tokens and stores them. The reply must hold an access token, an
// expiry and a refresh token, because a later renewal needs the last one. The verifier may be null
// or empty, and then the field is left out of the form.
int GoogleRequestTokensWithVerifier(LCancelCheck& cancel, const wchar_t* code, const char* verifier,
                                    const wchar_t* section) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  cancel.SetText(L"Requesting access token", 0);
  LStringA form, id;
  ClientId(&id);
  LUtf8Text codeUtf8(code ? code : L"");
  form.Assign("code=");
  AppendFormValue(&form, codeUtf8.Text());
  form.AppendFormat("&client_id=%s&redirect_uri=", id.Text());
  LUtf8Text redirect(kRedirect);
  AppendFormValue(&form, redirect.Text());
  form.Append("&grant_type=authorization_code");
  if (verifier && verifier[0]) form.AppendFormat("&code_verifier=%s", verifier);
  LJsonValue reply;
  const int result = PostForm(cancel, form, &reply);
  // A cancelled post passes through without an error report.
  if (result == L_FAILED) cancel.ReportError(L"Unable to post authorization request.");
  if (result != L_DONE) return result;
  LString access, expires, refresh;
  MemberText(reply, "access_token", &access);
  MemberText(reply, "expires_in", &expires);
  MemberText(reply, "refresh_token", &refresh);
  if (!access.length || !expires.length || !refresh.length || access.length > 2047 || refresh.length > 511) {
    cancel.ReportError(L"Tokens were not valid");
    return L_FAILED;
  }
  const int64_t lifetime = ParseInt64W(expires.Text());
  const int64_t now = g_now();
  // The last chance to stop before anything is written: up to here the stored tokens are
  // untouched.
  if (cancel.IsCancelled()) return L_CANCELLED;
  // Sealed or not at all: a token is never stored in the clear.
  if (!WriteSettingEncryptedString(section, L"AccessToken", access) ||
      !WriteSettingEncryptedString(section, L"RefreshToken", refresh)) {
    cancel.ReportError(L"Tokens were not valid");
    return L_FAILED;
  }
  // Kept as a point in time, not a duration: a lifetime of 3600 received at 1700000000 is stored
  // as 1700003600. It comes after both tokens, so no new expiry is written when a token could not
  // be stored.
  WriteSettingInt(section, L"AccessTokenExpires", int(now + lifetime));
  return L_DONE;
}

// Fails without reporting an error, so callers can try it before asking the user to sign in. The
// stored refresh token is only read here, never replaced.
int GoogleRefreshAccessToken(LCancelCheck& cancel, const wchar_t* section, const wchar_t* scopes) {
  if (!GoogleHasScopes(section, scopes)) return L_FAILED;
  LString refresh;
  if (!ReadSettingEncryptedString(section, L"RefreshToken", &refresh) || !refresh.length) return L_FAILED;
  LStringA form, id;
  ClientId(&id);
  LUtf8Text refreshUtf8(refresh);
  form.Assign("refresh_token=");
  AppendFormValue(&form, refreshUtf8.Text());
  form.AppendFormat("&client_id=%s&grant_type=refresh_token", id.Text());
  cancel.SetText(L"Retrieving Access Token...", 0);
  LJsonValue reply;
  if (PostForm(cancel, form, &reply) != L_DONE) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  LString access, expires, granted;
  MemberText(reply, "access_token", &access);
  MemberText(reply, "expires_in", &expires);
  MemberText(reply, "scope", &granted);
  if (!access.length || access.length > 2047) return L_FAILED;
  // Every requested scope must be granted: equal to a granted scope or a
  // prefix of one (the general scope covers the narrower one).
  int requested = 0, grantedCount = 0;
  for (const wchar_t* p = scopes ? scopes : L""; *p;) {
    const wchar_t* end = wcschr(p, L'+');
    const size_t n = end ? size_t(end - p) : wcslen(p);
    ++requested;
    bool ok = false;
    for (const wchar_t* g = granted.Text(); *g && !ok;) {
      const wchar_t* gend = wcschr(g, L' ');
      const size_t m = gend ? size_t(gend - g) : wcslen(g);
      // A granted ".../auth/drive" of 37 characters covers a requested ".../auth/drive.file" of
      // 42, as the first 37 agree. The other way round m is 42 and n is 37, so the narrower grant
      // does not cover the wider request.
      if (m && m <= n && wcsncmp(g, p, m) == 0) ok = true;
      if (!gend) break;
      g = gend + 1;
    }
    if (ok) ++grantedCount;
    if (!end) break;
    p = end + 1;
  }
  // A reply without "scope" counts as granting nothing, so it fails as soon as one scope was
  // requested. The old access token is then still in place.
  if (grantedCount < requested) return L_FAILED;
  int64_t lifetime = ParseInt64W(expires.Text());
  // Unlike the first sign-in, a renewal accepts a reply without a usable "expires_in".
  if (lifetime <= 0) lifetime = L_GOOGLE_DEFAULT_LIFETIME;
  if (!WriteSettingEncryptedString(section, L"AccessToken", access)) return L_FAILED;
  WriteSettingInt(section, L"AccessTokenExpires", int(g_now() + lifetime));
  return L_DONE;
}

int GoogleAuthorize(LCancelCheck& cancel, const wchar_t* section, const wchar_t* scopes) {
  // The authorisation code with a proof key: the address the browser hands
  // over carries a code worth nothing without the verifier kept here; the
  // state ties the answer to this sign-in.
  char verifier[64];
  char challenge[64];
  char state[64];
  // The challenge travels in the browser's address, while the verifier stays in this function
  // until the code is exchanged.
  if (!MakeProofKey(verifier, challenge) || !MakeSignInState(state)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return L_FAILED;
  }
  wchar_t host[260];
  ReadSetting(L"Google", L"AuthHost", L"accounts.google.com", host);
  LUtf8Text hostUtf8(host);
  LStringA id;
  ClientId(&id);
  // Each scope of the "+"-joined list encoded; "+" stays their separator.
  LStringA scopeText;
  for (const wchar_t* p = scopes ? scopes : L""; *p;) {
    const wchar_t* end = wcschr(p, L'+');
    LString one;
    one.Assign(L"");
    for (const wchar_t* c = p; c < (end ? end : p + wcslen(p)); ++c) one.AppendChar(*c);
    LStringA encoded;
    CloudPercentEncode(one.Text(), false, &encoded);
    if (scopeText.length) scopeText.AppendChar('+');
    scopeText.Append(encoded.Text());
    if (!end) break;
    p = end + 1;
  }
  LStringA address;
  address.Format("https://%s/o/oauth2/auth?client_id=%s&redirect_uri=qorvel.kestrova%%3Agoogleauth&response_type=code"
                 "&include_granted_scopes=true&scope=%s&code_challenge=%s&code_challenge_method=S256&state=%s",
                 hostUtf8.Text(), id.Text(), scopeText.Text(), challenge, state);
  LString wide;
  wide.AssignUtf8(address.Text());
  LString received;
  const int signIn = RunBrowserSignIn(cancel, L"googleauth", wide.Text(), &received);
  // Zero means the browser came back with an answer; other results go to the caller unchanged.
  if (signIn != 0) return signIn;
  // "googleauth" then the answer's query.
  const int nameLength = 10;
  LParamTextA params;
  bool parsed = false;
  // In "googleauth?code=x&state=y" the name fills positions 0 to 9 and the question mark stands at
  // 10. An answer without a query leaves parsed false and ends as a missing code below.
  if (received.length > nameLength && received.buffer[nameLength] == L'?') {
    LUtf8Text query(received.buffer + nameLength + 1);
    parsed = params.Parse(query.Text());
  }
  const char* code = parsed ? params.Find("code", "") : "";
  // The empty code is tested first, so the state is looked up only after a successful parse. A
  // wrong or missing state stops here, before the code is sent anywhere.
  if (!code[0] || strlen(code) > 259 || strcmp(params.Find("state", ""), state) != 0) {
    cancel.ReportError(L"Couldn't parse access token from response.");
    return L_FAILED;
  }
  LString wideCode;
  wideCode.AssignUtf8(code);
  const int result = GoogleRequestTokensWithVerifier(cancel, wideCode.Text(), verifier, section);
  if (result != L_DONE) return result;
  // Recorded only once the tokens are stored, so a failed sign-in adds no scopes for
  // GoogleHasScopes to find.
  GoogleAddScopes(section, scopes);
  return L_DONE;
}
