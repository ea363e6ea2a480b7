// The eraser, the restore brush and the fill tool on the canvas window: a
// click and a drag lay and take away dabs on the object under the pointer,
// the fill recolours the shape clicked, each gesture announces one undo
// step before the model changes, and the tools hand back to the select
// tool as they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KMouseInput.h"
#include "canvas/ANCanvas.h"
#include "canvas/ANCanvasFill.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/SVarTest.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// What the canvas told its parent, with the watched object's dab count at
// that moment.
struct Heard {
  UINT code;
  std::wstring text;
  int dabs;
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L"", watched ? watched->EraserDotCount() : 0};
    if ((code == 5001 || code == 5032 || code == 5054) && wParam) h.text = reinterpret_cast<const wchar_t*>(wParam);
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  const Heard* First(UINT code) const {
    for (const Heard& h : heard)
      if (h.code == code) return &h;
    return nullptr;
  }
  ANObject* watched = nullptr;
  std::vector<Heard> heard;
};

class ANCanvasBrushToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    shape = new ANObjectRectangle(L"Box", ANPoint{-0.3, 0});
    shape->SetSize(0.4, 0.4);
    shape->GetTransform()->GetAnchor()->track.value = ANPoint{0.2, 0.2};
    composition->AppendObject(shape);
    dummy = new ANObjectDummy(ANPoint{0.4, 0});
    composition->AppendObject(dummy);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    for (UINT code : {3u, 6u, 5001u, 5003u, 5006u, 5032u, 5053u, 5054u}) AddCommandHook(&dialog, code, &recorder);
    recorder.watched = shape;
    Pump();
    ASSERT_EQ(canvas.width, 800);
  }
  void TearDown() override {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  void Send(UINT message, POINT p) {
    SendMessageW(canvas.Window(), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
  }
  // A press, moves in `steps` equal parts and a release; posted codes are
  // delivered before it returns.
  void Drag(POINT from, POINT to, int steps) {
    Send(WM_LBUTTONDOWN, from);
    for (int i = 1; i <= steps; ++i)
      Send(WM_MOUSEMOVE, POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    Send(WM_LBUTTONUP, to);
    Pump();
  }
  POINT At(double x, double y) { return canvas.CompositionToClient(ANPoint{x, y}); }

  ANProject project;
  ANComposition* composition = nullptr;
  ANObjectShape* shape = nullptr;
  ANObjectDummy* dummy = nullptr;
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

TEST_F(ANCanvasBrushToolsTest, EraserDragSelectsTheObjectAndLaysItsStrokeInOneStep) {
  canvas.SetTool(kCanvasToolEraser);
  // Across the box, 0.2 composition units: 20 steps of 0.01 and the ends.
  Drag(At(-0.4, 0), At(-0.2, 0), 8);
  EXPECT_TRUE(shape->isSelected) << "the click selects the object it hits";
  ASSERT_EQ(recorder.Count(5001), 1) << "one step for the whole gesture";
  EXPECT_EQ(recorder.First(5001)->text, L"Erasing object");
  EXPECT_EQ(recorder.First(5001)->dabs, 0) << "announced before the first dab";
  EXPECT_GE(shape->EraserDotCount(), 20);
  EXPECT_FLOAT_EQ(shape->eraserRadii[0], 0.02f);
  // Every dab lies on the stroke, in the object's own space (its anchor at
  // the box's centre).
  for (uint32_t i = 0; i < shape->eraserCentres.count; ++i) {
    EXPECT_NEAR(shape->eraserCentres[i].y, 0.2, 0.003);
    EXPECT_GE(shape->eraserCentres[i].x, 0.1 - 0.003);
    EXPECT_LE(shape->eraserCentres[i].x, 0.3 + 0.003);
  }
  EXPECT_GE(recorder.Count(5003), 2) << "the object is reported edited";
  EXPECT_EQ(recorder.Count(5053), 1) << "the eraser hands back to the select tool";
}

TEST_F(ANCanvasBrushToolsTest, EraserStaysWithItsSwitchAndMissesEndIt) {
  {
    LFeatureSwitchOverride stay(L"KMHj", true);
    canvas.SetTool(kCanvasToolEraser);
    Drag(At(-0.3, 0), At(-0.3, 0.05), 2);
    EXPECT_EQ(recorder.Count(5053), 0);
    EXPECT_EQ(canvas.Tool(), kCanvasToolEraser);
  }
  // A click beside every object: back to the select tool at once.
  recorder.heard.clear();
  const int dabs = shape->EraserDotCount();
  Send(WM_LBUTTONDOWN, POINT{5, 440});
  Send(WM_LBUTTONUP, POINT{5, 440});
  Pump();
  EXPECT_EQ(canvas.Tool(), kCanvasToolSelect);
  EXPECT_EQ(recorder.Count(5053), 1);
  EXPECT_EQ(shape->EraserDotCount(), dabs);
}

TEST_F(ANCanvasBrushToolsTest, RestoreBrushTakesTheStrokeAwayInOneStep) {
  canvas.SetTool(kCanvasToolEraser);
  Drag(At(-0.4, 0), At(-0.2, 0), 8);
  const int laid = shape->EraserDotCount();
  ASSERT_GT(laid, 0);
  recorder.heard.clear();
  // Over the left half of the stroke: the dabs there go, the others stay.
  canvas.SetTool(kCanvasToolRestore);
  Drag(At(-0.45, 0), At(-0.3, 0), 6);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->text, L"Restoring parts of an object");
  EXPECT_EQ(recorder.First(5001)->dabs, laid) << "announced before the first dab went";
  EXPECT_GT(shape->EraserDotCount(), 0);
  EXPECT_LT(shape->EraserDotCount(), laid);
  for (uint32_t i = 0; i < shape->eraserCentres.count; ++i) EXPECT_GT(shape->eraserCentres[i].x, 0.2);
  EXPECT_EQ(shape->eraserRadii.count, shape->eraserCentres.count);
  EXPECT_EQ(recorder.Count(6), 1) << "the restore brush hands back to the select tool";
  // Over the rest: nothing is left.
  Drag(At(-0.35, 0), At(-0.15, 0), 6);
  EXPECT_EQ(shape->EraserDotCount(), 0);
}

TEST_F(ANCanvasBrushToolsTest, FillRecoloursTheShapeClickedAndRefusesOtherKinds) {
  canvas.DrawingTools().fillColour = RGB(200, 0, 100);
  canvas.SetTool(kCanvasToolFill);
  Drag(At(-0.3, 0), At(-0.3, 0), 1);
  EXPECT_TRUE(shape->isSelected);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->text, L"Change object fill color");
  EXPECT_TRUE(shape->GetFillColor()->track.value.Equals(ANColor::FromColorRef(RGB(200, 0, 100))));
  EXPECT_EQ(shape->fillKind, AN_SHAPE_FILL_SOLID);
  EXPECT_EQ(recorder.Count(5006), 1);
  EXPECT_EQ(canvas.Tool(), kCanvasToolFill) << "the fill tool stays for the next click";

  recorder.heard.clear();
  ANPoint corners[4];
  dummy->GetCornersAt(0, corners);
  const POINT inside = canvas.CompositionToClient(
      ANPoint{(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2});
  Drag(inside, inside, 1);
  EXPECT_TRUE(dummy->isSelected);
  ASSERT_EQ(recorder.Count(5032), 1);
  EXPECT_EQ(recorder.First(5032)->text, L"Dummy");
  EXPECT_EQ(recorder.Count(5006), 0) << "nothing was filled";
}

// The pointer as a user moves it (through the system's input queue): a
// stroke across the box erases a band of it, and a stroke of the restore
// brush along the same line takes every dab away again.
TEST_F(ANCanvasBrushToolsTest, RealPointerErasesAStrokeAndTheRestoreBrushTakesItBack) {
  ASSERT_TRUE(ktest::ShowOnTop(dialog.Window(), 20, 20));
  auto screen = [&](double x, double y) {
    POINT p = At(x, y);
    ClientToScreen(canvas.Window(), &p);
    return p;
  };
  // Presses at the first point, passes the others and lets go at the last;
  // the pointer's moves may arrive merged, the stroke between them is laid
  // all the same.
  auto stroke = [&](std::vector<POINT> points, UINT endCode) {
    ktest::MouseTo(points[0].x, points[0].y);
    EXPECT_TRUE(ktest::PumpMessagesUntil(
        [&] {
          POINT c = {};
          return GetCursorPos(&c) && c.x == points[0].x && c.y == points[0].y;
        },
        5000));
    ktest::MouseButton(true);
    for (size_t i = 1; i < points.size(); ++i) ktest::MouseTo(points[i].x, points[i].y);
    ktest::MouseButton(false);
    EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return recorder.Count(endCode) > 0; }, 10000)) << endCode;
  };
  canvas.SetTool(kCanvasToolEraser);
  stroke({screen(-0.45, 0), screen(-0.35, 0), screen(-0.25, 0), screen(-0.15, 0)}, 5053);
  EXPECT_TRUE(shape->isSelected);
  EXPECT_EQ(recorder.Count(5001), 1);
  // From x 0.05 to 0.35 of the box's own space, every 0.01 or closer.
  ASSERT_GE(shape->EraserDotCount(), 30);
  double lo = 1, hi = -1;
  for (uint32_t i = 0; i < shape->eraserCentres.count; ++i) {
    EXPECT_NEAR(shape->eraserCentres[i].y, 0.2, 0.003);
    lo = std::min(lo, shape->eraserCentres[i].x);
    hi = std::max(hi, shape->eraserCentres[i].x);
  }
  EXPECT_NEAR(lo, 0.05, 0.003);
  EXPECT_NEAR(hi, 0.35, 0.003);

  recorder.heard.clear();
  canvas.SetTool(kCanvasToolRestore);
  stroke({screen(-0.46, 0), screen(-0.3, 0), screen(-0.14, 0)}, 6);
  EXPECT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(shape->EraserDotCount(), 0);
  EXPECT_EQ(shape->eraserRadii.count, 0u);
}

}  // namespace
