// Multiples of real time of the stream resampler, single-threaded: raw
// interleaved float32 stereo at 44.1 kHz (the file bench/resample.sh also
// gives ffmpeg) read through LResampleEffect to 48 kHz in blocks of 8,192
// frames, the way the export reads its sound. Beside it, the same stream read
// without the resampler (the copy out of memory that both share), and the
// resampler on a mono stream, to show where the time goes. Each figure is
// the processor time of the process in user mode (as bench/resample.sh
// counts ffmpeg's), over as many passes as make a second of it: the count
// goes in steps of a clock tick.
//
//   resample_bench RAW [ROUNDS] [stereo]
//
// With "stereo" only the stereo stream at the widest vector level runs.
#include "audio/LSampleConvert.h"

#include "BenchSound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Processor seconds per pass over the whole stream, resampled to rate (0:
// as it is).
double ReadThrough(const std::vector<float>& samples, int channels, int32_t rate, float* check) {
  const double t0 = ProcessSeconds();
  int passes = 0;
  double spent = 0;
  do {
    LSampleStreamRef stream = LSampleStreamRef::FromPointer(new BenchMemoryStream(44100, channels, &samples));
    if (rate) stream = LResampleEffect(rate, false).CreateStream(LSampleStreamRef(stream));
    ReadInBlocks(stream, check);
    ++passes;
    spent = ProcessSeconds() - t0;
  } while (spent < 1.0);
  return spent / passes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: resample_bench RAW [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 1;
  const bool stereoOnly = argc > 3 && std::string(argv[3]) == "stereo";
  std::vector<float> stereo;
  if (!ReadRawSamples(argv[1], &stereo)) return 1;
  std::vector<float> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
  const double seconds = double(mono.size()) / 44100;

  float check = 0;
  for (int round = 0; round < rounds; ++round) {
    const double both = ReadThrough(stereo, 2, 48000, &check);
    printf("kestrova  44.1 -> 48 kHz stereo: %.1f x real time\n", seconds / both);
    if (stereoOnly) continue;
    const double copy = ReadThrough(stereo, 2, 0, &check);
    const double one = ReadThrough(mono, 1, 48000, &check);
    printf("kestrova  44.1 -> 48 kHz mono: %.1f x real time\n", seconds / one);
    // The narrower paths, which give the same samples.
    static const char* const names[] = {"plain", "SSE2", "AVX"};
    const int widest = GetResampleVectorLevel();
    for (int level = L_RESAMPLE_PLAIN; level < widest; ++level) {
      SetResampleVectorLevel(level);
      const double t = ReadThrough(stereo, 2, 48000, &check);
      printf("kestrova  44.1 -> 48 kHz stereo, %s: %.1f x real time\n", names[level], seconds / t);
    }
    SetResampleVectorLevel(-1);
    printf("kestrova  stereo read without resampling: %.1f x real time\n", seconds / copy);
  }
  return check == 12345.0f ? 3 : 0;  // keeps the reads from being dropped
}
