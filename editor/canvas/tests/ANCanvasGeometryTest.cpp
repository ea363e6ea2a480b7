// The canvas's arithmetic by tables: the view transform at each zoom and
// client size (the sizes of one layout at 96, 144 and 192 DPI), hit testing
// (selected objects first, list order, hidden, locked, inactive and nested
// objects, handles by the character width), the cursor of each handle, the
// render rectangle, the wheel zoom, the onion-skin frame choice and the
// footage records of a drop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "canvas/ANCanvasGeometry.h"
#include "canvas/ANCompositionView.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// A 16:9 composition of 5 s at 25 fps, active in its project.
struct Scene {
  // The composition is created on the heap and handed to the project. The tests keep the raw
  // pointer for access only and delete neither it nor the objects they append.
  Scene() {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
  }
  // A rectangle of the size centred at the point (composition units),
  // appended at the back of the list.
  ANObject* Add(const wchar_t* name, double x, double y, double w, double h) {
    auto* shape = new ANObjectRectangle(name, ANPoint{x, y});
    shape->SetSize(w, h);
    // The path runs from (0, 0) to (w, h): the anchor at its middle.
    shape->GetTransform()->GetAnchor()->track.value = ANPoint{w / 2, h / 2};
    composition->AppendObject(shape);
    return shape;
  }
  ANProject project;
  ANComposition* composition = nullptr;
};

// The aspect is fixed at 16:9 to match Scene. The preview scale keeps its default, and only the
// render test sets it.
ANCanvasView View(int width, int height, double zoom = 1, double ox = 0, double oy = 0) {
  ANCanvasView v;
  v.aspect = 16.0 / 9;
  v.width = width;
  v.height = height;
  v.zoom = zoom;
  v.offsetX = ox;
  v.offsetY = oy;
  return v;
}

// The rows follow one rule: a unit is min(height, width / aspect) x zoom pixels, measured from the
// canvas centre plus the offsets. At 1000 x 450 that is min(450, 562.5) = 450, so the left edge at
// -8/9 lands on 500 - 400 = 100.
TEST(ANCanvasGeometryTest, ViewMapsCompositionToClientAtEachZoomAndSize) {
  const double c = 16.0 / 9;
  struct Row {
    int width, height;
    double zoom, ox, oy;
    ANPoint point;
    POINT expected;
    const char* fault;
  } rows[] = {
      {1600, 900, 1, 0, 0, {0, 0}, {800, 450}, "the centre maps to the canvas centre"},
      {1600, 900, 1, 0, 0, {-c / 2, -0.5}, {0, 0}, "the frame's top-left at the fitted rectangle's"},
      {800, 450, 1, 0, 0, {c / 2, 0.5}, {800, 450}, "96 DPI: the bottom-right corner"},
      {1200, 675, 1, 0, 0, {c / 2, 0.5}, {1200, 675}, "144 DPI: the same layout, scaled"},
      {1600, 900, 1, 0, 0, {c / 2, 0.5}, {1600, 900}, "192 DPI: the same layout, scaled"},
      {1000, 450, 1, 0, 0, {-c / 2, -0.5}, {100, 0}, "a wider canvas leaves equal bars left and right"},
      {1000, 450, 1, 0, 0, {c / 2, 0.5}, {900, 450}, "the right bar"},
      {800, 900, 1, 0, 0, {-c / 2, -0.5}, {0, 225}, "a taller canvas leaves bars above and below"},
      {1600, 900, 2, 0, 0, {0, 0}, {800, 450}, "zoom keeps the centre"},
      {1600, 900, 2, 0, 0, {-c / 4, -0.25}, {0, 0}, "zoom 2 doubles the distances from the centre"},
      {1600, 900, 0.5, 0, 0, {-c / 2, -0.5}, {400, 225}, "zoom 0.5 halves them"},
      {1600, 900, 1, 30, -20, {0, 0}, {830, 430}, "the offsets move the frame in pixels"},
      {1600, 900, 0.015, 0, 0, {c / 2, 0.5}, {812, 457}, "the smallest zoom"},
  };
  for (const Row& r : rows) {
    const ANCanvasView v = View(r.width, r.height, r.zoom, r.ox, r.oy);
    // Client points are whole pixels, rounded to the nearest. At zoom 0.015 a unit is 13.5 pixels,
    // so y 0.5 gives 450 + 6.75 = 456.75 and is expected as 457.
    const POINT p = CompositionToClient(v, r.point);
    EXPECT_EQ(p.x, r.expected.x) << r.fault;
    EXPECT_EQ(p.y, r.expected.y) << r.fault;
    const ANPoint back = ClientToComposition(v, p.x, p.y);
    // Back within the rounding of a pixel.
    ANMatrix m;
    BuildViewMatrix(v, &m);
    // The first matrix element is the number of pixels in a unit, so its inverse is one pixel in
    // composition units. The tolerance grows as the zoom shrinks: about 0.074 at zoom 0.015.
    const double pixel = 1.0 / m.m[0];
    EXPECT_NEAR(back.x, r.point.x, pixel) << r.fault;
    EXPECT_NEAR(back.y, r.point.y, pixel) << r.fault;
  }
  // A degenerate view is the identity rather than a division by zero.
  for (ANCanvasView v : {View(0, 900), View(1600, 0)}) {
    const POINT p = CompositionToClient(v, ANPoint{3, 4});
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
  }
  ANCanvasView flat = View(1600, 900);
  // The aspect is a divisor too, so 0 has to take the same way out as an empty canvas.
  flat.aspect = 0;
  EXPECT_EQ(CompositionToClient(flat, ANPoint{3, 4}).x, 3);
}

