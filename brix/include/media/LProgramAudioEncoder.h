// The audio encoder interface over an encoder program (media/LEncoderProgram.h)
// and over FFmpeg's AC-3 encoder, for the mux output and the FFmpeg encoder.
#pragma once

#include <cstdint>

#include "media/LContainerWriter.h"
#include "media/LEncoderProgram.h"

struct AVCodecContext;

class LProgramAudioEncoder : public LAudioEncoder {
 public:
  // The MP3 form: "mp3el2" at the rate, channels and bit rate.
  LProgramAudioEncoder(int channels, int32_t rate, bool* failed, int bitRateKbps);
  // Any program (taken over; failed when null or failed); bytesPerSecond is
  // the nominal bit rate / 8.
  LProgramAudioEncoder(LEncoderProgram* program, int channels, int32_t rate, int32_t bytesPerSecond);
  ~LProgramAudioEncoder() override;

  // The AAC form ("aacenc3") and the AMR-NB form ("amrenc2", 8,000 Hz mono,
  // bit rate in bit/s). Never null; check Failed().
  static LProgramAudioEncoder* CreateAac(int channels, int32_t rate, int bitRateKbps, bool raw, bool* failed);
  static LProgramAudioEncoder* CreateAmr(int32_t bitRate, bool* failed);

  // Converts to 16-bit and writes to the program; false when failed.
  bool Encode(const float* samples, int32_t frames) override;
  // Closes the program's input so that it flushes; false when failed.
  bool HasPending() override;
  // One frame: not blocking while input still flows, blocking once it is
  // closed. Time base 1/rate, key frame, pts counts the samples of the
  // frames before. False when none (or failed).
  bool GetPacket(LEncodedPacket* packet) override;
  // Failed, or the program failed (it ended with an error, sent a broken
  // frame, stopped taking sound).
  bool HasFailed() const override;
  // The program's reason, else the wrapper's.
  const wchar_t* GetError() const override;
  void Begin() override {}
  bool Consumed(int32_t) override { return true; }

  // The program's codec configuration (AAC: 2 bytes); its size.
  uint32_t GetCodecConfig(uint8_t* out, uint32_t capacity) const;
  int FrameSamples() const;
  bool Failed() const { return failed_; }
  LEncoderProgram* Program() const { return program_; }
  int64_t BytesEmitted() const { return bytesEmitted_; }

 private:
  uint8_t channels_;
  int32_t rate_;
  LEncoderProgram* program_;
  int32_t bytesPerSecond_;
  bool failed_;
  bool inputClosed_ = false;
  int64_t bytesEmitted_ = 0;
  int64_t framesEmitted_ = 0;
  uint8_t* pcm_ = nullptr;  // the 16-bit conversion buffer
  int32_t pcmFrames_ = 0;
};

// AC-3 through FFmpeg's own encoder (stored codec id 86019).
class LFfmpegAc3Encoder : public LAudioEncoder {
 public:
  // Fails (no context) unless rate, channels and bit rate are positive, the
  // FFmpeg libraries have an AC-3 encoder and it takes planar float samples.
  // ringFrames: how many frames of samples wait at most.
  LFfmpegAc3Encoder(int32_t rate, int channels, int bitRateKbps, int32_t ringFrames = 1 << 16);
  ~LFfmpegAc3Encoder() override;

  bool IsOpen() const { return context_ != nullptr; }
  // Appends to the ring; false when it has no room or no context.
  bool Encode(const float* samples, int32_t frames) override;
  // Marks the end of the input; true.
  bool HasPending() override;
  // One AC-3 frame of the ring's samples (the last padded with silence after
  // the end); false when there is not a whole frame before the end, or
  // nothing after it.
  bool GetPacket(LEncodedPacket* packet) override;
  // True once the codec refused a frame.
  bool HasFailed() const override { return failed_; }
  void Begin() override {}
  bool Consumed(int32_t) override { return true; }

  int FrameSamples() const;
  int64_t BytesEmitted() const { return bytesEmitted_; }

 private:
  AVCodecContext* context_ = nullptr;
  float* ring_ = nullptr;
  int32_t ringSamples_ = 0;
  int32_t ringStart_ = 0;
  int32_t ringCount_ = 0;
  int channels_;
  int32_t rate_;
  bool ended_ = false;
  bool failed_ = false;
  int32_t bytesPerSecond_;
  int64_t bytesEmitted_ = 0;
  int64_t framesEmitted_ = 0;
  uint8_t* output_ = nullptr;  // 16,384 bytes
  float* planar_ = nullptr;    // one frame, planes one after the other
  float* interleaved_ = nullptr;
};
