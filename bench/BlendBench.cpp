// Compositing speed on one core: a 1920 x 1080 layer combined into a frame
// of that size, in layers per second, beside a memcpy of the frame. Two
// layers: an object over a transparent surround (the usual case: a third of
// the frame covered, an anti-aliased edge) and a layer translucent
// everywhere (every pixel takes the full arithmetic). Normal, Multiply and
// Screen work on premultiplied layers; "straight over" is the straight-alpha
// source-over with a layer opacity.
// Run: build/wine-run build/bench/bench_blend.exe [ROUNDS]
#include "BenchClock.h"
#include "gen/LResult.h"
#include "image/LImage.h"
#include "render/ANBlendModes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

bool MakeFrame(LImage& frame) {
  if (!frame.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) || !frame.GetBits()) return false;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = frame.GetBits() + intptr_t(y) * frame.stride0;
    for (int x = 0; x < kWidth; ++x, p += 4) {
      p[0] = uint8_t(x * 255 / kWidth);
      p[1] = uint8_t(y * 255 / kHeight);
      p[2] = uint8_t((x ^ y) & 0xFF);
      p[3] = 255;
    }
  }
  return true;
}

// An ellipse of a third of the frame with a 3-pixel soft edge, or a layer
// whose alpha runs through every value.
bool MakeLayer(LImage& layer, bool object, bool premultiplied) {
  if (!layer.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) || !layer.GetBits()) return false;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = layer.GetBits() + intptr_t(y) * layer.stride0;
    for (int x = 0; x < kWidth; ++x, p += 4) {
      int a;
      if (object) {
        const double dx = (x - kWidth / 2) / 700.0, dy = (y - kHeight / 2) / 400.0;
        const double edge = (1 - std::sqrt(dx * dx + dy * dy)) * 400 / 3;
        a = edge <= 0 ? 0 : edge >= 1 ? 255 : int(edge * 255);
      } else {
        a = (x + 3 * y) % 256;
      }
      const int colour[3] = {(x * 7) & 0xFF, (y * 3) & 0xFF, 200};
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(premultiplied ? colour[c] * a / 255 : colour[c]);
      p[3] = uint8_t(a);
    }
  }
  return true;
}

void Report(const char* label, int rounds, const std::function<bool()>& once) {
  once();  // tables and caches warm
  const double start = Now();
  for (int i = 0; i < rounds; ++i)
    if (!once()) {
      printf("%-34s failed\n", label);
      return;
    }
  const double seconds = (Now() - start) / rounds;
  printf("%-34s %7.3f ms per layer  %7.0f layers per second\n", label, seconds * 1e3, 1 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 100;
  LImage frame, copy;
  if (!MakeFrame(frame) || !MakeFrame(copy)) return 1;
  printf("1920 x 1080 BGRA32, one thread, %d rounds\n", rounds);
  Report("memcpy of the frame", rounds, [&] {
    memcpy(copy.GetBits(), frame.GetBits(), size_t(frame.stride0) * kHeight);
    return true;
  });
  for (int kind = 0; kind < 2; ++kind) {
    const bool object = kind == 0;
    printf("%s\n", object ? "object layer (a third covered)" : "translucent layer (every pixel)");
    LImage premultiplied, straight;
    if (!MakeLayer(premultiplied, object, true) || !MakeLayer(straight, object, false)) return 1;
    const struct {
      const char* label;
      int32_t mode;
    } modes[] = {{"  Normal", AN_BLEND_NORMAL},
                 {"  Multiply", AN_BLEND_MULTIPLY},
                 {"  Screen", AN_BLEND_SCREEN},
                 {"  Stencil Alpha", AN_BLEND_STENCIL_ALPHA}};
    // Each mode starts from the opaque frame (the stencils would empty it).
    for (const auto& m : modes) {
      if (!MakeFrame(frame)) return 1;
      Report(m.label, rounds, [&] { return BlendImagesByMode(m.mode, frame, premultiplied) == L_DONE; });
    }
    if (!MakeFrame(frame)) return 1;
    Report("  straight over, opacity 255", rounds,
           [&] { return BlendImageOverStraight(frame, straight, 255) == L_DONE; });
    Report("  straight over, opacity 200", rounds,
           [&] { return BlendImageOverStraight(frame, straight, 200) == L_DONE; });
  }
  return 0;
}
