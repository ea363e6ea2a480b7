// The record of a drawn curve: the equaliser's curve (value points in hertz
// and decibels, or a set of bell sliders) and the movement paths of the
// surround sources (editor points). The image module's tone curve is another
// thing, hence the name.
#pragma once

#include <cstdint>

struct LDrawnCurvePoint {
  uint16_t x = 0;
  uint16_t y = 0;
};

struct LCurveValuePoint {
  float x = 0;  // the equaliser: frequency in Hz
  float y = 0;  // the equaliser: gain in dB
};

// A bell of the slider form of the equaliser.
struct LCurveSlider {
  int32_t centre = 0;  // Hz
  int32_t depth = 0;   // dB
  float q = 5;
};

struct LDrawnCurve {
  static constexpr int kMaxPoints = 64;
  static constexpr int kMaxSliders = 20;

  uint32_t pointCount = 0;
  LDrawnCurvePoint editorPoints[kMaxPoints];  // in a box of boxWidth x boxHeight
  LCurveValuePoint valuePoints[kMaxPoints];
  uint8_t flag = 1;
  uint8_t sliderMode = 0;
  int32_t sliderCount = 0;
  LCurveSlider sliders[kMaxSliders];
  uint16_t boxWidth = 255;
  uint16_t boxHeight = 255;

  // Point and slider counts held to what the arrays hold.
  int Points() const { return pointCount < uint32_t(kMaxPoints) ? int(pointCount) : kMaxPoints; }
  int Sliders() const { return sliderCount < 0 ? 0 : sliderCount > kMaxSliders ? kMaxSliders : sliderCount; }

  // The editor's own equality: the point counts and every editor point.
  bool SameEditorPoints(const LDrawnCurve& other) const;
};
