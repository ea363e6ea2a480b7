#include "gen/LString.h"

#include <windows.h>
#include <rpc.h>

#include <cstring>
#include <cwctype>
#include <emmintrin.h>
#include <new>
#include <cwchar>
#include <initializer_list>
#include <type_traits>

namespace {

// Capacities never exceed this: the byte count of a buffer must fit 32 bits
// (a larger request is the impossible size and fails).
constexpr int64_t kMaxBytes = 0xFFFFFFFE;
// Above this capacity the sink appenders stop growing.
constexpr int kSinkCeiling = 0x20000000;
constexpr int kMinAppendCapacity = 260;

template <typename T>
T* AllocUnits(int64_t units) {
  if (units <= 0 || units > INT32_MAX || units * static_cast<int64_t>(sizeof(T)) > kMaxBytes)
    return nullptr;
  return new (std::nothrow) T[static_cast<size_t>(units)];
}

template <typename T>
size_t TextLength(const T* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

template <typename T>
const T* EmptyText();
template <>
const wchar_t* EmptyText<wchar_t>() { return L""; }
template <>
const char* EmptyText<char>() { return ""; }

bool IsBlank(unsigned unit) { return unit >= 1 && unit <= 32; }

}  // namespace

// --- LBasicString ----------------------------------------------------------

template <typename T>
LBasicString<T>::LBasicString(const T* text) {
  Assign(text);
}

template <typename T>
LBasicString<T>::LBasicString(const LBasicString& other) {
  AssignString(other);
}

template <typename T>
LBasicString<T>::LBasicString(LBasicString&& other) noexcept {
  other.MoveTo(this);
}

template <typename T>
LBasicString<T>::~LBasicString() {
  delete[] buffer;
}

template <typename T>
const T* LBasicString<T>::Text() const {
  return buffer ? buffer : EmptyText<T>();
}

template <typename T>
bool LBasicString<T>::InitCapacity(int n) {
  delete[] buffer;
  buffer = AllocUnits<T>(n);
  length = 0;
  capacity = buffer ? n : 0;
  if (buffer) buffer[0] = 0;
  return buffer != nullptr;
}

template <typename T>
bool LBasicString<T>::Assign(const T* text) {
  if (!text) {
    delete[] buffer;
    buffer = nullptr;
    length = capacity = 0;
    return true;
  }
  const size_t n = TextLength(text);
  T* copy = AllocUnits<T>(static_cast<int64_t>(n) + 1);
  if (!copy) return false;
  memcpy(copy, text, (n + 1) * sizeof(T));
  delete[] buffer;
  buffer = copy;
  length = static_cast<int>(n);
  capacity = length + 1;
  return true;
}

template <typename T>
bool LBasicString<T>::AssignString(const LBasicString& other) {
  if (&other == this) return true;
  if (!other.buffer) return Assign(nullptr);
  T* copy = AllocUnits<T>(static_cast<int64_t>(other.length) + 1);
  if (!copy) return false;
  memcpy(copy, other.buffer, other.length * sizeof(T));
  copy[other.length] = 0;
  delete[] buffer;
  buffer = copy;
  length = other.length;
  capacity = length + 1;
  return true;
}

template <typename T>
void LBasicString<T>::MoveTo(LBasicString* target) {
  if (target == this) return;
  delete[] target->buffer;
  target->buffer = buffer;
  target->length = length;
  target->capacity = capacity;
  buffer = nullptr;
  length = capacity = 0;
}

template <typename T>
bool LBasicString<T>::Reallocate(int units) {
  T* grown = AllocUnits<T>(units);
  if (!grown) return false;
  if (buffer) memcpy(grown, buffer, length * sizeof(T));
  grown[length] = 0;
  delete[] buffer;
  buffer = grown;
  capacity = units;
  return true;
}

template <typename T>
bool LBasicString<T>::Reserve(int n) {
  if (capacity >= n) return true;
  return Reallocate(n);
}

template <typename T>
bool LBasicString<T>::IsEmpty() const {
  return !buffer || buffer[0] == 0;
}

template <typename T>
void LBasicString<T>::UpdateLength() {
  length = buffer ? static_cast<int>(TextLength(buffer)) : 0;
}

template <typename T>
bool LBasicString<T>::Equals(const LBasicString& other) const {
  const int a = buffer ? length : 0;
  const int b = other.buffer ? other.length : 0;
  return a == b && (a == 0 || memcmp(buffer, other.buffer, a * sizeof(T)) == 0);
}

template <typename T>
bool LBasicString<T>::EqualsText(const T* text) const {
  const size_t n = TextLength(text);
  const size_t mine = buffer ? length : 0;
  return n == mine && (n == 0 || memcmp(buffer, text, n * sizeof(T)) == 0);
}

template <typename T>
bool LBasicString<T>::AppendUnits(const T* data, int n) {
  const int64_t need = static_cast<int64_t>(length) + n + 1;
  if (capacity < need) {
    int64_t grown = capacity + need;
    if (grown < kMinAppendCapacity) grown = kMinAppendCapacity;
    T* fresh = AllocUnits<T>(grown);
    if (!fresh) return false;
    if (buffer) memcpy(fresh, buffer, length * sizeof(T));
    memcpy(fresh + length, data, n * sizeof(T));  // data may lie in the old buffer
    delete[] buffer;
    buffer = fresh;
    capacity = static_cast<int>(grown);
  } else {
    memmove(buffer + length, data, n * sizeof(T));
  }
  length += n;
  buffer[length] = 0;
  return true;
}

template <typename T>
bool LBasicString<T>::Append(const T* text) {
  if (!text) return true;
  const size_t n = TextLength(text);
  if (n > INT32_MAX) return false;
  return AppendUnits(text, static_cast<int>(n));
}

template <typename T>
bool LBasicString<T>::AppendString(const LBasicString& other) {
  if (other.IsEmpty()) return true;
  return AppendUnits(other.buffer, other.length);
}

template <typename T>
bool LBasicString<T>::AppendChar(T unit) {
  return AppendUnits(&unit, 1);
}

template <typename T>
bool LBasicString<T>::Prepend(const T* text) {
  LBasicString old;
  MoveTo(&old);
  if (Append(text) && AppendString(old)) return true;
  old.MoveTo(this);  // keep the previous content when growing failed
  return false;
}

template <typename T>
void LBasicString<T>::TrimLeft() {
  if (!buffer) return;
  int skip = 0;
  while (buffer[skip] == ' ') ++skip;
  if (skip) memmove(buffer, buffer + skip, (length - skip + 1) * sizeof(T));
  UpdateLength();
}

template <typename T>
void LBasicString<T>::TrimRight() {
  if (!buffer) return;
  int end = length;
  while (end > 0 && buffer[end - 1] == ' ') --end;
  buffer[end] = 0;
  UpdateLength();
}

template <typename T>
bool LBasicString<T>::PushChar(LBasicTextSink<T>* sink, T unit) {
  LBasicString* s = sink->str;
  if (s->capacity < 2 && !s->Reserve(kMinAppendCapacity)) return false;
  s->buffer[s->length++] = unit;
  if (s->length < s->capacity) return true;
  if (s->capacity > kSinkCeiling || !s->Reserve(4 * s->capacity)) {
    --s->length;  // keep room for the terminator
    return false;
  }
  return true;
}

template <typename T>
bool LBasicString<T>::AppendCount(LBasicTextSink<T>* sink, const T* data, int n) {
  if (n <= 0) return true;
  LBasicString* s = sink->str;
  const int64_t need = static_cast<int64_t>(s->length) + n + 1;
  if (need >= s->capacity) {
    if (s->capacity > kSinkCeiling) return false;
    int64_t grown = s->capacity ? 4 * static_cast<int64_t>(s->capacity) : kMinAppendCapacity;
    while (grown <= need) grown *= 2;
    if (grown > INT32_MAX || !s->Reserve(static_cast<int>(grown))) return false;
  }
  memcpy(s->buffer + s->length, data, n * sizeof(T));
  s->length += n;
  return true;
}

template <typename T>
void LBasicString<T>::Reset(LBasicString* string, LBasicTextSink<T>* sink) {
  sink->str = string;
  string->Reserve(kMinAppendCapacity);
  string->length = 0;
}

template class LBasicString<wchar_t>;
template class LBasicString<char>;

bool AppendCharToStringA(LTextSinkA* sink, char byte) {
  return LStringA::PushChar(sink, byte);
}

// --- LString ----------------------------------------------------------------

void LString::ReplaceAll(const wchar_t* find, const wchar_t* replacement) {
  if (!buffer || !find || !*find) return;
  if (!replacement) replacement = L"";
  const int findLength = static_cast<int>(TextLength(find));
  const int replacementLength = static_cast<int>(TextLength(replacement));
  int from = 0;
  for (;;) {
    const wchar_t* hit = wcsstr(buffer + from, find);
    if (!hit) return;
    const int at = static_cast<int>(hit - buffer);
    const int64_t newLength = static_cast<int64_t>(length) - findLength + replacementLength;
    wchar_t* fresh = AllocUnits<wchar_t>(newLength + 1);
    if (!fresh) return;  // keep what was replaced so far
    memcpy(fresh, buffer, at * sizeof(wchar_t));
    memcpy(fresh + at, replacement, replacementLength * sizeof(wchar_t));
    memcpy(fresh + at + replacementLength, hit + findLength,
           (length - at - findLength + 1) * sizeof(wchar_t));
    delete[] buffer;
    buffer = fresh;
    length = static_cast<int>(newLength);
    capacity = length + 1;
    from = at + replacementLength;
  }
}

void LString::MakeLower() {
  for (int i = 0; buffer && i < length; ++i) buffer[i] = towlower(buffer[i]);
}

int LString::FindAccessDenied() const {
  if (!buffer) return -1;
  const wchar_t* hit = wcsstr(buffer, L"access_denied");
  return hit ? static_cast<int>(hit - buffer) : -1;
}

int LString::AssignUntilChar(const wchar_t* text, wchar_t stop) {
  if (!Reserve(kMinAppendCapacity)) return 0;
  length = 0;
  buffer[0] = 0;
  int n = 0;
  if (text)
    while (text[n] && text[n] != stop) ++n;
  if (n && !AppendUnits(text, n)) return 0;
  return n;
}

int LString::AssignLine(const wchar_t* text) {
  if (!Reserve(kMinAppendCapacity)) return 0;
  length = 0;
  buffer[0] = 0;
  int n = 0;
  if (text)
    while (text[n] && text[n] != '\r' && text[n] != '\n') ++n;
  if (n && !AppendUnits(text, n)) return 0;
  return n;
}

int LString::TakeLineCrLf(const wchar_t** cursor) {
  const wchar_t* start = *cursor ? *cursor : L"";
  const wchar_t* end = wcsstr(start, L"\r\n");
  const int n = static_cast<int>(end ? end - start : TextLength(start));
  if (!Reserve(n + 1)) return 0;
  memcpy(buffer, start, n * sizeof(wchar_t));
  length = n;
  buffer[n] = 0;
  *cursor = end ? end + 2 : start + n;
  return n;
}

namespace {

// Converts a byte text into the string with one of the converters below.
bool AssignConverted(LString* string, const char* text, int (*convert)(int, wchar_t*, const char*)) {
  if (!text) text = "";
  const size_t bytes = TextLength(text);
  if (bytes >= INT32_MAX || !string->Reserve(static_cast<int>(bytes) + 1)) return false;
  const int written = convert(string->capacity, string->buffer, text);
  string->length = written > 0 ? written - 1 : 0;
  string->buffer[string->length] = 0;
  return written > 0 || bytes == 0;
}

}  // namespace

bool LString::AssignUtf8(const char* text) { return AssignConverted(this, text, Utf8ToWideN); }
bool LString::AssignAnsi(const char* text) { return AssignConverted(this, text, AnsiToWide); }

// --- LStringA -----------------------------------------------------------------

bool LStringA::AppendBytes(const void* data, int n) {
  if (n <= 0) return n == 0;
  return AppendUnits(static_cast<const char*>(data), n);
}

bool LStringA::AssignAnsi(const wchar_t* text) {
  if (!text) text = L"";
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
    while (low < high) {
      const int mid = low + (high - low + 1) / 2;
      if (MultiByteToWideChar(codePage, 0, src, mid, nullptr, 0) <= n - 1) low = mid;
      else high = mid - 1;
    }
    if (codePage == CP_UTF8)
      while (low > 0 && (static_cast<uint8_t>(src[low]) & 0xC0) == 0x80) --low;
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
    int low = 0, high = static_cast<int>(TextLength(src));
    while (low < high) {
      const int mid = low + (high - low + 1) / 2;
      if (WideCharToMultiByte(codePage, 0, src, mid, nullptr, 0, nullptr, nullptr) <= n - 1) low = mid;
      else high = mid - 1;
    }
    // Never split a surrogate pair.
    if (low > 0 && src[low - 1] >= 0xD800 && src[low - 1] <= 0xDBFF && src[low] >= 0xDC00 &&
        src[low] <= 0xDFFF)
      --low;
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

int CharToUtf8(wchar_t unit, char* dst) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, dst, L_TEXT_BUFFER - 1, nullptr, nullptr);
  dst[bytes > 0 ? bytes : 0] = 0;
  return bytes > 0 ? bytes : 0;
}

