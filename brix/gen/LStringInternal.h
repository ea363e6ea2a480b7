// Pieces shared by the string files of the base library (LString.cpp and
// the conversion, token and number files beside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace lstring_detail {

// Capacities never exceed this: the byte count of a buffer must fit 32 bits
// (a larger request is the impossible size and fails).
constexpr int64_t kMaxBytes = 0xFFFFFFFE;

template <typename T>
T* AllocUnits(int64_t units) {
  if (units <= 0 || units > INT32_MAX || units * static_cast<int64_t>(sizeof(T)) > kMaxBytes) return nullptr;
  return new (std::nothrow) T[static_cast<size_t>(units)];
}

template <typename T>
size_t TextLength(const T* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

inline bool IsBlank(unsigned unit) { return unit >= 1 && unit <= 32; }

}  // namespace lstring_detail
