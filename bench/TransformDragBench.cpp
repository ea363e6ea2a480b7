// A drag of 200 selected objects on the canvas: each pointer move is a
// WM_MOUSEMOVE sent to a shown canvas window holding the capture (the
// button went down on one of the objects), which runs the move tool over
// every selected object and then, as the main window does on the canvas's
// re-render code (5005), drops the renderer's cache and renders and paints
// the frame again. Measured per move: the whole road (wall time and the
// process's processor time) and the move tool alone (the same moves with
// the re-render left out), with the positions static at time 0 and with
// position keys at 1 s (a key set at the current time on each object). The
// goal: under 16 ms per move at a view's size (1280 x 720), judged on the
// processor time (the wall time follows whatever else runs on the core).
//
// No outside program drags objects on a canvas like this one: there is no
// peer to run beside it, and the figures stand alone.
// Run: bench/transform_drag.sh [MOVES]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchClock.h"
#include "BenchMessages.h"
#include "canvas/ANCanvas.h"
#include "gen/LSettings.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace {

constexpr int kObjects = 200;
constexpr int kWidth = 1280, kHeight = 720;
constexpr double kGoalMs = 16;

// What the main window does with the canvas's re-render code.
class Rerender : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM, LPARAM) override {
    if (code != 5005 || !canvas || !enabled) return;
    canvas->Renderer().Invalidate(true);
    canvas->Refresh(true);
    ++renders;
  }
  ANCanvas* canvas = nullptr;
  bool enabled = true;
  int renders = 0;
};

struct Figures {
  double wallMs = 0;
  double processorMs = 0;
};

Figures Drag(ANCanvas& canvas, ANComposition* composition, ANObject* grabbed, int moves) {
  const double local = composition->currentTime - grabbed->start;
  const POINT from = canvas.CompositionToClient(grabbed->GetTransform()->GetPosition()->ValueAt(local));
  SendMessageW(canvas.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  const double w0 = Now(), p0 = ProcessorNow();
  for (int i = 1; i <= moves; ++i) {
    // Back and forth over 100 pixels, never twice at the same point.
    const int step = i % 200 < 100 ? i % 200 : 200 - i % 200;
    SendMessageW(canvas.Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + step + 1, from.y + step / 2));
  }
  GdiFlush();
  Figures f;
  f.wallMs = (Now() - w0) * 1000 / moves;
  f.processorMs = (ProcessorNow() - p0) * 1000 / moves;
  SendMessageW(canvas.Window(), WM_LBUTTONUP, 0, MAKELPARAM(from.x, from.y));
  Pump();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int moves = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
  WriteSettingBool(L"Settings", L"EnableSnapping", true);
  WriteSettingBool(L"Settings", L"EnableCanvasSnapping", false);
  ANProject project;
  auto* composition = new ANComposition(L"Drag", 5000, 16, 9, 25);
  project.AppendItem(composition);
  project.SetActiveComposition(composition);
  composition->backgroundColor = ANColor{1, 1, 1};
  std::vector<ANObject*> objects;
  for (int i = 0; i < kObjects; ++i) {
    const double x = -0.8 + 0.08 * (i % 20), y = -0.4 + 0.08 * (i / 20);
    auto* shape = new ANObjectRectangle(L"Box", ANPoint{x, y});
    shape->SetSize(0.05, 0.05);
    shape->GetTransform()->GetAnchor()->track.value = ANPoint{0.025, 0.025};
    shape->GetFillColor()->track.value = ANColor{0.1 + 0.004 * i, 0.3, 0.8};
    shape->isSelected = 1;
    composition->AppendObject(shape);
    objects.push_back(shape);
  }
  // The canvas registers its window class when it is made.
  ANCanvas canvas(&project);
  LDialog dialog;
  if (!LDialog::CreateModelessEmpty(&dialog, nullptr)) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  SetWindowPos(dialog.Window(), HWND_TOP, 0, 0, kWidth + 40, kHeight + 60, SWP_SHOWWINDOW);
  HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                dialog.Window(), reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
  if (!window) {
    fprintf(stderr, "no canvas window\n");
    return 1;
  }
  canvas.Attach(&dialog, 100);
  Rerender rerender;
  rerender.canvas = &canvas;
  AddCommandHook(&dialog, 5005, &rerender);
  // The question would stop the drag: it was answered earlier in the run.
  ANAnimationQuestion noQuestion;
  canvas.SetAnimationQuestion(noQuestion);
  Pump();
  canvas.Refresh(true);
  Pump();

  printf("A drag of %d selected objects on a %d x %d canvas, %d pointer moves per run, time per move\n", kObjects,
         kWidth, kHeight, moves);
  printf("(no outside program drags objects on a canvas like this: no peer)\n");
  bool met = true;
  for (int keyed = 0; keyed < 2; ++keyed) {
    if (keyed) {
      for (ANObject* o : objects) {
        ANPropertyPoint* p = o->GetTransform()->GetPosition();
        p->AddKey(0, p->track.value);
        p->AddKey(3000, ANPoint{p->track.value.x, p->track.value.y + 0.05});
      }
      composition->currentTime = 1000;
      canvas.Refresh(true);
      Pump();
    }
    ANObject* grabbed = objects[kObjects / 2];
    rerender.enabled = true;
    const Figures road = Drag(canvas, composition, grabbed, moves);
    rerender.enabled = false;
    const Figures alone = Drag(canvas, composition, grabbed, moves);
    printf("%s\n", keyed ? "positions with keys, a key set at 1 s on each object" : "static positions at time 0");
    printf("  whole road (move + re-render + paint)   %7.3f ms wall  %7.3f ms processor   (goal: under %.0f ms, %s)\n",
           road.wallMs, road.processorMs, kGoalMs, road.processorMs < kGoalMs ? "met" : "not met");
    printf("  move tool alone (200 objects)           %7.3f ms wall  %7.3f ms processor\n", alone.wallMs,
           alone.processorMs);
    met = met && road.processorMs < kGoalMs;
  }
  printf("renders %d\n", rerender.renders);
  printf("goal %s\n", met ? "met" : "not met");
  DestroyWindow(dialog.Window());
  return 0;
}
