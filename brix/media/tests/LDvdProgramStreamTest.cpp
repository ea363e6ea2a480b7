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
  // Time codes subtract as times: frames borrow 25 or 30, seconds 60.
  EXPECT_EQ(SubtractDvdTimeCode(0x00000340, 0x00000252), 0x00000053u);  // 3 s 0 fr - 2 s 12 fr = 13 fr at 25 fps
  EXPECT_EQ(SubtractDvdTimeCode(0x010000C0, 0x000059C1), 0x005900E9u);  // 1 h - 59 s 1 fr = 59 min 29 fr at 30 fps
  EXPECT_EQ(SubtractDvdTimeCode(0x00000140, 0x00000240), 0x00000040u);  // a later start gives 0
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

namespace {

// Sectors of a small title, built pack by pack.
struct SectorBuilder {
  std::vector<uint8_t> s = std::vector<uint8_t>(2048, 0);
  uint32_t at = 0;

  void Pack(uint64_t scr) {
    const uint8_t code[] = {0, 0, 1, 0xBA};
    memcpy(&s[at], code, 4);
    EncodePackScr(&s[at + 4], scr, 0);
    s[at + 10] = 0x01;
    s[at + 11] = 0x89;
    s[at + 12] = 0xC3;
    s[at + 13] = 0xF8;
    at += 14;
  }
  // A packet with `length` bytes after its length field; the header bytes
  // are given, the rest is filled with 0x55 (up to the sector's end).
  void Packet(uint8_t id, uint32_t length, std::vector<uint8_t> header) {
    const uint8_t code[] = {0, 0, 1, id, uint8_t(length >> 8), uint8_t(length)};
    memcpy(&s[at], code, 6);
    for (size_t i = 0; i < header.size(); ++i) s[at + 6 + i] = header[i];
    for (uint32_t i = uint32_t(header.size()); i < length && at + 6 + i < 2048; ++i) s[at + 6 + i] = 0x55;
    at += 6 + length;
  }
  static std::vector<uint8_t> Pes(uint8_t flags, uint64_t pts, uint64_t dts, int substream = -1) {
    std::vector<uint8_t> h = {0x81, flags, uint8_t(flags == 0xC0 ? 10 : flags == 0x80 ? 5 : 0)};
    uint8_t t[5];
    if (flags & 0x80) {
      WritePes(t, flags == 0xC0 ? 0x31 : 0x21, pts);
      h.insert(h.end(), t, t + 5);
    }
    if (flags == 0xC0) {
      WritePes(t, 0x11, dts);
      h.insert(h.end(), t, t + 5);
    }
    if (substream >= 0) h.push_back(uint8_t(substream));
    return h;
  }
  static void WritePes(uint8_t* t, uint8_t first, uint64_t v) {
    t[0] = first;
    EncodePesTimestamp(t, v);
  }
};

std::vector<uint8_t> NavSector() {
  SectorBuilder b;
  b.Pack(1000);
  b.Packet(0xBB, 18, {});
  b.Packet(0xBF, 980, {0x00});
  b.Packet(0xBF, 2048 - b.at - 6, {0x01});
  return b.s;
}

TEST(DvdProgramStream, ScanSectorPacksFillsTheVobuEntry) {
  const uint64_t part = 5 * 2048, title = 105 * 2048;
  LVobuEntry entry;
  uint16_t last = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> nav = NavSector();
  // The data offset of the last NAV packet (the DSI) is the answer.
  EXPECT_EQ(ScanSectorPacks(nav.data(), &offset, &last, &entry, part, title, 2), 14 + 24 + 986 + 6);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(last, 0x01BF);
  EXPECT_EQ(entry.marker, 1);
  EXPECT_EQ(entry.navSector, 105u);
  EXPECT_EQ(entry.navPosition, part);
  EXPECT_EQ(entry.partIndex, 2);

  // A video packet with PTS and DTS that runs into the next sector, a
  // sequence header and GOP at the scan position of the next.
  SectorBuilder v;
  v.Pack(2000);
  v.Packet(0xE0, 2100, SectorBuilder::Pes(0xC0, 93600, 90000));
  offset = 0;
  EXPECT_EQ(ScanSectorPacks(v.s.data(), &offset, &last, &entry, part + 2048, title + 2048, 2), 0);
  EXPECT_EQ(offset, 14u + 6 + 2100 - 2048);
  EXPECT_EQ(entry.firstVideoPts, 93600u);
  EXPECT_EQ(entry.lastVideoPts, 93600u);
  EXPECT_EQ(entry.firstVideoDecodeTime, 90000u);
  EXPECT_EQ(entry.firstVideoPosition, title + 2048 + 14);

  SectorBuilder w;
  w.at = offset;
  w.Pack(3000);
  w.Packet(0xE0, 200, SectorBuilder::Pes(0x80, 97200, 0));
  // Private stream 1 audio (AC-3, sub-stream 0x80) two sectors after the NAV pack.
  w.Packet(0xBD, 300, SectorBuilder::Pes(0x80, 95000, 0, 0x80));
  w.Packet(0xBE, 2048 - w.at - 6, {});
  uint32_t o = offset;
  EXPECT_EQ(ScanSectorPacks(w.s.data(), &o, &last, &entry, part + 4096, title + 4096, 2), 0);
  EXPECT_EQ(o, 0u);
  EXPECT_EQ(entry.firstVideoPts, 93600u);
  EXPECT_EQ(entry.lastVideoPts, 97200u);
  EXPECT_EQ(entry.firstVideoDecodeTime, 90000u);
  EXPECT_EQ(entry.firstAudioSectorOffset, 2u);

  // A subpicture packet (sub-stream 0x20) ends the scan with its data offset.
  SectorBuilder sp;
  sp.Pack(4000);
  sp.Packet(0xBD, 100, SectorBuilder::Pes(0x80, 99000, 0, 0x20));
  sp.Packet(0xE0, 200, SectorBuilder::Pes(0x80, 100800, 0));
  o = 0;
  EXPECT_EQ(ScanSectorPacks(sp.s.data(), &o, &last, &entry, 0, 0, 2), 20);
  EXPECT_EQ(o, 14u + 106);
  EXPECT_EQ(entry.lastVideoPts, 97200u);  // the scan stopped before the video

  // Without an entry the NAV packet ends the scan; past the part limit the
  // position counts in the next part.
  o = 0;
  EXPECT_EQ(ScanSectorPacks(nav.data(), &o, &last, nullptr, 0, 0, 0), 14 + 24 + 6);
  LVobuEntry second;
  o = 0;
  ScanSectorPacks(nav.data(), &o, &last, &second, L_VOB_PART_LIMIT + 4096, title, 1);
  EXPECT_EQ(second.navPosition, 4096u);
  EXPECT_EQ(second.partIndex, 2);
  LVobuEntry first;
  o = 0;
  ScanSectorPacks(nav.data(), &o, &last, &first, 0, 0, 0);
  EXPECT_EQ(first.partIndex, 1);
}

TEST(DvdProgramStream, ScanSectorPacksReadsNothingPastTheSector) {
  SectorBuilder v;
  v.Pack(2000);
  v.Packet(0xE0, 300, SectorBuilder::Pes(0xC0, 93600, 90000));
  v.Packet(0xBD, 300, SectorBuilder::Pes(0x80, 95000, 0, 0x80));
  const uint8_t sequence[] = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  memcpy(&v.s[v.at], sequence, sizeof sequence);
  const std::string good(v.s.begin(), v.s.end());
  ktest::DamagedInputOptions options;
  options.reader = "dvd_sector_scan";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  options.cutsRefused = false;
  ktest::RunDamagedInputs(good, options, [](const std::string& input) {
    // Exactly one sector, so that the guarded heap faults on any read past it.
    std::vector<uint8_t> sector(2048, 0);
    memcpy(sector.data(), input.data(), std::min<size_t>(input.size(), 2048));
    for (uint32_t start : {0u, 100u, 2043u}) {
      LVobuEntry entry;
      uint32_t offset = start;
      uint16_t last = 0;
      const uint16_t r = ScanSectorPacks(sector.data(), &offset, &last, &entry, 0, 0, 1);
      EXPECT_LT(r, 2048);
      EXPECT_LT(offset, 2048u + 65536u);
    }
    return ktest::ReadOutcome::kAccepted;
  });
}

}  // namespace

