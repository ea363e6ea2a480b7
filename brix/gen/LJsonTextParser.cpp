/*
 * Builds a tree of members, objects and arrays from JSON text by recursive descent, moving one
 * shared cursor through a zero-terminated string. ParseObject and ParseArray loop over the entries
 * of a container and hand those that start with a quote to ParseMember, which calls them again for
 * nested containers with the depth raised by one. No result code is returned: whatever was read
 * before a stop stays in the tree. Too deep a nesting or a refused allocation moves the cursor to
 * the terminator, which ends the enclosing loops too.
 */
#include "gen/LJsonTextParser.h"

#include <cstring>

#include "LJsonInternal.h"

using ljson_detail::AppendToChain;

namespace {

// Ends the whole parse: every enclosing object and array stops at the end of
// the text.
void StopParse(const char** cursor) { *cursor += strlen(*cursor); }

void ParseObject(const char** cursor, LJsonTextObject* object, int depth);
void ParseArray(const char** cursor, LJsonTextArray* array, int depth);

// One "name": value into the member; depth is that of the enclosing container.
void ParseMember(const char** cursor, LJsonTextMember* member, int depth) {
  SkipPastCharA(cursor, '"');
  if (!**cursor) return;
  char name[L_TEXT_BUFFER];
  CopyUntilCharAndSkip(cursor, '"', name);
  // The caller has already linked the member, so it stays in the list without a value when the
  // parse returns here.
  if (!name[0] || !**cursor) return;
  SkipWhitespaceA(cursor);
  if (**cursor == ':') (*cursor)++;
  SkipWhitespaceA(cursor);

  LStringA text;
  const char c = **cursor;
  if (c == '"') {
    (*cursor)++;
    if (!**cursor) return;
    text.Reserve(L_TEXT_BUFFER);
    // The value is copied raw: a quote after a backslash is stepped over and the backslash is
    // kept, so a\"b is stored as four characters.
    const char* p = *cursor;
    if (*p != '"') {
      while (*p && !(*p == '"' && p[-1] != '\\')) p++;
    }
    text.AppendBytes(*cursor, int(p - *cursor));
    *cursor = *p ? p + 1 : p;
    member->Set(name, &text);
    return;
  }
  if (c == '[' || c == '{') {
    // Tested before anything is allocated, which bounds the recursion between the three parse
    // functions.
    if (depth + 1 > L_JSON_TEXT_MAX_DEPTH) {
      StopParse(cursor);
      return;
    }
  }
  if (c == '[') {
    const char* after = *cursor + 1;
    SkipWhitespaceA(&after);
    if (*after == '[') {
      // Nested arrays are kept as their raw text.
      text.Reserve(L_TEXT_BUFFER);
      // The outer bracket is already behind the cursor, hence the start at 1. For [[1],[2]] the
      // level runs 2, 1, 2, 1, 0 and the stored text is [1],[2] without the outer pair.
      int level = 1;
      const char* p = after;
      for (; *p; p++) {
        if (*p == '[') level++;
        else if (*p == ']' && --level == 0) break;
      }
      text.AppendBytes(after, int(p - after));
      *cursor = *p ? p + 1 : p;
      member->Set(name, &text);
      return;
    }
    LJsonTextArray* array = new LJsonTextArray;
    if (!array) {
      StopParse(cursor);
      return;
    }
    ParseArray(cursor, array, depth + 1);
    member->Set(name, nullptr);
    member->array = array;
    return;
  }
  if (c == '{') {
    LJsonTextObject* object = new LJsonTextObject;
    if (!object) {
      StopParse(cursor);
      return;
    }
    // The cursor still stands on the brace, because ParseObject skips it itself. The object is
    // linked afterwards even if its parse stopped early.
    ParseObject(cursor, object, depth + 1);
    member->Set(name, nullptr);
    member->object = object;
    return;
  }
  ReadBareTokenA(&text, cursor);
  if (text.length > 0) member->Set(name, &text);
}

// A new member appended at the end of a list; null (and the parse ended) when
// out of memory.
LJsonTextMember* AppendMember(LJsonTextMember** first, LJsonTextMember** last, const char** cursor) {
  LJsonTextMember* member = new LJsonTextMember;
  if (!member) {
    StopParse(cursor);
    return nullptr;
  }
  AppendToChain(first, last, member);
  return member;
}

// Commas are skipped wherever they stand, so doubled or trailing ones do no harm. Any other
// character, the terminator included, ends the object with the cursor left on it.
void ParseObject(const char** cursor, LJsonTextObject* object, int depth) {
  SkipPastCharA(cursor, '{');
  if (!**cursor) return;
  for (;;) {
    SkipWhitespaceA(cursor);
    const char c = **cursor;
    if (c == '}') {
      (*cursor)++;
      return;
    }
    if (c == ',') {
      (*cursor)++;
    } else if (c == '"') {
      LJsonTextMember* member = AppendMember(&object->firstMember, &object->lastMember, cursor);
      if (!member) return;
      ParseMember(cursor, member, depth);
    } else {
      return;
    }
  }
}

// Quoted entries and objects go into two separate chains: each keeps the order of the text, but
// the order between a string and an object is lost.
void ParseArray(const char** cursor, LJsonTextArray* array, int depth) {
  SkipPastCharA(cursor, '[');
  if (!**cursor) return;
  for (;;) {
    SkipWhitespaceA(cursor);
    const char c = **cursor;
    if (c == ']') {
      (*cursor)++;
      return;
    }
    if (c == ',') {
      (*cursor)++;
    } else if (c == '"') {
      LJsonTextMember* member = AppendMember(&array->firstString, &array->lastString, cursor);
      if (!member) return;
      ParseMember(cursor, member, depth);
    } else if (c == '{') {
      if (depth + 1 > L_JSON_TEXT_MAX_DEPTH) {
        StopParse(cursor);
        return;
      }
      LJsonTextObject* object = new LJsonTextObject;
      if (!object) {
        StopParse(cursor);
        return;
      }
      AppendToChain(&array->firstObject, &array->lastObject, object);
      ParseObject(cursor, object, depth + 1);
    } else {
      return;
    }
  }
}

}  // namespace

void ParseJsonTextObject(const char** cursor, LJsonTextObject* document, LJsonTextObject* object) {
  (void)document;
  // The outermost container counts as depth 0, so L_JSON_TEXT_MAX_DEPTH is the depth of the
  // deepest one still parsed.
  ParseObject(cursor, object, 0);
}

void ParseJsonTextArray(const char** cursor, LJsonTextObject* document, LJsonTextArray* array) {
  (void)document;
  ParseArray(cursor, array, 0);
}

void ParseJsonTextMember(const char** cursor, LJsonTextObject* document, LJsonTextMember* member) {
  (void)document;
  ParseMember(cursor, member, 0);
}
