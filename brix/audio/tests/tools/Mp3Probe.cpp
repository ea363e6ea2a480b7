// Decodes MP3 files with the program's own decoder, for checks against
// outside tools. Samples on disk are raw little-endian 32-bit floats,
// interleaved.
//
//   mp3_probe read IN OUT [IN OUT ...]
//     prints "STATUS RATE CHANNELS LENGTH FRAMES DELAY PADDING" per file and
//     writes its samples from the first frame to its length, read in blocks
//     of odd sizes.
//   mp3_probe seek IN OUT AT COUNT [AT COUNT ...]
//     seeks to each AT in turn and appends COUNT frames from there; prints
//     "ok" or the status.
//   mp3_probe time IN
//     decodes the whole file and prints the processor seconds it took.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "audio/LMp3File.h"

namespace {

void ReadOne(const wchar_t* in, const wchar_t* out) {
  LSampleStreamRef ref = OpenMp3File(in);
  LMp3StreamInfo info;
  GetMp3StreamInfo(ref.Get(), &info);
  printf("%d %d %d %d %d %d %d\n", ref->Status(), int(ref->Rate()), ref->Channels(), int(ref->GetLength()),
         int(info.frames), int(info.encoderDelay), int(info.encoderPadding));
  if (ref.IsBad()) return;
  FILE* f = _wfopen(out, L"wb");
  if (!f) return;
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
  int32_t left = ref->GetLength();
  for (int step = 1; left > 0; step = step * 5 % 8191 + 1) {
    const int n = std::min<int32_t>(left, step);
    ref->Read(block.data(), n);
    fwrite(block.data(), 4, size_t(n) * ref->Channels(), f);
    left -= n;
  }
  fclose(f);
}

double ProcessorSeconds() {
  FILETIME create, exit, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &create, &exit, &kernel, &user);
  const ULONGLONG u = ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime;
  const ULONGLONG k = ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime;
  return double(u + k) / 1e7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"read") == 0 && argc % 2 == 0) {
    for (int at = 2; at < argc; at += 2) ReadOne(argv[at], argv[at + 1]);
    return 0;
  }
  if (argc >= 6 && wcscmp(argv[1], L"seek") == 0 && argc % 2 == 0) {
    LSampleStreamRef ref = OpenMp3File(argv[2]);
    if (ref.IsBad()) {
      printf("status %d\n", ref->Status());
      return 0;
    }
    FILE* f = _wfopen(argv[3], L"wb");
    if (!f) return 1;
    std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
    for (int at = 4; at < argc; at += 2) {
      ref->Seek(_wtoi(argv[at]));
      for (int left = _wtoi(argv[at + 1]); left > 0;) {
        const int n = std::min(left, L_SAMPLE_BLOCK_FRAMES);
        ref->Read(block.data(), n);
        fwrite(block.data(), 4, size_t(n) * ref->Channels(), f);
        left -= n;
      }
    }
    fclose(f);
    printf("ok\n");
    return 0;
  }
  if (argc == 3 && wcscmp(argv[1], L"time") == 0) {
    const double before = ProcessorSeconds();
    LSampleStreamRef ref = OpenMp3File(argv[2]);
    std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * ref->Channels());
    for (int32_t left = ref->GetLength(); left > 0; left -= L_SAMPLE_BLOCK_FRAMES)
      ref->Read(block.data(), std::min<int32_t>(left, L_SAMPLE_BLOCK_FRAMES));
    printf("%d frames in %.3f processor s\n", int(ref->GetLength()), ProcessorSeconds() - before);
    return 0;
  }
  fprintf(stderr, "usage: mp3_probe read IN OUT ... | seek IN OUT AT COUNT ... | time IN\n");
  return 2;
}
