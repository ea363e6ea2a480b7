// Pieces the cloud providers share.
#include "net/LCloudRequest.h"

#include <winsock2.h>

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <cwchar>

#include "gen/LBase64.h"
#include "gen/LJson.h"
#include "gen/LSettings.h"
#include "net/LHttpClient.h"
#include "net/LSocket.h"

// Holds the small conversions and checks behind a cloud request: server addresses from settings,
// JSON members, percent-encoding, waits after a busy answer and the random values of a sign-in.
// The functions keep no state between calls and report failure by their return value. MakeProofKey
// and MakeSignInState both draw on MakeRandomText, so their texts fit into an address without
// further encoding.
bool CloudServerBase(const wchar_t* name, const wchar_t* fallback, LStringA* base) {
  wchar_t text[260];
  ReadSetting(L_CLOUD_HOST_SECTION, name, fallback, text);
  size_t n = wcslen(text);
  while (n > 0 && text[n - 1] == L'/') text[--n] = 0;
  // Eight is the length of the scheme, so a longer text has a host. A path, query, fragment or
  // user part is refused because callers append their own path to the base.
  if (_wcsnicmp(text, L"https://", 8) != 0 || n <= 8 || wcschr(text + 8, L'/') || wcschr(text + 8, L'?') ||
      wcschr(text + 8, L'#') || wcschr(text + 8, L'@'))
    return false;
  LUtf8Text utf8(text);
  base->Assign(utf8.Text());
  return base->length > 8;
}

// The character after the base must be "/" or the end; otherwise a base ending in "host" would
// also match an address on "host2".
bool CloudUrlOnServer(const char* url, const char* base) {
  const size_t n = strlen(base);
  return n > 8 && _strnicmp(url, base, n) == 0 && (url[n] == '/' || url[n] == 0);
}

// A null answer is parsed as empty text. Valid JSON that is not an object, such as an array, also
// gives false.
bool ParseCloudAnswer(const char* answer, LJsonValue* value) {
  LNeverCancel quiet;
  return LJsonValue::ParseA(value, quiet, answer ? answer : "") == L_DONE && value->type == L_JSON_OBJECT;
}

const char* CloudMemberText(const LJsonValue& value, const char* name) {
  const LJsonValue* member = value.FindMemberA(name);
  return member && member->type == L_JSON_STRING ? member->text.Text() : "";
}

// Accepts a number or a string of digits. On false the size is 0, so a caller can tell a missing
// size from a true 0 only by the result.
bool CloudMemberSize(const LJsonValue& value, const char* name, uint64_t* size) {
  *size = 0;
  const LJsonValue* member = value.FindMemberA(name);
  if (!member) return false;
  if (member->type == L_JSON_NUMBER) {
    if (member->numberKind == L_JSON_INT64) {
      if (member->value.integer < 0) return false;
      *size = uint64_t(member->value.integer);
      return true;
    }
    const double d = member->value.number;
    // The limit is 2^64, the first value that does not fit. The negated test also turns away NaN.
    if (!(d >= 0 && d < 18446744073709551616.0)) return false;
    *size = uint64_t(d);
    return true;
  }
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
  // cannot overflow.
  if (member->type != L_JSON_STRING || member->text.length == 0 || member->text.length > 19) return false;
  uint64_t v = 0;
  for (int i = 0; i < member->text.length; i++) {
    const char c = member->text.buffer[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  *size = v;
  return true;
}

// Works on UTF-8 bytes, so "é" becomes "%C3%A9". With keepSlash a path keeps its separators.
void CloudPercentEncode(const wchar_t* text, bool keepSlash, LStringA* out) {
  out->Assign("");
  LUtf8Text utf8(text ? text : L"");
  for (const char* p = utf8.Text(); *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (unreserved) {
      out->AppendChar(char(c));
    } else {
      out->AppendFormat("%%%02X", unsigned(c));
    }
  }
}

bool CloudIsBusy(int status) {
  // Not implemented, another HTTP version and a full drive stay so.
  if (status == 501 || status == 505 || status == 507) return false;
  return status == 429 || (status >= 500 && status <= 599);
}

int CloudBusyWait(LCancelCheck& cancel, const LHttpReplyInfo& info, int tries, int maxSeconds) {
  // A wait named by the server wins, even 0. Otherwise it doubles with the tries: 1, 2, 4 and so
  // on up to 32 seconds, before the caller's cap.
  int seconds = info.retryAfterSeconds >= 0 ? info.retryAfterSeconds : 1 << (tries < 5 ? tries : 5);
  if (seconds > maxSeconds) seconds = maxSeconds;
  SetTextFormat(cancel, 1, L"The server is busy; trying again in %d s...", seconds);
  if (seconds > 0 && cancel.Wait(DWORD(seconds) * 1000) == L_WAIT_CANCELLED) return L_NET_CANCELLED;
  return cancel.IsCancelled() ? L_NET_CANCELLED : L_NET_DONE;
}

namespace {

// Random bytes from the system, written base64url without padding.
bool MakeRandomText(char* out, size_t bytes) {
  uint8_t random[48];
  if (bytes > sizeof random ||
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, ULONG(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return false;
  LStringA text;
  if (!Base64EncodeA(&text, random, bytes, L_BASE64_NO_PADDING | L_BASE64_NO_LINE_BREAKS)) return false;
  // Base64url differs from plain base64 in these two characters, which have meanings of their own
  // in a query.
  for (int i = 0; i < text.length; i++) {
    if (text.buffer[i] == '+') text.buffer[i] = '-';
    if (text.buffer[i] == '/') text.buffer[i] = '_';
  }
  strcpy(out, text.Text());
  return true;
}

bool Sha256(const void* data, size_t n, uint8_t digest[32]) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), ULONG(n), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, 32, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

}  // namespace

// The verifier stays with the caller and the challenge goes into the sign-in address. Each comes
// from 32 bytes, which make 43 characters and fit the 64 of the buffers.
bool MakeProofKey(char verifier[64], char challenge[64]) {
  uint8_t digest[32];
  // The hash covers the verifier's text, not the random bytes behind it, because the server hashes
  // the text it receives.
  if (!MakeRandomText(verifier, 32) || !Sha256(verifier, strlen(verifier), digest)) return false;
  LStringA text;
  if (!Base64EncodeA(&text, digest, sizeof digest, L_BASE64_NO_PADDING | L_BASE64_NO_LINE_BREAKS)) return false;
  for (int i = 0; i < text.length; i++) {
    if (text.buffer[i] == '+') text.buffer[i] = '-';
    if (text.buffer[i] == '/') text.buffer[i] = '_';
  }
  strcpy(challenge, text.Text());
  return true;
}

// Sixteen random bytes make 22 characters.
bool MakeSignInState(char state[64]) { return MakeRandomText(state, 16); }
