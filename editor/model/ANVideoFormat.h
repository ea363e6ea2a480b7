// A frame format with its frame rate, as media items and compositions keep
// it. Only the frame rate is stored in the project file; the second rate, the
// third number and the flag are initialised and copied.
#pragma once

#include <cstdint>

#include "image/LImage.h"

class ANVideoFormat {
 public:
  // An empty frame format at 30 frames per second.
  ANVideoFormat();
  // The frame format and rate; second rate 30, third number 0, flag 0.
  void InitFromFrameFormat(const LImageInfo& format, double rate);
  void Assign(const ANVideoFormat& other) { *this = other; }
  // "%d x %d [%s], %.2lf fps, %s" (width, height, display aspect "%i:%i",
  // rate, "RGB", "YUV", "IYUV" or "Unsupported"), without the bracket when
  // the aspect has a zero part; into a buffer of 260 units.
  void Describe(wchar_t* text) const;

  LImageInfo frameFormat;
  double frameRate = 30.0;
  double secondRate = 30.0;
  double third = 0;
  uint8_t flag = 0;
};
