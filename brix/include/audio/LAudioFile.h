// Opening sound files as sample streams: by extension through the audio
// readers, and the decoded 16-bit PCM WAV files of the media cache.
//
// Stand-in: sample streams and the audio readers are not built yet. Both
// openers report that sound is not available and answer null; nothing is
// decoded.
#pragma once

#include <cstdint>

class LCancelCheck;

// A sample stream with its format (the stream itself waits for the audio
// code).
struct LSampleStreamInfo {
  int32_t sampleRate = 0;  // 0 when unknown
  int32_t channels = 0;
  int64_t frames = 0;
};
class LSampleStream;

// The file's sound as a sample stream, or null.
inline LSampleStream* OpenAudioFile(const wchar_t* path, LCancelCheck& progress, LSampleStreamInfo* info) {
  (void)path;
  (void)progress;
  if (info) *info = LSampleStreamInfo();
  return nullptr;
}

// A WAV file as a sample stream with its rate, channels and length, or null.
inline LSampleStream* OpenWavFile(const wchar_t* path, LSampleStreamInfo* info) {
  (void)path;
  if (info) *info = LSampleStreamInfo();
  return nullptr;
}

// True while the openers above are stand-ins.
constexpr bool L_AUDIO_FILES_STAND_IN = true;
