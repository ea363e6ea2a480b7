// Small colour routines shared by the compositing, the colour effects, the
// SVG import and the image front end: one-colour fills, the hue matrix and
// saturation factor of the colour effects, a row packer to RGB565, a run of
// numbers from SVG text and the vignette's parameters. The processor probe
// that picks the vector kernels lives in gen/LProcessorFeatures.h.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Gives the image a pixel store for its own header, then fills every pixel
// with blue = bits 16..23 of `colour`, green = bits 8..15, red = bits 0..7
// (a COLORREF) and `alpha`, converted for non-BGRA formats. False when the
// image cannot be made valid or the fill fails.
bool FillImageColor(LImage& image, uint32_t colour, uint8_t alpha);

// The COLORREF of hue h (0..1, a full turn; 1 is red again), saturation s
// and value v (0..1; values outside are clamped), each channel rounded half
// away from zero.
uint32_t HsvToColour(double h, double s, double v);

// The byte matrix of a hue turn: R' = min((m4 R + m7 G + m10 B) >> 8, 255),
// G' = (m5 R + m8 G + m11 B) >> 8, B' = (m6 R + m9 G + m12 B) >> 8.
struct ANHueMatrix {
  int32_t angle = 0;  // degrees, 0..359
  uint8_t m4 = 255, m5 = 0, m6 = 0;
  uint8_t m7 = 0, m8 = 255, m9 = 0;
  uint8_t m10 = 0, m11 = 0, m12 = 255;
};

// The weights one source channel lends to the three output channels for a
// hue angle in 0..359 (each group of 120 degrees moves it one channel on).
void HueWeights(int angle, uint8_t* first, uint8_t* second, uint8_t* third);
// The angle is brought into 0..359 and stored with the three channels'
// weights; 0 gives the identity.
void BuildHueMatrix(int angle, ANHueMatrix* matrix);
// Turns the hue of every pixel by the matrix, in the image's own pixel
// format (formats that are not RGB become BGRA32); alpha is kept. Asks the
// check once per tenth of the rows. L_DONE, L_CANCELLED or L_FAILED.
LResult ApplyHueMatrix(const ANHueMatrix& matrix, LImage& image, LCancelCheck& cancel);

struct ANSaturationFactor {
  int32_t s = 0;        // -100..100
  double factor = 1.0;  // 3^(s / 100) above 0, a steep power of ten below
};
void SaturationFactor(ANSaturationFactor* out, int s);

// BGRA32 words (blue in the low byte) to RGB565 words by dropping the low
// bits of each channel; alpha is dropped.
void ConvertRowToRgb565(uint16_t* destination, const uint32_t* source, int count);

// One number of SVG path data at the cursor: leading white space and one
// comma are skipped, then an optional sign, digits with an optional point and
// an optional exponent. The cursor moves past the number; false, cursor
// unchanged, when no number stands there.
bool ReadPathNumber(const wchar_t** cursor, float* value);
// `count` numbers one after the other; false at once for a null output, and
// false as soon as one is missing (the numbers read before stay written).
bool ReadNumbers(float* values, const wchar_t** cursor, int count);

struct ANVignetteParams {
  double width = 0;     // 0..0.5
  double strength = 0;  // not negative
  int32_t colour = 0;   // (b << 16) | (g << 8) | r
  // Width clamped to 0..0.5, strength taken as its absolute value.
  void Init(double width, double strength, int32_t colour);
};
