// The video manager file, the NAV pack update pass, the sub-picture encoder
// and the menu highlights of DVD authoring.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "media/LDvdAuthoring.h"
#include "media/LDvdSubpicture.h"
#include "media/LProgramStreamWriter.h"

namespace {

// Big-endian readers for the pointer and vector forms. Neither knows how many bytes are left, so
// the caller must make sure that the 2 or 4 bytes are there.
uint32_t NavTestBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t NavTestBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t NavTestBe32(const std::vector<uint8_t>& b, size_t at) { return NavTestBe32(&b[at]); }
uint32_t NavTestBe16(const std::vector<uint8_t>& b, size_t at) { return NavTestBe16(&b[at]); }

// ---- video manager ------------------------------------------------------------

// Two PAL 16:9 title sets of 2 and 1 chapters, chained as the job chains them.
void TwoTitleDisc(LDvdAuthoring& a) {
  for (int n = 1; n <= 2; ++n) {
    LDvdTitleSet& ts = a.GetTitleSet(n);
    ts.format.width = 720;
    ts.format.height = 576;
    ts.format.frameRate = 25.0;
    ts.format.wide = true;
    // Title set 1 gets 2 chapters and title set 2 gets 1, so search pointers in the wrong order
    // would show.
    ts.chapterCount = uint8_t(3 - n);
  }
  // The chain makes the launchers. The command added after it ends up in the first-play chain and
  // enters launcher 1, which jumps to title 1.
  a.BuildTitleChain(false);
  a.GetMainMenu().commands.pre.push_back(DvdJumpVmgmPgc(1));
}

TEST(DvdVideoManager, TablesOfTheManagerFile) {
  LDvdAuthoring a;
  TwoTitleDisc(a);
  // Not const, since PatchVmgTitleStarts changes the image further down. The build also leaves
  // results in the authoring object: the sector count of the manager file and the place of each
  // title set's search pointer.
  std::vector<uint8_t> b = BuildVmgIfo(a);
  ASSERT_EQ(b.size() % 2048, 0u);
  const uint32_t w = uint32_t(b.size() / 2048);
  EXPECT_EQ(a.GetMainMenu().ifoSectors, w);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VMG");
  EXPECT_EQ(NavTestBe32(b, 0x0C), 2 * w - 1);  // no menu VOB; the IFO and its BUP
  EXPECT_EQ(NavTestBe32(b, 0x1C), w - 1);
  EXPECT_EQ(NavTestBe16(b, 0x20), 0x11u);
  EXPECT_EQ(NavTestBe16(b, 0x26), 1u);
  EXPECT_EQ(NavTestBe16(b, 0x28), 1u);
  EXPECT_EQ(b[0x2A], 1);
  EXPECT_EQ(NavTestBe16(b, 0x3E), 2u);
  // The rest of the array is filled with zeros, so comparing 32 bytes checks the padding after the
  // name as well.
  const char provider[32] = "Kestrova 9.48";
  EXPECT_EQ(0, memcmp(&b[0x40], provider, 32));
  EXPECT_EQ(NavTestBe32(b, 0x84), 0x400u);
  EXPECT_EQ(NavTestBe32(b, 0xC0), 0u);  // no menu VOB, no menu cells
  EXPECT_EQ(NavTestBe32(b, 0xD8), 0u);
  EXPECT_EQ(NavTestBe32(b, 0xDC), 0u);
  EXPECT_EQ(NavTestBe16(b, 0x100), 0u);

  // First play: one pre-command, no cells, the 30-frame rate bits.
  const size_t fp = 0x400;
  EXPECT_EQ(b[fp + 3], 0);
  EXPECT_EQ(NavTestBe32(b, fp + 4), 0xC0u);
  EXPECT_EQ(NavTestBe16(b, fp + 0xE4), 0xECu);
  EXPECT_EQ(NavTestBe16(b, fp + 0xE6), 0u);
  EXPECT_EQ(NavTestBe16(b, fp + 0xEC), 1u);
  EXPECT_EQ(NavTestBe32(b, fp + 0xEC + 8), 0x30060001u);
  // The number of the last byte of the first-play chain: 1,024 for its start, 236 of header, 8 of
  // command table head and one 8-byte command end at 1,275.
  EXPECT_EQ(NavTestBe32(b, 0x80), fp + 236 + 8 + 8 - 1);

  // Title search pointers: one title per title set, start sectors patched later.
  const size_t srpt = size_t(NavTestBe32(b, 0xC4)) * 2048;
  EXPECT_EQ(srpt, 2048u);
  EXPECT_EQ(NavTestBe16(b, srpt), 2u);
  // 8 bytes of head and two entries of 12 make 32, so the last byte is 31.
  EXPECT_EQ(NavTestBe32(b, srpt + 4), 12 * 2 + 7u);
  for (uint32_t i = 0; i < 2; ++i) {
    const size_t e = srpt + 8 + 12 * i;
    EXPECT_EQ(b[e], 0x3C);
    EXPECT_EQ(b[e + 1], 1);
    EXPECT_EQ(NavTestBe16(b, e + 2), 2 - i);
    EXPECT_EQ(b[e + 6], i + 1);
    EXPECT_EQ(b[e + 7], 1);
    EXPECT_EQ(NavTestBe32(b, e + 8), 0u);
    // The build keeps the byte position of the entry in the title set. The later patch finds the
    // start sector through it, 8 bytes into the entry.
    EXPECT_EQ(a.TitleSets()[i]->titleSearchPosition, e);
  }

  // The launchers: one unit, a PGC per title that jumps to it.
  const size_t ut = size_t(NavTestBe32(b, 0xC8)) * 2048;
  ASSERT_NE(ut, 0u);
  EXPECT_EQ(NavTestBe16(b, ut), 1u);
  EXPECT_EQ(b[ut + 11], 0x80);
  const size_t unit = ut + NavTestBe32(b, ut + 12);
  ASSERT_EQ(NavTestBe16(b, unit), 2u);
  // The first chain is marked as the entry menu; the second, 8 bytes on, has no such mark and is
  // reached by its number from the end of title 1.
  EXPECT_EQ(b[unit + 8], 0x82);
  EXPECT_EQ(b[unit + 16], 0);
  for (uint32_t i = 0; i < 2; ++i) {
    // The unit has 8 bytes of head and then 8 for a chain, with the chain's offset in the second
    // half, hence 12 + 8 * i. The launchers have no cells: their pre-command jumps away before
    // anything would play.
    const size_t pgc = unit + NavTestBe32(b, unit + 12 + 8 * i);
    EXPECT_EQ(b[pgc + 3], 0);
    EXPECT_EQ(NavTestBe16(b, pgc + 0xEC), 1u);
    EXPECT_EQ(NavTestBe32(b, pgc + 0xEC + 8), 0x30020000u);
    // The title number is byte 5 of the command, outside the four bytes compared above.
    EXPECT_EQ(b[pgc + 0xEC + 8 + 5], i + 1);
  }

  // Title-set attributes: PAL 16:9 with the letterbox bit, AC-3 audio.
  const size_t atrt = size_t(NavTestBe32(b, 0xD0)) * 2048;
  EXPECT_EQ(NavTestBe16(b, atrt), 2u);
  // A title set costs a 4-byte pointer and a record of 776 bytes, together 780. With the 8-byte
  // head two of them take 1,568 bytes, so the last is 1,567. The records begin after both
  // pointers, at 8 + 2 * 4 = 16.
  EXPECT_EQ(NavTestBe32(b, atrt + 4), 780 * 2 + 7u);
  for (uint32_t i = 0; i < 2; ++i) {
    const size_t e = atrt + NavTestBe32(b, atrt + 8 + 4 * i);
    EXPECT_EQ(e, atrt + 16 + 776 * i);
    // The record's own last byte: 776 - 1 = 775.
    EXPECT_EQ(NavTestBe32(b, e), 0x307u);
    // After its first 8 bytes the record repeats the title set IFO from 0x100 on, so the title's
    // video attributes, at 0x200 there, are at 8 + 0x100 here.
    EXPECT_EQ(NavTestBe16(b, e + 8 + 0x100), 0x5D00u);
    EXPECT_EQ(NavTestBe16(b, e + 8 + 0x102), 1u);
    EXPECT_EQ(b[e + 8 + 0x105], 0xC1);
  }
  EXPECT_EQ(b.size(), atrt + 2048);

  // Start sectors: after the manager's IFO and BUP, each title set takes
  // its IFO twice and its title VOBs.
  a.TitleSets()[0]->vobBytes = 100 * 2048;
  // Set by hand here. In a job these sizes are known once the title sets are written, which is why
  // the start sectors are patched after the build.
  a.TitleSets()[0]->ifoSectors = 3;
  a.TitleSets()[1]->vobBytes = 50 * 2048 + 1;
  a.TitleSets()[1]->ifoSectors = 4;
  ASSERT_TRUE(PatchVmgTitleStarts(b, a));
  EXPECT_EQ(NavTestBe32(b, srpt + 16), 2 * w);
  // Title set 1 takes 100 sectors of VOBs and 2 * 3 of IFO and BUP, so the second starts 106
  // sectors later. The sizes of the second change nothing, as no title set follows it.
  EXPECT_EQ(NavTestBe32(b, srpt + 28), 2 * w + 100 + 6);
  EXPECT_EQ(NavTestBe32(b, 0xC0), 0u);
  // A 2-sector manager file before a title set of 100 sectors: sector 4.
  a.GetMainMenu().ifoSectors = 2;
  ASSERT_TRUE(PatchVmgTitleStarts(b, a));
  // The patch goes by the stored ifoSectors, not by the size of the image: 2 * 2 = 4.
  EXPECT_EQ(NavTestBe32(b, srpt + 16), 4u);
  // A search pointer outside the image is refused.
  a.TitleSets()[1]->titleSearchPosition = uint32_t(b.size());
  // The position equals the image size, so the entry would begin one byte past the end.
  EXPECT_FALSE(PatchVmgTitleStarts(b, a));
}

TEST(DvdVideoManager, WithoutLaunchersNoMenuTable) {
  LDvdAuthoring a;
  a.GetTitleSet(1).format.height = 480;
  // No title chain was built, so there are no launchers to put in a menu table and its pointer
  // stays 0.
  const std::vector<uint8_t> b = BuildVmgIfo(a);
  EXPECT_EQ(NavTestBe32(b, 0xC8), 0u);
  EXPECT_EQ(NavTestBe32(b, 0xC0), 0u);
  const size_t atrt = size_t(NavTestBe32(b, 0xD0)) * 2048;
  EXPECT_EQ(NavTestBe16(b, atrt), 1u);
  // With one title set there is one pointer, so its record begins at 8 + 4 = 12.
  EXPECT_EQ(NavTestBe32(b, atrt + 8), 12u);
  EXPECT_EQ(NavTestBe16(b, atrt + 12 + 8 + 0x100), 0x4300u);
}

// The job writes the manager file and its backup and patches the start
// sector; an unwritable folder fails.
TEST(DvdVideoManager, WrittenAndFinishedInTheFolder) {
  ktest::TempDir dir;
  LDvdAuthoring a;
  TwoTitleDisc(a);
  LNeverCancel never;
  // Must come before FinishVmg, which patches the files written here at the search positions that
  // this step records.
  ASSERT_EQ(a.WriteVmgIfo(never, dir.Path().c_str()), L_DONE);
  a.TitleSets()[0]->vobBytes = 10 * 2048;
  a.TitleSets()[0]->ifoSectors = 3;
  // The sizes of the title sets have to be set by now; the patched image goes to the IFO and the
  // BUP, which must stay identical.
  ASSERT_TRUE(a.FinishVmg(dir.Path().c_str()));
  std::string ifo, bup;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"VIDEO_TS.IFO"), &ifo));
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"VIDEO_TS.BUP"), &bup));
  EXPECT_EQ(ifo, bup);
  const auto* p = reinterpret_cast<const uint8_t*>(ifo.data());
  const uint32_t w = a.GetMainMenu().ifoSectors;
  EXPECT_EQ(ifo.size(), w * 2048u);
  // The search pointers are in sector 1. The first start sector is 16 bytes in, after 8 of head
  // and 8 of entry, and the second is 12 further, at 28. Title set 1 takes 10 + 2 * 3 sectors.
  EXPECT_EQ(NavTestBe32(p + 2048 + 16), 2 * w);
  EXPECT_EQ(NavTestBe32(p + 2048 + 28), 2 * w + 10 + 6);
  EXPECT_EQ(a.WriteVmgIfo(never, dir.File(L"missing\\folder").c_str()), L_FAILED);
  EXPECT_FALSE(a.FinishVmg(dir.File(L"missing\\folder").c_str()));
}

