// The composition sound mix as export pulls it: 20 sound objects over the
// whole of 60 s at 44.1 kHz stereo, each through an amplify of 150 % and an
// echo (250 ms, 40 %), read in blocks of 8,192 frames.
//   bench_sound_mix.exe make FOLDER   writes the five 60 s WAV files the
//                                     objects play (and the peer reads)
//   bench_sound_mix.exe mix FOLDER    builds and reads the mix; prints the
//                                     processor seconds and the multiple of
//                                     real time
// Objects k = 0..19 play file k mod 5, starting at k x 10 ms into it.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSound.h"
#include "audio/ANSoundMix.h"
#include "audio/LWavFile.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectFactory.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 60;
constexpr int kFiles = 5;
constexpr int kObjects = 20;

std::wstring FileName(const std::wstring& folder, int i) { return folder + L"\\sound" + std::to_wstring(i) + L".wav"; }

int Make(const std::wstring& folder) {
  const int32_t frames = kRate * (kSeconds + 1);
  std::vector<float> block(8192 * 2);
  for (int i = 0; i < kFiles; ++i) {
    LSampleSinkRef sink = CreateWavFileSink(FileName(folder, i).c_str(), kRate, 2);
    uint32_t seed = 777u + i;
    for (int32_t f = 0; f < frames;) {
      const int n = frames - f < 8192 ? frames - f : 8192;
      for (int j = 0; j < n; ++j) {
        const double t = double(f + j) / kRate;
        for (int c = 0; c < 2; ++c) {
          seed = seed * 1664525u + 1013904223u;
          const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
          block[size_t(j) * 2 + c] = float(0.04 * std::sin(2 * 3.14159265358979 * (110 * (i + 1) + 3 * c) * t) +
                                           0.01 * noise);
        }
      }
      sink->Write(block.data(), n);
      f += n;
    }
    if (sink.IsBad()) return 1;
  }
  return 0;
}

void AddEffect(ANObject* object, ANParamNode* settings) {
  ANPropertyNode::AppendChild(CreateEffectNode(settings, settings->kind), &object->GetEffects()->children);
  settings->Release();
}

int Mix(const std::wstring& folder) {
  ANProject project;
  ANComposition* composition = new ANComposition(L"Bench", kSeconds * 1000, 16, 9, 30);
  project.AppendItem(composition);
  std::vector<ANMediaSound*> sounds;
  for (int i = 0; i < kFiles; ++i) {
    ANMediaSound* s = new ANMediaSound(FileName(folder, i).c_str(), kRate, 2, int64_t(kRate) * (kSeconds + 1));
    project.AppendItem(s);
    sounds.push_back(s);
  }
  for (int k = 0; k < kObjects; ++k) {
    ANObject* o = sounds[k % kFiles]->CreateObject();
    o->start = -10 * k;
    o->inPoint = 10 * k;
    o->duration = kSeconds * 1000;
    ANAmplifySettings* amplify = new ANAmplifySettings();
    amplify->amplify.track.value = 150;
    amplify->AddRef();
    AddEffect(o, amplify);
    ANEchoSettings* echo = new ANEchoSettings();
    echo->gain.track.value = 40;
    echo->time.track.value = 250;
    echo->AddRef();
    AddEffect(o, echo);
    composition->AppendObject(o);
  }
  const double start = ProcessSeconds();
  LSampleStreamRef mix = CreateCompositionSoundMix(&project, composition, kRate, 2);
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * 2);
  double sum = 0;
  for (int32_t f = 0; f < mix->GetLength(); f += L_SAMPLE_BLOCK_FRAMES) {
    const int n = mix->GetLength() - f < L_SAMPLE_BLOCK_FRAMES ? mix->GetLength() - f : L_SAMPLE_BLOCK_FRAMES;
    mix->Read(block.data(), n);
    sum += block[0];
  }
  const double seconds = ProcessSeconds() - start;
  printf("%d objects x 2 effects, %d s mixed in %.3f processor s: %.0fx real time (check %.3f)\n", kObjects, kSeconds,
         seconds, kSeconds / (seconds > 1e-3 ? seconds : 1e-3), sum);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_sound_mix make|mix FOLDER\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  if (mode == L"make") return Make(argv[2]);
  if (mode == L"mix") return Mix(argv[2]);
  return 2;
}
