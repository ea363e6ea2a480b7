// Redraw of scene A in the canvas: the canvas renders the active
// composition's frame through the renderer's RenderFrame (the road of
// export and the background render) and paints it with its overlays into a
// device context. Beside it, the headless render of the same frames at the
// same size through RenderFrame alone. Both on this one thread, in turns
// (canvas, headless, canvas, ...), with the process's processor time per
// frame and the median of the turns; at 1920 x 1080 and at a view's size
// (1280 x 720). The goals: the canvas adds under 10% to the render, and
// redraws scene A at 60 frames per second or more.
// Run: build/wine-run build/bench/bench_canvas.exe [frames] [turns]
#include "BenchClock.h"
#include "BenchSceneA.h"
#include "canvas/ANCanvas.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANProject.h"
#include "render/ANCompositionRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kRate = 30;
constexpr double kGoalFps = 60;
constexpr double kGoalRatio = 1.10;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A memory device context the size of the canvas.
struct Surface {
  Surface(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
  const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  ANProject project;
  ANComposition* scene = BuildBenchSceneA(&project, 10000);
  project.SetActiveComposition(scene);
  printf("Scene A, %d frames per turn, %d turns, one thread; processor time per frame\n", frames, turns);
  struct Size {
    int w, h;
    const char* name;
  } sizes[] = {{1920, 1080, "1920 x 1080"}, {1280, 720, "1280 x 720 (a view's size)"}};
  bool met = true;
  for (const Size& size : sizes) {
    ANCanvas canvas(&project);
    canvas.width = size.w;
    canvas.height = size.h;
    Surface surface(size.w, size.h);
    ANCompositionRenderer renderer(&project);
    LImage image;
    LNeverCancel never;
    std::vector<double> canvasTimes, headlessTimes;
    for (int turn = 0; turn < turns; ++turn) {
      double t0 = ProcessorNow();
      for (int n = 0; n < frames; ++n) {
        scene->currentTime = std::trunc(n * 1000.0 / kRate);
        canvas.RenderCurrentFrame();
        canvas.PaintDirect(surface.dc);
      }
      GdiFlush();
      canvasTimes.push_back((ProcessorNow() - t0) / frames);
      t0 = ProcessorNow();
      for (int n = 0; n < frames; ++n)
        renderer.RenderFrame(never, scene, std::trunc(n * 1000.0 / kRate), size.w, size.h, &image);
      headlessTimes.push_back((ProcessorNow() - t0) / frames);
    }
    const double c = Median(canvasTimes), r = Median(headlessTimes);
    const double fps = c > 0 ? 1 / c : 0, ratio = r > 0 ? c / r : 0;
    printf("%s\n", size.name);
    printf("  canvas redraw (render + paint)   %7.2f fps  (%.2f ms per frame)\n", fps, 1000 * c);
    printf("  headless render (RenderFrame)    %7.2f fps  (%.2f ms per frame)\n", r > 0 ? 1 / r : 0, 1000 * r);
    printf("  canvas / headless time           %7.3f      (goal: under %.2f)\n", ratio, kGoalRatio);
    printf("  canvas goal                      %7.2f fps  (%s)\n", kGoalFps, fps >= kGoalFps ? "met" : "not met");
    met = met && fps >= kGoalFps && ratio < kGoalRatio;
  }
  printf("goals %s\n", met ? "met" : "not met");
  return 0;
}