TEST(ANCanvasGeometryTest, RenderRectangleIsTheVisiblePartAtThePreviewScale) {
  struct Row {
    ANCanvasView view;
    double scale;
    int width, height, left, top;
    const char* fault;
  } rows[] = {
      {View(1600, 900), 1, 1600, 900, 0, 0, "the whole frame fits"},
      {View(1000, 450), 1, 800, 450, 100, 0, "the bars are not rendered"},
      {View(1600, 900, 4), 1, 1600, 900, 0, 0, "an overhanging frame renders no more than the canvas"},
      {View(1600, 900, 4), 0.5, 800, 450, 0, 0, "half quality renders half the pixels"},
      {View(1600, 900, 1, 1700, 0), 1, 0, 0, 0, 0, "a frame wholly outside renders nothing"},
      {View(1600, 900, 0.5), 1, 800, 450, 400, 225, "a smaller frame renders its own size"},
  };
  // The row is taken by value because the preview scale is written into its view.
  for (Row r : rows) {
    r.view.previewScale = r.scale;
    ANMatrix m;
    // No row expects -1, so a size that BuildRenderMatrix fails to write shows up.
    int w = -1, h = -1, l = -1, t = -1;
    BuildRenderMatrix(r.view, &m, &w, &h, &l, &t);
    EXPECT_EQ(w, r.width) << r.fault;
    EXPECT_EQ(h, r.height) << r.fault;
    // When nothing is rendered only the size is checked, as a position has no meaning for an empty
    // image.
    if (w > 0) {
      EXPECT_EQ(l, r.left) << r.fault;
      EXPECT_EQ(t, r.top) << r.fault;
      // The visible top-left composition point lands on the image's origin.
      const ANPoint corner = ClientToComposition(r.view, l, t);
      // TransformPoint changes the point in place, so it works on a copy.
      ANPoint p = corner;
      m.TransformPoint(&p);
      EXPECT_NEAR(p.x, 0, 1e-6) << r.fault;
      EXPECT_NEAR(p.y, 0, 1e-6) << r.fault;
    }
  }
}

