#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "media/LDvdProgramStream.h"
#include "media/LMuxFileStream.h"
#include "media/LProgramStreamWriter.h"
#include "media/LVideoOutputSettings.h"

namespace {

uint32_t PsBe32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}
uint32_t PsBe16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }

TEST(ProgramStreamWriter, PackHeaderCarriesTheClock) {
  struct Case {
    uint64_t clock;
    uint32_t stuffing;
    uint8_t bytes[14];
  };
  const Case cases[] = {
      {0, 0, {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8}},
      // One pack later: base 146, extension 85.
      {43885, 0, {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x04, 0x94, 0xAB, 0x01, 0x89, 0xC3, 0xF8}},
      // One second: base 90,000; three stuffing bytes follow.
      {27000000, 3, {0, 0, 1, 0xBA, 0x44, 0x00, 0x16, 0xFC, 0x84, 0x01, 0x01, 0x89, 0xC3, 0xFB}},
  };
  for (const Case& c : cases) {
    uint8_t out[24];
    memset(out, 0, sizeof out);
    ASSERT_EQ(WritePackHeader(out, c.clock, c.stuffing), 14 + c.stuffing);
    EXPECT_EQ(0, memcmp(out, c.bytes, 14)) << c.clock;
    for (uint32_t i = 0; i < c.stuffing; ++i) EXPECT_EQ(out[14 + i], 0xFF);
    uint64_t base;
    uint32_t extension;
    ASSERT_TRUE(DecodePackScr(out + 4, &base, &extension));
    EXPECT_EQ(base * 300 + extension, c.clock);
  }
}

TEST(ProgramStreamWriter, DelayAndElapsedTimeCodes) {
  EXPECT_EQ(ProgramStreamStartDelay(4000), 20643u);
  EXPECT_EQ(ProgramStreamStartDelay(9000), 9175u);
  struct Case {
    uint64_t frames;
    bool ntsc;
    uint32_t code;
  };
  const Case cases[] = {
      {0, false, 0x00000040},        {3600, false, 0x00022440},    {24, false, 0x00000064},
      {90000, false, 0x01000040},    {0, true, 0x000000C0},        {1800, true, 0x000100C0},
      {29, true, 0x000000E9},        {107892, true, 0x010000D2},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedTimeCode(c.frames, c.ntsc), c.code) << c.frames << " " << c.ntsc;
}

TEST(ProgramStreamWriter, VobNamesFromStoredMasks) {
  wchar_t name[260];
  ASSERT_TRUE(FormatVobName(L"VTS_%.2d_%.1d.VOB", 3, 2, name));
  EXPECT_STREQ(name, L"VTS_03_2.VOB");
  ASSERT_TRUE(FormatVobName(L"VTS_%02d_0.VOB", 12, 0, name));
  EXPECT_STREQ(name, L"VTS_12_0.VOB");
  ASSERT_TRUE(FormatVobName(L"VIDEO_TS.VOB", 0, 1, name));
  EXPECT_STREQ(name, L"VIDEO_TS.VOB");
  // A stored mask never reaches the C formatter.
  EXPECT_FALSE(FormatVobName(L"VTS_%s_%d.VOB", 1, 1, name));
  EXPECT_FALSE(FormatVobName(L"%d%d%d", 1, 1, name));
}

// A synthetic MPEG-2-like stream: key frames every 15 pictures (PAL), I/P
// pictures flagged, B pictures between; sizes vary and one key picture is
// shorter than a pack. Audio: 384-byte AC-3 frames every 32 ms.
struct PsFeed {
  std::vector<uint8_t> bytes;
  LProgramStreamWriter* writer;
  int64_t videoFrames = 0;
  int64_t audioFrames = 0;

