// The animated GIF writer of the export: frames go through the image
// library's GIF writer into a file. A frame's display time is only known
// when the next frame arrives, so the latest frame is held back until then;
// the last one is written when the sink finishes. Delays are whole
// hundredths of a second, rounded where each frame ends, so the animation
// lasts as long as the frames' times say.
#pragma once

#include <cstdint>

#include "gen/LComPtr.h"
#include "gen/LFileStream.h"
#include "image/LGifWriter.h"
#include "media/LVideoSink.h"

// Loop values of the settings' GIF_LoopTimes: 0 repeats without end, a
// positive count repeats that many times after the first showing, and any
// negative value writes no loop block, so the animation plays once.
constexpr int32_t L_GIF_LOOP_FOREVER = 0;
constexpr int32_t L_GIF_PLAY_ONCE = -1;

class LGifSink : public LVideoSink {
 public:
  // Creates the file at path (status 2 when that fails). The sink's format
  // is the requested one, with BGRA32 pixels unless it is an RGB format.
  LGifSink(const LVideoFormat& format, const wchar_t* path, int32_t loopTimes);
  ~LGifSink() override;

  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  // Writes the held-back frame and the trailer; false when the file is not
  // complete.
  bool Finish(LCancelCheck* cancel) override;
  void SetDuration(int32_t ms) override;

 private:
  bool WritePending(LCancelCheck* cancel, int32_t delayMs);

  LComPtr<LFileWriteStream> stream_;
  GifWriter writer_;
  LVideoFrame pending_;
  int32_t durationMs_ = 0;
  // The first frame's time and the hundredths of a second written since.
  int32_t firstTime_ = 0;
  int64_t writtenHundredths_ = 0;
  bool started_ = false;
  double progressDone_ = 0;  // the share of the duration written
  bool finished_ = false;
  bool writeFailed_ = false;
};
