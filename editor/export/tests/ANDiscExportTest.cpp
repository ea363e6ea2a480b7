// The disc exports' rules, each a table of cases: the disc page's name
// check, estimate, free space and bit-rate limits; the flows' layout by
// medium, reuse of discs holding data and the fitted bit rate; the menu
// pictures' backgrounds by fit mode and their fitted button texts; and the
// flows' refusals of the disc in the drive before anything is encoded (the
// drive list given in place of a scan).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ANDiscAuthoring.h"
#include "ANDiscExport.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "KTestSupport.h"

namespace {

TEST(DiscPageRules, NamesEstimatesFreeSpaceAndBitrates) {
  struct Name {
    const wchar_t* name;
    bool movie;
  };
  const Name names[] = {
      {L"My Movie 2024", true}, {L"under_score", true}, {L"", true},        {L"Caf\u00e9", false},
      {L"a-b", false},          {L"x.y", false},        {L"\u00c5ngstr\u00f6m", false},
  };
  for (const Name& n : names) EXPECT_EQ(IsValidMovieDiscName(n.name), n.movie) << std::wstring(n.name).c_str();

  // Every disc's name is a file name of its folder.
  struct FileName {
    const wchar_t* name;
    bool usable;
  };
  const FileName fileNames[] = {
      {L"My Movie", true},    {L"Caf\u00e9 2", true}, {L"", false},       {L"..", false},   {L" . ", false},
      {L"..\\up", false},     {L"a/b", false},        {L"c:x", false},    {L"what?", false}, {L"tab\there", false},
      {L"v1.2", true},        {L"<x>", false},        {L"a|b", false},
  };
  for (const FileName& f : fileNames) EXPECT_EQ(IsValidDiscFileName(f.name), f.usable) << std::wstring(f.name).c_str();

  struct Estimate {
    int64_t ms;
    int32_t type;
    const wchar_t* text;
  };
  const Estimate estimates[] = {
      {60000, AN_EXPORT_DVD_MOVIE, L"14.65MB"},       {60000, AN_EXPORT_BLURAY_MOVIE, L"52.73MB"},
      {60000, AN_EXPORT_DVD_DATA, L""},               {60000, AN_EXPORT_BLURAY_DATA, L""},
      {0, AN_EXPORT_DVD_MOVIE, L"0.00MB"},            {7200000, AN_EXPORT_DVD_MOVIE, L"1.72GB"},
      {4194304, AN_EXPORT_DVD_MOVIE, L"1024.00MB"},   {4194305, AN_EXPORT_DVD_MOVIE, L"1.00GB"},
  };
  for (const Estimate& e : estimates) {
    wchar_t text[64];
    FormatDiscEstimate(e.ms, e.type, text);
    EXPECT_STREQ(text, e.text) << e.ms << " " << e.type;
  }

  struct Space {
    uint64_t mb;
    const wchar_t* text;
  };
  const Space spaces[] = {
      {800, L"800MB free on C:\\"},
      {1024, L"1024MB free on C:\\"},
      {1500, L"1.0GB free on C:\\"},
      {20480, L"20.0GB free on C:\\"},
  };
  for (const Space& s : spaces) {
    wchar_t text[300];
    FormatDiscFreeSpace(s.mb, L"C:\\", text);
    EXPECT_STREQ(text, s.text) << s.mb;
  }

  struct Rates {
    int32_t average, maximum, keptAverage, keptMaximum;
  };
  const Rates rates[] = {
      {8000, 12000, 8000, 9000}, {8000, 3000, 3000, 3000}, {0, 0, 1, 1}, {4000, 9000, 4000, 9000}, {-5, 100, 1, 100},
  };
  for (const Rates& r : rates) {
    int32_t average = r.average, maximum = r.maximum;
    ClampDvdBitrates(&average, &maximum);
    EXPECT_EQ(average, r.keptAverage) << r.average << " " << r.maximum;
    EXPECT_EQ(maximum, r.keptMaximum) << r.average << " " << r.maximum;
  }
}

// The page offers an image name its folder does not hold yet: an earlier
// image of the same disc name is never written over.
TEST(DiscPageRules, TheOfferedImageIsNewInItsFolder) {
  struct Row {
    std::vector<std::wstring> existing;
    const wchar_t* discName;
    const wchar_t* stored;  // a file name in the folder, or empty
    bool movie;
    std::wstring expected;
  };
  const Row rows[] = {
      {{}, L"Holiday", L"", true, L"Holiday.iso"},
      {{L"Holiday.iso"}, L"Holiday", L"", true, L"Holiday 1.iso"},
      {{L"Holiday.iso", L"Holiday 1.iso"}, L"Holiday", L"", true, L"Holiday 2.iso"},
      {{L"DiscName.iso"}, L"", L"", true, L"DiscName 1.iso"},
      // A movie disc goes by its name, a data disc by the stored image.
      {{}, L"Holiday", L"Last.iso", true, L"Holiday.iso"},
      {{L"Last.iso"}, L"Holiday", L"Last.iso", false, L"Last 1.iso"},
      {{}, L"Data", L"", false, L"Data.iso"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    ktest::TempDir dir;
    for (const std::wstring& name : row.existing) {
      HANDLE file = CreateFileW(dir.File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      CloseHandle(file);
    }
    const std::wstring stored = row.stored[0] ? dir.File(row.stored) : L"";
    wchar_t image[260];
    ASSERT_TRUE(ChooseDiscImagePath(dir.Path().c_str(), row.discName, stored.c_str(), row.movie, image));
    EXPECT_EQ(std::wstring(image), dir.File(row.expected));
  }
}

TEST(DiscFlowRules, LayoutsReuseAndFittedBitrate) {
  struct Layout {
    int32_t media, layout;
  };
  const Layout layouts[] = {{0, 3},  {2, 3},   {3, 7},   {8, 7},   {11, 7}, {12, 12},
                            {14, 12}, {15, 16}, {17, 16}, {18, -1}, {19, -1}, {-1, -1}};
  for (const Layout& l : layouts) EXPECT_EQ(DataDiscLayoutForMedia(l.media), l.layout) << l.media;

  struct Reuse {
    int32_t media;
    bool noReuse, usable;
  };
  const Reuse reuses[] = {
      {17, true, true},  {17, false, true},  // a BD-RE always
      {8, false, true},  {8, true, false},   // DVD+RW by the setting
      {1, false, true},  {1, true, false},   // CD-RW
      {3, false, false}, {0, false, false},  // write-once media never
  };
  for (const Reuse& r : reuses) EXPECT_EQ(CanUseDiscWithData(r.media, r.noReuse), r.usable) << r.media << r.noReuse;

  // A long movie is limited by the disc, a short one by the maximum.
  EXPECT_EQ(ComputeDvdVideoBitrate(2000, 96, 9000, L_DVD_IMAGE_CAPACITY), 9000);
  EXPECT_EQ(ComputeDvdVideoBitrate(3600000, 96, 9000, L_DVD_IMAGE_CAPACITY), 9000);
  const int32_t twoHours = ComputeDvdVideoBitrate(7200000, 96, 9000, L_DVD_IMAGE_CAPACITY);
  EXPECT_NEAR(twoHours, 4692251771.0 * 8 * 0.97 / 7200000 - 96, 1.0);
  EXPECT_LT(ComputeDvdVideoBitrate(10800000, 96, 9000, L_DVD_IMAGE_CAPACITY), twoHours);
  EXPECT_EQ(ComputeDvdVideoBitrate(1000000000, 96, 9000, 1000), 1);
}

// A 160 x 90 background: 20 red columns, green, 20 blue columns.
void MakeStripes(LImage* image) {
  ASSERT_TRUE(image->Allocate(L_PIXEL_FORMAT_BGRA32, 160, 90));
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t c = x < 20 ? 0xFFFF0000u : x >= 140 ? 0xFF0000FFu : 0xFF00FF00u;
      memcpy(image->GetBits() + y * image->stride0 + x * 4, &c, 4);
    }
}

uint32_t PixelAt(LImage& image, int x, int y) {
  uint32_t c = 0;
  memcpy(&c, image.GetBits() + y * image.stride0 + x * 4, 4);
  return c;
}

// The colour a pixel is nearest to: 'r', 'g', 'b', 'k' (black).
char Nearest(uint32_t c) {
  const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  if (r < 60 && g < 60 && b < 60) return 'k';
  if (r >= g && r >= b) return 'r';
  return g >= b ? 'g' : 'b';
}

TEST(DiscMenuDrawing, BackgroundsByFitMode) {
  struct Probe {
    int x, y;
    char colour;
  };
  struct Case {
    const char* name;
    int32_t mode, width, height;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // A 16:9 picture on a 4:3 menu: filling loses the side strips...
      {"fill 4:3", L_MENU_FIT_FILL, 120, 90, {{0, 0, 'g'}, {119, 89, 'g'}, {60, 45, 'g'}}},
      // ...fitting inside keeps them and puts bars above and below.
      {"inside 4:3", L_MENU_FIT_INSIDE, 120, 90, {{60, 2, 'k'}, {60, 87, 'k'}, {2, 45, 'r'}, {117, 45, 'b'}}},
      {"centre larger", L_MENU_FIT_CENTRE, 200, 120, {{0, 0, 'k'}, {25, 20, 'r'}, {100, 60, 'g'}, {175, 100, 'b'}}},
      {"centre smaller", L_MENU_FIT_CENTRE, 100, 50, {{0, 0, 'g'}, {99, 49, 'g'}}},
      {"stretch", L_MENU_FIT_STRETCH, 80, 45, {{2, 20, 'r'}, {40, 20, 'g'}, {78, 20, 'b'}}},
      // A 4:3 menu of a 16:9 picture drawn wide: fill on a wider target
      // cuts top and bottom and keeps the side strips.
      {"fill wide", L_MENU_FIT_FILL, 320, 90, {{2, 45, 'r'}, {317, 45, 'b'}, {160, 45, 'g'}}},
  };
  LMenuPage page;
  MakeStripes(&page.background);
  for (const Case& c : cases) {
    page.fitMode = c.mode;
    LImage target;
    DrawMenuBackground(page, &target, c.width, c.height);
    ASSERT_TRUE(target.IsValid()) << c.name;
    EXPECT_EQ(target.width, c.width) << c.name;
    EXPECT_EQ(target.height, c.height) << c.name;
    for (const Probe& p : c.probes) EXPECT_EQ(Nearest(PixelAt(target, p.x, p.y)), p.colour) << c.name << " " << p.x << "," << p.y;
  }

  // A background too thin to cut from gives the whole menu its colour.
  LMenuPage thin;
  ASSERT_TRUE(thin.background.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 90));
  thin.background.Fill(0xFFFF0000u);
  LImage target;
  DrawMenuBackground(thin, &target, 120, 90);
  EXPECT_EQ(Nearest(PixelAt(target, 60, 45)), 'r');
}

TEST(DiscMenuDrawing, ItemTextFitsItsBoxAndIsDrawn) {
  struct Case {
    const wchar_t* text;
    int width;
    bool shortened;
  };
  const Case cases[] = {
      {L"Play", 200, false},
      {L"Chapter 12 of a movie with a very long name", 120, true},
      {L"Wide", 1, true},  // nothing fits: the display text is empty
  };
  for (const Case& c : cases) {
    LMenuItem item;
    wcscpy(item.text, c.text);
    item.width = c.width;
    item.height = 40;
    item.fontHeight = 20;
    FitMenuItemText(&item);
    EXPECT_TRUE(item.fitted);
    const std::wstring shown = item.displayText;
    if (!c.shortened) {
      EXPECT_EQ(shown, c.text);
    } else if (!shown.empty()) {
      ASSERT_GE(shown.size(), 4u);
      EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
      EXPECT_EQ(std::wstring(c.text).compare(0, shown.size() - 3, shown.substr(0, shown.size() - 3)), 0);
      EXPECT_LT(shown.size() - 3, wcslen(c.text));
    }
    // A second fit leaves it as it is.
    wcscpy(item.text, L"Other");
    FitMenuItemText(&item);
    EXPECT_EQ(std::wstring(item.displayText), shown);
  }

  // White text with its black shadow on a green menu, inside the box only.
  LImage target;
  ASSERT_TRUE(target.Allocate(L_PIXEL_FORMAT_BGRA32, 200, 100));
  target.Fill(0xFF00FF00u);
  LMenuItem item;
  wcscpy(item.text, L"PLAY");
  item.x = 50;
  item.y = 30;
  item.width = 100;
  item.height = 40;
  item.fontHeight = 30;
  item.alignment = L_MENU_TEXT_ONE_LINE;
  DrawMenuItem(&item, &target);
  int white = 0, black = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t c = PixelAt(target, x, y);
      EXPECT_EQ(c >> 24, 0xFFu);
      const bool inBox = x >= 50 && x < 154 && y >= 30 && y < 74;
      if (c != 0xFF00FF00u && !inBox) ++outside;
      if ((c & 0xFFFFFF) == 0xFFFFFF) ++white;
      if ((c & 0xFFFFFF) == 0) ++black;
    }
  EXPECT_GT(white, 30);
  EXPECT_GT(black, 30);
  EXPECT_EQ(outside, 0);
}

