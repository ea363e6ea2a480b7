// The motion path's position keys on the canvas: where a key and its
// handles show, which of them a click grabs, and the gestures over them
// (select, drag a key, drag a handle, remove with the right button), each
// announced as one undo step before the model changes.
#include "canvas/ANCanvasMotionPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace {

// Empties the thread's queue and returns at once when nothing is left, since PeekMessageW does not
// wait. Notifications that were posted rather than sent reach the recorder only through this loop.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Parent space to client pixels: 100 pixels to a unit, origin at (400, 200).
ANMotionPathMapping PlainMapping() {
  ANMotionPathMapping m;
  // The scale has to come before the translation so that the origin stays in pixels: parent point
  // (1, 0) gives 1 * 100 + 400 = 500 and 0 * 100 + 200 = 200.
  m.view.Scale(100, 100);
  m.view.Translate(400, 200);
  return m;
}

// Three keys at x = 0, 1, 2 (client 400, 500, 600; y 200). The middle key
// has an in handle (-0.3, 0.2) and an out handle (0.3, -0.2); the first an
// out handle (0.4, 0); the last none.
struct Track {
  Track() {
    k0 = t.AddKey(0, ANPoint{0, 0});
    k1 = t.AddKey(1000, ANPoint{1, 0});
    k2 = t.AddKey(2000, ANPoint{2, 0});
    // Handles are offsets from their key's value, not points of their own: (0.4, 0) on the key at
    // x = 0 shows at client 400 + 0.4 * 100 = 440. The handles not set here must start at zero,
    // which counts as having none.
    k0->nextHandleValue = ANPoint{0.4, 0};
    k1->prevHandleValue = ANPoint{-0.3, 0.2};
    k1->nextHandleValue = ANPoint{0.3, -0.2};
  }
  ANKeyTrack<ANPoint> t;
  ANKey<ANPoint>* k0;
  ANKey<ANPoint>* k1;
  ANKey<ANPoint>* k2;
};

TEST(MotionPathGeometry, KeyAndHandlePointsGoThroughParentAndView) {
  Track track;
  ANMotionPathMapping m = PlainMapping();
  struct Case {
    const char* what;
    ANKey<ANPoint>* key;
    int part;
    POINT expected;
  } cases[] = {
      {"a key's own point", track.k1, kMotionKeyPart, {500, 200}},
      {"the in handle: value plus its offset", track.k1, kMotionInHandle, {470, 220}},
      {"the out handle", track.k1, kMotionOutHandle, {530, 180}},
      {"an out handle along x", track.k0, kMotionOutHandle, {440, 200}},
  };
  for (const Case& c : cases) {
    const POINT p = MotionKeyPoint(*c.key, c.part, m);
    EXPECT_EQ(p.x, c.expected.x) << c.what;
    EXPECT_EQ(p.y, c.expected.y) << c.what;
  }
  // A parent moved by (0.5, 1) moves every point by 50, 100 pixels.
  m.parent.Translate(0.5, 1);
  // The parent applies before the view. The out handle lies at (1 + 0.3, 0 - 0.2) = (1.3, -0.2),
  // the parent takes it to (1.8, 0.8), and the view gives 1.8 * 100 + 400 = 580 and 0.8 * 100 +
  // 200 = 280.
  const POINT moved = MotionKeyPoint(*track.k1, kMotionOutHandle, m);
  EXPECT_EQ(moved.x, 580);
  EXPECT_EQ(moved.y, 280);

  EXPECT_FALSE(KeyHasHandle(*track.k0, kMotionInHandle)) << "a zero offset is no handle";
  EXPECT_TRUE(KeyHasHandle(*track.k0, kMotionOutHandle));
  EXPECT_FALSE(KeyHasHandle(*track.k2, kMotionOutHandle));
}

