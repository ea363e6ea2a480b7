// A frame source for the effect tests: delivers copies of one image at the
// times it is given, counting its pulls, or fails from the start.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"

namespace ktest {

class KEffectFrames : public LFrameSource {
 public:
  // Frames are copies of image at the times, one after the other; the
  // length is given.
  KEffectFrames(const LImage& image, std::vector<int32_t> times, int32_t length = 1000) : times_(std::move(times)) {
    image_.Assign(image);
    format_.frameFormat = image.Info();
    length_ = length;
  }
  // A source that failed with the status.
  explicit KEffectFrames(uint8_t status) { SetStatus(status); }

  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    ++pulls;
    if (status_ != L_SOURCE_GOOD || next_ >= times_.size()) return false;
    if (!frame->image.Assign(image_)) return false;
    frame->time = times_[next_++];
    return true;
  }
  bool Seek(int32_t) override {
    next_ = 0;
    return true;
  }

  int pulls = 0;

 private:
  LImage image_;
  std::vector<int32_t> times_;
  size_t next_ = 0;
};

// A BGRA32 image of one row holding the pixels (4 bytes each).
inline bool MakeRow(LImage& image, const uint8_t (*pixels)[4], int count) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, count, 1) || !image.GetBits()) return false;
  std::memcpy(image.GetBits(), pixels, size_t(count) * 4);
  return true;
}

// Answers "not cancelled" to the first `clear` questions, then "cancelled".
class KCancelAfter : public LNeverCancel {
 public:
  explicit KCancelAfter(int clear) : clear_(clear) {}
  bool IsCancelled() override { return asked_++ >= clear_; }

 private:
  int clear_;
  int asked_ = 0;
};

}  // namespace ktest
