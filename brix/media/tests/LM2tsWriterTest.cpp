#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "media/LM2tsWriter.h"
#include "media/LMuxFileStream.h"

namespace {

uint32_t TsBe32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}
uint32_t TsBe16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }

// One 192-byte source packet as read back.
struct SourcePacket {
  uint32_t arrival;
  uint16_t pid;
  bool unitStart;
  uint8_t adaptationControl;
  uint8_t adaptationLength;  // the length byte (when the field is there)
  std::string payload;
};

std::vector<SourcePacket> SplitPackets(const std::string& bytes) {
  std::vector<SourcePacket> out;
  for (size_t at = 0; at + 192 <= bytes.size(); at += 192) {
    SourcePacket p;
    p.arrival = TsBe32(bytes, at) & 0x3FFFFFFF;
    const size_t h = at + 4;
    p.pid = uint16_t((uint8_t(bytes[h + 1]) & 0x1F) << 8 | uint8_t(bytes[h + 2]));
    p.unitStart = (uint8_t(bytes[h + 1]) & 0x40) != 0;
    p.adaptationControl = uint8_t((uint8_t(bytes[h + 3]) >> 4) & 3);
    size_t payload = h + 4;
    p.adaptationLength = 0;
    if (p.adaptationControl & 2) {
      p.adaptationLength = uint8_t(bytes[h + 4]);
      payload += 1 + p.adaptationLength;
    }
    if (p.adaptationControl & 1) p.payload = bytes.substr(payload, h + 188 - payload);
    out.push_back(p);
  }
  return out;
}

// The 33-bit time of a 5-byte PES time stamp.
int64_t PesTime(const std::string& s, size_t at) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return int64_t((t[0] >> 1) & 7) << 30 | int64_t(t[1]) << 22 | int64_t(t[2] >> 1) << 15 | int64_t(t[3]) << 7 |
         int64_t(t[4] >> 1);
}

struct FeedPacket {
  int32_t stream;  // 0 video, 1 audio
  int64_t pts, dts;
  uint32_t size;
  bool key;
};

struct M2tsOutput {
  std::string stream;
  std::string clipInfo;
  std::vector<LM2tsEntryPoint> entries;
};

// Writes H.264 and LPCM packets (times in 1/90,000 s) through the writer
// into the folder; the stream and its clip information read back.
M2tsOutput WriteM2ts(const ktest::TempDir& dir, const std::vector<FeedPacket>& feed, int64_t ptsOffsetMs = 0,
                     double frameRate = 25.0) {
  LM2tsOptions options;
  options.ptsOffsetMs = ptsOffsetMs;
  options.frameRate = frameRate;
  options.clipInfoPath = ClipInfoPathOf(dir.File(L"00001.m2ts").c_str());
  auto* file = new LMuxFileStream();
  EXPECT_TRUE(file->Create(dir.File(L"00001.m2ts").c_str()));
  M2tsOutput out;
  {
    LM2tsWriter writer(file, options);
    LM2tsStreamInfo video, audio;
    video.codec = L_CODEC_H264;
    audio.codec = L_CODEC_PCM_BLURAY;
    EXPECT_EQ(writer.AddStream(video), 0);
    EXPECT_EQ(writer.AddStream(audio), 1);
    EXPECT_TRUE(writer.WriteHeader());
    for (const FeedPacket& f : feed) {
      std::vector<uint8_t> data(f.size, uint8_t(0x5A));
      LEncodedPacket packet;
      InitPacket(&packet);
      packet.pts = f.pts;
      packet.dts = f.dts;
      packet.timeBase = {1, 90000};
      packet.flags = f.key ? L_PACKET_KEY : 0;
      packet.data = data.data();
      packet.size = f.size;
      EXPECT_TRUE(writer.WritePacket(&packet, f.stream));
      packet.data = nullptr;
    }
    out.entries = writer.EntryPoints();
  }
  EXPECT_TRUE(file->Close());
  file->Release();
  ktest::ReadFileBytes(dir.File(L"00001.m2ts"), &out.stream);
  ktest::ReadFileBytes(dir.File(L"00001.clpi"), &out.clipInfo);
  return out;
}