// The rows fix when a handle can be grabbed: an in handle when its own key or the key before is
// selected, an out handle when its own key or the key after is. The radius is inclusive: (503,
// 204) is sqrt(9 + 16) = 5 pixels from the middle key and hits, while (500, 206) is 6 away and
// misses.
TEST(MotionPathGeometry, HitTestTable) {
  struct Case {
    const char* what;
    uint64_t selected;  // bit n: key n selected
    POINT point;
    int key;  // -1: nothing hit
    int part;
  } cases[] = {
      {"a key's point, nothing selected", 0, {501, 201}, 1, kMotionKeyPart},
      {"just outside the radius of 5", 0, {500, 206}, -1, 0},
      {"on the radius (3, 4)", 0, {503, 204}, 1, kMotionKeyPart},
      {"a handle of an unselected key and neighbours is not grabbed", 0, {470, 220}, -1, 0},
      {"the in handle of the selected key", 2, {470, 220}, 1, kMotionInHandle},
      {"the out handle of the selected key", 2, {530, 180}, 1, kMotionOutHandle},
      {"the in handle when the key before is selected", 1, {470, 220}, 1, kMotionInHandle},
      {"not the out handle when only the key before is selected", 1, {530, 180}, -1, 0},
      {"the out handle when the key after is selected", 4, {530, 180}, 1, kMotionOutHandle},
      {"not the in handle when only the key after is selected", 4, {470, 220}, -1, 0},
      {"the first key's out handle when the second is selected", 2, {440, 200}, 0, kMotionOutHandle},
      {"a key's point before its handles", 7, {600, 200}, 2, kMotionKeyPart},
  };
  for (const Case& c : cases) {
    // A new track for each row, so no selection flag carries over from the row before.
    Track track;
    ANKey<ANPoint>* keys[3] = {track.k0, track.k1, track.k2};
    for (int i = 0; i < 3; ++i) keys[i]->flags = (c.selected >> i) & 1 ? AN_KEY_SELECTED : 0;
    int part = -1;
    ANKey<ANPoint>* hit = HitTestMotionTrack(track.t, PlainMapping(), c.point, 5, &part);
    // A row that expects a miss ends here: its key of -1 must not index the array below, and the
    // part is left unchecked.
    if (c.key < 0) {
      EXPECT_EQ(hit, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(hit, keys[c.key]) << c.what;
    EXPECT_EQ(part, c.part) << c.what;
  }
}

struct Heard {
  UINT code;
  std::wstring step;
  ANPoint key;  // the watched key's value at that moment
};

// Keeps the hooked notifications in order of arrival, each with the watched key's value read
// during the call. A 5001 that still carries the old value shows that the step was announced
// before the model changed.
class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L"", watched ? watched->value : ANPoint{}};
    // Only for 5001 is wParam taken as the step's text. It is copied into the string, so the
    // record does not depend on how long the sender keeps that text.
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  // Not owned. It must be null or point at a live key whenever a notification can arrive, because
  // OnNotify reads through it.
  ANKey<ANPoint>* watched = nullptr;
  std::vector<Heard> heard;
};

class MotionKeysOnCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    object = Add(L"A");
    other = Add(L"B");
    position = object->GetTransform()->GetPosition();
    k0 = position->AddKey(0, ANPoint{-0.4, -0.2});
    k1 = position->AddKey(1000, ANPoint{0, 0.2});
    k2 = position->AddKey(2000, ANPoint{0.4, -0.2});
    k1->prevHandleValue = ANPoint{-0.1, 0};
    k1->nextHandleValue = ANPoint{0.1, 0};
    // Both keys start with automatic handles so that the handle drag can show one key losing the
    // flag while its neighbour keeps it.
    k1->flags = AN_KEY_AUTO_HANDLES;
    k0->flags = AN_KEY_AUTO_HANDLES;
    // Mode 0 on A makes it the selected object. The click and drag tests depend on this, as they
    // do not select A themselves.
    composition->SetEditMode(object, 0);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    // The 800 by 450 client area has the composition's 16:9 shape, which gives the 450 pixels per
    // unit used in the drag tests. For a child window the menu argument carries the control id,
    // and this 100 must match the one given to Attach.
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    // Codes outside this list never reach the recorder, so a test that counts another code has to
    // add it here first. The tests also read heard[0] without clearing, so set-up must not cause
    // any of these codes.
    for (UINT code : {3u, 5001u, 5005u, 5006u}) AddCommandHook(&dialog, code, &recorder);
    Pump();
  }
  void TearDown() override {
    // gtest calls TearDown even when an ASSERT in SetUp has failed, so the dialog may have no
    // window yet. Pumping afterwards keeps leftover messages of this test out of the next one.
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  ANObject* Add(const wchar_t* name) {
    auto* shape = new ANObjectRectangle(name, ANPoint{0, 0});
    shape->SetSize(0.1, 0.1);
    composition->AppendObject(shape);
    return shape;
  }
  void Send(UINT message, POINT p, WPARAM keys = 0) {
    // SendMessageW returns only after the canvas has handled the message, so the model can be
    // checked on the next line. Only posted notifications need Pump().
    SendMessageW(canvas.Window(), message, keys, MAKELPARAM(p.x, p.y));
  }
  void Drag(POINT from, POINT to) {
    Send(WM_LBUTTONDOWN, from, MK_LBUTTON);
    // Whole-number steps that still end exactly on the target: a way of 45 pixels goes 11, 22, 33,
    // 45, because the last division, by 4 of 4, leaves no remainder.
    for (int i = 1; i <= 4; ++i)
      Send(WM_MOUSEMOVE, POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}, MK_LBUTTON);
    Send(WM_LBUTTONUP, to);
  }
  POINT At(const ANPoint& p) { return canvas.CompositionToClient(p); }
  int SelectedKeys() {
    int n = 0;
    for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next) n += (k->flags & AN_KEY_SELECTED) ? 1 : 0;
    return n;
  }

  ANProject project;
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  ANObject* other = nullptr;
  ANPropertyPoint* position = nullptr;
  ANKey<ANPoint>* k0 = nullptr;
  ANKey<ANPoint>* k1 = nullptr;
  ANKey<ANPoint>* k2 = nullptr;
  // Members are destroyed in reverse order, so the canvas goes before the dialog and the project
  // it was given. The recorder goes first of all, which is why TearDown destroys the window
  // beforehand.
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

