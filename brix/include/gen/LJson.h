// JSON: a streaming writer that appends compact JSON to an LStringA, a reader
// that builds an LJsonValue tree (from UTF-8 or UTF-16 text), the raw-text
// reading LJsonTextObject with its path queries, and the cursor helpers used
// to scan such texts.
//
// The tree reader is forgiving (names and values need not be separated by a
// ':', a closing bracket ends either kind of container) but refuses what it
// cannot read: bad tokens, unterminated strings and containers, input nested
// deeper than L_JSON_MAX_DEPTH levels, a root value with a name, and a
// closing bracket, a name or a value after the root value fail with result 2
// and an "Error near(line:column): ..." text through the check's ReportError.
#pragma once

#include "gen/LArray.h"
#include "gen/LResult.h"
#include "gen/LString.h"

#include <cstdint>

class LCancelCheck;

constexpr int L_JSON_MAX_DEPTH = 256;

enum : int32_t {
  L_JSON_UNSET = 0,
  L_JSON_NULL = 1,
  L_JSON_NUMBER = 2,
  L_JSON_STRING = 3,
  L_JSON_BOOLEAN = 4,
  L_JSON_ARRAY = 5,
  L_JSON_OBJECT = 6,
};
enum : int32_t { L_JSON_DOUBLE = 1, L_JSON_INT64 = 2 };

// --- Writer ------------------------------------------------------------------

// Appends compact JSON to a string. Every write first appends ',' when a
// value was written before at this level. Names are written as UTF-8 (cut at
// 259 bytes) with JSON escapes. The caller appends the closing '}' or ']'
// itself and then sets needComma.
class LJsonWriter {
 public:
  LStringA* target;
  bool needComma = false;

  explicit LJsonWriter(LStringA* text) : target(text) {}

  void BeginObject() { BeginObject(nullptr); }
  void BeginObject(const wchar_t* name);
  void BeginArray() { BeginArray(nullptr); }
  void BeginArray(const wchar_t* name);
  // A null name writes the value alone (an array element).
  void WriteString(const wchar_t* name, const wchar_t* value);
  void WriteUInt(const wchar_t* name, uint32_t value);
  void WriteBool(const wchar_t* name, bool value);
  // The member "limit".
  void WriteLimit(int32_t value);

 private:
  void WriteName(const wchar_t* name);
};

// --- Value tree --------------------------------------------------------------

struct LJsonMember;

class LJsonValue {
 public:
  int32_t type = L_JSON_OBJECT;  // a new value is an object without members
  int32_t numberKind = 0;        // L_JSON_DOUBLE or L_JSON_INT64 for numbers
  union {
    bool boolean;
    double number;
    int64_t integer;
  } value{};
  LStringA text;   // string value of a tree read from 8-bit text (UTF-8)
  LString textW;   // string value of a tree read as UTF-16
  LJsonMember* members = nullptr;     // in document order
  LJsonMember* lastMember = nullptr;  // the last of them, so that appending does not walk the list
  LArray<LJsonValue> elements;     // array items and values without a name

  LJsonValue() = default;
  ~LJsonValue();
  LJsonValue(const LJsonValue&) = delete;
  LJsonValue& operator=(const LJsonValue&) = delete;
  LJsonValue& operator=(LJsonValue&& other) noexcept {
    MoveFrom(other);
    return *this;
  }

  // L_FAILED for malformed text (the reason went to check.ReportError). The
  // value is replaced by the document's single root value; on failure it
  // holds what was built (callers discard it).
  static LResult ParseA(LJsonValue* value, LCancelCheck& check, const char* text);
  static LResult ParseW(LJsonValue* value, LCancelCheck& check, const wchar_t* text);
  static LResult ParseUtf8AsWide(LJsonValue* value, LCancelCheck& check, const char* text);

  // No members, no elements, type and number kind 0.
  void Reset();
  // Takes the other's content, leaving it reset.
  void MoveFrom(LJsonValue& other);

  // The value of the first member with that name, or null.
  LJsonValue* FindMemberA(const char* name) const;
  LJsonValue* FindMemberW(const wchar_t* name) const;
  // Appends a member holding a new object value; null when out of memory.
  LJsonValue* AddMemberA(const char* name);
  LJsonValue* AddMemberW(const wchar_t* name);
  // Appends a new object value to the elements; null when out of memory.
  LJsonValue* AddElement();
  // Moves the value in as the last element; false when out of memory.
  bool PushElement(LJsonValue& item);
  // Takes element index out (the others close up) as a new heap value; null
  // for an index at or past the count.
  LJsonValue* RemoveElement(uint32_t index);

  // The text of a string member as UTF-16; "" when missing or not a string.
  // The 8-bit name forms read trees parsed from 8-bit text.
  void GetMemberText(const char* name, LString* target) const;
  void GetMemberText(const wchar_t* name, LString* target) const;
  void GetMemberTextW260(const char* name, wchar_t* target) const;
  void GetMemberTextW260(const wchar_t* name, wchar_t* target) const;
};

