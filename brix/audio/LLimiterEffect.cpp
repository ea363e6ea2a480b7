/*
 * Keeps samples at or under a ceiling by looking ahead. Three blocks are buffered, each with the
 * gain its loudest sample needs, and Read plays the oldest while the gain ramps towards what the
 * neighbouring blocks ask for. Prime fills the buffers at the start and after a seek; afterwards
 * Read rotates them one block at a time.
 */
#include "audio/LLimiterEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

LSampleStreamRef LLimiterEffect::CreateStream(const LSampleStreamRef& source) {
  const float peak = source.Get() ? source->Peak() : L_PEAK_FLOAT;
  if (peak <= ceiling) return source;
  return LSampleStreamRef::FromPointer(new (std::nothrow) LLimiterStream(source, ceiling));
}

LLimiterStream::LLimiterStream(const LSampleStreamRef& source, float ceiling)
    : LSampleFilter(source),
      ceiling_(ceiling) {
  const bool open = upstream_->IsOpenEnded();
  // At 44100 Hz a block is 1260 frames, or 630 for an open-ended source, which halves the
  // look-ahead.
  block_ = std::min(8192, std::max(16, int(Rate() / (open ? 70 : 35))));
  for (std::vector<float>& b : buffers_) b.assign(size_t(block_) * Channels(), 0.0f);
  // This value means nothing is buffered: the first Read primes, and GetPosition subtracts
  // nothing.
  position_ = 3 * block_;
  SetPeak(ceiling);
}

float LLimiterStream::BlockGain(const float* samples) const {
  const float peak = GetSamplePeak(Channels(), samples, block_);
  if (!(peak > ceiling_)) return 1.0f;
  // ceiling / peak rounds to nearest, so peak x gain can land one step above
  // the ceiling; step the gain down until the loudest sample stays under it.
  float gain = ceiling_ / peak;
  while (gain > 0 && peak * gain > ceiling_) gain = std::nextafter(gain, 0.0f);
  return gain;
}

void LLimiterStream::ReadBlock(float* dst, float* gain) {
  upstream_->Read(dst, block_);
  *gain = BlockGain(dst);
}

void LLimiterStream::ComputeStep() {
  const double target = std::min(gains_[1], gains_[2]);
  // The target covers the playing block and the next, so the gain is already down a block before a
  // loud one plays.
  if (gain_ > target) gain_ = target;
  const double mean = (double(gains_[0]) + gains_[1] + gains_[2] + gains_[3]) / 4;
  // The ramp aims at the four-block mean but not past the target. With gains 1, 1, 1, 0.5 and
  // gain_ 1, the mean is 0.875 and the gain falls by 0.125 over the block.
  step_ = std::min(mean - gain_, target - gain_) / block_;
  if (step_ > -1e-7 && step_ < 0) step_ = -1e-7;
}

void LLimiterStream::Prime() {
  ReadBlock(buffers_[0].data(), &gains_[1]);
  gains_[0] = gains_[1];
  ReadBlock(buffers_[1].data(), &gains_[2]);
  ReadBlock(buffers_[2].data(), &gains_[3]);
  gain_ = gains_[1];
  ComputeStep();
  position_ = 0;
}

void LLimiterStream::Read(float* dst, int frames) {
  const int channels = Channels();
  while (frames > 0) {
    if (position_ >= block_) {
      if (position_ < 3 * block_) {
        gains_[0] = gains_[1];
        gains_[1] = gains_[2];
        gains_[2] = gains_[3];
        // The two swaps move each buffer one place forward and put the played one last, to be
        // refilled.
        std::swap(buffers_[0], buffers_[1]);
        std::swap(buffers_[1], buffers_[2]);
        ReadBlock(buffers_[2].data(), &gains_[3]);
        ComputeStep();
        position_ = 0;
      } else {
        Prime();
      }
    }
    const int n = std::min(block_ - position_, frames);
    const float* src = buffers_[0].data() + size_t(position_) * channels;
    if (gain_ >= 1 && step_ == 0) {
      memcpy(dst, src, sizeof(float) * size_t(n) * channels);
    } else {
      // Never above the gain that holds this block's peak at the ceiling,
      // whatever rounding the ramp picked up on its way.
      const double cap = gains_[1];
      for (int i = 0; i < n; ++i) {
        const float g = float(std::min(gain_, cap));
        for (int c = 0; c < channels; ++c) dst[i * channels + c] = src[i * channels + c] * g;
        gain_ += step_;
      }
    }
    position_ += n;
    dst += size_t(n) * channels;
    frames -= n;
  }
}

int32_t LLimiterStream::GetPosition() { return upstream_->GetPosition() - (3 * block_ - position_); }

int32_t LLimiterStream::GetLength() {
  const int32_t length = upstream_->GetLength();
  return upstream_->IsOpenEnded() ? length - 3 * block_ : length;
}

void LLimiterStream::Seek(int32_t frame) {
  upstream_->Seek(frame);
  Prime();
}

bool LLimiterStream::GetInfo(int key, int32_t* value) {
  if (!value) return false;
  const int32_t buffered = 3 * block_ - position_;
  if (key == L_STREAM_INFO_BUFFERED) {
    *value = buffered;
    return true;
  }
  if (key == L_STREAM_INFO_ADJUST_POSITION) {
    int32_t converted = -buffered;
    // The count goes in negative and may come back converted. Left as it is, 3780 buffered frames
    // add 3780 to the value.
    upstream_->GetInfo(L_STREAM_INFO_SPEED_FRAMES, &converted);
    *value -= converted;
    upstream_->GetInfo(L_STREAM_INFO_ADJUST_POSITION, value);
    return true;
  }
  return upstream_->GetInfo(key, value);
}
