#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "media/LDvdProgramStream.h"

namespace {

TEST(DvdProgramStream, PesTimestampsDecode) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t value;
  };
  const Case cases[] = {
      {{0x21, 0x00, 0x01, 0x00, 0x01}, 0},
      {{0x21, 0x00, 0x05, 0xBF, 0x21}, 90000},
      {{0x31, 0x00, 0x05, 0xBF, 0x21}, 90000},  // the prefix does not count
      {{0x20, 0x00, 0x04, 0xBF, 0x20}, 90000},  // nor the marker bits
      {{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, (uint64_t(1) << 33) - 1},
      {{0x29, 0x00, 0x01, 0x00, 0x01}, uint64_t(1) << 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePesTimestamp(c.bytes.data()), c.value);
    uint8_t again[5] = {uint8_t(c.bytes[0] & 0xF0)};
    EncodePesTimestamp(again, c.value);
    EXPECT_EQ(DecodePesTimestamp(again), c.value);
    EXPECT_EQ(again[0] >> 4, c.bytes[0] >> 4);
    EXPECT_EQ(again[0] & 1, 1);
    EXPECT_EQ(again[4] & 1, 1);
  }
}

TEST(DvdProgramStream, BcdArithmetic) {
  struct Case {
    uint32_t a, b, difference, sum;
  };
  const Case cases[] = {
      {0x10000, 0x5900, 0x4100, 0x15900},  // digit by digit, no carries at 60
      {0x100, 0x25, 0x75, 0x125},
      {0x00595929, 0x00000001, 0x00595928, 0x00595930},
      {0x0, 0x1, 0x99999999, 0x1},  // a borrow out of the top digit wraps
      {0x99999999, 0x99999999, 0x0, 0x99999998},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubtractBcdTime(c.a, c.b), c.difference) << std::hex << c.a << " - " << c.b;
    EXPECT_EQ(AddBcdTime(c.a, c.b), c.sum) << std::hex << c.a << " + " << c.b;
  }
  EXPECT_EQ(ToBcd(12345678), 0x12345678u);
  EXPECT_EQ(FromBcd(0x12345678), 12345678u);
  EXPECT_EQ(FromBcd(0xF), 9u);
  // 1 h 2 min 3 s and 12 frames.
  EXPECT_EQ(DvdTimeCode(uint64_t(3723) * 90000 + 12 * 3600, true), 0x01020352u);
  EXPECT_EQ(DvdTimeCode(uint64_t(3723) * 90000 + 12 * 3000, false), 0x010203D2u);
}

// Parts are at most 1 GiB minus one sector, so 3 GiB takes three full
// parts and a fourth of the three sectors left (counted without writing);
// the boundaries fall exactly.
TEST(DvdProgramStream, VobPartSizes) {
  struct Case {
    uint64_t total;
    uint32_t parts;
    uint64_t last;
  };
  const Case cases[] = {
      {3ull << 30, 4, 3 * 2048},
      {3 * L_VOB_PART_LIMIT, 3, L_VOB_PART_LIMIT},
      {L_VOB_PART_LIMIT, 1, L_VOB_PART_LIMIT},
      {L_VOB_PART_LIMIT + 1, 2, 1},
      {1, 1, 1},
  };
  static uint8_t none[1];
  for (const Case& c : cases) {
    for (uint64_t chunk : {uint64_t(64) << 20, uint64_t(2048), uint64_t(1) << 40}) {
      if (c.total / chunk > 100000) continue;
      LVobSplitWriter w;
      w.writeEnabled = false;
      for (uint64_t left = c.total; left;) {
        const uint64_t n = std::min(left, chunk);
        ASSERT_TRUE(WriteSplitVob(&w, none, n));
        left -= n;
      }
      EXPECT_EQ(w.partCounter, c.parts) << c.total << " in " << chunk;
      EXPECT_EQ(w.written, c.last) << c.total << " in " << chunk;
    }
  }
  EXPECT_EQ(L_VOB_PART_LIMIT, 1073739776u);
}

