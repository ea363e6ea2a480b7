// The audio code's child jobs: decoders that run in a child copy of the
// program ("-exe", gen/LProcess.h) with the short watchdog, so that a crash
// or hang of a system decoder cannot take the editor down. Each job's input
// block holds the source path and the output WAV path.
//
// "DSSDecode" runs DecodeDssFile (audio/LDictation.h) on its two paths.
// Stand-in: the DirectShow decoding job is not built yet. It is registered
// under its name and block size, and every run reports that decoding is not
// available and fails (result 2); nothing is decoded.
#pragma once

#include "gen/LProcess.h"

constexpr const wchar_t* L_JOB_DIRECTX_AUDIO_DECODING = L"DirectXAudioDecoding";
constexpr DWORD L_JOB_DIRECTX_AUDIO_DECODING_BLOCK = 3120;  // two paths of 780 units
constexpr const wchar_t* L_JOB_DSS_DECODE = L"DSSDecode";
constexpr DWORD L_JOB_DSS_DECODE_BLOCK = 1040;  // two paths of 260 units

class LAudioDecodingJobStandIn : public LSubProcessJob {
 public:
  LAudioDecodingJobStandIn(const wchar_t* name, DWORD blockSize) : LSubProcessJob(name), blockSize_(blockSize) {}

  void Run(LResult* result, LSubProcessContext& context) override {
    *result = L_FAILED;
    uint8_t* block = new uint8_t[blockSize_];
    if (!block) return;
    if (context.ReadInput(block, blockSize_)) {
      context.ReportError(L"Audio decoding is not available in this version.");
      context.SendResult(L_FAILED, block, blockSize_);
    }
    delete[] block;
  }

 private:
  DWORD blockSize_;
};

// The child side of "DSSDecode": the block holds the source and the output
// path (260 units each); it comes back unchanged with the result.
class LDssDecodeJob : public LSubProcessJob {
 public:
  LDssDecodeJob() : LSubProcessJob(L_JOB_DSS_DECODE) {}
  void Run(LResult* result, LSubProcessContext& context) override;
};

inline LAudioDecodingJobStandIn g_directXAudioDecodingJob(L_JOB_DIRECTX_AUDIO_DECODING,
                                                          L_JOB_DIRECTX_AUDIO_DECODING_BLOCK);
inline LDssDecodeJob g_dssDecodeJob;
