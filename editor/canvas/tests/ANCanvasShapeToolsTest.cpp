// The drawing tools and vertex editing on a canvas window driven by its
// pointer messages: each tool makes its shape through the model's types
// with one undo step per gesture, the pencil records and smooths its
// stroke, vertices are inserted, removed and converted, and masks are
// edited in edit mode 4.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "canvas/ANCanvasShapeTools.h"
#include "canvas/ANCanvasVertexEdit.h"
#include "model/ANMask.h"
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

struct Heard {
  UINT code;
  std::wstring step;
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    Heard h{code, L""};
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  std::vector<std::wstring> Steps() const {
    std::vector<std::wstring> out;
    for (const Heard& h : heard)
      if (h.code == 5001) out.push_back(h.step);
    return out;
  }
  std::vector<Heard> heard;
};

class ANCanvasShapeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 4000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    SetWindowPos(dialog.Window(), HWND_TOP, 20, 20, 900, 560, SWP_SHOWWINDOW);
    HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 450, dialog.Window(),
                                  reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
    ASSERT_TRUE(window);
    canvas.Attach(&dialog, 100);
    for (UINT code : {3u, 4u, 6u, 5001u, 5003u, 5005u, 5006u, 5007u, 5050u}) AddCommandHook(&dialog, code, &recorder);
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
  void Click(POINT p) {
    Send(WM_LBUTTONDOWN, p);
    Send(WM_LBUTTONUP, p);
    Pump();
  }
  // A drag through the points, one move message per point.
  void DragThrough(const std::vector<POINT>& points) {
    Send(WM_LBUTTONDOWN, points.front());
    for (size_t i = 1; i < points.size(); ++i) Send(WM_MOUSEMOVE, points[i]);
    Send(WM_LBUTTONUP, points.back());
    Pump();
  }
  void Drag(POINT from, POINT to, int steps = 4) {
    std::vector<POINT> points{from};
    for (int i = 1; i <= steps; ++i)
      points.push_back(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    DragThrough(points);
  }
  ANObjectShape* Front() const { return static_cast<ANObjectShape*>(composition->objects); }
  // The vertex of the path at the local time, in client pixels.
  POINT VertexClient(ANObject* o, ANPropertyShapePath* path, int i) {
    ANPoint p;
    path->GetVertexPoint(0, i, &p);
    return canvas.LocalToClient(o, p);
  }
  ANObjectShape* AddRectangle(double x, double y, double w, double h) {
    auto* shape = new ANObjectRectangle(L"Box", ANPoint{x, y});
    shape->SetSize(w, h);
    shape->duration = composition->duration;
    composition->AppendObject(shape);
    return shape;
  }

  ANProject project;
  ANComposition* composition = nullptr;
  LDialog dialog;
  ANCanvas canvas{&project};
  Recorder recorder;
};

