// The transform tools: handle geometry at rotations and flips, the
// parent-space conversion of a drag, the scale and angle rules, keys at the
// current time against static values, the "Enable animation?" question
// once per run, and one undo step per gesture announced before the model
// changes, with pointer messages sent to a real canvas window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "canvas/ANCanvasTransform.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "gen/LSettings.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace {

// Leaves room for rounding in the sines and cosines, yet lies far below a pixel, which is 1/450 of
// a unit in these tests.
constexpr double kTight = 1e-9;

// Empties the message queue without waiting. The rotation test needs it for the repaint, since the
// handle's rectangle is known only after the canvas has drawn it.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The anchor is set to the middle, so the position is the rectangle's centre: one of 0.3 x 0.2 at
// (-0.3, 0) spans x -0.45 to -0.15 and y -0.1 to 0.1. Callers hand the object to a composition.
ANObjectRectangle* MakeRectangle(const wchar_t* name, ANPoint position, double w, double h) {
  auto* shape = new ANObjectRectangle(name, position);
  shape->SetSize(w, h);
  // With no stroke the outline is exactly w by h, and the expected handle points need no allowance
  // for it.
  shape->GetStrokeWidth()->track.value = 0;
  shape->GetTransform()->GetAnchor()->track.value = ANPoint{w / 2, h / 2};
  return shape;
}

// --- Tables of the arithmetic.

TEST(ANCanvasTransformGeometry, RectHandlesAndTheirOpposites) {
  // Left, top, right, bottom. Handles 0 to 3 are the corners from left/top by way of left/bottom,
  // and 4 to 7 the edge middles from the left by way of the bottom. The opposite handle is two
  // further on within its group of four.
  const LRectD r{-1, -2, 3, 4};
  struct Row {
    int handle;
    ANPoint point;
    int opposite;
  } rows[] = {
      {0, {-1, -2}, 2}, {1, {-1, 4}, 3}, {2, {3, 4}, 0}, {3, {3, -2}, 1},
      {4, {-1, 1}, 6},  {5, {1, 4}, 7},  {6, {3, 1}, 4},  {7, {1, -2}, 5},
  };
  for (const Row& row : rows) {
    const ANPoint p = GetRectHandlePoint(r, row.handle);
    EXPECT_DOUBLE_EQ(p.x, row.point.x) << row.handle;
    EXPECT_DOUBLE_EQ(p.y, row.point.y) << row.handle;
    EXPECT_EQ(GetOppositeHandle(row.handle), row.opposite);
    EXPECT_EQ(GetOppositeHandle(row.opposite), row.handle);
  }
  // The two functions treat a bad index differently: GetOppositeHandle answers -1, while
  // GetRectHandlePoint clamps, so 12 gives handle 7, the top middle at (1, -2).
  EXPECT_EQ(GetOppositeHandle(-1), -1);
  EXPECT_EQ(GetOppositeHandle(8), -1);
  const ANPoint clamped = GetRectHandlePoint(r, 12);
  EXPECT_DOUBLE_EQ(clamped.x, 1);
  EXPECT_DOUBLE_EQ(clamped.y, -2);
}

