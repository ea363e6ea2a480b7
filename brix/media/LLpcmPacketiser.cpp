/*
 * Turns interleaved float samples into fixed-size packets of 24-bit big-endian LPCM, with an
 * optional four-byte header. Encode appends to a ring buffer, GetPacket takes whole packets from
 * it, and HasPending marks the end of input so that a last, partly filled packet may leave. The
 * read position and sample count are shared by Encode and GetPacket, while the number of payload
 * bytes already emitted supplies the time stamps. A caller drains with GetPacket until it returns
 * false.
 */
#include "media/LLpcmPacketiser.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Round half away from zero of an already scaled value, clamped to the
// 32-bit range so that samples past full scale saturate instead of wrapping.
int32_t RoundScaled(double value) {
  double r = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return int32_t(r);
}

// Keeps the top three bytes, highest first, and drops the lowest. With the scaling in
// FloatTo24BitBE, 0.5 becomes 0x40000000 and is stored as 40 00 00.
void Store24(int32_t value, uint8_t* out) {
  uint32_t v = uint32_t(value);
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
}

// Sampling-frequency code of the LPCM header; 0 for rates it cannot carry.
uint8_t FrequencyCode(int32_t rate) {
  switch (rate) {
    case 48000: return 1;
    case 96000: return 4;
    case 192000: return 5;
    default: return 0;
  }
}

// Channel assignment: 1 mono, 3 stereo.
uint8_t ChannelCode(int32_t channels) { return channels == 1 ? 1 : 3; }

}  // namespace

void FloatTo24BitBE(const float* samples, int32_t count, uint8_t* out) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k) Store24(RoundScaled(double(samples[i + k]) * 2147483647.0), out + 3 * (i + k));
  }
  for (; i < count; ++i) Store24(RoundScaled(double(samples[i]) * 2147483647.0), out + 3 * i);
}

void FloatTo32Bit(const float* samples, int32_t count, int32_t* out) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k) out[i + k] = RoundScaled(double(samples[i + k]) * 524287.0);
  }
  for (; i < count; ++i) out[i] = RoundScaled(double(samples[i]) * 524287.0);
}

LLpcmPacketiser::LLpcmPacketiser(int32_t sampleRate, int32_t channels, bool blurayHeader)
    : rate_(sampleRate),
      channels_(channels),
      bytesPerSecond_(0),
      bluray_(blurayHeader) {
  // Returning before the ring is allocated is how an unsupported rate or channel count is
  // reported: Encode and GetPacket refuse to work without a ring.
  if (FrequencyCode(sampleRate) == 0 || channels < 1 || channels > 2) return;
  // Odd channel counts travel padded to an even count: a mono sample is
  // followed by an empty slot.
  bytesPerSecond_ = uint32_t(channels + (channels & 1)) * uint32_t(sampleRate) * 3;
  ring_ = new (std::nothrow) float[L_LPCM_RING_SAMPLES];
}

LLpcmPacketiser::~LLpcmPacketiser() { delete[] ring_; }

bool LLpcmPacketiser::Encode(const float* samples, int32_t frames) {
  if (!ring_ || frames < 0) return false;
  uint64_t n = uint64_t(frames) * uint64_t(channels_);
  // All or nothing: input that does not fit in the free space is refused whole, so the ring never
  // holds part of a call.
  if (n > L_LPCM_RING_SAMPLES - count_) return false;
  uint32_t write = (readPos_ + count_) % L_LPCM_RING_SAMPLES;
  for (uint64_t i = 0; i < n; ++i) {
    ring_[write] = samples[i];
    if (++write == L_LPCM_RING_SAMPLES) write = 0;
  }
  count_ += uint32_t(n);
  return true;
}

bool LLpcmPacketiser::HasPending() {
  // From here on GetPacket also hands out a short packet. The answer is true even for an empty
  // ring, so the end shows only when GetPacket returns false.
  ended_ = true;
  return true;
}

bool LLpcmPacketiser::GetPacket(LEncodedPacket* packet) {
  if (!ring_) return false;
  const uint32_t slots = uint32_t(channels_ + (channels_ & 1));
  const uint32_t perPacket = L_LPCM_PAYLOAD_BYTES / 3 / slots * uint32_t(channels_);
  // Whole frames only, so that a packet never splits a stereo pair.
  uint32_t take = count_ < perPacket ? count_ : perPacket;
  take -= take % uint32_t(channels_);
  if (take < perPacket && !(ended_ && take > 0)) return false;
  uint32_t header = bluray_ ? L_LPCM_HEADER_BYTES : 0;
  // The buffer is secured before any sample leaves the ring, so a failure here loses no sound.
  if (!EnsurePacketBuffer(packet, header + L_LPCM_PAYLOAD_BYTES)) return false;
  uint8_t* out = packet->data;
  if (bluray_) {
    out[0] = uint8_t(L_LPCM_PAYLOAD_BYTES >> 8);
    out[1] = uint8_t(L_LPCM_PAYLOAD_BYTES & 0xFF);
    out[2] = uint8_t(ChannelCode(channels_) << 4 | FrequencyCode(rate_));
    out[3] = uint8_t(0xC0 | (bytesEmitted_ == 0 ? 0x20 : 0));
  }
  // Copying into convert_ straightens out a run that wraps round the end of the ring.
  for (uint32_t i = 0; i < take; ++i) {
    convert_[i] = ring_[readPos_];
    if (++readPos_ == L_LPCM_RING_SAMPLES) readPos_ = 0;
  }
  count_ -= take;
  // The zeros serve as silence after a short last packet and as the empty second slot of each mono
  // frame, which the loop below skips by stepping six bytes.
  std::memset(out + header, 0, L_LPCM_PAYLOAD_BYTES);
  if (slots == uint32_t(channels_)) {
    FloatTo24BitBE(convert_, int32_t(take), out + header);
  } else {
    for (uint32_t i = 0; i < take; ++i) FloatTo24BitBE(convert_ + i, 1, out + header + 6 * i);
  }
  packet->timeBase = {1, rate_};
  packet->flags = L_PACKET_KEY;
  // Bytes divided by bytes per second, times the rate, gives a time in sample frames. At 48 kHz
  // stereo (288000 bytes per second), 960 emitted bytes give 160.
  packet->pts = int64_t(uint64_t(rate_) * bytesEmitted_ / bytesPerSecond_);
  packet->dts = packet->pts;
  bytesEmitted_ += L_LPCM_PAYLOAD_BYTES;
  return true;
}
