// Video frames for the renderer: a video file's converted copy in the media
// cache, opened as a frame source.
//
// Not yet built: media input (decoding, the converted copies and their
// index). Until it is, OpenConvertedVideo opens nothing: it leaves the
// handle on the null source and answers false, so video objects draw
// nothing.
#pragma once

#include "media/LFrameSource.h"

// A frame source over the converted copy of the video at sourcePath.
inline bool OpenConvertedVideo(const wchar_t* /*sourcePath*/, LFrameSourceRef* handle) {
  handle->Reset();
  return false;
}
