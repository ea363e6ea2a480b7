// Writes and reads WAV files with the WAV sink and reader, for checks against
// outside tools. Samples on disk are raw little-endian 32-bit floats,
// interleaved.
//
//   wav_probe write IN OUT RATE CHANNELS [IN OUT RATE CHANNELS ...]
//     writes the samples of IN through the 16-bit WAV sink; prints "ok" or
//     "failed STATUS" per file.
//   wav_probe read IN OUT [IN OUT ...]
//     prints "STATUS RATE CHANNELS LENGTH PEAK OPEN_ENDED" per file and
//     writes its samples from the first frame to its length.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "audio/LWavFile.h"

namespace {

bool WriteOne(const wchar_t* in, const wchar_t* out, int rate, int channels) {
  FILE* f = _wfopen(in, L"rb");
  if (!f) return false;
  std::vector<float> samples;
  float block[4096];
  size_t n;
  while ((n = fread(block, 4, 4096, f)) > 0) samples.insert(samples.end(), block, block + n);
  fclose(f);
  LSampleSinkRef sink = CreateWavFileSink(out, rate, channels);
  const int frames = int(samples.size() / size_t(channels));
  // Blocks of odd sizes, as a mix hands them over.
  for (int done = 0, step = 1; done < frames; step = step * 3 % 8191 + 1) {
    const int count = std::min(step, frames - done);
    sink->Write(samples.data() + size_t(done) * channels, count);
    done += count;
  }
  if (sink->Status() != 0) {
    printf("failed %d\n", sink->Status());
    return true;
  }
  printf("ok\n");
  return true;
}

void ReadOne(const wchar_t* in, const wchar_t* out) {
  LSampleStreamRef ref = OpenWavFile(in);
  printf("%d %d %d %d %.9g %d\n", ref->Status(), int(ref->Rate()), ref->Channels(), int(ref->GetLength()),
         double(ref->Peak()), ref->IsOpenEnded() ? 1 : 0);
  if (ref.IsBad()) return;
  FILE* f = _wfopen(out, L"wb");
  if (!f) return;
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
  int32_t left = ref->GetLength();
  while (left > 0) {
    const int n = std::min<int32_t>(left, L_SAMPLE_BLOCK_FRAMES);
    ref->Read(block.data(), n);
    fwrite(block.data(), 4, size_t(n) * ref->Channels(), f);
    left -= n;
  }
  fclose(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 6 && wcscmp(argv[1], L"write") == 0 && (argc - 2) % 4 == 0) {
    for (int at = 2; at < argc; at += 4) {
      if (!WriteOne(argv[at], argv[at + 1], _wtoi(argv[at + 2]), _wtoi(argv[at + 3]))) printf("failed input\n");
    }
    return 0;
  }
  if (argc >= 4 && wcscmp(argv[1], L"read") == 0 && argc % 2 == 0) {
    for (int at = 2; at < argc; at += 2) ReadOne(argv[at], argv[at + 1]);
    return 0;
  }
  fprintf(stderr, "usage: wav_probe write IN OUT RATE CHANNELS ... | read IN OUT ...\n");
  return 2;
}
