// Pans raw interleaved float32 samples through the pan envelope stream, for
// checks of the envelope with outside tools.
//
//   pan_raw IN OUT RATE CHANNELS PIECE SEEK POINTS [...]
// POINTS is "ms:value,ms:value,..."; the stream is sought to frame SEEK and
// read from there to the end of the input in pieces of PIECE frames.
#include "RawSamples.h"
#include "audio/LPanEnvelope.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::vector<LPanPoint> ParsePoints(const wchar_t* text) {
  std::vector<LPanPoint> points;
  while (*text) {
    wchar_t* end = nullptr;
    const long ms = wcstol(text, &end, 10);
    if (*end != L':') break;
    const double value = wcstod(end + 1, &end);
    points.push_back(MakePanPoint(int32_t(ms), value));
    text = *end == L',' ? end + 1 : end;
  }
  return points;
}

// One job; 0 done, 1 failed.
int Pan(wchar_t** argv) {
  const int32_t rate = _wtoi(argv[2]);
  const int channels = _wtoi(argv[3]);
  const int piece = _wtoi(argv[4]);
  const int32_t seek = _wtoi(argv[5]);
  FILE* in = _wfopen(argv[0], L"rb");
  FILE* out = _wfopen(argv[1], L"wb");
  if (!in || !out || channels < 1 || piece < 1 || piece > L_SAMPLE_BLOCK_FRAMES) {
    fwprintf(stderr, L"cannot open the files or bad arguments\n");
    return 1;
  }
  std::vector<float> samples;
  float block[4096];
  size_t n;
  while ((n = fread(block, sizeof(float), 4096, in)) > 0) samples.insert(samples.end(), block, block + n);
  fclose(in);
  LSampleStreamRef stream = LSampleStreamRef::FromPointer(
      new LPanEnvelopeStream(LSampleStreamRef::FromPointer(new MemoryStream(rate, channels, samples)),
                             ParsePoints(argv[6])));
  if (stream.IsBad()) {
    fwprintf(stderr, L"no pan stream (status %d)\n", stream->Status());
    return 1;
  }
  stream->Seek(seek);
  std::vector<float> buffer(static_cast<size_t>(piece) * stream->Channels());
  const int32_t length = stream->GetLength();
  for (int32_t done = seek; done < length; done += piece) {
    const int count = length - done < piece ? length - done : piece;
    stream->Read(buffer.data(), count);
    fwrite(buffer.data(), sizeof(float) * stream->Channels(), count, out);
  }
  return fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 8 || (argc - 1) % 7 != 0) {
    fwprintf(stderr, L"usage: pan_raw IN OUT RATE CHANNELS PIECE SEEK POINTS ...\n");
    return 2;
  }
  for (int job = 1; job < argc; job += 7)
    if (Pan(argv + job) != 0) return 1;
  return 0;
}
