// Blu-ray LPCM: float audio into packets of 2,880 bytes of 24-bit big-endian
// samples behind a four-byte header, for the transport-stream writer.
#pragma once

#include <cstdint>

#include "media/LContainerWriter.h"

constexpr uint32_t L_LPCM_RING_SAMPLES = 384000;
constexpr uint32_t L_LPCM_PAYLOAD_BYTES = 2880;
constexpr uint32_t L_LPCM_HEADER_BYTES = 4;

// Scales each sample by 2,147,483,647, rounds half away from zero and writes
// the top three bytes big-endian (3 x count bytes).
void FloatTo24BitBE(const float* samples, int32_t count, uint8_t* out);
// Scales each sample by 524,287 (a 20-bit range), rounds half away from zero
// and stores 32-bit integers.
void FloatTo32Bit(const float* samples, int32_t count, int32_t* out);

class LLpcmPacketiser : public LAudioEncoder {
 public:
  // rate 48,000, 96,000 or 192,000; channels 1 or 2.
  LLpcmPacketiser(int32_t sampleRate, int32_t channels, bool blurayHeader = true);
  ~LLpcmPacketiser() override;

  bool IsUsable() const { return ring_ != nullptr; }
  // False when the ring has no room for frames x channels samples.
  bool Encode(const float* samples, int32_t frames) override;
  // Marks the end of the input.
  bool HasPending() override;
  // A packet of 2,880 bytes of samples (after the header), the last one
  // padded with zeros; false when no whole packet (or, at the end, nothing)
  // is waiting.
  bool GetPacket(LEncodedPacket* packet) override;
  void Begin() override {}
  bool Consumed(int32_t) override { return true; }

  int32_t SampleRate() const { return rate_; }
  int32_t Channels() const { return channels_; }
  uint64_t BytesEmitted() const { return bytesEmitted_; }

 private:
  float* ring_ = nullptr;
  uint32_t readPos_ = 0;
  uint32_t count_ = 0;
  int32_t rate_;
  int32_t channels_;
  uint32_t bytesPerSecond_;
  bool bluray_;
  bool ended_ = false;
  uint64_t bytesEmitted_ = 0;
  float convert_[L_LPCM_PAYLOAD_BYTES / 3];
};