// A 0.4 x 0.2 rectangle anchored at its middle at (0.1, -0.05): the points
// of handles 0 (left/top), 6 (right/middle) and 7 (middle/top) for each
// rotation and flip, worked out by hand (y grows downward, a positive turn
// is clockwise on screen).
TEST(ANCanvasTransformGeometry, HandlePointsFollowRotationAndFlips) {
  struct Row {
    double rotation;
    // Scale acts before rotation. For 90 degrees with scale (-1, 1), handle 0 is (-0.2, -0.1) from
    // the anchor, flips to (0.2, -0.1), turns to (0.1, 0.2), and added to (0.1, -0.05) gives (0.2,
    // 0.15).
    ANPoint scale;
    ANPoint h0, h6, h7;
  } rows[] = {
      {0, {1, 1}, {-0.1, -0.15}, {0.3, -0.05}, {0.1, -0.15}},
      {90, {1, 1}, {0.2, -0.25}, {0.1, 0.15}, {0.2, -0.05}},
      {180, {1, 1}, {0.3, 0.05}, {-0.1, -0.05}, {0.1, 0.05}},
      {270, {1, 1}, {0.0, 0.15}, {0.1, -0.25}, {0.0, -0.05}},
      {0, {-1, 1}, {0.3, -0.15}, {-0.1, -0.05}, {0.1, -0.15}},
      {0, {1, -1}, {-0.1, 0.05}, {0.3, -0.05}, {0.1, 0.05}},
      {0, {-1, -1}, {0.3, 0.05}, {-0.1, -0.05}, {0.1, 0.05}},
      {90, {-1, 1}, {0.2, 0.15}, {0.1, -0.25}, {0.2, -0.05}},
      {0, {2, 0.5}, {-0.3, -0.1}, {0.5, -0.05}, {0.1, -0.1}},
  };
  ANProject project;
  auto* composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
  project.AppendItem(composition);
  project.SetActiveComposition(composition);
  // No window is attached: handle points come from the model alone, in composition units.
  ANCanvas canvas(&project);
  ANObjectRectangle* o = MakeRectangle(L"R", ANPoint{0.1, -0.05}, 0.4, 0.2);
  composition->AppendObject(o);
  for (const Row& row : rows) {
    // One object serves all rows, so both values are written each time and nothing remains of the
    // row before.
    o->GetTransform()->GetRotation()->track.value = row.rotation;
    o->GetTransform()->GetScale()->track.value = row.scale;
    const std::string label = "rotation " + std::to_string(row.rotation) + " scale " + std::to_string(row.scale.x) +
                              "," + std::to_string(row.scale.y);
    const struct {
      int handle;
      ANPoint want;
    } wanted[] = {{0, row.h0}, {6, row.h6}, {7, row.h7}};
    for (const auto& w : wanted) {
      const ANPoint p = canvas.GetHandlePoint(w.handle, 0, o);
      EXPECT_NEAR(p.x, w.want.x, kTight) << label << " handle " << w.handle;
      EXPECT_NEAR(p.y, w.want.y, kTight) << label << " handle " << w.handle;
      // The opposite handle lies across the anchor (the rectangle's middle).
      const ANPoint q = canvas.GetHandlePoint(GetOppositeHandle(w.handle), 0, o);
      // Holds for each rotation and flip, because the anchor is the rectangle's middle and a
      // linear map keeps midpoints.
      EXPECT_NEAR((p.x + q.x) / 2, 0.1, kTight) << label;
      EXPECT_NEAR((p.y + q.y) / 2, -0.05, kTight) << label;
    }
  }
}

// The drag's two composition points in the parent's space: a translated,
// a turned, a scaled and a singular parent (which leaves the points as
// they are).
TEST(ANCanvasTransformGeometry, DeltaInParentSpace) {
  struct Row {
    const char* name;
    ANPoint position, scale;
    double rotation;
    // Only the difference of two converted points is compared, so the parent's position cancels
    // out. For "scaled and turned", (0.1, 0) turned back by 90 degrees is (0, -0.1), and dividing
    // by the y scale of 4 gives (0, -0.025).
    ANPoint delta;  // of a composition drag by (0.1, 0)
  } rows[] = {
      {"translated", {0.3, 0.2}, {1, 1}, 0, {0.1, 0}},
      {"turned 90", {0.3, 0.2}, {1, 1}, 90, {0, -0.1}},
      {"turned -90", {0, 0}, {1, 1}, -90, {0, 0.1}},
      {"scaled 2", {0, 0}, {2, 2}, 0, {0.05, 0}},
      {"flipped", {0, 0}, {-1, 1}, 0, {-0.1, 0}},
      {"scaled and turned", {0.1, 0.1}, {0.5, 4}, 90, {0, -0.025}},
      {"singular", {0.1, 0.1}, {0, 0}, 0, {0.1, 0}},
  };
  for (const Row& row : rows) {
    ANTransform parent, child;
    parent.GetPosition()->track.value = row.position;
    parent.GetScale()->track.value = row.scale;
    parent.GetRotation()->track.value = row.rotation;
    child.parent = &parent;
    const ANPoint a = ToParentSpace(&child, 0, ANPoint{0.2, -0.1});
    const ANPoint b = ToParentSpace(&child, 0, ANPoint{0.3, -0.1});
    EXPECT_NEAR(b.x - a.x, row.delta.x, kTight) << row.name;
    EXPECT_NEAR(b.y - a.y, row.delta.y, kTight) << row.name;
    // Back through the parent's matrix, the points are where they were
    // (unless the parent cannot be inverted).
    if (std::string(row.name) != "singular") {
      ANMatrix m;
      // The forward matrix of the parent must undo ToParentSpace. This checks the parent's
      // position too, which the difference above cannot see.
      ComposeObjectMatrix(&parent, 0, &m);
      ANPoint back = b;
      m.TransformPoint(&back);
      EXPECT_NEAR(back.x, 0.3, kTight) << row.name;
      EXPECT_NEAR(back.y, -0.1, kTight) << row.name;
    }
  }
  // With no parent the composition is the parent space, and a point comes back unchanged.
  ANTransform alone;
  const ANPoint p = ToParentSpace(&alone, 0, ANPoint{0.25, 0.5});
  EXPECT_DOUBLE_EQ(p.x, 0.25);
  EXPECT_DOUBLE_EQ(p.y, 0.5);
}

