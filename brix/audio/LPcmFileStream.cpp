/*
 * Plays headerless sample data from a file as floats. Both constructors end in Start, which fixes
 * the frame size, the start of the data and, if known, the length. Read works on the timeline,
 * giving silence before frame 0 and after the end, and leaves the bytes to ReadFrames, which
 * converts them block by block through buffer_. Read does not position the file itself: it relies
 * on Seek and earlier reads having left the file at the frame that position_ names.
 */
#include "audio/LPcmFileStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/LSampleKernels.h"

int PcmBytesPerSample(LPcmFormat format) {
  switch (format) {
    case LPcmFormat::kUnsigned8:
    case LPcmFormat::kSigned8:
    case LPcmFormat::kALaw:
    case LPcmFormat::kMuLaw: return 1;
    case LPcmFormat::kInt16LE:
    case LPcmFormat::kInt16BE: return 2;
    case LPcmFormat::kInt24LE:
    case LPcmFormat::kInt24BE: return 3;
    case LPcmFormat::kInt32LE:
    case LPcmFormat::kInt32BE:
    case LPcmFormat::kFloat32LE:
    case LPcmFormat::kFloat32BE: return 4;
    case LPcmFormat::kFloat64LE:
    case LPcmFormat::kFloat64BE: return 8;
  }
  // A value outside the enum counts as two bytes, so ReadFrames has no zero to divide by.
  return 2;
}

float PcmPeak(LPcmFormat format) {
  switch (format) {
    case LPcmFormat::kFloat32LE:
    case LPcmFormat::kFloat32BE:
    case LPcmFormat::kFloat64LE:
    case LPcmFormat::kFloat64BE: return L_PEAK_FLOAT;
    case LPcmFormat::kALaw:
    case LPcmFormat::kMuLaw: return 0.25118864f;
    default: return L_PEAK_16_BIT;
  }
}

void ConvertPcmSamples(LPcmFormat format, const uint8_t* src, float* dst, int count) {
  switch (format) {
    case LPcmFormat::kUnsigned8: return Pcm8UnsignedToFloat(src, dst, count);
    case LPcmFormat::kSigned8: return Pcm8SignedToFloat(src, dst, count);
    case LPcmFormat::kInt16LE: return Int16ToFloat(src, dst, count);
    case LPcmFormat::kInt16BE: return Pcm16BeToFloat(src, dst, count);
    case LPcmFormat::kInt24LE: return Pcm24LeToFloat(src, dst, count);
    case LPcmFormat::kInt24BE: return Pcm24BeToFloat(src, dst, count);
    case LPcmFormat::kInt32LE: return Pcm32LeToFloat(src, dst, count);
    case LPcmFormat::kInt32BE: return Pcm32BeToFloat(src, dst, count);
    case LPcmFormat::kFloat32LE: return CopyFloatSamples(src, dst, count);
    case LPcmFormat::kFloat32BE: return Float32BeToFloat(src, dst, count);
    case LPcmFormat::kFloat64LE: return Float64LeToFloat(src, dst, count);
    case LPcmFormat::kFloat64BE: return Float64BeToFloat(src, dst, count);
    case LPcmFormat::kALaw: return ALawToFloat(src, dst, count);
    case LPcmFormat::kMuLaw: return MuLawToFloat(src, dst, count);
  }
}

namespace {

int32_t ToFrame(int64_t frames) { return int32_t(std::min<int64_t>(std::max<int64_t>(frames, INT32_MIN), INT32_MAX)); }

}  // namespace

LPcmFileStream::LPcmFileStream(LPcmFormat format, int32_t rate, LFile& file, int channels, uint32_t dataSize)
    : LSampleStream(rate, channels, PcmPeak(format)),
      file_(file),
      format_(format) {
  Start(dataSize);
}

LPcmFileStream::LPcmFileStream(LPcmFormat format, int32_t rate, LByteSource& bytes, int channels, uint32_t dataSize)
    : LSampleStream(rate, channels, PcmPeak(format)),
      file_(std::move(bytes)),
      format_(format) {
  Start(dataSize);
}

