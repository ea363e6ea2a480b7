// Growable strings (UTF-16 `LString`, 8-bit `LStringA` holding UTF-8 unless a
// caller says otherwise), the output targets of the formatter, conversions
// between UTF-8, UTF-16 and the ANSI code page, and the small helpers used on
// fixed 260-unit buffers.
//
// Nothing here throws. A failed allocation leaves the previous content in
// place and is answered with false (or a null buffer for constructors).
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the fixed text buffers used for paths, names and short messages.
constexpr int L_TEXT_BUFFER = 260;

template <typename T>
struct LBasicTextSink;

// The common body of both string types. `buffer` is null when the string never
// allocated; a null buffer reads as "" everywhere. When the buffer is not null,
// buffer[length] is 0 and length < capacity after every public operation
// (except while a sink is open on the string: see LBasicTextSink).
template <typename T>
class LBasicString {
 public:
  T* buffer = nullptr;
  int length = 0;    // units before the terminator
  int capacity = 0;  // units the buffer holds, terminator included

  LBasicString() = default;
  // Exact copy (capacity length + 1); null buffer when the text is null or the
  // allocation fails.
  explicit LBasicString(const T* text);
  LBasicString(const LBasicString& other);
  LBasicString(LBasicString&& other) noexcept;
  LBasicString& operator=(const LBasicString& other) {
    AssignString(other);
    return *this;
  }
  LBasicString& operator=(LBasicString&& other) noexcept {
    if (this != &other) other.MoveTo(this);
    return *this;
  }
  ~LBasicString();

  // The text, "" for a string that never allocated.
  const T* Text() const;

  // Allocates n units holding ""; false (buffer null, capacity 0) on failure.
  bool InitCapacity(int n);
  // Replaces the contents by a copy of the text, capacity exactly length + 1.
  // A null text leaves the string without buffer.
  bool Assign(const T* text);
  // The same from another string; a source without buffer frees ours.
  bool AssignString(const LBasicString& other);
  // Hands buffer, length and capacity to the target (whose buffer is freed)
  // and leaves this string empty without buffer.
  void MoveTo(LBasicString* target);
  // Makes room for n units (terminator included); never shrinks.
  bool Reserve(int n);
  bool IsEmpty() const;
  // Sets the length from the terminator after the buffer was written directly.
  void UpdateLength();
  bool Equals(const LBasicString& other) const;
  bool EqualsText(const T* text) const;

  // Appending: grows to at least 260 units, then to capacity + needed size.
  bool Append(const T* text);
  bool AppendString(const LBasicString& other);
  bool AppendChar(T unit);
  bool Prepend(const T* text);

  // Removes leading or trailing spaces (code 32 only).
  void TrimLeft();
  void TrimRight();

  // Sink appenders (four-fold growth). PushChar stores one unit; AppendCount
  // stores n units. Neither writes the terminator; false when the unit(s)
  // could not be stored.
  static bool PushChar(LBasicTextSink<T>* sink, T unit);
  static bool AppendCount(LBasicTextSink<T>* sink, const T* data, int n);
  // Binds the sink to the string, reserves 260 units and empties the string.
  static void Reset(LBasicString* string, LBasicTextSink<T>* sink);

 protected:
  // Appends n units (which may lie inside our own buffer) by the append rule.
  bool AppendUnits(const T* data, int n);
  // Replaces the buffer by a new one of exactly `units` units.
  bool Reallocate(int units);
};

// A growable string seen as an output target. Appenders write units without a
// terminator; Close() writes it.
template <typename T>
struct LBasicTextSink {
  LBasicString<T>* str = nullptr;
  void Close() {
    if (str && str->buffer) str->buffer[str->length] = 0;
  }
};
using LTextSink = LBasicTextSink<wchar_t>;
using LTextSinkA = LBasicTextSink<char>;

// A caller's fixed buffer as an output target: units that would go at or past
// `limit` (buffer size - 1) are dropped. Finish() writes the terminator.
template <typename T>
struct LBasicFixedText {
  T* buffer;
  int count;
  int limit;
  LBasicFixedText(T* buf, int size) : buffer(buf), count(0), limit(buf && size > 0 ? size - 1 : -1) {}
  void Put(T unit) {
    if (count < limit) buffer[count++] = unit;
  }
  void Finish() {
    if (limit >= 0) buffer[count] = 0;
  }
  // Formats at the current count (the owner terminates); returns the count.
  int Format(const T* format, ...);
};
using LFixedText = LBasicFixedText<wchar_t>;
using LFixedTextA = LBasicFixedText<char>;
template <>
int LBasicFixedText<wchar_t>::Format(const wchar_t* format, ...);
template <>
int LBasicFixedText<char>::Format(const char* format, ...);

