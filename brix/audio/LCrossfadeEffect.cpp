/*
 * Blends a main source with a second one at both ends. Over the opening fade the second source
 * gives way to the main one, then the main one plays alone, and over its last frames it gives way
 * to the second again. Read picks the part by counter_, the number of frames already delivered,
 * and mixes with the two ramp tables that the constructor fills.
 */
#include "audio/LCrossfadeEffect.h"

#include <algorithm>
#include <new>

LSampleStreamRef LCrossfadeEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LCrossfadeStream(source, second, fadeFrames));
}

LCrossfadeStream::LCrossfadeStream(const LSampleStreamRef& source, const LSampleStreamRef& second, int32_t fadeFrames)
    : LSampleFilter(source),
      second_(second),
      fade_(std::max(0, fadeFrames)) {
  up_.resize(size_t(fade_));
  down_.resize(size_t(fade_));
  // The ramps add up to 1 at each frame and stop one step short of the end: a fade of 4 gives up_
  // the values 0, 0.25, 0.5 and 0.75. A fade of 0 leaves both tables empty and divides nothing.
  for (int32_t i = 0; i < fade_; ++i) {
    up_[size_t(i)] = float(double(i) / fade_);
    down_[size_t(i)] = 1.0f - up_[size_t(i)];
  }
  if (second_->Peak() > Peak()) SetPeak(second_->Peak());
}

void LCrossfadeStream::ReadSecond(int frames) {
  const int channels = Channels();
  const int theirs = second_->Channels();
  scratch_.resize(size_t(frames) * channels);
  if (theirs == channels) {
    second_->Read(scratch_.data(), frames);
    return;
  }
  secondRaw_.resize(size_t(frames) * theirs);
  second_->Read(secondRaw_.data(), frames);
  // A second source with fewer channels repeats its last one, so mono feeds both sides of a stereo
  // stream; surplus channels are dropped.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      scratch_[size_t(i) * channels + c] = secondRaw_[size_t(i) * theirs + std::min(c, theirs - 1)];
}

void LCrossfadeStream::Read(float* dst, int frames) {
  const int channels = Channels();
  int remaining = frames;
  while (remaining > 0) {
    const int64_t m = counter_;
    int k = 0;
    if (m < fade_) {
      k = int(std::min<int64_t>(remaining, fade_ - m));
      upstream_->Read(dst, k);
      ReadSecond(k);
      for (int j = 0; j < k; ++j)
        for (int c = 0; c < channels; ++c) {
          float& s = dst[j * channels + c];
          s = scratch_[size_t(j) * channels + c] * down_[size_t(m + j)] + s * up_[size_t(m + j)];
        }
    } else {
      const int64_t lengthA = upstream_->GetLength();
      const int64_t o = lengthA - fade_;
      if (m + remaining <= o) {
        // Parks the second source one fade before its end, or at its start if it is shorter, ready
        // for the closing fade.
        second_->Seek(int32_t(std::max<int64_t>(0, second_->GetLength() - fade_)));
        k = remaining;
        upstream_->Read(dst, k);
      } else if (m < o) {
        second_->Seek(int32_t(std::max<int64_t>(0, second_->GetLength() - fade_)));
        k = int(o - m);
        upstream_->Read(dst, k);
      } else {
        k = int(std::max<int64_t>(0, std::min<int64_t>(lengthA - m, remaining)));
        upstream_->Read(dst, k);
        ReadSecond(k);
        for (int j = 0; j < k; ++j)
          for (int c = 0; c < channels; ++c) {
            float& s = dst[j * channels + c];
            const size_t i = size_t(m - o + j);
            s = s * down_[i] + scratch_[size_t(j) * channels + c] * up_[i];
          }
      }
    }
    counter_ += k;
    dst += size_t(k) * channels;
    remaining -= k;
    // The main source has ended and gave no frames; without leaving here the loop would never
    // finish.
    if (k == 0) break;
  }
  // Past the main source's end there is nothing left to fade; a Read still
  // fills the whole request.
  if (remaining > 0) ZeroSampleFrames(channels, dst, remaining);
}
