// Milliseconds per frame, on one thread, of scaling a 1920 x 1080 BGRA32
// frame to 1280 x 720 with each scaling back end, and of quantising it to 256
// colours: the octree and median-cut palettes, and mapping the frame onto a
// palette with and without error diffusion. bench/image_scale.sh runs it
// beside ImageMagick and ffmpeg.
//
//   bench_image_scale [FRAMES]
#include "BenchClock.h"
#include "BenchFrames.h"

#include "image/LColourIndexing.h"
#include "image/LImage.h"
#include "image/LImageScale.h"
#include "image/LMedianCut.h"
#include "image/LOctreeQuantiser.h"

#include "gen/LCancelCheck.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Runs the step the given number of times; the milliseconds of one run, or
// a negative figure when a run fails.
template <typename Step>
double Time(int frames, Step step) {
  const double start = Now();
  for (int i = 0; i < frames; ++i) {
    if (!step()) return -1.0;
  }
  return (Now() - start) * 1000.0 / frames;
}

bool Quantise(LImage& source, int frames) {
  LNeverCancel never;
  LPalette palette;
  LPaletteRequest request;
  request.source = &source;
  request.limit = 256;
  request.opaque = 1;
  request.palette = &palette;
  const double octree = Time(frames, [&] { return GeneratePalette(never, request) == L_DONE; });
  LMedianCutColours colours;
  const double medianCut = Time(frames, [&] {
    return GenerateMedianCutColours(source, 256, true, never, &colours) == L_MEDIAN_CUT_DONE;
  });
  if (octree < 0 || medianCut < 0) return false;
  IndexPalette indexPalette;
  indexPalette.colours = palette.entries;
  indexPalette.count = palette.count;
  LImage indexed;
  IndexingRequest indexing;
  indexing.source = &source;
  indexing.palette = &indexPalette;
  indexing.destination = &indexed;
  const double nearest = Time(frames, [&] { return ConvertToIndexedColor(indexing, never) == L_DONE; });
  indexing.dither = 1;
  const double diffused = Time(frames, [&] { return ConvertToIndexedColor(indexing, never) == L_DONE; });
  if (nearest < 0 || diffused < 0) return false;
  printf("1920x1080 BGRA32 to 256 colours, %d frames, one thread\n", frames);
  printf("  %-26s %8.2f ms per frame\n", "octree palette", octree);
  printf("  %-26s %8.2f ms per frame\n", "median-cut palette", medianCut);
  printf("  %-26s %8.2f ms per frame\n", "indexing, nearest colour", nearest);
  printf("  %-26s %8.2f ms per frame\n", "indexing, error diffusion", diffused);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 20;
  const int width = 1920, height = 1080;
  LImage source;
  if (!source.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  // Gradients and detail with a varying alpha rather than a flat colour.
  FillBenchFrame(source);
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
  return Quantise(source, frames) ? 0 : 1;
}
