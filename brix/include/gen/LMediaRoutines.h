// Small routines of media input and export that several modules share:
// aspect ratios, APNG's frame-control chunk, sample layouts.
#pragma once

#include <cstdint>

struct LRatio32 {
  int32_t num;
  int32_t den;
};

// The pixel aspect of a frame shown at the display aspect: (darNum x height)
// : (darDen x width), reduced to terms of at most 2^31 - 1 (the nearest
// fraction when the exact one does not fit); 1:1 when an input is 0.
LRatio32 GetPixelAspectFromDisplay(int height, int width, int darNum, int darDen);
// The best rational approximation of num/den (64-bit terms) with both terms
// at most max, by continued fractions. Exact when the reduced terms fit.
LRatio32 ReduceRational64(int64_t num, int64_t den, int64_t max);

// APNG's frame-control chunk as the writer keeps it, 38 packed bytes.
#pragma pack(push, 1)
struct LApngFrameControl {
  uint32_t length;
  char type[4];
  uint32_t sequence;
  uint32_t width;
  uint32_t height;
  uint32_t xOffset;
  uint32_t yOffset;
  uint16_t delayNum;
  uint16_t delayDen;
  uint8_t dispose;
  uint8_t blend;
  uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(LApngFrameControl) == 38, "the chunk is 38 packed bytes");
// Turns every multi-byte field but the type between host and big-endian
// order; the same call converts both ways.
void SwapFrameControlChunk(LApngFrameControl* chunk);

// Interleaved float samples (bytes of them) become one run per channel at
// data + k x samplesPerChannel, through the scratch buffer (at least bytes).
// At most 8 channels; false for a layout that does not fit.
bool DeinterleaveSamples(float* scratch, int samplesPerChannel, float* data, int bytes, int channels);