// ---- NAV pack update pass --------------------------------------------------------

// A NAV pack as the VOB writer makes it: pack header, system header, PCI and
// DSI packets.
std::vector<uint8_t> NavPack() {
  // The packets fill the sector exactly. The pack header's 14 bytes and the system header's 24 put
  // the PCI packet at 38. Its length 0x3D4 (980) and 6 bytes before it lead to 1,024, and the DSI
  // packet's 0x3FA (1,018) and 6 lead to 2,048. Both have stream id 0xBF, so the seventh byte
  // tells them apart: 0 for PCI, 1 for DSI.
  std::vector<uint8_t> p(2048, 0);
  WritePackHeader(p.data(), 0, 0);
  const uint8_t system[24] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                              0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  memcpy(&p[14], system, 24);
  const uint8_t pci[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  const uint8_t dsi[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  memcpy(&p[38], pci, 7);
  memcpy(&p[1024], dsi, 7);
  return p;
}

// A valid pack without navigation data: 14 bytes of pack header and a padding packet (0xBE) of 6 +
// 2,028 bytes make 2,048.
std::vector<uint8_t> PlainPack() {
  std::vector<uint8_t> p(2048, 0);
  WritePackHeader(p.data(), 0, 0);
  p[14] = 0;
  p[15] = 0;
  p[16] = 1;
  p[17] = 0xBE;
  p[18] = uint8_t(2028 >> 8);
  p[19] = uint8_t(2028 & 0xFF);
  return p;
}

TEST(DvdNavPass, FindsThePciAndDsi) {
  std::vector<uint8_t> p = NavPack();
  uint32_t pci = 0, dsi = 0;
  ASSERT_TRUE(ParseDvdNavPack(p.data(), p.size(), &pci, &dsi));
  EXPECT_EQ(pci, L_NAV_PCI_OFFSET);
  EXPECT_EQ(dsi, L_NAV_DSI_OFFSET);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each row changes one byte of a good pack. Byte 42 is the high byte of the PCI length and turns
  // 0x3D4 into 0x1D4. Byte 1028 does the same for the DSI: 0x4FA is 1,274 bytes, which from 1,030
  // run past the sector's end.
  const Case refused[] = {
      {"no pack header", 3, 0xBB},   {"MPEG-1 pack", 4, 0x21},      {"PCI not private stream 2", 41, 0xBD},
      {"PCI sub-stream 1", 44, 1},   {"DSI sub-stream 0", 1030, 0}, {"PCI too short", 42, 0x01},
      {"DSI past the pack", 1028, 0x04},
  };
  for (const Case& c : refused) {
    std::vector<uint8_t> damaged = p;
    damaged[c.at] = c.value;
    EXPECT_FALSE(ParseDvdNavPack(damaged.data(), damaged.size(), &pci, &dsi)) << c.what;
  }
  // One byte short of a sector is refused, although the packets themselves are intact.
  EXPECT_FALSE(ParseDvdNavPack(p.data(), 2047, &pci, &dsi));
  EXPECT_FALSE(ParseDvdNavPack(PlainPack().data(), 2048, &pci, &dsi));
}

TEST(DvdNavPass, DamagedNavPacks) {
  const std::vector<uint8_t> p = NavPack();
  const std::string good(p.begin(), p.end());
  ktest::DamagedInputOptions options;
  options.reader = "dvd_nav_pack";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  // An accepted pack is also written to, because the offsets the parser returns go straight into
  // WriteDvdNavPack. A damaged pack may be refused or accepted, but accepted offsets must leave
  // room for the write.
  ktest::RunDamagedInputs(good, options, [](const std::string& input) {
    std::vector<uint8_t> pack(input.begin(), input.end());
    uint32_t pci = 0, dsi = 0;
    if (!ParseDvdNavPack(pack.data(), pack.size(), &pci, &dsi)) return ktest::ReadOutcome::kRefused;
    // What the pass writes stays inside the pack.
    EXPECT_LT(pci, dsi);
    EXPECT_LE(dsi + 0x222u, pack.size());
    LDvdVobuTable t;
    // Two records, of which the second stays at chapter 0 and so ends the table after one VOBU.
    t.Reset(2);
    t.records[0].chapter = 1;
    t.CountValid();
    LDvdNavPlace place;
    place.vobus = &t;
    place.count = 1;
    WriteDvdNavPack(pack.data() + pci, pack.data() + dsi, place);
    return ktest::ReadOutcome::kAccepted;
  });
}

// Five VOBUs of 0.6 s (PAL) at sectors 0, 10 (file 1) and 20, 30, 40
// (file 2, at 0, 10 and 20 sectors in), chapters at 0 and 1.2 s.
struct NavFixture {
  NavFixture() {
    std::vector<uint8_t> file1, file2;
    for (uint32_t s = 0; s < 50; ++s) {
      // A NAV pack in every tenth sector, where the table below says a VOBU starts. The first 20
      // sectors go to file 1 and the other 30 to file 2.
      const std::vector<uint8_t> pack = s % 10 == 0 ? NavPack() : PlainPack();
      (s < 20 ? file1 : file2).insert((s < 20 ? file1 : file2).end(), pack.begin(), pack.end());
    }
    // EXPECT and not ASSERT, because the ASSERT macros return from the function and do not compile
    // in a constructor.
    EXPECT_TRUE(ktest::WriteFileBytes(dir.File(L"VTS_01_1.VOB"), std::string(file1.begin(), file1.end())));
    EXPECT_TRUE(ktest::WriteFileBytes(dir.File(L"VTS_01_2.VOB"), std::string(file2.begin(), file2.end())));
    t.Reset(L_DVD_VOBU_RESERVE);
    for (int i = 0; i < 5; ++i) {
      LDvdVobuRecord& r = t.records[size_t(i)];
      r.startTime = 20643 + 54000 * i;
      // VOBUs start 54,000 ticks apart but last 50,000 here, which leaves a gap of 4,000 that the
      // pass has to close.
      r.endTime = r.startTime + 50000;  // replaced by the next start
      r.sector = 10 * i;
      r.fileNumber = uint8_t(i < 2 ? 1 : 2);
      // The offset starts again in the second file while the sector runs on: VOBU 3 is at sector
      // 30 of the title but 10 sectors, or 20,480 bytes, into its file.
      r.fileOffset = int64_t(i < 2 ? 10 * i : 10 * (i - 2)) * 2048;
      r.firstVideoPack = 1;
      r.firstAudioOffset = 2;
      r.referenceEnd[0] = 3;
      r.referenceEnd[1] = 5;
      r.referenceEnd[2] = 7;
      // Not 0, so that the record counts as used. The cell is left unset: the pass assigns it from
      // the chapter times.
      r.chapter = 1;
    }
    t.CountValid();
    // Stored directly and not through AddChapter, so the order must already be ascending.
    chapters.startsMs = {0, 1200};
  }
  // The PCI and DSI of VOBU i, read back from its file.
  void Read(int i, std::vector<uint8_t>* pci, std::vector<uint8_t>* dsi) {
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(dir.File(i < 2 ? L"VTS_01_1.VOB" : L"VTS_01_2.VOB"), &bytes));
    const size_t at = size_t(t.records[size_t(i)].fileOffset);
    // The slices begin at the data of the two packets, so the offsets in the tests count from
    // there and not from the packet headers.
    pci->assign(bytes.begin() + at + L_NAV_PCI_OFFSET, bytes.begin() + at + L_NAV_DSI_OFFSET);
    dsi->assign(bytes.begin() + at + L_NAV_DSI_OFFSET, bytes.begin() + at + 2048);
  }
  ktest::TempDir dir;
  LDvdVobuTable t;
  LChapterList chapters;
};

TEST(DvdNavPass, RewritesEveryNavPackFromTheTable) {
  NavFixture f;
  LNeverCancel never;
  // The pass changes the table as well as the files: cells and end times are read back from f.t
  // below.
  ASSERT_EQ(UpdateVobNavPacks(never, f.dir.Path().c_str(), L"VTS_%.2d_%.1d.VOB", 1, f.t, &f.chapters, 25.0), L_DONE);
  // A link holds a distance in sectors, with the top bit set when there is a target, so 10 sectors
  // away is 0x8000000A. 0x3FFFFFFF stands for no target, and 0xBFFFFFFF is the same with the top
  // bit set.
  const uint32_t end = 0x3FFFFFFF, endOfCell = 0xBFFFFFFF, ahead = 0x80000000u;
  struct Row {
    uint8_t cell;
    // 0.6 s is 15 frames at 25 fps, so the second VOBU of a cell has 0x40 | 0x15 = 0x55. VOBU 4 is
    // 1.2 s into cell 2, that is 1 s and 5 frames: 0x145.
    uint32_t elapsed;  // C_ELTM
    // The one-step entries fwd1 and bwd1 stop at the edge of a cell: VOBU 1 has nothing ahead and
    // VOBU 2 nothing behind. The previous-VOBU link does cross it, from VOBU 2 back to VOBU 1. A
    // VOBU of 10 sectors has end address 9.
    uint32_t endAddress, nextVobu, previousVobu, previousVideo, fwd1, bwd1;
  };
  // The chapter at 1.2 s starts cell 2 at the VOBU starting at 1.31 s
  // (20,643 ticks of start delay), whose elapsed time starts again at 0.
  const Row rows[5] = {
      {1, 0x00000040, 9, ahead | 10, end, endOfCell, ahead | 10, end},
      {1, 0x00000055, 9, endOfCell, ahead | 10, ahead | 10, end, ahead | 10},
      {2, 0x00000040, 9, ahead | 10, ahead | 10, ahead | 10, ahead | 10, end},
      {2, 0x00000055, 9, ahead | 10, ahead | 10, ahead | 10, ahead | 10, ahead | 10},
      {2, 0x00000145, 9, end, ahead | 10, ahead | 10, end, ahead | 10},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> pci, dsi;
    f.Read(i, &pci, &dsi);
    const LDvdVobuRecord& r = f.t.records[size_t(i)];
    EXPECT_EQ(r.cellId, rows[i].cell);
    // The 50,000 ticks from the fixture became 54,000. The last VOBU has no next start to take
    // over.
    if (i < 4) EXPECT_EQ(r.endTime, f.t.records[size_t(i + 1)].startTime);
    EXPECT_EQ(NavTestBe32(pci, 0x00), uint32_t(10 * i));
    EXPECT_EQ(NavTestBe32(pci, 0x0C), uint32_t(r.startTime));
    EXPECT_EQ(NavTestBe32(pci, 0x10), uint32_t(r.endTime));
    // The end time at 0x14 is given in the last VOBU alone and is 0 in the others.
    EXPECT_EQ(NavTestBe32(pci, 0x14), i == 4 ? uint32_t(r.endTime) : 0u);
    EXPECT_EQ(NavTestBe32(pci, 0x18), rows[i].elapsed);
    EXPECT_EQ(NavTestBe32(dsi, 0x04), uint32_t(10 * i));
    EXPECT_EQ(NavTestBe32(dsi, 0x08), rows[i].endAddress);
    EXPECT_EQ(NavTestBe32(dsi, 0x0C), 3u);
    EXPECT_EQ(NavTestBe32(dsi, 0x14), 7u);
    EXPECT_EQ(NavTestBe16(dsi, 0x18), 1u);
    EXPECT_EQ(dsi[0x1B], rows[i].cell);
    EXPECT_EQ(NavTestBe32(dsi, 0x1C), rows[i].elapsed);
    EXPECT_EQ(NavTestBe32(dsi, 0x2C), uint32_t(f.t.records[0].startTime));
    EXPECT_EQ(NavTestBe32(dsi, 0x30), uint32_t(f.t.records[4].endTime));
    EXPECT_EQ(NavTestBe32(dsi, 0x13A), rows[i].nextVobu);
    EXPECT_EQ(NavTestBe32(dsi, 0x13E), rows[i].previousVobu);
    EXPECT_EQ(NavTestBe32(dsi, 0x18E), rows[i].previousVideo);
    EXPECT_EQ(NavTestBe32(dsi, 0x136), rows[i].fwd1);
    EXPECT_EQ(NavTestBe32(dsi, 0x142), rows[i].bwd1);
    EXPECT_EQ(NavTestBe32(dsi, 0xEE), end);  // 120 s ahead: nothing
  }
}

TEST(DvdNavPass, OneVobuAndMissingFiles) {
  NavFixture f;
  // Chapter 0 ends the table here even though the three records after it are filled, so one VOBU
  // is left.
  f.t.records[1].chapter = 0;
  f.t.CountValid();
  ASSERT_EQ(f.t.valid, 1u);
  LNeverCancel never;
  // Without a chapter list the pass still runs.
  ASSERT_EQ(UpdateVobNavPacks(never, f.dir.Path().c_str(), L"VTS_%.2d_%.1d.VOB", 1, f.t, nullptr, 29.97002997),
            L_DONE);
  std::vector<uint8_t> pci, dsi;
  f.Read(0, &pci, &dsi);
  EXPECT_EQ(NavTestBe32(dsi, 0x13A), 0x3FFFFFFFu);
  EXPECT_EQ(NavTestBe32(dsi, 0x13E), 0x3FFFFFFFu);
  EXPECT_EQ(NavTestBe32(dsi, 0x18E), 0xBFFFFFFFu);
  EXPECT_EQ(NavTestBe32(dsi, 0xEA), 0xBFFFFFFFu);
  // The table has no second VOBU to end the first, so it reaches to the end of file 1: 20 sectors,
  // the last being 19.
  EXPECT_EQ(NavTestBe32(dsi, 0x08), 19u);  // to the end of the only file read
  EXPECT_EQ(NavTestBe32(pci, 0x18), 0x000000C0u);

  // A missing second file fails the pass and is not made.
  NavFixture g;
  ASSERT_TRUE(DeleteFileW(g.dir.File(L"VTS_01_2.VOB").c_str()));
  EXPECT_EQ(UpdateVobNavPacks(never, g.dir.Path().c_str(), L"VTS_%.2d_%.1d.VOB", 1, g.t, &g.chapters, 25.0),
            L_FAILED);
  EXPECT_EQ(GetFileAttributesW(g.dir.File(L"VTS_01_2.VOB").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- sub-pictures ---------------------------------------------------------------

TEST(DvdSubpicture, RunLengthCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> row;  // both rows of a 2-row picture
    std::vector<uint8_t> field;
  };
  auto runs = [](std::initializer_list<std::pair<int, uint8_t>> list) {
    std::vector<uint8_t> row;
    for (const auto& r : list) row.insert(row.end(), size_t(r.first), r.second);
    return row;
  };
  // A run is its length times 4 plus 3 minus the value, in the fewest nibbles that hold it. Five
  // of value 3 give 5 * 4 + 0 = 0x14, sixteen of 0 give 67 = 0x043. Lengths stop at 255, so 300
  // becomes 255 (0x03FF) and 45 (0x0B7). A last run of 64 or more is coded as length 0, to the end
  // of the line; sixty keeps its own code 0x0F3. An odd nibble at the end of a row is filled with
  // 0.
  const Case cases[] = {
      {"a whole row of one value: run to end of line", runs({{720, 0}}), {0x00, 0x03}},
      {"three and one: one nibble each", runs({{3, 1}, {1, 2}}), {0xE5}},
      {"five: two nibbles", runs({{5, 3}}), {0x14}},
      {"a value above 3 counts as 0", runs({{2, 7}, {1, 0}}), {0xF0}},
      {"sixteen: three nibbles, row padded", runs({{16, 0}, {4, 3}}), {0x04, 0x31, 0x00}},
      {"seventy before the end: four nibbles", runs({{70, 0}, {1, 1}}), {0x01, 0x1B, 0x60}},
      {"three hundred: cut at 255", runs({{300, 0}, {1, 1}}), {0x03, 0xFF, 0x0B, 0x76}},
      {"sixty to the end: no end-of-line code", runs({{1, 1}, {60, 0}}), {0x60, 0xF3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> picture = c.row;
    picture.insert(picture.end(), c.row.begin(), c.row.end());
    // Filled with 0xEE so that a write past the unit can be seen afterwards.
    std::vector<uint8_t> out(4096, 0xEE);
    const int width = int(c.row.size());
    const int n = EncodeDvdSpu(out.data(), out.size(), picture.data(), width, 10, 20, width, 2);
    ASSERT_GT(n, 0);
    const size_t control = NavTestBe16(out.data() + 2);
    EXPECT_EQ(NavTestBe16(out.data()), uint32_t(n));
    // The two rows are the same and go one to each field, so the pixel data is the same code
    // twice, after 4 bytes of sizes.
    ASSERT_EQ(control, 4 + 2 * c.field.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 4 + long(c.field.size())), c.field);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4 + long(c.field.size()), out.begin() + long(control)), c.field);
    const uint8_t* q = out.data() + control;
    const int x2 = 10 + width - 1;
    // The sequence's link points to itself because no other follows. Command 0x05 packs two 12-bit
    // numbers into 3 bytes: rows 20 and 21 are 0x014 and 0x015, so 01 40 15. Command 0x06 gives
    // the start of each field, 4 and 4 plus the length of the first.
    const std::vector<uint8_t> sequence = {0x00, 0x00, uint8_t(control >> 8), uint8_t(control), 0x00, 0x03, 0x00,
                                           0x00, 0x04, 0x00, 0x00, 0x05, 0x00, uint8_t(0xA0 | x2 >> 8), uint8_t(x2),
                                           0x01, 0x40, 0x15, 0x06, 0x00, 0x04, uint8_t((4 + c.field.size()) >> 8),
                                           uint8_t(4 + c.field.size()), 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(q, q + sequence.size()), sequence);
    EXPECT_EQ(size_t(n), control + sequence.size() + (control & 1));
    EXPECT_EQ(out[size_t(n)], 0xEE);  // nothing written past the unit
  }
}

TEST(DvdSubpicture, OddHeightsAndRefusals) {
  std::vector<uint8_t> picture(8 * 3, 1);
  std::vector<uint8_t> out(4096);
  const int n = EncodeDvdSpu(out.data(), out.size(), picture.data(), 8, 0, 100, 8, 3);
  ASSERT_GT(n, 0);
  const size_t control = NavTestBe16(out.data() + 2);
  // Each row is one value and takes the 2-byte end-of-line code.
  EXPECT_EQ(control, 4u + 2u);  // one row a field; the third is dropped
  // The area's rows: 100 to 101, the last row coded.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(control) + 15, out.begin() + long(control) + 18),
            std::vector<uint8_t>({0x06, 0x40, 0x65}));
  struct Case {
    const char* what;
    size_t capacity;
    int x, y, w, h, stride;
  };
  // The area ends at x + w - 1, which must fit 12 bits: 4090 + 8 - 1 = 4097 is over 4095. The
  // small buffer fails because this picture needs 4 + 2 * 2 bytes and a sequence of 24, so 32 and
  // not 20.
  const Case refused[] = {
      {"no width", 4096, 0, 0, 0, 2, 8},         {"one row", 4096, 0, 0, 8, 1, 8},
      {"past 12 bits", 4096, 4090, 0, 8, 2, 8},  {"stride too short", 4096, 0, 0, 8, 2, 4},
      {"buffer too small", 20, 0, 0, 8, 2, 8},
  };
  for (const Case& c : refused)
    EXPECT_EQ(-1, EncodeDvdSpu(out.data(), c.capacity, picture.data(), c.stride, c.x, c.y, c.w, c.h)) << c.what;
  // Runs of single pixels fill the buffer: refused, never written past.
  std::vector<uint8_t> noisy(720 * 2);
  // Neighbouring pixels differ, so each takes a nibble and a row takes 360 bytes. The first row
  // still fits into 380, the second does not, so the limit is met in the middle of the encoding.
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = uint8_t(i % 4);
  std::vector<uint8_t> small(400, 0xEE);
  EXPECT_EQ(-1, EncodeDvdSpu(small.data(), 380, noisy.data(), 720, 0, 0, 720, 2));
  EXPECT_EQ(small[380], 0xEE);
}

// ---- menu highlights ---------------------------------------------------------------

TEST(DvdMenuHighlight, ButtonsInThePci) {
  LDvdMenu menu;
  menu.AddButton(426, 100, 100, 40, L"Play");
  menu.AddButton(0, 300, 853, 40, L"Chapters");
  menu.buttons[0].command = DvdJumpTitle(1);
  std::vector<uint8_t> pci(979, 0);
  // The buttons are laid out for a width of 853 and converted to the 720 pixels of the picture.
  // Rows are not scaled.
  WriteDvdHighlight(pci.data(), menu, 90000, DvdMenuLayoutWidth(false, true));
  EXPECT_EQ(NavTestBe16(pci, 0x60), 1u);
  EXPECT_EQ(NavTestBe32(pci, 0x62), 90000u);
  // No end time: the highlight stays on once it has started.
  EXPECT_EQ(NavTestBe32(pci, 0x66), 0xFFFFFFFFu);
  EXPECT_EQ(NavTestBe32(pci, 0x6A), 0xFFFFFFFFu);
  EXPECT_EQ(NavTestBe16(pci, 0x6E), 0x1000u);
  EXPECT_EQ(pci[0x71], 2);
  EXPECT_EQ(pci[0x72], 2);
  EXPECT_EQ(NavTestBe32(pci, 0x76), 0x102304F0u);
  EXPECT_EQ(NavTestBe32(pci, 0x7A), 0x320104F0u);
  struct Row {
    uint32_t x, x2, y, y2;
    uint8_t links[4];
  };
  // 426 of 853 is 359 of 720; 100 wide is 84.
  const Row rows[2] = {{359, 359 + 84 - 1, 100, 139, {2, 2, 2, 2}}, {0, 719, 300, 339, {1, 1, 1, 1}}};
  for (int i = 0; i < 2; ++i) {
    // An entry is 18 bytes: 6 for the area, 4 for the links and 8 for the command. Positions are
    // 10 bits split over two bytes: 359 is 0x167, so 0x16 goes to the low six bits of byte 0 and 7
    // to the high four of byte 1.
    const uint8_t* e = &pci[0x8E + 18 * size_t(i)];
    EXPECT_EQ(e[0] & 0xC0, 0x40);
    EXPECT_EQ(uint32_t((e[0] & 0x3F) << 4 | e[1] >> 4), rows[i].x);
    EXPECT_EQ(uint32_t((e[1] & 0x3) << 8 | e[2]), rows[i].x2);
    EXPECT_EQ(uint32_t((e[3] & 0x3F) << 4 | e[4] >> 4), rows[i].y);
    EXPECT_EQ(uint32_t((e[4] & 0x3) << 8 | e[5]), rows[i].y2);
    // With two buttons the previous and the next are the same, so the four links of a button all
    // name the other one.
    EXPECT_EQ(0, memcmp(e + 6, rows[i].links, 4));
    EXPECT_EQ(0, memcmp(e + 10, menu.buttons[size_t(i)].command.bytes, 8));
  }
}

TEST(DvdMenuHighlight, OverlayCommandsAndSubtitleArea) {
  LDvdMenu menu;
  menu.AddButton(64, 100, 128, 40, L"One");
  menu.AddButton(64, 300, 128, 40, L"Two");
  menu.buttons[1].isDefault = true;
  // The range goes in empty, with the start at the bottom and the end at the top, and comes back
  // covering both buttons.
  int32_t start = 576, end = 0;
  std::vector<uint8_t> overlay;
  ASSERT_TRUE(PrepareDvdMenuHighlight(menu, 576, 768, &start, &end, &overlay));
  EXPECT_EQ(start, 100);
  // The row after the last button: 300 + 40.
  EXPECT_EQ(end, 340);
  ASSERT_EQ(overlay.size(), 720u * 576u);
  // 64 of 768 is 60 of 720, 128 wide is 120.
  struct Probe {
    int x, y;
    uint8_t value;
  };
  // The border is two pixels wide and lies inside the button. Columns 60 and 61 are border and 62
  // is interior; at the right 178 and 179 are border and 180 is outside. Rows behave the same: 138
  // and 139 are border, 140 is outside.
  const Probe probes[] = {{59, 100, L_DVD_OVERLAY_OUTSIDE}, {60, 100, L_DVD_OVERLAY_BORDER},
                          {61, 101, L_DVD_OVERLAY_BORDER},  {62, 102, L_DVD_OVERLAY_INTERIOR},
                          {177, 137, L_DVD_OVERLAY_INTERIOR}, {178, 138, L_DVD_OVERLAY_BORDER},
                          {179, 139, L_DVD_OVERLAY_BORDER}, {180, 139, L_DVD_OVERLAY_OUTSIDE},
                          {100, 140, L_DVD_OVERLAY_OUTSIDE}, {100, 320, L_DVD_OVERLAY_INTERIOR}};
  for (const Probe& p : probes) EXPECT_EQ(overlay[size_t(p.y) * 720 + size_t(p.x)], p.value) << p.x << "," << p.y;
  // The order matters: the register gets the default button, here the second, before the highlight
  // is taken from it. The post command then starts the menu again when it has played.
  ASSERT_EQ(menu.commands.pre.size(), 2u);
  EXPECT_EQ(0, memcmp(menu.commands.pre[0].bytes, DvdSetButtonRegister(2).bytes, 8));
  EXPECT_EQ(0, memcmp(menu.commands.pre[1].bytes, DvdSetHighlightFromRegister().bytes, 8));
  ASSERT_EQ(menu.commands.post.size(), 1u);
  EXPECT_EQ(0, memcmp(menu.commands.post[0].bytes, DvdLinkFirstProgram().bytes, 8));

  LDvdMenu empty;
  // A menu without buttons is refused and gets no commands.
  EXPECT_FALSE(PrepareDvdMenuHighlight(empty, 576, 768, &start, &end, &overlay));
  EXPECT_TRUE(empty.commands.post.empty());
}

}  // namespace