TEST(DvdProgramStream, VobPartsAreFilesNamedByThePattern) {
  ktest::TempDir dir;
  LVobSplitWriter w;
  wcscpy(w.folder, (dir.Path() + L"\\").c_str());
  wcscpy(w.pattern, L"VTS_%02d_%d.VOB");
  w.patternArgument = 1;
  w.partLimit = 10 * 2048;
  // A file left from an earlier run is replaced.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"VTS_01_1.VOB"), std::string(100000, 'x')));
  std::vector<uint8_t> data(25 * 2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 2048);
  ASSERT_TRUE(WriteSplitVob(&w, data.data(), 7000));
  ASSERT_TRUE(WriteSplitVob(&w, data.data() + 7000, data.size() - 7000));
  CloseSplitVob(&w);
  const wchar_t* names[] = {L"VTS_01_1.VOB", L"VTS_01_2.VOB", L"VTS_01_3.VOB"};
  const size_t sizes[] = {20480, 20480, 10240};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(dir.File(names[i]), &bytes));
    EXPECT_EQ(bytes.size(), sizes[i]);
    EXPECT_EQ(memcmp(bytes.data(), data.data() + at, bytes.size()), 0);
    at += bytes.size();
  }

  struct Name {
    const wchar_t* pattern;
    bool ok;
    const wchar_t* name;
  };
  const Name patterns[] = {
      {L"VTS_%02d_%d.VOB", true, L"VTS_07_3.VOB"},
      {L"part%d.vob", true, L"part3.vob"},
      {L"fixed.vob", true, L"fixed.vob"},
      {L"100%%_%d.vob", true, L"100%_3.vob"},
      {L"bad%s.vob", false, L""},
      {L"%d%d%d.vob", false, L""},
      {L"%999d.vob", false, L""},
  };
  for (const Name& p : patterns) {
    LVobSplitWriter n;
    wcscpy(n.pattern, p.pattern);
    n.patternArgument = 7;
    wchar_t name[260];
    EXPECT_EQ(MakeVobPartName(n, 3, name), p.ok) << std::wstring(p.pattern).size();
    if (p.ok) {
      EXPECT_STREQ(name, p.name);
    }
  }
  // A part that cannot be made fails the writer for good.
  LVobSplitWriter bad;
  wcscpy(bad.folder, L"Z:\\no\\such\\folder\\");
  wcscpy(bad.pattern, L"a.vob");
  EXPECT_FALSE(WriteSplitVob(&bad, data.data(), 10));
  EXPECT_FALSE(WriteSplitVob(&bad, data.data(), 10));
}

// One DVD sector: a pack header and a video PES with PTS and DTS, the rest
// padding.
std::string MakeSector(uint64_t scr, uint64_t pts, uint64_t dts) {
  std::vector<uint8_t> s(2048, 0);
  const uint8_t pack[] = {0, 0, 1, 0xBA};
  memcpy(s.data(), pack, 4);
  EncodePackScr(&s[4], scr, 0);
  s[10] = 0x01;
  s[11] = 0x89;
  s[12] = 0xC3;
  s[13] = 0xF8;  // no stuffing
  const uint32_t pesLength = 1000;
  const uint8_t pes[] = {0, 0, 1, 0xE0, uint8_t(pesLength >> 8), uint8_t(pesLength), 0x81, 0xC0, 10};
  memcpy(&s[14], pes, sizeof pes);
  s[23] = 0x30;
  EncodePesTimestamp(&s[23], pts);
  s[28] = 0x10;
  EncodePesTimestamp(&s[28], dts);
  const uint32_t padAt = 14 + 6 + pesLength;
  const uint32_t padLength = 2048 - padAt - 6;
  const uint8_t pad[] = {0, 0, 1, 0xBE, uint8_t(padLength >> 8), uint8_t(padLength)};
  memcpy(&s[padAt], pad, 6);
  memset(&s[padAt + 6], 0xFF, padLength);
  return std::string(s.begin(), s.end());
}

TEST(DvdProgramStream, SectorTimesShiftTogether) {
  struct Case {
    uint64_t scr, pts, dts;
    int64_t delta;
    uint64_t scrOut, ptsOut, dtsOut;
  };
  const Case cases[] = {
      {1000, 40000, 37000, 90000, 91000, 130000, 127000},
      {90000, 93600, 90000, -90000, 0, 3600, 0},
      {(uint64_t(1) << 33) - 10, 5, 1, 20, 10, 25, 21},  // 33-bit wrap
  };
  for (const Case& c : cases) {
    std::string sector = MakeSector(c.scr, c.pts, c.dts);
    uint8_t* s = reinterpret_cast<uint8_t*>(&sector[0]);
    ASSERT_TRUE(ShiftSectorTimes(s, c.delta));
    uint64_t scr;
    uint32_t ext;
    ASSERT_TRUE(DecodePackScr(s + 4, &scr, &ext));
    EXPECT_EQ(scr, c.scrOut);
    EXPECT_EQ(DecodePesTimestamp(s + 23), c.ptsOut);
    EXPECT_EQ(DecodePesTimestamp(s + 28), c.dtsOut);
    EXPECT_EQ(s[23] >> 4, 3);
    EXPECT_EQ(s[28] >> 4, 1);
  }
  uint8_t scrBytes[6];
  EncodePackScr(scrBytes, 123456789, 299);
  uint64_t base;
  uint32_t ext;
  ASSERT_TRUE(DecodePackScr(scrBytes, &base, &ext));
  EXPECT_EQ(base, 123456789u);
  EXPECT_EQ(ext, 299u);

  // A damaged sector is refused whole and left as it was.
  const std::string good = MakeSector(1000, 40000, 37000);
  ktest::DamagedInputOptions options;
  options.reader = "dvd_sector_times";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  options.cutsRefused = false;  // the walk reads a sector of its own size
  ktest::RunDamagedInputs(good, options, [](const std::string& input) {
    std::vector<uint8_t> sector(2048, 0);
    memcpy(sector.data(), input.data(), std::min<size_t>(input.size(), 2048));
    const std::vector<uint8_t> before = sector;
    if (!ShiftSectorTimes(sector.data(), 4500)) {
      EXPECT_EQ(sector, before);
      return ktest::ReadOutcome::kRefused;
    }
    return ktest::ReadOutcome::kAccepted;
  });
}

}  // namespace