LUtf8Text::LUtf8Text(const wchar_t* text) { Convert(text, TextLength(text)); }

LUtf8Text::LUtf8Text(const LString& text) { Convert(text.Text(), text.buffer ? text.length : 0); }

LUtf8Text::~LUtf8Text() { delete[] heap_; }

void LUtf8Text::Convert(const wchar_t* text, size_t length) {
  char* target = inline_;
  int64_t size = sizeof(inline_);
  if (6 * static_cast<int64_t>(length) > static_cast<int64_t>(sizeof(inline_)) - 1) {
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

// --- Fixed buffers, copies and comparisons ------------------------------------

namespace {

template <typename T>
int CopyBounded(const T* src, T* dst, int count) {
  if (count <= 0) return 0;
  int n = 0;
  if (src)
    for (; n < count - 1 && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
  return n;
}

}  // namespace

int CopyStringBoundedW(const wchar_t* src, wchar_t* dst, int count) { return CopyBounded(src, dst, count); }
int CopyStringBoundedA(const char* src, char* dst, int count) { return CopyBounded(src, dst, count); }
int CopyStringBoundedW260(const wchar_t* src, wchar_t* dst) { return CopyBounded(src, dst, L_TEXT_BUFFER); }

wchar_t* CopyStringW(wchar_t* dst, const wchar_t* src) { return wcscpy(dst, src ? src : L""); }
wchar_t* ConcatStringW(wchar_t* dst, const wchar_t* src) { return wcscat(dst, src ? src : L""); }

int CompareWideStringsN(const wchar_t* a, const wchar_t* b, int n) {
  if (!a) a = L"";
  if (!b) b = L"";
  for (int i = 0; i < n; ++i) {
    const unsigned x = static_cast<uint16_t>(a[i]);
    const unsigned y = static_cast<uint16_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) break;
  }
  return 0;
}

int CompareWideStrings(const wchar_t* a, const wchar_t* b) { return CompareWideStringsN(a, b, INT32_MAX); }

void CopyMemoryFast(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // Every x86-64 processor has SSE2.
  if (!d || n < 1024 || (reinterpret_cast<uintptr_t>(d) & 15) != (reinterpret_cast<uintptr_t>(s) & 15)) {
    if (n) memcpy(d, s, n);
    return;
  }
  size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
  if (head == 0 && n % 128 != 0) head = 16;
  memcpy(d, s, head);
  d += head;
  s += head;
  n -= head;
  for (; n >= 128; n -= 128, d += 128, s += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(s + 512), _MM_HINT_NTA);
    const __m128i* from = reinterpret_cast<const __m128i*>(s);
    __m128i* to = reinterpret_cast<__m128i*>(d);
    for (int i = 0; i < 8; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
  }
  _mm_sfence();
  if (n) memcpy(d, s, n);
}

// --- Tokens, trims and small parsers ------------------------------------------

namespace {

constexpr int kCopyLimit = L_TEXT_BUFFER - 1;

// Copies the first n units of src into a 260-unit dst, cut at 259.
template <typename T>
void CopyCut(const T* src, int n, T* dst) {
  if (n > kCopyLimit) n = kCopyLimit;
  memcpy(dst, src, n * sizeof(T));
  dst[n] = 0;
}

}  // namespace

void TrimSpaces(wchar_t* text) {
  if (!text) return;
  size_t n = TextLength(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = 0;
  size_t skip = 0;
  while (text[skip] == ' ') ++skip;
  if (skip) memmove(text, text + skip, (n - skip + 1) * sizeof(wchar_t));
}

int CountLeadingBlanks(const wchar_t* text) {
  int n = 0;
  if (text)
    while (IsBlank(text[n])) ++n;
  return n;
}

void TrimLeadingSpaces(wchar_t* text) {
  if (!text) return;
  const int skip = CountLeadingBlanks(text);
  if (skip) memmove(text, text + skip, (TextLength(text + skip) + 1) * sizeof(wchar_t));
}

void TrimWhitespace(wchar_t* text) {
  if (!text) return;
  size_t n = TextLength(text);
  while (n > 0 && IsBlank(text[n - 1])) --n;
  text[n] = 0;
  TrimLeadingSpaces(text);
}

namespace {

// Copies the units before the first one that `ends` accepts (or the end), cut
// at 259; returns the full count.
template <typename T, typename Ends>
int CopyUntil(const T* text, T* dst, Ends ends) {
  int n = 0;
  if (text)
    while (text[n] && !ends(text[n])) ++n;
  CopyCut(text, n, dst);
  return n;
}

}  // namespace

int StripLineBreaks(const wchar_t* src, wchar_t* dst) {
  return CopyUntil(src, dst, [](wchar_t c) { return c == '\r' || c == '\n'; });
}

int CopyUntilChar(const wchar_t* text, wchar_t stop, wchar_t* dst) {
  return CopyUntil(text, dst, [stop](wchar_t c) { return c == stop; });
}

int ExtractTokenToCharW(const wchar_t** cursor, wchar_t stop, wchar_t* dst) {
  const int n = CopyUntilChar(*cursor, stop, dst);
  if (!*cursor) return n;
  *cursor += n;
  if (**cursor) ++*cursor;  // past the stop unit
  return n;
}

int CopyTokenToCharA(const char* text, char stop, char* dst) {
  return CopyUntil(text, dst, [stop](char c) { return c == stop; });
}

int CopyWordW(const wchar_t* src, wchar_t* dst) {
  return CopyUntil(src, dst, [](wchar_t c) { return static_cast<uint16_t>(c) <= 32; });
}

int ReadWordW(wchar_t* dst, const wchar_t** cursor) {
  const int n = CopyWordW(*cursor, dst);
  if (!*cursor) return n;
  *cursor += n;
  *cursor += CountLeadingBlanks(*cursor);
  return n;
}

int ExtractTokenW(const wchar_t** cursor, const wchar_t* delimiters, wchar_t* dst) {
  const wchar_t* start = *cursor ? *cursor : L"";
  const int n = static_cast<int>(wcscspn(start, delimiters ? delimiters : L""));
  CopyCut(start, n, dst);
  if (*cursor) *cursor += n;
  return n * static_cast<int>(sizeof(wchar_t));
}

void ReplaceCharW(wchar_t* text, wchar_t from, wchar_t to) {
  for (; text && *text; ++text)
    if (*text == from) *text = to;
}

void RemoveCharW(wchar_t* text, wchar_t unit) {
  if (!text || !unit) return;
  wchar_t* out = text;
  for (; *text; ++text)
    if (*text != unit) *out++ = *text;
  *out = 0;
}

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
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

int UIntToText(uint32_t value, wchar_t* dst, int radix) {
  if (radix < 2 || radix > 36) {
    dst[0] = 0;
    return 0;
  }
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

bool IsUtf8Text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*p) {
    const uint8_t lead = *p++;
    int follow;
    if (lead < 0x80) continue;
    if (lead >= 0xC0 && lead <= 0xDF) follow = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) follow = 2;
    else if (lead >= 0xF0 && lead <= 0xF7) follow = 3;
    else if (lead >= 0xF8 && lead <= 0xFB) follow = 4;
    else if (lead >= 0xFC && lead <= 0xFD) follow = 5;
    else return false;  // stray continuation byte, 0xFE, 0xFF
    // Every following byte must be a continuation byte (the end stops it).
    for (int i = 0; i < follow; ++i, ++p)
      if (*p < 0x80 || *p > 0xBF) return false;
  }
  return true;
}

namespace {

int HexValue(wchar_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

void ParseHexColor(const wchar_t* text, uint8_t* r, uint8_t* g, uint8_t* b) {
  wchar_t digits[6] = {'0', '0', '0', '0', '0', '0'};
  int n = 0;
  for (; text && *text; ++text) {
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
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) return false;
  swprintf(dst, L_TEXT_BUFFER, L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
           id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return true;
}
