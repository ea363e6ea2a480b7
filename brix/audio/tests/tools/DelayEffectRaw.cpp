// Runs raw interleaved float32 samples through one of the delay effects, for
// checks against references computed with outside tools.
//
//   delay_effect_raw IN OUT RATE CHANNELS echo|chorus|flanger|reverb P1 P2 [P3 P4] [SEEK]
//   echo: gain %, time ms; chorus and flanger: delay ms, frequency Hz,
//   depth %, gain %; reverb: decay ms, diffusion %, wet dB, dry dB.
// The output is the whole stream, read in uneven pieces; with SEEK, the
// stream first plays some frames, then seeks to SEEK and the output is what
// follows it.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "RawSamples.h"
#include "audio/LChorusEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LReverbEffect.h"

namespace {

std::unique_ptr<LSoundEffect> MakeEffect(const std::wstring& name, wchar_t** p) {
  if (name == L"echo") return std::unique_ptr<LSoundEffect>(new LEchoEffect(_wtoi(p[0]), _wtoi(p[1])));
  if (name == L"chorus" || name == L"flanger") {
    LModulationEffect* e = name == L"chorus" ? static_cast<LModulationEffect*>(new LChorusEffect)
                                             : static_cast<LModulationEffect*>(new LFlangerEffect);
    e->delay = _wtoi(p[0]);
    e->frequency = _wtof(p[1]);
    e->depth = _wtoi(p[2]);
    e->gain = _wtoi(p[3]);
    return std::unique_ptr<LSoundEffect>(e);
  }
  if (name == L"reverb") {
    LReverbEffect* e = new LReverbEffect;
    e->decay = _wtoi(p[0]);
    e->diffusion = static_cast<uint8_t>(_wtoi(p[1]));
    e->wet = static_cast<int8_t>(_wtoi(p[2]));
    e->dry = static_cast<int8_t>(_wtoi(p[3]));
    return std::unique_ptr<LSoundEffect>(e);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 8) {
    fwprintf(stderr, L"usage: delay_effect_raw IN OUT RATE CHANNELS EFFECT P1 P2 [P3 P4] [SEEK]\n");
    return 2;
  }
  const int32_t rate = _wtoi(argv[3]);
  const int channels = _wtoi(argv[4]);
  const std::wstring name = argv[5];
  const int params = name == L"echo" ? 2 : 4;
  if (argc < 6 + params) return 2;
  const int32_t seek = argc > 6 + params ? _wtoi(argv[6 + params]) : -1;
  std::unique_ptr<LSoundEffect> effect = MakeEffect(name, argv + 6);
  FILE* in = _wfopen(argv[1], L"rb");
  FILE* out = _wfopen(argv[2], L"wb");
  if (!effect || !in || !out || channels < 1) {
    fwprintf(stderr, L"cannot open the files or no such effect\n");
    return 1;
  }
  std::vector<float> samples;
  float block[4096];
  size_t n;
  while ((n = fread(block, sizeof(float), 4096, in)) > 0) samples.insert(samples.end(), block, block + n);
  fclose(in);
  const int32_t frames = static_cast<int32_t>(samples.size() / channels);
  LSampleStreamRef stream = effect->CreateStream(
      LSampleStreamRef::FromPointer(new MemoryStream(rate, channels, samples)));
  if (stream.IsBad()) {
    fwprintf(stderr, L"no stream (status %d)\n", stream->Status());
    return 1;
  }
  std::vector<float> buffer(static_cast<size_t>(L_SAMPLE_BLOCK_FRAMES) * channels);
  int32_t from = 0;
  if (seek >= 0) {
    stream->Read(buffer.data(), 3000);
    stream->Seek(seek);
    from = seek;
  }
  const int pieces[] = {1, 777, 8192, 4096, 12};
  for (int32_t done = from, k = 0; done < frames; ++k) {
    int count = pieces[k % 5];
    if (count > frames - done) count = frames - done;
    stream->Read(buffer.data(), count);
    fwrite(buffer.data(), sizeof(float) * channels, count, out);
    done += count;
  }
  fclose(out);
  return 0;
}
