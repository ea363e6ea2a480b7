#include <algorithm>
#include <new>
#include <vector>

#include "audio/LAudioReaders.h"
#include "gen/LByteSource.h"

namespace {

const int16_t kVoxSteps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
                               80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
                               408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
const int16_t kVoxMultipliers[16] = {16, 48, 80, 112, 144, 176, 208, 240, -16, -48, -80, -112, -144, -176, -208, -240};
const int8_t kVoxIndexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr float kVoxScale = 0.25118864f / 131072.0f;

// Decoder states are kept at every kVoxSpan bytes of a run from the file's
// start, so that a seek decodes at most kVoxSpan bytes to reach its frame with
// the state a continuous read would have there.
constexpr uint32_t kVoxSpan = 32768;
constexpr uint32_t kChunk = 4096;

class LVoxAdpcmStream : public LSampleStream {
 public:
  // Takes the bytes over; closed bytes give status 4.
  LVoxAdpcmStream(int32_t rate, LByteSource& source) : LSampleStream(rate, 1, L_VOX_PEAK), file_(std::move(source)) {
    if (!file_.IsOpen()) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    const uint64_t bytes = std::min<uint64_t>(file_.GetSize(), 0x3FFFFFFF);
    fileBytes_ = uint32_t(bytes);
    checkpoints_.push_back(VoxDecoderState());
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    int done = 0;
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      std::fill(dst, dst + done, 0.0f);
      position_ += done;
      if (position_ == 0) Restart(0);
    }
    while (done < frames) {
      if (pendingLow_) {
        dst[done++] = DecodeVoxNibble(&state_, pendingByte_ & 15);
        pendingLow_ = false;
        ++position_;
        continue;
      }
      if (byteAt_ >= fileBytes_ || Status() != L_STREAM_GOOD) break;
      const uint32_t want = std::min<uint32_t>({kChunk, fileBytes_ - byteAt_, uint32_t(frames - done + 1) / 2});
      uint8_t bytes[kChunk];
      const uint32_t got = file_.Read(bytes, want);
      if (got == 0) {
        fileBytes_ = byteAt_;  // the file ended early: the rest is silence
        break;
      }
      for (uint32_t i = 0; i < got; ++i) {
        NoteCheckpoint();
        dst[done++] = DecodeVoxNibble(&state_, bytes[i] >> 4);
        ++byteAt_;
        ++position_;
        if (done == frames) {
          pendingLow_ = true;
          pendingByte_ = bytes[i];
          break;
        }
        dst[done++] = DecodeVoxNibble(&state_, bytes[i] & 15);
        ++position_;
      }
    }
    if (done < frames) {
      std::fill(dst + done, dst + frames, 0.0f);
      position_ += frames - done;
    }
  }

  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(int64_t(fileBytes_) * 2); }

  void Seek(int32_t frame) override {
    if (Status() != L_STREAM_GOOD) return;
    position_ = frame;
    if (frame <= 0) {
      // Reads before the start deliver silence, then the decoder starts
      // cold at frame 0.
      Restart(0);
      return;
    }
    const uint32_t byte = uint32_t(std::min<int64_t>(frame / 2, fileBytes_));
    Restart(byte);
    if ((frame & 1) && byte < fileBytes_) {
      uint8_t b = 0;
      if (file_.Read(&b, 1) == 1) {
        NoteCheckpoint();
        DecodeVoxNibble(&state_, b >> 4);
        ++byteAt_;
        pendingLow_ = true;
        pendingByte_ = b;
      }
    }
  }

 private:
  // Leaves the decoder at byte with the state a read from the start has
  // there (the file positioned at it).
  void Restart(uint32_t byte) {
    pendingLow_ = false;
    const size_t known = std::min<size_t>(byte / kVoxSpan, checkpoints_.size() - 1);
    state_ = checkpoints_[known];
    byteAt_ = uint32_t(known * kVoxSpan);
    file_.SeekTo(byteAt_);
    uint8_t bytes[kChunk];
    while (byteAt_ < byte) {
      const uint32_t got = file_.Read(bytes, std::min<uint32_t>(kChunk, byte - byteAt_));
      if (got == 0) break;
      for (uint32_t i = 0; i < got; ++i) {
        NoteCheckpoint();
        DecodeVoxNibble(&state_, bytes[i] >> 4);
        DecodeVoxNibble(&state_, bytes[i] & 15);
        ++byteAt_;
      }
    }
    file_.SeekTo(byteAt_);
  }

  void NoteCheckpoint() {
    if (byteAt_ % kVoxSpan == 0 && byteAt_ / kVoxSpan == checkpoints_.size()) checkpoints_.push_back(state_);
  }

  LByteSource file_;
  uint32_t fileBytes_ = 0;
  uint32_t byteAt_ = 0;  // the next byte the decoder takes
  int32_t position_ = 0;
  VoxDecoderState state_;
  bool pendingLow_ = false;
  uint8_t pendingByte_ = 0;
  std::vector<VoxDecoderState> checkpoints_;
};

}  // namespace

float DecodeVoxNibble(VoxDecoderState* state, int code) {
  code &= 15;
  state->stepIndex = std::min(std::max(state->stepIndex, 0), 48);
  // The leak toward 0 (a 64th of the value per sample) bounds the value:
  // at most 64 x 1552 x 240 in magnitude.
  state->predictor = kVoxSteps[state->stepIndex] * kVoxMultipliers[code] + state->predictor - state->predictor / 64;
  state->stepIndex += kVoxIndexChange[code];
  return float(state->predictor) * kVoxScale;
}

LSampleStreamRef OpenVoxFile(int32_t rate, const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  LByteSource bytes(file);
  return LSampleStreamRef::FromPointer(new (std::nothrow) LVoxAdpcmStream(rate, bytes));
}

LSampleStreamRef OpenVoxMemory(int32_t rate, const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return LSampleStreamRef::FromPointer(new (std::nothrow) LVoxAdpcmStream(rate, bytes));
}
