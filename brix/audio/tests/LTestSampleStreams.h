// Sample streams for the audio tests: fixed samples held in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/LSampleStream.h"

// Plays back the given interleaved samples, then silence. Open-ended
// streams report the frames given so far as their length; Append adds more.
class LVectorSampleStream : public LSampleStream {
 public:
  LVectorSampleStream(int32_t rate, int channels, std::vector<float> samples, float peak = L_PEAK_FLOAT,
                      bool openEnded = false)
      : LSampleStream(rate, channels, peak),
        samples_(std::move(samples)),
        openEnded_(openEnded) {}

  void Read(float* dst, int frames) override {
    const int channels = Channels();
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) {
        const size_t k = size_t(position_ + i) * channels + c;
        dst[size_t(i) * channels + c] = k < samples_.size() ? samples_[k] : 0.0f;
      }
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(samples_.size() / size_t(Channels())); }
  void Seek(int32_t frame) override { position_ = std::max(0, frame); }
  bool IsOpenEnded() override { return openEnded_; }
  void Wait(int) override {}

  void Append(const std::vector<float>& more) { samples_.insert(samples_.end(), more.begin(), more.end()); }

 private:
  std::vector<float> samples_;
  bool openEnded_;
  int32_t position_ = 0;
};

inline LSampleStreamRef MakeVectorStream(int32_t rate, int channels, std::vector<float> samples,
                                         float peak = L_PEAK_FLOAT, bool openEnded = false) {
  return LSampleStreamRef::FromPointer(new LVectorSampleStream(rate, channels, std::move(samples), peak, openEnded));
}

// frames of a sine of the given frequency and amplitude on every channel.
inline std::vector<float> MakeSine(int32_t rate, int channels, int frames, double hz, double amplitude) {
  std::vector<float> out(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[size_t(i) * channels + c] = float(amplitude * std::sin(2 * 3.14159265358979323846 * hz * i / rate));
  return out;
}

// Reads the whole stream (its length at the start) in pieces of the given size.
inline std::vector<float> ReadAll(LSampleStream* s, int piece, int32_t frames) {
  std::vector<float> out(size_t(frames) * s->Channels());
  for (int32_t done = 0; done < frames;) {
    const int n = std::min<int32_t>(piece, frames - done);
    s->Read(out.data() + size_t(done) * s->Channels(), n);
    done += n;
  }
  return out;
}
