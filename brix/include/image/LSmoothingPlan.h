// Gaussian smoothing as a weighted stack of nested box sums. A plan holds the
// box radii and their per-sample weights for one radius; the line filters
// then cost a fixed number of additions per pixel whatever the radius.
// Rows are filtered first, then columns.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

constexpr int kSmoothingBoxes = 50;
// The largest radius a plan is built for: from 50^2.5 on, the plans that
// start from ceil(r^0.4) boxes would need more than 50, so larger radii are
// built as this one.
constexpr double kLargestSmoothingRadius = 17677.0;

struct ANSmoothingPlan {
  int32_t count = 0;
  // Its magnitude is the radius; the line filters smooth for a negative
  // strength and sharpen for a positive one.
  double strength = 0;
  int32_t radii[kSmoothingBoxes] = {};
  // Working fields of the line filters.
  int32_t leftEnds[kSmoothingBoxes] = {};
  int32_t rightEnds[kSmoothingBoxes] = {};
  int32_t sums[4][kSmoothingBoxes] = {};
  // Per-sample weights in 16.16 fixed point.
  int32_t weights[kSmoothingBoxes] = {};
};

struct ANAlphaSmoothingPlan {
  int32_t sums[kSmoothingBoxes] = {};
  int32_t weights[kSmoothingBoxes] = {};
  int32_t count = 0;
  uint32_t radius = 0;
  int32_t radii[kSmoothingBoxes] = {};
  int32_t leftEnds[kSmoothingBoxes] = {};
  int32_t rightEnds[kSmoothingBoxes] = {};
};

// Stores the strength and, unless it is 0, builds the boxes for the radius
// |strength| (capped at kLargestSmoothingRadius). With allBoxes the build
// starts from 50 boxes, else from max(4, ceil(r^0.4)); equal neighbouring
// radii drop a box. Three of the four sum arrays are zeroed.
void BuildSmoothingPlan(bool allBoxes, double strength, ANSmoothingPlan* plan);

void InitAlphaSmoothingPlan(uint32_t radius, ANAlphaSmoothingPlan* plan);
// The boxes for the plan's radius (capped as above), from max(4, ceil(r^0.4)).
void BuildAlphaSmoothingPlan(ANAlphaSmoothingPlan* plan);

// Smooths byte 3 (alpha) of count four-byte pixels into byte 3 of out; the
// other bytes of out are not written. Transparent pixels stay transparent;
// near the ends each box averages only the pixels inside the line.
void SmoothAlphaLine(ANAlphaSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count);

// Softens the alpha of a BGRA32 image (rows, then columns) into destination,
// which gets the source's colour bytes unchanged. L_FAILED unless both are
// valid BGRA32 images of one size. Progress 1.0 goes to progress at the end.
LResult SmoothAlpha(ANAlphaSmoothingPlan* plan, LCancelCheck& progress, LImage& destination, LImage& source);
LResult SmoothAlphaQuiet(ANAlphaSmoothingPlan* plan, LImage& destination, LImage& source);

// The four-byte line filters of a plan over count pixels: every byte (alpha
// included) smoothed, or sharpened as clamp(2 x source - smoothed, 0, 255).
void SmoothRow32(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count);
void SharpenRow32(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count);

// The three-byte forms (BGR24 lines) of the two line filters.
void SmoothRow24(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count);
void SharpenRow24(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count);

// Clears the first working fields and builds the plan (BuildSmoothingPlan).
void PrepareSmoothingPlan(bool allBoxes, double strength, ANSmoothingPlan* plan);

// Smooths (negative strength) or sharpens (positive) a BGRA32 image into
// destination: rows, then columns, each filtered line mixed with the
// unfiltered one by |strength| / 6 (unmixed from 6 up); strength 0 copies.
// L_FAILED unless both are BGRA32 of one size (the destination gets pixels
// when it has none); L_CANCELLED when the check, asked every 64 lines, says so.
LResult SmoothImage(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source);
// SmoothImage one line at a time through the four-byte line filters above:
// the bytes SmoothImage's vector passes must give.
LResult SmoothImageByLines(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source);
// SmoothImage for BGR24 images; both must be valid BGR24 images of one size
// (else L_FAILED).
LResult SmoothImage24(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source);
