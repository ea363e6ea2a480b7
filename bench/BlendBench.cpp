// Compositing speed on one core: a 1920 x 1080 layer combined into a frame
// of that size by every blend mode, in layers per second of process
// processor time (user and kernel, as bench/blend.sh times ffmpeg), with the
// plain kernels (any x86-64) beside the 256-bit ones, the 512-bit ones
// without byte permutations and the widest the processor runs (with the
// byte permutations of AVX-512 VBMI; a set the processor lacks runs the next
// narrower one), and the goal of 1,000 layers per second beside them. Three
// layers: an object over a transparent surround (a third of the frame
// covered, an anti-aliased edge), a layer translucent everywhere (every
// pixel takes the full arithmetic) and an opaque one (the arithmetic
// bench/blend.sh times ffmpeg's blend filter on). The layers are
// premultiplied; "straight over" is the straight-alpha source-over with a
// layer opacity. Each figure runs ROUNDS layers, and more batches of ROUNDS
// until a quarter second of processor time has passed. The last lines,
// "rate LAYER MODE FIGURE", give the widest kernels' figures to the script.
// Run: build/wine-run build/bench/bench_blend.exe [ROUNDS [LAYER]]
// (LAYER: object, translucent or opaque; all three without it).
#include <windows.h>

#include "gen/LResult.h"
#include "image/LImage.h"
#include "render/ANBlendModes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kGoal = 1000;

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

enum LayerKind { kObject, kTranslucent, kOpaque };
const char* const kKindNames[] = {"object", "translucent", "opaque"};
const char* const kKindTitles[] = {"object layer (a third covered)", "translucent layer (every pixel)",
                                   "opaque layer (every pixel)"};

// An ellipse of a third of the frame with a 3-pixel soft edge, a layer whose
// alpha runs through every value, or an opaque one.
bool MakeLayer(LImage& layer, LayerKind kind, bool premultiplied) {
  if (!layer.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) || !layer.GetBits()) return false;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = layer.GetBits() + intptr_t(y) * layer.stride0;
    for (int x = 0; x < kWidth; ++x, p += 4) {
      int a = 255;
      if (kind == kObject) {
        const double dx = (x - kWidth / 2) / 700.0, dy = (y - kHeight / 2) / 400.0;
        const double edge = (1 - std::sqrt(dx * dx + dy * dy)) * 400 / 3;
        a = edge <= 0 ? 0 : edge >= 1 ? 255 : int(edge * 255);
      } else if (kind == kTranslucent) {
        a = (x + 3 * y) % 256;
      }
      const int colour[3] = {(x * 7) & 0xFF, (y * 3) & 0xFF, 200};
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(premultiplied ? colour[c] * a / 255 : colour[c]);
      p[3] = uint8_t(a);
    }
  }
  return true;
}

// Processor seconds of the process, user and kernel.
double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return double(ticks(kernel) + ticks(user)) * 1e-7;
}

// Processor seconds per call, or a negative number when a call failed. The
// process clock moves in steps of up to 16 ms, so every figure runs for a
// quarter second at least; and a reading of it costs tens of microseconds
// under Wine (a call to its server), so it is read after each batch of
// rounds, not after every call.
double Time(int rounds, const std::function<bool()>& once) {
  if (!once()) return -1;  // tables and caches warm
  const double start = ProcessSeconds();
  int done = 0;
  double now = start;
  while (done < rounds || now - start < 0.25) {
    for (int i = 0; i < rounds; ++i)
      if (!once()) return -1;
    done += rounds;
    now = ProcessSeconds();
  }
  return (now - start) / done;
}

void PrintRate(const char* label, double seconds, bool againstGoal) {
  if (seconds < 0)
    printf("%-34s failed\n", label);
  else
    printf("%-34s %7.3f ms per layer  %7.0f layers per second%s\n", label, seconds * 1e3, 1 / seconds,
           !againstGoal ? "" : 1 / seconds >= kGoal ? "   goal met" : "   below goal");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 20;
  const char* only = argc > 2 ? argv[2] : nullptr;
  LImage frame, copy;
  if (!MakeFrame(frame) || !MakeFrame(copy)) return 1;
  printf("1920 x 1080 BGRA32, one thread, processor time, at least %d rounds; goal %.0f layers per second\n", rounds,
         kGoal);
  PrintRate("memcpy of the frame", Time(rounds, [&] {
              memcpy(copy.GetBits(), frame.GetBits(), size_t(frame.stride0) * kHeight);
              return true;
            }),
            false);
  std::vector<std::string> rates;  // the widest kernels' figures, for the script
  const auto keep = [&rates](int kind, const char* mode, double perSecond) {
    char line[96];
    snprintf(line, sizeof line, "rate %s %s %.0f", kKindNames[kind], mode, perSecond);
    rates.push_back(line);
  };
  for (int kind = kObject; kind <= kOpaque; ++kind) {
    if (only && strcmp(only, kKindNames[kind]) != 0) continue;
    printf("%-26s %9s %9s %9s %9s   layers per second\n", kKindTitles[kind], "plain", "256-bit", "512-bit",
           "widest");
    LImage premultiplied, straight;
    if (!MakeLayer(premultiplied, LayerKind(kind), true) || !MakeLayer(straight, LayerKind(kind), false)) return 1;
    for (int32_t mode : kBlendModes) {
      const ANBlendKernels kernels[4] = {AN_BLEND_KERNELS_PLAIN, AN_BLEND_KERNELS_256, AN_BLEND_KERNELS_512,
                                         AN_BLEND_KERNELS_BEST};
      double rate[4];
      for (int wide = 0; wide < 4; ++wide) {
        UseBlendKernels(kernels[wide]);
        // Each run starts from the opaque frame (the stencils would empty it).
        if (!MakeFrame(frame)) return 1;
        const double seconds = Time(rounds, [&] { return BlendImagesByMode(mode, frame, premultiplied) == L_DONE; });
        rate[wide] = seconds > 0 ? 1 / seconds : 0;
      }
      char label[64], name[32];
      snprintf(label, sizeof label, "  %ls", BlendModeText(mode));
      snprintf(name, sizeof name, "%ls", BlendModeText(mode));
      for (char* c = name; *c; ++c)
        if (*c == ' ') *c = '_';
      keep(kind, name, rate[3]);
      printf("%-26s %9.0f %9.0f %9.0f %9.0f   %s\n", label, rate[0], rate[1], rate[2], rate[3],
             rate[3] >= kGoal ? "goal met" : "below goal");
    }
    UseBlendKernels(AN_BLEND_KERNELS_BEST);
    if (!MakeFrame(frame)) return 1;
    for (int opacity : {255, 200}) {
      char label[64], name[32];
      snprintf(label, sizeof label, "  straight over, opacity %d", opacity);
      snprintf(name, sizeof name, "Straight_over_%d", opacity);
      const double seconds =
          Time(rounds, [&] { return BlendImageOverStraight(frame, straight, opacity) == L_DONE; });
      PrintRate(label, seconds, true);
      keep(kind, name, seconds > 0 ? 1 / seconds : 0);
    }
  }
  for (const std::string& line : rates) printf("%s\n", line.c_str());
  return 0;
}