// A covers x from -0.2 to 0.2 and B from -0.1 to 0.3. So 0.1 lies in both, 0.28 in B alone, and
// the nested frame from -0.7 to -0.5 touches neither.
TEST(ANCanvasGeometryTest, HitTestFindsSelectedObjectsFirstThenTheFrontmost) {
  // At 1600 x 900 one composition unit is 900 pixels; the overlap of A
  // (front) and B (behind) lies around x = 0.1.
  const ANCanvasView v = View(1600, 900);
  ANMatrix m;
  BuildViewMatrix(v, &m);
  const POINT overlap = CompositionToClient(v, ANPoint{0.1, 0});
  const POINT onlyB = CompositionToClient(v, ANPoint{0.28, 0});
  const POINT outside = CompositionToClient(v, ANPoint{-0.7, 0.4});
  // Just beyond the selected B's top-right corner (0.3, -0.2), within a
  // character width but outside its quad.
  const POINT nearCorner = CompositionToClient(v, ANPoint{0.3 + 4.0 / 900, -0.2 - 4.0 / 900});
  // The objects are built anew for each row, so the table names them by number instead of by
  // pointer.
  struct Row {
    const char* fault;
    int select;  // 0 none, 1 A, 2 B
    uint32_t flagsA;
    int32_t startA;
    POINT point;
    int radius;
    int expected;  // 0 none, 1 A, 2 B, 3 the nested composition
  } rows[] = {
      {"between two unselected objects the earlier in the list wins", 0, 0, 0, overlap, 6, 1},
      {"a selected object under an unselected one is hit first", 2, 0, 0, overlap, 6, 2},
      {"a hidden object is never hit", 0, AN_OBJECT_HIDDEN, 0, overlap, 6, 2},
      {"a locked object is never hit", 0, AN_OBJECT_LOCKED, 0, overlap, 6, 2},
      {"a locked selected object is never hit", 1, AN_OBJECT_LOCKED, 0, overlap, 6, 2},
      {"an unselected object outside its time span is not hit", 0, 0, 3000, overlap, 6, 2},
      {"a selected object is hit outside its time span", 1, 0, 3000, overlap, 6, 1},
      {"the object behind is hit where it alone lies", 0, 0, 0, onlyB, 6, 2},
      {"empty canvas hits nothing", 0, 0, 0, outside, 6, 0},
      {"a selected object's handle is hit just outside its quad (96 DPI)", 2, 0, 0, nearCorner, 6, 2},
      {"the same at 144 DPI", 2, 0, 0, nearCorner, 9, 2},
      {"an unselected object has no handles", 0, 0, 0, nearCorner, 6, 0},
      {"a handle radius of less than the distance misses", 2, 0, 0, nearCorner, 4, 0},
      {"a nested composition is hit by its frame", 0, 0, 0, CompositionToClient(v, ANPoint{-0.6, 0}), 6, 3},
  };
  for (const Row& r : rows) {
    Scene s;
    ANObject* a = s.Add(L"A", 0, 0, 0.4, 0.4);
    ANObject* b = s.Add(L"B", 0.1, 0, 0.4, 0.4);
    // A nested 1:1 composition, drawn 0.2 wide around (-0.6, 0).
    auto* inner = new ANComposition(L"Inner", 5000, 1, 1, 25);
    s.project.AppendItem(inner);
    // The nested composition is placed in the scene through an object made for it. It is appended
    // last, behind A and B in the list.
    ANObject* nested = inner->CreateObject();
    if (ANTransform* t = nested->GetTransform()) {
      t->GetPosition()->track.value = ANPoint{-0.6, 0};
      t->GetScale()->track.value = ANPoint{0.2, 0.2};
    }
    s.composition->AppendObject(nested);
    a->flags = r.flagsA;
    a->start = r.startA;
    // At 1000 ms an A that starts at 0 is active, while one that starts at 3000 has not begun yet.
    s.composition->currentTime = 1000;
    if (r.select == 1) a->isSelected = 1;
    if (r.select == 2) b->isSelected = 1;
    // The order must match the numbers used in Row::expected: none, A, B, nested.
    ANObject* expected[] = {nullptr, a, b, nested};
    EXPECT_EQ(HitTestObject(s.composition, m, r.point.x, r.point.y, r.radius), expected[r.expected]) << r.fault;
  }
}

