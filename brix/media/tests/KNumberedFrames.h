// A synthetic frame source for pipeline tests. Frame i is an image of the
// asked format and size whose pixels say which frame it is:
//   - the first 8 bytes of plane 0's first row hold the frame index and the
//     frame time in ms, each a little-endian 32-bit word (ReadStamp);
//   - every other pixel is one flat colour made from the index
//     (NumberedColour), so that a scaled, cropped or converted frame still
//     tells its index by the colour of an inner pixel (a format the image
//     cannot fill is left zero apart from the stamp).
// Frame times are the ones a decoder at the given rate reports,
// floor(i x 1000 / rate + 0.5), or a list the test gives (irregular streams,
// still images). Seek(t) goes to the frame shown at t: the last one whose
// time is at most t.
//
// With LendFrames(true) the frames come in borrowed pixel stores that point
// at one buffer of the source, which the next pull overwrites: a node that
// keeps such a frame without copying it shows the wrong stamp later.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "media/LFrameSource.h"

namespace ktest {

// The colour (BGRA, blue in the low byte) of the pixels of frame index.
// Channels step by 16 so that a lossy conversion still tells neighbours apart.
inline uint32_t NumberedColour(int32_t index) {
  const uint32_t b = uint32_t(index % 16) * 16 + 8;
  const uint32_t g = uint32_t((index / 16) % 16) * 16 + 8;
  const uint32_t r = uint32_t((index / 256) % 16) * 16 + 8;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The index back from a colour NumberedColour made, within 7 per channel.
inline int32_t IndexOfColour(uint32_t bgra) {
  const int32_t b = int32_t(bgra & 0xFF) / 16;
  const int32_t g = int32_t((bgra >> 8) & 0xFF) / 16;
  const int32_t r = int32_t((bgra >> 16) & 0xFF) / 16;
  return r * 256 + g * 16 + b;
}

inline bool ReadStamp(LImage& image, int32_t* index, int32_t* time) {
  if (!image.IsValid() || image.stride0 < 8) return false;
  const uint8_t* row = image.GetBits();
  if (!row) return false;
  uint32_t words[2];
  std::memcpy(words, row, 8);
  if (index) *index = int32_t(words[0]);
  if (time) *time = int32_t(words[1]);
  return true;
}

// The index a frame carries, -1 when it has no readable stamp.
inline int32_t StampIndex(LVideoFrame& frame) {
  int32_t index = -1;
  return ReadStamp(frame.image, &index, nullptr) ? index : -1;
}

// floor(i x 1000 / rate + 0.5), worked out on its own to check the nodes.
inline int32_t DecoderTime(int64_t i, double rate) { return int32_t(std::floor(double(i) * 1000.0 / rate + 0.5)); }

class KNumberedFrames : public LFrameSource {
 public:
  // count frames at rate; the length is the time the last frame ends.
  KNumberedFrames(int format, int width, int height, double rate, int32_t count) {
    for (int32_t i = 0; i < count; ++i) times_.push_back(DecoderTime(i, rate));
    Init(format, width, height, rate, DecoderTime(count, rate));
  }
  // Frames at the given times (ascending); length as given.
  KNumberedFrames(int format, int width, int height, double rate, std::vector<int32_t> times, int32_t length)
      : times_(std::move(times)) {
    Init(format, width, height, rate, length);
  }
  ~KNumberedFrames() override {
    if (destroyed_) ++*destroyed_;
  }

  void LendFrames(bool lend) { lend_ = lend; }
  // The buffer the lent frames point at: what a node must never write.
  LImage& LentImage() { return lent_; }
  // Counts up *counter when the source is deleted.
  void CountDestruction(int* counter) { destroyed_ = counter; }
  // A source that learns its end only late (a stream being read).
  void SetLength(int32_t ms) { length_ = ms; }
  // Frames from this index on fail to come (a broken file).
  void FailFrom(int32_t index) { failFrom_ = index; }

  int32_t Pulls() const { return pulls_; }
  int32_t Seeks() const { return seeks_; }
  int32_t LastSeek() const { return lastSeek_; }
  int32_t NextIndex() const { return next_; }
  LCancelCheck* LastCancel() const { return lastCancel_; }
  uint32_t LastWait() const { return lastWait_; }
  int32_t TimeOf(int32_t index) const { return times_[size_t(index)]; }

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    ++pulls_;
    lastCancel_ = cancel;
    lastWait_ = waitMs;
    if (!frame || next_ >= int32_t(times_.size()) || next_ >= failFrom_) return false;
    const int32_t index = next_++;
    LImage& target = lend_ ? lent_ : frame->image;
    const LImageInfo& want = format_.frameFormat;
    const bool reusable = target.IsValid() && target.GetStore()->mayHandOver && target.format == want.format &&
                          target.IsSameSize(want);
    if (!reusable && !target.Create(want)) return false;
    if (target.Fill(NumberedColour(index)) != L_DONE) target.Erase();  // formats without a fill: stamp only
    uint8_t* row = target.GetBits();
    const uint32_t words[2] = {uint32_t(index), uint32_t(times_[size_t(index)])};
    std::memcpy(row, words, 8);
    if (lend_) frame->image.AttachStore(format_.frameFormat, new LBorrowedImageStore(lent_.GetBits()));
    frame->time = times_[size_t(index)];
    frame->aux = index + 1000;
    return true;
  }

  bool Seek(int32_t ms) override {
    ++seeks_;
    lastSeek_ = ms;
    next_ = 0;
    while (next_ + 1 < int32_t(times_.size()) && times_[size_t(next_ + 1)] <= ms) ++next_;
    if (ms >= length_ && length_ != L_LENGTH_UNKNOWN) next_ = int32_t(times_.size());
    return true;
  }

 private:
  void Init(int format, int width, int height, double rate, int32_t length) {
    format_.frameFormat.Init(format, width, height);
    format_.frameRate = rate;
    format_.nominalRate = rate;
    length_ = length;
  }

  std::vector<int32_t> times_;
  int32_t next_ = 0;
  int32_t pulls_ = 0;
  int32_t seeks_ = 0;
  int32_t lastSeek_ = -1;
  int32_t failFrom_ = INT32_MAX;
  LCancelCheck* lastCancel_ = nullptr;
  uint32_t lastWait_ = 0;
  bool lend_ = false;
  int* destroyed_ = nullptr;
  LImage lent_;
};

// A handle on a new numbered source, and the source itself for inspection.
struct Numbered {
  Numbered(int format, int width, int height, double rate, int32_t count)
      : source(new KNumberedFrames(format, width, height, rate, count)),
        ref(source) {}
  Numbered(double rate, int32_t count) : Numbered(L_PIXEL_FORMAT_BGRA32, 4, 2, rate, count) {}
  // Frames at the given times (see Numbered::At).
  explicit Numbered(KNumberedFrames* made) : source(made), ref(made) {}
  // Small BGRA32 frames at the given times, with the given length.
  static Numbered At(std::vector<int32_t> times, int32_t length) {
    return Numbered(new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, 30.0, std::move(times), length));
  }

  KNumberedFrames* source;
  LFrameSourceRef ref;
};

// A pulled frame: its stamp index and its time. Tests compare whole runs of
// these against tables.
struct Pulled {
  int32_t index;
  int32_t time;
  bool operator==(const Pulled& other) const { return index == other.index && time == other.time; }
};

inline std::ostream& operator<<(std::ostream& out, const Pulled& p) {
  return out << "{" << p.index << ", " << p.time << "}";
}

// Pulls up to max frames (stopping at the first false) and notes each
// frame's stamp index and time.
inline std::vector<Pulled> PullAll(LFrameSource* source, int max, LCancelCheck* cancel = nullptr) {
  std::vector<Pulled> out;
  LVideoFrame frame;
  for (int i = 0; i < max; ++i) {
    if (!source->GetFrame(cancel, &frame, L_NO_WAIT_LIMIT)) break;
    out.push_back({StampIndex(frame), frame.time});
  }
  return out;
}

}  // namespace ktest
