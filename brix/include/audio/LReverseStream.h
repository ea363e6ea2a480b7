// Backwards playback and the speed stage of a sound object.
#pragma once

#include <vector>

#include "audio/LSampleStream.h"

// Plays its source from its position back to frame 0, then silence. Its
// position counts from the source's end: position p is source frame
// length - p. Each Read continues further back; reads past the start move
// the position on as reads past the end of any stream do, so that streams
// over it (a resampler) count their own frames right.
class LReverseStream : public LSampleFilter {
 public:
  explicit LReverseStream(const LSampleStreamRef& source);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  void Seek(int32_t frame) override;

 private:
  std::vector<float> buffer_;  // L_SAMPLE_BLOCK_FRAMES x channels
  int32_t past_ = 0;           // frames delivered past the source's start
};

// The speed stage of a sound object over stream, in place: a negative speed
// first seeks the stream to its end; with the flag set, a negative speed
// plays it backwards (LReverseStream) and the stream then passes a pitch
// shifter of ratio |speed| with the exact ratio. The sound mix always sets
// the flag when it applies the stage.
void ApplySpeedStage(double speed, bool speedFlag, LSampleStreamRef& stream);