class LString : public LBasicString<wchar_t> {
 public:
  using LBasicString::LBasicString;
  LString() = default;
  LString(const LString& other) = default;
  LString(LString&& other) noexcept = default;
  LString& operator=(const LString& other) = default;
  LString& operator=(LString&& other) noexcept = default;

  void ReplaceAll(const wchar_t* find, const wchar_t* replacement);
  void MakeLower();
  // Index of "access_denied" in the string, or -1.
  int FindAccessDenied() const;
  // Takes the text up to the first CR or LF; returns the units taken.
  int AssignLine(const wchar_t* text);
  // Takes the text up to the first `stop` unit; returns the units taken.
  int AssignUntilChar(const wchar_t* text, wchar_t stop);
  // Takes the text up to the next CR LF and moves the cursor past it (to the
  // end when there is none); returns the units taken.
  int TakeLineCrLf(const wchar_t** cursor);

  bool AssignUtf8(const char* text);
  bool AssignAnsi(const char* text);
  // The URL encoding of a text (its UTF-8 bytes, %XX for all but A-Z a-z 0-9
  // and ! - . _ ~).
  bool AssignUrlEncoded(const wchar_t* text);

  // Formatter (see gen/LTextFormat.h for the grammar); returns the new length.
  int Format(const wchar_t* format, ...);
  int AppendFormat(const wchar_t* format, ...);
};

class LStringA : public LBasicString<char> {
 public:
  using LBasicString::LBasicString;
  LStringA() = default;
  LStringA(const LStringA& other) = default;
  LStringA(LStringA&& other) noexcept = default;
  LStringA& operator=(const LStringA& other) = default;
  LStringA& operator=(LStringA&& other) noexcept = default;

  // n bytes, terminated after.
  bool AppendBytes(const void* data, int n);
  // The text in the ANSI code page.
  bool AssignAnsi(const wchar_t* text);

  int Format(const char* format, ...);
  int AppendFormat(const char* format, ...);
};

// Appends one byte through the sink with four-fold growth.
bool AppendCharToStringA(LTextSinkA* sink, char byte);

// --- Conversions ---------------------------------------------------------

// Converts a zero-terminated text into a buffer of n units (bytes), always
// writing 0 at dst[n - 1]. Returns the converter's count (terminator included),
// 0 when the text did not fit; the buffer then holds the part that fit.
int Utf8ToWideN(int n, wchar_t* dst, const char* src);
int WideToUtf8N(int n, char* dst, const wchar_t* src);
int AnsiToWide(int n, wchar_t* dst, const char* src);
int WideToAnsi(int n, char* dst, const wchar_t* src);
// Into 260-unit buffers; return dst.
wchar_t* Utf8ToWide260(wchar_t* dst, const char* src);
char* WideToUtf8_260(char* dst, const wchar_t* src);
// Any buffer size.
int Utf8ToWideBuf(const char* src, wchar_t* dst, int n);
int WideToUtf8(const wchar_t* src, char* dst, int n);

// UTF-8 bytes of one UTF-16 unit into a 260-byte buffer; returns the byte
// count (a lone surrogate gives the replacement character).
int CharToUtf8(wchar_t unit, char* dst);
inline bool IsSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
// 2 when the unit at the position is a surrogate, else 1.
inline int GetCharUnitCount(const wchar_t* position) { return IsSurrogate(*position) ? 2 : 1; }
// The halves of a surrogate pair, and the code point they make together.
inline bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The UTF-16 units of a code point up to 0x10FFFF into units[2]: the unit
// itself below 0x10000 (a lone surrogate stays as it is), else a surrogate
// pair. Returns the count.
int EncodeUtf16(uint32_t code, wchar_t* units);
// The UTF-8 bytes of a code point up to 0x10FFFF into bytes[4], a surrogate
// written as U+FFFD. Returns the count (1 to 4).
int EncodeUtf8(uint32_t code, char* bytes);

// Holds the UTF-8 form of a wide text for the length of a call.
class LUtf8Text {
 public:
  explicit LUtf8Text(const wchar_t* text);
  explicit LUtf8Text(const LString& text);
  ~LUtf8Text();
  LUtf8Text(const LUtf8Text&) = delete;
  LUtf8Text& operator=(const LUtf8Text&) = delete;
  const char* Text() const { return text_; }

 private:
  void Convert(const wchar_t* text, size_t length);
  const char* text_;
  char inline_[512];
  char* heap_ = nullptr;
};

// Holds the UTF-16 form of a UTF-8 text for the length of a call.
class LWideText {
 public:
  explicit LWideText(const char* text);
  explicit LWideText(const LStringA& text);
  ~LWideText();
  LWideText(const LWideText&) = delete;
  LWideText& operator=(const LWideText&) = delete;
  const wchar_t* Text() const { return text_; }

