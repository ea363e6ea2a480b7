// What the sound benchmarks share: a stream over samples held in memory, the
// synthetic sound they pull, writing it raw for the outside peer, pulling a
// chain to its end as export does, and the processor time of the process.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/LSampleStream.h"

// Reads interleaved samples the caller keeps alive; silence past their end.
class BenchMemoryStream : public LSampleStream {
 public:
  BenchMemoryStream(int32_t rate, int channels, const std::vector<float>* samples, float peak = L_PEAK_16_BIT)
      : LSampleStream(rate, channels, peak), samples_(samples) {}
  void Read(float* dst, int frames) override {
    const size_t at = static_cast<size_t>(position_) * Channels(), want = static_cast<size_t>(frames) * Channels();
    const size_t have = at < samples_->size() ? std::min(want, samples_->size() - at) : 0;
    std::copy(samples_->begin() + at, samples_->begin() + at + have, dst);
    std::fill(dst + have, dst + want, 0.0f);
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return static_cast<int32_t>(samples_->size() / Channels()); }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  const std::vector<float>* samples_;
  int32_t position_ = 0;
};

// Stereo at 44.1 kHz: a tone and noise whose level swells past full scale
// once a second, so that the dynamics and delay effects have work in every
// second. The same seed gives the same sound in every run.
inline std::vector<float> MakeBenchSound(int32_t frames) {
  constexpr double kTwoPi = 2 * 3.14159265358979;
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  uint32_t seed = 12345;
  for (int32_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    const double swell = 0.3 + 0.4 * (1 + std::sin(kTwoPi * t));
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
      samples[size_t(i) * 2 + c] = float(swell * (0.8 * std::sin(kTwoPi * (220 + 110 * c) * t) + 0.2 * noise));
    }
  }
  return samples;
}

// The samples as raw 32-bit floats, for the outside peer to read.
inline bool WriteRawSamples(const char* path, const std::vector<float>& samples) {
  FILE* f = fopen(path, "wb");
  const bool ok = f && fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
  if (f && fclose(f) != 0) return false;
  if (!ok) fprintf(stderr, "cannot write %s\n", path);
  return ok;
}

// Raw 32-bit floats from a file, as the outside peer reads them; false when
// the file cannot be read.
inline bool ReadRawSamples(const char* path, std::vector<float>* samples) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  float chunk[1 << 14];
  size_t n;
  while ((n = fread(chunk, sizeof(float), 1 << 14, f)) > 0) samples->insert(samples->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// Reads the stream to its end in blocks of the most a read may ask for, as
// the sound mix and export read; adds a sample of each block to *check so
// that no reading can be left out.
inline void ReadInBlocks(LSampleStreamRef& stream, float* check) {
  std::vector<float> block(static_cast<size_t>(L_SAMPLE_BLOCK_FRAMES) * stream->Channels());
  const int32_t length = stream->GetLength();
  float sum = 0;
  for (int32_t done = 0; done < length; done += L_SAMPLE_BLOCK_FRAMES) {
    stream->Read(block.data(), std::min(L_SAMPLE_BLOCK_FRAMES, length - done));
    sum += block[0];
  }
  *check += sum;
}

// Pulls the chain to its end in blocks of 4,096 frames; the peak it saw.
inline float PullToEnd(LSampleStreamRef& chain) {
  const int channels = chain->Channels();
  std::vector<float> buffer(static_cast<size_t>(4096) * channels);
  float peak = 0;
  while (!chain.IsAtEnd()) {
    const int n = std::min(4096, chain->GetLength() - chain->GetPosition());
    chain->Read(buffer.data(), n);
    peak = std::max(peak, GetSamplePeak(channels, buffer.data(), n));
  }
  return peak;
}

// Processor seconds the process has spent in user mode.
inline double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return double((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime) * 1e-7;
}
