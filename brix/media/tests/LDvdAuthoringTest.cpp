/*
 * Checks DVD authoring from its smallest encodings up to a finished job. The first tests compare
 * time codes, chapter lists, attribute words, palette entries and navigation commands with fixed
 * values. SampleTitleSet then fills a VOBU table in memory, BuildVtsIfo turns it into the image of
 * a title set's IFO, and the later tests walk through that image. Pointers in the IFO header count
 * sectors of 2,048 bytes, while offsets inside a table count bytes from a table's start, so the
 * two are followed differently. The last test runs AuthorDvd on a temporary folder and looks at
 * what is left there.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LSettingsStore.h"
#include "media/LDvdAuthoring.h"

namespace {

uint32_t IfoBe32(const std::vector<uint8_t>& b, size_t at) {
  // The bytes are widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
  // plain int would reach the sign bit. Nothing checks the range, so at + 3 must lie inside the
  // image.
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t IfoBe16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }

TEST(DvdAuthoring, TimeCodesAt25And2997) {
  struct Case {
    int64_t ms;
    double rate;
    uint32_t code;
  };
  // Hours, minutes, seconds and frames take one BCD byte each, and the frame byte also carries the
  // rate: 0x40 at 25, 0xC0 at 29.97. 3,723,480 ms is 1:02:03 and 480 ms, which is 12 frames of 40
  // ms, so 0x01020352. Part frames are cut off: 999 ms at 25 is 24.975 frames and stays at 24
  // (0x64).
  const Case cases[] = {
      {0, 25.0, 0x00000040},          {90000, 25.0, 0x00013040},        {3723480, 25.0, 0x01020352},
      {999, 25.0, 0x00000064},        {0, 29.97002997, 0x000000C0},     {1000, 29.97002997, 0x000001C0},
      {1500, 29.97002997, 0x000001D4}, {59999, 29.97002997, 0x000059E9}, {7200000, 29.97002997, 0x020000C0},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeDvdTimeCode(c.ms, c.rate), c.code) << c.ms << " at " << c.rate;
}

// Chapter placement: times added in any order end up ascending; a time that
// names the same frame as a chapter there already is refused, at the list's
// rate; the 100th chapter is refused.
TEST(DvdAuthoring, ChapterPlacementAndTimeText) {
  struct Case {
    const char* name;
    double rate;
    std::vector<int64_t> added;
    std::vector<bool> taken;
    std::vector<int64_t> kept;
  };
  // At 25 fps a frame lasts 40 ms, so 1010 shares the frame of 1000 and 1040 has the next one. At
  // 30000/1001 it lasts about 33.37 ms: 2016 is less than half a frame after 2000, 2034 just over
  // one. Below zero the same holds, with -41 in the frame of -40.
  const Case cases[] = {
      {"one frame apart at 25", 25.0, {1000, 1010}, {true, false}, {1000}},
      {"next frame at 25", 25.0, {1000, 1040}, {true, true}, {1000, 1040}},
      {"out of order", 25.0, {5000, 0, 2500, 2500}, {true, true, true, false}, {0, 2500, 5000}},
      {"same frame at 29.97", 30000.0 / 1001.0, {2000, 2016, 2034}, {true, false, true}, {2000, 2034}},
      {"negative and zero", 25.0, {0, -40, -41}, {true, true, false}, {-40, 0}},
  };
  for (const Case& c : cases) {
    LChapterList list;
    list.frameRate = c.rate;
    for (size_t i = 0; i < c.added.size(); ++i) EXPECT_EQ(list.AddChapter(c.added[i]), c.taken[i]) << c.name << " " << i;
    EXPECT_EQ(list.startsMs, c.kept) << c.name;
  }

  struct Text {
    int64_t ms;
    double rate;
    const wchar_t* text;
  };
  // The text rounds to the nearest frame where the packed time code cuts off: 1020 ms at 25 is
  // 25.5 frames and shows as second 1, frame 1, while 1010 ms (25.25) stays on frame 0. A negative
  // time is written as its size with a minus in front.
  const Text texts[] = {
      {1000, 25.0, L"0:00:01.00"},       {1010, 25.0, L"0:00:01.00"},         {1040, 25.0, L"0:00:01.01"},
      {1020, 25.0, L"0:00:01.01"},       {3723480, 25.0, L"1:02:03.12"},      {-1040, 25.0, L"-0:00:01.01"},
      {59999, 30000.0 / 1001.0, L"0:00:59.30"}, {0, 25.0, L"0:00:00.00"},
  };
  for (const Text& t : texts) {
    LChapterList list;
    list.frameRate = t.rate;
    wchar_t text[32];
    FormatChapterTime(list, t.ms, text);
    EXPECT_STREQ(text, t.text) << t.ms;
  }

  LChapterList full;
  // The times are a second apart, so the refusal of 200000 below comes from the full list and not
  // from a frame already taken.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(full.AddChapter(int64_t(i) * 1000));
  EXPECT_FALSE(full.AddChapter(200000));
  EXPECT_EQ(full.startsMs.size(), 99u);
  EXPECT_EQ(full.GetChapter(98), 98000);
  // Index 99 is one past the last chapter and answers 0, the same value as a chapter at the start.
  EXPECT_EQ(full.GetChapter(99), 0);
}

TEST(DvdAuthoring, AttributesAndPalette) {
  struct Case {
    int32_t width, height;
    double rate;
    bool wide, letterbox;
    uint16_t bytes;
  };
  // 0x1000 follows the height and not the rate: 576 lines at 30.0 still have it, with the lowest
  // bit added. Wide turns 0x0300 into 0x0C00, and letterbox adds 0x0100 to that. Smaller pictures
  // show in the low byte: 0x08 for 704 wide, 0x10 for 352x288, 0x18 for 480x480.
  const Case cases[] = {
      {720, 480, 29.97, false, false, 0x4300}, {720, 480, 29.97, true, false, 0x4C00},
      {720, 576, 25.0, false, false, 0x5300},  {720, 576, 25.0, true, false, 0x5C00},
      {720, 576, 25.0, true, true, 0x5D00},    {720, 480, 29.97, true, true, 0x4D00},
      {704, 576, 25.0, false, false, 0x5308},  {352, 288, 25.0, false, false, 0x5310},
      {480, 480, 29.97, false, false, 0x4318}, {720, 576, 30.0, false, false, 0x5301},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DvdVideoAttributes(c.width, c.height, c.rate, c.wide, c.letterbox), c.bytes) << c.width << "x" << c.height;
  uint8_t audio[8];
  DvdAudioAttributes(audio);
  const uint8_t expected[8] = {0x00, 0xC1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(audio, expected, 8));
  // Byte 2 is red, byte 0 blue.
  const uint8_t white[3] = {0xFF, 0xFF, 0xFF}, blue[3] = {0xFF, 0x00, 0x00}, black[3] = {0, 0, 0};
  // White and black get a luma of 0xEB (235) and 0x10 (16), the limited video range, not 255 and
  // 0. Grey tones have 0x80 in both colour bytes.
  EXPECT_EQ(DvdPaletteEntry(white), 0x00EB8080u);
  EXPECT_EQ(DvdPaletteEntry(blue), 0x0029F06Eu);
  EXPECT_EQ(DvdPaletteEntry(black), 0x00108080u);
}

TEST(DvdAuthoring, NavigationCommands) {
  struct Case {
    LDvdCommand command;
    uint8_t bytes[8];
  };
  // 0x102 needs both bytes of its 16-bit field, and title 2 with chapter 5 would show a swap of
  // bytes 3 and 5. The button register command and the highlight command must name the same
  // register, 0x0C, in byte 3 of the first and byte 5 of the second. The button number is held
  // times 1,024, so button 3 becomes 0x0C00.
  const Case cases[] = {
      {DvdJumpTitle(3), {0x30, 0x02, 0, 0, 0, 3, 0, 0}},
      {DvdJumpVmgmPgc(0x102), {0x30, 0x06, 0x01, 0x02, 0, 0xC0, 0, 0}},
      {DvdCallVmgmPgc(2), {0x30, 0x08, 0, 2, 0x01, 0xC0, 0, 0}},
      {DvdJumpTitleSetMenu(4), {0x30, 0x06, 0, 0x01, 4, 0x83, 0, 0}},
      {DvdJumpChapter(2, 5), {0x30, 0x05, 0, 5, 0, 2, 0, 0}},
      {DvdExit(), {0x30, 0x01, 0, 0, 0, 0, 0, 0}},
      {DvdSetButtonRegister(3), {0x71, 0, 0, 0x0C, 0x0C, 0x00, 0, 0}},
      {DvdSetHighlightFromRegister(), {0x46, 0, 0, 0, 0, 0x0C, 0, 0}},
      {DvdLinkFirstProgram(), {0x20, 0x04, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(0, memcmp(c.command.bytes, c.bytes, 8)) << int(c.bytes[1]);

  LDvdMenu menu;
  menu.AddButton(10, 0, 100, 40, L"One");
  menu.AddButton(10, 100, 100, 40, L"Two");
  menu.AddButton(10, 200, 100, 40, L"Three");
  // A button placed at row 0 is moved down to row 2, so the stored y can differ from the one
  // passed in.
  EXPECT_EQ(menu.buttons[0].y, 2);
  const uint8_t links[3][2] = {{3, 2}, {1, 3}, {2, 1}};  // previous, next, wrapping
  // Buttons are numbered from 1. A new button also changes the links of its neighbours: with three
  // buttons the first goes back to 3 and the third goes on to 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu.buttons[i].up, links[i][0]);
    EXPECT_EQ(menu.buttons[i].left, links[i][0]);
    EXPECT_EQ(menu.buttons[i].down, links[i][1]);
    EXPECT_EQ(menu.buttons[i].right, links[i][1]);
  }
}

TEST(DvdAuthoring, TitleChainPlaysEveryTitleInTurn) {
  for (bool looped : {false, true}) {
    LDvdAuthoring a;
    // GetTitleSet makes a title set that is missing and hands back one that exists, so the third
    // call adds nothing and the count stays at two.
    a.GetTitleSet(1);
    a.GetTitleSet(2);
    a.GetTitleSet(0);  // outside 1..99: title set 1
    ASSERT_EQ(a.TitleSets().size(), 2u);
    a.BuildTitleChain(looped);
    ASSERT_EQ(a.GetMainMenu().launchers.size(), 2u);
    // A title cannot jump straight into another title set, so the chain goes through the video
    // manager: title 1 ends by calling manager chain 2, and that launcher jumps to title 2. The
    // last title has no successor and goes back to launcher 1 when looped, or else exits.
    EXPECT_EQ(0, memcmp(a.GetMainMenu().launchers[1].commands.pre[0].bytes, DvdJumpTitle(2).bytes, 8));
    EXPECT_EQ(0, memcmp(a.TitleSets()[0]->commands.post[0].bytes, DvdCallVmgmPgc(2).bytes, 8));
    const LDvdCommand last = looped ? DvdCallVmgmPgc(1) : DvdExit();
    EXPECT_EQ(0, memcmp(a.TitleSets()[1]->commands.post[0].bytes, last.bytes, 8)) << looped;
  }
  // A copy keeps what identifies each title set and starts the rest afresh.
  LDvdAuthoring a;
  LDvdTitleSet& ts = a.GetTitleSet(3);
  ts.enabled = false;
  ts.chapterCount = 7;
  ts.palette[0] = 0x12;
  ts.vobus.Reset(3);
  LDvdAuthoring b;
  b.GetTitleSet(1);
  // Copying replaces the list and does not merge: title set 1, made just before, is gone
  // afterwards and number 3 stands alone.
  b.CopyTitleSetsFrom(a);
  ASSERT_EQ(b.TitleSets().size(), 1u);
  const LDvdTitleSet& copy = *b.TitleSets()[0];
  EXPECT_EQ(copy.number, 3);
  EXPECT_FALSE(copy.enabled);
  EXPECT_EQ(copy.chapterCount, 1);
  EXPECT_EQ(copy.palette[0], 0xFF);
  EXPECT_TRUE(copy.vobus.records.empty());
}

// Seven VOBUs of 0.5 s at sectors 0, 10, ... in three cells: (0, 1), (2, 3,
// 4) and (5, 6); 70 sectors of VOBs.
LDvdTitleSet SampleTitleSet() {
  LDvdTitleSet ts;
  ts.number = 2;
  ts.format.width = 720;
  ts.format.height = 576;
  ts.format.frameRate = 25.0;
  // The records after the seven filled below keep chapter 0, which marks them as unused.
  ts.vobus.Reset(L_DVD_VOBU_RESERVE);
  const uint8_t cells[7] = {1, 1, 2, 2, 2, 3, 3};
  for (int i = 0; i < 7; ++i) {
    LDvdVobuRecord& r = ts.vobus.records[size_t(i)];
    // Times are ticks of 90 kHz, so 45,000 is half a second. The first VOBU starts at 20,643 and
    // not at 0, so playing times and the time map have to be taken relative to that start.
    r.startTime = 20643 + 45000 * i;
    r.endTime = r.startTime + 45000;
    r.sector = 10 * i;
    r.chapter = cells[i];
    r.cellId = cells[i];
    r.size = 10;
  }
  // Has to follow the filling, since it counts the records up to the first one with chapter 0.
  ts.vobus.CountValid();
  ts.chapterCount = 3;
  ts.vobBytes = 70 * 2048;
  return ts;
}

TEST(DvdAuthoring, TitleSetInformationFile) {
  LDvdTitleSet ts = SampleTitleSet();
  ts.commands.post.push_back(DvdExit());
  const std::vector<uint8_t> b = BuildVtsIfo(ts);
  ASSERT_EQ(b.size() % 2048, 0u);
  const uint32_t ifo = uint32_t(b.size() / 2048);
  // The build also stores its size in the title set; the video manager needs it to work out where
  // the next title set starts.
  EXPECT_EQ(ts.ifoSectors, ifo);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VTS");
  EXPECT_EQ(IfoBe32(b, 0x0C), 70 + 2 * ifo - 1);  // the IFO counts twice: IFO and BUP
  EXPECT_EQ(IfoBe32(b, 0x1C), ifo - 1);
  EXPECT_EQ(IfoBe16(b, 0x20), 0x0011u);
  EXPECT_EQ(IfoBe32(b, 0x80), 0x7FFu);
  EXPECT_EQ(IfoBe32(b, 0xC0), 0u);  // no menu VOB
  // With no menu VOB the title VOBs begin right after the IFO.
  EXPECT_EQ(IfoBe32(b, 0xC4), ifo);
  EXPECT_EQ(IfoBe32(b, 0xC8), 1u);
  EXPECT_EQ(IfoBe32(b, 0xD0), 0u);
  EXPECT_EQ(IfoBe32(b, 0xD8), 0u);
  EXPECT_EQ(IfoBe32(b, 0xDC), 0u);
  EXPECT_EQ(IfoBe16(b, 0x100), 0u);  // no menu attributes
  EXPECT_EQ(IfoBe16(b, 0x200), 0x5300u);
  EXPECT_EQ(IfoBe16(b, 0x202), 1u);
  EXPECT_EQ(b[0x205], 0xC1);

  // Chapters: title 1's programs 1 to 3.
  const size_t ptt = 2048;
  EXPECT_EQ(IfoBe16(b, ptt), 1u);
  // End addresses name the last byte counted from the table's start: 12 bytes of head and 3
  // chapters of 4 bytes make 24, so 23.
  EXPECT_EQ(IfoBe32(b, ptt + 4), 4 * 3 + 11u);
  EXPECT_EQ(IfoBe32(b, ptt + 8), 12u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(IfoBe16(b, ptt + 12 + 4 * i), 1u);
    EXPECT_EQ(IfoBe16(b, ptt + 14 + 4 * i), i + 1);
  }

  // The title's program chain: three cells of the VOBU table.
  const size_t pgcit = size_t(IfoBe32(b, 0xCC)) * 2048;
  EXPECT_EQ(IfoBe16(b, pgcit), 1u);
  EXPECT_EQ(b[pgcit + 8], 0x81);
  EXPECT_EQ(IfoBe32(b, pgcit + 12), 16u);
  // Counted the same way: 16 bytes of table head, 236 of chain header, 16 for the command table
  // with one command, 4 for the program map and 3 * 28 for the cells make 356, so the last byte is
  // 355.
  EXPECT_EQ(IfoBe32(b, pgcit + 4), 251 + 28 * 3 + 4 + 8 + 8u);
  const size_t pgc = pgcit + 16;
  EXPECT_EQ(b[pgc + 2], 3);
  EXPECT_EQ(b[pgc + 3], 3);
  EXPECT_EQ(IfoBe32(b, pgc + 4), 0x00000352u);  // 3.5 s at 25 fps: 3 s and 12 frames
  EXPECT_EQ(IfoBe16(b, pgc + 0x0C), 0x8000u);
  EXPECT_EQ(IfoBe32(b, pgc + 0xA4 + 4 * 7), 0x00EB8080u);  // palette entry 7: white
  // The parts of the chain follow one another, as byte offsets from pgc: commands at 236 (0xEC),
  // the program map at 252, cell playback at 256 and cell positions at 328, after 3 * 24 bytes.
  // One more command would move the parts after it by 8.
  EXPECT_EQ(IfoBe16(b, pgc + 0xE4), 0xECu);
  EXPECT_EQ(IfoBe16(b, pgc + 0xE6), 244 + 8u);
  EXPECT_EQ(IfoBe16(b, pgc + 0xE8), 244 + 8 + 4u);
  EXPECT_EQ(IfoBe16(b, pgc + 0xEA), 244 + 8 + 4 + 72u);
  EXPECT_EQ(IfoBe16(b, pgc + 0xEC + 2), 1u);  // one post command
  EXPECT_EQ(IfoBe16(b, pgc + 0xEC + 6), 15u);
  EXPECT_EQ(IfoBe32(b, pgc + 0xEC + 8), 0x30010000u);
  const size_t map = pgc + 252;
  // One byte for a program, naming its first cell. Three programs are padded with a zero to an
  // even length, so the cells start at map + 4.
  EXPECT_EQ(b[map], 1);
  EXPECT_EQ(b[map + 2], 3);
  EXPECT_EQ(b[map + 3], 0);
  struct CellRow {
    uint8_t kind;
    uint32_t first, lastVobu, last;
  };
  // The first cell begins the title (a discontinuity), the others follow
  // seamlessly; cell 2 lasts 1.5 s, that is 1 s and 12 frames.
  const CellRow rows[3] = {{0x02, 0, 10, 19}, {0x08, 20, 40, 49}, {0x08, 50, 60, 69}};
  const uint32_t times[3] = {0x00000140, 0x00000152, 0x00000140};
  // Cell 2 holds the VOBUs at 20, 30 and 40: its last VOBU starts at 40 and its last sector is 49,
  // one before cell 3. The last cell has no next one and ends at 69, from the 70 sectors of VOBs.
  for (int i = 0; i < 3; ++i) {
    const size_t c = map + 4 + 24 * size_t(i);
    EXPECT_EQ(b[c], rows[i].kind);
    EXPECT_EQ(b[c + 2], 0);
    EXPECT_EQ(IfoBe32(b, c + 4), times[i]) << i;
    EXPECT_EQ(IfoBe32(b, c + 8), rows[i].first);
    EXPECT_EQ(IfoBe32(b, c + 16), rows[i].lastVobu);
    EXPECT_EQ(IfoBe32(b, c + 20), rows[i].last);
    const size_t position = map + 4 + 72 + 4 * size_t(i);
    EXPECT_EQ(IfoBe16(b, position), 1u);
    EXPECT_EQ(b[position + 3], i + 1);
  }

  // Time map: an entry each second, the VOBU before the one that starts at or
  // after it; the last with its end mark.
  const size_t tmap = size_t(IfoBe32(b, 0xD4)) * 2048;
  EXPECT_EQ(IfoBe32(b, tmap + 8), 12u);
  EXPECT_EQ(b[tmap + 12], 1);
  EXPECT_EQ(IfoBe16(b, tmap + 14), 3u);
  // VOBU 2 starts exactly 1 s after the first, so the entry for 1 s names VOBU 1 at sector 10. For
  // 2 s it is VOBU 3 at 30, for 3 s VOBU 5 at 50. The 3.5 s hold three whole seconds, hence three
  // entries.
  EXPECT_EQ(IfoBe32(b, tmap + 16), 10u);
  EXPECT_EQ(IfoBe32(b, tmap + 20), 30u);
  EXPECT_EQ(IfoBe32(b, tmap + 24), 50u | 0x80000000u);

  const size_t cadt = size_t(IfoBe32(b, 0xE0)) * 2048;
  EXPECT_EQ(IfoBe16(b, cadt), 1u);
  EXPECT_EQ(IfoBe32(b, cadt + 4), 12 * 3 + 7u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(IfoBe16(b, cadt + 8 + 12 * size_t(i)), 1u);
    EXPECT_EQ(b[cadt + 10 + 12 * size_t(i)], i + 1);
    EXPECT_EQ(IfoBe32(b, cadt + 12 + 12 * size_t(i)), rows[i].first);
    EXPECT_EQ(IfoBe32(b, cadt + 16 + 12 * size_t(i)), rows[i].last);
  }
  const size_t admap = size_t(IfoBe32(b, 0xE4)) * 2048;
  EXPECT_EQ(IfoBe32(b, admap), 4 * 7 + 3u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(IfoBe32(b, admap + 4 + 4 * i), 10 * i);
  EXPECT_EQ(b.size(), admap + 2048);
}

TEST(DvdAuthoring, OneChapterAndEmptyTables) {
  LDvdTitleSet ts = SampleTitleSet();
  // Records with chapter 0 must stay at 0, or the unused part of the table would look like further
  // VOBUs.
  for (auto& r : ts.vobus.records)
    if (r.chapter) r.chapter = r.cellId = 1;
  const std::vector<uint8_t> b = BuildVtsIfo(ts);
  // 12 + 4 - 1: one chapter, although chapterCount is still 3. The chapter table follows the VOBU
  // records here.
  EXPECT_EQ(IfoBe32(b, 2048 + 4), 15u);
  const size_t pgc = size_t(IfoBe32(b, 0xCC)) * 2048 + 16;
  ASSERT_EQ(b[pgc + 3], 1);
  // With no commands the program map moves up to 236, and its single entry is padded to 2 bytes.
  const size_t cell = pgc + 236 + 2;
  EXPECT_EQ(IfoBe32(b, cell + 4), MakeDvdTimeCode(3500, 25));
  EXPECT_EQ(IfoBe32(b, cell + 16), 60u);
  EXPECT_EQ(IfoBe32(b, cell + 20), 69u);  // the last sector of the title VOBs

  LDvdTitleSet empty;
  empty.vobus.Reset(L_DVD_VOBU_RESERVE);
  empty.chapterCount = 0;
  const std::vector<uint8_t> e = BuildVtsIfo(empty);
  const size_t epgc = size_t(IfoBe32(e, 0xCC)) * 2048 + 16;
  EXPECT_EQ(e[epgc + 3], 0);
  EXPECT_EQ(IfoBe16(e, epgc + 0xE6), 0u);
  EXPECT_EQ(IfoBe16(e, epgc + 0x0C), 0u);
  // Without VOBUs the address map keeps its 4-byte head, whose last byte is number 3.
  EXPECT_EQ(IfoBe32(e, size_t(IfoBe32(e, 0xE4)) * 2048), 3u);
}

TEST(DvdAuthoring, MenusGetTheirUnitTableAndVobSectors) {
  LDvdTitleSet ts = SampleTitleSet();
  LDvdMenu& menu = ts.AddMenu();
  menu.language[0] = L'D';
  menu.language[1] = L'E';
  menu.subpictureStreams = 1;
  menu.format = ts.format;
  menu.format.wide = true;
  menu.vobBytes = 5 * 2048;
  menu.vobus.Reset(10);
  menu.vobus.records[0].chapter = 1;
  menu.vobus.records[0].startTime = 1000;
  menu.vobus.records[0].endTime = 1000 + 90 * 600;
  menu.vobus.CountValid();
  menu.commands.post.push_back(DvdLinkFirstProgram());
  const std::vector<uint8_t> b = BuildVtsIfo(ts);
  const uint32_t ifo = uint32_t(b.size() / 2048);
  // The 5 menu sectors lie between the IFO and the title VOBs, so they add to the total and also
  // push the title VOBs back by 5.
  EXPECT_EQ(IfoBe32(b, 0x0C), 70 + 5 + 2 * ifo - 1);
  EXPECT_EQ(IfoBe32(b, 0xC0), ifo);
  EXPECT_EQ(IfoBe32(b, 0xC4), ifo + 5);
  EXPECT_EQ(IfoBe16(b, 0x100), 0x5C00u);
  EXPECT_EQ(IfoBe16(b, 0x154), 1u);
  EXPECT_NE(IfoBe32(b, 0xD8), 0u);
  EXPECT_NE(IfoBe32(b, 0xDC), 0u);
  const size_t ut = size_t(IfoBe32(b, 0xD0)) * 2048;
  ASSERT_NE(ut, 0u);
  EXPECT_EQ(IfoBe16(b, ut), 1u);
  // The language was given in capitals and is written in lower case.
  EXPECT_EQ(b[ut + 8], 'd');
  EXPECT_EQ(b[ut + 9], 'e');
  EXPECT_EQ(b[ut + 11], 0x80);
  // From here on the pointers are bytes, not sectors: the unit counts from the start of the unit
  // table, the chain from the start of its unit.
  const size_t unit = ut + IfoBe32(b, ut + 12);
  EXPECT_EQ(IfoBe16(b, unit), 1u);
  // A title set's first menu is its root menu (a title menu exists only in
  // the video manager).
  EXPECT_EQ(b[unit + 8], 0x83);
  const size_t pgc = unit + IfoBe32(b, unit + 12);
  EXPECT_EQ(b[pgc + 3], 1);
  EXPECT_EQ(b[pgc + 0x1C], 0x80);
  const size_t cell = pgc + IfoBe16(b, pgc + 0xE8);
  EXPECT_EQ(b[cell + 2], 0xFF);  // a still menu
  // Cell sectors count from the start of the menu VOB, so 5 sectors end at 4.
  EXPECT_EQ(IfoBe32(b, cell + 20), 4u);
  EXPECT_EQ(menu.pgcNumber, 1);
}

TEST(DvdAuthoring, JobChecksItsTitleSetsAndCleansTheFolder) {
  ktest::TempDir dir;
  LMemorySettingsStore store;
  {
    LDvdAuthoring a;
    a.mode = 0;
    wcscpy(a.outputFolder, dir.Path().c_str());
    LNeverCancel never;
    // There is no title set, so the job fails, but it makes the two folders first.
    EXPECT_EQ(AuthorDvd(never, a, &store), L_FAILED);
    EXPECT_EQ(a.burnCode, L_DVD_AUTHORING_FAILED);
    EXPECT_STREQ(a.burnText, L"DVD Authoring failed, please check the video files and available free space");
    EXPECT_NE(GetFileAttributesW(dir.File(L"VIDEO_TS").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(dir.File(L"AUDIO_TS").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // The output folder is the VIDEO_TS folder: its VOBs stay, IFOs and BUPs
  // go; a disabled title set then fails the job.
  for (const wchar_t* name : {L"VTS_01_1.VOB", L"VTS_01_0.IFO", L"VTS_01_0.bup", L"notes.txt"})
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(name), "x"));
  LDvdAuthoring a;
  a.mode = 0;
  a.outputIsVideoTs = true;
  wcscpy(a.outputFolder, dir.Path().c_str());
  // The folder is cleaned before the title sets are checked, so the IFO and BUP are gone even
  // though the job fails. The lower-case .bup shows that the match ignores case.
  a.GetTitleSet(1).enabled = false;
  LNeverCancel never;
  EXPECT_EQ(AuthorDvd(never, a, &store), L_FAILED);
  EXPECT_NE(GetFileAttributesW(dir.File(L"VTS_01_1.VOB").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(dir.File(L"notes.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(dir.File(L"VTS_01_0.IFO").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(dir.File(L"VTS_01_0.bup").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
