/*
 * Turns bytes into Base64 text, 76 characters per line with CRLF breaks and = padding unless flags
 * say otherwise. Base64EncodeA sizes the string with Base64EncodedLength, then lets EncodeBase64
 * fill it through a sink, so the length formula and the encoder must change together. Empty or
 * null input succeeds with no text.
 */
#include "gen/LBase64.h"

#include <climits>
#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Complete 3-byte groups per 76-character line.
constexpr size_t kGroupsPerLine = 19;

}  // namespace

// 100 bytes make 33 groups and 1 leftover byte: 132 + 4 characters, plus 2 for the single line
// break, so 138 by default.
size_t Base64EncodedLength(size_t length, int flags) {
  const size_t groups = length / 3;
  const size_t leftover = length % 3;
  size_t n = groups * 4;
  if (leftover) n += (flags & L_BASE64_NO_PADDING) ? leftover + 1 : 4;
  if (!(flags & L_BASE64_NO_LINE_BREAKS)) n += groups / kGroupsPerLine * 2;
  return n;
}

bool Base64EncodeA(LStringA* target, const void* data, size_t length, int flags) {
  *target = LStringA();
  if (!data || !length) return true;
  const size_t n = Base64EncodedLength(length, flags);
  // Bounds length so that a wrapped n is not used, and keeps int(n) + 1 within int.
  if (length > SIZE_MAX / 2 || n >= size_t(INT_MAX) || !target->Reserve(int(n) + 1)) return false;
  LTextSinkA sink{target};
  if (!EncodeBase64(data, length, &sink, flags)) {
    *target = LStringA();
    return false;
  }
  sink.Close();
  return true;
}

bool EncodeBase64(const void* data, size_t length, LTextSinkA* sink, int flags) {
  if (!data || !length) return true;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  bool ok = true;
  // After the first failed append, ok stays false and later calls append nothing.
  auto put = [&](char c) { ok = ok && AppendCharToStringA(sink, c); };
  const size_t groups = length / 3;
  for (size_t g = 1; g <= groups && ok; g++, in += 3) {
    const uint32_t bits = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    put(kAlphabet[bits >> 18]);
    put(kAlphabet[(bits >> 12) & 63]);
    put(kAlphabet[(bits >> 6) & 63]);
    put(kAlphabet[bits & 63]);
    // g counts from 1, so a break follows the 19th group, even when no data comes after it.
    if (!(flags & L_BASE64_NO_LINE_BREAKS) && g % kGroupsPerLine == 0) {
      put('\r');
      put('\n');
    }
  }
  const size_t leftover = length % 3;
  if (leftover && ok) {
    const uint32_t bits = uint32_t(in[0]) << 16 | (leftover == 2 ? uint32_t(in[1]) << 8 : 0);
    put(kAlphabet[bits >> 18]);
    put(kAlphabet[(bits >> 12) & 63]);
    if (leftover == 2) put(kAlphabet[(bits >> 6) & 63]);
    if (!(flags & L_BASE64_NO_PADDING))
      for (size_t i = leftover; i < 3; i++) put('=');
  }
  return ok;
}