  void Video(int64_t pts, int64_t dts, uint32_t flags, uint32_t size) {
    bytes.assign(size, uint8_t(0x11 + videoFrames % 7));
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 1;
    bytes[3] = 0x00;
    LEncodedPacket p;
    p.pts = pts;
    p.dts = dts;
    p.timeBase = {1, 25};
    p.flags = flags;
    p.data = bytes.data();
    p.size = size;
    EXPECT_TRUE(writer->WritePacket(&p, L_PS_STREAM_VIDEO));
    ++videoFrames;
  }
  void Audio() {
    bytes.assign(384, 0x0B);
    LEncodedPacket p;
    p.pts = audioFrames * 1536;
    p.dts = p.pts;
    p.timeBase = {1, 48000};
    p.flags = 1;
    p.data = bytes.data();
    p.size = 384;
    EXPECT_TRUE(writer->WritePacket(&p, L_PS_STREAM_AUDIO));
    ++audioFrames;
  }
  // GOPs of 15 pictures in decode order I P B B P B B ...; audio kept level.
  void Gops(int count, uint32_t keySize) {
    for (int g = 0; g < count; ++g) {
      const int64_t base = videoFrames;
      for (int i = 0; i < 15; ++i) {
        int64_t pts;
        uint32_t flags;
        if (i == 0) {
          pts = base;
          flags = 1;
        } else if (i % 3 == 1) {
          pts = base + std::min(i + 2, 14);
          flags = 2;
        } else {
          pts = base + i - 1;
          flags = 4;
        }
        const int64_t dts = base + i - 1;
        Video(pts, dts, flags, i == 0 ? keySize : 3000 + 700 * (i % 4));
        while (audioFrames * 32 < (videoFrames * 40)) Audio();
      }
    }
  }
};

struct PsOutput {
  std::vector<std::string> files;
  std::string all;  // the files one after another
};

PsOutput WriteStream(const ktest::TempDir& dir, uint64_t splitBytes, int gops, uint32_t keySize) {
  LVideoOutputSettings settings(L_OUTPUT_VOB, L"VideoOutput");
  settings.vobAverageKbps = 4000;
  settings.vobNumber = 1;
  wcscpy(settings.vobMask, L"VTS_%.2d_%.1d.VOB");
  auto* stream = new LMuxFileStream();
  EXPECT_TRUE(stream->Create(dir.File(L"VTS_01_1.VOB").c_str()));
  {
    LProgramStreamWriter writer(stream, settings);
    writer.SetSplitBytes(splitBytes);
    EXPECT_TRUE(writer.WriteHeader());
    PsFeed feed{{}, &writer};
    LEncodedPacket empty;
    EXPECT_FALSE(writer.WritePacket(&empty, L_PS_STREAM_VIDEO));
    feed.Gops(gops, keySize);
  }
  EXPECT_TRUE(stream->Close());
  stream->Release();
  PsOutput out;
  for (int i = 1; i < 10; ++i) {
    std::string bytes;
    wchar_t name[40];
    swprintf(name, 40, L"VTS_01_%d.VOB", i);
    if (!ktest::ReadFileBytes(dir.File(name), &bytes)) break;
    out.files.push_back(bytes);
    out.all += bytes;
  }
  return out;
}

// The NAV packs of a VOB set by their pack index, walking from each NAV
// pack by its end address.
std::vector<uint32_t> NavPacks(const std::string& s) {
  std::vector<uint32_t> navs;
  uint32_t at = 0;
  while (size_t(at) * 2048 + 2048 <= s.size()) {
    const size_t p = size_t(at) * 2048;
    if (PsBe32(s, p + 14) != 0x000001BB) break;
    navs.push_back(at);
    at += PsBe32(s, p + L_NAV_DSI_OFFSET + 8) + 1;
  }
  return navs;
}

