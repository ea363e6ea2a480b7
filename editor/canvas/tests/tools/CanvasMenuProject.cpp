// The projects of the object menu, tool popup and motion-path check, and
// what a saved one holds:
//
//   canvas_menu_project make OUT.apj
//     A 16:9 composition of 4 s on white at time 0 with a red 0.2 x 0.2
//     square "Red" whose position has keys at 0 ms (-0.5, -0.1) and 2000
//     ms (-0.1, 0.3), and a blue 0.2 x 0.2 square "Blue" at (0.45, -0.2)
//     without keys; both anchored at their middles, without outline.
//   canvas_menu_project print FILE.apj
//     One line per object of the active composition in list order: its
//     name, its blending mode, its stroke width and its position keys
//     (time, x, y), the numbers with 17 significant digits.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

ANObject* AddSquare(ANComposition* c, const wchar_t* name, ANPoint position, ANColor colour) {
  auto* shape = new ANObjectRectangle(name, position);
  shape->SetSize(0.2, 0.2);
  shape->duration = c->duration;
  shape->GetStrokeWidth()->track.value = 0;
  shape->GetFillColor()->track.value = colour;
  shape->GetTransform()->GetAnchor()->track.value = ANPoint{0.1, 0.1};
  c->AppendObject(shape);
  return shape;
}

int Make(const wchar_t* path) {
  ANProject project;
  auto* c = new ANComposition(L"Menus", 4000, 16, 9, 25);
  project.AppendItem(c);
  project.SetActiveComposition(c);
  c->backgroundKind = 0;
  c->backgroundColor = ANColor{1, 1, 1};
  ANObject* red = AddSquare(c, L"Red", ANPoint{-0.5, -0.1}, ANColor{0.9, 0.1, 0.1});
  AddSquare(c, L"Blue", ANPoint{0.45, -0.2}, ANColor{0.1, 0.2, 0.9});
  auto& track = red->GetTransform()->GetPosition()->track;
  track.AddKey(0, ANPoint{-0.5, -0.1});
  track.AddKey(2000, ANPoint{-0.1, 0.3});
  ANProjectFile file;
  if (!file.Save(path, &project, nullptr, false)) {
    fwprintf(stderr, L"cannot save %ls: %ls\n", path, file.ErrorText());
    return 1;
  }
  return 0;
}

int Print(const wchar_t* path) {
  ANProject project;
  ANProjectFile file;
  LNeverCancel never;
  if (file.Load(&never, path, &project, nullptr, nullptr) != L_DONE || !project.active) {
    fwprintf(stderr, L"cannot read %ls\n", path);
    return 1;
  }
  for (ANObject* o = project.active->objects; o; o = o->NextObject()) {
    ANPropertyNumber* width = o->GetStrokeWidth();
    wprintf(L"object %ls blend %d width %.17g keys", o->name, o->blendMode, width ? width->track.value : -1.0);
    ANTransform* t = o->GetTransform();
    for (ANKey<ANPoint>* k = t ? t->GetPosition()->track.keys : nullptr; k; k = k->next)
      wprintf(L" %.17g %.17g %.17g", k->time, k->value.x, k->value.y);
    wprintf(L"\n");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"make") == 0) return Make(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"print") == 0) return Print(argv[2]);
  fprintf(stderr, "usage: canvas_menu_project make OUT.apj | print FILE.apj\n");
  return 2;
}
