// A frame format with its frame rate, as media items and compositions keep
// it: the frame pipeline's video format with the model's operations. Only
// the frame rate is stored in the project file; the nominal rate, the third
// number and the flag are initialised and copied.
#pragma once

#include <cstdint>

#include "image/LImage.h"
#include "media/LFrameSource.h"

class ANVideoFormat : public LVideoFormat {
 public:
  // An empty frame format at 30 frames per second.
  ANVideoFormat();
  // The frame format and rate; nominal rate 30, third number 0, flag 0.
  void InitFromFrameFormat(const LImageInfo& format, double rate);
  void Assign(const ANVideoFormat& other) { *this = other; }
  // "%d x %d [%s], %.2lf fps, %s" (width, height, display aspect "%i:%i",
  // rate, "RGB", "YUV", "IYUV" or "Unsupported"), without the bracket when
  // the aspect has a zero part; into a buffer of 260 units.
  void Describe(wchar_t* text) const;
};

// The fraction p/q nearest to x with 1 <= q <= limit and 1 <= p <= INT32_MAX,
// in lowest terms, decided exactly on the double's own value; of two equally
// near fractions the larger (halves round away from zero). Beyond the
// fractions there are, the largest (INT32_MAX/1) or the smallest (1/limit).
// 0:0 for a value that is not a positive finite number, or a limit outside
// 1 to 65,536.
void NearestFraction(double x, int32_t limit, int32_t* numerator, int32_t* denominator);
