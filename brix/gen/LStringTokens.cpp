/*
 * Trims and filters text in place, and copies tokens into 260-unit buffers. CopyUntil measures a
 * piece up to its stop unit and returns the full length even when the copy was cut, so the
 * functions that move a cursor by it step over the whole piece. ExtractTokenW measures with
 * wcscspn instead and returns bytes.
 */
#include "gen/LString.h"

#include "LStringInternal.h"

#include <cstring>
#include <cwchar>

using lstring_detail::IsBlank;
using lstring_detail::TextLength;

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
  // n is the length after the tail was cut: "  ab " has n 4 and skip 2, so three units move,
  // terminator included. The ranges overlap, hence memmove.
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

// Repeated calls walk a list: "a,b" gives "a", then "b". At the end the cursor rests on the
// terminator and the result is 0, the same as for an empty piece.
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

// Blanks are skipped after the word, not before it, so a cursor that starts on blanks first yields
// an empty word.
int ReadWordW(wchar_t* dst, const wchar_t** cursor) {
  const int n = CopyWordW(*cursor, dst);
  if (!*cursor) return n;
  *cursor += n;
  *cursor += CountLeadingBlanks(*cursor);
  return n;
}

// The cursor stops on the delimiter, not past it, so the caller must step over it before the next
// token.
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
  // out is never ahead of text, so no unit is overwritten before it is read.
  for (; *text; ++text)
    if (*text != unit) *out++ = *text;
  *out = 0;
}