TEST(ANCanvasTransformGeometry, ScaleRulesOfTheHandles) {
  struct Row {
    const char* name;
    // q is the handle's offset from the pivot before scaling, u the pointer's offset and s the
    // scale so far. A free axis becomes u / q, and an axis where q is 0 keeps its s, so an edge
    // handle changes one axis and a zero handle none.
    ANPoint q, u, s;
    // With Shift one axis leads and the other keeps the ratio of s and its own sign. In "corner,
    // Shift, x leads" x gives 0.8 / 0.4 = 2 and y only 0.1 / 0.2 = 0.5, so x becomes 2 and y
    // follows 2:1 to 1. For the bottom edge y becomes 0.3 / 0.2 = 1.5 and x 3.
    bool shift;
    ANPoint want;
  } rows[] = {
      // The right-middle handle dragged left past the opposite edge: x
      // negative, y unchanged; with Shift y follows the proportions and
      // keeps its sign.
      {"edge past the pivot", {0.4, 0}, {-0.2, 0.03}, {1, 1}, false, {-0.5, 1}},
      {"edge past the pivot, Shift", {0.4, 0}, {-0.2, 0.03}, {1, 1}, true, {-0.5, 0.5}},
      {"bottom edge, Shift", {0, 0.2}, {0.5, 0.3}, {2, 1}, true, {3, 1.5}},
      {"corner", {0.4, 0.2}, {0.8, 0.1}, {1, 1}, false, {2, 0.5}},
      // A diagonal drag with Shift keeps scale x / scale y.
      {"corner, Shift, x leads", {0.4, 0.2}, {0.8, 0.1}, {2, 1}, true, {2, 1}},
      {"corner, Shift, y leads", {0.4, 0.2}, {0.1, 0.6}, {2, 1}, true, {6, 3}},
      {"corner, Shift, mirrored", {0.4, 0.2}, {-0.8, 0.1}, {2, 1}, true, {-2, 1}},
      {"zero handle", {0, 0}, {0.3, 0.3}, {1.5, 2}, false, {1.5, 2}},
  };
  for (const Row& row : rows) {
    const ANPoint n = ComputeHandleScale(row.q, row.u, row.s, row.shift);
    EXPECT_NEAR(n.x, row.want.x, kTight) << row.name;
    EXPECT_NEAR(n.y, row.want.y, kTight) << row.name;
  }
}

