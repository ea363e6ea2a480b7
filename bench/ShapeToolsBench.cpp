// A pencil stroke of 10,000 points drawn on the canvas as the program does
// it: each WM_MOUSEMOVE goes to a shown canvas window with the pencil tool,
// which records a point and draws its new segment over the frame on the
// window. Whenever the canvas asks its parent to re-render (code 5005: at
// the button down and up) the parent does what the main window does with
// it, the renderer's cache dropped and the canvas rendered (RenderFrame,
// the road of export) and painted at once; the count of those re-renders is
// printed. The time of each move (its message, the new point and whatever
// it paints) is taken by the performance counter, and the process's
// processor time over all moves; then the button up (the stroke handed to
// the shape, its smoothing, the end of the shape and the frame rendered
// with it) and one render of the finished stroke. The stroke's points are written as an SVG polyline of
// the same width on the same frame, which bench/shape_tools.sh draws with
// rsvg-convert as the peer of that last render. Goal: under 16 ms a move.
// Run: bench/shape_tools.sh [POINTS] [SVG]
#include "BenchClock.h"
#include "BenchMessages.h"
#include "canvas/ANCanvas.h"
#include "gen/LCancelCheck.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kGoalMs = 16;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The main window's answer to the canvas's re-render request.
class Rerender : public LNotifySink {
 public:
  explicit Rerender(ANCanvas* canvas) : canvas_(canvas) {}
  void OnNotify(UINT, WPARAM wParam, LPARAM) override {
    canvas_->Renderer().Invalidate(wParam == 0);
    canvas_->Refresh(true);
    ++count;
  }
  int count = 0;

 private:
  ANCanvas* canvas_;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A point of a course that walks the canvas row by row, back and forth, in
// steps of the given length (every step longer than the pencil's, so each
// move records a point); a full canvas starts over, half a step aside.
POINT CoursePoint(int i, int step) {
  const int perRow = (kWidth - 20) / step, rows = (kHeight - 20) / step;
  const int layer = i / (perRow * rows), j = i % (perRow * rows);
  const int row = j / perRow, col = j % perRow;
  const int offset = layer % 2 ? step / 2 : 0;
  return POINT{10 + offset + (row % 2 ? perRow - 1 - col : col) * step, 10 + offset + row * step};
}

}  // namespace

