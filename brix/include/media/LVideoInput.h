// Video files for import: which extensions are videos, and the first look
// at a video that its index is built from.
//
// Stand-in: video decoding is not built yet. OpenVideoForIndex reports that
// video is not available and fails; OpenVideoFile and OpenVideoFileAudio
// give streams that say media input cannot open the file; nothing is read.
#pragma once

#include <cstdint>
#include <new>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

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

// Opens a media file as a frame source and a sample stream. On failure the
// video handle holds a null source (status L_SOURCE_NO_OPENER when no back
// end could open the file) and the audio handle the null stream.
inline void OpenVideoFile(LCancelCheck* cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio) {
  (void)cancel;
  (void)path;
  if (video) video->Attach(new (std::nothrow) LNullFrameSource(L_SOURCE_NO_OPENER));
  if (audio) audio->Reset();
}

// Only the sound of a media file; a stream with status L_STREAM_NO_DECODER
// when it cannot be opened.
inline LSampleStreamRef OpenVideoFileAudio(LCancelCheck* cancel, const wchar_t* path) {
  (void)cancel;
  (void)path;
  return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
}

// True while OpenVideoForIndex, OpenVideoFile and OpenVideoFileAudio are
// stand-ins.
constexpr bool L_VIDEO_INPUT_STAND_IN = true;