TEST(ProgramStreamWriter, PacksNavPacksAndPesHeaders) {
  ktest::TempDir dir;
  const PsOutput out = WriteStream(dir, L_VOB_SPLIT_BYTES, 4, 900);
  ASSERT_EQ(out.files.size(), 1u);
  const std::string& s = out.all;
  ASSERT_EQ(s.size() % 2048, 0u);
  for (size_t p = 0; p < s.size(); p += 2048) ASSERT_EQ(PsBe32(s, p), 0x000001BAu) << "pack " << p / 2048;

  // Every pack's packets fill it exactly.
  bool firstVideo = true, firstAudio = true;
  uint32_t laterAudio = 0;
  for (size_t p = 0; p < s.size(); p += 2048) {
    size_t at = p + 14 + (uint8_t(s[p + 13]) & 7);
    while (at < p + 2048) {
      ASSERT_EQ(PsBe32(s, at) >> 8, 1u) << "pack " << p / 2048;
      const uint8_t id = uint8_t(s[at + 3]);
      const uint32_t length = id == 0xBB || id == 0xBF || id == 0xBE || id == 0xE0 || id == 0xBD
                                  ? PsBe16(s, at + 4)
                                  : 0;
      if (id == 0xE0 && (uint8_t(s[at + 7]) & 0x80)) {
        if (firstVideo) {
          EXPECT_EQ(uint8_t(s[at + 7]), 0xC1);  // PTS, DTS and the P-STD field
          EXPECT_EQ(uint8_t(s[at + 8]), 13);
          EXPECT_EQ(PsBe16(s, at + 20), 0x60E8u);
          EXPECT_EQ(DecodePesTimestamp(reinterpret_cast<const uint8_t*>(s.data()) + at + 9), 20643u);
          firstVideo = false;
        } else {
          EXPECT_EQ(uint8_t(s[at + 7]), 0xC0);
          EXPECT_EQ(uint8_t(s[at + 8]), 11);
        }
        // A key picture's first bytes follow its NAV pack directly.
        EXPECT_EQ(PsBe32(s, p - 2048 + 14), 0x000001BBu);
      }
      if (id == 0xBD && uint8_t(s[at + 9 + uint8_t(s[at + 8])]) == 0x80 && length == 2028) {
        if (firstAudio) {
          EXPECT_EQ(uint8_t(s[at + 7]), 0x81);
          EXPECT_EQ(uint8_t(s[at + 8]), 9);
          EXPECT_EQ(PsBe16(s, at + 15), 0x603Au);
          EXPECT_EQ(PsBe16(s, at + 20), 1u);  // first access unit at the payload's start
          firstAudio = false;
        } else {
          EXPECT_EQ(uint8_t(s[at + 8]), 6);
          ++laterAudio;
        }
      }
      at += 6 + length;
    }
    ASSERT_EQ(at, p + 2048) << "pack " << p / 2048;
  }
  EXPECT_FALSE(firstVideo);
  EXPECT_FALSE(firstAudio);
  EXPECT_GT(laterAudio, 0u);

  // One NAV pack a GOP; each says where it is, where it ends, where the next
  // and the previous are, and when its VOBU starts and ends.
  const std::vector<uint32_t> navs = NavPacks(s);
  ASSERT_EQ(navs.size(), 4u);
  const uint32_t total = uint32_t(s.size() / 2048);
  const uint32_t delay = 20643;
  for (size_t i = 0; i < navs.size(); ++i) {
    const size_t p = size_t(navs[i]) * 2048;
    const size_t pci = p + L_NAV_PCI_OFFSET, dsi = p + L_NAV_DSI_OFFSET;
    EXPECT_EQ(PsBe32(s, p + 38), 0x000001BFu);
    EXPECT_EQ(PsBe32(s, pci), navs[i]);
    EXPECT_EQ(PsBe32(s, dsi + 4), navs[i]);
    const uint32_t next = i + 1 < navs.size() ? navs[i + 1] : total;
    EXPECT_EQ(PsBe32(s, dsi + 8), next - navs[i] - 1);
    EXPECT_EQ(PsBe32(s, dsi + 0x13A), i + 1 < navs.size() ? ((next - navs[i]) | 0x80000000u) : 0xBFFFFFFFu);
    EXPECT_EQ(PsBe32(s, dsi + 0x18E), i ? ((navs[i] - navs[i - 1]) | 0x80000000u) : 0xBFFFFFFFu);
    EXPECT_EQ(PsBe32(s, pci + 0x0C), delay + 3600 * 15 * i);
    // The end is the next key picture (or the last picture's end).
    EXPECT_EQ(PsBe32(s, pci + 0x10), delay + 3600 * 15 * (i + 1));
    EXPECT_EQ(PsBe32(s, pci + 0x18), ElapsedTimeCode(15 * i, false));
    EXPECT_EQ(PsBe32(s, dsi + 0x2C), delay);
    EXPECT_EQ(PsBe32(s, dsi + 0x30), delay + 3600 * 60);
    EXPECT_EQ(PsBe16(s, dsi + 0x18), 1u);
    EXPECT_EQ(uint8_t(s[dsi + 0x1B]), 1);
    // The first reference picture ends within the VOBU; the audio starts in it.
    const uint32_t firstReference = PsBe32(s, dsi + 0x0C);
    EXPECT_GT(firstReference, 0u);
    EXPECT_LE(firstReference, next - navs[i] - 1);
    const uint32_t audio = PsBe16(s, dsi + 0x192);
    EXPECT_GT(audio, 0u);
    EXPECT_LT(audio, next - navs[i]);
    // The NAV pack's SCR as its pack header has it.
    uint64_t base;
    uint32_t extension;
    ASSERT_TRUE(DecodePackScr(reinterpret_cast<const uint8_t*>(s.data()) + p + 4, &base, &extension));
    EXPECT_EQ(PsBe32(s, dsi), base);
  }
  // The stream ends with the sequence end code.
  EXPECT_NE(s.find(std::string("\x00\x00\x01\xB7", 4)), std::string::npos);
}

