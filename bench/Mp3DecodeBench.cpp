// Decodes a whole MP3 file with the program's own decoder, block by block as
// a reader of the stream would, and prints the processor time it took (the
// opening and frame indexing included) as a multiple of real time.
//
//   mp3_decode_bench FILE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/LMp3File.h"

namespace {

double ProcessorSeconds() {
  FILETIME create, exit, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &create, &exit, &kernel, &user);
  const ULONGLONG u = ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime;
  return double(u) / 1e7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mp3_decode_bench FILE\n");
    return 2;
  }
  const double before = ProcessorSeconds();
  LSampleStreamRef ref = OpenMp3File(argv[1]);
  if (ref.IsBad()) {
    fprintf(stderr, "cannot decode: status %d\n", ref->Status());
    return 1;
  }
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
  double sum = 0;
  const int32_t length = ref->GetLength();
  for (int32_t at = 0; at < length; at += L_SAMPLE_BLOCK_FRAMES) {
    ref->Read(block.data(), std::min<int32_t>(L_SAMPLE_BLOCK_FRAMES, length - at));
    sum += block[0];
  }
  const double seconds = ProcessorSeconds() - before;
  const double sound = double(length) / ref->Rate();
  printf("kestrova  mp3 decode: %.1f x real time (%.3f processor s for %.0f s of sound; %g)\n",
         sound / std::max(seconds, 1e-9), seconds, sound, sum * 0);
  return 0;
}