void LPcmFileStream::Start(uint32_t dataSize) {
  bytesPerFrame_ = PcmBytesPerSample(format_) * Channels();
  if (!file_.IsOpen()) {
    SetStatus(L_STREAM_CANNOT_OPEN);
  } else {
    // The data begins where the file stands now, so a caller must have moved past any header
    // first.
    dataStart_ = file_.Tell();
  }
  if (dataSize < L_PCM_SIZE_UNKNOWN) length_ = dataSize / bytesPerFrame_;
  buffer_ = new (std::nothrow) uint8_t[size_t(bytesPerFrame_) * L_SAMPLE_BLOCK_FRAMES];
  if (!buffer_) SetStatus(L_STREAM_OUT_OF_MEMORY);
}

LPcmFileStream::~LPcmFileStream() { delete[] buffer_; }

int64_t LPcmFileStream::FramesInFile() {
  if (!file_.IsOpen()) return 0;
  const uint64_t size = file_.GetSize();
  // The sizes are unsigned: without the comparison, a file shorter than dataStart_ would wrap to a
  // huge length. A last partial frame is not counted.
  return size > dataStart_ ? int64_t((size - dataStart_) / bytesPerFrame_) : 0;
}

// Without a fixed length the file is measured at each call, so the result follows a file that
// grows.
int32_t LPcmFileStream::GetLength() { return ToFrame(length_ >= 0 ? length_ : FramesInFile()); }

// Returns samples, not frames, because data may end inside a frame. In 16-bit stereo, 7 bytes at
// the end give 3 samples; the file then steps back 3 bytes to the frame's start, and Read fills
// the missing sample with 0.
int64_t LPcmFileStream::ReadFrames(float* dst, int frames) {
  if (!buffer_ || !file_.IsOpen()) return 0;
  const int channels = Channels();
  const int sampleBytes = PcmBytesPerSample(format_);
  int64_t samples = 0;
  for (int done = 0; done < frames;) {
    const int want = std::min(frames - done, L_SAMPLE_BLOCK_FRAMES);
    const uint32_t asked = uint32_t(want) * bytesPerFrame_;
    uint32_t got = 0;
    // A growing file may deliver its bytes in pieces.
    while (got < asked) {
      const uint32_t n = file_.Read(buffer_ + got, asked - got);
      if (n == 0) break;
      got += n;
    }
    const int converted = int(got / sampleBytes);
    ConvertPcmSamples(format_, buffer_, dst + int64_t(done) * channels, converted);
    samples += converted;
    if (got < asked) {
      // The file stays at the end of the last whole frame, so that a later
      // read of a file that has grown starts on a frame.
      if (got % bytesPerFrame_) file_.Skip(-int64_t(got % bytesPerFrame_));
      break;
    }
    done += want;
  }
  return samples;
}

void LPcmFileStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  const int channels = Channels();
  const int64_t old = position_;
  const int64_t next = old + frames;
  position_ = ToFrame(next);
  // A read of 300 frames from position -100 starts with 100 silent frames and takes only 200 from
  // the file.
  int64_t lead = old < 0 ? std::min<int64_t>(-old, frames) : 0;
  ZeroSampleFrames(channels, dst, int(lead));
  int64_t toRead = frames - lead;
  // Frames past a fixed length are cut off: with length 1000, 300 frames from 900 leave 100 to
  // read. Starting beyond the end makes the difference negative, hence the floor of 0.
  if (length_ >= 0 && next > length_) toRead = std::max<int64_t>(0, toRead - (next - length_));
  const int64_t samples = toRead > 0 ? ReadFrames(dst + lead * channels, int(toRead)) : 0;
  const int64_t filled = lead * channels + samples;
  const int64_t total = int64_t(frames) * channels;
  if (filled < total) std::fill(dst + filled, dst + total, 0.0f);
}

void LPcmFileStream::Seek(int32_t frame) {
  // The position is kept as asked, even if negative, so that Read can count out the leading
  // silence; only the file offset is held between 0 and the length.
  position_ = frame;
  if (!file_.IsOpen()) return;
  const int64_t at = frame > 0 ? std::min<int64_t>(frame, GetLength()) : 0;
  file_.SeekTo(dataStart_ + uint64_t(at) * bytesPerFrame_);
}
