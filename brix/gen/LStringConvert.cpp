/*
 * Converts text between UTF-16, UTF-8 and the ANSI code page of the system, into strings, caller's
 * buffers or temporary objects. The sized converters end in ToWide or FromWide, which always
 * terminate a usable buffer and return 0 when the text had to be cut. LUtf8Text and LWideText
 * build on them, with an inline buffer for short texts and the heap for long ones. The code point
 * helpers near the end do their own bit work without the system.
 */
#include "gen/LString.h"

#include "LStringInternal.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

using lstring_detail::AllocUnits;
using lstring_detail::TextLength;

// --- Conversions into strings --------------------------------------------------

namespace {

// Converts a byte text into the string with one of the converters below.
bool AssignConverted(LString* string, const char* text, int (*convert)(int, wchar_t*, const char*)) {
  if (!text) text = "";
  const size_t bytes = TextLength(text);
  // One unit per byte plus the terminator is enough, since no byte yields more than one UTF-16
  // unit: four UTF-8 bytes give two units at most.
  if (bytes >= INT32_MAX || !string->Reserve(static_cast<int>(bytes) + 1)) return false;
  const int written = convert(string->capacity, string->buffer, text);
  // The converters count the terminator, length doesn't.
  string->length = written > 0 ? written - 1 : 0;
  string->buffer[string->length] = 0;
  return written > 0 || bytes == 0;
}

}  // namespace

bool LString::AssignUtf8(const char* text) { return AssignConverted(this, text, Utf8ToWideN); }
bool LString::AssignAnsi(const char* text) { return AssignConverted(this, text, AnsiToWide); }

bool LStringA::AssignAnsi(const wchar_t* text) {
  if (!text) text = L"";
  // With a length of -1 the size asked for already includes the terminator.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0 || !Reserve(size + 1)) return false;
  const int written = WideToAnsi(capacity, buffer, text);
  length = written > 0 ? written - 1 : 0;
  buffer[length] = 0;
  return written > 0;
}

// --- Conversions ----------------------------------------------------------------

namespace {

// The converters cut a text that does not fit: the longest prefix of whole
// characters that fits with its terminator is kept, and the result is 0 as
// the system reports it.
int ToWide(UINT codePage, int n, wchar_t* dst, const char* src) {
  if (n <= 0 || !dst) return 0;
  if (!src) src = "";
  const int written = MultiByteToWideChar(codePage, 0, src, -1, dst, n);
  if (written == 0) {
    // Largest byte count whose conversion fits n - 1 units (monotonic).
    int low = 0, high = static_cast<int>(TextLength(src));
    // Rounding mid up is what ends the loop: with low 3 and high 4, rounding down would give 3
    // forever. For ten ASCII bytes and n = 5, mid runs through 5, 2, 3 and 4, which leaves low at
    // 4 units plus the terminator.
    while (low < high) {
      const int mid = low + (high - low + 1) / 2;
      if (MultiByteToWideChar(codePage, 0, src, mid, nullptr, 0) <= n - 1)
        low = mid;
      else
        high = mid - 1;
    }
    // If the first byte left out is a continuation byte, the cut is inside a character. Stepping
    // back to its lead byte drops it whole: a cut between C3 and A9 moves in front of C3.
    if (codePage == CP_UTF8)
      while (low > 0 && (static_cast<uint8_t>(src[low]) & 0xC0) == 0x80) --low;
    // The system treats a length of 0 as an error, so an empty prefix skips the call.
    const int units = low ? MultiByteToWideChar(codePage, 0, src, low, dst, n - 1) : 0;
    dst[units > 0 ? units : 0] = 0;
  }
  dst[n - 1] = 0;
  return written;
}

int FromWide(UINT codePage, int n, char* dst, const wchar_t* src) {
  if (n <= 0 || !dst) return 0;
  if (!src) src = L"";
  const int written = WideCharToMultiByte(codePage, 0, src, -1, dst, n, nullptr, nullptr);
  if (written == 0) {
    // The same search as in ToWide, here for the largest count of UTF-16 units whose bytes fit n -
    // 1.
    int low = 0, high = static_cast<int>(TextLength(src));
    while (low < high) {
      const int mid = low + (high - low + 1) / 2;
      if (WideCharToMultiByte(codePage, 0, src, mid, nullptr, 0, nullptr, nullptr) <= n - 1)
        low = mid;
      else
        high = mid - 1;
    }
    // Never split a surrogate pair.
    if (low > 0 && IsHighSurrogate(src[low - 1]) && IsLowSurrogate(src[low])) --low;
    const int bytes = low ? WideCharToMultiByte(codePage, 0, src, low, dst, n - 1, nullptr, nullptr) : 0;
    dst[bytes > 0 ? bytes : 0] = 0;
  }
  dst[n - 1] = 0;
  return written;
}

}  // namespace

int Utf8ToWideN(int n, wchar_t* dst, const char* src) { return ToWide(CP_UTF8, n, dst, src); }
int WideToUtf8N(int n, char* dst, const wchar_t* src) { return FromWide(CP_UTF8, n, dst, src); }
int AnsiToWide(int n, wchar_t* dst, const char* src) { return ToWide(CP_ACP, n, dst, src); }
int WideToAnsi(int n, char* dst, const wchar_t* src) { return FromWide(CP_ACP, n, dst, src); }

// dst must hold L_TEXT_BUFFER units, as no size is passed.
wchar_t* Utf8ToWide260(wchar_t* dst, const char* src) {
  Utf8ToWideN(L_TEXT_BUFFER, dst, src);
  return dst;
}