TEST(ShapeToolRules, NamesStepsAndSizes) {
  struct Row {
    int tool;
    const wchar_t* plain;
    const wchar_t* byTool;
    const wchar_t* step;
  } rows[] = {
      {kCanvasToolRectangle, L"Shape", L"Rectangle", L"Add a new rectangle shape"},
      {kCanvasToolEllipse, L"Shape", L"Ellipse", L"Add a new ellipse shape"},
      {kCanvasToolCustomShape, L"Shape", L"Custom Shape", L"Add a new custom shape"},
      {kCanvasToolPencil, L"Shape", L"Pencil", L"Add a new custom shape"},
      {kCanvasToolLine, L"Line", L"Line", L"Add a new custom shape"},
      {kCanvasToolPolyLine, L"Shape", L"Poly Line", L"Add a new custom shape"},
      {kCanvasToolBezier, L"Shape", L"Bezier Curve", L"Add a new custom shape"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(ShapeToolBaseName(r.tool, false), r.plain) << r.tool;
    EXPECT_STREQ(ShapeToolBaseName(r.tool, true), r.byTool) << r.tool;
    EXPECT_STREQ(ShapeToolStepName(r.tool), r.step) << r.tool;
  }
  for (int tool : {kCanvasToolSelect, kCanvasToolText, kCanvasToolEraser, kCanvasToolFill, kCanvasToolRestore})
    EXPECT_EQ(ShapeToolStepName(tool), nullptr) << "tool " << tool << " draws no shape";

  // Shift: both components become the larger signed one.
  struct Size {
    ANPoint to;
    bool square;
    ANPoint size;
  } sizes[] = {
      {{0.3, 0.1}, false, {0.3, 0.1}},   {{0.3, 0.1}, true, {0.3, 0.3}},
      {{-0.3, 0.1}, true, {0.1, 0.1}},   {{-0.3, -0.1}, true, {-0.1, -0.1}},
      {{0.2, -0.4}, true, {0.2, 0.2}},
  };
  for (const Size& s : sizes) {
    const ANPoint got = NewShapeSize(ANPoint{0, 0}, s.to, s.square);
    EXPECT_DOUBLE_EQ(got.x, s.size.x);
    EXPECT_DOUBLE_EQ(got.y, s.size.y);
  }
  EXPECT_DOUBLE_EQ(PencilStepChars(20), 1.3);
  EXPECT_DOUBLE_EQ(PencilStepChars(-5), 1.5) << "a negative smoothing counts as 0";
}

// Each tool's whole gesture: the object it makes, its defaults, and the
// undo steps, one per gesture, announced before the object exists.
TEST_F(ANCanvasShapeToolsTest, EachToolMakesItsShapeWithOneStepPerGesture) {
  struct Row {
    int tool;
    // Gestures: a drag (two or more points) or a click (one point).
    std::vector<std::vector<POINT>> gestures;
    const wchar_t* name;
    std::vector<std::wstring> steps;
    int fillKind;
    int openFigure;
    int polyline;
    int vertices;
    double strokeWidth;
  };
  const POINT a{300, 150}, b{420, 160}, c{380, 260};
  const std::vector<Row> rows = {
      {kCanvasToolRectangle, {{a, {350, 200}, {400, 250}}}, L"Shape 1", {L"Add a new rectangle shape"}, 0, 0, 0, 4, 0},
      {kCanvasToolEllipse, {{a, {400, 250}}}, L"Shape 2", {L"Add a new ellipse shape"}, 0, 0, 0, 4, 0},
      {kCanvasToolLine, {{a, {340, 170}, {400, 250}}}, L"Line 1", {L"Add a new custom shape"}, 3, 1, 0, 2, 0.01},
      {kCanvasToolCustomShape,
       {{a}, {b}, {c}, {a}},
       L"Shape 3",
       {L"Add a new custom shape", L"Add a vertex", L"Add a vertex", L"Finish editing shape"},
       0, 0, 0, 3, 0},
      // The poly line's closing click adds its last vertex on its first.
      {kCanvasToolPolyLine,
       {{a}, {b}, {c}, {a}},
       L"Shape 4",
       {L"Add a new custom shape", L"Add a vertex", L"Add a vertex", L"Add a vertex"},
       3, 1, 1, 4, 0.001},
      {kCanvasToolBezier,
       {{a}, {b}, {c}, {a}},
       L"Shape 5",
       {L"Add a new custom shape", L"Add a vertex", L"Add a vertex", L"Finish editing shape"},
       0, 0, 0, 3, 0.001},
  };
  int count = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tool);
    recorder.heard.clear();
    canvas.SetTool(r.tool);
    for (const std::vector<POINT>& g : r.gestures) {
      if (g.size() == 1)
        Click(g[0]);
      else
        DragThrough(g);
    }
    ++count;
    ASSERT_EQ(composition->ObjectCount(), count);
    ANObjectShape* shape = Front();
    EXPECT_STREQ(shape->name, r.name) << "the new shape is at the front";
    EXPECT_EQ(recorder.Steps(), r.steps);
    EXPECT_EQ(shape->fillKind, r.fillKind);
    ANPropertyShapePath* path = shape->GetShapePath();
    EXPECT_EQ(path->openFigure, r.openFigure);
    EXPECT_EQ(path->polyline, r.polyline);
    EXPECT_EQ(path->GetVertexCount(), r.vertices);
    EXPECT_DOUBLE_EQ(shape->GetStrokeWidth()->track.value, r.strokeWidth);
    EXPECT_EQ(shape->duration, composition->duration);
    EXPECT_TRUE(shape->isSelected);
    EXPECT_EQ(composition->editMode, 0) << "finished: selected alone";
    EXPECT_EQ(canvas.Tool(), kCanvasToolSelect);
    EXPECT_FALSE(canvas.IsBuildingPath());
    // The anchor is centred on the shape, which stays where it was drawn
    // (its bounds reach half the line's width beyond the path).
    ANPoint corners[4];
    shape->GetCornersAt(0, corners);
    const POINT topLeft = canvas.CompositionToClient(corners[0]);
    const double reach = r.strokeWidth / 2 * 450 + 1;
    EXPECT_NEAR(topLeft.x, a.x, reach);
    EXPECT_NEAR(topLeft.y, a.y, reach);
    // The last vertex lies under the last pointer point.
    const POINT end = VertexClient(shape, path, path->GetVertexCount() - 1);
    const POINT last = r.gestures.back().back();
    if (r.tool == kCanvasToolLine || r.tool == kCanvasToolPolyLine) {
      EXPECT_NEAR(end.x, last.x, 1);
      EXPECT_NEAR(end.y, last.y, 1);
    }
  }
  // The rectangle spans the drag.
  ANObject* rectangle = composition->objects;
  while (rectangle->NextObject()) rectangle = rectangle->NextObject();
  const LRectD box = rectangle->GetBoundsAt(0);
  EXPECT_NEAR(box.right - box.left, 100.0 / 450, 1e-9);
  EXPECT_NEAR(box.bottom - box.top, 100.0 / 450, 1e-9);
  // The Bezier curve's clicks without drag gave its later vertices short
  // handles; its first vertex has none.
  ANPropertyShapePath* bezier = Front()->GetShapePath();
  EXPECT_FALSE(bezier->HasControlPoints(0));
  EXPECT_TRUE(bezier->HasControlPoints(1));
  EXPECT_TRUE(bezier->HasControlPoints(2));
}

