/*
 * Checks how a Blu-ray disc is put together, from the playlist's bytes to the refusal of a bad
 * work folder. The playlist tests pass titles built in memory to BuildBluRayPlaylist and read the
 * returned bytes back at fixed offsets through two big-endian helpers. The others call the folder
 * lookup, frame rate choice, file assembly and title list directly, then run AuthorBluRay on
 * requests that must fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LSettingsStore.h"
#include "media/LBluRayAuthoring.h"

namespace {

// The high byte comes first: 00 00 00 3A reads as 58. The length is not checked, so s must reach
// at + 3.
uint32_t BdBe32(const std::vector<uint8_t>& s, size_t at) {
  return uint32_t(s[at]) << 24 | uint32_t(s[at + 1]) << 16 | uint32_t(s[at + 2]) << 8 | s[at + 3];
}
uint32_t BdBe16(const std::vector<uint8_t>& s, size_t at) { return uint32_t(s[at]) << 8 | s[at + 1]; }

// Titles of one clip each: (duration ms, chapters).
std::vector<std::unique_ptr<LBluRayTitle>> MakeTitles(const std::vector<std::pair<int64_t, std::vector<int64_t>>>& t) {
  std::vector<std::unique_ptr<LBluRayTitle>> titles;
  for (const auto& one : t) {
    titles.push_back(std::make_unique<LBluRayTitle>());
    titles.back()->frameRate = 25.0;
    LDiscClip clip;
    clip.durationMs = one.first;
    clip.chapters.startsMs = one.second;
    titles.back()->clips.push_back(clip);
  }
  return titles;
}

TEST(BluRayPlaylist, OneTitleOfNinetySeconds) {
  const auto p = BuildBluRayPlaylist(MakeTitles({{90000, {0}}}));
  // A 40-byte head, 18 bytes up to offset 58, a play list of 10 bytes plus one 82-byte item, and a
  // mark list of 6 bytes plus one 14-byte mark. The assert stops the test on a wrong size, as the
  // reads below index unchecked.
  ASSERT_EQ(p.size(), 40u + 18 + 92 + 20);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 8), "MPLS0100");
  EXPECT_EQ(BdBe32(p, 8), 58u);
  EXPECT_EQ(BdBe32(p, 12), 150u);
  EXPECT_EQ(BdBe16(p, 58 + 6), 1u);  // PlayItems
  const size_t item = 58 + 10;
  EXPECT_EQ(BdBe16(p, item), 80u);
  EXPECT_EQ(std::string(p.begin() + item + 2, p.begin() + item + 11), "00001M2TS");
  // Times count 45 ticks per millisecond and the first clip starts at 600000 ms: 600000 * 45 =
  // 27000000. The end adds 90000 * 45 = 4050000.
  EXPECT_EQ(BdBe32(p, item + 14), 27000000u);
  EXPECT_EQ(BdBe32(p, item + 18), 31050000u);
  EXPECT_EQ(BdBe16(p, item + 52), 0x1011u);
  EXPECT_EQ(p[item + 62], 0x43);  // 1080i at 25
  EXPECT_EQ(BdBe16(p, item + 68), 0x1100u);
  EXPECT_EQ(BdBe16(p, 150 + 4), 1u);  // marks
  EXPECT_EQ(p[150 + 7], 1);           // entry mark
  EXPECT_EQ(BdBe32(p, 150 + 10), 27000000u);
  EXPECT_EQ(BdBe16(p, 150 + 14), 0xFFFFu);
}

TEST(BluRayPlaylist, ChaptersAndTitlesFollowOnTheTimeLine) {
  const auto p = BuildBluRayPlaylist(MakeTitles({{60000, {0, 30000}}, {20000, {0}}}));
  const size_t marks = BdBe32(p, 12);
  // Two play items of 82 bytes move the mark list to 58 + 10 + 164 = 232.
  ASSERT_EQ(marks, 58u + 10 + 2 * 82);
  const size_t second = 58 + 10 + 82;
  EXPECT_EQ(std::string(p.begin() + second + 2, p.begin() + second + 11), "00002M2TS");
  // The second clip starts where the first ended.
  EXPECT_EQ(BdBe32(p, second + 14), BdBe32(p, 58 + 10 + 18));
  EXPECT_EQ(BdBe32(p, second + 14), uint32_t((600000 + 60000) * 45));
  ASSERT_EQ(BdBe16(p, marks + 4), 3u);
  struct Mark {
    uint16_t item;
    uint32_t time;
  };
  // Mark times run on the common time line, not from the clip's own start: the chapter at 30000 ms
  // lands at 27000000 + 30000 * 45 = 28350000, the second title's at 660000 * 45 = 29700000.
  const Mark want[] = {{0, 27000000}, {0, 28350000}, {1, 29700000}};
  for (int i = 0; i < 3; ++i) {
    const size_t m = marks + 6 + 14 * size_t(i);
    EXPECT_EQ(BdBe16(p, m + 2), want[i].item) << i;
    EXPECT_EQ(BdBe32(p, m + 4), want[i].time) << i;
  }
  // Without a single chapter there is no playlist.
  EXPECT_TRUE(BuildBluRayPlaylist(MakeTitles({{1000, {}}})).empty());
}

TEST(BluRayAuthoring, FilesGoToTheirDiscFolders) {
  struct Case {
    const wchar_t* name;
    const wchar_t* first;
    const wchar_t* second;
  };
  const Case cases[] = {
      {L"id.bdmv", L"CERTIFICATE", L"CERTIFICATE\\BACKUP"},
      // Only the exact lower-case name is the certificate's.
      {L"ID.BDMV", L"BDMV", L"BDMV\\BACKUP"},
      {L"index.bdmv", L"BDMV", L"BDMV\\BACKUP"},
      {L"00001.CLPI", L"BDMV\\CLIPINF", L"BDMV\\BACKUP\\CLIPINF"},
      {L"00000.mpls", L"BDMV\\PLAYLIST", L"BDMV\\BACKUP\\PLAYLIST"},
      {L"00001.m2ts", L"BDMV\\STREAM", nullptr},
      {L"menu.jar", L"BDMV\\JAR", L"BDMV\\BACKUP\\JAR"},
      {L"00000.bdjo", L"BDMV\\BDJO", L"BDMV\\BACKUP\\BDJO"},
      {L"app.discroot.crt", L"CERTIFICATE", L"CERTIFICATE\\BACKUP"},
      {L"titles.txt", L"BDMV\\AUXDATA", nullptr},
      {L"sound.fontindex", L"BDMV\\AUXDATA", nullptr},
      {L"notes.doc", nullptr, nullptr},
      {L"noextension", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const wchar_t* folders[2] = {};
    const int32_t n = BluRayDiscFolders(c.name, folders);
    // The return value says how many entries of folders were filled: one for a stream file, which
    // has no backup, and none for an unknown or absent extension.
    EXPECT_EQ(n, c.first ? (c.second ? 2 : 1) : 0) << c.name;
    if (n >= 1) EXPECT_STREQ(folders[0], c.first) << c.name;
    if (n == 2) EXPECT_STREQ(folders[1], c.second) << c.name;
  }
}

TEST(BluRayAuthoring, FrameRateByCodeAndSource) {
  struct Case {
    int32_t code;
    double source;
    double rate;
    int32_t resolved;
  };
  const Case cases[] = {
      {5, 30.0, 30000.0 / 1001, 4}, {5, 24.0, 25.0, 3}, {5, 24000.0 / 1001, 24000.0 / 1001, 1},
      {5, 25.0, 25.0, 3},           {5, 60.0, 30000.0 / 1001, 4}, {1, 30.0, 24000.0 / 1001, 1},
      {3, 30.0, 25.0, 3},           {4, 24.0, 30000.0 / 1001, 4}, {2, 30.0, 12.5, 2},
  };
  for (const Case& c : cases) {
    // Code 2 must come back as 2 with the rate left alone, so the 12.5 set here has to survive the
    // call. Code 5 picks by the source instead: 30 and 60 both become 30000 / 1001 with code 4,
    // and 24.0 becomes 25 with code 3.
    double rate = 12.5;
    EXPECT_EQ(ResolveBluRayFrameRate(c.code, c.source, &rate), c.resolved) << c.code << " " << c.source;
    EXPECT_DOUBLE_EQ(rate, c.rate) << c.code << " " << c.source;
  }
}

TEST(BluRayAuthoring, TemplateWithoutMovieObjectFailsBeforeCopying) {
  ktest::TempDir dir;
  const std::wstring work = dir.File(L"work"), bdmv = dir.File(L"bdmv");
  ASSERT_TRUE(CreateFolder(work.c_str()));
  ASSERT_TRUE(CreateFolder(bdmv.c_str()));
  ASSERT_TRUE(ktest::WriteFileBytes(bdmv + L"\\index.bdmv", "INDX0200"));
  LBluRayAuthoring disc;
  wcscpy(disc.templateFolder, bdmv.c_str());
  disc.GetTitle(1).clips.emplace_back();
  disc.GetTitle(1).clips.back().chapters.startsMs = {0};
  disc.GetTitle(1).clips.back().durationMs = 1000;
  // MovieObject.bdmv is absent, so the call fails. The playlist is written by then, but the
  // template is checked before its first file is copied.
  EXPECT_EQ(disc.AssembleBluRayFiles(work.c_str()), L_FAILED);
  EXPECT_TRUE(PathExists((work + L"\\00000.mpls").c_str()));
  EXPECT_FALSE(PathExists((work + L"\\index.bdmv").c_str()));
  // With both files (and a menu resource in a subfolder) everything arrives.
  ASSERT_TRUE(ktest::WriteFileBytes(bdmv + L"\\MovieObject.bdmv", "MOBJ0200"));
  ASSERT_TRUE(CreateFolder((bdmv + L"\\fonts").c_str()));
  ASSERT_TRUE(ktest::WriteFileBytes(bdmv + L"\\fonts\\a.ttf", "font"));
  EXPECT_EQ(disc.AssembleBluRayFiles(work.c_str()), L_DONE);
  EXPECT_TRUE(PathExists((work + L"\\MovieObject.bdmv").c_str()));
  EXPECT_TRUE(PathExists((work + L"\\fonts\\a.ttf").c_str()));
}

TEST(BluRayAuthoring, TitlesByNumber) {
  LBluRayAuthoring disc;
  LBluRayTitle& first = disc.GetTitle(1);
  // Numbers 0 and 100 fall back to the first title without adding one, while 5 below appends.
  EXPECT_EQ(&disc.GetTitle(0), &first);
  EXPECT_EQ(&disc.GetTitle(100), &first);
  // Title 5 of a one-title disc is one new title at the end.
  LBluRayTitle& next = disc.GetTitle(5);
  EXPECT_NE(&next, &first);
  EXPECT_EQ(disc.Titles().size(), 2u);
  wcscpy(next.name, L"Second");
  LBluRayAuthoring copy;
  copy.CopyTitlesFrom(disc);
  ASSERT_EQ(copy.Titles().size(), 2u);
  EXPECT_STREQ(copy.Titles()[1]->name, L"Second");
}

TEST(BluRayAuthoring, RefusesFoldersItMustNotEmptyAndBurnsNothing) {
  LMemorySettingsStore store;
  LNeverCancel never;
  // An empty path, a drive root with or without its backslash and a bare pair of backslashes name
  // no folder that authoring (mode 0) could empty for itself. A new object per round keeps
  // burnCode from carrying over.
  for (const wchar_t* folder : {L"", L"C:\\", L"C:", L"\\\\"}) {
    LBluRayAuthoring disc;
    disc.mode = 0;
    wcscpy(disc.workFolder, folder);
    EXPECT_EQ(AuthorBluRay(never, disc, &store), L_FAILED) << folder;
    EXPECT_EQ(disc.burnCode, L_BLURAY_AUTHORING_FAILED);
  }
  // A burn of a volume that holds nothing fails with the engine's text.
  LBluRayAuthoring burn;
  burn.mode = 1;
  EXPECT_EQ(AuthorBluRay(never, burn, &store), L_FAILED);
  EXPECT_NE(burn.burnCode, 0);
  EXPECT_NE(burn.burnText[0], 0);
}

}  // namespace
