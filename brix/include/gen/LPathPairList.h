// A short list of path pairs: each key (a path) with a value of the same
// size, kept in a singly linked list. The missing-files dialog keeps the
// files of a project that failed to open with their result texts or the
// files chosen to replace them.
#pragma once

#include <cstdint>

struct LPathPair {
  LPathPair* next;
  wchar_t key[260];
  wchar_t value[260];
};

class LPathPairList {
 public:
  LPathPairList() = default;
  ~LPathPairList() { Clear(); }
  LPathPairList(const LPathPairList&) = delete;
  LPathPairList& operator=(const LPathPairList&) = delete;

  LPathPair* First() const { return first_; }
  bool Empty() const { return !first_; }
  int Count() const;
  void Clear();
  // The value goes to the pair of that key (compared by code unit), or a
  // new pair at the head; false, changing nothing, when out of memory or
  // either text does not fit in 260 units (a cut path would name another
  // file).
  bool Set(const wchar_t* key, const wchar_t* value);
  // The pair of that key, else null.
  LPathPair* Find(const wchar_t* key) const;
  // The value of the key, else the fallback.
  const wchar_t* Value(const wchar_t* key, const wchar_t* fallback) const;
  // Removes the pair of that key; false when there is none.
  bool Remove(const wchar_t* key);

 private:
  LPathPair* first_ = nullptr;
};
