#include "audio/LAudioFile.h"

#include <cwchar>

#include "gen/LCancelCheck.h"

LSampleStreamRef OpenAudioFile(const wchar_t* path, LCancelCheck& progress) {
  (void)progress;
  if (!path) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  const wchar_t* dot = wcsrchr(path, L'.');
  const wchar_t* slash = wcsrchr(path, L'\\');
  if (dot && (!slash || dot > slash) && _wcsicmp(dot, L".wav") == 0) return OpenWavFile(path);
  return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
}