TEST(ANCanvasTransformGeometry, RotationAngles) {
  struct Row {
    const char* name;
    // p is the pointer now and l where it was before; the result is the turn from l to p about the
    // origin, positive clockwise because y grows downward.
    ANPoint p, l;
    // Decides only the exact half turn: dragging the handle gives +180, the other way of turning
    // -180.
    bool fromHandle;
    // Brought into one turn. In "across the seam" the raw angles are about -179.43 and 179.43
    // degrees; their difference of -358.85 becomes the small step of 1.15 that the pointer really
    // made.
    double delta;
  } rows[] = {
      {"a quarter clockwise", {0, 1}, {1, 0}, false, 90},
      {"a quarter back", {1, 0}, {0, 1}, false, -90},
      {"across the seam", {-1, -0.01}, {-1, 0.01}, false, 2 * std::atan2(0.01, 1) * AN_RADIANS_TO_DEGREES},
      {"nearly a half turn back", {-1, -1e-12}, {1, 0}, false, -180},
      {"a half turn, Ctrl", {-1, 0}, {1, 0}, false, -180},
      {"a half turn, handle", {-1, 0}, {1, 0}, true, 180},
  };
  for (const Row& row : rows) {
    double angle = 0;
    EXPECT_NEAR(ComputeRotationDelta(ANPoint{0, 0}, row.p, row.l, row.fromHandle, &angle), row.delta, 1e-6)
        << row.name;
  }
  struct Handle {
    // Straight up counts as 0, so the angle is the pointer's plus 90, moved by whole turns to lie
    // nearest to the current value. For -80 that is 10: from 725 it becomes 730, while from 170 it
    // stays 10, since 370 would be 200 away and 10 is only 160.
    double pointerDegrees, current, want;
  } handles[] = {
      {-90, 0, 0},      // straight up
      {0, 0, 90},       // to the right
      {100, 170, 190},  // past straight down from 170: 190, not -170
      {80, -170, -190},
      {-80, 725, 730},  // the second turn stays
      {-80, 10, 10},
      // A pointer that jumped across the anchor: the nearest equal angle,
      // never a turn that runs away by whole turns.
      {-80, 170, 10},
  };
  for (const Handle& h : handles)
    EXPECT_NEAR(HandleRotationAngle(h.pointerDegrees * AN_DEGREES_TO_RADIANS, h.current), h.want, 1e-6)
        << h.pointerDegrees << " from " << h.current;
}

TEST(ANCanvasTransformGeometry, ValuesAtATimeAndTheQuestionGate) {
  ANKeyTrack<double> track(5);
  // A track without keys has its one value overwritten, and null tells the caller that there is no
  // key to select.
  EXPECT_EQ(SetTrackValueAt(track, 100, 7.0), nullptr) << "static";
  EXPECT_DOUBLE_EQ(track.value, 7);
  track.userdata |= AN_TRACK_AUTO_HANDLES;
  track.AddKey(0, 1);
  track.AddKey(1000, 3);
  // Between the two keys, so a third one is inserted; at 1000 below a key already exists and is
  // changed in place, leaving the count at 3.
  ANKey<double>* k = SetTrackValueAt(track, 500, 10.0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(track.KeyCount(), 3);
  EXPECT_TRUE(k->flags & AN_KEY_AUTO_HANDLES) << "the track's automatic bit";
  EXPECT_NE(k->prevHandleTime, 0) << "handles refreshed";
  EXPECT_EQ(SetTrackValueAt(track, 1000, 4.0), track.LastKey()) << "the key at t changes";
  EXPECT_EQ(track.KeyCount(), 3);

  // Static, so that the lambdas can use them without capturing anything.
  static int asked = 0, tokens = 0;
  static bool answer = true;
  ANAnimationQuestion q;
  // Gives true on its first call only, which is what limits the question to once per run. The
  // count also shows whether it was called at all.
  q.takeToken = [] { return tokens++ == 0; };
  q.ask = [](HWND) {
    ++asked;
    return answer;
  };
  ANPropertyNumber rotation(3, 1, 30, -1e7, 1e7, 1);
  // Time 0 is ruled out before the token is asked for, so the single question is kept for a later
  // change.
  EXPECT_FALSE(PromptEnableNumberAnimation(nullptr, 0, &rotation, q)) << "never at time 0";
  EXPECT_EQ(tokens, 0) << "the token is not spent at time 0";
  EXPECT_TRUE(PromptEnableNumberAnimation(nullptr, 400, &rotation, q));
  // Saying yes puts the old value, 30, in a key at time 0. The key at the current time is not made
  // here; the drag that follows adds it.
  ASSERT_EQ(rotation.track.KeyCount(), 1);
  EXPECT_DOUBLE_EQ(rotation.track.keys->time, 0);
  EXPECT_DOUBLE_EQ(rotation.track.keys->value, 30);
  EXPECT_FALSE(PromptEnableNumberAnimation(nullptr, 400, &rotation, q)) << "a track with keys is not asked about";
  ANPropertyPoint position(2, ANPoint{1, 2}, -1e4, 1e4, 100);
  // This property has no keys and the time is later than 0, so only the spent token can stop the
  // question; asked therefore stays at 1.
  EXPECT_FALSE(PromptEnablePointAnimation(nullptr, 400, &position, q)) << "once per run";
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(position.HasKeys());
}

// --- The gestures on a canvas window.

struct Heard {
  UINT code;
  std::wstring step;
  WPARAM wParam;
  // The watched object's transform as it was when the code arrived, which lets a test tell whether
  // an announcement came before the change.
  ANPoint position, scale;
  double rotation;
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L"", wParam, {}, {}, 0};
    // Only 5001 carries a string. Other codes use wParam differently, 5014 for an object pointer,
    // so it must not be read as text for them.
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    if (watched) {
      ANTransform* t = watched->GetTransform();
      h.position = t->GetPosition()->ValueAt(time);
      h.scale = t->GetScale()->ValueAt(time);
      h.rotation = t->GetRotation()->ValueAt(time);
    }
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  // Points into the vector, so the result is good only until the next notification is recorded or
  // the list is cleared.
  const Heard* First(UINT code) const {
    for (const Heard& h : heard)
      if (h.code == code) return &h;
    return nullptr;
  }
  ANObject* watched = nullptr;
  // The time the snapshots are taken at. It does not follow the composition, so a test that sets
  // currentTime and looks at snapshots sets this as well.
  double time = 0;
  std::vector<Heard> heard;
};

