// The sketch window's undo steps kept as raw image files: step i is the file
// "<folder>\<i>.dat", the 60-byte image header (LImageInfo, word for word)
// followed by the pixel data of contiguous planes.
#pragma once

#include <cstdint>

class LImage;

// The sketch window's count of steps on disc and the folder they live in.
struct LImageStateRecord {
  int32_t count = 0;
  wchar_t folder[260] = {};
};

// "<folder>\<index>.dat"; false when it does not fit 260 units.
bool GetImageStatePath(const LImageStateRecord& record, int index, wchar_t* path260);
// Writes the step (replacing an older file of that index) and counts it.
// False for an image without pixels or with a plane table, and when the
// file cannot be written whole: a partial file is deleted.
bool SaveImageState(LImageStateRecord* record, LImage& image, int index);
// Reads the step into the image. The header is checked against the file
// before anything is allocated: a valid header of contiguous planes whose
// rows fit their strides and whose data size is exactly what follows it.
// A file that fails the check or cannot be read whole is deleted (a later
// load of that step fails instead of reading a damaged image); false then,
// and when the file is missing or cannot be opened. On false the image is
// left as it was.
bool LoadImageState(LImageStateRecord* record, LImage* image, int index);
// Deletes the step's file when it exists and uncounts it.
void DeleteImageState(LImageStateRecord* record, int index);
