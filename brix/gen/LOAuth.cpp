/*
 * Makes nonces and percent-encoded text for OAuth requests. A process-wide atomic counter, the
 * clock and random letters feed each nonce, so threads can make them at the same time without
 * sharing a counter value.
 */
#include "gen/LOAuth.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "gen/LSystemInfo.h"

namespace {

std::atomic<unsigned> g_nonceCounter{0};

}  // namespace

void FormatOAuthNonce(char* nonce, unsigned counter, unsigned long long seconds, const int letters[3]) {
  // Needs room for 9 bytes. Counter 107, seconds 1234567 and letters 0, 1, 2 give "07567abc".
  std::snprintf(nonce, 9, "%02u%03u%c%c%c", counter % 100, static_cast<unsigned>(seconds % 1000), 'a' + letters[0] % 26,
                'a' + letters[1] % 26, 'a' + letters[2] % 26);
}

void MakeOAuthNonce(char* nonce) {
  const unsigned counter = g_nonceCounter.fetch_add(1);
  int letters[3];
  // The unsigned cast keeps the remainder within 0 to 25 when the random number is negative.
  for (int& letter : letters) letter = static_cast<int>(static_cast<unsigned>(RandomInt()) % 26);
  FormatOAuthNonce(nonce, counter, static_cast<unsigned long long>(std::time(nullptr)), letters);
}

void OAuthPercentEncode(const char* text, LStringA* out) {
  if (!out) return;
  out->Reserve(260);
  out->Assign("");
  static const char kHex[] = "0123456789ABCDEF";
  // Works byte by byte, so a space becomes "%20". Null text gives an empty result.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const unsigned char c = *p;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out->AppendChar(static_cast<char>(c));
    } else {
      out->AppendChar('%');
      out->AppendChar(kHex[c >> 4]);
      out->AppendChar(kHex[c & 15]);
    }
  }
}
