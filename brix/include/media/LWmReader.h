// Windows Media input: ASF, WMV and WMA files through the Windows Media
// Format runtime's sync reader, as a frame source and a sample stream.
//
// Stand-in: the reader over the runtime is not built. Opening reports that
// nothing opened (null handles, neither protected content nor a missing
// codec), so the video dispatch goes on to its other back ends.
#pragma once

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

constexpr bool L_WM_READER_STAND_IN = true;

// isProtected is set when the content is protected (DRM), codecMissing when
// the runtime lacks the audio or video codec. When the video failed and the
// audio is bad, both handles are reset.
void OpenWithWindowsMedia(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected,
                          bool* codecMissing);
// The sound alone; the null stream when it does not open.
LSampleStreamRef OpenWindowsMediaAudio(const wchar_t* path, bool* isProtected);
