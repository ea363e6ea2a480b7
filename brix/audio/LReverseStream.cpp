/*
 * Plays a source backwards by stepping its position down, and chains the stages that a playback
 * speed needs. The upstream position marks the end of the frames still to be played, so the
 * reversed position is the length minus it, plus past_, the silent frames delivered beyond the
 * source's start. Read and Seek keep these two in step.
 */
#include "audio/LReverseStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/LPitchShifterEffect.h"

LReverseStream::LReverseStream(const LSampleStreamRef& source)
    : LSampleFilter(source),
      buffer_(size_t(L_SAMPLE_BLOCK_FRAMES) * size_t(Channels())) {}

int32_t LReverseStream::GetPosition() { return upstream_->GetLength() - upstream_->GetPosition() + past_; }

int32_t LReverseStream::GetLength() { return upstream_->GetLength(); }

void LReverseStream::Seek(int32_t frame) {
  const int32_t at = upstream_->GetLength() - frame;
  past_ = at < 0 ? -at : 0;
  upstream_->Seek(std::max(0, at));
}

void LReverseStream::Read(float* dst, int frames) {
  const int channels = Channels();
  // Longer requests go block by block, each further back than the last.
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    const int32_t p = upstream_->GetPosition();
    const int32_t t = p - n;
    // With p = 10 and n = 30, frames 9 down to 0 come out, twenty silent ones follow and past_
    // grows by 20.
    const int k = t >= 0 ? n : p > 0 ? int(p) : 0;
    // Sources differ in what a negative seek means; frame 0 is where the
    // frames that precede the position start either way.
    const int32_t from = std::max(0, t);
    upstream_->Seek(from);
    if (k > 0) {
      upstream_->Read(buffer_.data(), k);
      // Reading moved the position forward; the next block has to end at from.
      upstream_->Seek(from);
      for (int j = 0; j < k; ++j)
        std::memcpy(dst + size_t(j) * channels, buffer_.data() + size_t(k - 1 - j) * channels,
                    sizeof(float) * size_t(channels));
    }
    ZeroSampleFrames(channels, dst + size_t(k) * channels, n - k);
    past_ += n - k;
    dst += size_t(n) * channels;
    frames -= n;
  }
}

void ApplySpeedStage(double speed, bool speedFlag, LSampleStreamRef& stream) {
  if (speed < 0) stream->Seek(stream->GetLength());
  if (!speedFlag) return;
  if (speed < 0) stream = LSampleStreamRef::FromPointer(new (std::nothrow) LReverseStream(stream));
  stream = LPitchShifterEffect(std::fabs(speed), true).CreateStream(stream);
}
