// The frame filters of Green Screen, Shadow, Vignette, Spotlight, Lens Flare
// and Glow, and the kernels they run. Every node keeps a private copy of its
// settings and evaluates the parameters at the time each frame carries.
// Pixels are BGRA32 (bytes B, G, R, A) except where a node keeps the
// upstream's format.
#pragma once

#include <cstdint>

#include "effects/ANEffectFilter.h"
#include "effects/ANLightSettings.h"
#include "gen/LResult.h"
#include "image/LColourHelpers.h"
#include "image/LLensFlare.h"
#include "model/ANEffectParam.h"

class LImage;

// The keying record of Green Screen for one set of values.
struct ANChromaKey {
  uint8_t key[3] = {};  // B, G, R
  bool rgb = true;      // compare colours in RGB, else the chroma (Cb, Cr)
  int32_t low = 0;      // distances below: transparent
  int32_t high = 0;     // distances from here on: unchanged
  float softness = 0;   // 0..1
  int32_t keyCb = 0;
  int32_t keyCr = 0;
};

// The record for the key colour (r, g, b), the thresholds bg and fg, the
// softness fe (0..100) and the mode (0 RGB, 1 chroma, others: RGB for a
// grey key, chroma otherwise).
void InitChromaKey(ANChromaKey* key, double r, double g, double b, double bg, double fg, double fe, int32_t mode);
// Keys one BGRA pixel in place.
void KeyPixel(const ANChromaKey& key, uint8_t* pixel);
// Keys every pixel of a BGRA32 frame, then softens the keyed edges when the
// record has a softness. L_FAILED for another format.
LResult ChromaKeyFrame(LCancelCheck& cancel, const ANChromaKey& key, LImage& frame);

// Vignette over a BGRA32 frame: beyond the ellipse of the record's width
// the pixels fade into its colour by its strength.
LResult VignetteRender(LImage& frame, const ANVignetteParams& params);

struct ANSpotlightParams {
  double x = 0, y = 0;  // centre, percent of the frame from its centre
  double radius = 50;   // percent of the larger side
  double softness = 1;
  uint8_t r = 0, g = 0, b = 0;
  double scaleX = 100, scaleY = 100;  // 1..100
  double opacity = 1;                 // 0..1
};
// Spotlight over a BGRA32 frame; the check is asked at the start and after
// every row.
LResult SpotlightRender(LImage& frame, LCancelCheck& cancel, const ANSpotlightParams& params);

// Glow of strength g (0..1) over a BGRA32 frame: pixels brighter than the
// mean of the lit pixels spill light, blurred, onto their surroundings.
LResult GlowRender(double g, LCancelCheck& cancel, LImage& frame);

class ANGreenScreenFilter : public ANEffectFilter {
 public:
  ANGreenScreenFilter(const LFrameSourceRef& upstream, const ANGreenScreenSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANGreenScreenSettings settings_;
};

class ANShadowFilter : public ANEffectFilter {
 public:
  ANShadowFilter(const LFrameSourceRef& upstream, const ANShadowSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANShadowSettings settings_;
};

class ANVignetteFilter : public ANEffectFilter {
 public:
  ANVignetteFilter(const LFrameSourceRef& upstream, const ANVignetteSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANVignetteSettings settings_;
};

class ANSpotlightFilter : public ANEffectFilter {
 public:
  ANSpotlightFilter(const LFrameSourceRef& upstream, const ANSpotlightSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANSpotlightSettings settings_;
};

// Frames keep the upstream's pixel format. The flare's sprites are sized
// for the node's frame and drawn for the values at time 0 when it is built.
class ANLensFlareFilter : public ANEffectFilter {
 public:
  ANLensFlareFilter(const LFrameSourceRef& upstream, const ANLensFlareSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  void PrepareAt(double t);

  ANLensFlareSettings settings_;
  ANLensFlare flare_;
};

// Glow: intensity 0..100.
class ANGlowFilter : public ANEffectFilter {
 public:
  ANGlowFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

// Installs the makers of the nodes above (effects/ANEffectSettings.h), so
// that the settings' create-video-filter operation builds them.
void InstallLightFilterMakers();
