// The data of the editor's own drags of media files and objects.
//
// Media files travel under the registered clipboard format "Footage drag and
// drop operations for Kestrova (Qorvel Software)" (ui/theme/LClipboard.h) as
// an array of path slots: 260 UTF-16 units (520 bytes) each, the path
// zero-terminated inside its slot. The objects tree drags objects under the
// data kind 1 and takes path slots under the data kind 6 as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gen/LStringArray.h"

constexpr size_t kFootageSlotUnits = 260;
constexpr size_t kFootageSlotBytes = kFootageSlotUnits * sizeof(wchar_t);  // 520

// Data kinds of the objects tree's drags (the drag source's format number).
enum : unsigned {
  kObjectsDragKind = 1,     // object ids of the active composition, 4 bytes each
  kPathSlotsDragKind = 6,   // path slots as above
};

// The slots of the paths in order; false (nothing made) for no path or a
// path that does not fit its slot with its zero.
bool MakeFootageDragData(const wchar_t* const* paths, size_t count, std::vector<uint8_t>* data);
// The paths of a block of slots, each checked: the size a whole non-zero
// number of slots, every slot holding a zero-terminated, non-empty path.
// False (the list left empty) for anything else: the bytes may come from
// another program.
bool ReadFootageDragData(const uint8_t* bytes, size_t size, LStringArray* paths);

// Object drags: the ids as 4-byte values; reading checks the size.
void MakeObjectsDragData(const uint32_t* ids, size_t count, std::vector<uint8_t>* data);
bool ReadObjectsDragData(const uint8_t* bytes, size_t size, std::vector<uint32_t>* ids);
