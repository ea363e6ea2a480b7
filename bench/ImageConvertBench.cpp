// Frames per second of the BGRA32 -> I420 -> BGRA32 conversion of a
// 1920 x 1080 frame, single-threaded: through ConvertImage, which takes the
// widest vector level this processor runs, and then at each level the
// processor has, the plain loops first, so that one run shows what the
// vector lanes buy; and beside them the time of a memset of the BGRA32
// frame, the bound of the way back where memory is the bottleneck.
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

struct Rates {
  double toYuv = 0, toRgb = 0;  // seconds over all frames
};

// Times both directions, frame by frame in turn, with the given converters.
template <typename ToYuv, typename ToRgb>
bool Time(int frames, ToYuv toYuv, ToRgb toRgb, Rates& rates) {
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    if (!toYuv()) return false;
    const double t1 = Now();
    if (!toRgb()) return false;
    const double t2 = Now();
    rates.toYuv += t1 - t0;
    rates.toRgb += t2 - t1;
  }
  return true;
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

  Rates best;
  if (!Time(
          frames, [&] { return ConvertImage(bgra, i420); }, [&] { return ConvertImage(i420, back); }, best))
    return 1;
  printf("kestrova  %d frames %dx%d\n", frames, width, height);
  printf("kestrova  BGRA32 -> I420:          %8.1f fps\n", frames / best.toYuv);
  printf("kestrova  I420 -> BGRA32:          %8.1f fps\n", frames / best.toRgb);
  printf("kestrova  BGRA32 -> I420 -> BGRA32: %7.1f fps\n", frames / (best.toYuv + best.toRgb));

  // What only writing the BGRA32 frame costs: the way back can go no faster.
  double writing = 0;
  for (int i = 0; i < frames; ++i) {
    const double t0 = Now();
    memset(back.GetBits(), i, back.GetDataSize32());
    writing += Now() - t0;
  }
  printf("kestrova  memset of the BGRA32 frame: %8.1f fps\n", frames / writing);

  const char* names[] = {"plain", "SSE2", "AVX2"};
  for (LYuvVectorLevel level : {L_YUV_PLAIN, L_YUV_SSE2, L_YUV_AVX2}) {
    if (level > BestYuvVectorLevel()) break;
    Rates rates;
    if (!Time(
            frames, [&] { return ConvertBgra32ToPlanarAt(i420, bgra, level); },
            [&] { return ConvertPlanarToBgra32At(back, i420, level); }, rates))
      return 1;
    printf("kestrova  %-5s BGRA32 -> I420:    %8.1f fps\n", names[level], frames / rates.toYuv);
    printf("kestrova  %-5s I420 -> BGRA32:    %8.1f fps\n", names[level], frames / rates.toRgb);
  }
  return 0;
}
