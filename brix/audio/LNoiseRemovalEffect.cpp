/*
 * Splits sound into four frequency bands and turns each band down while its peak is low against
 * its threshold. The stream keeps two blocks of split samples: one is playing while the next,
 * already read, supplies the gains to glide towards. Read mixes the bands of the playing block
 * and, at its end, swaps the two sets and refills the one just played. Prime sets up this
 * read-ahead, so it runs at construction and again after each Seek.
 */
#include "audio/LNoiseRemovalEffect.h"

#include <algorithm>
#include <cmath>
#include <new>

LSampleStreamRef LNoiseRemovalEffect::CreateStream(const LSampleStreamRef& source) {
  if (source.IsBad()) return source;
  return LSampleStreamRef::FromPointer(new (std::nothrow) LNoiseRemovalStream(source, thresholds));
}

// Each p is a band's peak and each t the inverse of its threshold. With p = {0.4, 0.1, 0, 0} and
// every t = 4, the raw gains are 1.5, 0.3, -0.05 and 0, which come out as 1, 0.3, 0 and 0.
void NoiseGateGains(const float p[4], const float t[4], float gains[4]) {
  const float raw[4] = {
      (p[0] - p[1] / 4) * t[0],
      (p[1] - p[2] / 4 - p[0] / 16) * t[1],
      (p[2] - p[3] / 16 - p[1] / 8) * t[2],
      (p[3] - p[2] / 8) * t[3],
  };
  // A band quieter than a share of its neighbours would get a negative gain
  // and come out inverted instead of silent; it is gated to 0. (NaN, from a
  // silent band under an "off" threshold, is gated too.)
  for (int i = 0; i < 4; ++i) gains[i] = raw[i] > 0 ? std::min(1.0f, raw[i]) : 0.0f;
}

LNoiseRemovalStream::LNoiseRemovalStream(const LSampleStreamRef& source, const int8_t thresholds[4])
    : LSampleFilter(source) {
  static const double kFrequencies[4] = {50, 400, 1100, 2600};
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 4; ++i) {
    k_[i] = 1 - std::exp(-2 * pi * kFrequencies[i] / Rate());
    inverse_[i] = float(1 / (double(DbByteToGain(thresholds[i])) * 0.25118864));
  }
  block_ = std::min(8192, std::max(20, int(Rate() / 30)));
  states_.assign(size_t(4) * Channels(), 0.0);
  for (auto& set : bands_)
    for (std::vector<float>& band : set) band.assign(size_t(block_) * Channels(), 0.0f);
  // Prime already reads and splits two blocks, so the coefficients, thresholds and buffers must be
  // ready by now.
  Prime();
}

void LNoiseRemovalStream::ReadSet(int set) {
  const int channels = Channels();
  std::vector<float>* bands = bands_[set];
  // The first band's buffer takes the source block, which is split in place.
  float* input = bands[0].data();
  upstream_->Read(input, block_);
  for (int i = 0; i < block_ * channels; ++i) {
    double* s = &states_[size_t(i % channels) * 4];
    const double x = input[i];
    // The states hold 256 times the filter levels. The level in s[0] is taken off first; the four
    // bands then add up to what is left of x.
    double r = x - s[0] / 256;
    s[0] += r * k_[0];
    float out[3];
    for (int b = 1; b < 4; ++b) {
      const double y = s[b] / 256;
      s[b] += (r - y) * k_[b];
      const double band = s[b] / 256;
      r -= band;
      out[b - 1] = float(band);
    }
    bands[0][i] = out[0];
    bands[1][i] = out[1];
    bands[2][i] = out[2];
    bands[3][i] = float(r);
  }
}

void LNoiseRemovalStream::SetGains(int set, float gains[4]) const {
  float peaks[4];
  for (int b = 0; b < 4; ++b) peaks[b] = GetSamplePeak(Channels(), bands_[set][b].data(), block_);
  NoiseGateGains(peaks, inverse_, gains);
}

void LNoiseRemovalStream::Prime() {
  std::fill(states_.begin(), states_.end(), 0.0);
  ReadSet(0);
  ReadSet(1);
  playing_ = 0;
  SetGains(1, gains_);
  std::fill(steps_, steps_ + 4, 0.0f);
  position_ = 0;
}

void LNoiseRemovalStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  const int channels = Channels();
  if (Status() != L_STREAM_GOOD) {
    ZeroSampleFrames(channels, dst, frames);
    return;
  }
  while (frames > 0) {
    if (position_ >= block_) {
      // Float steps can end a fall a hair below zero.
      for (float& g : gains_) g = std::max(0.0f, g);
      playing_ ^= 1;
      ReadSet(playing_ ^ 1);
      float targets[4];
      SetGains(playing_ ^ 1, targets);
      for (int b = 0; b < 4; ++b) {
        // A rise takes one block. Falls are aimed over two blocks, or four in the lowest band, but
        // re-aimed at each block: from 1 towards 0 an upper band goes to 0.5, then 0.25.
        const float span = targets[b] > gains_[b] ? float(block_) : float(b == 0 ? 4 * block_ : 2 * block_);
        steps_[b] = (targets[b] - gains_[b]) / span;
      }
      position_ = 0;
    }
    const int n = std::min(block_ - position_, frames);
    const std::vector<float>* set = bands_[playing_];
    const size_t at = size_t(position_) * channels;
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        const size_t k = at + size_t(i) * channels + c;
        dst[i * channels + c] = set[0][k] * gains_[0] + set[1][k] * gains_[1] + set[2][k] * gains_[2] +
                                set[3][k] * gains_[3];
      }
      for (int b = 0; b < 4; ++b) gains_[b] += steps_[b];
    }
    position_ += n;
    dst += size_t(n) * channels;
    frames -= n;
  }
}

// The source is two blocks ahead of the start of the playing block, hence the subtraction.
int32_t LNoiseRemovalStream::GetPosition() { return upstream_->GetPosition() + position_ - 2 * block_; }

void LNoiseRemovalStream::Seek(int32_t frame) {
  upstream_->Seek(frame);
  Prime();
}
