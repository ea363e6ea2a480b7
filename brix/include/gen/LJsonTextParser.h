// The grammar of the raw-text JSON reading (LJsonTextObject, gen/LJson.h): a
// forgiving subset of JSON whose values are kept as their raw text. The parse
// decodes no escape sequence and reports nothing: malformed or cut-off text
// ends it early and what was stored until then stays.
//
// Objects and arrays nested deeper than L_JSON_TEXT_MAX_DEPTH levels end the
// parse (the deeper content is not stored), so hostile input cannot exhaust
// the stack.
#pragma once

#include "gen/LJson.h"

constexpr int L_JSON_TEXT_MAX_DEPTH = 256;

// Moves the cursor just past the first '{' at or after it and parses that
// object into `object`'s member list. `document` is the root of the tree
// being built.
void ParseJsonTextObject(const char** cursor, LJsonTextObject* document, LJsonTextObject* object);
// The same for an array, just past the first '[' at or after the cursor.
void ParseJsonTextArray(const char** cursor, LJsonTextObject* document, LJsonTextArray* array);
// Parses one "name": value into the member (left empty when there is none).
void ParseJsonTextMember(const char** cursor, LJsonTextObject* document, LJsonTextMember* member);
