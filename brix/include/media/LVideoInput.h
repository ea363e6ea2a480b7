// Video files for import: which extensions are videos, and the first look
// at a video that its index is built from.
//
// Stand-in: video decoding is not built yet. OpenVideoForIndex reports that
// video is not available and fails; nothing is read.
#pragma once

#include <cstdint>

class LCancelCheck;

// True for the extension of a video or animation file (of the path or the
// extension itself, with or without its dot), compared without regard to case.
bool IsVideoFileExtension(const wchar_t* pathOrExtension);

// What the index of a video records of it.
struct LVideoIndexInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t durationMs = 0;
  bool hasSound = false;
};

// Opens the video and reads what its index needs; false when it can't.
inline bool OpenVideoForIndex(const wchar_t* path, LCancelCheck& progress, LVideoIndexInfo* info) {
  (void)path;
  (void)progress;
  if (info) *info = LVideoIndexInfo();
  return false;
}

// True while OpenVideoForIndex is a stand-in.
constexpr bool L_VIDEO_INPUT_STAND_IN = true;