char* WideToUtf8_260(char* dst, const wchar_t* src) {
  WideToUtf8N(L_TEXT_BUFFER, dst, src);
  return dst;
}

int Utf8ToWideBuf(const char* src, wchar_t* dst, int n) { return Utf8ToWideN(n, dst, src); }
int WideToUtf8(const wchar_t* src, char* dst, int n) { return WideToUtf8N(n, dst, src); }

// Returns the byte count without the terminator. The system is told that dst has L_TEXT_BUFFER
// bytes, so that is what the caller should provide.
int CharToUtf8(wchar_t unit, char* dst) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, dst, L_TEXT_BUFFER - 1, nullptr, nullptr);
  dst[bytes > 0 ? bytes : 0] = 0;
  return bytes > 0 ? bytes : 0;
}

LUtf8Text::LUtf8Text(const wchar_t* text) { Convert(text, TextLength(text)); }

// The length only serves to size the buffer; the conversion itself stops at the first zero.
LUtf8Text::LUtf8Text(const LString& text) { Convert(text.Text(), text.buffer ? text.length : 0); }

LUtf8Text::~LUtf8Text() { delete[] heap_; }

void LUtf8Text::Convert(const wchar_t* text, size_t length) {
  char* target = inline_;
  int64_t size = sizeof(inline_);
  if (6 * static_cast<int64_t>(length) > static_cast<int64_t>(sizeof(inline_)) - 1) {
    // Asks for less when memory is short: 1,000 units that need the heap try 6,001 bytes, then
    // 2,001, then 1,001. If all fail, the inline buffer takes as much as fits.
    for (int64_t factor : {6, 2, 1}) {
      heap_ = AllocUnits<char>(factor * static_cast<int64_t>(length) + 1);
      if (heap_) {
        target = heap_;
        size = factor * static_cast<int64_t>(length) + 1;
        break;
      }
    }
  }
  WideToUtf8N(static_cast<int>(size), target, text);
  text_ = target;
}

LWideText::LWideText(const char* text) { Convert(text, TextLength(text)); }

LWideText::LWideText(const LStringA& text) { Convert(text.Text(), text.buffer ? text.length : 0); }

LWideText::~LWideText() { delete[] heap_; }

void LWideText::Convert(const char* text, size_t length) {
  wchar_t* target = inline_;
  int64_t size = L_TEXT_BUFFER;
  // One unit per byte suffices here, so a single size is tried; on failure the text is cut to the
  // inline buffer.
  if (static_cast<int64_t>(length) + 1 > L_TEXT_BUFFER) {
    heap_ = AllocUnits<wchar_t>(static_cast<int64_t>(length) + 1);
    if (heap_) {
      target = heap_;
      size = static_cast<int64_t>(length) + 1;
    }
  }
  Utf8ToWideN(static_cast<int>(size), target, text);
  text_ = target;
}

// code must not exceed 0x10FFFF, and no terminator is written. U+1F600 leaves 0xF600 after the
// subtraction; its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
int EncodeUtf16(uint32_t code, wchar_t* units) {
  if (code < 0x10000) {
    units[0] = static_cast<wchar_t>(code);
    return 1;
  }
  code -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

int EncodeUtf8(uint32_t code, char* bytes) {
  // Half a surrogate pair has no valid UTF-8 form, so the replacement character is written
  // instead.
  if (IsHighSurrogate(code) || IsLowSurrogate(code)) code = 0xFFFD;
  if (code < 0x80) {
    bytes[0] = char(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = char(0xC0 | (code >> 6));
    bytes[1] = char(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    // Each following byte carries six bits: U+20AC becomes E2 82 AC.
    bytes[0] = char(0xE0 | (code >> 12));
    bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = char(0x80 | (code & 0x3F));
    return 3;
  }
  bytes[0] = char(0xF0 | (code >> 18));
  bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
  bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
  bytes[3] = char(0x80 | (code & 0x3F));
  return 4;
}

// count is in units, not bytes, and dst needs one more for the terminator. Reading byte by byte
// means src needs no alignment; the bytes 00 41 give 'A'.
int CopyBigEndianUtf16(wchar_t* dst, const void* src, int count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(src);
  int n = 0;
  for (; n < count; ++n) {
    const wchar_t unit = static_cast<wchar_t>(bytes[2 * n] << 8 | bytes[2 * n + 1]);
    if (!unit) break;
    dst[n] = unit;
  }
  dst[n] = 0;
  return n;
}

// Checks only the pattern of lead and continuation bytes: C3 A9 passes, C3 41 fails. Plain ASCII,
// empty and null texts count as UTF-8 too.
bool IsUtf8Text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*p) {
    const uint8_t lead = *p++;
    int follow;
    if (lead < 0x80) continue;
    if (lead >= 0xC0 && lead <= 0xDF)
      follow = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
      follow = 2;
    else if (lead >= 0xF0 && lead <= 0xF7)
      follow = 3;
    else if (lead >= 0xF8 && lead <= 0xFB)
      follow = 4;
    else if (lead >= 0xFC && lead <= 0xFD)
      follow = 5;
    else
      return false;  // stray continuation byte, 0xFE, 0xFF
    // Every following byte must be a continuation byte (the end stops it).
    for (int i = 0; i < follow; ++i, ++p)
      if (*p < 0x80 || *p > 0xBF) return false;
  }
  return true;
}
