// The pieces of OAuth 1.0 request signing the network code shares.
#pragma once

#include "gen/LString.h"

// Eight characters: a process-wide counter modulo 100 (two digits), the
// seconds since 1970 modulo 1000 (three digits) and three lower-case
// letters. nonce holds at least 9 bytes.
void MakeOAuthNonce(char* nonce);
// The same from the inputs given (for tests).
void FormatOAuthNonce(char* nonce, unsigned counter, unsigned long long seconds, const int letters[3]);
// Letters, digits and "-._~" stay; every other byte becomes %XX in upper case.
void OAuthPercentEncode(const char* text, LStringA* out);
