// Opening sound files as sample streams by extension, and the decoded 16-bit
// PCM WAV files of the media cache (audio/LWavFile.h).
//
// Only WAV files have a reader yet: every other extension answers a stream
// with status 5 (no decoder), and nothing is decoded.
#pragma once

#include "audio/LSampleStream.h"
#include "audio/LWavFile.h"

class LCancelCheck;

// The file's sound as a sample stream; a bad stream (status 4, 3, 5 or 7)
// when it cannot be read.
LSampleStreamRef OpenAudioFile(const wchar_t* path, LCancelCheck& progress);

// True while the readers of the other sound formats are stand-ins.
constexpr bool L_AUDIO_FILES_STAND_IN = true;
