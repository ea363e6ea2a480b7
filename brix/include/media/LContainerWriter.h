// The container writer interface every compressed export writes through, and
// the video and audio encoder interfaces whose packets it takes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LComPtr.h"
#include "media/LEncodedPacket.h"

class LMuxFileStream;
class LVideoFrame;
struct IMFTransform;

// Codec ids as the settings store them.
constexpr int32_t L_MUX_CODEC_MPEG4 = 13;
constexpr int32_t L_MUX_CODEC_H264 = 28;
constexpr int32_t L_MUX_CODEC_HEVC = 0x48323635;
constexpr int32_t L_MUX_CODEC_MP3 = 86017;
constexpr int32_t L_MUX_CODEC_AAC = 86018;

// Writer types.
enum : int32_t {
  L_CONTAINER_AVI = 0,
  L_CONTAINER_MP4 = 1,
  L_CONTAINER_PROGRAM_STREAM = 2,
  L_CONTAINER_M2TS = 3,
};

class LContainerWriter {
 public:
  // Finishes the file: index, trailer, header patches.
  virtual ~LContainerWriter();
  virtual bool WriteHeader() = 0;
  // A packet of size 0 succeeds without writing.
  virtual bool WritePacket(LEncodedPacket* packet, int32_t streamIndex) = 0;
  // The expected length of the whole file.
  virtual void SetDuration(int64_t ms);

  int64_t GetDuration() const { return duration_; }
  bool IsDurationKnown() const { return durationKnown_; }
  // Why the writer failed first ("" while it has not): the message a
  // caller shows.
  const wchar_t* GetError() const { return error_; }
  bool HasFailed() const { return error_[0] != 0; }

  LContainerWriter(const LContainerWriter&) = delete;
  LContainerWriter& operator=(const LContainerWriter&) = delete;

 protected:
  // The stream is not owned; it must outlive the writer.
  explicit LContainerWriter(LMuxFileStream* stream) : stream_(stream) {}
  // Keeps the first reason given; answers false for `return Fail(...)`.
  bool Fail(const wchar_t* text);
  // Fail with the stream's write error when it has one, else with text.
  bool FailWrite(const wchar_t* text);

  LMuxFileStream* stream_;
  int64_t duration_ = 0;
  bool durationKnown_ = false;

 private:
  wchar_t error_[260] = {};
};

class LVideoEncoder {
 public:
  virtual ~LVideoEncoder() = default;
  virtual bool EncodeFrame(LVideoFrame* frame) = 0;
  // Frames still inside the encoder.
  virtual bool HasPending() = 0;
  // False when no packet is ready, and also when the encoder failed:
  // HasFailed tells the two apart.
  virtual bool GetPacket(LEncodedPacket* packet) = 0;
  // True once the encoder cannot give the rest of its stream (a program that
  // ended with an error, a codec that refused to flush).
  virtual bool HasFailed() const { return false; }
  // Why it failed ("" when it has not, or cannot tell).
  virtual const wchar_t* GetError() const { return L""; }
};

class LAudioEncoder {
 public:
  virtual ~LAudioEncoder() = default;
  // Interleaved float samples; false when the encoder did not take them.
  virtual bool Encode(const float* samples, int32_t frames) = 0;
  virtual bool HasPending() = 0;
  // False when no packet is ready or the encoder failed (HasFailed).
  virtual bool GetPacket(LEncodedPacket* packet) = 0;
  // As LVideoEncoder's.
  virtual bool HasFailed() const { return false; }
  virtual const wchar_t* GetError() const { return L""; }
  // Starts a new block of samples.
  virtual void Begin() = 0;
  // True when all `frames` given since Begin were taken.
  virtual bool Consumed(int32_t frames) = 0;
};

// Releases what the holder has and creates the class in process as a Media
// Foundation transform; false when it could not be made.
bool CreateMfTransform(LComPtr<IMFTransform>* holder, const CLSID& clsid);
