// Speed of masks on a 1920 x 1080 frame: an ellipse mask rendered hard,
// grown, and feathered with a small and a very large sigma (the box blur's
// running sums make its cost independent of the radius), and applying the
// coverage to a frame; and an ellipse whose outline reaches far beyond the
// frame. Run: build/wine-run build/bench/bench_masks.exe
#include "BenchClock.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRounds = 10;

void BenchRender(const char* label, double feather, double expansion, double radius = 0.3) {
  ANMask mask;
  // A radius of 2^20 puts the ellipse's left edge across the frame, its
  // outline reaching two billion pixels beyond it (as in damaged projects).
  if (radius > 1)
    mask.GetPath()->SetEllipse(0.25 + radius, 0.5, radius, radius);
  else
    mask.GetPath()->SetEllipse(0.5, 0.5, radius, radius * 0.25 / 0.3);
  mask.GetFeather()->track.value = feather;
  mask.GetExpansion()->track.value = expansion;
  ANMatrix toFrame;
  toFrame.Scale(kWidth, kHeight);
  const double scale = (kWidth + kHeight) * 0.00005;
  LImage target;
  if (!target.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return;
  LNeverCancel never;
  const double start = Now();
  for (int i = 0; i < kRounds; ++i)
    if (!mask.Render(never, &target, toFrame, 0, scale)) {
      printf("%s: rendering failed\n", label);
      return;
    }
  printf("%-34s %7.2f ms per frame (sigma %.1f px)\n", label, (Now() - start) * 1e3 / kRounds,
         feather / 100 * scale * 2048);
}

void BenchApply() {
  LImage source, coverage, destination;
  if (!source.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) ||
      !coverage.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) ||
      !destination.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight))
    return;
  LNeverCancel never;
  const double start = Now();
  for (int i = 0; i < kRounds; ++i) ApplyMaskCoverage(&destination, &source, &coverage, never);
  printf("%-34s %7.2f ms per frame\n", "apply coverage", (Now() - start) * 1e3 / kRounds);
}

}  // namespace

int main() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    printf("GDI+ did not start\n");
    return 1;
  }
  BenchRender("hard ellipse", 0, 0);
  BenchRender("grown ellipse", 0, 10);
  BenchRender("feathered ellipse, feather 1", 1, 0);
  BenchRender("feathered ellipse, feather 100", 100, 0);
  BenchRender("far-reaching ellipse, grown", 0, 10, 1048576);
  BenchApply();
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
