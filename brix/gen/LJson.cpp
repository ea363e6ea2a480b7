/*
 * Holds JSON as raw text in a tree of objects, arrays and members, and answers path queries
 * against it. An object fills itself by parsing its source text, and each node deletes what hangs
 * below it. The query methods all go through Resolve and differ in how they deliver the member's
 * text and in what they leave behind when nothing matches.
 */
#include "gen/LJson.h"

#include "gen/LJsonTextParser.h"

#include <cstring>

#include "LJsonInternal.h"

using ljson_detail::DeleteChain;

// --- Raw-text objects ----------------------------------------------------------

LJsonTextMember::~LJsonTextMember() {
  // A member owns its object and array, so neither may be shared with another node or deleted
  // elsewhere.
  delete object;
  delete array;
}

// A null value sets the name alone and leaves the present text in place.
void LJsonTextMember::Set(const char* memberName, LStringA* value) {
  CopyStringBoundedA(memberName, name, L_TEXT_BUFFER);
  if (value) value->MoveTo(&text);
}

namespace {

void FreeTextMembers(LJsonTextMember* member) { DeleteChain(member); }
void FreeTextObjects(LJsonTextObject* object) { DeleteChain(object); }

const LJsonTextMember* FindTextMember(const LJsonTextObject* object, const char* name, size_t length,
                                      bool needObject, bool needArray) {
  for (const LJsonTextMember* m = object->firstMember; m; m = m->next) {
    // The name is a slice of the path with no terminator of its own, so the lengths are compared
    // first.
    if (strlen(m->name) != length || strncmp(m->name, name, length)) continue;
    // A member of the wrong kind is passed over, so a later one with the same name can still
    // match.
    if (needObject && !m->object) continue;
    if (needArray && !m->array) continue;
    return m;
  }
  return nullptr;
}

}  // namespace

LJsonTextArray::~LJsonTextArray() {
  FreeTextObjects(firstObject);
  FreeTextMembers(firstString);
}

LJsonTextObject::LJsonTextObject(const LStringA& source) {
  const char* cursor = source.Text();
  ParseJsonTextObject(&cursor, this, this);
}

LJsonTextObject::~LJsonTextObject() {
  FreeTextMembers(firstMember);
  delete array;
}

// For "items[1]/id", the first segment ends at '[', index 1 steps to the second object of the
// array, and "id" is then looked up in it. The returned member still belongs to this tree.
const LJsonTextMember* LJsonTextObject::Resolve(const char* path) const {
  const LJsonTextObject* object = this;
  while (path && object) {
    const size_t length = strcspn(path, "[/");
    const char* rest = path + length;
    // The last segment accepts a member of either kind and takes the first with that name.
    if (!*rest) return FindTextMember(object, path, length, false, false);
    if (*rest == '/') {
      const LJsonTextMember* m = FindTextMember(object, path, length, true, false);
      if (!m) return nullptr;
      object = m->object;
      path = rest + 1;
      continue;
    }
    // name[n]/rest: the n-th object of the array.
    const LJsonTextMember* m = FindTextMember(object, path, length, false, true);
    if (!m) return nullptr;
    const char* digits = rest + 1;
    uint64_t index = 0;
    for (; *digits >= '0' && *digits <= '9'; digits++) {
      index = index * 10 + uint64_t(*digits - '0');
      // Stopping here keeps the next multiplication by ten well inside 64 bits.
      if (index > UINT32_MAX) return nullptr;
    }
    if (*digits != ']' || digits == rest + 1) return nullptr;
    const LJsonTextObject* element = m->array->firstObject;
    for (; element && index; index--) element = element->next;
    // An element has to be followed by '/', because only members can be returned: "items[1]" alone
    // finds nothing.
    if (!element || digits[1] != '/') return nullptr;
    object = element;
    path = digits + 2;
  }
  return nullptr;
}

// When nothing matches, the buffer is left untouched, so callers must check the result.
bool LJsonTextObject::QueryFixed(const char* path, char* buffer, int size) const {
  const LJsonTextMember* m = Resolve(path);
  if (!m) return false;
  CopyStringBoundedA(m->text.Text(), buffer, size);
  return true;
}

// The sink is closed only on success; after false it has received nothing.
bool LJsonTextObject::Query(const char* path, LTextSinkA* sink) const {
  const LJsonTextMember* m = Resolve(path);
  if (!m) return false;
  LStringA::AppendCount(sink, m->text.Text(), m->text.length);
  sink->Close();
  return true;
}

// There is no result to check here: a path that finds nothing leaves an empty string.
void LJsonTextObject::QueryW260(const wchar_t* path, wchar_t* target) const {
  char utf8[L_TEXT_BUFFER];
  WideToUtf8_260(utf8, path);
  const LJsonTextMember* m = Resolve(utf8);
  if (m) Utf8ToWide260(target, m->text.Text());
  else target[0] = 0;
}

void LJsonTextObject::QueryString(const wchar_t* path, LString* target) const {
  LUtf8Text utf8(path ? path : L"");
  const LJsonTextMember* m = Resolve(utf8.Text());
  // A missing member and a failed conversion both end as empty text.
  if (!m || !target->AssignUtf8(m->text.Text())) target->Assign(L"");
}

void LJsonTextObject::GetAccessToken(LStringA* target) const {
  const LJsonTextMember* m = Resolve("access_token");
  target->Assign(m ? m->text.Text() : "");
}
