/*
 * Keeps numbered image states on disk, one file per index in the record's folder, each holding the
 * raw header followed by the pixel data. Loading accepts a file just when its header and length
 * agree exactly, and deletes one that fails. The record's count follows saves and deletions.
 */
#include "image/LImageStateFiles.h"

#include "gen/LFile.h"
#include "image/LImage.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = sizeof(LImageInfo);

// The header a step file may hold: one the image code accepts, of
// contiguous planes whose rows fit their strides, and whose pixel data is
// exactly what the file holds after it.
bool HeaderFitsFile(const LImageInfo& header, uint64_t fileSize) {
  // The length test comes first so that the subtraction below cannot wrap around.
  if (fileSize < kHeaderBytes || header.layout != 0) return false;
  if (!header.IsValid() || !header.StridesHoldRows()) return false;
  const uint64_t size = header.GetDataSize64();
  return size > 0 && size < UINT32_MAX && size == fileSize - kHeaderBytes;
}

}  // namespace

bool GetImageStatePath(const LImageStateRecord& record, int index, wchar_t* path260) {
  const int n = _snwprintf(path260, 260, L"%ls\\%d.dat", record.folder, index);
  // A negative result means the path was cut off, and exactly 260 means it fitted without a
  // terminating zero.
  if (n < 0 || n >= 260) {
    path260[0] = 0;
    return false;
  }
  return true;
}

bool SaveImageState(LImageStateRecord* record, LImage& image, int index) {
  if (!record || !image.IsValid() || image.layout != 0) return false;
  const uint32_t size = image.GetDataSize32();
  const uint8_t* bits = size ? image.GetBits() : nullptr;
  if (!bits) return false;
  wchar_t path[260];
  if (!GetImageStatePath(*record, index, path)) return false;
  // A new file each time: an older, longer step of that index must not
  // leave its tail behind.
  HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LFile file(handle);
  const LImageInfo& header = image.Info();
  const bool whole = file.Write(&header, kHeaderBytes) == kHeaderBytes && file.Write(bits, size) == size;
  // The file was opened without sharing, so it has to be closed before a partial one can be
  // deleted.
  file.Close();
  if (!whole) {
    DeleteFileW(path);
    return false;
  }
  record->count++;
  return true;
}

bool LoadImageState(LImageStateRecord* record, LImage* image, int index) {
  if (!record || !image) return false;
  wchar_t path[260];
  if (!GetImageStatePath(*record, index, path) || !PathExists(path)) return false;
  HANDLE handle = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LFile file(handle);
  LARGE_INTEGER fileSize{};
  if (!GetFileSizeEx(handle, &fileSize)) return false;
  LImageInfo header;
  LImage loaded;
  // The header is checked against the file length before Create, so the size it asks for matches
  // data the file really holds. Pixels go into a local image, and the caller's image changes only
  // after the whole read has succeeded.
  const bool read = file.ReadExactly(&header, kHeaderBytes) && HeaderFitsFile(header, uint64_t(fileSize.QuadPart)) &&
                    loaded.Create(header) && loaded.GetDataSize32() == header.GetDataSize() && loaded.GetBits() &&
                    file.ReadExactly(loaded.GetBits(), loaded.GetDataSize32());
  file.Close();
  if (!read) {
    DeleteImageState(record, index);
    return false;
  }
  loaded.MoveTo(*image);
  return true;
}

// A missing file leaves the count as it was.
void DeleteImageState(LImageStateRecord* record, int index) {
  if (!record) return;
  wchar_t path[260];
  if (!GetImageStatePath(*record, index, path) || !PathExists(path)) return;
  DeleteFileW(path);
  record->count--;
}
