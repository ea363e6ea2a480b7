// The audio code's child jobs: decoders that run in a child copy of the
// program ("-exe", gen/LProcess.h) with the short watchdog, so that a crash
// or hang of a system decoder cannot take the editor down. Each job's input
// block holds the source path and the output WAV path.
//
// "DSSDecode" runs DecodeDssFile (audio/LDictation.h) on its two paths.
// "DirectXAudioDecoding" decodes with the system's DirectShow decoders into
// a WAV file. Its body belongs to the media module, which installs it with
// SetDirectShowAudioDecoder; a program without it reports that decoding is
// not available and fails (result 2).
#pragma once

#include "gen/LProcess.h"

constexpr const wchar_t* L_JOB_DIRECTX_AUDIO_DECODING = L"DirectXAudioDecoding";
constexpr DWORD L_JOB_DIRECTX_AUDIO_DECODING_BLOCK = 3120;  // two paths of 780 units
constexpr const wchar_t* L_JOB_DSS_DECODE = L"DSSDecode";
constexpr DWORD L_JOB_DSS_DECODE_BLOCK = 1040;  // two paths of 260 units

// The decoder of "DirectXAudioDecoding": the input and output path, the
// job's cancel and progress; answers L_DONE, L_CANCELLED or L_FAILED.
using LDirectShowAudioDecoder = LResult (*)(LCancelCheck& context, const wchar_t* input, const wchar_t* output);
// Installs the decoder (null removes it); start-up only.
void SetDirectShowAudioDecoder(LDirectShowAudioDecoder decoder);
LDirectShowAudioDecoder GetDirectShowAudioDecoder();

// The child side of "DirectXAudioDecoding": the block holds the source and
// the output path (780 units each); it comes back unchanged with the result.
class LDirectXAudioDecodingJob : public LSubProcessJob {
 public:
  LDirectXAudioDecodingJob() : LSubProcessJob(L_JOB_DIRECTX_AUDIO_DECODING) {}
  void Run(LResult* result, LSubProcessContext& context) override;
};

// The child side of "DSSDecode": the block holds the source and the output
// path (260 units each); it comes back unchanged with the result.
class LDssDecodeJob : public LSubProcessJob {
 public:
  LDssDecodeJob() : LSubProcessJob(L_JOB_DSS_DECODE) {}
  void Run(LResult* result, LSubProcessContext& context) override;
};

inline LDirectXAudioDecodingJob g_directXAudioDecodingJob;
inline LDssDecodeJob g_dssDecodeJob;
