// The colour and tone effects: each pixel changes independently of its
// neighbours. Every node keeps private copies of the parameters it was built
// with and evaluates them at the time each frame carries. Pixels are BGRA32
// (bytes B, G, R, A); alpha is left unchanged unless an effect names it.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/ANEffectFilter.h"
#include "effects/ANEffectSettings.h"
#include "image/LColourKernels.h"
#include "image/LGradientMap.h"
#include "model/ANEffectParam.h"

// Per-pixel operations (4-byte BGRA pixels; source and destination may be
// the same pixel).
// Black and White: g = (25 B + 155 G + 76 R) >> 8, c' = trunc(c + (g - c) x amount).
void GreyBlendPixel(uint8_t* destination, double amount, const uint8_t* source);
// Sepia: each channel moves toward its capped sepia mix by amount.
void SepiaPixel(const uint8_t* source, uint8_t* destination, double amount);
// Negative: c' = trunc(c + RoundDouble((255 - 2c) x amount)).
void NegativePixel(uint8_t* destination, const uint8_t* source, double amount);
// Saturation: channels spread from their integer mean by factor; a grey
// pixel stays as it is.
void SaturationPixel(const uint8_t* source, double factor, uint8_t* destination);
// Posterize: 0 below step, 255 from 256 - step, else the first multiple of
// step from 2 x step up that exceeds c, minus offset.
void PosterizePixel(int step, int offset, uint8_t* pixel);

// The nine weights of the colour matrix for a temperature T (-128..128), in
// the order of LColourMatrix: red's weights on R', G', B', then green's,
// then blue's.
struct LColourMatrix;
void TemperatureMatrix(LColourMatrix* matrix, int temperature);

// The effect ids of the nodes below.
enum : int32_t {
  AN_EFFECT_ID_BLACK_AND_WHITE = 1,
  AN_EFFECT_ID_SEPIA = 2,
  AN_EFFECT_ID_NEGATIVE = 3,
  AN_EFFECT_ID_COLOR_ADJUSTMENTS = 6,
  AN_EFFECT_ID_POSTERIZE = 8,
  AN_EFFECT_ID_HUE_CYCLE = 14,
  AN_EFFECT_ID_SATURATION = 24,
  AN_EFFECT_ID_HUE = 25,
  AN_EFFECT_ID_TEMPERATURE = 26,
  AN_EFFECT_ID_TRANSPARENCY = 28,
  AN_EFFECT_ID_TINT = 32,
  AN_EFFECT_ID_TWO_TONE = 37,
  AN_EFFECT_ID_EXPOSURE = 43,
  AN_EFFECT_ID_FADE_IN = 65,
  AN_EFFECT_ID_GRADIENT_MAP = 109,
};

