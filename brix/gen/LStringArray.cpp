/*
 * Keeps a list of wide strings in an array of pointers. The array owns a private copy of each text
 * and frees it on removal, clearing or destruction. The slot after the last entry is kept null, so
 * the items can be walked without the count.
 */
#include "gen/LStringArray.h"

#include "gen/LMemory.h"
#include "gen/LString.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {
constexpr int32_t kInitialSlots = 256;
}

LStringArray::LStringArray() {
  items = reinterpret_cast<wchar_t**>(AllocPointerArrayChecked(kInitialSlots));
  if (!items) return;
  items[0] = nullptr;
  // capacity leaves out the slot for the closing null.
  capacity = kInitialSlots - 1;
}

LStringArray::~LStringArray() {
  Clear();
  free(items);
}

// The text is copied before the array grows, so a failure in either leaves the list as it was. The
// returned copy stays owned by the list.
wchar_t* LStringArray::Add(const wchar_t* text) {
  if (!text) return nullptr;
  const size_t length = wcslen(text);
  wchar_t* copy = static_cast<wchar_t*>(AllocGuarded(length + 1, sizeof(wchar_t)));
  if (!copy) return nullptr;
  memcpy(copy, text, (length + 1) * sizeof(wchar_t));
  if (count >= capacity) {
    // 255, 2,047, 16,383 ...: one slot always stays for the null end.
    const int64_t slots = int64_t(capacity) * 8 + 8;
    if (slots > INT32_MAX || !GrowBlockGuarded(&items, size_t(count), size_t(slots))) {
      free(copy);
      return nullptr;
    }
    capacity = int32_t(slots - 1);
  }
  items[count++] = copy;
  items[count] = nullptr;
  return copy;
}

void LStringArray::RemoveAt(int32_t index) {
  if (index < 0 || index >= count) return;
  free(items[index]);
  // Removing index 1 of three entries moves two pointers: the last entry and the null.
  memmove(items + index, items + index + 1, size_t(count - index) * sizeof(*items));  // with the null end
  count--;
}

int32_t LStringArray::Find(const wchar_t* text) const {
  for (int32_t i = 0; i < count; i++)
    if (CompareWideStrings(items[i], text) == 0) return i;
  return -1;
}

void LStringArray::Clear() {
  for (int32_t i = 0; i < count; i++) free(items[i]);
  count = 0;
  if (items) items[0] = nullptr;
}