namespace {

uint32_t Be32At(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint8_t(b[at + 3]);
}

void PutBe32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// A VOBU of three sectors: the NAV pack (SCR and elapsed time from its
// index, half a second apart), then two video sectors.
std::vector<uint8_t> Vobu(uint32_t index, uint32_t titleSector) {
  std::vector<uint8_t> nav = NavSector();
  const uint64_t time = uint64_t(index) * 45000;
  EncodePackScr(&nav[4], time, 0);
  PutBe32At(nav, 57, uint32_t(time + 3600));  // PCI: VOBU start and end times
  PutBe32At(nav, 61, uint32_t(time + 45000));
  PutBe32At(nav, L_NAV_PCI_ELAPSED, DvdTimeCode(time, true));
  PutBe32At(nav, 1035, titleSector);  // DSI: own sector
  PutBe32At(nav, 1039, 2);            // last sector of the VOBU
  PutBe32At(nav, 1043, 1);
  PutBe32At(nav, L_NAV_CELL_ELAPSED, DvdTimeCode(time, true));
  nav[L_NAV_CELL_NUMBER] = 1;
  nav[1433] = 0;
  nav[1434] = 2;  // first audio two sectors on
  for (uint32_t at : L_NAV_SEARCH_POINTERS) PutBe32At(nav, at, 0x80000003);
  SectorBuilder v;
  v.Pack(time);
  v.Packet(0xE0, 2048 - v.at - 6, SectorBuilder::Pes(0xC0, time + 7200, time + 3600));
  SectorBuilder w;
  w.Pack(time + 100);
  w.Packet(0xBD, 2048 - w.at - 6, SectorBuilder::Pes(0x80, time + 3600, 0, 0x80));
  nav.insert(nav.end(), v.s.begin(), v.s.end());
  nav.insert(nav.end(), w.s.begin(), w.s.end());
  return nav;
}

// Seven VOBUs at 0, 0.5, ... 3 s in two parts; chapters at 0, 1 and 2.2 s
// make three cells.
TEST(DvdProgramStream, NavPassNumbersCellsAndClosesThem) {
  ktest::TempDir dir;
  std::string parts[2];
  for (uint32_t i = 0; i < 7; ++i) {
    const std::vector<uint8_t> vobu = Vobu(i, i * 3);
    parts[i < 4 ? 0 : 1].append(vobu.begin(), vobu.end());
  }
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"VTS_03_1.VOB"), parts[0]));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"VTS_03_2.VOB"), parts[1]));
  const int64_t chapters[] = {0, 1000, 2200};
  std::vector<LVobuEntry> cells;
  ASSERT_TRUE(UpdateVobNavPacks((dir.Path() + L"\\").c_str(), L"VTS_%02d_%d.VOB", 3, &cells, chapters, 3));
  ASSERT_EQ(cells.size(), 7u);

  struct Row {
    uint8_t cell;
    uint8_t part;
    uint64_t position;
    uint32_t relativeElapsed;  // BCD with the 25 fps bits
    bool lastOfCell;
  };
  const Row rows[] = {
      {1, 1, 0, 0x00000040, false},
      {1, 1, 6144, 0x00000040 | 0x12, true},  // 0.5 s = 12.5 frames: 12
      {2, 1, 12288, 0x00000040, false},
      {2, 1, 18432, 0x00000012 | 0x40, false},
      {2, 2, 0, 0x00000100 | 0x40, true},  // 1 s into the cell
      {3, 2, 6144, 0x00000040, false},
      {3, 2, 12288, 0x00000013 | 0x40, false},  // 3 s 0 fr - 2 s 12 fr: frames borrow
  };
  std::string bytes[2];
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"VTS_03_1.VOB"), &bytes[0]));
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"VTS_03_2.VOB"), &bytes[1]));
  for (uint32_t i = 0; i < 7; ++i) {
    const Row& r = rows[i];
    const LVobuEntry& e = cells[i];
    EXPECT_EQ(e.marker, r.cell) << i;
    EXPECT_EQ(e.partIndex, r.part) << i;
    EXPECT_EQ(e.navPosition, r.position) << i;
    EXPECT_EQ(e.navSector, i * 3) << i;
    EXPECT_EQ(e.sectors, 3u) << i;
    EXPECT_EQ(e.firstVideoPts, i * 45000u + 3600) << i;
    EXPECT_EQ(e.firstVideoDecodeTime, i * 45000u + 7200) << i;  // the first video packet's presentation time
    EXPECT_EQ(e.firstVideoPosition, r.position / 2048 + 1) << i;
    EXPECT_EQ(e.firstAudioSectorOffset, 2u) << i;
    EXPECT_EQ(e.referenceEnd[0], 1u) << i;
    const std::string& b = bytes[r.part - 1];
    const size_t at = size_t(r.position);
    EXPECT_EQ(uint8_t(b[at + L_NAV_CELL_NUMBER]), r.cell) << i;
    if (r.cell > 1) {
      EXPECT_EQ(Be32At(b, at + L_NAV_CELL_ELAPSED), r.relativeElapsed) << i;
      EXPECT_EQ(Be32At(b, at + L_NAV_PCI_ELAPSED), r.relativeElapsed) << i;
    } else {
      EXPECT_EQ(Be32At(b, at + L_NAV_CELL_ELAPSED), DvdTimeCode(i * 45000, true)) << i;
    }
    for (uint32_t p : L_NAV_SEARCH_POINTERS)
      EXPECT_EQ(Be32At(b, at + p), r.lastOfCell ? 0x3FFFFFFFu : 0x80000003u) << i << " at " << p;
  }

  // No part: nothing read.
  EXPECT_FALSE(UpdateVobNavPacks((dir.Path() + L"\\").c_str(), L"VTS_%02d_%d.VOB", 4, &cells, chapters, 3));
  EXPECT_TRUE(cells.empty());
}

}  // namespace