// The object is 360 x 180 pixels on the canvas, so neighbouring handles are at least 90 pixels
// apart. Even at radius 12 no other handle can answer for the one tested.
TEST(ANCanvasGeometryTest, HandlesAreCornersThenEdgeMiddlesWithinTheRadius) {
  Scene s;
  ANObject* o = s.Add(L"O", 0, 0, 0.4, 0.2);
  const ANCanvasView v = View(1600, 900);
  ANMatrix m;
  BuildViewMatrix(v, &m);
  ANPoint corners[4];
  o->GetCornersAt(0, corners);
  for (int radius : {6, 9, 12}) {
    for (int h = 0; h < 8; ++h) {
      const POINT p = CompositionToClient(v, HandlePoint(corners, h));
      EXPECT_EQ(HitTestObjectHandle(o, 0, m, p.x, p.y, radius), h) << "handle " << h;
      EXPECT_EQ(HitTestObjectHandle(o, 0, m, p.x + radius, p.y, radius), h) << "the radius is inclusive";
      // One more pixel down makes the distance the root of radius² + 1, just over the radius. A
      // square hit area would still accept this point, so the row holds the area to a circle.
      EXPECT_EQ(HitTestObjectHandle(o, 0, m, p.x + radius, p.y + 1, radius), -1) << "beyond the radius";
    }
  }
  // The corner order is left/top, left/bottom, right/bottom, right/top.
  EXPECT_LT(corners[0].x, corners[3].x);
  EXPECT_LT(corners[0].y, corners[1].y);
}

// The angle turns the handle's own direction in steps of 45 degrees, rounded to the nearest step,
// and opposite directions share a cursor. For handle 1, 22.4 keeps the diagonal and 22.5 moves on
// to west-east. Angles below 0 or above 360 wrap: -45 acts as 135 and 405 as 45. Mirroring swaps
// the two diagonals and leaves the edge cursors alone.
TEST(ANCanvasGeometryTest, CursorOfEachHandleFollowsTheAngle) {
  using C = ANCanvasCursor;
  const C nwse = kCanvasCursorNorthWestSouthEast, ns = kCanvasCursorNorthSouth,
          nesw = kCanvasCursorNorthEastSouthWest, we = kCanvasCursorWestEast;
  struct Row {
    int handle;
    double angle;
    bool mirrored;
    C expected;
  } rows[] = {
      {0, 0, false, nwse},  {2, 0, false, nwse},  {1, 0, false, nesw}, {3, 0, false, nesw},
      {4, 0, false, we},    {6, 0, false, we},    {5, 0, false, ns},   {7, 0, false, ns},
      {0, 45, false, ns},   {0, 90, false, nesw}, {0, 135, false, we}, {0, 180, false, nwse},
      {4, 45, false, nwse}, {5, 90, false, we},   {1, 22.4, false, nesw}, {1, 22.5, false, we},
      {0, -45, false, we},  {0, 405, false, ns},  {0, 0, true, nesw},  {4, 0, true, we},
      {-1, 0, false, kCanvasCursorArrow}, {8, 0, false, kCanvasCursorArrow},
  };
  for (const Row& r : rows)
    EXPECT_EQ(HandleCursor(r.handle, r.angle, r.mirrored), r.expected)
        << "handle " << r.handle << " at " << r.angle << (r.mirrored ? " mirrored" : "");
}

