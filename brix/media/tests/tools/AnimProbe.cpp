// Writes animated GIF and PNG files and image sequences through the export's
// sinks and the encode loop, for checks by outside tools
// (check_animated_tools.py). Prints "ok" or "failed: REASON".
//
//   anim_probe gif OUT LOOP
//     10 frames of 64 x 48 at 10 fps (a bar that moves over a colour that
//     changes), expected duration 1,000 ms, GIF_LoopTimes LOOP
//   anim_probe gif-rate OUT FPS FRAMES
//     FRAMES frames at FPS (times rounded to whole ms), the sink told the
//     length, which the delays must add up to
//   anim_probe apng OUT
//     4 translucent frames of 64 x 48 at 0, 100, 200 and 70,200 ms (the
//     third frame is shown for 70 s) and a length of 70,300 ms, at 10 fps
//   anim_probe apng-still OUT
//     one picture shown for 500 ms at 10 fps (five equal frames)
//   anim_probe seq FOLDER TYPE QUALITY
//     5 frames of 64 x 48 BGRA32 at 25 fps through the sink adapters into an
//     image sequence of ImageSequence_Format TYPE
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "gen/LCancelCheck.h"
#include "media/LApngSink.h"
#include "media/LEncodeJob.h"
#include "media/LGifSink.h"
#include "media/LImageSequenceSink.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Frames at the given times: a vertical bar at x = 6 x index over a colour
// of the index, with the alpha given.
class BarFrames : public LFrameSource {
 public:
  BarFrames(std::vector<int32_t> times, int32_t length, double fps, uint8_t alpha)
      : times_(std::move(times)),
        alpha_(alpha) {
    format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
    format_.frameRate = fps;
    length_ = length;
  }
  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    if (next_ >= times_.size()) return false;
    LImage& image = frame->image;
    if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return false;
    const uint32_t i = uint32_t(next_);
    const uint32_t colour = uint32_t(alpha_) << 24 | (40 + 50 * i % 200) << 16 | (200 - 30 * i % 180) << 8 | 90;
    image.Fill(colour);
    for (int y = 0; y < kHeight; ++y)
      for (int x = int(6 * i); x < int(6 * i) + 6 && x < kWidth; ++x) {
        uint8_t* p = image.GetBits() + y * image.stride0 + 4 * x;
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
    frame->time = times_[next_++];
    return true;
  }
  bool Seek(int32_t) override { return false; }

 private:
  std::vector<int32_t> times_;
  size_t next_ = 0;
  uint8_t alpha_;
};

LVideoFormat Format(double fps) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
  format.frameRate = fps;
  return format;
}

bool Encode(LFrameSource* source, const LVideoSinkRef& sink) {
  LEncodeJob job;
  job.frameSource.Attach(source);
  job.videoSink = sink;
  LNeverCancel never;
  return job.Run(never) == L_DONE;
}

int Report(bool ok, const char* what) {
  if (ok) {
    printf("ok\n");
    return 0;
  }
  printf("failed: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"gif") == 0) {
    std::vector<int32_t> times;
    for (int i = 0; i < 10; ++i) times.push_back(100 * i);
    LVideoSinkRef sink(new LGifSink(Format(10.0), argv[2], _wtoi(argv[3])));
    sink.SetDuration(1000);
    return Report(sink.IsGood() && Encode(new BarFrames(times, 1000, 10.0, 255), sink), "gif");
  }
  if (argc >= 5 && wcscmp(argv[1], L"gif-rate") == 0) {
    const double fps = _wtof(argv[3]);
    const int frames = _wtoi(argv[4]);
    if (!(fps > 0) || frames <= 0) return Report(false, "rate");
    auto at = [fps](int i) { return int32_t(std::floor(double(i) * 1000.0 / fps + 0.5)); };
    std::vector<int32_t> times;
    for (int i = 0; i < frames; ++i) times.push_back(at(i));
    LVideoSinkRef sink(new LGifSink(Format(fps), argv[2], 0));
    sink.SetDuration(at(frames));
    return Report(sink.IsGood() && Encode(new BarFrames(times, at(frames), fps, 255), sink), "gif-rate");
  }
  if (argc >= 3 && wcscmp(argv[1], L"apng") == 0) {
    LVideoSinkRef sink(new LApngSink(Format(10.0), argv[2]));
    return Report(sink.IsGood() && Encode(new BarFrames({0, 100, 200, 70200}, 70300, 10.0, 160), sink), "apng");
  }
  if (argc >= 3 && wcscmp(argv[1], L"apng-still") == 0) {
    LImage picture;
    if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) || picture.Fill(0xC0208040) != L_DONE)
      return Report(false, "picture");
    LVideoSinkRef sink(new LApngSink(Format(10.0), argv[2]));
    return Report(sink.IsGood() && Encode(new LTimedStillImageSource(500, 10.0, picture), sink), "apng-still");
  }
  if (argc >= 5 && wcscmp(argv[1], L"seq") == 0) {
    LVideoSinkRef writer(new LImageSequenceSink(Format(25.0), argv[2], _wtoi(argv[3]), _wtoi(argv[4])));
    LVideoSinkRef sink = AdaptVideoSink(writer, Format(25.0).frameFormat);
    return Report(sink.IsGood() && Encode(new BarFrames({0, 40, 80, 120, 160}, 200, 25.0, 255), sink), "seq");
  }
  fprintf(stderr, "usage: anim_probe gif OUT LOOP | gif-rate OUT FPS FRAMES | apng OUT | apng-still OUT | seq FOLDER TYPE QUALITY\n");
  return 2;
}
