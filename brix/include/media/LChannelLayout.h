// Channel-layout conversion through the FFmpeg resampler: the program's
// layout numbers 0..26 and the FFmpeg channel masks they stand for, and a
// stream that converts interleaved float audio from one layout to another
// at an unchanged rate. Without the resampler the encode job maps channels
// with the program's own mapper (LChannelMapEffect).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "audio/LSoundEffect.h"

struct SwrContext;

constexpr int32_t L_CHANNEL_LAYOUT_COUNT = 27;
constexpr int32_t L_CHANNEL_LAYOUT_MONO = 0;
constexpr int32_t L_CHANNEL_LAYOUT_STEREO = 1;
constexpr int32_t L_CHANNEL_LAYOUT_5POINT1 = 11;

// The number of the layout whose mask this is; -1 when a bit at or above 32
// is set or no layout has it.
int32_t ChannelLayoutFromMask(uint64_t mask);
// The layout's mask; 0 for a number outside 0..26.
uint64_t ChannelLayoutToMask(int32_t layout);
// The channels of a layout (the bits of its mask); 0 outside the table.
int32_t ChannelLayoutChannels(int32_t layout);
// The layout FFmpeg gives a channel count by default, as a layout number
// (the index of a channel-layout mask in the table); -1 when there is none
// or the FFmpeg libraries are missing.
int32_t GetChannelLayoutIndex(int32_t channels);

// Converts from one layout number to another with FFmpeg's default mixing.
class LChannelLayoutEffect : public LSoundEffect {
 public:
  LChannelLayoutEffect(int32_t from, int32_t to) : from_(from), to_(to) {}
  // A second handle on a bad source; else a new LChannelLayoutStream.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  int32_t From() const { return from_; }
  int32_t To() const { return to_; }

 private:
  int32_t from_;
  int32_t to_;
};

class LChannelLayoutStream : public LSampleFilter {
 public:
  LChannelLayoutStream(const LSampleStreamRef& source, int32_t from, int32_t to);
  ~LChannelLayoutStream() override;
  // At most L_SAMPLE_BLOCK_FRAMES frames per call. A stream that is not
  // ready writes nothing.
  void Read(float* dst, int frames) override;
  // The layouts were known and the resampler is set up.
  bool IsReady() const { return ready_; }

 private:
  std::unique_ptr<float[]> buffer_;
  SwrContext* resampler_ = nullptr;
  uint8_t inChannels_ = 0;
  uint8_t outChannels_ = 0;
  bool ready_ = false;
};

// The stream mixed from one layout to the other through the resampler;
// the source itself when it is bad or the layouts are the same, and the
// program's own channel mapper (to the target's channel count) when the
// resampler cannot be set up, so that the sound is never lost.
LSampleStreamRef CreateChannelMixStream(const LSampleStreamRef& source, int32_t from, int32_t to);