// Globals, so that the lambdas made in SetUp need no captures; SetUp resets them, which makes
// "once per run" mean once per test here.
int g_asked = 0;
bool g_tokenTaken = false;
bool g_answer = true;

// Two separate rectangles on a canvas of 800 x 450, where 450 pixels are one composition unit, so
// a drag of 45 pixels is a move of 0.1.
class ANCanvasTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    a = Add(L"A", -0.3, 0, 0.3, 0.2);
    // Spans x 0.25 to 0.45, clear of A, which ends at -0.15, so a press on either one cannot hit
    // the other.
    b = Add(L"B", 0.35, 0.1, 0.2, 0.2);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    for (UINT code : {3u, 5001u, 5005u, 5006u, 5014u}) AddCommandHook(&dialog, code, &recorder);
    recorder.watched = a;
    g_asked = 0;
    g_tokenTaken = false;
    g_answer = true;
    ANAnimationQuestion q;
    q.takeToken = [] {
      const bool first = !g_tokenTaken;
      g_tokenTaken = true;
      return first;
    };
    q.ask = [](HWND) {
      ++g_asked;
      return g_answer;
    };
    // Replaces the real question, whose message box would stop the test until somebody answered
    // it.
    canvas.SetAnimationQuestion(q);
    // The settings of this test program's own registry branch: no snapping.
    WriteSettingBool(L"Settings", L"EnableSnapping", false);
    // Snapping would pull a dragged point away from the pointer, and the tests compare positions
    // to 1e-9.
    WriteSettingBool(L"Settings", L"EnableCanvasSnapping", false);
    Pump();
    // The pixel distances in the tests assume this size, so another one stops the test here with a
    // clear cause.
    ASSERT_EQ(canvas.width, 800);
  }
  void TearDown() override {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  ANObject* Add(const wchar_t* name, double x, double y, double w, double h) {
    ANObject* o = MakeRectangle(name, ANPoint{x, y}, w, h);
    composition->AppendObject(o);
    return o;
  }
  void Send(UINT message, POINT p) {
    // Only the press carries MK_LBUTTON. The moves come without it, so a drag has to go on from
    // the press the canvas remembers, not from the button state of each move.
    SendMessageW(canvas.Window(), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
  }
  // The moves use whole pixels: 45 is covered as 11, 22, 33 and 45. The last one is exactly on the
  // target, so the release adds no further movement.
  void Drag(POINT from, POINT to) {
    Send(WM_LBUTTONDOWN, from);
    for (int i = 1; i <= 4; ++i)
      Send(WM_MOUSEMOVE, POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
    Send(WM_LBUTTONUP, to);
  }
  void Select(ANObject* o) {
    composition->SetEditMode(o, 0);
  }
  // The step was announced once, by that name, before the model changed.
  void ExpectOneStepFirst(const wchar_t* name) {
    // Counts since the last clear, so a test with two gestures clears the list between them.
    ASSERT_EQ(recorder.Count(5001), 1);
    const Heard* step = recorder.First(5001);
    EXPECT_EQ(step->step, name);
    EXPECT_EQ(&recorder.heard.front() <= step, true);
    // Iterates by reference, because the loop ends by comparing addresses with the step found
    // above; copies would never match it.
    for (const Heard& h : recorder.heard) {
      if (&h == step) break;
      EXPECT_NE(h.code, 5005u) << "nothing re-rendered before the step";
    }
  }

  ANProject project;
  ANComposition* composition = nullptr;
  ANObject* a = nullptr;
  ANObject* b = nullptr;
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

ANTransform* T(ANObject* o) { return o->GetTransform(); }

TEST_F(ANCanvasTransformTest, RightHandleScalesOneAxisAndTheLeftEdgeStays) {
  Select(a);
  ANPoint before[4];
  a->GetCornersAt(0, before);
  const POINT handle = canvas.CompositionToClient(canvas.GetHandlePoint(6, 0, a));
  // 45 pixels of 450 to the right: the 0.3 wide rectangle becomes 0.4 wide.
  Drag(handle, POINT{handle.x + 45, handle.y + 20});
  ExpectOneStepFirst(L"Change object scale");
  EXPECT_DOUBLE_EQ(recorder.First(5001)->scale.x, 1) << "announced before the model changed";
  const ANPoint s = T(a)->GetScale()->ValueAt(0);
  // The pointer's distance from the left edge (x -0.45) over the width.
  const double pointer = canvas.ClientToComposition(handle.x + 45, handle.y + 20).x;
  // The handle's pixel is rounded, so the exact check uses the point the pointer really had; the
  // next line compares with the round figure of 0.4 / 0.3 within a wider margin.
  EXPECT_NEAR(s.x, (pointer + 0.45) / 0.3, 1e-9);
  EXPECT_NEAR(s.x, 0.4 / 0.3, 0.01);
  // The pointer also went down by 20 pixels, which must not count for an edge handle.
  EXPECT_NEAR(s.y, 1, 1e-12) << "an edge handle changes one axis";
  ANPoint after[4];
  a->GetCornersAt(0, after);
  // Scaling works about the anchor in the middle, so the position has to move to hold the left
  // edge: at 0.4 wide the centre goes from -0.3 to about -0.25.
  for (int i : {0, 1}) {
    EXPECT_NEAR(after[i].x, before[i].x, 1e-9) << "the opposite edge stays, corner " << i;
    EXPECT_NEAR(after[i].y, before[i].y, 1e-9);
  }
  const ANPoint anchor = T(a)->GetAnchor()->ValueAt(0);
  EXPECT_NEAR(anchor.x, 0.15, 1e-12) << "the anchor value is what it was";
  EXPECT_NEAR(anchor.y, 0.1, 1e-12);
  EXPECT_FALSE(T(a)->GetScale()->HasKeys()) << "a static scale at time 0 stays static";
  EXPECT_EQ(g_asked, 0);

  // Past the opposite edge: a negative x scale, y still 1.
  recorder.heard.clear();
  const POINT again = canvas.CompositionToClient(canvas.GetHandlePoint(6, 0, a));
  // The rectangle is now about 180 pixels wide, so this goes 45 beyond its left edge and the scale
  // comes to about -0.1 / 0.3.
  Drag(again, POINT{again.x - 180 - 45, again.y});
  EXPECT_LT(T(a)->GetScale()->ValueAt(0).x, 0);
  EXPECT_NEAR(T(a)->GetScale()->ValueAt(0).y, 1, 1e-12);
  ExpectOneStepFirst(L"Change object scale");
}

TEST_F(ANCanvasTransformTest, RotationHandleTurnsAndKeysAtALaterTime) {
  Select(a);
  ANPropertyNumber* rotation = T(a)->GetRotation();
  // One key is enough to make the rotation animated, so the drag must add a key and ask nothing.
  rotation->AddKey(0, 0);
  composition->currentTime = 1000;
  recorder.time = 1000;
  // The rectangle read below is recorded when the handle is drawn, so the canvas must repaint with
  // the new selection and time first.
  canvas.Refresh(true);
  Pump();
  const RECT r = canvas.RotationHandleRect();
  ASSERT_GT(r.right, r.left) << "the rotation handle was drawn";
  const POINT from{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // The handle sits above the anchor; the pointer taken to the anchor's
  // right turns the object a quarter clockwise.
  const POINT anchor = canvas.CompositionToClient(AnchorMarkerPoint(a, 1000));
  EXPECT_LT(from.y, anchor.y);
  Send(WM_LBUTTONDOWN, from);
  // Up and to the right, 45 degrees from the start; the next move adds another 45. Going in two
  // steps keeps each turn small, so its direction is plain.
  Send(WM_MOUSEMOVE, POINT{anchor.x + 60, anchor.y - 60});
  Send(WM_MOUSEMOVE, POINT{anchor.x + 100, anchor.y});
  Send(WM_LBUTTONUP, POINT{anchor.x + 100, anchor.y});
  ExpectOneStepFirst(L"Rotate an object");
  EXPECT_DOUBLE_EQ(recorder.First(5001)->rotation, 0) << "announced before the model changed";
  EXPECT_NEAR(rotation->ValueAt(1000), 90, 1e-9);
  EXPECT_DOUBLE_EQ(rotation->ValueAt(0), 0) << "the key at 0 stays";
  ANKey<double>* key = rotation->FindKey(1000);
  ASSERT_NE(key, nullptr) << "an animated rotation gets a key at the current time";
  EXPECT_TRUE(key->flags & AN_KEY_SELECTED);
  EXPECT_EQ(composition->editProperty, rotation);
  EXPECT_EQ(g_asked, 0) << "a track with keys is not asked about";
}

TEST_F(ANCanvasTransformTest, MoveAtALaterTimeAsksOnceThenKeysOrChangesTheStaticValue) {
  composition->currentTime = 2000;
  recorder.time = 2000;
  const POINT centre = canvas.CompositionToClient(ANPoint{-0.3, 0});
  // A is not selected beforehand: the press on it both selects it and starts the move.
  Drag(centre, POINT{centre.x + 45, centre.y});
  ExpectOneStepFirst(L"Move object");
  EXPECT_EQ(g_asked, 1) << "asked for the static position at 2 s";
  ANPropertyPoint* position = T(a)->GetPosition();
  ASSERT_EQ(position->track.KeyCount(), 2) << "Enable: a key at 0 with the old value, one at 2 s";
  EXPECT_NEAR(position->ValueAt(0).x, -0.3, 1e-12);
  EXPECT_NEAR(position->ValueAt(2000).x, -0.2, 1e-9);
  EXPECT_TRUE(position->FindKey(2000)->flags & AN_KEY_SELECTED);
  const Heard* changed = recorder.First(5014);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->wParam, reinterpret_cast<WPARAM>(a)) << "5014 names the object";

  // Another object at another time: not asked again, its static value moves.
  recorder.heard.clear();
  composition->currentTime = 3000;
  const POINT other = canvas.CompositionToClient(ANPoint{0.35, 0.1});
  Drag(other, POINT{other.x, other.y + 45});
  EXPECT_EQ(g_asked, 1) << "once per run";
  EXPECT_FALSE(T(b)->GetPosition()->HasKeys());
  // No key is made, so the new value, 0.1 + 0.1, holds for all times and not only at 3 s.
  EXPECT_NEAR(T(b)->GetPosition()->track.value.y, 0.2, 1e-9);
  ExpectOneStepFirst(L"Move object");
}

// Each object's new key becomes the only selected key in turn, the move
// list running from the last object to the first: the first object's key
// is left alone selected.
TEST_F(ANCanvasTransformTest, KeyedMoveOfTwoLeavesTheFirstObjectsKeyAloneSelected) {
  // Both positions get keys at 0 and 3000 that differ only in y, so x is constant over time and
  // the sideways drag can be checked against the old x.
  for (ANObject* o : {a, b}) {
    ANPropertyPoint* p = T(o)->GetPosition();
    p->AddKey(0, p->track.value);
    p->AddKey(3000, ANPoint{p->track.value.x, p->track.value.y + 0.3});
  }
  // A key selected beforehand, to show that the move clears it.
  T(b)->GetPosition()->track.keys->flags |= AN_KEY_SELECTED;
  a->isSelected = b->isSelected = 1;
  composition->currentTime = 1000;
  const POINT grab = canvas.CompositionToClient(T(a)->GetPosition()->ValueAt(1000));
  Drag(grab, POINT{grab.x + 45, grab.y});
  ANKey<ANPoint>* ka = T(a)->GetPosition()->FindKey(1000);
  ANKey<ANPoint>* kb = T(b)->GetPosition()->FindKey(1000);
  ASSERT_NE(ka, nullptr);
  ASSERT_NE(kb, nullptr);
  EXPECT_TRUE(ka->flags & AN_KEY_SELECTED);
  EXPECT_FALSE(kb->flags & AN_KEY_SELECTED);
  EXPECT_FALSE(T(b)->GetPosition()->track.keys->flags & AN_KEY_SELECTED) << "the other keys are deselected";
  EXPECT_EQ(g_asked, 0);
  // B follows although the press was on A, since the whole selection moves.
  EXPECT_NEAR(kb->value.x - 0.35, 0.1, 1e-9) << "both moved";
  ExpectOneStepFirst(L"Move object");
}

TEST_F(ANCanvasTransformTest, DontEnableLeavesTheValueStatic) {
  g_answer = false;
  composition->currentTime = 1500;
  const POINT centre = canvas.CompositionToClient(ANPoint{-0.3, 0});
  // 90 pixels are 0.2 units, taking y from 0 to 0.2.
  Drag(centre, POINT{centre.x, centre.y + 90});
  EXPECT_EQ(g_asked, 1);
  EXPECT_FALSE(T(a)->GetPosition()->HasKeys());
  EXPECT_NEAR(T(a)->GetPosition()->track.value.y, 0.2, 1e-9);
}

TEST_F(ANCanvasTransformTest, ChildMovesInItsParentsSpaceAndWithASelectedParent) {
  // B becomes A's child; A is turned a quarter and scaled twice.
  T(a)->GetRotation()->track.value = 90;
  T(a)->GetScale()->track.value = ANPoint{2, 2};
  T(b)->SetParent(T(a), 0);
  // Read after SetParent, so the comparison does not depend on what that call does to the child's
  // position.
  const ANPoint childBefore = T(b)->GetPosition()->track.value;
  const ANPoint shownBefore = AnchorMarkerPoint(b, 0);
  // B alone: on screen it follows the pointer.
  composition->SetEditMode(b, 0);
  const POINT from = canvas.CompositionToClient(shownBefore);
  Drag(from, POINT{from.x + 45, from.y});
  const ANPoint shownAfter = AnchorMarkerPoint(b, 0);
  EXPECT_NEAR(shownAfter.x - shownBefore.x, 0.1, 1e-9);
  EXPECT_NEAR(shownAfter.y - shownBefore.y, 0, 1e-9);
  const ANPoint childAfter = T(b)->GetPosition()->track.value;
  EXPECT_NEAR(childAfter.x - childBefore.x, 0, 1e-9) << "in the turned parent's space";
  // The drag of (0.1, 0) turned back by 90 degrees is (0, -0.1), and the parent's scale of 2
  // halves it to -0.05.
  EXPECT_NEAR(childAfter.y - childBefore.y, -0.05, 1e-9);

  // Both selected: only the parent's position changes.
  a->isSelected = b->isSelected = 1;
  const ANPoint parentBefore = T(a)->GetPosition()->track.value;
  const ANPoint childNow = T(b)->GetPosition()->track.value;
  // The press is on the child, yet the parent is the one to move: the child is carried along with
  // it, and moving both would shift the child twice.
  const POINT grab = canvas.CompositionToClient(AnchorMarkerPoint(b, 0));
  Drag(grab, POINT{grab.x, grab.y + 45});
  EXPECT_NEAR(T(a)->GetPosition()->track.value.y - parentBefore.y, 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(T(b)->GetPosition()->track.value.x, childNow.x);
  EXPECT_DOUBLE_EQ(T(b)->GetPosition()->track.value.y, childNow.y);
}

TEST_F(ANCanvasTransformTest, NudgeAndStackingOrder) {
  Select(a);
  composition->currentTime = 0;
  canvas.NudgeSelection(1, 0, true);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Change object position");
  // One nudge is one pixel of the canvas, so the step in composition units depends on the window's
  // height, 450.
  EXPECT_NEAR(T(a)->GetPosition()->track.value.x, -0.3 + 1.0 / 450, 1e-12);
  recorder.heard.clear();
  canvas.ArrangeSelection(false, true);
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.First(5001)->step, L"Send to Back");
  EXPECT_EQ(composition->objects, b) << "the front of the list is the top";
  // The list was A, B in the order they were appended; sending A to the back leaves B in front and
  // A last.
  EXPECT_EQ(b->NextObject(), a);
}

}  // namespace
