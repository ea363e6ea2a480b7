// Gain and the peak limiter over minutes of 44.1 kHz stereo, pulled through
// the sample streams in blocks of 4,096 frames as export pulls them.
//   bench_audio_dynamics.exe [seconds of sound] [mode] [raw output path]
// mode: "copy" reads the source alone, "gain" adds the gain of 2, "limit"
// adds the limiter after it, "compress" the compressor's first preset. With
// an output path the source samples are also written there as 32-bit float
// (for the outside peer to read the same sound). Prints processor seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchSound.h"
#include "audio/LAmplifyEffect.h"
#include "audio/LCompressorEffect.h"
#include "audio/LLimiterEffect.h"

namespace {

constexpr int32_t kRate = 44100;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 600;
  const char* mode = argc > 2 ? argv[2] : "limit";
  const std::vector<float> sound = MakeBenchSound(seconds * kRate);
  LSampleStreamRef chain = LSampleStreamRef::FromPointer(new BenchMemoryStream(kRate, 2, &sound, L_PEAK_FLOAT));
  if (argc > 3 && !WriteRawSamples(argv[3], sound)) return 1;
  if (strcmp(mode, "copy") != 0) {
    LAmplifyEffect gain;
    gain.gain = 2.0f;
    chain = gain.CreateStream(chain);
  }
  if (strcmp(mode, "limit") == 0) {
    LLimiterEffect limiter;
    chain = limiter.CreateStream(chain);
  } else if (strcmp(mode, "compress") == 0) {
    LCompressorEffect compressor;
    compressor.ApplyPreset(0);
    chain = compressor.CreateStream(chain);
  }
  const double start = ProcessSeconds();
  const float peak = PullToEnd(chain);
  const double used = ProcessSeconds() - start;
  printf("%s %d s of 44.1 kHz stereo: %.3f processor seconds, peak %.6f\n", mode, seconds, used, peak);
  return 0;
}
