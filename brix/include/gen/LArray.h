// Dynamic array of fixed-size elements: data, count and capacity (32-bit).
// Growth goes to the larger of twice the capacity and the count needed, so
// pushing is amortised constant; exact sizes come from SetCapacity. Every
// block is allocated under the large-block rule of gen/LMemory.h.
//
// Plain elements (trivially copyable) are copied with memcpy; the fill
// policy says whether new storage is zeroed first (LArrayFill::Zero) or left
// as the allocator gave it (LArrayFill::Keep). Other element types are
// constructed in every slot of a new block and destroyed (last first) with
// the block they lived in.
//
// No operation throws. A failed allocation in SetCapacity (and so in the
// operations that grow through it) leaves the array with no block, count 0
// and capacity 0, and the operation answers false: callers test the result
// or the data pointer.
#pragma once

#include "gen/LGeometry.h"
#include "gen/LMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

enum class LArrayFill { Keep, Zero };

template <typename T, LArrayFill Fill = LArrayFill::Keep>
class LArray {
 public:
  T* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  LArray() = default;
  // n elements, count = capacity = n; plain elements are cleared only under
  // the Zero policy. Check data for a failed allocation.
  explicit LArray(uint32_t n) {
    data = Allocate(n);
    if (data) count = capacity = n;
  }
  ~LArray() { Free(); }
  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;

  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }

  // Sets the count, growing to max(2 x capacity, n) first when n exceeds
  // the capacity. New elements hold what the storage holds.
  bool SetCount(uint32_t n) {
    if (n == count) return true;
    if (n > capacity) {
      const uint64_t doubled = uint64_t(capacity) * 2;
      const uint64_t grown = doubled > n ? doubled : n;
      if (!SetCapacity(grown > UINT32_MAX ? UINT32_MAX : uint32_t(grown))) return false;
    }
    count = n;
    return true;
  }

  // Reallocates to exactly n elements, keeping min(count, n) of them; the
  // count is cut to n. n = 0 frees the block.
  bool SetCapacity(uint32_t n) {
    if (n == capacity) return true;
    const uint32_t kept = count < n ? count : n;
    T* block = nullptr;
    if (n) {
      block = Allocate(n);
      if (!block) {
        Free();
        return false;
      }
      Move(block, data, kept);
    }
    Destroy(data, capacity);
    data = block;
    capacity = n;
    count = kept;
    return true;
  }

  bool PushBack(const T& item) {
    if (count == UINT32_MAX || !SetCount(count + 1)) return false;
    data[count - 1] = item;
    return true;
  }

  // Drops the content and reallocates to exactly n cleared elements with
  // count 0.
  bool ResetCapacity(uint32_t n) {
    Free();
    if (!n) return true;
    data = Allocate(n);
    if (!data) return false;
    if constexpr (std::is_trivially_copyable<T>::value) memset(static_cast<void*>(data), 0, size_t(n) * sizeof(T));
    capacity = n;
    return true;
  }

  // Sets the count like SetCount but without keeping the content when the
  // array has to grow (the old elements are not copied).
  bool SetCountDiscarding(uint32_t n) {
    if (n > capacity) count = 0;
    return SetCount(n);
  }

  // Replaces the content by n elements copied from items.
  bool Assign(const T* items, uint32_t n) {
    if (!SetCountDiscarding(n)) return false;
    for (uint32_t i = 0; i < n; i++) data[i] = items[i];
    return true;
  }

  // Frees the block: count and capacity 0.
  void Free() {
    Destroy(data, capacity);
    data = nullptr;
    count = capacity = 0;
  }

 private:
  static T* Allocate(uint32_t n) {
    void* block = AllocGuarded(n, sizeof(T));
    if (!block) return nullptr;
    T* items = static_cast<T*>(block);
    if constexpr (std::is_trivially_copyable<T>::value) {
      if (Fill == LArrayFill::Zero) memset(block, 0, size_t(n) * sizeof(T));
    } else {
      for (uint32_t i = 0; i < n; i++) new (items + i) T();
    }
    return items;
  }
  static void Move(T* to, T* from, uint32_t n) {
    if constexpr (std::is_trivially_copyable<T>::value) {
      if (n) memcpy(static_cast<void*>(to), from, size_t(n) * sizeof(T));
    } else {
      for (uint32_t i = 0; i < n; i++) to[i] = std::move(from[i]);
    }
  }
  static void Destroy(T* items, uint32_t n) {
    if (!items) return;
    if constexpr (!std::is_trivially_copyable<T>::value) {
      for (uint32_t i = n; i-- > 0;) items[i].~T();
    }
    (void)n;
    free(items);
  }
};

using LArrayInt = LArray<int32_t>;
using LArrayFloat = LArray<float>;
using LArrayPtr = LArray<void*>;
using LArrayByte = LArray<uint8_t>;
using LArrayInt64 = LArray<int64_t>;
using LArrayDouble = LArray<double>;
using LArrayPointD = LArray<LPointD, LArrayFill::Zero>;
using LArrayQuad = LArray<LQuad, LArrayFill::Zero>;
