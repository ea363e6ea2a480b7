// The projects of the transform tools' check, and what a saved one holds:
//
//   transform_project make OUT.apj TIME [NAME X Y ROTATION SX SY [T X Y]... -]...
//     A 16:9 composition of 4 s on white (current time TIME ms) with a red
//     0.3 x 0.2 rectangle "Red" at (-0.45, 0) and a blue 0.2 x 0.2 square
//     "Blue" at (0.45, 0.1), both anchored at their middles, without
//     outline. Each NAME group places that object (position X, Y, rotation
//     in degrees, scale SX, SY) and gives it position keys at T ms; "-"
//     ends the group.
//   transform_project print FILE.apj
//     One line per object of the active composition: its name, then its
//     position, scale, rotation and anchor at the composition's current
//     time and its position keys, each number labelled and written as the
//     16 hexadecimal digits of its bits.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

ANObject* AddRectangle(ANComposition* c, const wchar_t* name, ANPoint position, double w, double h, ANColor colour) {
  auto* shape = new ANObjectRectangle(name, position);
  shape->SetSize(w, h);
  shape->duration = c->duration;
  shape->GetStrokeWidth()->track.value = 0;
  shape->GetFillColor()->track.value = colour;
  shape->GetTransform()->GetAnchor()->track.value = ANPoint{w / 2, h / 2};
  c->AppendObject(shape);
  return shape;
}

ANObject* Find(ANComposition* c, const wchar_t* name) {
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (wcscmp(o->name, name) == 0) return o;
  return nullptr;
}

int Make(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  ANProject project;
  auto* c = new ANComposition(L"Transform", 4000, 16, 9, 25);
  project.AppendItem(c);
  project.SetActiveComposition(c);
  c->backgroundKind = 0;
  c->backgroundColor = ANColor{1, 1, 1};
  c->currentTime = _wtof(argv[3]);
  AddRectangle(c, L"Red", ANPoint{-0.45, 0}, 0.3, 0.2, ANColor{0.9, 0.1, 0.1});
  AddRectangle(c, L"Blue", ANPoint{0.45, 0.1}, 0.2, 0.2, ANColor{0.1, 0.2, 0.9});
  int i = 4;
  while (i + 5 < argc) {
    ANObject* o = Find(c, argv[i]);
    if (!o) return 2;
    ANTransform* t = o->GetTransform();
    t->GetPosition()->track.value = ANPoint{_wtof(argv[i + 1]), _wtof(argv[i + 2])};
    t->GetRotation()->track.value = _wtof(argv[i + 3]);
    t->GetScale()->track.value = ANPoint{_wtof(argv[i + 4]), _wtof(argv[i + 5])};
    i += 6;
    while (i + 2 < argc && wcscmp(argv[i], L"-") != 0) {
      ANKey<ANPoint>* key = t->GetPosition()->track.AddKey(_wtof(argv[i]), ANPoint{_wtof(argv[i + 1]), _wtof(argv[i + 2])});
      if (key && (t->GetPosition()->track.userdata & AN_TRACK_AUTO_HANDLES)) key->flags |= AN_KEY_AUTO_HANDLES;
      i += 3;
    }
    for (ANKey<ANPoint>* k = t->GetPosition()->track.keys; k; k = k->next)
      ANKeyList::RefreshHandles(k, t->GetPosition()->track);
    if (i < argc && wcscmp(argv[i], L"-") == 0) ++i;
  }
  ANProjectFile file;
  if (!file.Save(argv[2], &project, nullptr, false)) {
    fwprintf(stderr, L"cannot save %ls: %ls\n", argv[2], file.ErrorText());
    return 1;
  }
  return 0;
}

// A double as the 16 hexadecimal digits of its bits: read back exactly.
void Put(const wchar_t* label, double v) {
  uint64_t bits = 0;
  memcpy(&bits, &v, sizeof bits);
  wprintf(L" %ls %016llx", label, static_cast<unsigned long long>(bits));
}

int Print(const wchar_t* path) {
  ANProject project;
  ANProjectFile file;
  LNeverCancel never;
  if (file.Load(&never, path, &project, nullptr, nullptr) != L_DONE || !project.active) {
    fwprintf(stderr, L"cannot read %ls\n", path);
    return 1;
  }
  ANComposition* c = project.active;
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    ANTransform* t = o->GetTransform();
    const double time = c->currentTime - o->start;
    const ANPoint p = t->GetPosition()->ValueAt(time), s = t->GetScale()->ValueAt(time);
    const ANPoint a = t->GetAnchor()->ValueAt(time);
    wprintf(L"object %ls", o->name);
    Put(L"px", p.x);
    Put(L"py", p.y);
    Put(L"sx", s.x);
    Put(L"sy", s.y);
    Put(L"rotation", t->GetRotation()->ValueAt(time));
    Put(L"ax", a.x);
    Put(L"ay", a.y);
    for (ANKey<ANPoint>* k = t->GetPosition()->track.keys; k; k = k->next) {
      Put(L"key", k->time);
      Put(L"kx", k->value.x);
      Put(L"ky", k->value.y);
    }
    wprintf(L"\n");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"make") == 0) return Make(argc, argv);
  if (argc == 3 && wcscmp(argv[1], L"print") == 0) return Print(argv[2]);
  fprintf(stderr, "usage: transform_project make OUT.apj TIME [NAME X Y ROTATION SX SY [T X Y]... -]... | print FILE.apj\n");
  return 2;
}
