// Speed of every video effect's frame filter: for each id 1 to 115 whose
// settings exist and whose settings build a filter node, the effect with its
// default settings runs over a 1920 x 1080 BGRA32 frame from a still source.
// Run it on one processor (bench/effects.sh pins it with taskset), so that
// effects with worker threads share it. Each effect's node is built once and pulls the frame a few times; the
// median time per frame is printed, less the source's own time (a copy of
// the picture per frame, printed first). Ids whose settings build
// no filter print "no filter". New effects appear here by themselves. The
// services are installed as the program installs them at start-up, so the
// effects that draw with OpenGL (Motion, Rotation, Scale, Position) draw
// where the renderer counts OpenGL as accelerated (which it prints).
// Run: taskset -c 0 build/wine-run build/bench/bench_effects.exe [repetitions [id...]]
#include "BenchClock.h"
#include "BenchFrames.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"
#include "model/ANParamNode.h"
#include "render/ANRenderServices.h"
#include "render/LGLContext.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Delivers a fresh copy of one picture on every pull, so that effects that
// work in place never see their own output again; times count up from the
// last seek.
class StillFrames : public LFrameSource {
 public:
  explicit StillFrames(const LImage& picture) {
    picture_.Assign(picture);
    format_.frameFormat = picture.Info();
    length_ = INT32_MAX;
  }
  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    // The frame's own pixels are reused when they fit: a fresh allocation
    // per frame would cost more than many effects.
    const bool fits = frame->image.IsValid() && frame->image.format == picture_.format &&
                      frame->image.width == picture_.width && frame->image.height == picture_.height;
    if (!fits && !frame->image.Allocate(picture_.format, picture_.width, picture_.height)) return false;
    if (!LImage::CopyPixels(frame->image, picture_)) return false;
    frame->time = time_;
    time_ += 33;
    return true;
  }
  bool Seek(int32_t ms) override {
    time_ = ms;
    return true;
  }

 private:
  LImage picture_;
  int32_t time_ = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median milliseconds per pull of node after one pull to warm up, the frame
// kept from pull to pull; negative when a pull fails.
double TimePulls(LFrameSource* node, int repetitions) {
  LNeverCancel never;
  std::vector<double> times;
  LVideoFrame frame;
  if (!node->GetFrame(&never, &frame, L_NO_WAIT_LIMIT)) return -1;
  for (int i = 0; i < repetitions; ++i) {
    const double t0 = Now();
    if (!node->GetFrame(&never, &frame, L_NO_WAIT_LIMIT)) return -1;
    times.push_back((Now() - t0) * 1000);
  }
  return Median(times);
}

}  // namespace

// Reading a chain text of n fade points: the first at a late position, every
// other one at 0, each of which goes before the first.
double TimeFadePoints(int n) {
  std::string text = "fadepoints=" + std::to_string(n) + "&pos0=1000000";
  for (int i = 1; i < n; ++i) text += "&pos" + std::to_string(i) + "=0";
  const double start = Now();
  ANEffectChainRecord record;
  ParseEffectChain(&record, text.c_str());
  return (Now() - start) * 1000.0;
}

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::vector<int32_t> ids;
  for (int i = 2; i < argc; ++i) ids.push_back(atoi(argv[i]));
  if (ids.empty())
    for (int32_t id = 1; id <= 115; ++id) ids.push_back(id);
  InstallRenderServices();
  InstallEffectsServices();
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return 1;
  FillBenchFrame(picture, true);

  LFrameSourceRef source(new StillFrames(picture));
  const double sourceMs = TimePulls(source.Get(), repetitions);
  printf("%d x %d BGRA32, one processor, median of %d frames; OpenGL %s\n", kWidth, kHeight, repetitions,
         IsOpenGLAccelerated() ? "counted as accelerated" : "not counted as accelerated");
  printf("%4s  %-24s %10s\n", "id", "name", "ms/frame");
  printf("%4s  %-24s %10.2f\n", "-", "(the source alone)", sourceMs);
  for (int32_t id : ids) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    if (!settings) continue;
    char name[64];
    snprintf(name, sizeof(name), "%ls", GetEffectName(id));
    LFrameSourceRef upstream(new StillFrames(picture));
    LFrameSourceRef node;
    if (!settings->CreateVideoFilter(&node, upstream, picture.Info()) || node.Get() == upstream.Get()) {
      printf("%4d  %-24s %10s\n", int(id), name, "no filter");
      continue;
    }
    const double ms = TimePulls(node.Get(), repetitions);
    if (ms < 0)
      printf("%4d  %-24s %10s\n", int(id), name, "failed");
    else
      printf("%4d  %-24s %10.2f\n", int(id), name, std::max(0.0, ms - sourceMs));
  }
  for (int n : {10000, 40000})
    printf("chain text of %d fade points: %.1f ms\n", n, TimeFadePoints(n));
  return 0;
}
