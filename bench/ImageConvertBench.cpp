// Frames per second of the BGRA32 -> I420 and I420 -> BGRA32 conversions of
// a 1920 x 1080 frame, single-threaded, in processor time (user mode, as
// the script reads swscale's): through ConvertImage, which takes the widest
// vector level this processor runs, and then at each level the processor
// has, the plain loops first, so that one run shows what the vector lanes
// buy; and beside them a memset of the BGRA32 frame, the bound of the way
// back where memory is the bottleneck. Each figure repeats the frames until
// at least a second of processor time has passed.
//
//   image_convert_bench [FRAMES]
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LYuv.h"

#include "BenchClock.h"
#include "BenchFrames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Frames per second of processor time of work(i) over at least `frames`
// frames and a second; 0 when a frame fails.
template <typename Work>
double Rate(int frames, Work work) {
  const double start = UserProcessorNow();
  int done = 0;
  double spent = 0;
  while (done < frames || spent < 1.0) {
    if (!work(done)) return 0;
    ++done;
    spent = UserProcessorNow() - start;
  }
  return done / spent;
}

}  // namespace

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
  if (!ConvertImage(bgra, i420) || !ConvertImage(i420, back)) return 1;  // warm-up and allocation

  const double toYuv = Rate(frames, [&](int) { return ConvertImage(bgra, i420); });
  const double toRgb = Rate(frames, [&](int) { return ConvertImage(i420, back); });
  printf("kestrova  %d frames %dx%d, processor time\n", frames, width, height);
  printf("kestrova  BGRA32 -> I420:          %8.1f fps\n", toYuv);
  printf("kestrova  I420 -> BGRA32:          %8.1f fps\n", toRgb);
  printf("kestrova  BGRA32 -> I420 -> BGRA32: %7.1f fps\n", 1 / (1 / toYuv + 1 / toRgb));

  // What only writing the BGRA32 frame costs: the way back can go no faster.
  const double writing = Rate(frames, [&](int i) {
    memset(back.GetBits(), i, back.GetDataSize32());
    return true;
  });
  printf("kestrova  memset of the BGRA32 frame: %8.1f fps\n", writing);

  const char* names[] = {"plain", "SSE2", "AVX2", "AVX512"};
  for (LYuvVectorLevel level : {L_YUV_PLAIN, L_YUV_SSE2, L_YUV_AVX2, L_YUV_AVX512}) {
    if (level > BestYuvVectorLevel()) break;
    const double levelToYuv = Rate(frames, [&](int) { return ConvertBgra32ToPlanarAt(i420, bgra, level); });
    const double levelToRgb = Rate(frames, [&](int) { return ConvertPlanarToBgra32At(back, i420, level); });
    if (levelToYuv == 0 || levelToRgb == 0) return 1;
    printf("kestrova  %-6s BGRA32 -> I420:   %8.1f fps\n", names[level], levelToYuv);
    printf("kestrova  %-6s I420 -> BGRA32:   %8.1f fps\n", names[level], levelToRgb);
  }
  return toYuv > 0 && toRgb > 0 ? 0 : 1;
}