struct LJsonMember {
  LJsonValue value;
  LJsonMember* next = nullptr;
  union {
    char a[L_TEXT_BUFFER];
    wchar_t w[L_TEXT_BUFFER];
  } name{};
};

// --- Raw-text reading ----------------------------------------------------------

struct LJsonTextObject;
struct LJsonTextArray;

// A member of a raw-text object: its value text is kept as written (escape
// sequences are not decoded); objects and arrays hang below it.
struct LJsonTextMember {
  LJsonTextMember* next = nullptr;
  char name[L_TEXT_BUFFER] = "";
  LStringA text;
  LJsonTextObject* object = nullptr;
  LJsonTextArray* array = nullptr;

  LJsonTextMember() = default;
  ~LJsonTextMember();
  LJsonTextMember(const LJsonTextMember&) = delete;
  LJsonTextMember& operator=(const LJsonTextMember&) = delete;
  // Copies the name (cut at 259 bytes) and moves the value text in.
  void Set(const char* memberName, LStringA* value);
};

// An array of a raw-text object: its objects and its string elements. Every
// list of the raw-text reading keeps its last entry too, so that the parser
// appends without walking the list.
struct LJsonTextArray {
  LJsonTextObject* firstObject = nullptr;
  LJsonTextObject* lastObject = nullptr;
  LJsonTextMember* firstString = nullptr;
  LJsonTextMember* lastString = nullptr;

  LJsonTextArray() = default;
  ~LJsonTextArray();
  LJsonTextArray(const LJsonTextArray&) = delete;
  LJsonTextArray& operator=(const LJsonTextArray&) = delete;
};

// A JSON object read as raw texts. Paths are member names joined by '/'; a
// name may be followed by [n] to pick the n-th object (from 0) of an array.
struct LJsonTextObject {
  LJsonTextObject* next = nullptr;    // the next object of an array
  LJsonTextArray* array = nullptr;    // freed with the object when set
  LJsonTextMember* firstMember = nullptr;
  LJsonTextMember* lastMember = nullptr;

  LJsonTextObject() = default;
  // Parses the text (the raw-text JSON grammar, gen/LJsonTextParser.h).
  explicit LJsonTextObject(const LStringA& source);
  ~LJsonTextObject();
  LJsonTextObject(const LJsonTextObject&) = delete;
  LJsonTextObject& operator=(const LJsonTextObject&) = delete;

  // The raw value text at the path into a buffer of `size` bytes (cut and
  // terminated) or appended through the sink; false when the path does not
  // resolve.
  bool QueryFixed(const char* path, char* buffer, int size) const;
  bool Query(const char* path, LTextSinkA* sink) const;
  // UTF-16 path and result (from the UTF-8 value); "" when not found.
  void QueryW260(const wchar_t* path, wchar_t* target) const;
  void QueryString(const wchar_t* path, LString* target) const;
  // The value at "access_token", "" when absent.
  void GetAccessToken(LStringA* target) const;

 private:
  const LJsonTextMember* Resolve(const char* path) const;
};

// --- Cursor helpers ------------------------------------------------------------

// Moves past bytes 1 to 32.
void SkipWhitespaceA(const char** cursor);
// Moves just past the next occurrence of the byte, or to the end of the text.
void SkipPastCharA(const char** cursor, char c);
// Moves past the next occurrence of the text; false and no move when absent.
bool SkipPastTextA(const char** cursor, const char* text);
// Empties the string and appends bytes up to a blank, a tab, ',', '}' or
// the end; the cursor stays on that delimiter.
void ReadBareTokenA(LStringA* token, const char** cursor);
// Copies the bytes before the first byte of the set (at most 259) into a
// 260-byte buffer; the cursor moves to that byte (or the end).
int CopyUntilAnyCharA(const char** cursor, const char* set, char* dst);
// Copies the bytes before the next occurrence of the byte (at most 259) and
// moves the cursor past it (or to the end).
int CopyUntilCharAndSkip(const char** cursor, char c, char* dst);
// Copies the text before "://" (at most 259) and moves the cursor after it;
// without "://" copies the whole text and moves to its end.
void SplitUrlScheme(const char** cursor, char* dst);
// Copies the run of bytes above 32 at the text's start (at most 259).
int CopyWordA(const char* text, char* dst);
// Assigns the text up to the byte (or the end) to the string.
bool AssignUntilCharA(LStringA* target, const char* text, char stop);

// Moves the cursor n units on, never past the end.
void SkipCharsW(const wchar_t** cursor, int n);
// Moves to the next of ',', ']', '}', blank, tab, CR, LF (or the end).
void SkipToValueEndW(const wchar_t** cursor);
// Moves past the next occurrence of the text; false and no move when absent.
bool SkipPastTextW(const wchar_t** cursor, const wchar_t* text);
