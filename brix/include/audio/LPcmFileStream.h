// Streams over uncompressed samples of one fixed format in a region of a
// file: the raw-audio import and the WAV, AIFF and other readers build them
// once they know the format and where the samples start.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LByteSource.h"
#include "gen/LFile.h"

enum class LPcmFormat : uint8_t {
  kUnsigned8,  // 128 = silence
  kSigned8,
  kInt16LE,
  kInt16BE,
  kInt24LE,
  kInt24BE,
  kInt32LE,
  kInt32BE,
  kFloat32LE,
  kFloat32BE,
  kFloat64LE,
  kFloat64BE,
  kALaw,
  kMuLaw,
};

int PcmBytesPerSample(LPcmFormat format);
// The largest magnitude the format delivers: 32767/32768 for integers,
// 16.0 for floats, -12 dB for the G.711 codes.
float PcmPeak(LPcmFormat format);
// Converts count stored samples to float.
void ConvertPcmSamples(LPcmFormat format, const uint8_t* src, float* dst, int count);

// Data sizes from this value on mean "unknown": the length follows the file.
constexpr uint32_t L_PCM_SIZE_UNKNOWN = 0xFFFFFF01u;

class LPcmFileStream : public LSampleStream {
 public:
  // Takes the file over (the caller's object is left closed); the samples
  // start at the file's current position. A closed file gives status 4.
  LPcmFileStream(LPcmFormat format, int32_t rate, LFile& file, int channels, uint32_t dataSize);
  // The same over bytes that are a file's or a copy in memory.
  LPcmFileStream(LPcmFormat format, int32_t rate, LByteSource& bytes, int channels, uint32_t dataSize);
  ~LPcmFileStream() override;

  // Always advances by the whole request; what the file does not hold (before
  // the start, past the length, a short file) is silence.
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  // The data size over the frame size; while it is unknown, the frames the
  // file holds now.
  int32_t GetLength() override;
  void Seek(int32_t frame) override;

 protected:
  // Reads up to frames frames at the file's position into dst and returns the
  // samples converted: a partial last frame gives its whole samples, and the
  // file is left at the end of the last whole frame.
  int64_t ReadFrames(float* dst, int frames);
  int64_t FramesInFile();

  // What both constructors do once the bytes are in place.
  void Start(uint32_t dataSize);

  LByteSource file_;
  LPcmFormat format_;
  uint64_t dataStart_ = 0;
  int bytesPerFrame_;
  int32_t position_ = 0;
  int64_t length_ = -1;  // -1 while unknown
  uint8_t* buffer_ = nullptr;
};
