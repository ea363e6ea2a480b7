// The stand-ins of the input back ends that are not built: the Windows Media
// reader and the DirectShow decode graph. Each opens nothing and says so in
// its handles; none pretends to have read the file.
#include "media/LDirectShowDecodeGraph.h"
#include "media/LWmReader.h"

void OpenWithWindowsMedia(const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected,
                          bool* codecMissing) {
  if (video) video->Reset();
  if (audio) audio->Reset();
  if (isProtected) *isProtected = false;
  if (codecMissing) *codecMissing = false;
}

LSampleStreamRef OpenWindowsMediaAudio(const wchar_t*, bool* isProtected) {
  if (isProtected) *isProtected = false;
  return LSampleStreamRef();
}

void OpenWithDirectShow(const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio) {
  if (video) video->Reset();
  if (audio) audio->Reset();
}

LSampleStreamRef OpenDirectShowAudio(const wchar_t*) { return LSampleStreamRef(); }

int32_t GetDirectShowDuration(const wchar_t*) { return 0; }