// The PES packets of a PID: each starting packet's payload joined with the
// packets that continue it.
std::vector<std::string> PesOf(const std::vector<SourcePacket>& packets, uint16_t pid) {
  std::vector<std::string> out;
  for (const SourcePacket& p : packets) {
    if (p.pid != pid) continue;
    if (p.unitStart) out.emplace_back();
    if (!out.empty()) out.back() += p.payload;
  }
  return out;
}

TEST(M2tsWriter, NullPacketsFillTheLastAlignedUnit) {
  // Tables (3), a PCR and one video PES of n packets: 32 packets need no
  // padding, 33 need 31 null packets.
  struct Case {
    uint32_t videoPackets;
    uint32_t total;
  };
  for (const Case c : {Case{28, 32}, Case{29, 64}}) {
    ktest::TempDir dir;
    // 14 header bytes, so n packets carry 184 n - 14 payload bytes.
    const M2tsOutput out = WriteM2ts(dir, {{0, 0, 0, c.videoPackets * 184 - 14, true}});
    ASSERT_EQ(out.stream.size() % 192, 0u);
    EXPECT_EQ(out.stream.size() / 192, c.total) << c.videoPackets;
    const auto packets = SplitPackets(out.stream);
    uint32_t nulls = 0;
    for (const SourcePacket& p : packets) nulls += p.pid == 0x1FFF;
    EXPECT_EQ(nulls, c.total - 4 - c.videoPackets);
    // Every packet advances the arrival clock by 846, tables excepted.
    for (size_t i = 4; i < packets.size(); ++i)
      EXPECT_EQ((packets[i].arrival - packets[i - 1].arrival) & 0x3FFFFFFF, 846u) << i;
  }
}

TEST(M2tsWriter, PesHeadersAndStuffing) {
  ktest::TempDir dir;
  // Picture 1: equal times, 14-byte header, 169 bytes: one packet of 183
  // bytes after a one-byte adaptation field. Picture 2: a DTS, 19-byte
  // header, 165 bytes: exactly 184. Audio: 100 bytes of PES.
  const M2tsOutput out = WriteM2ts(dir, {{0, 3600, 3600, 169, true},
                                         {0, 10800, 7200, 165, false},
                                         {1, 0, 0, 100 - 14, false},
                                         {0, 14400, 10800, 200, false}});
  const auto packets = SplitPackets(out.stream);
  std::vector<SourcePacket> video, audio;
  for (const SourcePacket& p : packets) {
    if (p.pid == 0x1011) video.push_back(p);
    if (p.pid == 0x1100) audio.push_back(p);
  }
  ASSERT_GE(video.size(), 2u);
  EXPECT_EQ(video[0].adaptationControl, 3);
  EXPECT_EQ(video[0].adaptationLength, 0);
  EXPECT_EQ(video[0].payload.size(), 183u);
  EXPECT_EQ(uint8_t(video[0].payload[8]), 5);  // PTS only
  EXPECT_EQ(video[1].adaptationControl, 1);
  EXPECT_EQ(video[1].payload.size(), 184u);
  EXPECT_EQ(uint8_t(video[1].payload[8]), 10);  // PTS and DTS
  EXPECT_EQ(PesTime(video[1].payload, 9), L_M2TS_ORIGIN_90KHZ + 10800);
  EXPECT_EQ(PesTime(video[1].payload, 14), L_M2TS_ORIGIN_90KHZ + 7200);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].adaptationControl, 3);
  EXPECT_EQ(audio[0].adaptationLength + 1, 84);
  EXPECT_EQ(audio[0].payload.size(), 100u);
  EXPECT_EQ(TsBe16(audio[0].payload, 4), 100u - 6);
  EXPECT_EQ(uint8_t(audio[0].payload[7]), 0x80);  // audio never carries a DTS
}

