// A project of sound objects over WAV files that the tests write: sounds
// whose samples tell where in the file they come from, and compositions that
// place them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "audio/LSampleStream.h"
#include "audio/LWavFile.h"
#include "model/ANProject.h"

namespace ktest {

// Writes frames x channels samples of gen(frame, channel) as a 16-bit WAV.
inline void WriteWav(const std::wstring& path, int32_t rate, int channels, int32_t frames,
                     const std::function<float(int32_t, int)>& gen) {
  LSampleSinkRef sink = CreateWavFileSink(path.c_str(), rate, channels);
  std::vector<float> block;
  for (int32_t f = 0; f < frames;) {
    const int n = frames - f < 4096 ? frames - f : 4096;
    block.resize(size_t(n) * channels);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) block[size_t(i) * channels + c] = gen(f + i, c);
    sink->Write(block.data(), n);
    f += n;
  }
}

// A sound whose sample at millisecond m (1,000 Hz, mono) is m / 16384: a
// 16-bit file holds it exactly, so a read sample names the file time it
// came from.
inline float ClockSample(int32_t ms) { return float(ms) / 16384.0f; }
inline int32_t ClockMs(float sample) { return int32_t(sample * 16384.0f + (sample >= 0 ? 0.5f : -0.5f)); }

class SoundProject {
 public:
  explicit SoundProject(int32_t durationMs = 10000) {
    composition = new ANComposition(L"Main", durationMs, 16, 9, 30);
    project.AppendItem(composition);
  }

  // A sound item over a new WAV file; owned by the project.
  ANMediaSound* AddSound(const std::wstring& name, int32_t rate, int channels, int32_t frames,
                         const std::function<float(int32_t, int)>& gen) {
    const std::wstring path = dir.File(name);
    WriteWav(path, rate, channels, frames, gen);
    ANMediaSound* item = new ANMediaSound(path.c_str(), rate, uint8_t(channels), frames);
    project.AppendItem(item);
    return item;
  }
  ANMediaSound* AddClock(const std::wstring& name, int32_t ms) {
    return AddSound(name, 1000, 1, ms, [](int32_t f, int) { return ClockSample(f); });
  }
  // An object of the item in the composition (or another one).
  ANObject* Place(ANMediaItem* item, int32_t start, int32_t inPoint, int32_t duration, ANComposition* into = nullptr) {
    ANObject* o = item->CreateObject();
    o->start = start;
    o->inPoint = inPoint;
    o->duration = duration;
    (into ? into : composition)->AppendObject(o);
    return o;
  }

  TempDir dir;
  ANProject project;
  ANComposition* composition;
};

// The whole stream read in blocks of the given size.
inline std::vector<float> ReadAll(LSampleStream* s, int block = 8192) {
  std::vector<float> out(size_t(s->GetLength()) * s->Channels());
  for (int32_t f = 0; f < s->GetLength();) {
    const int n = s->GetLength() - f < block ? s->GetLength() - f : block;
    s->Read(out.data() + size_t(f) * s->Channels(), n);
    f += n;
  }
  return out;
}

}  // namespace ktest