TEST_F(ANCanvasShapeToolsTest, NamesCountUpAndNamingByToolUsesTheToolsName) {
  canvas.SetTool(kCanvasToolRectangle);
  for (int i = 0; i < 3; ++i) {
    canvas.SetTool(kCanvasToolRectangle);
    Drag(POINT{100 + 50 * i, 100}, POINT{130 + 50 * i, 130});
  }
  EXPECT_STREQ(composition->objects->name, L"Shape 3");
  EXPECT_STREQ(composition->objects->NextObject()->name, L"Shape 2");
  LFeatureSwitchOverride naming(L"KESTROVANamingbasedontoolon", true);
  for (int i = 0; i < 2; ++i) {
    canvas.SetTool(kCanvasToolRectangle);
    Drag(POINT{100 + 50 * i, 300}, POINT{130 + 50 * i, 330});
  }
  EXPECT_STREQ(composition->objects->name, L"Rectangle 2");
  EXPECT_STREQ(composition->objects->NextObject()->name, L"Rectangle 1");
}

TEST_F(ANCanvasShapeToolsTest, AClickWithoutDragGivesAQuarterFrameAndAnEmptyCustomShapeIsHandedBack) {
  canvas.SetTool(kCanvasToolEllipse);
  Click(POINT{200, 200});
  const LRectD box = Front()->GetBoundsAt(0);
  EXPECT_NEAR(box.right - box.left, 16.0 / 9 * 0.25, 1e-9);
  EXPECT_NEAR(box.bottom - box.top, 0.25, 1e-9);

  // A custom shape of one vertex finished from outside: code 4 with it,
  // which the main window turns into its removal.
  recorder.heard.clear();
  canvas.SetTool(kCanvasToolCustomShape);
  Click(POINT{500, 300});
  ASSERT_TRUE(canvas.IsBuildingPath());
  canvas.FinishShape();
  Pump();
  EXPECT_EQ(recorder.Count(4), 1);
  EXPECT_EQ(recorder.Count(5007), 1) << "only the creation's";
}

TEST_F(ANCanvasShapeToolsTest, PencilAndLineReturnToSelectUnlessTheirSwitchKeepsThem) {
  for (bool kept : {false, true}) {
    LFeatureSwitchOverride pencil(L"Aa9b", kept);
    LFeatureSwitchOverride line(L"Mlej", kept);
    for (int tool : {kCanvasToolPencil, kCanvasToolLine}) {
      recorder.heard.clear();
      canvas.SetTool(tool);
      Drag(POINT{100, 100}, POINT{300, 200}, 20);
      EXPECT_EQ(recorder.Count(6), kept ? 0 : 1) << tool;
      EXPECT_EQ(recorder.Count(5050), kept ? 1 : 0) << tool;
      EXPECT_EQ(recorder.Count(5007), kept ? 0 : 1) << tool;
      EXPECT_EQ(recorder.Count(5001), 1) << "the stroke and its smoothing are one step";
    }
  }
}

