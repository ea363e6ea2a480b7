// Ordered string-to-string maps (UTF-16 `LStringMap`, 8-bit `LStringMapA`)
// and parameter strings (name=value pairs joined by '&', URL-encoded).
//
// A map is a red-black tree ordered by ordinal comparison (unsigned units or
// bytes); equal keys may occur more than once: Insert always adds, Set
// replaces. Lookups return the node met first on the way down from the root.
// A null key compares as "". The map owns its nodes and frees them when it
// goes away.
#pragma once

#include "gen/LString.h"

#include <cstdint>

template <typename S>
struct LStringMapNodeT {
  S key;
  S* value = nullptr;  // owned; may be null
  uint8_t colour = 1;  // 1 red, 0 black
  LStringMapNodeT* left = nullptr;
  LStringMapNodeT* right = nullptr;
  LStringMapNodeT* parent = nullptr;
};

// The body both maps share.
template <typename Ch, typename S>
class LStringMapBase {
 public:
  using Node = LStringMapNodeT<S>;
  Node* root = nullptr;

  LStringMapBase() = default;
  ~LStringMapBase() { Clear(); }
  LStringMapBase(const LStringMapBase&) = delete;
  LStringMapBase& operator=(const LStringMapBase&) = delete;

  // Always adds a node with copies of the key and the value (a null value
  // stays null). False, nothing added, when a copy cannot be allocated.
  bool Insert(const Ch* key, const Ch* value);
  // The same, taking over an allocated value (freed here on failure).
  bool InsertValue(const Ch* key, S* value);
  // The value of the first node with an equal key, or null.
  S* Find(const Ch* key) const;
  // The first node with an equal key, or null.
  Node* FindNode(const Ch* key) const;
  bool IsEmpty() const { return !root; }
  // Frees every node.
  void Clear() {
    FreeNodes(root);
    root = nullptr;
  }

  // Fills a node: key copied, the value taken over, red, no links. False
  // when the key cannot be copied.
  static bool InitNode(Node* node, const Ch* key, S* value);
  // Links a prepared node as a leaf in key order, then Rebalance.
  void InsertNode(Node* node);
  // Restores the red-black rules after node was linked.
  void Rebalance(Node* node);
  // Frees a subtree with its keys and values; the owner clears its pointer.
  static void FreeNodes(Node* node);
};

class LStringMap : public LStringMapBase<wchar_t, LString> {
 public:
  // Replaces the value of the first equal key with a copy of the value (the
  // old one freed) or inserts a node. A null key changes nothing (false).
  bool Set(const wchar_t* key, const wchar_t* value);
  // The same, taking over an allocated value (freed here when not used).
  bool SetNode(const wchar_t* key, LString* value);
  // The decimal text of the number.
  bool SetInt(const wchar_t* key, int32_t value);

  // The value text; "" for a key with an empty or null value; the default
  // when the key is absent. Valid until the map changes.
  const wchar_t* GetString(const wchar_t* key, const wchar_t* defaultText) const;
  // Copies the value into the target; "" when absent.
  void GetStringCopy(const wchar_t* key, LString* target) const;
  // The value (cut at 259 units) read by the C library; 0 when absent.
  int GetInt(const wchar_t* key) const;
  // ParseInt64W of the value; 0 when absent.
  int64_t GetInt64(const wchar_t* key) const;
  // True when the value begins with '1'.
  bool GetFlag(const wchar_t* key) const;

  // The map as a parameter string in key order: key=value pairs joined by
  // '&', both URL-encoded from their UTF-8 form.
  void ToParamString(LStringA* target) const;
};

// In-order walk of an LStringMap.
class LStringMapIterator {
 public:
  LStringMapNodeT<LString>* node = nullptr;

  // Moves to the smallest key; false for an empty map.
  bool Begin(const LStringMap& map);
  // Moves to the next key; false at the end.
  bool Next();
  const wchar_t* GetKey() const { return node->key.Text(); }
  // The value text, "" when null.
  const wchar_t* GetValue() const;
};

class LStringMapA : public LStringMapBase<char, LStringA> {
 public:
  // The value text ("" for a null value), the default when absent.
  const char* GetText(const char* key, const char* defaultText) const;
  // Copies the value, or the default text when absent, into the target.
  void GetStringCopy(const char* key, LStringA* target, const char* defaultText) const;
  // The value (cut at 259 bytes) read by the C library; the default when
  // absent or empty.
  int GetInt(const char* key, int defaultValue) const;
  // ParseInt64A of the value; 0 when absent.
  int64_t GetInt64(const char* key) const;
  // ParseUInt32A of the entry "keys" (the number of keys of an animation-key
  // text); 0 when absent.
  uint32_t GetKeyCount() const;
};

// Parse a parameter string and add its entries to the map (whatever it holds
// already stays). Entries are separated by '&'; a name runs to the first '='
// (the value may hold further '='). Names and values are URL-decoded ('+' is
// a space, %XX a byte, a non-hexadecimal digit counting as 0, decoded 0
// bytes dropped, a '%' without two characters left in the name or value
// ending it); the UTF-16 parser reads the decoded bytes as UTF-8. Entries
// with an empty name are skipped; a repeated name is added again. False when
// an entry could not be stored for lack of memory (the others still are).
bool ParseParamStringA(LStringMapA* map, const char* text);
bool ParseParamStringW(LStringMap* map, const wchar_t* text);