TEST(ANCanvasGeometryTest, ScreenAngleAddsAncestorsAndFlipsAtMirroredOnes) {
  Scene s;
  ANObject* parent = s.Add(L"P", 0, 0, 0.2, 0.2);
  ANObject* child = s.Add(L"C", 0, 0, 0.1, 0.1);
  parent->GetTransform()->GetRotation()->track.value = 30;
  child->GetTransform()->GetRotation()->track.value = 10;
  // The ancestors are followed through the transforms' parent links; both objects lie side by side
  // in the composition's list.
  child->GetTransform()->parent = parent->GetTransform();
  double angle = 0;
  // It starts as true so that the call has to clear it.
  bool mirrored = true;
  ObjectScreenAngle(child, 0, &angle, &mirrored);
  EXPECT_DOUBLE_EQ(angle, 40);
  EXPECT_FALSE(mirrored);
  parent->GetTransform()->GetScale()->track.value = ANPoint{-1, 1};
  ObjectScreenAngle(child, 0, &angle, &mirrored);
  // The child's 10 is negated at the mirrored parent before the parent's own 30 is added: -10 + 30
  // = 20.
  EXPECT_DOUBLE_EQ(angle, 20) << "the sum changes sign at a mirrored ancestor";
  EXPECT_TRUE(mirrored);
}

// The arguments are Shift, Ctrl and Space in that order. When several keys are held, only the
// first of them counts.
TEST(ANCanvasGeometryTest, ModifierTakesShiftThenCtrlThenSpace) {
  EXPECT_EQ(ChooseModifier(true, true, true), kCanvasModifierShift);
  EXPECT_EQ(ChooseModifier(false, true, true), kCanvasModifierCtrl);
  EXPECT_EQ(ChooseModifier(false, false, true), kCanvasModifierPan);
  EXPECT_EQ(ChooseModifier(false, false, false), kCanvasModifierNone);
}

TEST(ANCanvasGeometryTest, WheelZoomKeepsThePointUnderThePointer) {
  ANCanvasView v = View(1600, 900);
  const ANPoint before = ClientToComposition(v, 400, 300);
  // The last argument is the direction: 1 zooms in and doubles the zoom, 0 zooms out.
  ZoomViewAtPoint(&v, 400, 300, 1);
  EXPECT_DOUBLE_EQ(v.zoom, 2);
  const POINT after = CompositionToClient(v, before);
  // CompositionToClient rounds to whole pixels, so the point may come back one pixel off.
  EXPECT_NEAR(after.x, 400, 1);
  EXPECT_NEAR(after.y, 300, 1);
  v.zoom = 16;
  ZoomViewAtPoint(&v, 10, 10, 1);
  EXPECT_DOUBLE_EQ(v.zoom, 32);
  ZoomViewAtPoint(&v, 10, 10, 1);
  EXPECT_DOUBLE_EQ(v.zoom, 32) << "32 is the largest zoom";
  v.zoom = 0.02;
  // The step down is cut short at the limit instead of being refused: from 0.02 the zoom still
  // moves, to 0.015.
  ZoomViewAtPoint(&v, 10, 10, 0);
  EXPECT_DOUBLE_EQ(v.zoom, 0.015) << "0.015 is the smallest";
}

// A slot counts when it is filled and lies more than a millisecond before the time, and the latest
// such slot wins. The frame at 0 is the exception: at time 1 it is already chosen although it is
// only a millisecond away.
TEST(ANCanvasGeometryTest, OnionSkinChoosesThePreviousKeyframe) {
  const int32_t times[4] = {0, 1000, 2000, -1};
  // The last slot has no picture yet; its time of -1 must not make it a candidate.
  const bool filled[4] = {true, true, true, false};
  struct Row {
    double t;
    int expected;
    const char* fault;
  } rows[] = {
      {1500, 1, "between keys: the previous one"},
      {1000, 0, "on a key: the one before it"},
      {1001, 0, "within a millisecond of a key: still the one before"},
      {2500, 2, "after the last key: the last"},
      {0, -1, "at time 0 nothing is blended"},
      {1, 0, "just after 0: the frame at 0"},
  };
  for (const Row& r : rows) EXPECT_EQ(ChooseOnionSlot(times, filled, 4, r.t), r.expected) << r.fault;
  const bool empty[4] = {false, true, true, false};
  // Slots 1 and 2 are filled but lie after 500, so with slot 0 empty nothing is left to choose.
  EXPECT_EQ(ChooseOnionSlot(times, empty, 4, 500), -1) << "an empty slot 0 is not blended";
  const int32_t equal[3] = {500, 500, 900};
  const bool three[3] = {true, true, false};
  EXPECT_EQ(ChooseOnionSlot(equal, three, 3, 800), 1) << "equal times: the later slot";
}

