/*
 * Keeps string maps as binary search trees ordered by key text, and converts them from and to
 * URL-encoded parameter strings. The wide and narrow maps share one template body, in which a node
 * owns an optional value object and a null value stands for a null text. The wide map's Set looks
 * the key up and replaces its value, while Insert goes straight to adding a node. Parsing decodes
 * each name and value into reused buffers and hands them to Insert.
 */
#include "gen/LStringMap.h"

#include "gen/LRedBlack.h"
#include "gen/LTextFormat.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Both overloads treat a null key as empty text, so looking up null finds the entry that InitNode
// stores under "" for a null key.
int CompareKeys(const wchar_t* a, const wchar_t* b) { return CompareWideStrings(a, b); }
int CompareKeys(const char* a, const char* b) {
  // strcmp compares as unsigned bytes.
  return strcmp(a ? a : "", b ? b : "");
}

bool IsEmptyText(const char* t) { return !t || !*t; }

// A copy of the text, or null for a null text; *failed when the copy could
// not be allocated.
template <typename S, typename Ch>
S* CopyValue(const Ch* value, bool* failed) {
  *failed = false;
  if (!value) return nullptr;
  S* copy = new S(value);
  // A string object without a buffer counts as a failed copy, so it is not mistaken for a stored
  // text.
  if (!copy || !copy->buffer) {
    delete copy;
    *failed = true;
    return nullptr;
  }
  return copy;
}

}  // namespace

// --- Shared body -------------------------------------------------------------

template <typename Ch, typename S>
bool LStringMapBase<Ch, S>::InitNode(Node* node, const Ch* key, S* value) {
  static const Ch empty[1] = {0};
  // The key is assigned before the value is attached, so on failure value still belongs to the
  // caller, which deletes it.
  if (!node->key.Assign(key ? key : empty)) return false;
  node->value = value;
  node->colour = L_RB_RED;
  node->left = node->right = node->parent = nullptr;
  return true;
}

template <typename Ch, typename S>
void LStringMapBase<Ch, S>::InsertNode(Node* node) {
  // This order must match the one FindNode descends by, or stored keys could no longer be reached.
  RedBlackInsert(root, node,
                 [](const Node* a, const Node* b) { return CompareKeys(a->key.Text(), b->key.Text()); });
}

template <typename Ch, typename S>
void LStringMapBase<Ch, S>::Rebalance(Node* node) {
  RedBlackRebalance(root, node);
}

template <typename Ch, typename S>
bool LStringMapBase<Ch, S>::Insert(const Ch* key, const Ch* value) {
  bool failed;
  // The copy is made before a node exists, so running out of memory here leaves the tree
  // unchanged.
  S* copy = CopyValue<S>(value, &failed);
  return !failed && InsertValue(key, copy);
}

// Takes ownership of value in every case: the new node keeps it, or it is deleted when the node or
// its key cannot be made.
template <typename Ch, typename S>
bool LStringMapBase<Ch, S>::InsertValue(const Ch* key, S* value) {
  Node* node = new Node;
  if (!node || !InitNode(node, key, value)) {
    delete node;
    delete value;
    return false;
  }
  InsertNode(node);
  return true;
}

template <typename Ch, typename S>
typename LStringMapBase<Ch, S>::Node* LStringMapBase<Ch, S>::FindNode(const Ch* key) const {
  Node* node = root;
  while (node) {
    const int c = CompareKeys(key, node->key.Text());
    if (c == 0) return node;
    node = c < 0 ? node->left : node->right;
  }
  return nullptr;
}

// Null means either that the key is missing or that it was stored with a null value. The map keeps
// ownership of the result.
template <typename Ch, typename S>
S* LStringMapBase<Ch, S>::Find(const Ch* key) const {
  Node* node = FindNode(key);
  return node ? node->value : nullptr;
}

template <typename Ch, typename S>
void LStringMapBase<Ch, S>::FreeNodes(Node* node) {
  // Recursion on the left, a loop on the right: the depth stays logarithmic.
  while (node) {
    FreeNodes(node->left);
    // The right link must be read before the node is deleted.
    Node* right = node->right;
    delete node->value;
    delete node;
    node = right;
  }
}

// The template bodies live in this source file, so these instantiations provide the code that
// other files link against.
template class LStringMapBase<wchar_t, LString>;
template class LStringMapBase<char, LStringA>;

// --- LStringMap ----------------------------------------------------------------

bool LStringMap::Set(const wchar_t* key, const wchar_t* value) {
  // Unlike Insert, which stores a null key as empty text, Set refuses it.
  if (!key) return false;
  bool failed;
  // Copying comes before the old value is deleted, so value may be the text that GetString
  // returned for the same key.
  LString* copy = CopyValue<LString>(value, &failed);
  if (failed) return false;
  return SetNode(key, copy);
}

// Takes ownership of value in every case. Replacing a value keeps the node where it is, so the
// tree needs no rebalancing, but pointers that GetString gave out for the old value become
// invalid.
bool LStringMap::SetNode(const wchar_t* key, LString* value) {
  if (!key) {
    delete value;
    return false;
  }
  if (Node* node = FindNode(key)) {
    delete node->value;
    node->value = value;
    return true;
  }
  return InsertValue(key, value);
}

bool LStringMap::SetInt(const wchar_t* key, int32_t value) {
  // The longest text, -2147483648, needs 11 units and a terminator.
  wchar_t text[16];
  FormatTextW(text, 16, L"%d", value);
  return Set(key, text);
}

// The default is only for a missing key; a key stored with a null value gives empty text. The
// result points into the map and must not outlive the entry's value.
const wchar_t* LStringMap::GetString(const wchar_t* key, const wchar_t* defaultText) const {
  Node* node = FindNode(key);
  if (!node) return defaultText;
  return node->value ? node->value->Text() : L"";
}

