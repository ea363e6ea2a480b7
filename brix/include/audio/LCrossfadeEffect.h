// A crossfade of two streams: the main source fades in over the second
// stream's head and fades out into the second stream's tail.
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LCrossfadeEffect : public LSoundEffect {
 public:
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

  int32_t fadeFrames = 0;
  LSampleStreamRef second;
};

// Over the first L frames the output rises from the second stream into the
// main source; over the main source's last L frames it falls into the second
// stream's last L frames. In between the main source passes unchanged.
class LCrossfadeStream : public LSampleFilter {
 public:
  LCrossfadeStream(const LSampleStreamRef& source, const LSampleStreamRef& second, int32_t fadeFrames);
  void Read(float* dst, int frames) override;

 private:
  // Reads frames of the second stream into scratch_ with the main source's
  // channel count (channels beyond the second's repeat its last).
  void ReadSecond(int frames);

  LSampleStreamRef second_;
  int32_t fade_;
  std::vector<float> up_;
  std::vector<float> down_;
  std::vector<float> scratch_;
  std::vector<float> secondRaw_;
  int64_t counter_ = 0;
};
