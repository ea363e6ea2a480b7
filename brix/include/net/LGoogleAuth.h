// Google OAuth 2.0 for installed applications: the token cache of one
// service (a settings section: "AccessToken" and "RefreshToken" sealed by
// the settings cipher, never in the clear; "AccessTokenExpires"; "Scopes"
// both machine-wide and per user), the exchange of an authorisation code
// and the refresh of the access token at the token endpoint (always over
// HTTPS, the host a setting: "Google"/"AuthHost"). Results 0 done,
// 1 cancelled, 2 failed; the texts go through the cancel check.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

// Lifetime taken when a refresh reply gives none: a Julian year.
constexpr int64_t L_GOOGLE_DEFAULT_LIFETIME = 31557600;

// The whole browser sign-in for a scope list ("+"-joined): the sign-in page
// ("Google"/"AuthHost", path "/o/oauth2/auth") with a proof key and a state,
// the redirect to "qorvel.kestrova:googleauth", the code exchanged with the
// verifier, the scopes recorded.
int GoogleAuthorize(LCancelCheck& cancel, const wchar_t* section, const wchar_t* scopes);
int GoogleRequestTokens(LCancelCheck& cancel, const wchar_t* code, const wchar_t* section);
// The same with the proof key's verifier of the sign-in (may be null).
int GoogleRequestTokensWithVerifier(LCancelCheck& cancel, const wchar_t* code, const char* verifier,
                                    const wchar_t* section);
int GoogleRefreshAccessToken(LCancelCheck& cancel, const wchar_t* section, const wchar_t* scopes);
bool GoogleGetAccessToken(const wchar_t* section, LString* token);
bool GoogleSetAccessToken(const wchar_t* section, const wchar_t* token);
void GoogleAddScopes(const wchar_t* section, const wchar_t* scopes);
bool GoogleHasScopes(const wchar_t* section, const wchar_t* scopes);

namespace lgoogle_detail {
// The seconds since 1970 the cache stamps expiries with (the tests move it).
void SetClock(int64_t (*now)());
}  // namespace lgoogle_detail
