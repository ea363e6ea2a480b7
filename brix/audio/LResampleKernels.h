// The inner products of the resamplers for one and two channels, with a
// plain path and SSE2, AVX and AVX-512 paths that give the same bits: all
// add the taps in the same eight lanes, four groups of eight taps in turn,
// and fold the lanes in the same order (stereo: four lanes a channel, four
// groups of four taps). Filter rows hold a multiple of 8 taps; the stereo
// rows of the wide interleaved paths hold each tap twice.
#pragma once

#include "audio/LSampleConvert.h"

// One output sample from stride taps of row and stride samples at src.
float ResampleMono(int level, const float* row, int stride, const float* src);
// One output frame (left, right) from stride taps and stride interleaved
// frames at src; pairs is the row with every tap doubled (2 x stride
// floats), which the AVX paths need and the others may be given null.
void ResampleStereo(int level, const float* row, const float* pairs, int stride, const float* src, float* dst);

// Output frames of a mono resampler into dst, up to frames, stopping early
// when the window would start at or beyond limit (the end of what is
// buffered). readIndex and phase are the stream's and are left as they
// stand for the next frame (the phase brought below the phase count first).
// Answers the frames made.
int ResampleRunMono(int level, const LResampleFilter& filter, const float* buffer, int32_t* readIndex, int32_t* phase,
                    int32_t limit, float* dst, int frames);
// The same for stereo held in two planes (buffer frame i of the left channel
// at left[i], of the right at right[i]), writing interleaved frames. The
// taps are read once for both channels; the sums are those of
// ResampleStereo, bit for bit.
int ResampleRunStereo(int level, const LResampleFilter& filter, const float* left, const float* right,
                      int32_t* readIndex, int32_t* phase, int32_t limit, float* dst, int frames);