namespace {

// A damaged NAV pack in front of two good sectors: the pass reads and
// patches only within the part, whatever the pack's fields say.
TEST(DvdProgramStream, NavPassTakesDamagedNavPacks) {
  ktest::TempDir dir;
  const std::vector<uint8_t> vobu = Vobu(3, 9);
  const std::string good(vobu.begin(), vobu.begin() + 2048);
  const std::string rest(vobu.begin() + 2048, vobu.end());
  const std::wstring path = dir.File(L"VTS_01_1.VOB");
  const std::wstring folder = dir.Path() + L"\\";
  ktest::DamagedInputOptions options;
  options.reader = "vob_nav_pass";
  options.minimumInputs = 1000;
  options.seededInputs = 300;
  options.cutsRefused = false;
  const int64_t chapters[] = {0, 100};
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& input) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(path, input + rest));
    std::vector<LVobuEntry> cells;
    UpdateVobNavPacks(folder.c_str(), L"VTS_01_%d.VOB", 1, &cells, chapters, 2);
    std::string after;
    EXPECT_TRUE(ktest::ReadFileBytes(path, &after));
    EXPECT_EQ(after.size(), input.size() + rest.size());
    return cells.empty() ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  });
  EXPECT_EQ(tally.failed, 0u);
}

}  // namespace
