// The Sketch command: a drawing from the sketch window becomes an image
// file of the run and an image object of the active composition.
#include "mainwindow/ANMainWindow.h"

#include <cwchar>

#include "gen/LLog.h"
#include "image/LImage.h"
#include "mainwindow/ANMainMenus.h"
#include "mainwindow/ANProjectCommands.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "panels/ANSketchWindow.h"

void ANMainWindow::AddSketch() {
  ANComposition* composition = project_.active;
  if (!composition) {
    ShowToolDisabledBox(L"Sketch Mode");
    return;
  }
  const float aspect = float(composition->Aspect());
  LImage sketch;
  // A cancelled or failed sketch leaves here, before AddSketchImage records an undo step, so the
  // project stays unmodified.
  if (!RunSketchWindow(Window(), aspect, &sketch, SketchAcceleratorTable(), kSketchAcceleratorCount)) return;
  AddSketchImage(sketch, aspect);
}

// Returns true only once the object is linked into the active composition; a missing composition,
// a failed save or a failed object creation gives false.
bool ANMainWindow::AddSketchImage(LImage& sketch, float aspectRatio) {
  ANComposition* composition = project_.active;
  if (!composition) return false;
  RecordUndoStep(L"Add sketch to project");
  wchar_t path[260];
  if (!sketches_.SaveSketch(sketch, path)) return false;
  wchar_t text[300];
  swprintf(text, 300, L"Sketch: saved %ls", path);
  LogText(text);
  ANMediaImage item(path, sketch.width, sketch.height);
  ANObject* object = item.CreateObject();
  if (!object) return false;
  wchar_t unique[260];
  MakeAddedObjectName(composition, object->name, unique);
  object->SetName(unique);
  ANTransform* transform = object->GetTransform();
  transform->GetPosition()->track.value = {0, 0};
  // Both axes take the same factor, so scaling adds no distortion: an aspect of 1.5 gives {1.5,
  // 1.5}.
  transform->GetScale()->track.value = {aspectRatio, aspectRatio};
  transform->GetOpacity()->track.value = 1.0;
  object->duration = composition->duration;
  object->highQuality = 1;  // drawn with bicubic sampling, as every sketch
  // Clearing first leaves the new object as the only one selected.
  composition->ClearSelection();
  object->isSelected = 1;
  // The old head must be stored in next before the head is replaced, or the existing objects would
  // drop off the list.
  object->next = composition->objects;
  composition->objects = object;
  RefreshObject(object, 1, true);
  // RecordUndoStep has already set the modified flag, but before the object was linked; this call
  // drops frames cached since then.
  SetModified(true);
  return true;
}