// The pencil records a point only beyond its step from the last recorded
// one, and smoothing keeps the stroke's ends and its course.
TEST_F(ANCanvasShapeToolsTest, PencilRecordsAtItsStepAndSmoothingKeepsTheCourse) {
  struct Row {
    const char* name;
    int smoothing;
    float brush;
    // The pointer's course: a function of i in 0..moves.
    int moves;
    POINT (*at)(int i);
    // The points the pencil takes, and the vertices left after smoothing.
    int recorded;
    int smoothed;
    double tolerancePixels;
  } rows[] = {
      {"straight, 1 px moves", 20, 10, 300, [](int i) { return POINT{100 + i, 200}; }, 31, 15, 0.5},
      {"straight, no smoothing", 0, 10, 300, [](int i) { return POINT{100 + i, 200}; }, 26, 13, 0.5},
      {"diagonal", 50, 10, 200, [](int i) { return POINT{100 + i, 100 + i}; }, 41, 19, 1.0},
      {"arc", 20, 10, 360,
       [](int i) {
         const double a = i * 3.141592653589793 / 360;
         return POINT{LONG(400 + 150 * std::cos(a)), LONG(300 - 150 * std::sin(a))};
       },
       50, 24, 3.0},
      {"thick brush", 20, 60, 300, [](int i) { return POINT{100 + i, 250 + (i / 40) % 2 * 3}; }, 31, 23, 4.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    canvas.DrawingTools().smoothing = r.smoothing;
    canvas.DrawingTools().brushSize = r.brush;
    canvas.SetTool(kCanvasToolPencil);
    std::vector<POINT> course;
    for (int i = 0; i <= r.moves; ++i) course.push_back(r.at(i));
    // The points the pencil takes: the first, then each beyond the step.
    const double step = canvas.CharsToPixelsX(float(PencilStepChars(r.smoothing)));
    std::vector<POINT> recorded{course.front()};
    for (const POINT& p : course) {
      const double dx = p.x - recorded.back().x, dy = p.y - recorded.back().y;
      if (dx * dx + dy * dy > step * step) recorded.push_back(p);
    }
    ASSERT_GT(recorded.size(), 8u);
    DragThrough(course);
    ANObjectShape* stroke = Front();
    ANPropertyShapePath* path = stroke->GetShapePath();
    const int n = path->GetVertexCount();
    EXPECT_LE(n, int(recorded.size()) + 1) << "the button up adds no point";
    EXPECT_EQ(int(recorded.size()), r.recorded);
    EXPECT_EQ(n, r.smoothed);
    EXPECT_EQ(path->segmentCount, n);
    EXPECT_EQ(path->controlPointsInVertices, 1);
    EXPECT_NEAR(stroke->GetStrokeWidth()->track.value, r.brush * 0.001, 1e-6);
    // Ends kept; every vertex near the pointer's course.
    const POINT first = VertexClient(stroke, path, 0);
    EXPECT_NEAR(first.x, course.front().x, 1);
    EXPECT_NEAR(first.y, course.front().y, 1);
    for (int i = 0; i < n; ++i) {
      ANPoint v;
      path->GetVertexPoint(0, i, &v);
      stroke->ObjectToComposition(&v, 0);
      const ANPoint q = canvas.ClientToComposition(0, 0);
      const double vx = (v.x - q.x) * 450, vy = (v.y - q.y) * 450;
      double best = 1e9;
      for (size_t k = 0; k + 1 < course.size(); ++k) {
        const double ax = course[k].x, ay = course[k].y, bx = course[k + 1].x, by = course[k + 1].y;
        const double lx = bx - ax, ly = by - ay, len = lx * lx + ly * ly;
        double t = len > 0 ? ((vx - ax) * lx + (vy - ay) * ly) / len : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, std::hypot(ax + t * lx - vx, ay + t * ly - vy));
      }
      EXPECT_LE(best, r.tolerancePixels) << "vertex " << i;
    }
  }
}