// At 25 fps the frames are 40 ms apart. The times collected are those of the frames, not of the
// keys, so the key at 2001 is reported as 2000.
TEST(ANCanvasGeometryTest, OnionTimesAreTheKeyframesInFrameSteps) {
  Scene s;
  s.composition->SetDuration(3000);
  ANObject* o = s.Add(L"O", 0, 0, 0.2, 0.2);
  ANPropertyPoint* position = o->GetTransform()->GetPosition();
  position->AddKey(0, ANPoint{0, 0});
  position->AddKey(1000, ANPoint{0.1, 0});
  position->AddKey(2001, ANPoint{0.2, 0});
  int32_t times[15];
  const int n = CollectOnionTimes(s.composition, times, 15);
  // The array is not initialised and only the first n entries are written, so a wrong count has to
  // end the test before they are read.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(times[0], 0);
  EXPECT_EQ(times[1], 1000);
  EXPECT_EQ(times[2], 2000) << "a key within 1 ms of a frame makes it a keyframe";
  EXPECT_EQ(times[3], 3000) << "the duration itself is taken";
  EXPECT_TRUE(IsKeyframeTime(s.composition, 999, false));
  EXPECT_FALSE(IsKeyframeTime(s.composition, 1500, false));
  // The keys at 0, 1000 and 2001 now fall at 500, 1500 and 2501 of the composition.
  o->start = 500;
  EXPECT_TRUE(IsKeyframeTime(s.composition, 1500, false)) << "times are relative to each object's start";
  // With the last argument true, 1000 is a keyframe even though the object's own time is then 500,
  // where it has no key.
  EXPECT_TRUE(IsKeyframeTime(s.composition, 1000, true));
}

TEST(ANCanvasGeometryTest, FootageBlocksYieldTheirWholeRecords) {
  // The zeros leave record 1 empty and end every path written. The 100 bytes at the end are too
  // few for a fourth record.
  std::vector<uint8_t> block(kFootageRecordBytes * 3 + 100, 0);
  auto put = [&](int record, const wchar_t* path) {
    // The terminating zero is copied too, hence the + 1. The offset counts in bytes, as records
    // have a fixed size whatever the length of the path.
    memcpy(block.data() + record * kFootageRecordBytes, path, (wcslen(path) + 1) * sizeof(wchar_t));
  };
  put(0, L"C:\\media\\one.png");
  put(2, L"C:\\media\\three.wav");
  // A record without its terminating zero is cut, never read past.
  std::vector<uint8_t> full(kFootageRecordBytes, 'a');
  std::vector<std::wstring> got;
  // The callback stores each path as a wstring of its own, so nothing depends on the pointer after
  // the call.
  const int n = ForEachFootagePath(block.data(), block.size(), [&](const wchar_t* p) { got.push_back(p); });
  ASSERT_EQ(n, 2) << "the empty record and the partial tail give nothing";
  EXPECT_EQ(got[0], L"C:\\media\\one.png");
  EXPECT_EQ(got[1], L"C:\\media\\three.wav");
  got.clear();
  EXPECT_EQ(ForEachFootagePath(full.data(), full.size(), [&](const wchar_t* p) { got.push_back(p); }), 1);
  // Every byte is 'a', so no character in the record is zero. The path still counts as one, cut to
  // 259 characters to leave room for the terminator.
  EXPECT_EQ(got[0].size(), 259u);
  // One byte short of a record is no record at all.
  EXPECT_EQ(ForEachFootagePath(block.data(), kFootageRecordBytes - 1, [](const wchar_t*) {}), 0);
  // A null block gives nothing even when the size claims there is data.
  EXPECT_EQ(ForEachFootagePath(nullptr, 1040, [](const wchar_t*) {}), 0);
}

}  // namespace
