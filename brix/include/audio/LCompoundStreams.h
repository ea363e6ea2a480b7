// Two small streams made of others: a sequence of sound segments and gaps
// played one after another, and a stereo stream joined from two mono ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LSampleStream.h"

// The rate and channel count a sequence plays at.
constexpr int32_t L_SEQUENCE_RATE = 11025;

// One piece of a sequence: a good stream plays whole; a bad one (or none)
// stands for gapMs milliseconds of silence.
struct LSampleSegment {
  LSampleStreamRef stream;
  int32_t gapMs = 0;
};

// Plays its segments one after another at 11,025 Hz mono, each good stream
// converted to that format and played from its start. Past the last segment
// it reads silence without moving on.
class LSampleStreamSequence : public LSampleStream {
 public:
  explicit LSampleStreamSequence(const std::vector<LSampleSegment>& segments);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override;
  // Before the start, silence until frame 0; past the total, silence.
  void Seek(int32_t frame) override;
  bool IsOpenEnded() override;
  void Wait(int ms) override;

 private:
  struct Piece {
    LSampleStreamRef stream;  // converted; the null stream for a gap
    int32_t gapFrames = 0;
    bool IsGap() const { return stream.IsBad(); }
    int32_t Length() { return IsGap() ? gapFrames : stream->GetLength(); }
  };
  // Makes piece i current from its start (i past the end: none).
  void Start(size_t i);
  int32_t LeftInCurrent();

  std::vector<Piece> pieces_;
  size_t current_ = 0;  // pieces_.size() when none is left
  int32_t position_ = 0;
  int32_t gapLeft_ = 0;
};

// A sequence of the segments (each handle copied), from the first. Its peak
// is the largest of the good streams', never below 32767/32768.
LSampleStreamRef MakeSampleStreamSequence(const std::vector<LSampleSegment>& segments);

// A stereo stream whose left channel is the first input and right channel
// the second, each first mixed to mono, the second resampled to the first's
// rate. Rate and peak are the first input's (44,100 Hz and 16.0 when it is
// empty); position, length and seeking follow the first input. Status 2
// when both inputs are bad.
class LStereoJoinStream : public LSampleStream {
 public:
  LStereoJoinStream(const LSampleStreamRef& left, const LSampleStreamRef& right);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return left_->GetPosition(); }
  int32_t GetLength() override { return left_->GetLength(); }
  void Seek(int32_t frame) override;

 private:
  LSampleStreamRef left_;
  LSampleStreamRef right_;
  std::unique_ptr<float[]> buffer_;
};
