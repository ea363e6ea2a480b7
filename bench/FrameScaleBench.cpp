// Frames per second of the line-stepping frame scalers on one core: a
// 1920 x 1080 BGRA32 frame scaled to 1280 x 720, and letterboxed to 720 x
// 576 (scaled into 720 x 405, then copied into the middle of the frame with
// black bars above and below). For comparison, the same scale through the
// packed-format member and through the image library's bilinear back end.
//
//   bench_frame_scale [FRAMES]
#include "image/LFrameScale.h"
#include "image/LImage.h"
#include "image/LImageScale.h"
#include "image/LLineStepScale.h"
#include "image/LTurnedRegion.h"

#include "BenchClock.h"
#include "BenchFrames.h"

#include <cstdio>
#include <cstdlib>

namespace {

template <class Work>
double FramesPerSecond(int frames, Work work) {
  work();  // warm-up
  const double t0 = Now();
  for (int i = 0; i < frames; ++i) work();
  return frames / (Now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 100;
  const int width = 1920, height = 1080;
  LImage source, hd, box, letterbox, bilinear;
  if (!source.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !hd.Allocate(L_PIXEL_FORMAT_BGRA32, 1280, 720) ||
      !box.Allocate(L_PIXEL_FORMAT_BGRA32, 720, 405) || !bilinear.Allocate(L_PIXEL_FORMAT_BGRA32, 1280, 720)) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  // The picture of bench/frame_scale.sh: gradients, detail, varying alpha.
  FillBenchFrame(source);
  // 720 x 405 centred in 720 x 576: 85 rows of bar above, 86 below.
  ANRegionTransform bars;
  bars.Init(0, 0, -85, 720, 576 - 85);
  LResult result = L_DONE;

  const double scale = FramesPerSecond(frames, [&] { ScaleBGRA32(LineStepWeightTable, hd, source); });
  const double boxed = FramesPerSecond(frames, [&] {
    ScaleBGRA32(LineStepWeightTable, box, source);
    TransferRegion(box, letterbox, bars, &result);
  });
  const double member = FramesPerSecond(frames, [&] { LineStepScale(source, hd, LineStepWeightTable); });
  const double smooth = FramesPerSecond(frames, [&] { ScaleImageBilinear(bilinear, source); });
  if (result != L_DONE || letterbox.width != 720 || letterbox.height != 576) {
    fprintf(stderr, "letterbox failed\n");
    return 1;
  }
  printf("kestrova  %d frames from %dx%d BGRA32, one thread\n", frames, width, height);
  printf("kestrova  %-40s %8.1f fps\n", "ScaleBGRA32 to 1280x720:", scale);
  printf("kestrova  %-40s %8.1f fps\n", "letterbox to 720x576 (720x405 + bars):", boxed);
  printf("kestrova  %-40s %8.1f fps\n", "LineStepScale (BGRA32 member) 1280x720:", member);
  printf("kestrova  %-40s %8.1f fps\n", "ScaleImageBilinear to 1280x720:", smooth);
  return 0;
}
