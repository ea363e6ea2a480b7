// The echo, chorus, flanger and reverb over minutes of 44.1 kHz stereo,
// pulled through the sample streams in blocks of 4,096 frames as export
// pulls them.
//   bench_audio_delay.exe [seconds of sound] [mode] [raw output path]
// mode: "copy" reads the source alone; "echo", "chorus", "flanger" and
// "reverb" add that effect at its defaults ("reverb" at its "Auditorium"
// preset). With an output path the source samples are also written there as
// 32-bit float (for the outside peer to read the same sound). Prints
// processor seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSound.h"
#include "audio/LChorusEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LReverbEffect.h"

namespace {

constexpr int32_t kRate = 44100;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 600;
  const char* mode = argc > 2 ? argv[2] : "echo";
  const std::vector<float> sound = MakeBenchSound(seconds * kRate);
  LSampleStreamRef chain = LSampleStreamRef::FromPointer(new BenchMemoryStream(kRate, 2, &sound, L_PEAK_FLOAT));
  if (argc > 3 && !WriteRawSamples(argv[3], sound)) return 1;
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
  const double start = ProcessSeconds();
  const float peak = PullToEnd(chain);
  const double used = ProcessSeconds() - start;
  printf("%s %d s of 44.1 kHz stereo: %.3f processor seconds, peak %.6f\n", mode, seconds, used, peak);
  return 0;
}
