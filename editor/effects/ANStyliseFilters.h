// The frame filters of Edge Detection, Oil Painting, Cartoon, Noise, Noise
// Reduction and Blur / Sharpen (Old Film has its own file). Each node keeps
// a private copy of its settings and evaluates them at the frame's time; all
// work on BGRA32 frames (the converting form of the effect filter).
#pragma once

#include <cstdint>

#include "effects/ANEffectFilter.h"
#include "effects/ANStyliseSettings.h"
#include "gen/LResult.h"
#include "image/LImage.h"
#include "model/ANEffectParam.h"

struct LMedianCutColours;

// Per-channel edge magnitude min(|Gx| + |Gy|, 255) of B, G and R for every
// interior pixel, alpha copied from the source; the outer columns, then the
// outer rows, copy their inner neighbours. Nothing happens unless both images
// are BGRA32 (SobelFrame24: BGR24) of one size, wider and higher than 2.
void SobelFrame(LImage& destination, LImage& source);
void SobelFrame24(LImage& destination, LImage& source);

// Every pixel takes the mean colour of the most frequent intensity
// (155 G + 25 B + 76 R) >> 8 in the square of the radius around it (the
// lowest intensity among equal counts), alpha kept. L_FAILED unless both are
// BGRA32 of one size; L_CANCELLED when the check is set at the start.
LResult OilPaintFrame(int radius, LCancelCheck& cancel, LImage& destination, LImage& source);

// The cartoon look on a BGRA32 frame in place: colours reduced to a palette
// of `colours` entries, darkened by the edges of a copy blurred by `blur`
// where their grey reaches `edgeThreshold`.
LResult CartoonFrame(int colours, int edgeThreshold, double blur, LCancelCheck& cancel, LImage& frame);
// The last step of CartoonFrame: each pixel of the frame becomes its nearest
// palette colour (squared RGB distance, the earliest on ties) less the grey
// of the BGR24 edge image at that pixel, clamped at 0. The check is asked
// once every 100 rows (rows 0, 100, 200 ...).
LResult CartoonMapRows(const LMedianCutColours& palette, LImage& edges, LCancelCheck& cancel, LImage& frame);

// Noise over the pixels of a BGRA32 image taken as one run: where
// next mod (10000 / coverage) < 100 the noise colour becomes a new grey
// (next mod 255), each channel raised by next mod saturation when that is
// not 0 (saturating at 255); every pixel's R, G, B then become
// (noise x amount + c x (255 - amount)) / 255. Coverage 1..100.
void NoiseFrame(LRandom& random, uint8_t amount, uint8_t saturation, int coverage, LImage& image);

class ANEdgeDetectionFilter : public ANEffectFilter {
 public:
  ANEdgeDetectionFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

class ANOilPaintingFilter : public ANEffectFilter {
 public:
  ANOilPaintingFilter(const LFrameSourceRef& upstream, const ANEffectParam& radius);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam radius_;
};

class ANCartoonFilter : public ANEffectFilter {
 public:
  ANCartoonFilter(const LFrameSourceRef& upstream, const ANCartoonSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANCartoonSettings settings_;
};

// Draws from the node's own generator, so the noise differs from frame to
// frame and never depends on other nodes.
class ANNoiseFilter : public ANEffectFilter {
 public:
  ANNoiseFilter(const LFrameSourceRef& upstream, const ANNoiseSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANNoiseSettings settings_;
};

// Strength and smoothing are the parameters' constants (keys are not
// consulted); patches of 7 x 7 pixels, offsets up to 10.
class ANNoiseReductionFilter : public ANEffectFilter {
 public:
  ANNoiseReductionFilter(const LFrameSourceRef& upstream, const ANNoiseReductionSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANNoiseReductionSettings settings_;
};

// Positive intensities blur, negative ones sharpen (-50..50).
class ANBlurSharpenFilter : public ANEffectFilter {
 public:
  ANBlurSharpenFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

// Installs the frame-filter makers of these effects and of Old Film
// (effects/ANEffectSettings.h).
void InstallStyliseFilterMakers();