TEST(DiscMenuDrawing, StillClipLengths) {
  EXPECT_DOUBLE_EQ(StillClipDurationMs(25.0), 500.0);
  EXPECT_NEAR(StillClipDurationMs(30000.0 / 1001.0), 516.58, 0.01);
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 16));
  std::vector<LDiscClip> clips;
  AddStillClip(&clips, picture, 25.0);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].durationMs, 500);
  EXPECT_TRUE(clips[0].video.IsGood());
  EXPECT_TRUE(clips[0].chapters.startsMs.empty());
}

// Menu layout per template and aspect: the square-pixel size of the
// standard and aspect, a play button and one a chapter (at most 6), every
// button inside the title-safe area, none overlapping, one column for
// template 0 and rows of three for template 1.
TEST(DiscMenuLayout, TemplatesAndAspects) {
  struct Case {
    int32_t templateId;
    bool pal, wide;
    int32_t chapters;
    int32_t width, height;
    size_t buttons;
  };
  const Case cases[] = {
      {0, true, true, 2, 1024, 576, 3},   {0, true, false, 2, 768, 576, 3},  {0, false, true, 2, 853, 480, 3},
      {0, false, false, 0, 640, 480, 1},  {0, true, true, 10, 1024, 576, 7}, {1, true, true, 2, 1024, 576, 3},
      {1, true, false, 5, 768, 576, 6},   {1, false, true, 6, 853, 480, 7},  {1, false, false, 99, 640, 480, 7},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.templateId) + (c.pal ? " pal" : " ntsc") + (c.wide ? " wide " : " 4:3 ") +
                             std::to_string(c.chapters);
    const LMovieMenuLayout m = LayoutMovieMenu(c.templateId, c.pal, c.wide, c.chapters);
    EXPECT_EQ(m.width, c.width) << name;
    EXPECT_EQ(m.height, c.height) << name;
    ASSERT_EQ(m.buttons.size(), c.buttons) << name;
    EXPECT_EQ(m.buttons[0].chapter, 1) << name;
    for (size_t i = 1; i < m.buttons.size(); ++i) EXPECT_EQ(m.buttons[i].chapter, int32_t(i)) << name;
    const int32_t left = m.width / 10, top = m.height / 10;
    EXPECT_GE(m.titleX, left) << name;
    EXPECT_LE(m.titleX + m.titleWidth, m.width - left) << name;
    for (size_t i = 0; i < m.buttons.size(); ++i) {
      const LMovieMenuButton& b = m.buttons[i];
      EXPECT_GT(b.width, 0) << name;
      EXPECT_GT(b.height, 0) << name;
      EXPECT_GE(b.x, left) << name << " " << i;
      EXPECT_LE(b.x + b.width, m.width - left) << name << " " << i;
      EXPECT_GE(b.y, m.titleY + m.titleHeight) << name << " " << i;
      EXPECT_LE(b.y + b.height, m.height - top) << name << " " << i;
      for (size_t k = 0; k < i; ++k) {
        const LMovieMenuButton& o = m.buttons[k];
        const bool apart = b.x >= o.x + o.width || o.x >= b.x + b.width || b.y >= o.y + o.height ||
                           o.y >= b.y + b.height;
        EXPECT_TRUE(apart) << name << " buttons " << k << " and " << i;
      }
      if (c.templateId == 0) {
        EXPECT_EQ(b.x, m.buttons[0].x) << name;
        EXPECT_LE(std::abs(b.x + b.width / 2 - m.width / 2), 1) << name;  // centred
        if (i) EXPECT_GT(b.y, m.buttons[i - 1].y) << name;
      } else {
        EXPECT_EQ(b.x, m.buttons[i % 3].x) << name;
        EXPECT_EQ(b.y, m.buttons[i - i % 3].y) << name;
        if (i >= 3) EXPECT_GT(b.y, m.buttons[i - 3].y) << name;
      }
    }
  }
}