// Black and White (intensity 0..100), Sepia (intensity), Negative
// (intensity), Posterize (intensity): one parameter each.
class ANBlackWhiteFilter : public ANEffectFilter {
 public:
  ANBlackWhiteFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

class ANSepiaFilter : public ANEffectFilter {
 public:
  ANSepiaFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

class ANNegativeFilter : public ANEffectFilter {
 public:
  ANNegativeFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

class ANPosterizeFilter : public ANEffectFilter {
 public:
  ANPosterizeFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
};

// Color Adjustments: brightness -255..255, contrast -100..100 (both
// truncated), gamma 0.1..5, through the levels table.
class ANColorAdjustmentsFilter : public ANEffectFilter {
 public:
  ANColorAdjustmentsFilter(const LFrameSourceRef& upstream, const ANEffectParam& brightness,
                           const ANEffectParam& contrast, const ANEffectParam& gamma);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam brightness_;
  ANEffectParam contrast_;
  ANEffectParam gamma_;
};

// Saturation: s = RoundDouble(value), -100..100.
class ANSaturationFilter : public ANEffectFilter {
 public:
  ANSaturationFilter(const LFrameSourceRef& upstream, const ANEffectParam& saturation);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam saturation_;
  // The 256 x 256 table of SaturationTable for tableFactor_, kept while the
  // factor stays.
  std::unique_ptr<uint8_t[]> table_;
  double tableFactor_ = 0;
};

// Temperature: T = trunc(RoundDouble(value)), -128..128; 0 changes nothing.
class ANTemperatureFilter : public ANEffectFilter {
 public:
  ANTemperatureFilter(const LFrameSourceRef& upstream, const ANEffectParam& temperature);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam temperature_;
};

// Tint: colour channels 0..255 and intensity 0..100.
class ANTintFilter : public ANEffectFilter {
 public:
  ANTintFilter(const LFrameSourceRef& upstream, const ANEffectParam& red, const ANEffectParam& green,
               const ANEffectParam& blue, const ANEffectParam& intensity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam red_;
  ANEffectParam green_;
  ANEffectParam blue_;
  ANEffectParam intensity_;
};

// Transparency: opacity 0..100 scales alpha; false when the node's length
// is 0.
class ANTransparencyFilter : public ANEffectFilter {
 public:
  ANTransparencyFilter(const LFrameSourceRef& upstream, const ANEffectParam& opacity);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam opacity_;
};

// Fade In over the first durationMs of the frame times: transparent black
// at 0, alpha scaled in between, unchanged from the duration on.
class ANFadeInFilter : public ANEffectFilter {
 public:
  ANFadeInFilter(const LFrameSourceRef& upstream, int32_t durationMs);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  int32_t durationMs_;
};

// Two-Tone: pixels brighter than a threshold take colour B, the others
// colour A. The threshold follows the mean brightness of the frames the
// node delivered, kept in a 50-entry history that a jump of more than 25
// empties.
class ANTwoToneFilter : public ANEffectFilter {
 public:
  // Parameters in the order red, green, blue of colour A, then of colour B.
  ANTwoToneFilter(const LFrameSourceRef& upstream, const ANEffectParam* const params[6]);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

  // The threshold the history gives after a frame of mean brightness avg
  // (the history is updated).
  uint8_t UpdateThreshold(uint8_t avg);

 private:
  std::unique_ptr<ANEffectParam> params_[6];
  uint8_t last_ = 0;
  uint8_t ring_[50] = {};
  int32_t count_ = 0;
};

// Gradient Map: each pixel's grey (155 G + 76 R + 25 B) >> 8 picks a colour
// of the gradient's 256-entry table, mixed into the frame by intensity
// (0..1), plainly or as an overlay.
class ANGradientMapFilter : public ANEffectFilter {
 public:
  ANGradientMapFilter(const LFrameSourceRef& upstream, const ANGradientStop* stops, const ANEffectParam& intensity,
                      bool overlay);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam intensity_;
  uint8_t overlay_;
  uint32_t table_[256] = {};
};

// Hue: the hue turned by RoundDouble(value) degrees (0..360), in the
// frame's own pixel format; false when the turn fails or is cancelled.
class ANHueFilter : public ANEffectFilter {
 public:
  ANHueFilter(const LFrameSourceRef& upstream, const ANEffectParam& hue);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam hue_;
};

// The hue angle of Hue Cycle at a frame time: one degree every 10 ms, a
// whole turn every 3.6 s, in 0..359.
int HueCycleAngle(double timeMs);

// Hue Cycle: while its switch is on at the frame time, the hue turns by
// HueCycleAngle of that time.
class ANHueCycleFilter : public ANEffectFilter {
 public:
  ANHueCycleFilter(const LFrameSourceRef& upstream, const ANEffectBoolParam& enabled);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectBoolParam enabled_;
};

// Exposure: e = value clamped to -1..1; B, G and R pass through the curve
// 256 (1 - (1 - c / 256)^(10^e)), in the frame's own pixel format. The table
// is kept and rebuilt only when the factor changes.
class ANExposureFilter : public ANEffectFilter {
 public:
  ANExposureFilter(const LFrameSourceRef& upstream, const ANEffectParam& exposure);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANEffectParam exposure_;
  LToneCurveTable table_;
};

// Installs the makers of the nodes above for the effects whose settings are
// one animatable number (Black and White, Sepia, Negative, Posterize,
// Saturation, Hue, Temperature, Transparency, Exposure) or a switch (Hue
// Cycle), so that their settings' create-video-filter operation builds them.
void InstallColourFilterMakers();
