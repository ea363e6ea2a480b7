// In-place text editing on the canvas: the state of the text object being
// edited (edit mode 8) and the bridge from the text editor bar back to the
// canvas. The canvas's operations for it are in ANCanvasTextEdit.cpp.
#pragma once

#include <windows.h>

#include "canvas/ANTextEditorBar.h"
#include "gen/LRichText.h"

class ANCanvas;
class ANObjectText;
class ANPropertyNode;

class ANTextEditState {
 public:
  // The object becomes the edited one; its text at the local time is copied.
  void Begin(ANObjectText* target, double localTime);
  void Forget();

  ANObjectText* object = nullptr;
  LRichText text;
  // The edit session announced its undo step (once, before the first change).
  bool stepAnnounced = false;
  // The composition's edited property before the session, as the undo
  // step's snapshot records the project.
  ANPropertyNode* propertyBefore = nullptr;
};

// The command the canvas ends the editing on (the bar's finish).
constexpr UINT kTextEditorFinishCommand = 2079;

// The bar's owner: every change the bar reports is written into the object;
// the bar's finish ends the editing.
class ANCanvasTextBarOwner : public ANTextEditorOwner {
 public:
  explicit ANCanvasTextBarOwner(ANCanvas* canvas) : canvas_(canvas) {}
  void OnTextEditorChanged(ANTextEditorBar* bar) override;
  void OnTextEditorFinished(ANTextEditorBar* bar) override;

 private:
  ANCanvas* canvas_;
};
