/*
 * Small scanning steps for hand-written parsers over zero-terminated text. Most take a pointer to
 * the caller's cursor and move it past what they consumed, stopping at the terminator. Those that
 * copy into dst limit the copy to L_TEXT_BUFFER, so dst must have that capacity.
 */
#include "gen/LJson.h"

#include <cstring>
#include <cwchar>

// --- Cursor helpers ------------------------------------------------------------

void SkipWhitespaceA(const char** cursor) {
  while (**cursor >= 1 && **cursor <= 32) (*cursor)++;
}

void SkipPastCharA(const char** cursor, char c) {
  while (**cursor) {
    if (*(*cursor)++ == c) return;
  }
}

// On failure the cursor stays put, so the caller can try another text.
bool SkipPastTextA(const char** cursor, const char* text) {
  const char* found = strstr(*cursor, text);
  if (!found) return false;
  *cursor = found + strlen(text);
  return true;
}

void ReadBareTokenA(LStringA* token, const char** cursor) {
  *token = LStringA();
  const char* p = *cursor;
  while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '}') p++;
  token->AppendBytes(*cursor, int(p - *cursor));
  *cursor = p;
}

int CopyUntilAnyCharA(const char** cursor, const char* set, char* dst) {
  const size_t n = strcspn(*cursor, set);
  // The extra one is for the terminator. Even when the copy is cut short, the cursor passes the
  // whole run.
  const int kept = CopyStringBoundedA(*cursor, dst, int(n < L_TEXT_BUFFER ? n + 1 : L_TEXT_BUFFER));
  *cursor += n;
  return kept;
}

int CopyUntilCharAndSkip(const char** cursor, char c, char* dst) {
  const char set[2] = {c, 0};
  const int kept = CopyUntilAnyCharA(cursor, set, dst);
  // At the end of the text there is no stop character to skip, and stepping on would leave the
  // string.
  if (**cursor) (*cursor)++;
  return kept;
}

void SplitUrlScheme(const char** cursor, char* dst) {
  const char* found = strstr(*cursor, "://");
  const size_t n = found ? size_t(found - *cursor) : strlen(*cursor);
  CopyStringBoundedA(*cursor, dst, int(n < L_TEXT_BUFFER ? n + 1 : L_TEXT_BUFFER));
  *cursor = found ? found + 3 : *cursor + n;
}

int CopyWordA(const char* text, char* dst) {
  // The loop compares unsigned bytes, so UTF-8 bytes above 127 stay part of the word where char is
  // signed.
  size_t n = 0;
  while (uint8_t(text[n]) > 32) n++;
  return CopyStringBoundedA(text, dst, int(n < L_TEXT_BUFFER ? n + 1 : L_TEXT_BUFFER));
}

// Without the stop character, the text is taken to its end.
bool AssignUntilCharA(LStringA* target, const char* text, char stop) {
  const char* end = strchr(text, stop);
  const int n = int(end ? end - text : strlen(text));
  *target = LStringA();
  return target->Reserve(n + 1) && target->AppendBytes(text, n);
}

void SkipCharsW(const wchar_t** cursor, int n) {
  while (n-- > 0 && **cursor) (*cursor)++;
}

// The cursor rests on the stop character itself, or on the terminator.
void SkipToValueEndW(const wchar_t** cursor) { *cursor += wcscspn(*cursor, L",]} \t\r\n"); }

bool SkipPastTextW(const wchar_t** cursor, const wchar_t* text) {
  const wchar_t* found = wcsstr(*cursor, text);
  if (!found) return false;
  *cursor = found + wcslen(text);
  return true;
}