// While its button is down the pencil renders no frame and asks for no
// re-render: each move draws its one new segment over the frame on the
// window, an area as large at the thousandth point as at the first, and a
// paint meanwhile shows the whole stroke. The button up hands the stroke to
// the shape in the gesture's one undo step and asks for the render.
TEST_F(ANCanvasShapeToolsTest, APencilStrokeIsDrawnOverTheFrameUntilItsButtonUp) {
  canvas.DrawingTools().lineColour = RGB(255, 0, 0);
  canvas.DrawingTools().brushSize = 10;
  canvas.DrawingTools().smoothing = 20;
  canvas.Refresh(true);
  ASSERT_TRUE(canvas.FrameImage().IsValid());
  const int step = canvas.CharsToPixelsX(float(PencilStepChars(20))) + 3;
  // A course back and forth over the middle of the frame in rows, every
  // move beyond the pencil's step; a full box is walked back a step aside.
  auto at = [step](int i) {
    const int perRow = 400 / step, rows = 200 / step, perLayer = perRow * rows;
    const int layer = i / perLayer, j = layer % 2 ? perLayer - 1 - i % perLayer : i % perLayer;
    const int row = j / perRow, col = j % perRow;
    const int offset = layer % 2 ? step : 0;
    return POINT{200 + offset + (row % 2 ? perRow - 1 - col : col) * step, 125 + row * step};
  };
  auto pixel = [&](POINT p) {
    HDC dc = GetDC(canvas.Window());
    const COLORREF c = GetPixel(dc, p.x, p.y);
    ReleaseDC(canvas.Window(), dc);
    return c;
  };
  auto area = [](const RECT& r) { return long(r.right - r.left) * long(r.bottom - r.top); };
  std::vector<long> largest;
  for (int moves : {100, 1000}) {
    SCOPED_TRACE(moves);
    canvas.SetTool(kCanvasToolPencil);
    recorder.heard.clear();
    Send(WM_LBUTTONDOWN, at(0));
    ANObjectShape* stroke = Front();
    const int renders = canvas.RenderCount();
    const size_t heardAtDown = recorder.heard.size();
    long first = 0, last = 0;
    for (int i = 1; i <= moves; ++i) {
      Send(WM_MOUSEMOVE, at(i));
      const long a = area(canvas.LastStrokePaint());
      ASSERT_GT(a, 0) << "move " << i << " drew its segment";
      (i <= 100 ? first : last) = std::max(i <= 100 ? first : last, a);
    }
    EXPECT_EQ(canvas.RenderCount(), renders) << "no frame rendered during the stroke";
    EXPECT_EQ(recorder.heard.size(), heardAtDown) << "nothing sent during the stroke (no re-render asked)";
    EXPECT_EQ(canvas.PencilStroke().Count(), moves);
    EXPECT_EQ(stroke->GetShapePath()->GetVertexCount(), 1) << "the path takes the stroke at the button up";
    if (moves > 100) {
      EXPECT_LE(last, first) << "a move paints no more at the end of a long stroke";
    }
    largest.push_back(first);
    // The stroke shows over the frame, drawn as it went and after a paint.
    const POINT a = at(1), b = at(2);
    const POINT middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
    EXPECT_EQ(pixel(middle), RGB(255, 0, 0));
    RedrawWindow(canvas.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(pixel(middle), RGB(255, 0, 0));
    EXPECT_NE(pixel(POINT{200 - 2 * step, 125 - 2 * step}), RGB(255, 0, 0));

    Send(WM_LBUTTONUP, at(moves));
    Pump();
    EXPECT_EQ(canvas.PencilStroke().Count(), 0);
    EXPECT_GT(stroke->GetShapePath()->GetVertexCount(), 2);
    EXPECT_EQ(recorder.Count(5001), 1) << "one undo step for the stroke";
    EXPECT_GE(recorder.Count(5005), 2) << "a re-render at the button down and at the button up";
  }
  EXPECT_EQ(largest[0], largest[1]) << "the same segments paint the same area in either stroke";
}

// The line tool's drag renders no frame either: each move paints again the
// places of the line before and after it, the frame as it was with the
// line over it, so a place the line left shows the frame again.
TEST_F(ANCanvasShapeToolsTest, ALineDragIsPaintedOverTheFrameUntilItsButtonUp) {
  canvas.DrawingTools().lineColour = RGB(255, 0, 0);
  canvas.DrawingTools().brushSize = 10;
  canvas.Refresh(true);
  auto pixel = [&](POINT p) {
    HDC dc = GetDC(canvas.Window());
    const COLORREF c = GetPixel(dc, p.x, p.y);
    ReleaseDC(canvas.Window(), dc);
    return c;
  };
  canvas.SetTool(kCanvasToolLine);
  recorder.heard.clear();
  const POINT from{200, 150};
  Send(WM_LBUTTONDOWN, from);
  const int renders = canvas.RenderCount();
  const size_t heardAtDown = recorder.heard.size();
  // Out to (400, 250), then the end goes down to (400, 350).
  POINT to = from;
  for (int i = 1; i <= 200; ++i) {
    const POINT before = to;
    to = i <= 100 ? POINT{200 + 2 * i, 150 + i} : POINT{400, 250 + (i - 100)};
    Send(WM_MOUSEMOVE, to);
    const RECT r = canvas.LastStrokePaint();
    ASSERT_TRUE(RectContainsInclusive(r, from.x, from.y) && RectContainsInclusive(r, to.x, to.y) &&
                RectContainsInclusive(r, before.x, before.y))
        << "move " << i << " paints the line's old and new places";
  }
  EXPECT_EQ(canvas.RenderCount(), renders) << "no frame rendered during the drag";
  EXPECT_EQ(recorder.heard.size(), heardAtDown) << "nothing sent during the drag (no re-render asked)";
  EXPECT_EQ(pixel(POINT{300, 250}), RGB(255, 0, 0)) << "the line where it is";
  EXPECT_NE(pixel(POINT{300, 200}), RGB(255, 0, 0)) << "the frame where the line was";
  RedrawWindow(canvas.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(pixel(POINT{300, 250}), RGB(255, 0, 0)) << "a paint meanwhile shows the line";
  Send(WM_LBUTTONUP, to);
  Pump();
  EXPECT_EQ(Front()->GetShapePath()->GetVertexCount(), 2);
  EXPECT_EQ(recorder.Count(5001), 1);
  EXPECT_GE(recorder.Count(5005), 2) << "a re-render at the button down and at the button up";
}

TEST_F(ANCanvasShapeToolsTest, VerticesAreInsertedRemovedAndConverted) {
  ANObjectShape* box = AddRectangle(-0.2, -0.2, 0.4, 0.4);
  ANPropertyShapePath* path = box->GetShapePath();
  canvas.EnterEditMode(composition, box);
  ASSERT_EQ(composition->editMode, 2);
  recorder.heard.clear();

  // A click on vertex 2 selects it alone, announced once.
  Click(VertexClient(box, path, 2));
  EXPECT_TRUE(path->IsVertexSelected(2));
  EXPECT_EQ(path->GetFirstSelectedVertex(), 2);
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Select a shape vertex"});

  // Dragging it moves it alone by the pointer's way.
  recorder.heard.clear();
  ANPoint before;
  path->GetVertexPoint(0, 2, &before);
  const POINT from = VertexClient(box, path, 2);
  Drag(from, POINT{from.x + 45, from.y + 18});
  ANPoint after;
  path->GetVertexPoint(0, 2, &after);
  EXPECT_NEAR(after.x - before.x, 45.0 / 450, 1e-9);
  EXPECT_NEAR(after.y - before.y, 18.0 / 450, 1e-9);
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Select a shape vertex"})
      << "one step for the click and its drag";

  // The menu: on an edge, Add Vertex; on a vertex, its commands (the
  // switches add Convert and Close Path).
  unsigned commands[kVertexMenuMax];
  const POINT v0 = VertexClient(box, path, 0), v1 = VertexClient(box, path, 1);
  const POINT middle{(v0.x + v1.x) / 2, (v0.y + v1.y) / 2};
  ASSERT_EQ(canvas.VertexMenuAt(middle.x, middle.y, commands), 1);
  EXPECT_EQ(commands[0], unsigned(kVertexCommandAdd));
  EXPECT_EQ(canvas.VertexMenuAt(5, 5, commands), 0) << "beside the path: the object menus apply";
  ASSERT_EQ(canvas.VertexMenuAt(v0.x, v0.y, commands), 2);
  EXPECT_EQ(commands[0], unsigned(kVertexCommandRemove));
  EXPECT_EQ(commands[1], unsigned(kVertexCommandDefaultControlPoints));
  EXPECT_EQ(path->GetFirstSelectedVertex(), 0) << "the right click selected it alone";
  {
    LFeatureSwitchOverride convert(L"KESTROVAConvertvertexon", true);
    LFeatureSwitchOverride close(L"KESTROVAClosepathon", true);
    ASSERT_EQ(canvas.VertexMenuAt(v0.x, v0.y, commands), 5);
    EXPECT_EQ(commands[2], unsigned(kVertexCommandConvertToAngle));
    EXPECT_EQ(commands[3], unsigned(kVertexCommandConvertToCurve));
    EXPECT_EQ(commands[4], unsigned(kVertexCommandClosePath));
  }

  // Insert on edge 0-1 at the middle: a fifth vertex there, selected alone.
  recorder.heard.clear();
  ASSERT_EQ(canvas.VertexMenuAt(middle.x, middle.y, commands), 1);
  canvas.OnCommand(kVertexCommandAdd, 0);
  EXPECT_EQ(path->GetVertexCount(), 5);
  EXPECT_EQ(path->GetFirstSelectedVertex(), 1);
  const POINT inserted = VertexClient(box, path, 1);
  EXPECT_NEAR(inserted.x, middle.x, 1);
  EXPECT_NEAR(inserted.y, middle.y, 1);
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Add shape vertex"});

  // Default control points, then their removal.
  recorder.heard.clear();
  canvas.OnCommand(kVertexCommandDefaultControlPoints, 0);
  const ANVertex onEdge = path->track.value[1];
  EXPECT_TRUE(path->HasControlPoints(1));
  EXPECT_NEAR(onEdge.cp.y, onEdge.v.y, 1e-12) << "a vertex on a straight edge keeps it straight";
  EXPECT_NEAR(onEdge.cn.y, onEdge.v.y, 1e-12);
  EXPECT_LT(onEdge.cp.x, onEdge.v.x);
  EXPECT_GT(onEdge.cn.x, onEdge.v.x);
  canvas.OnCommand(kVertexCommandConvertToCurve, 0);
  // Vertex 1's neighbour is vertex 2: the next handle at their middle.
  EXPECT_NEAR(path->track.value[1].cn.x, (onEdge.v.x + path->track.value[2].v.x) / 2, 1e-12);
  EXPECT_EQ(path->segmentCount, 0) << "a closed figure keeps no curve flags";
  canvas.OnCommand(kVertexCommandRemoveControlPoints, 0);
  EXPECT_FALSE(path->HasControlPoints(1));
  EXPECT_EQ(recorder.Steps(), (std::vector<std::wstring>{L"Set default control points", L"Change vertex",
                                                         L"Remove vertex control points"}));

  // Removing vertex 1 selects the one before; removing all removes the shape.
  recorder.heard.clear();
  canvas.RemoveSelectedVertices();
  EXPECT_EQ(path->GetVertexCount(), 4);
  EXPECT_EQ(path->GetFirstSelectedVertex(), 0);
  path->SelectAllVertices();
  canvas.RemoveSelectedVertices();
  EXPECT_EQ(composition->ObjectCount(), 0);
  EXPECT_EQ(recorder.Steps(), (std::vector<std::wstring>{L"Remove vertices", L"Remove object from canvas"}));
}

// Converting vertices of an open figure: the curve flags around the vertex
// follow, the other curves stay; closing the figure drops them.
TEST_F(ANCanvasShapeToolsTest, ConvertAndCloseAnOpenFigure) {
  struct Row {
    int vertex;
    unsigned command;
    std::vector<uint8_t> flags;
    bool controlPoints;
  } rows[] = {
      {2, kVertexCommandConvertToCurve, {0, 1, 1, 0, 0}, true},
      {3, kVertexCommandConvertToCurve, {0, 1, 1, 1, 0}, true},
      {2, kVertexCommandConvertToAngle, {0, 0, 0, 1, 0}, false},
      {0, kVertexCommandConvertToCurve, {1, 0, 0, 1, 0}, true},
      {4, kVertexCommandConvertToAngle, {1, 0, 0, 0, 0}, false},
  };
  canvas.SetTool(kCanvasToolPolyLine);
  for (POINT p : {POINT{200, 100}, POINT{300, 200}, POINT{400, 100}, POINT{500, 200}, POINT{600, 100}}) Click(p);
  canvas.FinishShape();
  ANObjectShape* line = Front();
  ANPropertyShapePath* path = line->GetShapePath();
  ASSERT_EQ(path->GetVertexCount(), 5);
  line->GetShapePath()->polyline = 0;  // its Bezier form from here on
  canvas.EnterEditMode(composition, line);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.vertex);
    path->DeselectAllVertices();
    path->SelectVertex(r.vertex, true);
    recorder.heard.clear();
    canvas.OnCommand(r.command, 0);
    ASSERT_EQ(path->segmentCount, 5);
    EXPECT_EQ(std::vector<uint8_t>(path->segmentFlags, path->segmentFlags + 5), r.flags);
    EXPECT_EQ(path->HasControlPoints(r.vertex), r.controlPoints);
    EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Change vertex"});
  }
  // Convert to Curve puts the next handle at the middle with the neighbour.
  path->DeselectAllVertices();
  path->SelectVertex(3, true);
  canvas.OnCommand(kVertexCommandConvertToCurve, 0);
  const ANVertexArray a = path->track.value;
  EXPECT_NEAR(a[3].cn.x, (a[3].v.x + a[2].v.x) / 2, 1e-12);
  EXPECT_NEAR(a[3].cp.x, 2 * a[3].v.x - a[3].cn.x, 1e-12) << "the previous handle mirrors it";
  canvas.OnCommand(kVertexCommandClosePath, 0);
  EXPECT_EQ(path->openFigure, 0);
  EXPECT_EQ(path->segmentCount, 0);
}

