// Multiples of real time of the equaliser, single-threaded: raw interleaved
// float32 stereo at 44.1 kHz (the file bench/audio_eq.sh also gives ffmpeg)
// read through the 4,095-tap FIR equaliser in blocks of 8,192 frames, the way
// the sound mix reads. Beside it the same stream read without the equaliser
// (the copy out of memory that both share).
//
//   equalizer_bench RAW [ROUNDS] [TAPS]
//
// With TAPS, the filter's taps are written there as raw float32 first, for
// ffmpeg's afir to run the same filter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchClock.h"
#include "BenchSound.h"
#include "audio/LFirEqualizerEffect.h"

namespace {

// The curve of the benchmark: bands that cut and lift, as bench/audio_eq.sh
// gives ffmpeg's firequalizer.
LDrawnCurve BenchCurve() {
  const LCurveValuePoint points[] = {{10, 0},   {200, 0},  {400, -18},   {2000, -18},
                                     {3000, 6}, {8000, 6}, {12000, -24}, {20000, -24}};
  LDrawnCurve curve;
  for (const LCurveValuePoint& p : points) curve.valuePoints[curve.pointCount++] = p;
  return curve;
}

double ReadThrough(const std::vector<float>& samples, bool equalise, float* check) {
  LSampleStreamRef stream = LSampleStreamRef::FromPointer(new BenchMemoryStream(44100, 2, &samples));
  const double t0 = Now();
  if (equalise) {
    LFirEqualizerEffect effect;
    BuildEqualizerGains(BenchCurve(), effect.gains, 44100);
    stream = effect.CreateStream(LSampleStreamRef(stream));
  }
  ReadInBlocks(stream, check);
  return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: equalizer_bench RAW [ROUNDS] [TAPS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 1;
  if (argc > 3) {
    double gains[L_EQ_GAIN_BINS];
    BuildEqualizerGains(BenchCurve(), gains, 44100);
    const std::vector<double> taps = DesignEqualizerTaps(gains);
    std::vector<float> out(taps.begin(), taps.end());
    FILE* f = fopen(argv[3], "wb");
    if (!f || fwrite(out.data(), sizeof(float), out.size(), f) != out.size() || fclose(f) != 0) return 1;
  }
  std::vector<float> stereo;
  if (!ReadRawSamples(argv[1], &stereo)) return 1;
  const double seconds = double(stereo.size() / 2) / 44100;
  float check = 0;
  for (int round = 0; round < rounds; ++round) {
    const double t = ReadThrough(stereo, true, &check);
    const double copy = ReadThrough(stereo, false, &check);
    printf("kestrova  equaliser, 4,095 taps, stereo: %.1f x real time\n", seconds / std::max(t - copy, 1e-9));
    printf("kestrova  stereo read without the equaliser: %.1f x real time\n", seconds / copy);
  }
  return check == 12345.0f ? 3 : 0;  // keeps the reads from being dropped
}
