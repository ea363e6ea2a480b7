// Writes a composition's sound mix as WAV files, for checks with outside
// tools. The folder holds a.wav and b.wav (written by sox); the composition
// (6 s) places them:
//   a.wav   1.0 .. 3.0 s          (start 1000, in-point 0, duration 2000)
//   b.wav   2.5 .. 4.5 s at -6 dB (start 2000, in-point 500, duration 2000:
//                                  the file's 0.5 .. 2.5 s)
//   a.wav   0 .. 6 s, muted       (never heard)
//   a nested composition holding b.wav at its 0 .. 1 s, placed at 4.5 s
// mix.wav is read straight through; mix_seek.wav is read again from a new
// mix in uneven blocks with a seek before each, and must hold the same
// samples.
//
//   sound_mix_wav FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "audio/ANSoundMix.h"
#include "audio/LWavFile.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

namespace {

ANMediaSound* Sound(ANProject& project, const std::wstring& path) {
  LSampleStreamRef probe = OpenWavFile(path.c_str());
  if (probe.IsBad()) return nullptr;
  ANMediaSound* item = new ANMediaSound(path.c_str(), probe->Rate(), uint8_t(probe->Channels()), probe->GetLength());
  project.AppendItem(item);
  return item;
}

ANObject* Place(ANComposition* into, ANMediaItem* item, int32_t start, int32_t inPoint, int32_t duration) {
  ANObject* o = item->CreateObject();
  o->start = start;
  o->inPoint = inPoint;
  o->duration = duration;
  into->AppendObject(o);
  return o;
}

bool Write(const std::wstring& path, LSampleStreamRef mix, bool seeking) {
  LSampleSinkRef sink = CreateWavFileSink(path.c_str(), mix->Rate(), mix->Channels());
  if (sink.IsBad()) return false;
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * mix->Channels());
  const int sizes[] = {8192, 1, 4410, 777, 8000};
  for (int32_t f = 0, i = 0; f < mix->GetLength(); ++i) {
    int n = seeking ? sizes[i % 5] : L_SAMPLE_BLOCK_FRAMES;
    if (n > mix->GetLength() - f) n = mix->GetLength() - f;
    if (seeking) mix->Seek(f);
    mix->Read(block.data(), n);
    sink->Write(block.data(), n);
    f += n;
  }
  return !sink.IsBad();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sound_mix_wav FOLDER\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  ANProject project;
  ANComposition* main = new ANComposition(L"Main", 6000, 16, 9, 30);
  ANComposition* nested = new ANComposition(L"Nested", 2000, 16, 9, 30);
  project.AppendItem(main);
  project.AppendItem(nested);
  ANMediaSound* a = Sound(project, folder + L"\\a.wav");
  ANMediaSound* b = Sound(project, folder + L"\\b.wav");
  if (!a || !b) {
    fprintf(stderr, "cannot read a.wav or b.wav\n");
    return 1;
  }
  Place(main, a, 1000, 0, 2000);
  Place(main, b, 2000, 500, 2000)->GetVolume()->track.value = -6;
  Place(main, a, 0, 0, 6000)->flags = AN_OBJECT_MUTED;
  Place(nested, b, 0, 0, 1000);
  Place(main, nested, 4500, 0, 1000);
  for (bool seeking : {false, true}) {
    const std::wstring path = folder + (seeking ? L"\\mix_seek.wav" : L"\\mix.wav");
    if (!Write(path, CreateCompositionSoundMix(&project, main, 44100, 2), seeking)) {
      fprintf(stderr, "cannot write the mix\n");
      return 1;
    }
  }
  return 0;
}