// Mask editing: a double click opens the masks (mode 4) before the path;
// clicks select a mask's vertex, drags move the open masks' selection,
// removal removes emptied masks and the last mask ends mask editing.
// While the pointer hovers in path editing the hand shows over a vertex or
// a control point of the edited shape (edit mode 2), and over a vertex of
// an open mask (edit mode 4); elsewhere the arrow.
TEST_F(ANCanvasShapeToolsTest, TheHandShowsOverAPathsPointsWhileHovering) {
  ANObjectShape* box = AddRectangle(-0.3, -0.3, 0.6, 0.6);
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 0.2, 0.2});
  ANPropertyNode::AppendChild(mask, &box->GetMasks()->children);
  ANPropertyShapePath* path = box->GetShapePath();
  ANPoint v;
  path->GetVertexPoint(0, 1, &v);
  const ANPoint handle{v.x + 0.1, v.y + 0.05};
  path->SetVertexControlPoints(1, v, handle, 0);
  const POINT handleClient = canvas.LocalToClient(box, handle);
  const POINT maskVertex = VertexClient(box, mask->GetPath(), 0);
  const POINT boxVertex = VertexClient(box, path, 2);
  const POINT away{60, 420};
  struct Row {
    int editMode;
    POINT at;
    int cursor;
    const char* name;
  } rows[] = {
      {4, maskVertex, kCanvasCursorHand, "a mask's vertex"},
      {4, boxVertex, kCanvasCursorArrow, "the shape's vertex in mask editing"},
      {4, away, kCanvasCursorArrow, "beside every point"},
      {2, boxVertex, kCanvasCursorHand, "the shape's vertex"},
      {2, handleClient, kCanvasCursorHand, "the shape's control point"},
      {2, away, kCanvasCursorArrow, "beside every point"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (composition->editMode != r.editMode) canvas.EnterEditMode(composition, box);
    ASSERT_EQ(composition->editMode, r.editMode);
    POINT screen = r.at;
    ClientToScreen(canvas.Window(), &screen);
    SetCursorPos(screen.x, screen.y);
    canvas.UpdateCursor();
    EXPECT_EQ(canvas.CursorShown(), r.cursor);
  }
}

