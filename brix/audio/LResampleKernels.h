// The inner products of the resamplers for one and two channels, with a
// plain path, an SSE2 path and an AVX path that give the same bits: all
// three add the taps in the same eight lanes, four groups of eight taps in
// turn, and fold the lanes in the same order. Filter rows hold a multiple
// of 8 taps; the stereo rows of the AVX path hold each tap twice.
#pragma once

#include "audio/LSampleConvert.h"

// One output sample from stride taps of row and stride samples at src.
float ResampleMono(int level, const float* row, int stride, const float* src);
// One output frame (left, right) from stride taps and stride frames at src;
// pairs is the row with every tap doubled (2 x stride floats), which the AVX
// path needs and the others may be given null.
void ResampleStereo(int level, const float* row, const float* pairs, int stride, const float* src, float* dst);

// Output frames of a one- or two-channel resampler into dst, up to frames,
// stopping early when the window would start at or beyond limit (the end of
// what is buffered). readIndex and phase are the stream's and are left as
// they stand for the next frame (the phase brought below the phase count
// first). Answers the frames made.
int ResampleRun(int level, int channels, const LResampleFilter& filter, const float* buffer, int32_t* readIndex,
                int32_t* phase, int32_t limit, float* dst, int frames);
