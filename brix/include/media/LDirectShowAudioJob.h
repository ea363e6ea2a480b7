// The body of the child job "DirectXAudioDecoding" (audio/LAudioJobs.h):
// the system's DirectShow decoders decode the sound of a file into a WAV
// file that the audio import then reads.
#pragma once

#include <windows.h>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"

// Names of the graph the job looks for.
constexpr const wchar_t* kDirectShowSoundRendererName = L"Default DirectSound Device";
constexpr const wchar_t* kDirectShowAudioPlaceholderName = L"Audio Placeholder";

// Decodes input into the WAV file output: L_DONE with a complete file,
// L_CANCELLED or L_FAILED with no file left behind. Status lines and progress
// go to context, which is also asked for cancel. The WAV carries the format
// the decoder really delivers (PCM, float or whatever it chose).
LResult DecodeWithDirectShow(LCancelCheck& context, const wchar_t* input, const wchar_t* output);

// Installs DecodeWithDirectShow as the decoder of the child job.
void InstallDirectShowAudioDecoding();