TEST_F(ANCanvasShapeToolsTest, MaskModes) {
  ANObjectShape* box = AddRectangle(-0.3, -0.3, 0.6, 0.6);
  ANMaskList* masks = box->GetMasks();
  ANMask* first = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 0.2, 0.2});
  ANMask* second = ANMask::CreateWithRectangle(L"Mask 2", LRectD{0.3, 0.3, 0.5, 0.5});
  ANPropertyNode::AppendChild(first, &masks->children);
  ANPropertyNode::AppendChild(second, &masks->children);
  ANPropertyShapePath* p1 = first->GetPath();
  ANPropertyShapePath* p2 = second->GetPath();
  ANPropertyShapePath emptyPath;

  struct Mode {
    int editModeBefore;
    int editModeAfter;
    const wchar_t* step;
  } modes[] = {{0, 4, L"Edit mask"}, {4, 2, L"Edit shape"}, {2, 4, L"Edit mask"}};
  for (const Mode& m : modes) {
    ASSERT_EQ(composition->editMode, m.editModeBefore);
    recorder.heard.clear();
    canvas.EnterEditMode(composition, box);
    EXPECT_EQ(composition->editMode, m.editModeAfter);
    EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{m.step});
  }
  EXPECT_TRUE(first->selected && second->selected) << "mask editing opens the masks";

  // A click on the second mask's vertex 1 selects it there alone.
  recorder.heard.clear();
  Click(VertexClient(box, p2, 1));
  EXPECT_TRUE(p2->IsVertexSelected(1));
  EXPECT_EQ(p1->GetFirstSelectedVertex(), -1);
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Select a mask vertex"});
  // Its drag moves it; the other mask stays.
  ANPoint before;
  p2->GetVertexPoint(0, 1, &before);
  const ANVertexArray other = p1->track.value;
  const POINT from = VertexClient(box, p2, 1);
  Drag(from, POINT{from.x - 27, from.y + 9});
  ANPoint after;
  p2->GetVertexPoint(0, 1, &after);
  EXPECT_NEAR(after.x - before.x, -27.0 / 450, 1e-9);
  EXPECT_NEAR(after.y - before.y, 9.0 / 450, 1e-9);
  EXPECT_TRUE(ANVertexArray::IsEqual(other, p1->track.value));

  // Removal, row by row: the vertices selected in each mask, then what is
  // left.
  struct Removal {
    std::vector<int> inFirst, inSecond;
    int firstLeft, secondLeft;  // -1: the mask went
    int editModeAfter;
  } removals[] = {
      {{}, {1}, 4, 3, 4},
      {{0, 1}, {}, 2, 3, 4},
      {{0, 1}, {}, -1, 3, 4},
      {{}, {0, 1, 2}, -1, -1, 0},
  };
  for (const Removal& r : removals) {
    masks->DeselectAllVertices();
    for (int v : r.inFirst) p1->SelectVertex(v, false);
    for (int v : r.inSecond) p2->SelectVertex(v, false);
    recorder.heard.clear();
    canvas.RemoveSelectedVertices();
    EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Remove selected mask vertices"});
    int left[2] = {-1, -1};
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
      left[m == first ? 0 : 1] = m->GetPath()->GetVertexCount();
    EXPECT_EQ(left[0], r.firstLeft);
    EXPECT_EQ(left[1], r.secondLeft);
    EXPECT_EQ(composition->editMode, r.editModeAfter);
    if (r.firstLeft < 0) {
      // Gone with its mask: the later rows select nothing there.
      first = nullptr;
      p1 = &emptyPath;
    }
  }
  EXPECT_EQ(masks->First(), nullptr);
}

