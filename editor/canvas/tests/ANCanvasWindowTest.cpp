// The canvas as a window: its pointer messages select, move and band-select
// objects of the active composition, and every change is announced as one
// undo step (code 5001) per gesture before the model changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "gen/LCancelCheck.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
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

ANPoint PositionOf(ANObject* o) { return o->GetTransform()->GetPosition()->track.value; }

// What the canvas told its parent, with the first object's position at
// that moment.
struct Heard {
  UINT code;
  std::wstring step;
  ANPoint position;
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L"", watched ? PositionOf(watched) : ANPoint{}};
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  ANObject* watched = nullptr;
  std::vector<Heard> heard;
};

class ANCanvasWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    a = Add(L"A", -0.3, 0, 0.3, 0.3);
    b = Add(L"B", 0.3, 0, 0.3, 0.3);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    for (UINT code : {3u, 5001u, 5005u, 5006u, 5010u}) AddCommandHook(&dialog, code, &recorder);
    recorder.watched = a;
    Pump();
    ASSERT_EQ(canvas.width, 800);
  }
  void TearDown() override {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  ANObject* Add(const wchar_t* name, double x, double y, double w, double h) {
    auto* shape = new ANObjectRectangle(name, ANPoint{x, y});
    shape->SetSize(w, h);
    shape->GetTransform()->GetAnchor()->track.value = ANPoint{w / 2, h / 2};
    composition->AppendObject(shape);
    return shape;
  }
  void Send(UINT message, POINT p) {
    SendMessageW(canvas.Window(), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
  }
  void Drag(POINT from, POINT to) {
    Send(WM_LBUTTONDOWN, from);
    for (int i = 1; i <= 4; ++i)
      Send(WM_MOUSEMOVE, POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
    Send(WM_LBUTTONUP, to);
  }

  ANProject project;
  ANComposition* composition = nullptr;
  ANObject* a = nullptr;
  ANObject* b = nullptr;
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

TEST_F(ANCanvasWindowTest, ClickSelectsAndADragMovesWithOneStepAnnouncedFirst) {
  const POINT centre = canvas.CompositionToClient(ANPoint{-0.3, 0});
  const ANPoint before = PositionOf(a);
  Drag(centre, POINT{centre.x + 45, centre.y + 18});
  EXPECT_TRUE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  ASSERT_EQ(recorder.Count(5001), 1) << "one step for the whole gesture";
  int announced = -1, selected = -1;
  for (size_t i = 0; i < recorder.heard.size(); ++i) {
    if (recorder.heard[i].code == 5001 && announced < 0) announced = int(i);
    if (recorder.heard[i].code == 3 && selected < 0) selected = int(i);
  }
  EXPECT_EQ(recorder.heard[size_t(announced)].step, L"Move object");
  EXPECT_DOUBLE_EQ(recorder.heard[size_t(announced)].position.x, before.x) << "announced before the model changed";
  EXPECT_LT(selected, announced) << "the click selects before the drag moves";
  const ANPoint after = PositionOf(a);
  EXPECT_NEAR(after.x - before.x, 45.0 / 450, 1e-9);
  EXPECT_NEAR(after.y - before.y, 18.0 / 450, 1e-9);
  EXPECT_GE(recorder.Count(5005), 1) << "the canvas asks for a re-render";

  // A click without a drag changes nothing and announces nothing.
  recorder.heard.clear();
  const POINT moved = canvas.CompositionToClient(after);
  Send(WM_LBUTTONDOWN, moved);
  Send(WM_LBUTTONUP, moved);
  EXPECT_EQ(recorder.Count(5001), 0);
  EXPECT_DOUBLE_EQ(PositionOf(a).x, after.x);
}

TEST_F(ANCanvasWindowTest, RubberBandSelectsWhatItMeetsAndAClickOnEmptyCanvasClears) {
  // A band from the top-left corner of the canvas over both objects.
  Drag(POINT{5, 5}, canvas.CompositionToClient(ANPoint{0.35, 0.05}));
  EXPECT_TRUE(a->isSelected);
  EXPECT_TRUE(b->isSelected);
  EXPECT_EQ(recorder.Count(5001), 0) << "selecting more is no undo step";
  EXPECT_GE(recorder.Count(5006), 1) << "the panels hear of the new selection";

  // A smaller band over A alone deselects B, announced once before.
  recorder.heard.clear();
  Drag(POINT{5, 5}, canvas.CompositionToClient(ANPoint{-0.3, 0}));
  EXPECT_TRUE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.heard[0].step, L"Change object selection");

  // A plain click on empty canvas clears the selection.
  recorder.heard.clear();
  Send(WM_LBUTTONDOWN, POINT{5, 440});
  Send(WM_LBUTTONUP, POINT{5, 440});
  EXPECT_FALSE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  EXPECT_GE(recorder.Count(5006), 1);
}

TEST_F(ANCanvasWindowTest, LockedAndHiddenObjectsStayOutOfTheBand) {
  a->flags = AN_OBJECT_LOCKED;
  b->flags = AN_OBJECT_HIDDEN;
  Drag(POINT{5, 5}, POINT{795, 445});
  EXPECT_FALSE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  Send(WM_LBUTTONDOWN, canvas.CompositionToClient(ANPoint{-0.3, 0}));
  Send(WM_LBUTTONUP, canvas.CompositionToClient(ANPoint{-0.3, 0}));
  EXPECT_FALSE(a->isSelected) << "a click on a locked object selects nothing";
}

TEST_F(ANCanvasWindowTest, FrameComesFromTheRendererAtTheCanvasSize) {
  composition->backgroundColor = ANColor{1, 0, 0};
  canvas.RenderCurrentFrame();
  const LImage& frame = canvas.FrameImage();
  ASSERT_TRUE(const_cast<LImage&>(frame).GetBits());
  EXPECT_EQ(frame.width, 800);
  EXPECT_EQ(frame.height, 450);
  // The frame beside the renderer's own frame of the same size: the same
  // pixels.
  LImage direct;
  LNeverCancel never;
  ASSERT_TRUE(canvas.Renderer().RenderFrame(never, composition, composition->currentTime, 800, 450, &direct));
  ASSERT_EQ(direct.stride0, frame.stride0);
  EXPECT_EQ(memcmp(direct.GetBits(), const_cast<LImage&>(frame).GetBits(), size_t(frame.stride0) * 450), 0);
  // Zoomed in, no more than the canvas is rendered.
  composition->viewZoom = 3;
  canvas.RenderCurrentFrame();
  EXPECT_EQ(canvas.FrameImage().width, 800);
  EXPECT_EQ(canvas.FrameImage().height, 450);
  // At half quality, half as many pixels.
  composition->quality = 0.5;
  canvas.RenderCurrentFrame();
  EXPECT_EQ(canvas.FrameImage().width, 400);
}

// The onion skin's slots hold the keyframes counted in frame steps up to
// the duration: a duration or frame rate changed afterwards (in the view
// bar) makes the next frame count them again, though the view stayed.
TEST_F(ANCanvasWindowTest, OnionSlotsFollowTheDurationAndFrameRate) {
  ANPropertyPoint* position = a->GetTransform()->GetPosition();
  position->AddKey(0, ANPoint{-0.3, 0});
  position->AddKey(1020, ANPoint{-0.2, 0});
  position->AddKey(2000, ANPoint{-0.1, 0});
  composition->onionSkin = 1;
  composition->currentTime = 1500;
  auto times = [&] {
    std::vector<int32_t> out;
    for (int k = 0; k < kOnionSlotCount && canvas.OnionSlot(k).time >= 0; ++k) out.push_back(canvas.OnionSlot(k).time);
    return out;
  };
  // 25 fps: 1020 ms lies between two frames; the 5000 ms end is taken.
  canvas.RenderCurrentFrame();
  EXPECT_EQ(times(), (std::vector<int32_t>{0, 2000, 5000}));
  composition->SetDuration(3000);
  canvas.RenderCurrentFrame();
  EXPECT_EQ(times(), (std::vector<int32_t>{0, 2000, 3000})) << "the new duration";
  // 50 fps: 1020 ms is a frame.
  composition->format.frameRate = 50;
  canvas.RenderCurrentFrame();
  EXPECT_EQ(times(), (std::vector<int32_t>{0, 1020, 2000, 3000})) << "the new frame rate";
}

}  // namespace
