// Writes the project check_canvas_brush_tools.py edits: a 16:9 composition
// at 25 fps on a white background with the picture given (its item in the
// project, its object "picture" at (-0.4, 0), half the frame wide for a
// 16:9 picture) and a blue rectangle "box" of 0.4 x 0.4 centred at (0.4, 0)
// without outline.
//
//   brush_project PICTURE WIDTH HEIGHT OUT.apj
// Prints "ok" once saved, "failed: ..." otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/LProductServices.h"

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc != 5) {
    printf("failed: usage\n");
    return 2;
  }
  ANProject project;
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 25);
  scene->backgroundColor = ANColor{1, 1, 1};
  project.AppendItem(scene);
  project.SetActiveComposition(scene);
  ANMediaImage* item = new ANMediaImage(argv[1], _wtoi(argv[2]), _wtoi(argv[3]));
  project.AppendItem(item);
  ANObject* picture = item->CreateObject();
  if (!picture) {
    printf("failed: no picture object\n");
    return 1;
  }
  wcscpy(picture->name, L"picture");
  picture->GetTransform()->GetPosition()->track.value = ANPoint{-0.4, 0};
  scene->AppendObject(picture);
  auto* box = new ANObjectRectangle(L"box", ANPoint{0.4, 0});
  box->SetSize(0.4, 0.4);
  box->GetTransform()->GetAnchor()->track.value = ANPoint{0.2, 0.2};
  box->GetFillColor()->track.value = ANColor{0, 0, 1};
  box->GetStrokeWidth()->track.value = 0;
  scene->AppendObject(box);
  ANProjectFile saver;
  if (!saver.Save(argv[4], &project, nullptr, true)) {
    printf("failed: cannot save: %ls\n", saver.ErrorText());
    return 1;
  }
  printf("ok\n");
  return 0;
}