int main(int argc, char** argv) {
  const int points = argc > 1 ? std::max(10, atoi(argv[1])) : 10000;
  const char* svgPath = argc > 2 ? argv[2] : nullptr;
  ANProject project;
  ANComposition* composition = new ANComposition(L"Stroke", 10000, 16, 9, 30);
  project.AppendItem(composition);
  project.SetActiveComposition(composition);

  // The canvas first: making it registers the window class it lives in.
  ANCanvas canvas(&project);
  LDialog dialog;
  if (!LDialog::CreateModeless(&dialog, nullptr)) return 1;
  SetWindowPos(dialog.Window(), HWND_TOP, 0, 0, kWidth + 40, kHeight + 60, SWP_SHOWWINDOW);
  HWND window = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                dialog.Window(), reinterpret_cast<HMENU>(UINT_PTR(100)), nullptr, nullptr);
  if (!window) return 1;
  canvas.Attach(&dialog, 100);
  Rerender rerender(&canvas);
  AddCommandHook(&dialog, 5005, &rerender);
  Pump();
  canvas.SetTool(kCanvasToolPencil);
  const int step = canvas.CharsToPixelsX(float(PencilStepChars(canvas.DrawingTools().smoothing))) + 2;

  std::vector<POINT> course;
  for (int i = 0; i < points; ++i) course.push_back(CoursePoint(i, step));
  auto send = [&](UINT message, POINT p) {
    SendMessageW(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
  };
  std::vector<double> ms;
  ms.reserve(size_t(points));
  send(WM_LBUTTONDOWN, course[0]);
  const double cpu0 = ProcessorNow(), wall0 = Now();
  for (int i = 1; i < points; ++i) {
    const double t0 = Now();
    send(WM_MOUSEMOVE, course[size_t(i)]);
    ms.push_back((Now() - t0) * 1000);
  }
  const double cpuMoves = ProcessorNow() - cpu0, wallMoves = Now() - wall0;
  ANObject* stroke = composition->objects;
  // The first point is the path's; the others wait in the canvas's stroke.
  const int recorded = stroke ? 1 + canvas.PencilStroke().Count() : 0;

  // The smoothing alone, on a copy of the recorded stroke.
  double smoothMs = 0;
  if (stroke && stroke->GetShapePath()) {
    ANPropertyShapePath copy;
    copy.openFigure = 1;
    ANPoint first;
    stroke->GetShapePath()->GetVertexPoint(0, 0, &first);
    copy.AddVertex(first);
    copy.AddVertices(canvas.PencilStroke().LocalPoints(), canvas.PencilStroke().Count());
    const double s0 = Now();
    SmoothPencilPath(&copy, canvas.DrawingTools().brushSize, canvas.DrawingTools().smoothing);
    smoothMs = (Now() - s0) * 1000;
  }
  double t0 = Now();
  send(WM_LBUTTONUP, course.back());
  const double upMs = (Now() - t0) * 1000;
  const int smoothed = stroke && stroke->GetShapePath() ? stroke->GetShapePath()->GetVertexCount() : 0;
  // The finished stroke drawn once more, cache dropped.
  LImage frame;
  LNeverCancel never;
  const double cpuDraw0 = ProcessorNow();
  t0 = Now();
  const int draws = 5;
  for (int k = 0; k < draws; ++k) {
    canvas.Renderer().Invalidate(true);
    canvas.Renderer().RenderFrame(never, composition, 0, kWidth, kHeight, &frame);
  }
  const double drawMs = (Now() - t0) * 1000 / draws, drawCpuMs = (ProcessorNow() - cpuDraw0) * 1000 / draws;

  std::vector<double> last(ms.end() - std::min<ptrdiff_t>(1000, ptrdiff_t(ms.size())), ms.end());
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= double(ms.size());
  printf("pencil stroke: %d moves on a %d x %d canvas, %d points recorded, %d after smoothing, %d re-renders\n",
         points - 1, kWidth, kHeight, recorded, smoothed, rerender.count);
  printf("per move (message, point, paint): mean %.2f ms, median %.2f ms, 99%% %.2f ms, worst %.2f ms; "
         "the last 1,000: median %.2f ms\n",
         mean, Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0), Percentile(last, 0.5));
  printf("processor time per move: %.2f ms (wall %.2f ms)\n", cpuMoves * 1000 / (points - 1),
         wallMoves * 1000 / (points - 1));
  printf("button up (the stroke handed to the shape, smoothing, finishing, re-render): %.1f ms, of which the "
         "smoothing alone %.1f ms\n", upMs, smoothMs);
  printf("the finished stroke rendered at %d x %d: %.2f ms (processor %.2f ms)\n", kWidth, kHeight, drawMs,
         drawCpuMs);
  printf("goal: under %.0f ms a move: %s\n", kGoalMs, mean < kGoalMs && Percentile(ms, 0.99) < kGoalMs ? "met" : "not met");
  fflush(stdout);

  // The same outline for the peer: the smoothed stroke's vertices in frame
  // pixels (the frame is the canvas here), with the stroke's width.
  if (svgPath && stroke) {
    FILE* f = fopen(svgPath, "w");
    if (f) {
      ANPropertyShapePath* path = stroke->GetShapePath();
      const double width = stroke->GetStrokeWidth()->track.value;
      fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">", kWidth, kHeight);
      fprintf(f, "<rect width=\"%d\" height=\"%d\" fill=\"white\"/><polyline fill=\"none\" stroke=\"#00ff00\" "
                 "stroke-width=\"%f\" points=\"", kWidth, kHeight, width * kHeight);
      const ANVertexArray a = path->track.value;
      for (int i = 0; i < a.Count(); ++i) {
        ANPoint p = a[i].v;
        stroke->ObjectToComposition(&p, 0);
        const POINT c = canvas.CompositionToClient(p);
        fprintf(f, "%ld,%ld ", long(c.x), long(c.y));
      }
      fprintf(f, "\"/></svg>\n");
      fclose(f);
    }
  }
  DestroyWindow(dialog.Window());
  return 0;
}
