// Speed of the project file: saving and loading a project of one
// composition with 1,000 shape objects, each with ten keyed properties
// (anchor, position, scale, rotation, opacity, fill colour, stroke colour,
// stroke width, volume and the shape path) of ten keys each.
#include "BenchClock.h"
#include <windows.h>

#include <cstdio>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "model/ANKeyText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANPropertyTree.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kKeys = 10;

void Build(ANProject* project) {
  ANComposition* c = new ANComposition(L"Bench", 60000, 16, 9, 30);
  project->AppendItem(c);
  project->SetActiveComposition(c);
  for (int i = 0; i < kObjects; ++i) {
    // Each shape gets nine value properties keyed in the first inner loop and its path in the
    // second, so the project holds 1,000 x 10 x 10 = 100,000 keys.
    ANObjectShape* s = new ANObjectRectangle(L"Box", ANPoint{0, 0});
    c->AppendObject(s);
    s->SetSize(0.2, 0.1);
    ANTransform* t = s->GetTransform();
    for (int k = 0; k < kKeys; ++k) {
      // Keys lie 100 ms apart and start i ms in, so times and values differ between objects: for i
      // = 999 and k = 9, time is 900 + 999 = 1899 and v is 0.09 + 0.999 = 1.089.
      const double time = k * 100.0 + i;
      const double v = k * 0.01 + i * 0.001;
      t->GetAnchor()->AddKey(time, ANPoint{v, -v});
      t->GetPosition()->AddKey(time, ANPoint{-v, v});
      t->GetScale()->AddKey(time, ANPoint{1 + v, 1 - v});
      t->GetRotation()->AddKey(time, v * 360);
      t->GetOpacity()->AddKey(time, 1 - v / 10);
      s->GetFillColor()->AddKey(time, ANColor{v, 0.5, 1 - v});
      s->GetStrokeColor()->AddKey(time, ANColor{1 - v, v, 0.25});
      s->GetStrokeWidth()->AddKey(time, v / 10);
      s->GetVolume()->AddKey(time, -v);
    }
    ANPropertyShapePath* path = s->GetShapePath();
    for (int k = 0; k < kKeys; ++k) {
      // The path's unkeyed value serves as the shape of the key; these times run from 0 to 900
      // without the shift by i.
      ANVertexArray shape = path->track.value;
      path->AddKey(k * 100.0, shape);
    }
  }
}

// Every value property of the composition's objects.
template <class F>
void ForEachProperty(ANProject* project, F&& f) {
  // The cast is unchecked: it relies on the composition being the project's first item, as Build
  // leaves it.
  ANComposition* c = static_cast<ANComposition*>(project->items);
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject())
    AnyValueProperty(o, [&](ANProperty* p) {
      f(p);
      // False keeps the search going, so f sees every property instead of stopping at the first.
      return false;
    });
}

// The part of a save and a load that is key texts: every property's text
// written, and read back into a copy of the property's track.
void TimeKeyTexts(ANProject* project) {
  double bestWrite = 1e9, bestParse = 1e9;
  size_t bytes = 0;
  for (int round = 0; round < 3; ++round) {
    LStringA text;
    double write = 0, parse = 0;
    // Reset each round, so the printed size is that of one round, not the sum of three.
    bytes = 0;
    ForEachProperty(project, [&](ANProperty* p) {
      VisitKeyTrack(p, [&](auto& track) {
        double t0 = Now();
        WriteKeyText(track, &text);
        double t1 = Now();
        // The copy is made between the two timed spans, so its cost counts neither as writing nor
        // as parsing.
        auto back = track;
        double t2 = Now();
        ParseKeyText(text.Text(), &back);
        parse += Now() - t2;
        write += t1 - t0;
        bytes += text.length;
      });
    });
    // A round's total over all properties competes here, not single texts; the fastest of three
    // rounds is least disturbed by other work.
    if (write < bestWrite) bestWrite = write;
    if (parse < bestParse) bestParse = parse;
  }
  printf("key texts alone: %.2f MB, write %.1f ms, parse %.1f ms\n", bytes / (1024.0 * 1024.0), bestWrite * 1000,
         bestParse * 1000);
}

}  // namespace

int main() {
  wchar_t path[L_PATH_UNITS];
  if (!MakeTempFilePath(path)) return 1;
  ANProject project;
  Build(&project);
  double bestSave = 1e9, bestLoad = 1e9;
  for (int round = 0; round < 3; ++round) {
    ANProjectFile writer;
    double t0 = Now();
    if (!writer.Save(path, &project, nullptr, false)) {
      fwprintf(stderr, L"save failed: %ls\n", writer.ErrorText());
      return 1;
    }
    const double save = Now() - t0;
    // A fresh project each round, so a load never meets items from an earlier one; it is built and
    // destroyed outside the timed span.
    ANProject loaded;
    ANProjectFile reader;
    t0 = Now();
    // Load reports success as 0, while Save above reports it as true.
    if (reader.Load(nullptr, path, &loaded, nullptr, nullptr) != 0) {
      fwprintf(stderr, L"load failed: %ls\n", reader.ErrorText());
      return 1;
    }
    const double load = Now() - t0;
    if (save < bestSave) bestSave = save;
    if (load < bestLoad) bestLoad = load;
  }
  // The size must be taken before RemoveFile, and the file is closed first because an open handle
  // can block deletion on Windows.
  LFile file = LFile::OpenForReadNoRetry(path);
  const double megabytes = static_cast<double>(file.GetSize()) / (1024.0 * 1024.0);
  file.Close();
  RemoveFile(path);
  printf("project of %d objects x 10 keyed properties x %d keys: %.2f MB\n", kObjects, kKeys, megabytes);
  // Times are kept in seconds: 0.05 s for 5 MB prints as 50.0 ms and 100.0 MB/s.
  printf("save: %.1f ms, %.1f MB/s\n", bestSave * 1000, megabytes / bestSave);
  printf("load: %.1f ms, %.1f MB/s\n", bestLoad * 1000, megabytes / bestLoad);
  TimeKeyTexts(&project);
  return 0;
}
