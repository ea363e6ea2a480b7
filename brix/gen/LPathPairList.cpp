/*
 * Keeps pairs of texts in a singly linked list that owns its nodes. Set looks the key up first and
 * overwrites the value it finds, so a key occurs once; new pairs go to the front. Lookups respect
 * case, and a pointer into a pair is valid until Remove or Clear deletes that pair.
 */
#include "gen/LPathPairList.h"

#include <cwchar>
#include <new>

namespace {

// 259 units pass and 260 are refused, which leaves room for the terminator in Set's copies.
bool Fits(const wchar_t* text) { return text && wcslen(text) < 260; }

}  // namespace

int LPathPairList::Count() const {
  int count = 0;
  for (const LPathPair* p = first_; p; p = p->next) ++count;
  return count;
}

void LPathPairList::Clear() {
  while (first_) {
    LPathPair* next = first_->next;
    delete first_;
    first_ = next;
  }
}

bool LPathPairList::Set(const wchar_t* key, const wchar_t* value) {
  if (!Fits(key) || !Fits(value)) return false;
  if (LPathPair* found = Find(key)) {
    wcscpy(found->value, value);
    return true;
  }
  LPathPair* added = new (std::nothrow) LPathPair;
  if (!added) return false;
  wcscpy(added->key, key);
  wcscpy(added->value, value);
  added->next = first_;
  first_ = added;
  return true;
}

LPathPair* LPathPairList::Find(const wchar_t* key) const {
  if (!key) return nullptr;
  for (LPathPair* p = first_; p; p = p->next)
    if (wcscmp(p->key, key) == 0) return p;
  return nullptr;
}

const wchar_t* LPathPairList::Value(const wchar_t* key, const wchar_t* fallback) const {
  const LPathPair* found = Find(key);
  return found ? found->value : fallback;
}

bool LPathPairList::Remove(const wchar_t* key) {
  if (!key) return false;
  // link points at the pointer to be changed, so removing the first pair needs no special case.
  for (LPathPair** link = &first_; *link; link = &(*link)->next) {
    if (wcscmp((*link)->key, key) != 0) continue;
    LPathPair* gone = *link;
    *link = gone->next;
    delete gone;
    return true;
  }
  return false;
}
