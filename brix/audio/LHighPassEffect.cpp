#include "audio/LHighPassEffect.h"

#include "LAudioMath.h"

#include <cmath>
#include <new>

namespace {
using audio_math::kPi;
}  // namespace

LSampleStreamRef LHighPassEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LHighPassStream(source, frequency));
}

LHighPassStream::LHighPassStream(const LSampleStreamRef& source, int32_t frequency)
    : LSampleFilter(source),
      states_(size_t(Channels())) {
  const double rate = Rate() > 0 ? Rate() : 44100;
  double f = frequency > 0 ? frequency : 10;
  // Above half the rate the biquad's poles leave the unit circle and the
  // output grows without bound; at half the rate it passes nothing, which is
  // what a high pass there means.
  if (f > rate / 2) f = rate / 2;
  const double w = 2 * kPi * f / rate;
  const double cosw = std::cos(w);
  const double alpha = std::sin(w) * 0.7072135785007072;
  const double a0 = 1 + alpha;
  b0_ = float((1 + cosw) / 2 / a0);
  b1_ = float(-(1 + cosw) / a0);
  a1_ = float(-2 * cosw / a0);
  a2_ = float((1 - alpha) / a0);
  SetPeak(4194303.0f);
}

void LHighPassStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  const int channels = Channels();
  for (int ch = 0; ch < channels; ++ch) {
    State s = states_[size_t(ch)];
    float* p = dst + ch;
    for (int i = 0; i < frames; ++i, p += channels) {
      const float x = *p;
      const float y = b0_ * (x + s.x2) + b1_ * s.x1 - a1_ * s.y1 - a2_ * s.y2;
      s.x2 = s.x1;
      s.x1 = x;
      s.y2 = s.y1;
      s.y1 = y;
      *p = y;
    }
    states_[size_t(ch)] = s;
  }
}

void LHighPassStream::Seek(int32_t frame) {
  LSampleFilter::Seek(frame);
  for (State& s : states_) s = State();
}