TEST_F(MotionKeysOnCanvas, ClickSelectsAKeyAloneAndShiftAddsIt) {
  // Another key is selected first, so that there is a selection for the plain click to clear.
  k2->flags |= AN_KEY_SELECTED;
  Send(WM_LBUTTONDOWN, At(k0->value), MK_LBUTTON);
  Send(WM_LBUTTONUP, At(k0->value));
  EXPECT_TRUE(k0->flags & AN_KEY_SELECTED);
  EXPECT_FALSE(k2->flags & AN_KEY_SELECTED) << "without Shift the key is the only selected one";
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.heard[0].step, L"Select animation key");
  EXPECT_TRUE(object->isSelected) << "the click did not go on to the objects";
  EXPECT_FALSE(other->isSelected);

  // Shift held (the canvas reads the key's state): added to the selection.
  INPUT shift[2] = {};
  shift[0].type = shift[1].type = INPUT_KEYBOARD;
  shift[0].ki.wVk = shift[1].ki.wVk = VK_SHIFT;
  shift[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // Press and release go out in separate calls so that both mouse messages arrive while Shift is
  // down.
  SendInput(1, &shift[0], sizeof(INPUT));
  Send(WM_LBUTTONDOWN, At(k2->value), MK_LBUTTON | MK_SHIFT);
  Send(WM_LBUTTONUP, At(k2->value));
  // SendInput changes the real keyboard state, so the release must be reached on every path. An
  // ASSERT placed between press and release could leave Shift held for the tests that follow.
  SendInput(1, &shift[1], sizeof(INPUT));
  EXPECT_EQ(SelectedKeys(), 2) << "Shift keeps the other keys selected";
}

TEST_F(MotionKeysOnCanvas, DragMovesTheSelectedKeysAsOneStepAnnouncedFirst) {
  k1->flags |= AN_KEY_SELECTED;
  k2->flags |= AN_KEY_SELECTED;
  recorder.watched = k1;
  const ANPoint before1 = k1->value, before2 = k2->value, before0 = k0->value;
  const POINT from = At(k1->value);
  Drag(from, POINT{from.x + 45, from.y - 18});
  ASSERT_EQ(recorder.Count(5001), 1) << "one step for the whole drag";
  EXPECT_EQ(recorder.heard[0].step, L"Change animation keys position");
  EXPECT_DOUBLE_EQ(recorder.heard[0].key.x, before1.x) << "announced before the key moved";
  const double ppu = 450.0;  // pixels per composition unit at this size
  // 45 / 450 = 0.1 and -18 / 450 = -0.04, so the key goes from (0, 0.2) to (0.1, 0.16).
  EXPECT_NEAR(k1->value.x - before1.x, 45 / ppu, 1e-9);
  EXPECT_NEAR(k1->value.y - before1.y, -18 / ppu, 1e-9);
  EXPECT_NEAR(k2->value.x - before2.x, 45 / ppu, 1e-9) << "every selected key moves";
  EXPECT_DOUBLE_EQ(k0->value.x, before0.x) << "an unselected key stays";
  EXPECT_GE(recorder.Count(5005), 1);
  EXPECT_DOUBLE_EQ(object->GetTransform()->GetPosition()->track.value.x, 0) << "the object's static value stays";
}