void LStringMap::GetStringCopy(const wchar_t* key, LString* target) const {
  target->Assign(GetString(key, L""));
}

int LStringMap::GetInt(const wchar_t* key) const {
  wchar_t number[L_TEXT_BUFFER];
  CopyStringBoundedW260(GetString(key, L""), number);
  return _wtoi(number);
}

int64_t LStringMap::GetInt64(const wchar_t* key) const { return ParseInt64W(GetString(key, L"")); }

// Only the first unit counts: "1" and "10" are true, "true" and "" are false.
bool LStringMap::GetFlag(const wchar_t* key) const { return GetString(key, L"")[0] == L'1'; }

// Joins the entries with '&' between them: key a with value 1 and key b with a null value give
// "a=1&b=".
void LStringMap::ToParamString(LStringA* target) const {
  LTextSinkA sink;
  LStringA::Reset(target, &sink);
  LStringMapIterator it;
  for (bool more = it.Begin(*this), first = true; more; more = it.Next(), first = false) {
    if (!first) AppendCharToStringA(&sink, '&');
    AppendUrlEncodedA(&sink, it.GetKey());
    AppendCharToStringA(&sink, '=');
    AppendUrlEncodedA(&sink, it.GetValue());
  }
  sink.Close();
}

bool LStringMapIterator::Begin(const LStringMap& map) {
  node = TreeFirst(map.root);
  return node != nullptr;
}

bool LStringMapIterator::Next() {
  if (node) node = TreeNext(node);
  return node != nullptr;
}

// Call this only after Begin or Next returned true, since node is used without a check.
const wchar_t* LStringMapIterator::GetValue() const { return node->value ? node->value->Text() : L""; }

// --- LStringMapA ---------------------------------------------------------------

const char* LStringMapA::GetText(const char* key, const char* defaultText) const {
  Node* node = FindNode(key);
  if (!node) return defaultText;
  return node->value ? node->value->Text() : "";
}

void LStringMapA::GetStringCopy(const char* key, LStringA* target, const char* defaultText) const {
  target->Assign(GetText(key, defaultText));
}

// A missing key, a null value and an empty text all give the default. Other text goes to atoi, so
// "abc" gives 0 and not the default.
int LStringMapA::GetInt(const char* key, int defaultValue) const {
  const char* value = GetText(key, nullptr);
  if (IsEmptyText(value)) return defaultValue;
  char number[L_TEXT_BUFFER];
  CopyStringBoundedA(value, number, L_TEXT_BUFFER);
  return atoi(number);
}

int64_t LStringMapA::GetInt64(const char* key) const { return ParseInt64A(GetText(key, "")); }

// Reads the number stored under the key "keys"; the nodes themselves are not counted.
uint32_t LStringMapA::GetKeyCount() const { return ParseUInt32A(GetText("keys", "")); }

// --- Parameter strings ------------------------------------------------------

namespace {

// Units from text up to the first of the stop units (or the end).
template <typename Ch>
int RunLength(const Ch* text, Ch stop1, Ch stop2) {
  int n = 0;
  while (text[n] && text[n] != stop1 && text[n] != stop2) n++;
  return n;
}

int UrlDecodeInto(const wchar_t* text, LFixedText* out) { return UrlDecodeFixedW(text, out); }
int UrlDecodeInto(const char* text, LFixedTextA* out) { return UrlDecodeFixedA(text, out); }

// Decodes n units of encoded text into target. The part is first copied out
// so that a '%' near its end never reaches past the '=' or '&' that ends it.
// False when memory runs out.
template <typename Ch, typename S>
bool DecodePart(const Ch* text, int n, S* raw, S* target) {
  if (!raw->Reserve(n + 1) || !target->Reserve(n + 1)) return false;
  memcpy(raw->buffer, text, size_t(n) * sizeof(Ch));
  raw->buffer[n] = 0;
  raw->length = n;
  // Decoding never makes a text longer: three units give at most one.
  LBasicFixedText<Ch> out(target->buffer, n + 1);
  UrlDecodeInto(raw->buffer, &out);
  out.Finish();
  target->length = out.count;
  return true;
}

// Splits at '&' and then at the first '=': "a=1&b&c=x=y" stores a as "1", b as "" and c as "x=y".
// A pair with an empty name is skipped without counting as a failure; a pair that cannot be stored
// makes the result false, but the rest is still parsed.
template <typename Ch, typename S, typename Map>
bool ParseParamString(Map* map, const Ch* text) {
  if (!text) return true;
  S raw, name, value;
  // Working strings sized for ordinary settings texts up front.
  raw.Reserve(8192);
  name.Reserve(8192);
  value.Reserve(8192);
  bool stored = true;
  while (*text) {
    const int nameLength = RunLength(text, Ch('='), Ch('&'));
    bool ok = DecodePart(text, nameLength, &raw, &name);
    text += nameLength;
    int valueLength = 0;
    if (*text == '=') {
      text++;
      valueLength = RunLength(text, Ch('&'), Ch('&'));
    }
    ok = DecodePart(text, valueLength, &raw, &value) && ok;
    text += valueLength;
    if (*text == '&') text++;
    if (!ok) {
      stored = false;
      // text already points past this pair, so the loop still advances.
      continue;
    }
    if (name.length > 0 && !map->Insert(name.buffer, value.buffer)) stored = false;
  }
  return stored;
}

}  // namespace

bool ParseParamStringA(LStringMapA* map, const char* text) {
  return ParseParamString<char, LStringA>(map, text);
}

bool ParseParamStringW(LStringMap* map, const wchar_t* text) {
  return ParseParamString<wchar_t, LString>(map, text);
}
