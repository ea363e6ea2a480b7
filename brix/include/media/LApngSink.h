// The animated PNG writer of the export. Every frame is encoded as a PNG in
// memory and its chunks are carried over: the first frame's image data is
// the default image ("IDAT"), later frames are "fdAT" chunks, each after its
// own frame-control chunk. A frame's delay is known only when the next frame
// arrives, so the last frame-control chunk is patched in place; the
// animation-control chunk and the header's final size are written when the
// sink finishes.
#pragma once

#include <cstdint>

#include "gen/LComPtr.h"
#include "gen/LFileStream.h"
#include "gen/LMediaRoutines.h"
#include "media/LVideoSink.h"

// A delay of ms as the fraction of the frame-control chunk: milliseconds over
// 1,000 while they fit the 16-bit numerator; a longer delay takes the
// smallest coarser unit (hundredths, tenths, seconds) that holds it, and a
// delay beyond 65,535 s is held at that.
void GetApngDelayFraction(int64_t ms, uint16_t* numerator, uint16_t* denominator);

class LApngSink : public LVideoSink {
 public:
  // Creates the file at path and writes the PNG signature (status 2 when
  // that fails). Frames are BGRA32 at the requested size.
  LApngSink(const LVideoFormat& format, const wchar_t* path);
  ~LApngSink() override;

  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  // Fills in the last delay, the frame count and the header; false when the
  // file is not complete.
  bool Finish(LCancelCheck* cancel) override;

  int32_t GetFrameCount() const { return frameCount_; }

 private:
  bool Write(const void* data, uint32_t n);
  bool WriteChunk(const char type[4], const uint8_t* data, uint32_t size);
  bool WriteFrameControl();
  bool RewriteFrameControl(int64_t delayMs);
  bool CopyFramePng(const uint8_t* png, size_t size, int32_t width, int32_t height, int32_t time);

  LComPtr<LFileWriteStream> stream_;
  uint32_t frameCount_ = 0;
  uint32_t sequence_ = 0;
  LApngFrameControl control_ = {};  // the last frame's, host order
  uint64_t controlPosition_ = 0;
  uint64_t actlPosition_ = 0;
  uint8_t header_[13] = {};  // the first frame's IHDR data
  int32_t lastTime_ = 0;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
  bool finished_ = false;
  bool writeFailed_ = false;
};