// A GOP opened by a key picture smaller than a pack still begins a VOBU of
// its own behind the old GOP's last bytes.
TEST(ProgramStreamWriter, ShortKeyPictureStartsItsVobu) {
  ktest::TempDir dir;
  const PsOutput out = WriteStream(dir, L_VOB_SPLIT_BYTES, 3, 200);
  const std::vector<uint32_t> navs = NavPacks(out.all);
  ASSERT_EQ(navs.size(), 3u);
  EXPECT_EQ(NavPacks(out.all).back() + PsBe32(out.all, size_t(navs.back()) * 2048 + L_NAV_DSI_OFFSET + 8) + 1,
            out.all.size() / 2048);
}

// With a small split size the VOB goes on in the next numbered files: each
// file begins with a NAV pack, sector numbers run on across the files, each
// file's VOB end time is the highest time when it was closed, and the NAV
// scan reads the set across the split.
TEST(ProgramStreamWriter, SplitsAtVobuBoundaries) {
  ktest::TempDir dir;
  const PsOutput out = WriteStream(dir, 100000, 8, 900);
  ASSERT_GE(out.files.size(), 3u);
  uint32_t before = 0;
  for (size_t f = 0; f < out.files.size(); ++f) {
    const std::string& s = out.files[f];
    ASSERT_EQ(s.size() % 2048, 0u);
    EXPECT_EQ(PsBe32(s, 14), 0x000001BBu) << "file " << f + 1;
    EXPECT_EQ(PsBe32(s, L_NAV_DSI_OFFSET + 4), before) << "file " << f + 1;
    if (f + 1 < out.files.size()) {
      EXPECT_GT(s.size(), 100000u);
    }
    // The end time of every NAV pack of the file is the time at its close.
    const std::vector<uint32_t> navs = NavPacks(s);
    ASSERT_FALSE(navs.empty());
    const uint32_t end = PsBe32(s, size_t(navs.back()) * 2048 + L_NAV_PCI_OFFSET + 0x10);
    for (uint32_t n : navs) EXPECT_EQ(PsBe32(s, size_t(n) * 2048 + L_NAV_DSI_OFFSET + 0x30), end) << f + 1;
    before += uint32_t(s.size() / 2048);
  }
  EXPECT_EQ(PsBe32(out.files.back(), size_t(NavPacks(out.files.back()).back()) * 2048 + L_NAV_PCI_OFFSET + 0x10),
            20643u + 3600 * 120);
  std::vector<LVobuEntry> vobus;
  ASSERT_TRUE(UpdateVobNavPacks((dir.Path() + L"\\").c_str(), L"VTS_%02d_%d.VOB", 1, &vobus, nullptr, 0));
  ASSERT_EQ(vobus.size(), 8u);
  for (size_t i = 1; i < vobus.size(); ++i) {
    EXPECT_GT(vobus[i].navSector, vobus[i - 1].navSector);
    EXPECT_EQ(vobus[i - 1].sectors, vobus[i].navSector - vobus[i - 1].navSector);
  }
  EXPECT_EQ(vobus.back().partIndex, out.files.size());
}

}  // namespace
