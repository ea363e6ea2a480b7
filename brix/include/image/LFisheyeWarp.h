// The fisheye warp: pixels pulled toward (or pushed from) the centre along
// an arctangent curve.
#pragma once

#include "gen/LResult.h"

class LImage;

struct LFisheyeParams {
  float strength = 0;  // 0 copies; positive bulges, negative pinches
  float zoom = 1;      // source offsets are multiplied by it when zoomed is set
  bool zoomed = false;
};

// Maps source into destination (same size; RGB formats 0..6, the 16-bit ones
// through BGRA32 copies). A destination without pixels is made with the
// source's header and erased first. With D = sqrt(W^2 + H^2), f = s / D and
// the centre (W/2, H/2) in integers, destination (cx + dx, cy + dy) samples
// the source at (cx + k dx z, cy + k dy z), k = atan(r) / r for r =
// sqrt((dx^2 + dy^2) / 2) f (for s < 0, with t = f sqrt((W/2)^2 + (H/2)^2),
// r := |r| + (t - sqrt(t^2 - r^2)) / 2), bilinearly between the floor and
// ceiling neighbours (half each where they coincide), each channel rounded.
// A point whose neighbours fall outside leaves its destination pixel as it
// was. L_FAILED for other formats, size mismatch or no memory.
LResult FisheyeWarp(const LImage& source, const LFisheyeParams& params, LImage& destination);
