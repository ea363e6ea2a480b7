// Milliseconds per frame of scaling a 1920 x 1080 BGRA32 frame to 1280 x 720
// with each scaling back end, on one thread.
//
//   bench_image_scale [FRAMES]
#include "BenchClock.h"

#include "image/LImage.h"
#include "image/LImageScale.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 20;
  const int width = 1920, height = 1080;
  LImage source;
  if (!source.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  // Gradients and detail with a varying alpha rather than a flat colour.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = source.GetBits() + intptr_t(y) * source.stride0;
    for (int x = 0; x < width; ++x) {
      row[4 * x] = uint8_t(x * 255 / width);
      row[4 * x + 1] = uint8_t(y * 255 / height);
      row[4 * x + 2] = uint8_t((x ^ y) * 3);
      row[4 * x + 3] = uint8_t(128 + (x + y) % 128);
    }
  }
  const struct {
    const char* name;
    bool (*scale)(LImage&, LImage&);
  } backs[] = {{"nearest", ScaleImageNearest}, {"bilinear", ScaleImageBilinear}, {"bicubic", ScaleImageBicubic}};
  printf("1920x1080 -> 1280x720 BGRA32, %d frames, one thread\n", frames);
  for (const auto& back : backs) {
    LImage destination;
    if (!destination.Allocate(L_PIXEL_FORMAT_BGRA32, 1280, 720) || !back.scale(destination, source)) return 1;
    const double start = Now();
    for (int i = 0; i < frames; ++i) {
      if (!back.scale(destination, source)) return 1;
    }
    const double seconds = Now() - start;
    printf("  %-9s %8.2f ms per frame\n", back.name, seconds * 1000.0 / frames);
  }
  return 0;
}
