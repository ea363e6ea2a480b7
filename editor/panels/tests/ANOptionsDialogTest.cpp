/*
 * Checks that the three groups of options survive the trip through the settings store: general,
 * disc burning, and disk folders. Every test that touches the store first opens a private hive
 * under its own name, then calls Write or WriteSetting, then Read, and compares fields or the
 * stored text. The last test needs no store, as it compares option objects in memory and checks
 * version numbers.
 */
#include "panels/ANOptionsDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "KTestSupport.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"

namespace {

// Reads the raw text past the option classes. The "(none)" default makes a setting that was never
// written differ from one stored as empty.
std::wstring Stored(const wchar_t* section, const wchar_t* name) {
  wchar_t text[260] = L"";
  ReadSetting(section, name, L"(none)", text);
  return text;
}

TEST(Options, AnEmptyStoreGivesTheDefaults) {
  ktest::PrivateUserHive hive(L"KTestOptionsDefaults");
  // Stops the test before it reads or writes any setting unless the private hive is in use.
  ASSERT_TRUE(hive.IsActive());
  ANGeneralOptions general;
  // Each field starts at a value other than its default, so Read has to assign it for the checks
  // to pass.
  general.previewRamLimit = general.cacheRamLimit = general.gridCellSize = general.renderMode = 7;
  general.smoothExport = general.welcomeDialog = general.playbackModeDialog = false;
  general.smoothPreview = true;
  general.Read();
  EXPECT_EQ(general.previewRamLimit, 1000);
  EXPECT_EQ(general.cacheRamLimit, 1000);
  EXPECT_EQ(general.renderMode, 2);
  EXPECT_FALSE(general.smoothPreview);
  EXPECT_TRUE(general.smoothExport);
  EXPECT_EQ(general.gridCellSize, 50);
  EXPECT_TRUE(general.welcomeDialog);
  EXPECT_TRUE(general.playbackModeDialog);
  ANExportOptions burning;
  burning.eraseDisc = true;
  burning.verify = burning.eject = false;
  burning.Read();
  EXPECT_FALSE(burning.eraseDisc);
  EXPECT_TRUE(burning.verify);
  EXPECT_TRUE(burning.eject);
  ANDiskOptions disk;
  disk.keptCacheSize = 7;
  disk.Read();
  // The default folders depend on the machine, so the expected paths are built with the folder
  // helpers instead of being written out.
  wchar_t temp[L_PATH_UNITS], videos[L_PATH_UNITS] = L"", converted[L_PATH_UNITS];
  GetLongTempFolder(temp);
  GetVideosFolder(videos);
  JoinPath(converted, videos, L"Kestrova");
  EXPECT_STREQ(disk.cacheFolder, temp);
  EXPECT_EQ(disk.keptCacheSize, 1000);
  EXPECT_STREQ(disk.convertedFolder, converted);
}

// What each page writes is what the store holds as text, and what the next
// opening reads.
TEST(Options, ValuesAreWrittenAsTextAndReadBack) {
  ktest::PrivateUserHive hive(L"KTestOptionsWritten");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  ANGeneralOptions general;
  general.previewRamLimit = 2500;
  // Zero is a real value for this limit and for the kept cache size below; it must not turn into
  // the default of 1000.
  general.cacheRamLimit = 0;
  general.renderMode = 3;
  general.smoothPreview = true;
  general.smoothExport = false;
  general.gridCellSize = 15;
  general.welcomeDialog = false;
  general.playbackModeDialog = true;
  ASSERT_TRUE(general.Write());
  ANExportOptions burning;
  burning.eraseDisc = true;
  burning.verify = false;
  burning.eject = true;
  ASSERT_TRUE(burning.Write());
  ANDiskOptions disk;
  wcscpy(disk.cacheFolder, dir.Path().c_str());
  wcscpy(disk.convertedFolder, dir.File(L"converted").c_str());
  disk.keptCacheSize = 0;
  ASSERT_TRUE(disk.Write());
  // The raw texts fix the format: numbers in decimal, switches as 1 or 0, folders as plain paths.
  const struct {
    const wchar_t* section;
    const wchar_t* name;
    std::wstring text;
  } stored[] = {
      {L"Settings", L"PreviewRAMLimit", L"2500"},
      {L"Settings", L"CacheRAMLimit", L"0"},
      {L"Settings", L"RenderMode", L"3"},
      {L"Settings", L"InterpolationModePreview", L"1"},
      {L"Settings", L"InterpolationModeExport", L"0"},
      {L"Settings", L"SnappingGridCellSize", L"15"},
      {L"Settings", L"EnableWelcomeDialog", L"0"},
      {L"Settings", L"EnablePlaybackModeDialog", L"1"},
      {L"CDRecorder", L"EraseCDRW", L"1"},
      {L"CDRecorder", L"VerifyBurn", L"0"},
      {L"CDRecorder", L"CDLoadEject", L"1"},
      {L"Settings", L"KeptCacheSize", L"0"},
      {L"Settings", L"DefaultCacheFolder", dir.Path()},
      {L"Settings", L"ConvertedVideoFolder", dir.File(L"converted")},
  };
  for (const auto& s : stored) EXPECT_EQ(Stored(s.section, s.name), s.text) << s.name;
  ANGeneralOptions read;
  read.Read();
  // This one call covers the two memory limits and the rendering method, the fields that can ask
  // for a restart. The others are compared one by one.
  EXPECT_FALSE(read.NeedsRestartAfter(general));
  EXPECT_EQ(read.gridCellSize, 15);
  EXPECT_TRUE(read.smoothPreview);
  EXPECT_FALSE(read.smoothExport);
  EXPECT_FALSE(read.welcomeDialog);
  ANExportOptions burned;
  burned.Read();
  EXPECT_TRUE(burned.eraseDisc);
  EXPECT_FALSE(burned.verify);
  ANDiskOptions disked;
  disked.Read();
  EXPECT_STREQ(disked.cacheFolder, dir.Path().c_str());
  EXPECT_EQ(disked.keptCacheSize, 0);
  EXPECT_STREQ(disked.convertedFolder, dir.File(L"converted").c_str());
}

// Stored texts out of range or damaged never reach the pages; a cache
// folder that can't take files gives way to the default.
TEST(Options, DamagedStoredValuesGiveTheirDefaults) {
  ktest::PrivateUserHive hive(L"KTestOptionsDamaged");
  ASSERT_TRUE(hive.IsActive());
  // A number out of range gives the default and is not moved to the nearest limit: a grid size of
  // 500 reads as 50, not 100.
  const struct {
    const wchar_t* name;
    const wchar_t* text;
  } damaged[] = {
      {L"PreviewRAMLimit", L"-5"},                 // below the range
      {L"CacheRAMLimit", L"99999999999"},          // beyond it
      {L"SnappingGridCellSize", L"500"},           // beyond the grid's 100
      {L"KeptCacheSize", L"2000000"},              // beyond 1,000,000
      {L"DefaultCacheFolder", L"Q:\\no such drive\\cache"},
  };
  for (const auto& d : damaged) ASSERT_TRUE(WriteSetting(L"Settings", d.name, d.text));
  ANGeneralOptions general;
  general.Read();
  EXPECT_EQ(general.previewRamLimit, 1000);
  EXPECT_EQ(general.cacheRamLimit, 1000);
  EXPECT_EQ(general.gridCellSize, 50);
  ANDiskOptions disk;
  disk.Read();
  wchar_t temp[L_PATH_UNITS];
  GetLongTempFolder(temp);
  EXPECT_EQ(disk.keptCacheSize, 1000);
  EXPECT_STREQ(disk.cacheFolder, temp);
}

TEST(Options, RestartNoticeAndOpenGLVersion) {
  // Built but never read from the store, so both sides of each comparison start from the same
  // constructor values.
  const ANGeneralOptions before;
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // std::function.
  struct {
    const char* what;
    void (*change)(ANGeneralOptions*);
    bool restart;
  } const changes[] = {
      {"nothing", [](ANGeneralOptions*) {}, false},
      {"the preview limit", [](ANGeneralOptions* o) { o->previewRamLimit = 1100; }, true},
      {"the cache limit", [](ANGeneralOptions* o) { o->cacheRamLimit = 900; }, true},
      {"the rendering method", [](ANGeneralOptions* o) { o->renderMode = 3; }, true},
      {"the grid", [](ANGeneralOptions* o) { o->gridCellSize = 10; }, false},
      {"the scaling and dialogs", [](ANGeneralOptions* o) { o->smoothPreview = true; o->welcomeDialog = false; },
       false},
  };
  for (const auto& c : changes) {
    ANGeneralOptions after;
    // Each case changes a new object, so one change can't cause the restart expected of another.
    c.change(&after);
    EXPECT_EQ(after.NeedsRestartAfter(before), c.restart) << c.what;
  }
  // The lowest version accepted is 1.3. Version 2.0 passes although its minor number is below 3,
  // so the major number decides first.
  struct {
    int major, minor;
    bool enough;
  } const versions[] = {{0, 0, false}, {1, 1, false}, {1, 2, false}, {1, 3, true}, {1, 5, true}, {2, 0, true},
                        {4, 6, true}};
  for (const auto& v : versions)
    EXPECT_EQ(OpenGLVersionSuffices(v.major, v.minor), v.enough) << v.major << "." << v.minor;
}

}  // namespace