TEST(M2tsWriter, TimeLineOriginAndHeldAudio) {
  ktest::TempDir dir;
  // A second of PTS offset moves every time 90,000 later. The audio at
  // 20 ms waits for the picture whose decode time passes it; the audio after
  // the last picture is written when the writer finishes.
  const M2tsOutput out = WriteM2ts(dir, {{0, 0, 0, 500, true},
                                         {1, 1800, 1800, 200, false},
                                         {0, 3600, 3600, 500, false},
                                         {1, 5400, 5400, 200, false}},
                                   1000);
  const auto packets = SplitPackets(out.stream);
  const auto video = PesOf(packets, 0x1011);
  const auto audio = PesOf(packets, 0x1100);
  ASSERT_EQ(video.size(), 2u);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(PesTime(video[0], 9), 54090000);
  EXPECT_EQ(PesTime(audio[0], 9), 54090000 + 1800);
  EXPECT_EQ(PesTime(audio[1], 9), 54090000 + 5400);
  // Order in the file: picture 1, audio 1, picture 2, audio 2.
  std::vector<uint16_t> order;
  for (const SourcePacket& p : packets)
    if (p.unitStart && (p.pid == 0x1011 || p.pid == 0x1100)) order.push_back(p.pid);
  EXPECT_EQ(order, (std::vector<uint16_t>{0x1011, 0x1100, 0x1011, 0x1100}));
  // The first PCR and arrival time lie half a second before the first
  // picture, at 27 MHz.
  EXPECT_EQ(packets[0].arrival, uint32_t((54090000 - 45000) * 300) & 0x3FFFFFFF);
}

TEST(M2tsWriter, ClipInformationMatchesTheStream) {
  ktest::TempDir dir;
  // Key frames at 0 and 1 s, 25 pictures a second for 1.2 s.
  std::vector<FeedPacket> feed;
  for (int i = 0; i < 30; ++i) feed.push_back({0, i * 3600, i * 3600, 3000, i % 25 == 0});
  const M2tsOutput out = WriteM2ts(dir, feed);
  const std::string& c = out.clipInfo;
  ASSERT_EQ(c.size(), 332u + 8 + 2 * 4 + 4);  // one coarse entry, two fine
  EXPECT_EQ(c.substr(0, 8), "HDMV0100");
  EXPECT_EQ(TsBe32(c, 8), 220u);
  EXPECT_EQ(TsBe32(c, 12), 246u);
  EXPECT_EQ(TsBe32(c, 16), 308u);
  EXPECT_EQ(TsBe32(c, 20), 332u + 8 + 8);
  const uint32_t packets = uint32_t(out.stream.size() / 192);
  EXPECT_EQ(packets % 32, 0u);
  EXPECT_EQ(TsBe32(c, 40 + 16), packets);  // number_of_source_packets
  // The clip lasts 1.16 s of mux clock: one whole second.
  EXPECT_EQ(TsBe32(c, 40 + 12), packets * 192);
  EXPECT_EQ(TsBe32(c, 220 + 18), 27000000u);
  EXPECT_EQ(TsBe32(c, 220 + 22), uint32_t((L_M2TS_ORIGIN_90KHZ + 29 * 3600) / 2 + 22500));
  EXPECT_EQ(TsBe16(c, 246 + 14), 0x1011u);
  EXPECT_EQ(uint8_t(c[246 + 17]), 0x1B);
  EXPECT_EQ(uint8_t(c[246 + 18]), 0x43);  // 1080i, 25
  EXPECT_EQ(uint8_t(c[246 + 19]), 0x30);  // 16:9
  // Both key frames are entry points, each at its PES's first packet.
  ASSERT_EQ(out.entries.size(), 2u);
  const auto split = SplitPackets(out.stream);
  for (const LM2tsEntryPoint& e : out.entries) {
    ASSERT_LT(e.packet, split.size());
    EXPECT_EQ(split[e.packet].pid, 0x1011);
    EXPECT_TRUE(split[e.packet].unitStart);
    EXPECT_EQ(PesTime(split[e.packet].payload, 9), e.pts90kHz);
  }
  const size_t ep = 308 + 20;
  EXPECT_EQ(TsBe32(c, ep), 12u);  // fine table after one coarse entry
  const uint32_t coarse = TsBe32(c, ep + 4);
  EXPECT_EQ(coarse >> 14, 0u);
  EXPECT_EQ(coarse & 0x3FFF, uint32_t(L_M2TS_ORIGIN_90KHZ >> 19));
  EXPECT_EQ(TsBe32(c, ep + 8), out.entries[0].packet);
  const uint32_t fine = TsBe32(c, ep + 16);
  EXPECT_EQ((fine >> 17) & 0x7FF, uint32_t((L_M2TS_ORIGIN_90KHZ + 90000) >> 9) & 0x7FF);
  EXPECT_EQ(fine & 0x1FFFF, out.entries[1].packet);
}

