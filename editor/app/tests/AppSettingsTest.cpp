/*
 * Checks the settings getters against a private registry hive: what they return when nothing is
 * stored, after a write, and when the stored value is empty or unusable. Steps within a test build
 * on one another, because what one step writes stays in the hive for the next, so their order
 * matters. The version text tests at the end use no fixture and store nothing.
 */
#include "AppSettings.h"

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace {

// The tests see a current-user hive of their own: HKEY_CURRENT_USER is
// mapped onto a test-only key for the process, so the sections the getters
// use ("Settings", "HTML5Export") are the test's and are removed afterwards.
class AppSettingsTest : public ::testing::Test {
 protected:
  // A new fixture object is made for each test, so values written by one test don't reach the
  // next.
  ktest::PrivateUserHive hive_{L"KTestAppSettings"};
  // A fatal failure here keeps the test body from running, so nothing is written to the user's
  // real settings when the mapping fails.
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }
  static std::wstring Documents() {
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
  }
};

TEST_F(AppSettingsTest, NumbersAndSwitchesHaveTheirDefaults) {
  struct Case {
    const wchar_t* name;
    int (*get)();
    int fallback;
  } cases[] = {
      {L"KeptCacheSize", GetKeptCacheSize, 1000},
      {L"PreviewRAMLimit", GetPreviewRamLimit, 1000},
      {L"CacheRAMLimit", GetCacheRamLimit, 1000},
      {L"RenderMode", GetRenderMode, 2},
      {L"InterpolationModePreview", GetInterpolationModePreview, 0},
      {L"InterpolationModeExport", GetInterpolationModeExport, 1},
      {L"SnappingGridCellSize", GetSnappingGridCellSize, 50},
  };
  // Each row goes through nothing stored, 321 and empty text; RenderMode gives 2, 321, 2. No
  // fallback is 321, so a getter that ignored the store would fail.
  for (const Case& c : cases) {
    EXPECT_EQ(c.get(), c.fallback) << c.name;
    ASSERT_TRUE(WriteSettingInt(L"Settings", c.name, 321));
    EXPECT_EQ(c.get(), 321) << c.name;
    ASSERT_TRUE(WriteSetting(L"Settings", c.name, L""));
    EXPECT_EQ(c.get(), c.fallback) << c.name << " (empty)";
  }

  EXPECT_TRUE(IsSnappingEnabled());  // read once and kept
  // Has to follow the first read: the kept value hides this write.
  ASSERT_TRUE(WriteSettingBool(L"Settings", L"EnableSnapping", false));
  EXPECT_TRUE(IsSnappingEnabled());

  EXPECT_FALSE(IsCanvasSnappingEnabled());
  ASSERT_TRUE(WriteSetting(L"Settings", L"EnableCanvasSnapping", L"yes"));
  EXPECT_TRUE(IsCanvasSnappingEnabled());

  EXPECT_TRUE(IsWelcomeDialogEnabled());
  ASSERT_TRUE(SetWelcomeDialogEnabled(false));
  EXPECT_FALSE(IsWelcomeDialogEnabled());
  wchar_t text[260];
  // Reads the raw text to show that switching off stores "0" instead of removing the value, which
  // would give the empty default.
  ReadSetting(L"Settings", L"EnableWelcomeDialog", L"", text);
  EXPECT_STREQ(text, L"0");

  // The result tells whether the value changed: the loop left empty text, read as 2, so 1 is a
  // change and a second 1 is not.
  EXPECT_TRUE(SetRenderMode(1));
  EXPECT_EQ(GetRenderMode(), 1);
  EXPECT_FALSE(SetRenderMode(1));
}

TEST_F(AppSettingsTest, Folders) {
  ktest::TempDir dir;
  wchar_t folder[260];

  // The cache folder: a writable stored folder, else the temporary folder.
  wchar_t temp[260];
  GetTempPathW(260, temp);
  wchar_t longTemp[260];
  // The temporary path may hold short 8.3 names, while the getter is expected to return the long
  // form.
  GetLongPathNameW(temp, longTemp, 260);
  GetDefaultCacheFolder(folder);
  EXPECT_STREQ(folder, longTemp);
  EXPECT_TRUE(SetDefaultCacheFolder(dir.Path().c_str()));
  GetDefaultCacheFolder(folder);
  EXPECT_EQ(std::wstring(folder), dir.Path());
  EXPECT_FALSE(SetDefaultCacheFolder(dir.Path().c_str()));  // no change
  // Never created here, so the setter accepts a folder without checking it; the fallback happens
  // on reading.
  const std::wstring gone = dir.File(L"gone");
  EXPECT_TRUE(SetDefaultCacheFolder(gone.c_str()));
  GetDefaultCacheFolder(folder);  // not writable: the temporary folder
  EXPECT_STREQ(folder, longTemp);

  wchar_t videos[260];
  GetVideosFolder(videos);
  GetConvertedVideoFolder(folder);
  EXPECT_EQ(std::wstring(folder), std::wstring(videos) + L"\\Kestrova");
  ASSERT_TRUE(WriteSetting(L"Settings", L"ConvertedVideoFolder", L"D:\\converted"));
  GetConvertedVideoFolder(folder);
  EXPECT_STREQ(folder, L"D:\\converted");

  GetHtml5OutputFolder(folder);
  EXPECT_EQ(std::wstring(folder), Documents());
  ASSERT_TRUE(WriteSetting(L"HTML5Export", L"OutputFolder", L"D:\\site"));
  GetHtml5OutputFolder(folder);
  EXPECT_STREQ(folder, L"D:\\site");

  ASSERT_TRUE(WriteSetting(L"Settings", L"ProjectsFolder", dir.File(L"projects").c_str()));
  GetProjectsFolder(folder);
  EXPECT_EQ(std::wstring(folder), dir.File(L"projects"));
  EXPECT_FALSE(IsFolder(folder));  // a stored folder is not created
}

TEST_F(AppSettingsTest, DefaultProjectsFolderIsCreatedWhenRead) {
  const std::wstring expected = Documents() + L"\\Kestrova Animation Software Projects";
  // The private hive redirects the registry, not the disk, so this folder is really made. Only one
  // that was missing before is removed, and RemoveDirectoryW deletes nothing but an empty folder.
  const bool existed = IsFolder(expected.c_str());
  wchar_t folder[260];
  GetProjectsFolder(folder);
  EXPECT_EQ(std::wstring(folder), expected);
  EXPECT_TRUE(IsFolder(folder));
  if (!existed) RemoveDirectoryW(folder);
}

// The major number decides first: "2.0" passes despite its minor 0 and "0.9" fails despite its 9.
// A text without a minor, or not starting with a number, fails.
TEST(HasOpenGl13, VersionTextsFromOnePointThreeOn) {
  struct Case {
    const char* text;
    bool reaches;
  } cases[] = {
      {"1.3", true},
      {"1.3.0 vendor 7", true},
      {"1.2.8", false},
      {"1.2 9.9", false},  // only the text before the blank counts
      {"1.10", true},      // minor read as a number, not a digit
      {"2.0", true},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
      {"0.9", false},
      {"1", false},
      {"", false},
      {"OpenGL ES 3.2", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOpenGl13VersionText(c.text), c.reaches) << (c.text ? c.text : "null");
  }
}

// Depends on the machine: it needs a driver offering OpenGL 1.3 or later.
TEST(HasOpenGl13, TrueWhereTheSystemOffersAModernContext) { EXPECT_TRUE(HasOpenGl13()); }

}  // namespace
