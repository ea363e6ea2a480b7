// Frames per second of the BGRA32 -> I420 -> BGRA32 conversion of a
// 1920 x 1080 frame, single-threaded, through ConvertImage.
//
//   image_convert_bench [FRAMES]
#include "image/LImage.h"
#include "image/LImageConvert.h"

#include "BenchClock.h"
#include "BenchFrames.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int width = 1920, height = 1080;
  LImage bgra, back;
  if (!bgra.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) ||
      !back.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  // An opaque picture with gradients and detail.
  FillBenchFrame(bgra, true);
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_I420, width, height);
  LImage i420;
  i420.SetInfo(header);
  if (!ConvertImage(bgra, i420)) return 1;  // warm-up and allocation

  double toYuv = 0, toRgb = 0;
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    if (!ConvertImage(bgra, i420)) return 1;
    const double t1 = Now();
    if (!ConvertImage(i420, back)) return 1;
    const double t2 = Now();
    toYuv += t1 - t0;
    toRgb += t2 - t1;
  }
  printf("kestrova  %d frames %dx%d\n", frames, width, height);
  printf("kestrova  BGRA32 -> I420:          %8.1f fps\n", frames / toYuv);
  printf("kestrova  I420 -> BGRA32:          %8.1f fps\n", frames / toRgb);
  printf("kestrova  BGRA32 -> I420 -> BGRA32: %7.1f fps\n", frames / (toYuv + toRgb));
  return 0;
}
