// The filters and the speed stage on files, for checks with outside tools.
//
//   filter_probe eq OUT RATE HZ DB [HZ DB ...]
//     the equaliser's answer to a unit impulse at frame 8,192 of a silent
//     mono stream of 16,384 frames, as raw float32: 16,384 frames
//   filter_probe speed IN.wav OUT.wav SPEED
//     the WAV file through the speed stage of a sound object, written as WAV
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "audio/LFirEqualizerEffect.h"
#include "audio/LReverseStream.h"
#include "audio/LWavFile.h"

namespace {

constexpr int kImpulseFrames = 16384;

class ImpulseStream : public LSampleStream {
 public:
  explicit ImpulseStream(int32_t rate) : LSampleStream(rate, 1, 1.0f) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames; ++i) dst[i] = position_ + i == kImpulseFrames / 2 ? 1.0f : 0.0f;
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return kImpulseFrames; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  int32_t position_ = 0;
};

int Equalizer(int argc, wchar_t** argv) {
  if (argc < 6 || argc % 2 != 0) return 2;
  const int32_t rate = _wtoi(argv[3]);
  LDrawnCurve curve;
  for (int i = 4; i + 1 < argc && curve.pointCount < LDrawnCurve::kMaxPoints; i += 2)
    curve.valuePoints[curve.pointCount++] = {float(_wtof(argv[i])), float(_wtof(argv[i + 1]))};
  LFirEqualizerEffect effect;
  BuildEqualizerGains(curve, effect.gains, rate);
  LSampleStreamRef s = effect.CreateStream(LSampleStreamRef::FromPointer(new ImpulseStream(rate)));
  if (s.IsBad()) return 1;
  std::vector<float> out(kImpulseFrames);
  for (int at = 0; at < kImpulseFrames; at += L_SAMPLE_BLOCK_FRAMES) s->Read(out.data() + at, L_SAMPLE_BLOCK_FRAMES);
  FILE* f = _wfopen(argv[2], L"wb");
  if (!f) return 1;
  fwrite(out.data(), sizeof(float), out.size(), f);
  return fclose(f) == 0 ? 0 : 1;
}

int Speed(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  LSampleStreamRef s = OpenWavFile(argv[2]);
  if (s.IsBad()) {
    fwprintf(stderr, L"cannot read %ls\n", argv[2]);
    return 1;
  }
  ApplySpeedStage(_wtof(argv[4]), true, s);
  LSampleSinkRef sink = CreateWavFileSink(argv[3], s->Rate(), s->Channels());
  if (sink.IsBad()) return 1;
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * s->Channels());
  const int32_t length = s->GetLength();
  for (int32_t done = 0; done < length; done += L_SAMPLE_BLOCK_FRAMES) {
    const int n = length - done < L_SAMPLE_BLOCK_FRAMES ? length - done : L_SAMPLE_BLOCK_FRAMES;
    s->Read(block.data(), n);
    sink->Write(block.data(), n);
  }
  return sink.IsBad() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const int rc = mode == L"eq" ? Equalizer(argc, argv) : mode == L"speed" ? Speed(argc, argv) : 2;
  if (rc == 2) fwprintf(stderr, L"usage: filter_probe eq OUT RATE HZ DB ... | speed IN OUT SPEED\n");
  return rc;
}
