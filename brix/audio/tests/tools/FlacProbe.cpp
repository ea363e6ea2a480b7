// Reads FLAC files with the FLAC reader, for checks against the reference
// decoder. Samples on disk are raw little-endian 32-bit floats, interleaved.
//
//   flac_probe read IN OUT [IN OUT ...]
//     prints "STATUS RATE CHANNELS LENGTH BITS MD5" per file (MD5: 0 not
//     checked, 1 matched, 2 mismatched, after reading from the first frame
//     to the length in blocks of odd sizes) and writes its samples.
//   flac_probe seek IN [IN ...]
//     reads each file whole, then seeks to frames around block edges and at
//     random and reads on; prints "ok" or where a read after a seek differs
//     from the continuous read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "audio/LFlacFile.h"

namespace {

std::vector<float> ReadWhole(LSampleStreamRef& ref) {
  const int channels = ref->Channels();
  std::vector<float> all(size_t(ref->GetLength()) * channels);
  int32_t done = 0;
  for (int step = 1; done < ref->GetLength(); step = step * 5 % 8191 + 1) {
    const int n = std::min<int32_t>(step, ref->GetLength() - done);
    ref->Read(all.data() + size_t(done) * channels, n);
    done += n;
  }
  return all;
}

void ReadOne(const wchar_t* in, const wchar_t* out) {
  LSampleStreamRef ref = OpenFlacFile(in);
  if (ref.IsBad()) {
    printf("%d 0 0 0 0 0\n", ref->Status());
    return;
  }
  LFlacSampleStream* flac = static_cast<LFlacSampleStream*>(ref.Get());
  const std::vector<float> all = ReadWhole(ref);
  printf("%d %d %d %d %d %d\n", ref->Status(), int(ref->Rate()), ref->Channels(), int(ref->GetLength()),
         flac->BitsPerSample(), int(flac->Md5Result()));
  FILE* f = _wfopen(out, L"wb");
  if (!f) return;
  fwrite(all.data(), 4, all.size(), f);
  fclose(f);
}

void SeekOne(const wchar_t* in) {
  LSampleStreamRef ref = OpenFlacFile(in);
  if (ref.IsBad()) {
    printf("status %d\n", ref->Status());
    return;
  }
  const int channels = ref->Channels();
  const int32_t length = ref->GetLength();
  const std::vector<float> all = ReadWhole(ref);
  std::vector<int32_t> targets = {0, 1, length / 2, length - 1, length - 4097};
  for (int32_t edge : {192, 576, 1152, 4096, 4608}) {
    for (int32_t k : {1, 7, 100}) {
      targets.push_back(edge * k - 1);
      targets.push_back(edge * k);
    }
  }
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    targets.push_back(int32_t((seed >> 8) % uint32_t(std::max(length, 1))));
  }
  std::vector<float> block(size_t(5000) * channels);
  for (int32_t target : targets) {
    if (target < 0 || target >= length) continue;
    ref->Seek(target);
    const int n = std::min<int32_t>(5000, length - target);
    ref->Read(block.data(), n);
    if (ref->GetPosition() != target + n ||
        memcmp(block.data(), all.data() + size_t(target) * channels, sizeof(float) * size_t(n) * channels) != 0) {
      printf("differs after a seek to %d\n", int(target));
      return;
    }
  }
  printf("ok\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"read") == 0 && argc % 2 == 0) {
    for (int at = 2; at < argc; at += 2) ReadOne(argv[at], argv[at + 1]);
    return 0;
  }
  if (argc >= 3 && wcscmp(argv[1], L"seek") == 0) {
    for (int at = 2; at < argc; ++at) SeekOne(argv[at]);
    return 0;
  }
  fprintf(stderr, "usage: flac_probe read IN OUT ... | seek IN ...\n");
  return 2;
}
