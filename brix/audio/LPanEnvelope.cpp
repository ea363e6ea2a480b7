#include "audio/LPanEnvelope.h"

#include <algorithm>
#include <cmath>

#include "audio/LSampleConvert.h"
#include "audio/LSoundEffect.h"

namespace {

// A level as a gain, computed directly (levels are not whole decibels);
// the silence level gives exactly 0. Levels are held at +127 dB, so that a
// base level from outside never turns samples infinite.
double LevelToGain(float db) {
  if (!(db > L_PAN_SILENCE_DB)) return 0;
  return std::pow(10.0, std::min(double(db), 127.0) / 20.0);
}

LSampleStreamRef StereoIfMono(const LSampleStreamRef& source) {
  if (source->Channels() != 1) return source;
  LChannelMapEffect stereo(2);
  return stereo.CreateStream(source);
}

}  // namespace

void ComputePanLevels(double value, int32_t baseDb, int channels, float* levels) {
  channels = std::clamp(channels, 0, 256);
  for (int c = 0; c < channels; ++c) levels[c] = float(baseDb);
  // A value outside -1..+1 (or not a number) must not reach the samples as
  // a negative or undefined gain.
  if (!std::isfinite(value)) return;
  value = std::clamp(value, -1.0, 1.0);
  if (value == 0) return;
  const double magnitude = std::fabs(value);
  const double base = std::pow(10.0, double(baseDb) / 20.0);
  const float lowered = magnitude == 1 ? L_PAN_SILENCE_DB : GainToDbFloat(base + (L_PAN_FLOOR_GAIN - base) * magnitude);
  auto lower = [&](int c) {
    if (c < channels) levels[c] = lowered;
  };
  lower(value > 0 ? 1 : 0);
  if (channels > 2) lower(2);
  if (channels > 3) lower(3);
  if (channels > 5) lower(value > 0 ? 5 : 4);
  if (channels >= 8) lower(value > 0 ? 7 : 6);
}

void LPanPoint::SetValue(double v) {
  value = v;
  ComputePanLevels(value, baseDb, channels, levels);
}

void LPanPoint::SetChannelCount(int count) {
  channels = uint8_t(std::clamp(count, 0, 255));
  ComputePanLevels(value, baseDb, channels, levels);
}

LPanPoint MakePanPoint(int32_t ms, double value) {
  LPanPoint p;
  p.ms = ms;
  p.SetValue(value);
  return p;
}

LPanEnvelopeStream::LPanEnvelopeStream(const LSampleStreamRef& source, const std::vector<LPanPoint>& points)
    : LSampleFilter(StereoIfMono(source)) {
  const int channels = Channels();
  if (source->Channels() < 1 || channels > L_PAN_MAX_CHANNELS) {
    SetStatus(L_STREAM_UNSUPPORTED_CHANNELS);
    return;
  }
  points_ = points;
  std::stable_sort(points_.begin(), points_.end(), [](const LPanPoint& a, const LPanPoint& b) { return a.ms < b.ms; });
  frames_.reserve(points_.size());
  for (LPanPoint& p : points_) {
    p.SetChannelCount(channels);
    Segment s = {MsToSamples(p.ms, Rate()), {}};
    for (int c = 0; c < channels; ++c) s.gains[c] = float(LevelToGain(p.levels[c]));
    frames_.push_back(s);
  }
}

void LPanEnvelopeStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  if (frames <= 0) return;
  const int channels = Channels();
  if (Status() == L_STREAM_UNSUPPORTED_CHANNELS) {
    ZeroSampleFrames(channels, dst, frames);
    return;
  }
  if (frames_.empty()) return;
  const int64_t end = upstream_->GetPosition();
  const int64_t first = end - frames;
  int64_t f = std::max(first, frames_.front().frame);
  size_t i = 0;
  while (f < end) {
    while (i < frames_.size() && frames_[i].frame <= f) ++i;
    if (i == frames_.size()) {
      // At and after the last point its levels hold.
      const float* g = frames_.back().gains;
      for (; f < end; ++f) {
        float* frame = dst + (f - first) * channels;
        for (int c = 0; c < channels; ++c) frame[c] *= g[c];
      }
      break;
    }
    // frames_[i - 1].frame <= f < frames_[i].frame, so the span is not empty.
    const Segment& a = frames_[i - 1];
    const Segment& b = frames_[i];
    const double span = double(b.frame - a.frame);
    double slope[L_PAN_MAX_CHANNELS];
    for (int c = 0; c < channels; ++c) slope[c] = (double(b.gains[c]) - a.gains[c]) / span;
    const int64_t stop = std::min(b.frame, end);
    for (; f < stop; ++f) {
      // From the frame's own distance to the point, not by accumulation, so
      // that a read after a seek gives the same samples as a read through.
      const double offset = double(f - a.frame);
      float* frame = dst + (f - first) * channels;
      for (int c = 0; c < channels; ++c) frame[c] = float(frame[c] * (a.gains[c] + slope[c] * offset));
    }
  }
}
