/*
 * Decodes audio as a job: the input block holds two paths, the registered decoder gets both, and
 * its result goes back with the same block. While no decoder is set, the job reports an error and
 * answers L_FAILED.
 */
#include "audio/LAudioJobs.h"

namespace {
LDirectShowAudioDecoder g_directShowAudioDecoder = nullptr;
}  // namespace

void SetDirectShowAudioDecoder(LDirectShowAudioDecoder decoder) { g_directShowAudioDecoder = decoder; }
LDirectShowAudioDecoder GetDirectShowAudioDecoder() { return g_directShowAudioDecoder; }

void LDirectXAudioDecodingJob::Run(LResult* result, LSubProcessContext& context) {
  *result = L_FAILED;
  wchar_t paths[2][780] = {};
  static_assert(sizeof(paths) == L_JOB_DIRECTX_AUDIO_DECODING_BLOCK, "the job's block is two paths of 780 units");
  if (!context.ReadInput(paths, sizeof(paths))) return;
  // Forces an end on both paths, even if a row arrives full.
  paths[0][779] = paths[1][779] = 0;
  if (g_directShowAudioDecoder)
    *result = g_directShowAudioDecoder(context, paths[0], paths[1]);
  else
    context.ReportError(L"Audio decoding is not available in this version.");
  context.SendResult(*result, paths, sizeof(paths));
}
