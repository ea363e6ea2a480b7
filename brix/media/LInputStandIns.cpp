// The stand-in of the input back end that is not built: the DirectShow
// decode graph. It opens nothing and says so in its handles; it never
// pretends to have read the file.
#include "media/LDirectShowDecodeGraph.h"

void OpenWithDirectShow(const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio) {
  if (video) video->Reset();
  if (audio) audio->Reset();
}

LSampleStreamRef OpenDirectShowAudio(const wchar_t*) { return LSampleStreamRef(); }

int32_t GetDirectShowDuration(const wchar_t*) { return 0; }
