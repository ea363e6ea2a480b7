/*
 * Connects sound import to FFmpeg, Windows Media and DirectShow. InstallMediaAudioImport registers
 * the protection check and the FFmpeg opener, and installs DirectShow decoding. The opener reports
 * through its result and assigns the stream only on success.
 */
#include "media/LAudioImportBackends.h"

#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "media/LDirectShowAudioJob.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegReader.h"
#include "media/LWmReader.h"

void OpenSoundWithFfmpeg(LResult* result, LSampleStreamRef* stream, const wchar_t* path, LAudioImportContext& context) {
  *result = L_FAILED;
  LCancelCheck& cancel = context.cancel;
  if (!EnsureFfmpegComponent(cancel) || !IsFfmpegComponentInstalled()) {
    if (cancel.IsCancelled()) *result = L_CANCELLED;
    return;
  }
  LFfmpegReader* reader = new (std::nothrow) LFfmpegReader();
  if (!reader) return;
  reader->AddRef();
  const int track = ReadSettingInt(L"FFMPEGAUDIO", L"SoundStreamIndex", -1);
  wchar_t component[16] = {};
  wchar_t componentPath[L_TEXT_BUFFER];
  // The tests run in order and stop at the first failure; a decoder component is resolved only
  // when the reader named one.
  if (reader->Open(path) && GetAudioDecoderComponent(reader, track, component, true) &&
      (!component[0] || ResolveComponent(cancel, component, componentPath))) {
    LSampleStreamRef sound = CreateFfmpegAudioStream(reader, track, true);
    if (!sound.IsBad() && reader->PrepareVideoOutput()) {
      stream->Assign(sound);
      *result = L_DONE;
    }
  }
  reader->Release();
  // A cancelled step looks like a plain failure above, so the two are told apart here; a finished
  // stream stays L_DONE.
  if (*result != L_DONE && cancel.IsCancelled()) *result = L_CANCELLED;
}

bool IsProtectedWindowsMediaFile(const wchar_t* path) {
  bool isProtected = false;
  // The stream is opened only to obtain the flag and is dropped on return.
  const LSampleStreamRef audio = OpenWindowsMediaAudio(path, &isProtected);
  return isProtected;
}

void InstallMediaAudioImport() {
  InstallAudioImportBackends(IsProtectedWindowsMediaFile, OpenSoundWithFfmpeg);
  InstallDirectShowAudioDecoding();
}
