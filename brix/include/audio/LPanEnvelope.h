// Pan: a sound moved between the left and right sides over time. Timed pan
// points carry a pan value and the per-channel levels the pan law gives it;
// LPanEnvelopeStream moves each channel's gain linearly between the points.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LSampleStream.h"

// Status of a pan stream whose source has no channels or more than eight.
constexpr uint8_t L_STREAM_UNSUPPORTED_CHANNELS = 10;

// The most channels a pan stream places (the pan law names channels 0..7).
constexpr int L_PAN_MAX_CHANNELS = 8;

// The level the far side falls to at a pan of +-1 before it is silenced:
// 10^-2.4, that is -48 dB.
constexpr double L_PAN_FLOOR_GAIN = 0.0039810717055349725;

// A level of -127 dB or below is silence (gain 0).
constexpr float L_PAN_SILENCE_DB = -127.0f;

// Fills levels[0..channels-1] (dB) for pan value v (-1 left .. +1 right) and
// base level baseDb: every channel gets the base level, and the channels of
// the side away from the pan direction fall linearly in gain towards -48 dB
// as |v| grows (silence at |v| = 1). v > 0 lowers channel 1 (and 5, 7),
// v < 0 channel 0 (and 4, 6); channels 2 and 3 (centre and LFE of 5.1, the
// back pair of four channels) are lowered either way. channels is held
// within 0..256.
void ComputePanLevels(double value, int32_t baseDb, int channels, float* levels);

// One point of a pan envelope.
struct LPanPoint {
  int32_t ms = 0;      // time on the sound file's time line
  double value = 0;    // pan value, -1..+1
  int32_t baseDb = 0;  // level of every channel at value 0
  uint8_t channels = 2;
  float levels[256] = {};  // dB per channel; the first `channels` are used

  // Sets the value and recomputes the levels.
  void SetValue(double v);
  // Sets the channel count (0..255) and recomputes the levels.
  void SetChannelCount(int count);
};

// A pan point at the time with the value, for two channels.
LPanPoint MakePanPoint(int32_t ms, double value);

// Moves each channel's gain linearly (in gain, not dB) between consecutive
// points; a mono source is converted to stereo first. Frames before the
// first point pass unchanged; frames at or after the last point keep the
// last point's levels, so a segment panned to one side stays there to its
// last frame. Gains are computed from the frame's own position, so the same
// frame always gets the same gain however the stream is read or sought.
// Status 10 (and silence) when the source has 0 or more than 8 channels.
class LPanEnvelopeStream : public LSampleFilter {
 public:
  LPanEnvelopeStream(const LSampleStreamRef& source, const std::vector<LPanPoint>& points);
  void Read(float* dst, int frames) override;

  // The points as the stream uses them: sorted by time, each given the
  // stream's channel count.
  const std::vector<LPanPoint>& Points() const { return points_; }

 private:
  struct Segment {
    int64_t frame;  // the point's frame
    float gains[L_PAN_MAX_CHANNELS];
  };
  std::vector<LPanPoint> points_;
  std::vector<Segment> frames_;
};