TEST_F(MotionKeysOnCanvas, DraggingAHandleTurnsOffOnlyThatKeysAutomaticHandles) {
  // Needed for the grab: a handle answers the pointer only while its own key or the right
  // neighbour is selected.
  k1->flags |= AN_KEY_SELECTED;
  const ANPoint out = ANPoint{k1->value.x + k1->nextHandleValue.x, k1->value.y + k1->nextHandleValue.y};
  const ANPoint inBefore = k1->prevHandleValue;
  const POINT from = At(out);
  Drag(from, POINT{from.x + 9, from.y + 27});
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.heard[0].step, L"Change control point position");
  // The drag changes the stored offset, not a point: 0.1 + 9 / 450 = 0.12 across and 0 + 27 / 450
  // = 0.06 down.
  EXPECT_NEAR(k1->nextHandleValue.x, 0.1 + 9 / 450.0, 1e-9);
  EXPECT_NEAR(k1->nextHandleValue.y, 27 / 450.0, 1e-9);
  EXPECT_DOUBLE_EQ(k1->prevHandleValue.x, inBefore.x) << "the other handle does not change";
  EXPECT_DOUBLE_EQ(k1->prevHandleValue.y, inBefore.y);
  EXPECT_FALSE(k1->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_TRUE(k0->flags & AN_KEY_AUTO_HANDLES) << "the neighbour keeps its automatic handles";
  EXPECT_DOUBLE_EQ(k1->value.x, 0) << "the key itself stays";
}

TEST_F(MotionKeysOnCanvas, RightButtonRemovesTheKeyUnderThePointer) {
  const POINT p = At(k1->value);
  // No key is selected here: the right button removes what lies under the pointer, whatever the
  // selection.
  Send(WM_RBUTTONDOWN, p);
  Pump();
  EXPECT_EQ(position->track.KeyCount(), 2);
  // From here on k1 is only passed along to be looked up; the test does not read through it after
  // the removal.
  EXPECT_FALSE(position->track.Contains(k1));
  ASSERT_EQ(recorder.Count(5001), 1);
  EXPECT_EQ(recorder.heard[0].step, L"Remove animation key");
  EXPECT_EQ(canvas.RemoveMotionKeyAt(POINT{5, 5}), false) << "nothing there";
}

TEST_F(MotionKeysOnCanvas, AShapeInPathEditingTakesTheClicksBeforeKeysOfOthers) {
  // B is edited (mode 2) while A stays selected with its keys.
  composition->SetEditMode(other, 2);
  // Set after the mode change, so that A counts as selected whatever SetEditMode did to the
  // selection. The refusal below then comes from B's path editing and not from A being unselected.
  object->isSelected = 1;
  EXPECT_FALSE(canvas.HitTestMotionKey(At(k0->value)));
  EXPECT_FALSE(canvas.RemoveMotionKeyAt(At(k0->value)));
  EXPECT_EQ(position->track.KeyCount(), 3);
  // A refused removal must announce nothing, or the undo list would gain a step without a change.
  EXPECT_EQ(recorder.Count(5001), 0);
}

TEST_F(MotionKeysOnCanvas, AParentedObjectsKeyIsFoundWhereTheOverlayDrawsIt) {
  // B moved by (0.2, 0.1) becomes A's parent; A's keys show shifted.
  other->GetTransform()->GetPosition()->track.value = ANPoint{0.2, 0.1};
  object->GetTransform()->parent = other->GetTransform();
  ANMatrix parent;
  ComposeObjectMatrix(other->GetTransform(), 0, &parent);
  // The parent shifts k2 from (0.4, -0.2) to (0.6, -0.1), which is 90 and 45 pixels away on the
  // canvas and so well apart from the key's own value.
  ANPoint shown = k2->value;
  parent.TransformPoint(&shown);
  // The miss is tried first because a hit removes the key, and the second call needs it still
  // there.
  EXPECT_FALSE(canvas.RemoveMotionKeyAt(At(k2->value))) << "not at the key's own value";
  ASSERT_TRUE(position->track.Contains(k2));
  EXPECT_TRUE(canvas.RemoveMotionKeyAt(At(shown)));
  EXPECT_FALSE(position->track.Contains(k2));
}

}  // namespace