 private:
  void Convert(const char* text, size_t length);
  const wchar_t* text_;
  wchar_t inline_[L_TEXT_BUFFER];
  wchar_t* heap_ = nullptr;
};

// Copies at most `count` big-endian UTF-16 units up to a 0 unit, terminates
// dst (which holds count + 1 units) and returns the units copied.
int CopyBigEndianUtf16(wchar_t* dst, const void* src, int count);

// URL encoding of a text into a 260-unit buffer, cut at 259 units; returns dst.
wchar_t* UrlEncodeW260(wchar_t* dst, const wchar_t* text);

// --- Fixed buffers, copies and comparisons --------------------------------

// Copy at most count - 1 units and terminate; return the units copied. A count
// of 0 writes nothing. A null source copies "".
int CopyStringBoundedW(const wchar_t* src, wchar_t* dst, int count);
int CopyStringBoundedA(const char* src, char* dst, int count);
int CopyStringBoundedW260(const wchar_t* src, wchar_t* dst);
// Unbounded copy and concatenation; the caller sizes dst.
wchar_t* CopyStringW(wchar_t* dst, const wchar_t* src);
wchar_t* ConcatStringW(wchar_t* dst, const wchar_t* src);
// Ordinal comparison by unsigned unit, null as ""; -1, 0 or 1.
int CompareWideStrings(const wchar_t* a, const wchar_t* b);
int CompareWideStringsN(const wchar_t* a, const wchar_t* b, int n);
// memcpy that streams large aligned blocks past the cache.
void CopyMemoryFast(void* dst, const void* src, size_t n);

// A text pointer handed to system functions bound at run time.
struct LWStrPtr {
  const wchar_t* ptr = nullptr;
  void Set(const wchar_t* text) { ptr = text; }
};

// --- Tokens, trims and small parsers ---------------------------------------
// Functions that copy into dst cut at 259 units and terminate (dst holds 260).

// Removes leading and trailing spaces (code 32) in place.
void TrimSpaces(wchar_t* text);
// Removes leading units with codes 1 to 32 in place.
void TrimLeadingSpaces(wchar_t* text);
// Removes trailing, then leading units with codes 1 to 32 in place.
void TrimWhitespace(wchar_t* text);
int CountLeadingBlanks(const wchar_t* text);

// Copies up to the first CR or LF; returns the units before it.
int StripLineBreaks(const wchar_t* src, wchar_t* dst);
// Copies up to the first stop unit or the end; returns the length before it.
int CopyUntilChar(const wchar_t* text, wchar_t stop, wchar_t* dst);
// The same, and moves the cursor past the token and one stop unit.
int ExtractTokenToCharW(const wchar_t** cursor, wchar_t stop, wchar_t* dst);
int CopyTokenToCharA(const char* text, char stop, char* dst);
// Copies the run of units above 32; returns its length.
int CopyWordW(const wchar_t* src, wchar_t* dst);
// The same from a cursor, which then skips the blanks after the word.
int ReadWordW(wchar_t* dst, const wchar_t** cursor);
// Copies up to the first unit of `delimiters`, moves the cursor to it and
// returns the bytes consumed.
int ExtractTokenW(const wchar_t** cursor, const wchar_t* delimiters, wchar_t* dst);
void ReplaceCharW(wchar_t* text, wchar_t from, wchar_t to);
void RemoveCharW(wchar_t* text, wchar_t unit);

// Signed 64-bit decimal: leading codes 1..32 skipped, one sign, saturating at
// INT64_MAX (so the lowest result is -INT64_MAX); 0 for no digits.
int64_t ParseInt64W(const wchar_t* text);
int64_t ParseInt64A(const char* text);
// Unsigned 32-bit decimal: a leading '-' (or '+') gives 0, overflow 0xFFFFFFFF.
uint32_t ParseUInt32A(const char* text);
// Reads one unsigned pointer-sized decimal number (leading blanks skipped);
// true when a number was read. Saturates at SIZE_MAX.
bool ParseUnsignedW(const wchar_t* text, size_t* out);
// The value of the leading hexadecimal digits (either case); 0 for none.
uint32_t ParseHexA(const char* text);
// Digits of value in a radix from 2 to 36 (upper-case letters); returns the
// length written (0 and "" for an unusable radix).
int UIntToText(uint32_t value, wchar_t* dst, int radix);
// Whether the bytes are well-formed enough to be read as UTF-8.
bool IsUtf8Text(const char* bytes);
// Six hexadecimal digits red, green, blue; 'x' restarts, missing digits '0'.
void ParseHexColor(const wchar_t* text, uint8_t* r, uint8_t* g, uint8_t* b);
// A new GUID as 36 characters without braces into a 260-unit buffer; "" and
// false when none could be made.
bool NewGuidText(wchar_t* dst);
