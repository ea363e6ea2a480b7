/*
 * Packs media paths into fixed 260-unit slots and object ids into 4-byte values for a drag, and
 * unpacks both, each reader emptying its output and checking the block's size before it copies.
 */
#include "panels/ANFootageDrag.h"

#include <cstring>
#include <cwchar>

bool MakeFootageDragData(const wchar_t* const* paths, size_t count, std::vector<uint8_t>* data) {
  data->clear();
  if (!paths || count == 0) return false;
  for (size_t i = 0; i < count; ++i)
    if (!paths[i] || !paths[i][0] || wcslen(paths[i]) >= kFootageSlotUnits) return false;
  // The zero fill supplies each path's terminator, since only its characters are copied:
  // "C:\a.png" takes 16 bytes of its 520.
  data->assign(count * kFootageSlotBytes, 0);
  for (size_t i = 0; i < count; ++i)
    memcpy(data->data() + i * kFootageSlotBytes, paths[i], wcslen(paths[i]) * sizeof(wchar_t));
  return true;
}

bool ReadFootageDragData(const uint8_t* bytes, size_t size, LStringArray* paths) {
  paths->Clear();
  if (!bytes || size == 0 || size % kFootageSlotBytes != 0) return false;
  const size_t count = size / kFootageSlotBytes;
  for (size_t i = 0; i < count; ++i) {
    wchar_t slot[kFootageSlotUnits];
    memcpy(slot, bytes + i * kFootageSlotBytes, kFootageSlotBytes);
    // The zero is searched for inside the slot first, so that Add can't run past it.
    if (!slot[0] || wmemchr(slot, 0, kFootageSlotUnits) == nullptr || !paths->Add(slot)) {
      paths->Clear();
      return false;
    }
  }
  return true;
}

void MakeObjectsDragData(const uint32_t* ids, size_t count, std::vector<uint8_t>* data) {
  data->assign(count * sizeof(uint32_t), 0);
  if (count) memcpy(data->data(), ids, count * sizeof(uint32_t));
}

bool ReadObjectsDragData(const uint8_t* bytes, size_t size, std::vector<uint32_t>* ids) {
  ids->clear();
  if (!bytes || size == 0 || size % sizeof(uint32_t) != 0) return false;
  ids->resize(size / sizeof(uint32_t));
  memcpy(ids->data(), bytes, size);
  return true;
}
