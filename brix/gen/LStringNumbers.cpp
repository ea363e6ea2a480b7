/*
 * Converts text to numbers and numbers to text: decimal and hexadecimal parsing, output in a
 * chosen radix, colours and new GUIDs. The decimal parsers saturate at a limit instead of
 * wrapping, whereas ParseHexA lets high digits drop out. The functions that write text take no
 * buffer size, so the caller must bring enough room.
 */
#include "gen/LString.h"

#include "LStringInternal.h"

#include "gen/LHexDigits.h"

#include <windows.h>
#include <rpc.h>

#include <cwchar>
#include <type_traits>

using lstring_detail::IsBlank;

// --- Numbers in text -------------------------------------------------------------

namespace {

template <typename T>
int64_t ParseInt64(const T* text) {
  if (!text) return 0;
  while (IsBlank(static_cast<std::make_unsigned_t<T>>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    // Testing before the multiplication prevents overflow: after 922337203685477580 a 7 still
    // fits, while an 8 saturates.
    if (value > (INT64_MAX - digit) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace

int64_t ParseInt64W(const wchar_t* text) { return ParseInt64(text); }
int64_t ParseInt64A(const char* text) { return ParseInt64(text); }

uint32_t ParseUInt32A(const char* text) {
  if (!text) return 0;
  while (IsBlank(static_cast<unsigned char>(*text))) ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Returning here keeps value within 32 bits before each step, so the 64-bit product cannot
    // overflow.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

int UIntToText(uint32_t value, wchar_t* dst, int radix) {
  if (radix < 2 || radix > 36) {
    dst[0] = 0;
    return 0;
  }
  // Radix 2 gives up to 32 digits, so dst may need 33 units with its terminator. Digits arrive
  // lowest first and are reversed below: 26 in radix 16 yields 'A', '1', then "1A".
  wchar_t digits[33];
  int n = 0;
  do {
    const int d = static_cast<int>(value % radix);
    digits[n++] = static_cast<wchar_t>(d < 10 ? '0' + d : 'A' + d - 10);
    value /= radix;
  } while (value);
  for (int i = 0; i < n; ++i) dst[i] = digits[n - 1 - i];
  dst[n] = 0;
  return n;
}

namespace {

// A character that is not a hexadecimal digit counts as 0.
int HexValue(wchar_t c) {
  const int value = HexDigitValue(c);
  return value < 0 ? 0 : value;
}

}  // namespace

void ParseHexColor(const wchar_t* text, uint8_t* r, uint8_t* g, uint8_t* b) {
  wchar_t digits[6] = {'0', '0', '0', '0', '0', '0'};
  int n = 0;
  for (; text && *text; ++text) {
    // An x discards what came before it, so "0xFF8000" gives 255, 128, 0. Digits not supplied stay
    // '0': "FF" gives 255, 0, 0.
    if (*text == 'x' || *text == 'X') {
      n = 0;
      for (wchar_t& d : digits) d = '0';
    } else if (n < 6) {
      digits[n++] = *text;
    }
  }
  uint8_t* channels[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    *channels[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) << 4 | HexValue(digits[2 * i + 1]));
}

bool NewGuidText(wchar_t* dst) {
  dst[0] = 0;
  UUID id;
  const RPC_STATUS status = UuidCreate(&id);
  // A local-only id is still filled in, but is unique on this computer only. On other failures dst
  // stays empty.
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) return false;
  swprintf(dst, L_TEXT_BUFFER, L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
           id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return true;
}

// False means that no number was found, and *out is then unchanged.
bool ParseUnsignedW(const wchar_t* text, size_t* out) {
  if (!text) return false;
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  if (*text == L'+') ++text;
  if (*text < L'0' || *text > L'9') return false;
  size_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    const size_t digit = static_cast<size_t>(*text - L'0');
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  if (out) *out = value;
  return true;
}

uint32_t ParseHexA(const char* text) {
  uint32_t value = 0;
  for (; text && *text; ++text) {
    const int digit = HexDigitValue(static_cast<unsigned char>(*text));
    if (digit < 0) break;
    // Only the last eight digits survive: "123456789" gives 0x23456789.
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}
