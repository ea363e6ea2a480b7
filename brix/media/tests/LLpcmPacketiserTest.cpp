/*
 * Checks how float samples become packets of 24-bit big-endian PCM, and the conversion routines on
 * their own. Encode puts samples into a ring of fixed capacity and GetPacket takes them out in
 * packets of 480 frames, with or without a four-byte header. GetPacket holds back a partial packet
 * until HasPending has been called, which marks the end of input; the rest then comes out padded
 * with zeros. The order is therefore Encode, drain, HasPending, drain again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/LLpcmPacketiser.h"

namespace {

// Holds its own copy of the packet's bytes, so packets can be compared after later GetPacket
// calls.
struct Emitted {
  std::vector<uint8_t> bytes;
  int64_t pts;
  LRational timeBase;
  uint32_t flags;
};

// Stops at the first refusal, which before HasPending means less than a whole packet is left, not
// that the ring is empty.
std::vector<Emitted> Drain(LLpcmPacketiser& lpcm) {
  std::vector<Emitted> out;
  LEncodedPacket packet;
  while (lpcm.GetPacket(&packet)) {
    out.push_back(
        {std::vector<uint8_t>(packet.data, packet.data + packet.size), packet.pts, packet.timeBase, packet.flags});
  }
  return out;
}

// Places the three bytes at the top of a 32-bit word, so that the shift back down by 8 copies the
// sign bit: E0 00 00 becomes 0xE0000000, then -2097152.
int32_t Read24(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8) >> 8;
}

TEST(LpcmPacketiser, ThousandStereoFramesMakeTwoFullPacketsAndAPaddedThird) {
  LLpcmPacketiser lpcm(48000, 2);
  ASSERT_TRUE(lpcm.IsUsable());
  std::vector<float> samples(2000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -0.25f : 0.5f);
  ASSERT_TRUE(lpcm.Encode(samples.data(), 1000));

  // 1000 frames are 480 + 480 + 40, so two packets come out and 40 frames stay behind.
  std::vector<Emitted> before = Drain(lpcm);
  ASSERT_EQ(before.size(), 2u) << "only whole packets before the end of input";
  // This call also changes state: after it, the next drain releases the 40 frames as a padded
  // packet.
  EXPECT_TRUE(lpcm.HasPending());
  std::vector<Emitted> tail = Drain(lpcm);
  ASSERT_EQ(tail.size(), 1u);
  before.push_back(tail[0]);

  // Times count frames in units of 1/48000 second, so each packet starts 480 after the one before.
  const int64_t pts[] = {0, 480, 960};
  for (int i = 0; i < 3; ++i) {
    const Emitted& p = before[i];
    // 4 header bytes and 480 frames x 2 channels x 3 bytes = 2880. The first two header bytes give
    // that payload size, 0x0B40, without the header.
    ASSERT_EQ(p.bytes.size(), 2884u);
    EXPECT_EQ(p.bytes[0], 0x0B);
    EXPECT_EQ(p.bytes[1], 0x40);
    EXPECT_EQ(p.bytes[2], 0x31) << "stereo, 48 kHz";
    EXPECT_EQ(p.bytes[3], i == 0 ? 0xE0 : 0xC0) << "24 bits, the first packet marked";
    EXPECT_EQ(p.pts, pts[i]);
    EXPECT_EQ(p.timeBase.num, 1);
    EXPECT_EQ(p.timeBase.den, 48000);
    EXPECT_EQ(p.flags, L_PACKET_KEY);
  }
  EXPECT_EQ(Read24(&before[0].bytes[4]), 4194304) << "0.5 of full scale";
  EXPECT_EQ(Read24(&before[0].bytes[7]), -2097152);
  // 40 frames of samples, then zeros to 2,880 bytes.
  const std::vector<uint8_t>& last = before[2].bytes;
  // 40 stereo frames are 80 samples, so number 79 is the last real one, a right-hand -0.25.
  // Padding starts at byte 4 + 240 = 244.
  EXPECT_EQ(Read24(&last[4 + 3 * 79]), -2097152);
  for (size_t i = 4 + 3 * 80; i < last.size(); ++i) ASSERT_EQ(last[i], 0) << "padding at byte " << i;
  EXPECT_FALSE(Drain(lpcm).size()) << "nothing after the tail";
  // The total counts payload with its padding, but not the three headers.
  EXPECT_EQ(lpcm.BytesEmitted(), 3u * 2880u);
}

// The header says the stream's real channel count and rate; mono samples
// travel with an empty slot after each, as an even channel count.
TEST(LpcmPacketiser, HeaderDeclaresRealChannelsAndRate) {
  struct Case {
    int32_t rate, channels;
    uint8_t byte2;
    int64_t secondPts;  // frames in the first packet
  } cases[] = {
      {48000, 2, 0x31, 480}, {96000, 2, 0x34, 480}, {192000, 2, 0x35, 480},
      {48000, 1, 0x11, 480}, {96000, 1, 0x14, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    LLpcmPacketiser lpcm(c.rate, c.channels);
    ASSERT_TRUE(lpcm.IsUsable());
    std::vector<float> samples(size_t(1200) * c.channels, 0.0f);
    // Only the first channel is set, so one check of the second slot serves both layouts: in
    // stereo its zero comes from the input, in mono from the added empty slot.
    for (int i = 0; i < 1200; ++i) samples[size_t(i) * c.channels] = 1.0f;
    ASSERT_TRUE(lpcm.Encode(samples.data(), 1200));
    // Called for its effect, not its answer: 1200 frames are 480 + 480 + 240, and the third packet
    // would otherwise be held back.
    lpcm.HasPending();
    std::vector<Emitted> packets = Drain(lpcm);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].bytes[2], c.byte2);
    EXPECT_EQ(packets[1].pts, c.secondPts);
    EXPECT_EQ(packets[0].timeBase.den, c.rate);
    // First frame: full scale in the first slot, the second slot empty.
    EXPECT_EQ(Read24(&packets[0].bytes[4]), 8388607);
    EXPECT_EQ(Read24(&packets[0].bytes[7]), 0);
  }
}

TEST(LpcmPacketiser, RefusesWhatTheRingCannotHoldAndRatesItCannotCarry) {
  LLpcmPacketiser lpcm(48000, 2);
  // One stereo frame more than the ring holds. The refusal stores nothing, since the exact
  // capacity still fits in the next call.
  std::vector<float> samples(L_LPCM_RING_SAMPLES + 2, 0.0f);
  EXPECT_FALSE(lpcm.Encode(samples.data(), int32_t(samples.size() / 2)));
  EXPECT_TRUE(lpcm.Encode(samples.data(), int32_t(L_LPCM_RING_SAMPLES / 2)));
  EXPECT_FALSE(lpcm.Encode(samples.data(), 1)) << "full";
  LEncodedPacket packet;
  EXPECT_TRUE(lpcm.GetPacket(&packet));
  // The packet just taken freed 480 frames, exactly what is added here.
  EXPECT_TRUE(lpcm.Encode(samples.data(), 480)) << "room again after a packet";

  EXPECT_FALSE(LLpcmPacketiser(44100, 2).IsUsable());
  EXPECT_FALSE(LLpcmPacketiser(48000, 3).IsUsable());
  // An unusable packetiser can still be called; both calls just return false.
  LLpcmPacketiser bad(44100, 2);
  EXPECT_FALSE(bad.Encode(samples.data(), 1));
  EXPECT_FALSE(bad.GetPacket(&packet));
}

TEST(LpcmPacketiser, PacketsWithoutTheDiscHeaderAreSamplesOnly) {
  LLpcmPacketiser lpcm(48000, 2, false);
  std::vector<float> samples(960, 0.25f);
  // Exactly one packet's worth, so it comes out without HasPending.
  ASSERT_TRUE(lpcm.Encode(samples.data(), 480));
  std::vector<Emitted> packets = Drain(lpcm);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes.size(), 2880u);
  EXPECT_EQ(Read24(&packets[0].bytes[0]), 2097152);
}

// Rounding half away from zero, saturation past full scale; the eight-wide
// steps and the one-by-one rest give the same values (counts around 8).
TEST(LpcmConversions, RoundHalfAwayFromZeroAndSaturate) {
  // The two outputs scale differently: 24-bit by 8388608 with clamping, so 1.0 gives 8388607, and
  // the other by 524287 without, so 0.25 gives 131071.75, rounded to 131072.
  struct Case {
    float in;
    int32_t top24;
    int32_t as20;
  } cases[] = {
      {0.0f, 0, 0},
      {1.0f, 8388607, 524287},
      {-1.0f, -8388608, -524287},
      {0.5f, 4194304, 262144},     // 262143.5 rounds up
      {-0.5f, -4194304, -262144},  // and down away from zero
      {2.0f, 8388607, 1048574},    // 24-bit saturates, 20-bit range is a scale only
      {-3.0f, -8388608, -1572861},
      {0.25f, 2097152, 131072},
  };
  const int n = int(sizeof(cases) / sizeof(cases[0]));
  // 1 and 7 stay below one eight-wide step, 8 fills it exactly, and 9 and 17 leave one sample over
  // after one and two steps.
  for (int count : {1, 7, 8, 9, 17}) {
    std::vector<float> in(count);
    for (int i = 0; i < count; ++i) in[i] = cases[i % n].in;
    // The space after the last sample holds a known pattern, so a step that writes too far shows
    // up below.
    std::vector<uint8_t> bytes(size_t(count) * 3 + 3, 0xAA);
    std::vector<int32_t> words(size_t(count) + 1, 0x55555555);
    FloatTo24BitBE(in.data(), count, bytes.data());
    FloatTo32Bit(in.data(), count, words.data());
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(testing::Message() << "count " << count << ", sample " << i << " = " << in[i]);
      EXPECT_EQ(Read24(&bytes[size_t(i) * 3]), cases[i % n].top24);
      EXPECT_EQ(words[i], cases[i % n].as20);
    }
    EXPECT_EQ(bytes[size_t(count) * 3], 0xAA) << "nothing written past the end";
    EXPECT_EQ(words[count], 0x55555555);
  }
}

}  // namespace
