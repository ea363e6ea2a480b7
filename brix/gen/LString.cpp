/*
 * Implements an owning, growable string for wide and byte text, plus search and line helpers for
 * the wide one. A null buffer stands for empty text; length leaves out the terminator, capacity
 * includes it. Assigning and appending fill the new block before freeing the old one, so a failed
 * allocation leaves the content as it was. The sink functions add units without ending the text,
 * so whoever uses a sink must write the terminator afterwards.
 */
#include "gen/LString.h"

#include "LStringInternal.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

using lstring_detail::AllocUnits;
using lstring_detail::TextLength;

namespace {

// Above this capacity the sink appenders stop growing.
constexpr int kSinkCeiling = 0x20000000;
constexpr int kMinAppendCapacity = 260;

template <typename T>
const T* EmptyText();
template <>
const wchar_t* EmptyText<wchar_t>() { return L""; }
template <>
const char* EmptyText<char>() { return ""; }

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

// Throws away the old content even if the allocation fails. n must be at least 1, since the
// terminator is written at once.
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
  // The copy is made before the old buffer is freed, so text may point into this very string.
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
  // Copies by length rather than up to the first zero, so zeros inside the text survive.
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
  // Moving onto itself would free the buffer and then keep a pointer to it.
  if (target == this) return;
  delete[] target->buffer;
  target->buffer = buffer;
  target->length = length;
  target->capacity = capacity;
  buffer = nullptr;
  length = capacity = 0;
}

// units must be greater than length, because the terminator is written at grown[length].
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

// Needed after the buffer was written to directly; it cuts the length at the first zero.
template <typename T>
void LBasicString<T>::UpdateLength() {
  length = buffer ? static_cast<int>(TextLength(buffer)) : 0;
}

// A null buffer and an empty text count as equal. memcmp makes this an exact comparison, with
// case.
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

// Growth adds the present capacity to the need, so repeated appends seldom reallocate: with length
// 300, capacity 301 and n = 50, the need is 351 and the new block has 652 units. The sums are
// 64-bit so that they can't wrap.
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
    // memmove, because data may be part of this string and overlap the target.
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

// The old content is parked in a second string, which also keeps text valid if it points into this
// one.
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
  // The + 1 takes the terminator along: for two blanks before "ab", length is 4, skip is 2 and
  // three units move. Only blanks are trimmed, not tabs.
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

// On success length stays below capacity, so there is always a unit left for the terminator. With
// capacity 260, the 260th unit fills the buffer and makes it grow to 1,040 at once; if that fails,
// the unit is taken back.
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

// data must not lie in the sink's own string, since Reserve may free that buffer before the copy.
template <typename T>
bool LBasicString<T>::AppendCount(LBasicTextSink<T>* sink, const T* data, int n) {
  if (n <= 0) return true;
  LBasicString* s = sink->str;
  const int64_t need = static_cast<int64_t>(s->length) + n + 1;
  if (need >= s->capacity) {
    if (s->capacity > kSinkCeiling) return false;
    // Quadruples first, then doubles until the need fits: capacity 260, length 200 and n = 900
    // need 1,101 units, so 1,040 is too small and 2,080 is taken.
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
  // A failure here goes unreported, but the next append tries to reserve again. The buffer is kept
  // for reuse and the old text isn't overwritten yet.
  string->Reserve(kMinAppendCapacity);
  string->length = 0;
}

// The template bodies are in this source file, so the two types used elsewhere have to be
// instantiated here.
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
    // Goes on behind the inserted text, so a replacement that contains find can't loop: "a" to
    // "aa" turns "aba" into "aabaa" and stops.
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

// Returns the number of units taken and leaves out the stop character: "key=value" with '=' gives
// 3. Zero means either nothing before the stop or a failed allocation. text must not lie in this
// string, which is cleared before the scan.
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

// The line end is neither stored nor counted, so the caller steps over it using the returned
// length.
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

// From "a\r\nb" the first call takes "a" and leaves the cursor on "b"; the second leaves it on the
// terminator. An empty line returns 0 as well, so the end must be told by the cursor. If reserving
// fails, the cursor doesn't move.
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

// --- LStringA -----------------------------------------------------------------

bool LStringA::AppendBytes(const void* data, int n) {
  // Zero bytes succeed without touching the string; a negative count fails.
  if (n <= 0) return n == 0;
  return AppendUnits(static_cast<const char*>(data), n);
}
