// Decodes a FLAC file with the FLAC reader to the end, in blocks of 8,192
// frames, for bench/flac_decode.sh.
//
//   bench_flac_decode.exe FILE
//     prints "decoded FRAMES frames of CHANNELS channels in S processor s
//     (md5 M)": user and kernel time of the whole read, M 1 when the
//     decoded samples matched the file's MD5 signature.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "audio/LFlacFile.h"

namespace {

double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(user) + seconds(kernel);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_flac_decode FILE\n");
    return 2;
  }
  const double start = ProcessorSeconds();
  LSampleStreamRef ref = OpenFlacFile(argv[1]);
  if (ref.IsBad()) {
    fprintf(stderr, "cannot read the file: status %d\n", ref->Status());
    return 1;
  }
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
  float sum = 0;
  while (!ref.IsAtEnd()) {
    ref->Read(block.data(), L_SAMPLE_BLOCK_FRAMES);
    sum += block[0];
  }
  const double seconds = ProcessorSeconds() - start;
  printf("decoded %d frames of %d channels in %.3f processor s (md5 %d, check %.3f)\n", int(ref->GetLength()),
         ref->Channels(), seconds, int(static_cast<LFlacSampleStream*>(ref.Get())->Md5Result()), sum);
  return 0;
}
