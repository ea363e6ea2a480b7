// Builds the example project of the repository through the project model:
// a 16:9 composition of 4 s at 25 fps with a gradient background, a ball
// crossing the frame, a turning square with an outline, a title and a
// chime. The chime is written first as a WAV file beside the project (a
// decaying two-tone bell, 2 s of 22,050 Hz mono), and the project refers
// to it by a path relative to its own folder.
//
//   make_example_project OUT.apj [W:H]
// W:H gives the tests compositions of another aspect (16:9 by default).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "audio/LWavFile.h"
#include "gen/LPath.h"
#include "gen/LRichText.h"
#include "model/ANKeyText.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

constexpr int32_t kDurationMs = 4000;
constexpr int32_t kChimeRate = 22050;
constexpr int32_t kChimeFrames = 2 * kChimeRate;

bool WriteChime(const std::wstring& path) {
  LSampleSinkRef sink = CreateWavFileSink(path.c_str(), kChimeRate, 1);
  if (sink.IsBad()) return false;
  std::vector<float> samples(kChimeFrames);
  const double pi = 3.14159265358979323846;
  for (int32_t i = 0; i < kChimeFrames; ++i) {
    const double t = double(i) / kChimeRate;
    const double envelope = std::exp(-2.5 * t) * std::min(1.0, t * 200);
    samples[i] = float(0.4 * envelope * (std::sin(2 * pi * 880 * t) + 0.5 * std::sin(2 * pi * 1320 * t)));
  }
  sink->Write(samples.data(), kChimeFrames);
  return !sink.IsBad();
}

void Keys(ANPropertyPoint* property, const ANPoint& from, const ANPoint& to) {
  property->SetKey(0, from);
  property->SetKey(kDurationMs, to);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int aspectW = 16, aspectH = 9;
  if (argc < 2 || argc > 3 ||
      (argc == 3 && (swscanf(argv[2], L"%d:%d", &aspectW, &aspectH) != 2 || aspectW < 1 || aspectH < 1))) {
    fprintf(stderr, "usage: make_example_project OUT.apj [W:H]\n");
    return 2;
  }
  const std::wstring out = argv[1];
  wchar_t folder[MAX_PATH];
  GetParentFolder(folder, out.c_str());
  const std::wstring chime = std::wstring(folder) + L"\\chime.wav";
  if (!WriteChime(chime)) {
    fwprintf(stderr, L"cannot write %ls\n", chime.c_str());
    return 1;
  }

  ANProject project;
  ANComposition* comp = new ANComposition(L"Example", kDurationMs, aspectW, aspectH, 25);
  project.AppendItem(comp);
  project.SetActiveComposition(comp);
  comp->backgroundKind = 1;
  comp->backgroundGradient.ClearStops();
  comp->backgroundGradient.AppendStop(ANColor{0.08, 0.12, 0.30}, 0);
  comp->backgroundGradient.AppendStop(ANColor{0.30, 0.55, 0.75}, 1);
  const double aspect = comp->Aspect();

  // Composition units: the frame is 1 high and centred on 0.
  const double r = 0.08;
  ANObjectEllipse* ball = new ANObjectEllipse(L"Ball", ANPoint{0, 0});
  ball->SetSize(2 * r, 2 * r);
  ball->duration = kDurationMs;
  ball->GetTransform()->GetAnchor()->track.value = ANPoint{r, r};
  Keys(ball->GetTransform()->GetPosition(), ANPoint{-0.5 * aspect + r, 0.25}, ANPoint{0.5 * aspect - r, -0.2});
  ball->GetFillColor()->track.value = ANColor{0.95, 0.45, 0.15};
  ball->GetStrokeWidth()->track.value = 0;
  comp->AppendObject(ball);

  const double side = 0.22;
  ANObjectRectangle* square = new ANObjectRectangle(L"Square", ANPoint{0, 0});
  square->SetSize(side, side);
  square->duration = kDurationMs;
  ANTransform* t = square->GetTransform();
  t->GetAnchor()->track.value = ANPoint{side / 2, side / 2};
  t->GetPosition()->track.value = ANPoint{0.45, 0.1};
  t->GetRotation()->SetKey(0, 0);
  t->GetRotation()->SetKey(kDurationMs, 270);
  t->GetOpacity()->track.value = 0.85;
  square->GetFillColor()->track.value = ANColor{0.25, 0.80, 0.45};
  square->GetStrokeColor()->track.value = ANColor{0.05, 0.05, 0.05};
  square->GetStrokeWidth()->track.value = 0.008;
  comp->AppendObject(square);

  ANObjectText* title = new ANObjectText(L"Title", ANPoint{0, 0});
  wcscpy(title->font.face, L"DejaVu Sans");
  title->font.size = 14;
  LRichText word;
  RichTextFromUtf8("Kestrova", &word);
  title->GetText()->track.value.Assign(word);
  title->GetTextColor()->track.value = ANColor{1, 1, 1};
  title->duration = kDurationMs;
  Keys(title->GetTransform()->GetPosition(), ANPoint{-0.35, -0.3}, ANPoint{-0.35, -0.36});
  comp->AppendObject(title);

  ANMediaSound* sound = new ANMediaSound(chime.c_str(), kChimeRate, 1, kChimeFrames);
  project.AppendItem(sound);
  ANObject* bell = sound->CreateObject();
  bell->start = 500;
  bell->duration = ANMediaSound::FramesToMs(kChimeFrames, kChimeRate);
  comp->AppendObject(bell);

  ANProjectFile file;
  if (!file.Save(out.c_str(), &project, nullptr, true)) {
    fwprintf(stderr, L"cannot save %ls: %ls\n", out.c_str(), file.ErrorText());
    return 1;
  }
  fwprintf(stdout, L"wrote %ls and %ls\n", out.c_str(), chime.c_str());
  return 0;
}
