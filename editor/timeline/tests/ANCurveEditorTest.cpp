// The curve editor: its value axis, grid, labels and mark hit tests, the
// control-point rule, and the mouse on a graph without a window (keys
// selected, added and dragged, handles dragged and clamped).
#include "ANCurveEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ANTimelineRuler.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"

namespace {

ANPoint P(double x, double y) {
  ANPoint p;
  p.x = x;
  p.y = y;
  return p;
}

TEST(ANCurveEditorTest, ValueAxis) {
  const struct {
    const char* what;
    double value;
    std::vector<std::pair<double, double>> keys;  // (value, next handle value)
    double minimum, maximum;
  } cases[] = {
      {"no keys: 1 wide about the static value, then 10 % of it each side", 5, {}, 4.4, 5.6},
      {"keys 0 and 1", 7, {{0, 0}, {1, 0}}, -0.1, 1.1},
      {"a handle's end widens the axis", 0, {{0, 2}, {1, 0}}, -0.2, 2.2},
      {"a span under 0.0001 is widened to it", 1, {{1, 0}, {1.00001, 0}}, 0.999945, 1.000065},
  };
  for (const auto& c : cases) {
    ANKeyTrack<double> track(c.value);
    double t = 0;
    for (const auto& k : c.keys) {
      track.AddKey(t, k.first)->nextHandleValue = k.second;
      t += 1000;
    }
    const ANCurveRange r = CurveValueRange(track);
    EXPECT_NEAR(r.minimum, c.minimum, 1e-12) << c.what;
    EXPECT_NEAR(r.maximum, c.maximum, 1e-12) << c.what;
  }
  // A point track spans both components.
  ANKeyTrack<ANPoint> point;
  point.AddKey(0, P(-1, 3));
  const ANCurveRange r = CurveValueRange(point);
  EXPECT_DOUBLE_EQ(r.minimum, -1.4);
  EXPECT_DOUBLE_EQ(r.maximum, 3.4);
}

TEST(ANCurveEditorTest, GridStepAndLabels) {
  const struct {
    double span;
    int height;
    double step;
  } steps[] = {
      {10, 300, 1},     // ten lines asked for: the power of ten is enough
      {7, 300, 1},      // 0.1, then 0.25, 0.5 and 1
      {100, 90, 50},    // three lines: 10, 25, 50
      {10, 29, 0},      // no room for a line
      {1000, 60, 500},  // two lines: 100, 250, 500
  };
  for (const auto& c : steps)
    EXPECT_DOUBLE_EQ(CurveGridStep(c.span, c.height), c.step) << c.span << " over " << c.height;
  const struct {
    double value;
    const wchar_t* text;
  } labels[] = {{1.5, L"1.5"}, {2, L"2"}, {0, L"0"}, {-0.25, L"-0.25"}, {100, L"100"}, {0.000001, L"0.000001"}};
  for (const auto& c : labels) {
    wchar_t text[64];
    FormatCurveLabel(c.value, text);
    EXPECT_EQ(std::wstring(text), c.text) << c.value;
  }
}

TEST(ANCurveEditorTest, MarkHitRadius) {
  const struct {
    int x, y;
    double mx, my;
    bool hit;
    const char* what;
  } cases[] = {
      {10, 10, 10, 10, true, "on the mark"},
      {12, 12, 10, 10, true, "squared distance 8"},
      {13, 10, 10, 10, false, "exactly 3 pixels: squared distance 9 misses"},
      {10, 13, 10, 10.4, false, "the centre is rounded first (10.4 to 10)"},
      {10, 13, 10, 10.5, true, "halves round away from zero (10.5 to 11)"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCurveMarkHit(c.x, c.y, c.mx, c.my), c.hit) << c.what;
}

// A 25 fps composition of 10 s shown over 1000 pixels (10 ms a pixel) in a
// graph 300 pixels high; the rectangle's opacity has keys of 0.2 at 2000 ms
// and 0.8 at 6000 ms, so the axis runs from 0.14 to 0.86 and the keys' marks
// lie at (203, 275) and (603, 25) (a margin of 3 pixels).
struct Graph {
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANTimelineRuler ruler;
  ANCurveEditor editor{&ruler};
  ANObject* shape;
  std::vector<UINT> codes;
  std::vector<std::wstring> steps;

  Graph() {
    shape = new ANObjectRectangle(L"r", P(0, 0));
    composition.AppendObject(shape);
    Opacity().AddKey(2000, 0.2);
    Opacity().AddKey(6000, 0.8);
    ruler.SetFrameRate(25);
    ruler.SetSize(1001, 30);
    ruler.SetLength(10000);
    ruler.SetVisibleRange(0, 10000);
    editor.SetSize(1000, 300);
    editor.notify = [this](UINT code, WPARAM wParam, LPARAM) -> LRESULT {
      codes.push_back(code);
      if (code == 5001) steps.push_back(reinterpret_cast<const wchar_t*>(wParam));
      return 0;
    };
    Show(shape->GetTransform()->GetOpacity());
  }
  void Show(ANProperty* property) {
    composition.SetEditMode(shape, 0);
    composition.editProperty = property;
    editor.SetSource(&composition);
    editor.UpdateRange();
  }
  ANKeyTrack<double>& Opacity() { return shape->GetTransform()->GetOpacity()->track; }
  ANKey<double>* Key(int i) {
    ANKey<double>* k = Opacity().keys;
    while (k && i-- > 0) k = k->next;
    return k;
  }
  void Drag(int x0, int y0, std::vector<POINT> moves) {
    editor.OnLButtonDown(x0, y0);
    for (POINT p : moves) editor.OnMouseMove(p.x, p.y);
    editor.OnLButtonUp(moves.empty() ? x0 : moves.back().x, moves.empty() ? y0 : moves.back().y);
  }
};

TEST(ANCurveEditorTest, MappingOfTheFixture) {
  Graph g;
  EXPECT_EQ(g.editor.GetLeftMargin(), 3);
  EXPECT_NEAR(g.editor.Range().minimum, 0.14, 1e-12);
  EXPECT_NEAR(g.editor.Range().maximum, 0.86, 1e-12);
  const ANCurveMapping m = g.editor.Mapping();
  EXPECT_DOUBLE_EQ(m.TimeToScreenX(2000), 203);
  EXPECT_EQ(m.ValueToY(0.2), 275);
  EXPECT_EQ(m.ValueToY(0.8), 25);
  double t = 0, v = 0;
  m.ScreenToGraph(603, 25, &t, &v);
  EXPECT_DOUBLE_EQ(t, 6000);
  EXPECT_NEAR(v, 0.8, 1e-12);
}

TEST(ANCurveEditorTest, ClickSelectsNearAKeyAndAddsOneElsewhere) {
  Graph g;
  // Within 3 pixels: the key is selected, one undo step, no new key.
  g.Drag(205, 275, {});
  EXPECT_TRUE(g.Key(0)->flags & AN_KEY_SELECTED);
  EXPECT_EQ(g.Opacity().KeyCount(), 2);
  EXPECT_EQ(g.steps, std::vector<std::wstring>{L"Select animation key"});
  // A press on a selected key records nothing.
  g.steps.clear();
  g.Drag(203, 275, {});
  EXPECT_TRUE(g.steps.empty());
  // Exactly 3 pixels away: a new key at the click's time with the track's
  // value there, selected alone, the cursor moved to it.
  g.codes.clear();
  g.Drag(206, 275, {});
  ASSERT_EQ(g.Opacity().KeyCount(), 3);
  ANKey<double>* added = g.Key(1);
  EXPECT_DOUBLE_EQ(added->time, 2030);
  EXPECT_NEAR(added->value, 0.2 + 0.6 * 30 / 4000, 1e-12);
  EXPECT_TRUE(added->flags & AN_KEY_SELECTED);
  EXPECT_FALSE(g.Key(0)->flags & AN_KEY_SELECTED);
  EXPECT_EQ(g.steps, std::vector<std::wstring>{L"Add animation key"});
  EXPECT_EQ(g.codes, (std::vector<UINT>{5001, 1000, 5014, 5006}));
  EXPECT_EQ(g.composition.editProperty, g.shape->GetTransform()->GetOpacity());
  EXPECT_EQ(g.ruler.Cursor(), 2040) << "on the nearest frame start";
}

TEST(ANCurveEditorTest, ShiftAddsToTheSelectionAndAllSelectedKeysMove) {
  Graph g;
  g.Drag(203, 275, {});
  g.editor.SetShiftOverride(1);
  g.Drag(603, 25, {});
  g.editor.SetShiftOverride(0);
  EXPECT_TRUE(g.Key(0)->flags & AN_KEY_SELECTED);
  EXPECT_TRUE(g.Key(1)->flags & AN_KEY_SELECTED);
  g.steps.clear();
  // Dragging one moves both by 1000 ms and 0.1, with one undo step.
  g.Drag(603, 25, {{653, 25}, {703, 25}, {703, 0}});
  EXPECT_DOUBLE_EQ(g.Key(0)->time, 3000);
  EXPECT_DOUBLE_EQ(g.Key(1)->time, 7000);
  EXPECT_NEAR(g.Key(0)->value, 0.26, 1e-9);
  EXPECT_NEAR(g.Key(1)->value, 0.86, 1e-9);
  EXPECT_EQ(g.steps, std::vector<std::wstring>{L"Move selected animation key(s)"});
}

TEST(ANCurveEditorTest, KeyDragsStayInTheCompositionOnFrameStartsAndInRange) {
  const struct {
    const char* what;
    int x, y;  // the mouse after the press on the key at (603, 25)
    double time, value;
  } cases[] = {
      {"before time 0: at 0", -200, 25, 0, 0.8},
      {"past the end: at the duration", 1300, 25, 10000, 0.8},
      {"10 ms on: back on the frame at 6000", 604, 25, 6000, 0.8},
      {"20 ms on: the next frame, 6040", 605, 25, 6040, 0.8},
      {"above the maximum: at 1", 603, -200, 6000, 1},
      {"below the minimum: at 0", 603, 700, 6000, 0},
  };
  for (const auto& c : cases) {
    Graph g;
    g.Drag(603, 25, {{c.x, c.y}});
    ANKey<double>* k = g.Opacity().LastKey()->time == c.time ? g.Opacity().LastKey() : g.Opacity().keys;
    EXPECT_DOUBLE_EQ(k->time, c.time) << c.what;
    EXPECT_NEAR(k->value, c.value, 1e-9) << c.what;
    EXPECT_EQ(g.Opacity().KeyCount(), 2) << c.what;
  }
}

TEST(ANCurveEditorTest, AxisStaysStillDuringADragAndHandleEndsArePulledIntoRange) {
  Graph g;
  ANKey<double>* first = g.Key(0);
  first->nextHandleTime = 500;
  first->nextHandleValue = 0.1;
  g.editor.UpdateRange();
  const ANCurveRange before = g.editor.Range();
  g.editor.OnLButtonDown(203, 275);
  g.editor.OnMouseMove(203, 400);  // 0.2 - 0.3: held at the minimum 0
  g.editor.UpdateRange();
  EXPECT_DOUBLE_EQ(g.editor.Range().minimum, before.minimum);
  EXPECT_DOUBLE_EQ(g.editor.Range().maximum, before.maximum);
  EXPECT_DOUBLE_EQ(first->value, 0);
  EXPECT_NEAR(first->nextHandleValue, 0.1, 1e-12) << "its end 0.1 lies inside 0..1";
  g.editor.OnMouseMove(203, 300);  // up again by 0.24: 0.2 - 0.06
  EXPECT_NEAR(first->value, 0.14, 1e-9);
  g.editor.OnLButtonUp(203, 300);
  g.editor.UpdateRange();
  EXPECT_NE(g.editor.Range().minimum, before.minimum) << "after the drag the axis follows the keys";
  // A handle whose end lies below the range is pulled in by the next drag.
  first->nextHandleValue = -0.5;
  g.editor.OnLButtonDown(203, g.editor.Mapping().ValueToY(first->value));
  g.editor.OnMouseMove(203, g.editor.Mapping().ValueToY(first->value) + 1);
  g.editor.OnLButtonUp(0, 0);
  EXPECT_DOUBLE_EQ(first->value + first->nextHandleValue, 0);
}

// The first key with automatic handles: its next handle ends at
// (2667 ms, 0.3), drawn at (270, 233).
TEST(ANCurveEditorTest, HandleDragsClearTheAutomaticFlagAndAreClamped) {
  Graph g;
  ANKey<double>* first = g.Key(0);
  first->flags |= AN_KEY_AUTO_HANDLES | AN_KEY_SELECTED;
  ANKeyList::RefreshHandles(first, g.Opacity());
  ASSERT_NEAR(first->nextHandleTime, 4000.0 / 6, 1e-9);
  ASSERT_NEAR(first->nextHandleValue, 0.1, 1e-12);
  g.editor.UpdateRange();
  // Right by 5000 ms, up by 10 pixels: the handle would pass the next key
  // and is shortened to end on its time; its value offset stays.
  g.Drag(270, 233, {{520, 233}, {770, 223}});
  EXPECT_DOUBLE_EQ(first->nextHandleTime, 4000);
  EXPECT_NEAR(first->nextHandleValue, 0.1 + 10 * 0.72 / 300, 1e-9);
  EXPECT_FALSE(first->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_EQ(g.steps, std::vector<std::wstring>{L"Move a control point"});
  // Hand-set now: a change of the neighbour no longer recomputes it.
  ANKey<double>* second = g.Key(1);
  second->value = 0.5;
  ANKeyList::RefreshHandles(second, g.Opacity());
  EXPECT_DOUBLE_EQ(first->nextHandleTime, 4000);

  // With Shift, a handle closer than 11 pixels to flat snaps flat.
  g.editor.UpdateRange();
  const ANCurveMapping m = g.editor.Mapping();
  const int hx = int(m.TimeToScreenX(first->time + first->nextHandleTime));
  const int hy = m.ValueToY(first->value + first->nextHandleValue);
  const int flat = m.ValueToY(first->value);
  g.editor.SetShiftOverride(1);
  g.Drag(hx, hy, {{hx, flat - 8}});
  EXPECT_DOUBLE_EQ(first->nextHandleValue, 0);
  g.Drag(hx, flat, {{hx, flat - 14}});
  EXPECT_GT(first->nextHandleValue, 0) << "14 pixels off flat stay as dragged";
}

TEST(ANCurveEditorTest, ControlPointRule) {
  Graph g;
  const ANCurveMapping m = g.editor.Mapping();  // 10 ms and 0.0024 a pixel
  const struct {
    const char* what;
    double h, u, dt, dv, v;
    bool shift;
    double time, value;
  } cases[] = {
      {"moved as dragged", 100, 0.1, 50, 0.05, 0.5, false, 150, 0.15},
      {"its end held at the maximum", 100, 0.1, 0, 0.6, 0.5, false, 100, 0.5},
      {"its end held at the minimum", -100, -0.1, 0, -0.6, 0.5, false, -100, -0.5},
      {"Shift: 100 ms (10 pixels) from the key snaps to it", 60, 0.2, 40, 0, 0.5, true, 0, 0.2},
      {"Shift: 110 ms stays", 70, 0.2, 40, 0, 0.5, true, 110, 0.2},
      {"Shift: 0.024 (10 pixels) off flat snaps flat", 400, 0.02, 0, 0.004, 0.5, true, 400, 0},
      {"Shift: 0.0264 (11 pixels) stays", 400, 0.02, 0, 0.0064, 0.5, true, 400, 0.0264},
  };
  for (const auto& c : cases) {
    const ANControlPointMove r = MoveControlPoint(c.h, c.u, c.dt, c.dv, c.v, 0, 1, c.shift, m);
    EXPECT_NEAR(r.timeOffset, c.time, 1e-9) << c.what;
    EXPECT_NEAR(r.valueOffset, c.value, 1e-9) << c.what;
  }
}

TEST(ANCurveEditorTest, ConstrainedScaleKeepsItsProportions) {
  for (bool constrain : {true, false}) {
    Graph g;
    ANTransform* t = g.shape->GetTransform();
    t->constrain = constrain ? 1 : 0;
    t->GetScale()->AddKey(2000, P(1, 2));
    t->GetScale()->AddKey(6000, P(3, 3));
    g.Show(t->GetScale());           // axis 0.8 .. 3.2: x of the first key at (203, 275)
    g.Drag(203, 275, {{203, 150}});  // x up by 1.0
    const ANPoint moved = t->GetScale()->track.keys->value;
    EXPECT_NEAR(moved.x, 2, 1e-9);
    EXPECT_NEAR(moved.y, constrain ? 4 : 2, 1e-9) << "constrained: y follows x's ratio";
  }
}

TEST(ANCurveEditorTest, PropertiesItDoesNotEdit) {
  Graph g;
  // A gradient: clicks add nothing and send nothing.
  ANPropertyGradient* gradient = static_cast<ANObjectShape*>(g.shape)->GetFillGradient();
  g.Show(gradient);
  ASSERT_EQ(g.editor.Property(), gradient);
  g.Drag(400, 150, {{450, 160}});
  EXPECT_FALSE(gradient->track.HasKeys());
  EXPECT_TRUE(g.codes.empty());
  // A property of another object is not shown on this one.
  ANObject* other = new ANObjectRectangle(L"o", P(0, 0));
  g.composition.AppendObject(other);
  g.composition.SetEditMode(g.shape, 0);
  g.composition.editProperty = other->GetTransform()->GetOpacity();
  g.editor.SetSource(&g.composition);
  EXPECT_EQ(g.editor.Property(), nullptr);
  // Empty graph under the right button: no menu, nothing sent.
  g.Show(g.shape->GetTransform()->GetOpacity());
  g.editor.OnRButtonDown(400, 150);
  EXPECT_TRUE(g.codes.empty());
  // The snap times: the object's span and the keys.
  std::vector<int32_t> times;
  g.editor.CollectSnapTimes(&times);
  EXPECT_EQ(times, (std::vector<int32_t>{0, g.shape->duration, 2000, 6000}));
}

}  // namespace
