// The frame filters of the effects that move pixels: Waves, Ripple,
// Raindrops, Fisheye, View in 360, Mirror, Flip, Tiles and Pixelate. Each
// node holds a private copy of its settings and evaluates them at the time
// each frame carries. A pass that was cancelled answers false.
#pragma once

#include <cstdint>

#include "effects/ANDistortionSettings.h"
#include "effects/ANEffectFilter.h"
#include "model/ANEffectParam.h"

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallDistortionFilterMakers();

// --- Waves ------------------------------------------------------------------

// The wave counts and amplitudes (per cent of the frame size) and the phase
// of one frame.
struct ANWavesRecord {
  int32_t horizontalCount = 1;
  int32_t verticalCount = 1;
  double horizontalAmplitude = 0;
  double verticalAmplitude = 15;
  double phase = 0;  // radians, 0..2 pi
};
// The record at time t: phase = 2 pi frac(speed t / 5000), counts truncated
// and limited to 1..10000, amplitudes limited to 0..10000.
ANWavesRecord WavesRecordAt(const ANWavesSettings& settings, double t);
// Destination (x, y) samples the BGRA32 source bilinearly at
// (x + ay sin(ky y + phase), y + ax cos(kx x + phase)), every byte
// truncated; samples outside give (0, 0, 0, 0). The destination has the
// source's header.
void WavesWarp(const LImage& source, const ANWavesRecord& waves, LImage& destination);

class ANWavesFilter : public ANEffectFilter {
 public:
  ANWavesFilter(const LFrameSourceRef& upstream, const ANWavesSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANWavesSettings settings_;
};

// --- Ripple -----------------------------------------------------------------

// The two time curves of Ripple (each already divided by 9000).
void RippleOffsets(double t, double* xFactor, double* yFactor);
// Columns shift by round(W fx sin((j + 0.5) / (W / 4) 2 pi)), rows by the
// same in H and fy; shifted positions are clamped to the frame.
void RippleWarp(double xFactor, double yFactor, LImage& destination, const LImage& source);

class ANRippleFilter : public ANEffectFilter {
 public:
  ANRippleFilter(const LFrameSourceRef& upstream, const ANRippleSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANRippleSettings settings_;
};

// --- Raindrops --------------------------------------------------------------

struct ANRaindrop {
  int32_t start = 0;  // ms
  double size = 1;    // 0.3 .. 1
  double x = 0;       // 0 .. 1 of the width
  double y = 0;       // 0 .. 1 of the height
};

// The drops of a frame at time t with drops per second dps, drawn from a
// generator seeded by seed alone (the same seed gives the same drops at the
// same times). Returns the count (0: nothing to draw) and fills drops, which
// the caller frees with delete[]; null when the array cannot be made.
int PlanRaindrops(uint32_t seed, double dps, double t, ANRaindrop** drops);
// Draws one drop's ring at time t in place on a BGRA32 image; ringBase is
// trunc(min(W, H) x 0.1). False when the drop is not drawn (too young).
bool RaindropsRenderDrop(LImage& image, const ANRaindrop& drop, double t, int32_t ringBase);

class ANRaindropsFilter : public ANEffectFilter {
 public:
  // The seed is drawn from the node's own generator once.
  ANRaindropsFilter(const LFrameSourceRef& upstream, const ANRaindropsSettings& settings);
  ~ANRaindropsFilter() override;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

  uint32_t Seed() const { return seed_; }

 private:
  ANRaindropsSettings settings_;
  uint32_t seed_;
  ANRaindrop* drops_ = nullptr;
};

// --- Fisheye ----------------------------------------------------------------

// Plain form: frames keep their RGB format (others become BGRA32); the warp
// runs with strength -v(strength) and zoom 1 / v(scale).
class ANFisheyeFilter : public ANEffectFilter {
 public:
  ANFisheyeFilter(const LFrameSourceRef& upstream, const ANFisheyeSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANFisheyeSettings settings_;
};

// --- View in 360 ------------------------------------------------------------

class ANView360Filter : public ANEffectFilter {
 public:
  ANView360Filter(const LFrameSourceRef& upstream, const ANView360Settings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANView360Settings settings_;
};

// --- Mirror, Flip -----------------------------------------------------------

// Mirrors half of a BGRA32 image onto the other half: 0 left onto right
// (about column d = (W + 1) / 2), 1 right onto left, 2 top onto bottom, 3
// bottom onto top. False for another direction or image.
bool MirrorImageHalf(LImage& image, int32_t direction);

class ANMirrorFilter : public ANEffectFilter {
 public:
  ANMirrorFilter(const LFrameSourceRef& upstream, const ANMirrorSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANMirrorSettings settings_;
};

class ANFlipFilter : public ANEffectFilter {
 public:
  ANFlipFilter(const LFrameSourceRef& upstream, const ANFlipSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANFlipSettings settings_;
};

// --- Tiles, Pixelate --------------------------------------------------------

class ANTilesFilter : public ANEffectFilter {
 public:
  ANTilesFilter(const LFrameSourceRef& upstream, const ANTilesSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANTilesSettings settings_;
};

// Blocks of trunc(intensity x 0.01 x min(W, H)) pixels, at least 1.
class ANPixelateFilter : public ANEffectFilter {
 public:
  ANPixelateFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};
