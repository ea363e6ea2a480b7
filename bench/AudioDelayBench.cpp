// The echo, chorus, flanger and reverb over minutes of 44.1 kHz stereo,
// pulled through the sample streams in blocks of 4,096 frames as export
// pulls them.
//   bench_audio_delay.exe [seconds of sound] [mode] [raw output path]
// mode: "copy" reads the source alone; "echo", "chorus", "flanger" and
// "reverb" add that effect at its defaults ("reverb" at its "Auditorium"
// preset). With an output path the source samples are also written there as
// 32-bit float (for the outside peer to read the same sound). Prints
// processor seconds.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/LChorusEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LReverbEffect.h"
#include "audio/LSampleStream.h"

namespace {

constexpr int32_t kRate = 44100;

// The bench's sound: a tone and noise whose level swells once a second.
class SynthStream : public LSampleStream {
 public:
  explicit SynthStream(int32_t frames) : LSampleStream(kRate, 2, L_PEAK_FLOAT), samples_(size_t(frames) * 2) {
    uint32_t seed = 12345;
    for (int32_t i = 0; i < frames; ++i) {
      const double t = double(i) / kRate;
      const double swell = 0.3 + 0.4 * (1 + std::sin(2 * 3.14159265358979 * 1.0 * t));
      for (int c = 0; c < 2; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
        samples_[size_t(i) * 2 + c] = float(swell *
                                            (0.8 * std::sin(2 * 3.14159265358979 * (220 + 110 * c) * t) + 0.2 * noise));
      }
    }
  }
  void Read(float* dst, int frames) override {
    const size_t from = size_t(position_) * 2, n = size_t(frames) * 2;
    const size_t have = from < samples_.size() ? std::min(n, samples_.size() - from) : 0;
    if (have) memcpy(dst, samples_.data() + from, have * sizeof(float));
    if (have < n) memset(dst + have, 0, (n - have) * sizeof(float));
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(samples_.size() / 2); }
  void Seek(int32_t frame) override { position_ = frame; }
  const std::vector<float>& Samples() const { return samples_; }

 private:
  std::vector<float> samples_;
  int32_t position_ = 0;
};

double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return double((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime) * 1e-7;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 600;
  const char* mode = argc > 2 ? argv[2] : "echo";
  auto* synth = new SynthStream(seconds * kRate);
  LSampleStreamRef chain = LSampleStreamRef::FromPointer(synth);
  if (argc > 3) {
    FILE* f = fopen(argv[3], "wb");
    if (!f || fwrite(synth->Samples().data(), sizeof(float), synth->Samples().size(), f) != synth->Samples().size()) {
      fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    fclose(f);
  }
  std::unique_ptr<LSoundEffect> effect;
  if (strcmp(mode, "echo") == 0) {
    effect.reset(new LEchoEffect(50, 100));
  } else if (strcmp(mode, "chorus") == 0) {
    effect.reset(new LChorusEffect);
  } else if (strcmp(mode, "flanger") == 0) {
    effect.reset(new LFlangerEffect);
  } else if (strcmp(mode, "reverb") == 0) {
    LReverbEffect* reverb = new LReverbEffect;
    reverb->ApplyPreset(2);
    effect.reset(reverb);
  } else if (strcmp(mode, "copy") != 0) {
    fprintf(stderr, "no mode %s\n", mode);
    return 2;
  }
  if (effect) chain = effect->CreateStream(chain);
  std::vector<float> buffer(4096 * 2);
  float peak = 0;
  const double start = ProcessSeconds();
  while (!chain.IsAtEnd()) {
    const int n = std::min(4096, chain->GetLength() - chain->GetPosition());
    chain->Read(buffer.data(), n);
    peak = std::max(peak, GetSamplePeak(2, buffer.data(), n));
  }
  const double used = ProcessSeconds() - start;
  printf("%s %d s of 44.1 kHz stereo: %.3f processor seconds, peak %.6f\n", mode, seconds, used, peak);
  return 0;
}
