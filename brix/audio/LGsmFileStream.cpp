#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/LAudioReaders.h"
#include "gen/LByteSource.h"

namespace {

constexpr int kFrameBytes = 33;
constexpr int kFrameSamples = 160;
// Decoder states are kept every kGsmSpan frames of a run from the file's start:
// a seek decodes at most kGsmSpan frames to reach the state a continuous read
// has at its frame.
constexpr uint32_t kGsmSpan = 64;

int16_t Saturate(int32_t v) { return int16_t(std::min(32767, std::max(-32768, v))); }
int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t(a) + b); }
int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t(a) - b); }
int16_t MultR(int16_t a, int16_t b) {
  if (a == -32768 && b == -32768) return 32767;
  return int16_t((int32_t(a) * b + 16384) >> 15);
}

// Most significant bit first, after the frame's signature nibble.
class LBitReader {
 public:
  explicit LBitReader(const uint8_t* bytes) : bytes_(bytes) {}
  int Take(int bits) {
    int v = 0;
    for (int i = 0; i < bits; ++i, ++at_) v = v << 1 | ((bytes_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
    return v;
  }

 private:
  const uint8_t* bytes_;
  int at_ = 4;
};

void DecodeLogAreaRatios(const int16_t* larc, int16_t* larpp) {
  static const int16_t kB[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
  static const int16_t kMic[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
  static const int16_t kInvA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
  for (int i = 0; i < 8; ++i) {
    int16_t temp = int16_t(Add(larc[i], kMic[i]) * 1024);
    temp = Sub(temp, int16_t(kB[i] * 2));
    temp = MultR(kInvA[i], temp);
    larpp[i] = Add(temp, temp);
  }
}

// Reflection coefficients of the interpolated log-area ratios.
void LarToReflection(int16_t* lar) {
  for (int i = 0; i < 8; ++i) {
    int16_t temp = lar[i];
    const bool negative = temp < 0;
    if (negative) temp = temp == -32768 ? 32767 : int16_t(-temp);
    temp = temp < 11059 ? int16_t(temp * 2) : temp < 20070 ? int16_t(temp + 11059) : Add(int16_t(temp >> 2), 26112);
    lar[i] = negative ? int16_t(-temp) : temp;
  }
}

void ShortTermSynthesis(GsmDecoderState* s, const int16_t* rrp, int count, const int16_t* wt, int16_t* sr) {
  int16_t* v = s->v;
  for (int k = 0; k < count; ++k) {
    int16_t sri = wt[k];
    for (int i = 7; i >= 0; --i) {
      sri = Sub(sri, MultR(rrp[i], v[i]));
      v[i + 1] = Add(v[i], MultR(rrp[i], sri));
    }
    sr[k] = v[0] = sri;
  }
}

}  // namespace

void GsmDecoderState::Reset() {
  memset(history, 0, sizeof(history));
  memset(larpp, 0, sizeof(larpp));
  memset(v, 0, sizeof(v));
  current = 0;
  lastLag = 40;
  emphasis = 0;
}

void DecodeGsmFrame(GsmDecoderState* s, const uint8_t* frame, float* out) {
  static const int16_t kFac[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
  static const int16_t kQlb[4] = {3277, 11469, 21299, 32767};
  static const int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
  LBitReader bits(frame);
  int16_t larc[8];
  for (int i = 0; i < 8; ++i) larc[i] = int16_t(bits.Take(kLarBits[i]));
  int16_t wt[kFrameSamples];
  int16_t* drp = s->history + 120;
  for (int sub = 0; sub < 4; ++sub) {
    const int nc = bits.Take(7), bc = bits.Take(2), mc = bits.Take(2), xmaxc = bits.Take(6);
    int16_t xmc[13];
    for (int16_t& x : xmc) x = int16_t(bits.Take(3));
    // The block maximum's exponent and mantissa.
    int exp = xmaxc > 15 ? (xmaxc >> 3) - 1 : 0;
    int mant = xmaxc - (exp << 3);
    if (mant == 0) {
      exp = -4;
      mant = 7;
    } else {
      while (mant <= 7) {
        mant = mant << 1 | 1;
        --exp;
      }
      mant -= 8;
    }
    int16_t erp[40] = {};
    const int shift = 6 - exp;
    const int16_t round = shift > 0 ? int16_t(1 << (shift - 1)) : int16_t(0);
    for (int i = 0; i < 13; ++i) {
      int16_t temp = int16_t(((xmc[i] << 1) - 7) * 4096);  // may be negative: multiplied, not shifted
      temp = MultR(kFac[mant], temp);
      temp = Add(temp, round);
      erp[mc + 3 * i] = int16_t(temp >> shift);
    }
    // Long-term synthesis: an out-of-range lag keeps the previous one.
    const int lag = nc < 40 || nc > 120 ? s->lastLag : nc;
    s->lastLag = int16_t(lag);
    const int16_t gain = kQlb[bc];
    for (int k = 0; k < 40; ++k) drp[k] = Add(erp[k], MultR(gain, drp[k - lag]));
    memcpy(wt + sub * 40, drp, 40 * sizeof(int16_t));
    memmove(s->history, s->history + 40, 120 * sizeof(int16_t));
  }
  // Short-term synthesis over four ranges, the log-area ratios interpolated
  // from the last frame's to this frame's.
  int16_t* now = s->larpp[s->current];
  int16_t* before = s->larpp[s->current ^ 1];
  DecodeLogAreaRatios(larc, now);
  int16_t sr[kFrameSamples];
  int16_t lar[8];
  for (int i = 0; i < 8; ++i) lar[i] = Add(Add(int16_t(before[i] >> 2), int16_t(now[i] >> 2)), int16_t(before[i] >> 1));
  LarToReflection(lar);
  ShortTermSynthesis(s, lar, 13, wt, sr);
  for (int i = 0; i < 8; ++i) lar[i] = Add(int16_t(before[i] >> 1), int16_t(now[i] >> 1));
  LarToReflection(lar);
  ShortTermSynthesis(s, lar, 14, wt + 13, sr + 13);
  for (int i = 0; i < 8; ++i) lar[i] = Add(Add(int16_t(before[i] >> 2), int16_t(now[i] >> 2)), int16_t(now[i] >> 1));
  LarToReflection(lar);
  ShortTermSynthesis(s, lar, 13, wt + 27, sr + 27);
  memcpy(lar, now, sizeof(lar));
  LarToReflection(lar);
  ShortTermSynthesis(s, lar, 120, wt + 40, sr + 40);
  s->current ^= 1;
  // De-emphasis in 32-times scaled integers, not cut to 13 bits. Its sum
  // saturates at 16 bits (scaled), as the reference's does: damaged frames
  // otherwise drive it past the stream's peak and its product past 32 bits.
  constexpr int32_t kHigh = 32767 * 32;
  constexpr int32_t kLow = -32768 * 32;
  for (int k = 0; k < kFrameSamples; ++k) {
    const int32_t sum = 32 * int32_t(sr[k]) + ((s->emphasis * 880 + 512) >> 10);
    s->emphasis = std::min(kHigh, std::max(kLow, sum));
    out[k] = float(s->emphasis) * (1.0f / 524288.0f);
  }
}

namespace {

class LGsmFileStream : public LSampleStream {
 public:
  // Takes the bytes over; closed bytes give status 4.
  explicit LGsmFileStream(LByteSource& bytes) : LSampleStream(8000, 1, L_GSM_PEAK), file_(std::move(bytes)) {
    if (!file_.IsOpen()) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    frames_ = uint32_t(std::min<uint64_t>(file_.GetSize() / kFrameBytes, INT32_MAX / kFrameSamples));
    checkpoints_.push_back(state_);
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    int done = 0;
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      std::fill(dst, dst + done, 0.0f);
      position_ += done;
    }
    while (done < frames && position_ < GetLength() && Status() == L_STREAM_GOOD) {
      const uint32_t frame = uint32_t(position_) / kFrameSamples;
      if (bufferFrame_ != int64_t(frame) && !DecodeUpTo(frame)) break;
      const int at = position_ % kFrameSamples;
      const int n = std::min(frames - done, kFrameSamples - at);
      std::copy(buffer_ + at, buffer_ + at + n, dst + done);
      done += n;
      position_ += n;
    }
    if (done < frames) {
      std::fill(dst + done, dst + frames, 0.0f);
      position_ += frames - done;
    }
  }

  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(frames_ * kFrameSamples); }
  // The samples after a seek are those of a continuous read: decoding
  // resumes from the nearest kept state before the frame.
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  // Leaves frame decoded in the buffer; false when the file could not give it.
  bool DecodeUpTo(uint32_t frame) {
    uint32_t next = uint32_t(bufferFrame_ + 1);
    if (bufferFrame_ < 0 || bufferFrame_ >= int64_t(frame) || frame - next > kGsmSpan) {
      const size_t known = std::min<size_t>(frame / kGsmSpan, checkpoints_.size() - 1);
      state_ = checkpoints_[known];
      next = uint32_t(known * kGsmSpan);
    }
    if (!file_.SeekTo(uint64_t(next) * kFrameBytes)) return false;
    uint8_t bytes[kFrameBytes];
    for (; next <= frame; ++next) {
      if (next % kGsmSpan == 0 && next / kGsmSpan == checkpoints_.size()) checkpoints_.push_back(state_);
      if (file_.Read(bytes, kFrameBytes) != kFrameBytes) {
        frames_ = next;  // the file shrank: it ends here
        bufferFrame_ = -1;
        return false;
      }
      DecodeGsmFrame(&state_, bytes, buffer_);
    }
    bufferFrame_ = frame;
    return true;
  }

  LByteSource file_;
  uint32_t frames_ = 0;  // whole 33-byte frames
  int32_t position_ = 0;
  GsmDecoderState state_;
  float buffer_[kFrameSamples] = {};
  int64_t bufferFrame_ = -1;  // the frame the buffer holds
  std::vector<GsmDecoderState> checkpoints_;
};

}  // namespace

LSampleStreamRef OpenGsmFile(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  LByteSource bytes(file);
  return LSampleStreamRef::FromPointer(new (std::nothrow) LGsmFileStream(bytes));
}

LSampleStreamRef OpenGsmMemory(const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return LSampleStreamRef::FromPointer(new (std::nothrow) LGsmFileStream(bytes));
}