TEST(M2tsWriter, ClipFieldRules) {
  // Below half a second the clip has no recording rate.
  EXPECT_EQ(ClipRecordingRate(64, L_M2TS_ORIGIN_90KHZ, L_M2TS_ORIGIN_90KHZ + 44999), 0u);
  EXPECT_EQ(ClipRecordingRate(64, L_M2TS_ORIGIN_90KHZ, L_M2TS_ORIGIN_90KHZ + 45000), 64u * 192);
  struct Case {
    double rate;
    uint8_t byte;
  };
  const Case cases[] = {{24000.0 / 1001, 0x61}, {24.0, 0x60}, {25.0, 0x43}, {30000.0 / 1001, 0x44}, {30.0, 0x40}};
  for (const Case& c : cases) EXPECT_EQ(BluRayVideoFormatByte(c.rate), c.byte) << c.rate;
  EXPECT_EQ(ClipInfoPathOf(L"C:\\work.d\\00001.m2ts"), L"C:\\work.d\\00001.clpi");
  EXPECT_EQ(ClipInfoPathOf(L"C:\\work.d\\clip"), L"C:\\work.d\\clip.clpi");
  EXPECT_EQ(ClipInfoPathOf(L""), L"");
}

TEST(M2tsWriter, EpMapOpensCoarseEntriesWhereFineFieldsWrap) {
  // Entry points 12 s apart pass bit 20 of the time: the fine time alone
  // cannot say so, so each gets its own coarse entry.
  LClipInfoFields f;
  f.entries = {{L_M2TS_ORIGIN_90KHZ, 4}, {L_M2TS_ORIGIN_90KHZ + 1080000, 9000}, {L_M2TS_ORIGIN_90KHZ + 1081000, 9100}};
  const std::vector<uint8_t> c = BuildClipInfo(f);
  const std::string s(c.begin(), c.end());
  const size_t ep = 308 + 20;
  const uint32_t fineStart = TsBe32(s, ep);
  const uint32_t coarseCount = (fineStart - 4) / 8;
  EXPECT_GE(coarseCount, 2u);
  // Rebuild every entry's time and packet from its coarse and fine fields.
  for (uint32_t i = 0; i < f.entries.size(); ++i) {
    uint32_t owner = 0;
    for (uint32_t k = 0; k < coarseCount; ++k)
      if ((TsBe32(s, ep + 4 + 8 * k) >> 14) <= i) owner = k;
    const uint32_t coarse = TsBe32(s, ep + 4 + 8 * owner);
    const uint32_t coarseSpn = TsBe32(s, ep + 8 + 8 * owner);
    const uint32_t fine = TsBe32(s, ep + fineStart + 4 * i);
    const uint64_t pts = uint64_t(coarse & 0x3FFE) << 19 | uint64_t((fine >> 17) & 0x7FF) << 9;
    const uint32_t spn = (coarseSpn & ~0x1FFFFu) | (fine & 0x1FFFF);
    EXPECT_EQ(pts, uint64_t(f.entries[i].pts90kHz) & ~uint64_t(0x1FF)) << i;
    EXPECT_EQ(spn, f.entries[i].packet) << i;
  }
}

}  // namespace
