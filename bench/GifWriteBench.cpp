// Processor milliseconds per frame, on one thread, of writing 1920 x 1080 frames into
// an animated GIF as the export does (GifWriter::WriteFrame: a median-cut
// palette of its own, error diffusion onto it, LZW), and of its stages
// alone. bench/gif_write.sh runs it beside ffmpeg's palettegen and
// paletteuse on the same frames.
//
//   bench_gif_write [FRAMES]
#include "BenchClock.h"
#include "BenchFrames.h"

#include "image/LColourIndexing.h"
#include "image/LGifWriter.h"
#include "image/LImage.h"
#include "image/LOctreeQuantiser.h"

#include "gen/LCancelCheck.h"
#include "gen/LLzw.h"
#include "gen/LStream.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The frame moved by a few pixels per step, so that every frame is new.
void Shift(LImage& frame, int step) {
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.GetBits() + intptr_t(y) * frame.stride0;
    for (int x = 0; x < frame.width; ++x) row[4 * x + 2] = uint8_t(((x + 3 * step) ^ y) * 3);
  }
}

// A frame like a composition's: a grey ramp behind a ball and a square of
// flat colours (few colours: the median cut takes their exact colours).
void FillFlatFrame(LImage& frame, int step) {
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.GetBits() + intptr_t(y) * frame.stride0;
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t grey = uint8_t(x * 255 / (frame.width - 1));
      uint8_t b = grey, g = grey, r = grey;
      const int dx = x - 300 - 40 * step, dy = y - 540;
      if (dx * dx + dy * dy < 150 * 150) b = 38, g = 115, r = 242;
      if (x > 1300 && x < 1600 && y > 200 && y < 500) b = 115, g = 204, r = 64;
      row[4 * x] = b;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      row[4 * x + 3] = 255;
    }
  }
}

// Milliseconds per frame of the whole writer over frames of the fill.
template <typename Fill>
double WriteMs(LImage& frame, int frames, Fill fill) {
  LByteBlock block;
  LByteWriter bytes;
  bytes.Attach(&block);
  GifWriter writer;
  LNeverCancel never;
  if (!writer.Start(GifByteSink(&bytes), uint32_t(frame.width), uint32_t(frame.height), 0)) return -1;
  const double start = ProcessorNow();
  for (int i = 0; i < frames; ++i) {
    fill(frame, i);
    if (writer.WriteFrame(frame, 33, 2, never) != L_DONE) return -1;
  }
  const double ms = (ProcessorNow() - start) * 1000 / frames;
  writer.Finish();
  free(block.data);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 10;
  if (frames < 1) return 2;
  LImage frame;
  if (!frame.Allocate(L_PIXEL_FORMAT_BGRA32, 1920, 1080)) return 1;
  FillBenchFrame(frame, true);
  LNeverCancel never;

  // The stages on one frame.
  LPalette palette;
  LPaletteRequest request;
  request.source = &frame;
  request.limit = 256;
  request.method = GifWriter::kMedianCut;
  request.palette = &palette;
  double start = ProcessorNow();
  for (int i = 0; i < frames; ++i)
    if (GeneratePalette(never, request) != L_DONE) return 1;
  const double paletteMs = (ProcessorNow() - start) * 1000 / frames;
  IndexPalette colours;
  colours.colours = palette.entries;
  colours.count = palette.count;
  colours.transparentIndex = palette.transparentIndex;
  LImage indexed;
  IndexingRequest indexing;
  indexing.source = &frame;
  indexing.palette = &colours;
  indexing.destination = &indexed;
  indexing.dither = 1;
  start = ProcessorNow();
  for (int i = 0; i < frames; ++i)
    if (ConvertToIndexedColor(indexing, never) != L_DONE) return 1;
  const double ditherMs = (ProcessorNow() - start) * 1000 / frames;
  LLzwParams params;
  params.initialWidth = 9;
  params.clearCode = 256;
  params.endCode = 257;
  start = ProcessorNow();
  for (int i = 0; i < frames; ++i) {
    LByteBlock compressed;
    LResult result = L_FAILED;
    LzwEncode(params, &result, never, &compressed, indexed.GetBits(), size_t(indexed.stride0) * 1080);
    free(compressed.data);
    if (result != L_DONE) return 1;
  }
  const double lzwMs = (ProcessorNow() - start) * 1000 / frames;

  // The whole writer over moving frames: the bench picture, and a flat one.
  const double writeMs = WriteMs(frame, frames, Shift);
  const double flatMs = WriteMs(frame, frames, FillFlatFrame);
  if (writeMs < 0 || flatMs < 0) return 1;

  printf("GIF writer, one thread, %d frames of 1920 x 1080\n", frames);
  printf("  %-34s %8.2f ms per frame\n", "median-cut palette", paletteMs);
  printf("  %-34s %8.2f ms per frame\n", "error diffusion onto it", ditherMs);
  printf("  %-34s %8.2f ms per frame\n", "LZW", lzwMs);
  printf("  %-34s %8.2f ms per frame\n", "WriteFrame (all stages)", writeMs);
  printf("  %-34s %8.2f ms per frame\n", "WriteFrame, a flat frame", flatMs);
  return 0;
}