// The drive list the flows see instead of a scan.
LDriveList g_drives;
LResult GivenDrives(LCancelCheck&, LDriveList* list) {
  *list = g_drives;
  return L_DONE;
}

TEST(DiscFlows, DiscsRefusedBeforeAnythingIsMade) {
  // The flows store the recorder settings: in a key of this test's own.
  ktest::PrivateUserHive hive(L"DiscFlowsTest");
  ASSERT_TRUE(hive.IsActive());
  struct Case {
    const char* name;
    int32_t type;
    int32_t media;
    bool blank;
    bool noReuse;
    const wchar_t* message;
  };
  const Case cases[] = {
      {"data disc, no disc", AN_EXPORT_DVD_DATA, 19, false, false, L""},
      {"data disc, used DVD-R", AN_EXPORT_DVD_DATA, 3, false, false, kDiscHasDataText},
      {"data disc, used DVD+RW kept", AN_EXPORT_DVD_DATA, 8, false, true, kDiscHasDataText},
      {"movie, no disc", AN_EXPORT_DVD_MOVIE, 19, false, false, kDiscNoDiscText},
      {"DVD movie on a CD-R", AN_EXPORT_DVD_MOVIE, 0, true, false,
       L"The disc type being burned is a Video DVD and you have loaded a CD-R. Please insert an appropriate disc."},
      {"Blu-ray movie on a DVD-R", AN_EXPORT_BLURAY_MOVIE, 3, true, false,
       L"The disc type being burned is a Video Blu-ray and you have loaded a DVD-R. Please insert an appropriate "
       L"disc."},
      {"movie, used DVD-R", AN_EXPORT_DVD_MOVIE, 3, false, false, kDiscHasDataText},
      {"movie, used DVD+RW kept", AN_EXPORT_DVD_MOVIE, 8, false, true, kDiscHasDataText},
  };
  for (const Case& c : cases) {
    g_drives = LDriveList();
    g_drives.count = 1;
    g_drives.drives[0].media = c.media;
    g_drives.drives[0].usableWithoutErase = c.blank;
    ANExportSettings settings;
    settings.type = c.type;
    settings.discDriveId = 0;
    wcscpy(settings.discName, L"Disc");
    ANExportTaskContext task;
    task.settings = &settings;
    task.output = &settings.output;
    wcscpy(task.errorText, L"left from before");
    ANDiscExportJob job;
    job.task = &task;
    job.scanDrives = &GivenDrives;
    job.noRewritableReuse = c.noReuse;
    const LResult r = IsMovieDiscType(c.type) ? RunDiscBurn(&job, nullptr) : RunDataDiscBurn(&job, nullptr);
    EXPECT_EQ(r, L_FAILED) << c.name;
    EXPECT_STREQ(task.errorText, c.message) << c.name;
    EXPECT_FALSE(job.holder.HasObject()) << c.name;
    EXPECT_EQ(job.workFolder[0], 0) << c.name;
  }
}

}  // namespace
