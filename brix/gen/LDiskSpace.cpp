/*
 * Reports the space the calling user may still use on a folder's volume, in whole KB; a failed
 * query leaves 0, which looks like a full disk unless the bool is checked.
 */
#include "gen/LPath.h"

// ---------------------------------------------------------------------------
// Disk space

bool QueryFreeDiskSpaceKB(const wchar_t* folder, uint64_t* kb) {
  ULARGE_INTEGER available = {};
  if (!folder || !*folder || !GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) {
    if (kb) *kb = 0;
    return false;
  }
  if (kb) *kb = available.QuadPart / 1024;
  return true;
}

uint64_t GetFreeDiskSpaceKB(const wchar_t* folder) {
  uint64_t kb = 0;
  QueryFreeDiskSpaceKB(folder, &kb);
  return kb;
}

uint32_t GetFreeDiskSpaceKB32(const wchar_t* folder) {
  const uint64_t kb = GetFreeDiskSpaceKB(folder);
  // Saturates instead of wrapping: 5 TiB is 5368709120 KB, which a plain cast would turn into
  // 1073741824.
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}