TEST(MaskVertexRemoval, SelectsTheVertexBeforeTheFirstRemovedInTheLastKeptMask) {
  ANMaskList masks;
  ANMask* a = ANMask::CreateWithRectangle(L"A", LRectD{0, 0, 1, 1});
  ANMask* b = ANMask::CreateWithRectangle(L"B", LRectD{0, 0, 1, 1});
  ANMask* closed = ANMask::CreateWithRectangle(L"C", LRectD{0, 0, 1, 1});
  for (ANMask* m : {a, b, closed}) ANPropertyNode::AppendChild(m, &masks.children);
  a->selected = b->selected = 1;
  a->GetPath()->SelectVertex(2, false);
  b->GetPath()->SelectVertex(3, false);
  closed->GetPath()->SelectVertex(0, false);  // not open: untouched
  int removedMasks = 0;
  EXPECT_TRUE(RemoveSelectedMaskVertices(&masks, &removedMasks));
  EXPECT_EQ(removedMasks, 0);
  EXPECT_EQ(a->GetPath()->GetVertexCount(), 3);
  EXPECT_EQ(b->GetPath()->GetVertexCount(), 3);
  EXPECT_EQ(closed->GetPath()->GetVertexCount(), 4);
  EXPECT_EQ(b->GetPath()->GetFirstSelectedVertex(), 2) << "max(3 - 1, 0) in the last kept mask";
  EXPECT_EQ(a->GetPath()->GetFirstSelectedVertex(), -1);
  masks.DeselectAllVertices();
  EXPECT_FALSE(RemoveSelectedMaskVertices(&masks, &removedMasks)) << "nothing selected, nothing removed";
}

}  // namespace
