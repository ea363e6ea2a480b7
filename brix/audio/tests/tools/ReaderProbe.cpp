// Reads sound files with the program's own readers, for checks against
// outside tools. Samples on disk are raw little-endian 32-bit floats,
// interleaved.
//
//   reader_probe KIND IN OUT [RATE]   (KIND: aiff au voc gsm vox aup acm)
//     prints "STATUS RATE CHANNELS LENGTH PEAK SEEK" and writes the samples
//     from the first frame to the length. SEEK is "seek-ok" when reads after
//     seeks to frames across the file (forward and back, block edges, odd
//     frames) give exactly the samples of the continuous read, else
//     "seek-bad@FRAME:LARGEST_DIFFERENCE".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "audio/LAcmSampleStream.h"
#include "audio/LAudioReaders.h"
#include "gen/LCancelCheck.h"

namespace {

// A WAV file's coding through the codec manager: the format record and the
// samples of its "fmt " and "data" chunks (files made by the check, trusted).
LSampleStreamRef OpenAcmWav(const wchar_t* in) {
  LFile file = LFile::InitOpenShared(in);
  std::vector<uint8_t> format;
  uint8_t head[12];
  if (!file.IsOpen() || file.Read(head, 12) != 12) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  for (;;) {
    uint8_t chunk[8];
    if (file.Read(chunk, 8) != 8) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
    const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | uint32_t(chunk[7]) << 24;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      format.resize(size);
      file.Read(format.data(), size);
      if (size & 1) file.Skip(1);
    } else if (memcmp(chunk, "data", 4) == 0) {
      return CreateAcmSampleStream(format.data(), uint32_t(format.size()), file, size);
    } else {
      file.Skip((int64_t(size) + 1) & ~int64_t(1));
    }
  }
}

LSampleStreamRef Open(const wchar_t* kind, const wchar_t* in, int rate) {
  static LNeverCancel never;
  if (wcscmp(kind, L"aiff") == 0) return OpenAiffFile(in);
  if (wcscmp(kind, L"au") == 0) return OpenAuFile(in);
  if (wcscmp(kind, L"voc") == 0) return OpenVocFile(in);
  if (wcscmp(kind, L"gsm") == 0) return OpenGsmFile(in);
  if (wcscmp(kind, L"vox") == 0) return OpenVoxFile(rate, in);
  if (wcscmp(kind, L"acm") == 0) return OpenAcmWav(in);
  if (wcscmp(kind, L"aup") == 0) return OpenAupFile(in, never);
  return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: reader_probe KIND IN OUT [RATE]\n");
    return 2;
  }
  LSampleStreamRef ref = Open(argv[1], argv[2], argc > 4 ? _wtoi(argv[4]) : 8000);
  const int channels = ref->Channels();
  const int32_t length = ref->GetLength();
  std::vector<float> all;
  if (!ref.IsBad()) {
    all.resize(size_t(length) * channels);
    // Odd block sizes, as a mix asks for them.
    for (int32_t done = 0, step = 1; done < length; step = step * 5 % 8191 + 1) {
      const int n = std::min<int32_t>(step, length - done);
      ref->Read(all.data() + size_t(done) * channels, n);
      done += n;
    }
  }
  char seek[64] = "seek-ok";
  double worst = 0.0;
  int32_t worstAt = -1;
  const int32_t points[] = {length / 2 + 1, 0, 1, 159, 160, 170, 321, length / 3, length - 7, 8191, 70000, 3};
  std::vector<float> got;
  for (int32_t at : points) {
    if (ref.IsBad() || at < 0 || at >= length) continue;
    const int n = int(std::min<int32_t>(1000, length - at));
    got.assign(size_t(n) * channels, 0.0f);
    ref->Seek(at);
    ref->Read(got.data(), n);
    if (ref->GetPosition() != at + n) {
      worst = 1e9;
      worstAt = at;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      const double d = std::fabs(double(got[i]) - double(all[size_t(at) * channels + i]));
      if (d > worst || (d > 0 && worstAt < 0)) {
        worst = std::max(worst, d);
        worstAt = at;
      }
    }
  }
  if (worstAt >= 0) snprintf(seek, sizeof seek, "seek-bad@%d:%.3g", int(worstAt), worst);
  printf("%d %d %d %d %.9g %s\n", ref->Status(), int(ref->Rate()), channels, int(length), double(ref->Peak()), seek);
  FILE* f = _wfopen(argv[3], L"wb");
  if (!f) return 1;
  fwrite(all.data(), sizeof(float), all.size(), f);
  fclose(f);
  return 0;
}
