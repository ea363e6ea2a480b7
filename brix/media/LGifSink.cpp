#include "media/LGifSink.h"

#include <algorithm>

#include "gen/LCancelCheck.h"
#include "image/LPixelFormat.h"

namespace {

constexpr uint32_t kDisposeToBackground = 2;

int32_t GifFrameDurationMs(double fps) { return fps > 0 ? int32_t(1000.0 / fps) : 0; }

}  // namespace

LGifSink::LGifSink(const LVideoFormat& format, const wchar_t* path, int32_t loopTimes) {
  format_ = format;
  LImageInfo& info = format_.frameFormat;
  if (!IsRgbPixelFormat(info.format)) info.SetFormat(L_PIXEL_FORMAT_BGRA32, info.width, info.height);
  stream_.Reset(new LFileWriteStream);
  if (!path || !stream_->File().Create(path)) {
    status_ = L_SOURCE_UPSTREAM_FAILED;
    return;
  }
  // The count asked for goes into the loop block (0 without end, at most
  // 65,535 repeats); no block at all plays the animation once.
  const int32_t loop = loopTimes < 0 ? -1 : loopTimes > 0xFFFF ? 0xFFFF : loopTimes;
  if (!writer_.Start(GifByteSink(stream_.Get()), uint32_t(info.width), uint32_t(info.height), loop))
    status_ = L_SOURCE_UPSTREAM_FAILED;
}

LGifSink::~LGifSink() { Finish(nullptr); }

// A GIF delay is whole hundredths of a second. Each frame ends at the
// hundredth nearest to its end time, counted from the first frame, so the
// rounding never adds up: at 30 fps the delays go 3, 3, 4 and a second
// lasts 100 hundredths, where cut delays of 3 would play it 10% fast.
bool LGifSink::WritePending(LCancelCheck* cancel, int32_t delayMs) {
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  if (!started_) {
    started_ = true;
    firstTime_ = pending_.time;
  }
  const int64_t endMs = int64_t(pending_.time) - firstTime_ + (delayMs > 0 ? delayMs : 0);
  const int64_t endHundredths = std::max(writtenHundredths_, (endMs + 5) / 10);
  const int64_t hundredths = endHundredths - writtenHundredths_;
  // The writer's stages (palette, indexing, compression) report the frame's
  // own progress: it fills the frame's share of the whole animation, so that
  // the export's progress only moves forward.
  // The frame held back to the end is written once the job has reported
  // the whole; it stays there.
  double from = finished_ ? 1.0 : progressDone_, share = 0;
  if (durationMs_ > 0 && !finished_) {
    from = std::min(std::max(double(pending_.time) / durationMs_, progressDone_), 1.0);
    share = std::min(std::max(double(pending_.time + delayMs) / durationMs_, from), 1.0) - from;
  }
  LProgressRange frameShare(check, from, share);
  progressDone_ = from + share;
  if (writer_.WriteFrame(pending_.image, uint32_t(std::min<int64_t>(hundredths, 0xFFFF) * 10), kDisposeToBackground,
                         frameShare) != L_DONE) {
    writeFailed_ = true;
    return false;
  }
  writtenHundredths_ = endHundredths;
  length_ = pending_.time + delayMs;
  return true;
}

bool LGifSink::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  if (HasFailed() || finished_ || writeFailed_ || !frame || !frame->image.IsValid()) return false;
  if (pending_.HasImage() && !WritePending(cancel, frame->time - pending_.time)) return false;
  if (!pending_.CopyFrom(*frame)) {
    status_ = L_SINK_OUT_OF_MEMORY;
    return false;
  }
  lastFrameTime_ = frame->time;
  return true;
}

bool LGifSink::Finish(LCancelCheck* cancel) {
  if (finished_) return !writeFailed_ && !HasFailed();
  finished_ = true;
  if (!stream_ || !stream_->File().IsOpen()) return false;
  if (!writeFailed_ && pending_.HasImage()) {
    const int32_t delay = durationMs_ > pending_.time ? durationMs_ - pending_.time
                                                      : GifFrameDurationMs(format_.frameRate);
    WritePending(cancel, delay);
  }
  pending_.Clear();
  const bool complete = writer_.Finish() && !writeFailed_;
  stream_->File().Close();
  return complete && !HasFailed();
}

void LGifSink::SetDuration(int32_t ms) { durationMs_ = ms; }
