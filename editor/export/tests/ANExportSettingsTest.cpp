// The export record and its helpers: free names for an existing target, the
// default paths, the target of each type, the NTSC countries, the export
// type turned into output settings and frame format, and the record kept in
// the settings store with its sign-in values encrypted.
#include "export/ANExportSettings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LSettingsCipher.h"
#include "media/LImageSequenceSink.h"

namespace {

// Puts a one-byte file in the folder so that its name counts as taken. A failed write is only
// recorded as a test failure: the path is still returned and the test goes on.
std::wstring Touch(const ktest::TempDir& dir, const std::wstring& name) {
  const std::wstring path = dir.File(name);
  EXPECT_TRUE(ktest::WriteFileBytes(path, "x"));
  return path;
}

// Each row fills a folder with the names already taken and asks for one of them. The digits at the
// end of the stem are dropped with at most one space, then " 1", " 2" and so on are tried until a
// name is free.
TEST(ANExportSettings, MakeUniqueFileNameTakesTheFirstFreeNumberAfterTheStrippedName) {
  struct Row {
    std::vector<std::wstring> existing;
    std::wstring asked;
    std::wstring expected;  // what the path becomes
  };
  // In the second row "clip 3" is stripped to "clip"; "clip 1.mp4" is taken, so the answer is
  // "clip 2.mp4". The asked number plays no part: "take22" starts again at 1.
  const Row rows[] = {
      // Trailing digits and one space go before numbering from 1.
      {{L"clip 3.mp4"}, L"clip 3.mp4", L"clip 1.mp4"},
      {{L"clip 3.mp4", L"clip 1.mp4"}, L"clip 3.mp4", L"clip 2.mp4"},
      {{L"clip.mp4"}, L"clip.mp4", L"clip 1.mp4"},
      {{L"take22.mov"}, L"take22.mov", L"take 1.mov"},
      // Only one space goes: "a  7" keeps "a " and gets " 1".
      {{L"a  7.gif"}, L"a  7.gif", L"a  1.gif"},
      // A name of digits alone keeps them rather than becoming " 1".
      {{L"2024.mkv"}, L"2024.mkv", L"2024 1.mkv"},
      // The extension is kept as it is, also none.
      {{L"movie"}, L"movie", L"movie 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    // The folder is made anew for each row, because a "clip 1.mp4" left by one row would push the
    // next row's answer to a higher number.
    ktest::TempDir dir;
    for (const std::wstring& name : row.existing) Touch(dir, name);
    wchar_t path[260];
    // The function rewrites the path in place, so it gets a full 260-unit buffer rather than one
    // sized to the asked name, which the added number could overrun.
    wcscpy(path, dir.File(row.asked).c_str());
    EXPECT_TRUE(MakeUniqueFileName(path));
    EXPECT_EQ(std::wstring(path), dir.File(row.expected));
  }
}

// A target that doesn't exist yet needs no number. What has to be made is its folder, and the
// answer is false when that fails or when no numbered name fits.
TEST(ANExportSettings, MakeUniqueFileNameMakesTheFolderOfANewTargetOrRefuses) {
  ktest::TempDir dir;
  wchar_t path[260];
  // Neither "new" nor "deeper" exists, so the call must create both levels while leaving the path
  // itself as it was.
  wcscpy(path, dir.File(L"new\\deeper\\clip.mp4").c_str());
  EXPECT_TRUE(MakeUniqueFileName(path));
  EXPECT_EQ(std::wstring(path), dir.File(L"new\\deeper\\clip.mp4"));
  EXPECT_TRUE(IsFolder(dir.File(L"new\\deeper").c_str()));

  // A folder that can't be made (a file stands in its place) is refused.
  Touch(dir, L"plain");
  wcscpy(path, dir.File(L"plain\\clip.mp4").c_str());
  EXPECT_FALSE(MakeUniqueFileName(path));

  // A free name that would not fit 259 units is refused, never shortened.
  // The existing path is 258 units: " 1" would make it 260.
  std::wstring longName(253 - dir.Path().size(), L'n');
  // The length adds up from the folder, one separator, 253 minus the folder's length in n's, and 4
  // for ".mp4": 1 + 253 + 4 = 258. The file must exist, or the path would be accepted as free
  // without any numbering.
  Touch(dir, longName + L".mp4");
  wcscpy(path, dir.File(longName + L".mp4").c_str());
  EXPECT_FALSE(MakeUniqueFileName(path));
  // A refusal leaves the caller's path unchanged, not half rewritten.
  EXPECT_EQ(std::wstring(path), dir.File(longName + L".mp4"));
}

// The match is exact: lower case "us" and the three-letter "USA" are not found. An empty code and
// a null pointer both answer false, so a caller without a country code gets the non-NTSC answer.
TEST(ANExportSettings, NtscCountriesAreTheTablesCodesOnly) {
  const struct {
    const wchar_t* code;
    bool ntsc;
  } rows[] = {{L"US", true},  {L"CA", true},  {L"KR", true},  {L"PA", true},  {L"VE", true},   {L"MM", true},
              {L"GB", false}, {L"DE", false}, {L"JP", false}, {L"us", false}, {L"USA", false}, {L"", false}};
  for (const auto& row : rows) EXPECT_EQ(IsNtscCountryCode(row.code), row.ntsc) << row.code;
  EXPECT_FALSE(IsNtscCountryCode(nullptr));
}

// Base of the tests that touch the settings store. The private hive gives each test a store of its
// own, so what one test saves isn't loaded by the next.
class ANExportSettingsStore : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes settings unless the
  // private hive is in force.
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }
  // Runs also when a fatal assertion ends a test early. The simulated missing cipher isn't part of
  // the fixture object, so without this it would stay on for the tests that follow.
  void TearDown() override { lsettings_cipher_detail::SimulateMissingCipher(false); }
  ktest::PrivateUserHive hive_{L"ANExportSettingsTest"};
};

TEST_F(ANExportSettingsStore, DefaultPathsFollowTheProjectNameInTheDefaultFolder) {
  wchar_t videos[260];
  GetVideosFolder(videos);
  const std::wstring v = videos;
  ktest::TempDir dir;
  const std::wstring d = dir.Path();
  struct Row {
    std::wstring defaultFolder;
    const wchar_t* project;
    // This path is treated apart from the others: a stored one keeps its own folder even when a
    // default folder is set, while the disc, sequence and upload paths go to the default folder.
    std::wstring storedComputer;  // Computer_FilePath before
    std::wstring computer, disc, sequence, upload, discName;
  };
  // With the project "Run" and a stored C:\elsewhere\old.mp4, only the file name changes, giving
  // C:\elsewhere\Run.mp4. Without a project name the fallbacks are "movie" for the video, the
  // sequence and the upload, "mydvd" for the disc image and "DiscName" for the disc's title.
  const Row rows[] = {
      {L"", L"Walk", L"", v + L"\\Walk.mp4", v + L"\\Walk.iso", v + L"\\Walk", v + L"\\Walk.flv", L"Walk"},
      {L"", L"", L"", v + L"\\movie.mp4", v + L"\\mydvd.iso", v + L"\\movie", v + L"\\movie.flv", L"DiscName"},
      {d, L"Run", L"", d + L"\\Run.mp4", d + L"\\Run.iso", d + L"\\Run", d + L"\\Run.flv", L"Run"},
      // A stored path keeps its folder and takes the project's name.
      {d, L"Run", L"C:\\elsewhere\\old.mp4", L"C:\\elsewhere\\Run.mp4", d + L"\\Run.iso", d + L"\\Run",
       d + L"\\Run.flv", L"Run"},
      // Without a project name a stored path stays as it is.
      {d, L"", L"C:\\elsewhere\\old.mp4", L"C:\\elsewhere\\old.mp4", d + L"\\mydvd.iso", d + L"\\movie",
       d + L"\\movie.flv", L"DiscName"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.computer);
    // The rows share one hive, so the section is emptied first; otherwise the default folder of an
    // earlier row would still apply to a row that sets none.
    DeleteSettingsSection(AN_EXPORT_SECTION);
    if (!row.defaultFolder.empty()) WriteSetting(AN_EXPORT_SECTION, L"DefaultFolder", row.defaultFolder.c_str());
    WriteSetting(AN_EXPORT_SECTION, L"Computer_FilePath", row.storedComputer.c_str());
    // Constructing the record loads it from the store, so the values of the row have to be written
    // before this line.
    ANExportSettings settings;
    // These two are emptied so that the checks below see what FillDefaultPaths puts there and not
    // a value that was loaded.
    settings.discName[0] = 0;
    settings.dropboxPath[0] = 0;
    settings.FillDefaultPaths(row.project);
    EXPECT_EQ(std::wstring(settings.computerPath), row.computer);
    EXPECT_EQ(std::wstring(settings.discImagePath), row.disc);
    EXPECT_EQ(std::wstring(settings.imageSequencePath), row.sequence);
    EXPECT_EQ(std::wstring(settings.uploadPath), row.upload);
    EXPECT_EQ(std::wstring(settings.discName), row.discName);
    // The photo service and the file services upload the same file.
    EXPECT_EQ(std::wstring(settings.photoServicePath), row.upload);
    EXPECT_EQ(std::wstring(settings.dropboxPath), std::wstring(settings.photoServicePath));
  }
}

// Moving a path keeps its last part and replaces the folder: C:\a\one.mp4 becomes one.mp4 in the
// new folder. This holds for the image sequence too, whose last part is itself a folder name.
TEST_F(ANExportSettingsStore, SetDefaultFolderMovesEveryStoredPathAndKeepsTheNames) {
  ktest::TempDir dir;
  ANExportSettings settings;
  wcscpy(settings.computerPath, L"C:\\a\\one.mp4");
  wcscpy(settings.imageSequencePath, L"C:\\b\\frames");
  wcscpy(settings.oneDrivePath, L"C:\\c\\up.flv");
  // An empty path must stay empty. Joined with the folder it would become a bare folder path that
  // looks like a chosen target.
  settings.portablePath[0] = 0;
  settings.SetDefaultFolder(dir.Path().c_str());
  EXPECT_EQ(std::wstring(settings.computerPath), dir.File(L"one.mp4"));
  EXPECT_EQ(std::wstring(settings.imageSequencePath), dir.File(L"frames"));
  EXPECT_EQ(std::wstring(settings.oneDrivePath), dir.File(L"up.flv"));
  EXPECT_EQ(std::wstring(settings.portablePath), L"");
  wchar_t stored[260];
  // Save is not called in this test, so the values read here were stored by SetDefaultFolder
  // itself: the folder and the moved computer path.
  ReadSetting(AN_EXPORT_SECTION, L"DefaultFolder", L"", stored);
  EXPECT_EQ(std::wstring(stored), dir.Path());
  ReadSetting(AN_EXPORT_SECTION, L"Computer_FilePath", L"", stored);
  EXPECT_EQ(std::wstring(stored), dir.File(L"one.mp4"));

  // The same folder again changes nothing, even a path set meanwhile.
  wcscpy(settings.computerPath, L"C:\\a\\two.mp4");
  // The new folder equals the one already in force, so the call must leave the paths alone. A user
  // who picked another folder for one file keeps it when the same default is confirmed again.
  settings.SetDefaultFolder(dir.Path().c_str());
  EXPECT_EQ(std::wstring(settings.computerPath), L"C:\\a\\two.mp4");
}

// Types 5, 9, 12, 13, 15 and 16 are uploads and share one path, since each makes a local file
// first. The disc types 0, 1, 10 and 11 have no target here, nor do the remaining listed numbers,
// including the out-of-range -1 and 99.
TEST_F(ANExportSettingsStore, TargetPathByType) {
  ANExportSettings settings;
  wcscpy(settings.computerPath, L"C:\\v\\file.mp4");
  wcscpy(settings.portablePath, L"C:\\v\\phone.mp4");
  wcscpy(settings.imageSequencePath, L"C:\\v\\frames");
  wcscpy(settings.uploadPath, L"C:\\v\\up.flv");
  const struct {
    int type;
    const wchar_t* target;  // null: no target
  } rows[] = {{2, L"C:\\v\\file.mp4"},
              {3, L"C:\\v\\phone.mp4"},
              {4, L"C:\\v\\frames"},
              {5, L"C:\\v\\up.flv"},
              {9, L"C:\\v\\up.flv"},
              {12, L"C:\\v\\up.flv"},
              {13, L"C:\\v\\up.flv"},
              {15, L"C:\\v\\up.flv"},
              {16, L"C:\\v\\up.flv"},
              {0, nullptr},
              {1, nullptr},
              {10, nullptr},
              {11, nullptr},
              {6, nullptr},
              {8, nullptr},
              {14, nullptr},
              {21, nullptr},
              {-1, nullptr},
              {99, nullptr}};
  for (const auto& row : rows) {
    settings.type = row.type;
    // The buffer starts with text so that the check below proves it is emptied when there is no
    // target. A caller that ignores the false result then finds an empty path and not an old one.
    wchar_t path[260] = L"stale";
    EXPECT_EQ(settings.GetTargetPath(path), row.target != nullptr) << row.type;
    EXPECT_EQ(std::wstring(path), row.target ? row.target : L"") << row.type;
  }
}

// With an empty store the constructor gives the defaults. A stored type 8 is replaced by 2 on
// loading, while another stored type, 4, comes back unchanged.
TEST_F(ANExportSettingsStore, LoadDefaultsAndATypeEightStoredReadsAsVideoFile) {
  {
    ANExportSettings settings;
    EXPECT_EQ(settings.type, 2);
    EXPECT_EQ(std::wstring(settings.computerPreset), L"Widescreen TV");
    EXPECT_EQ(std::wstring(settings.portablePreset), L"iPhone 4 / iPad");
    EXPECT_EQ(std::wstring(settings.youtubePreset), L"YouTube 720p");
    EXPECT_EQ(std::wstring(settings.dropboxPreset), L"720p");
    EXPECT_EQ(settings.discDriveId, 255);
    EXPECT_EQ(settings.dvdAverageKbps, 4000);
    EXPECT_EQ(settings.jpegQuality, 85);
    EXPECT_EQ(settings.imageWidth, 1024);
    EXPECT_EQ(settings.imageHeight, 576);
    EXPECT_EQ(settings.youtubeFrameRate, 30.0);
    EXPECT_EQ(settings.flickrSafety, 1);
    EXPECT_TRUE(settings.flickrPublic && settings.flickrFriend && settings.flickrFamily && !settings.flickrHidden);
    // The DVD standard follows the country of the machine, so it is compared with the function's
    // answer; a fixed value would fail in some countries.
    EXPECT_EQ(settings.dvdNtsc, IsNtscCountry());
    EXPECT_EQ(settings.output.formatId, L_OUTPUT_NONE);
    EXPECT_EQ(std::wstring(settings.output.section), L"VideoOutput");
  }
  WriteSettingInt(AN_EXPORT_SECTION, L"Type", 8);
  EXPECT_EQ(ANExportSettings().type, 2);
  WriteSettingInt(AN_EXPORT_SECTION, L"Type", 4);
  EXPECT_EQ(ANExportSettings().type, 4);
}

// One record is saved and a second one loaded from the same store. The values are chosen to differ
// from the defaults, so a field that is left out of saving or loading shows up as its default.
TEST_F(ANExportSettingsStore, SaveAndLoadKeepEveryValueWithTheSignInValuesEncrypted) {
  {
    ANExportSettings settings;
    settings.type = 9;
    wcscpy(settings.computerPath, L"C:\\v\\a.mp4");
    wcscpy(settings.portablePreset, L"PSP");
    settings.discDriveId = 3;
    // The opposite of the country's default, so the saved value differs from it on any machine.
    settings.dvdNtsc = !IsNtscCountry();
    settings.dvdMaximumKbps = 8000;
    settings.blurayAudioKbps = 192;
    settings.imageFormat = 5;
    settings.jpegQuality = 70;
    settings.imageWidth = 640;
    // 600 units is longer than the 260-unit path buffers, which shows that a long description is
    // neither cut when stored nor when read back.
    settings.youtubeDescription.Assign(std::wstring(600, L'd').c_str());
    // 29.97 and so on has no short decimal form, so this rate comes back equal only if the store
    // keeps the full precision of a double.
    settings.youtubeFrameRate = 30000.0 / 1001.0;
    wcscpy(settings.youtubeKeywords, L"one, two");
    settings.youtubeForceFixedFrameRate = true;
    wcscpy(settings.flickrToken, L"token-1");
    wcscpy(settings.flickrTokenSecret, L"secret-2");
    wcscpy(settings.flickrUserId, L"user-3");
    wcscpy(settings.flickrTags, L"tags");
    settings.flickrHidden = true;
    settings.vimeoFrameRate = 24.0;
    settings.vimeoAutoDetectedFrameRate = false;
    wcscpy(settings.oneDrivePreset, L"HD 1080p");
    settings.Save();
  }
  // No sign-in value is stored in the clear.
  for (const wchar_t* name : {L"Flickr_AuthToken", L"Flickr_AuthTokenSecret", L"Flickr_UserID"}) {
    // Reading under the plain names must give the default, the empty text. Together with the token
    // checks further down this shows that the values are kept, but not readable under these names.
    wchar_t plain[260];
    ReadSetting(AN_EXPORT_SECTION, name, L"", plain);
    EXPECT_EQ(std::wstring(plain), L"") << name;
  }
  ANExportSettings loaded;
  EXPECT_EQ(loaded.type, 9);
  EXPECT_EQ(std::wstring(loaded.computerPath), L"C:\\v\\a.mp4");
  EXPECT_EQ(std::wstring(loaded.portablePreset), L"PSP");
  EXPECT_EQ(loaded.discDriveId, 3);
  EXPECT_EQ(loaded.dvdNtsc, !IsNtscCountry());
  EXPECT_EQ(loaded.dvdMaximumKbps, 8000);
  EXPECT_EQ(loaded.blurayAudioKbps, 192);
  EXPECT_EQ(loaded.imageFormat, 5);
  EXPECT_EQ(loaded.jpegQuality, 70);
  EXPECT_EQ(loaded.imageWidth, 640);
  EXPECT_EQ(std::wstring(loaded.youtubeDescription.Text()), std::wstring(600, L'd'));
  EXPECT_DOUBLE_EQ(loaded.youtubeFrameRate, 30000.0 / 1001.0);
  EXPECT_EQ(std::wstring(loaded.youtubeKeywords), L"one, two");
  EXPECT_TRUE(loaded.youtubeForceFixedFrameRate);
  EXPECT_EQ(std::wstring(loaded.flickrToken), L"token-1");
  EXPECT_EQ(std::wstring(loaded.flickrTokenSecret), L"secret-2");
  EXPECT_EQ(std::wstring(loaded.flickrUserId), L"user-3");
  EXPECT_EQ(std::wstring(loaded.flickrTags), L"tags");
  EXPECT_TRUE(loaded.flickrHidden);
  EXPECT_EQ(loaded.vimeoFrameRate, 24.0);
  EXPECT_FALSE(loaded.vimeoAutoDetectedFrameRate);
  EXPECT_EQ(std::wstring(loaded.oneDrivePreset), L"HD 1080p");

  // Without a cipher the sign-in values are not kept at all, never in the
  // clear; the earlier encrypted ones are removed with them.
  lsettings_cipher_detail::SimulateMissingCipher(true);
  // The secret is changed before saving, so that a value written during this save could be told
  // apart from the one stored earlier.
  wcscpy(loaded.flickrTokenSecret, L"secret-4");
  loaded.Save();
  // The cipher is back before the record is loaded again. If "secret-4" had been kept in encrypted
  // form, it could now be decrypted and the check below would catch it.
  lsettings_cipher_detail::SimulateMissingCipher(false);
  wchar_t plain[260];
  ReadSetting(AN_EXPORT_SECTION, L"Flickr_AuthTokenSecret", L"", plain);
  EXPECT_EQ(std::wstring(plain), L"");
  EXPECT_NE(std::wstring(ANExportSettings().flickrTokenSecret), L"secret-4");

  // Signing out (empty values) removes them.
  loaded.flickrToken[0] = loaded.flickrTokenSecret[0] = loaded.flickrUserId[0] = 0;
  loaded.Save();
  ANExportSettings signedOut;
  // The three texts are joined, so the result is empty only if each of them is.
  EXPECT_EQ(std::wstring(signedOut.flickrToken) + signedOut.flickrTokenSecret + signedOut.flickrUserId, L"");
}

// The fields are first moved away from their defaults, so that each check shows Reset at work. The
// path returns to the videos folder with the name used for a project without one.
TEST_F(ANExportSettingsStore, ResetGivesTheResetColumn) {
  ANExportSettings settings;
  settings.type = 4;
  wcscpy(settings.computerPath, L"C:\\v\\a.mp4");
  wcscpy(settings.computerPreset, L"PSP");
  settings.blurayWideScreen = true;
  settings.writeSoundWav = true;
  settings.output.SetFormat(L_OUTPUT_MKV, L"VideoOutput");
  settings.Reset();
  wchar_t videos[260];
  GetVideosFolder(videos);
  EXPECT_EQ(settings.type, 2);
  EXPECT_EQ(std::wstring(settings.computerPath), std::wstring(videos) + L"\\movie.mp4");
  EXPECT_EQ(std::wstring(settings.computerPreset), L"Widescreen TV");
  EXPECT_EQ(std::wstring(settings.discName), L"DiscName");
  EXPECT_FALSE(settings.blurayWideScreen);
  EXPECT_EQ(settings.blurayAverageKbps, 0);
  EXPECT_FALSE(settings.writeSoundWav);
  EXPECT_EQ(settings.output.formatId, L_OUTPUT_NONE);
}

// ---- ApplyExportType -----------------------------------------------------------

struct PresetCall {
  // Both names are copied into strings, so a recorded call stays valid after the pointers passed
  // to the preset function are gone.
  std::wstring catalogue;
  std::wstring preset;
};
// FakePreset has no parameter for a test's own data, so it records its calls here. The list
// outlives a test row and must be cleared before each one.
std::vector<PresetCall> g_presetCalls;

// A catalogue whose every preset is an MP4 at 1280 x 720, 29.97 fps,
// resized; "Phone" is a 3GP with H.263 at 176 x 144.
bool FakePreset(const wchar_t* catalogue, const wchar_t* preset, LVideoOutputSettings* o) {
  g_presetCalls.push_back({catalogue, preset});
  const bool phone = wcscmp(preset, L"Phone") == 0;
  *o = LVideoOutputSettings(phone ? L_OUTPUT_3GP : L_OUTPUT_MP4, L"VideoOutput");
  // The defaults go in first so that the preset's own values below are the ones that stand.
  o->SetDefaults();
  // The phone preset leaves resizing off, yet its row expects 176 x 144 and not the 1280 x 720 set
  // below. So a 3GP's frame size must come from its own pair of fields.
  o->resize = !phone;
  o->width = 1280;
  o->height = 720;
  o->frameRate = 30000.0 / 1001.0;
  // Leaving the rate unforced makes the preset's 29.97 an upper limit rather than the rate itself,
  // which is what the rows with a variable rate expect.
  o->forceFixedFrameRate = false;
  o->gp3VideoCodec = 5;
  o->gp3Width = 176;
  o->gp3Height = 144;
  return true;
}

// Each row starts from the same 400 x 300 frame at 12 fps and checks which preset was read and
// what became of the frame format. For "file" the preset gives 1280 x 720, the rate stays at 12,
// and 29.97 becomes the maximum.
TEST_F(ANExportSettingsStore, ApplyExportTypeGivesTheOutputAndTheFrameFormatOfEachType) {
  struct Row {
    const char* name;
    int type;
    // This format, not the one the preset gives, decides about alpha: "file as gif" differs from
    // "file" only here, and its frames keep alpha although the resulting output format is 4 in
    // both.
    int embeddedFormat;  // the record's own output format before
    // Null leaves the presets the record loaded, which are the defaults "Widescreen TV" and "720p"
    // in an otherwise empty store.
    const wchar_t* preset;
    int imageFormat;
    // Expected.
    int format;  // output format id, -2: not checked
    // An empty catalogue means that no preset may be read at all, as for the image sequences.
    std::wstring catalogue, presetRead;
    int width, height, pixel;
    double rate;     // V's frame rate
    double maxRate;  // V's maximum rate (when variable)
    int variable;
  };
  const double ntsc = 30000.0 / 1001.0;
  const Row rows[] = {
      {"file", 2, 4, L"Widescreen TV", 0, 4, L"ComputerPresets", L"Widescreen TV", 1280, 720, 8, 12.0, ntsc, 1},
      {"portable 3GP H.263", 3, 4, L"Phone", 0, 3, L"PortablePresets", L"Phone", 176, 144, 8, 12.0, ntsc, 1},
      {"dvd data", 1, 4, nullptr, 0, 4, L"DVDDataDiscPresets", L"Widescreen TV", 1280, 720, 8, 12.0, ntsc, 1},
      {"bluray data", 11, 4, nullptr, 0, 4, L"BlurayDataDiscPresets", L"Widescreen TV", 1280, 720, 8, 12.0, ntsc, 1},
      {"flickr", 9, 4, nullptr, 0, 4, L"ComputerPresets", L"Widescreen TV", 1280, 720, 8, 12.0, ntsc, 1},
      {"dropbox", 12, 4, nullptr, 0, 4, L"DropboxPresets", L"720p", 1280, 720, 8, 12.0, ntsc, 1},
      {"google drive", 13, 4, nullptr, 0, 4, L"GoogleDrivePresets", L"720p", 1280, 720, 8, 12.0, ntsc, 1},
      {"onedrive", 16, 4, nullptr, 0, 4, L"OneDrivePresets", L"720p", 1280, 720, 8, 12.0, ntsc, 1},
      // GIF and APNG keep the alpha: BGRA32 frames.
      {"file as gif", 2, 11, L"Widescreen TV", 0, 4, L"ComputerPresets", L"Widescreen TV", 1280, 720, 0, 12.0, ntsc, 1},
      {"file as apng", 2, 22, L"Widescreen TV", 0, 4, L"ComputerPresets", L"Widescreen TV", 1280, 720, 0, 12.0, ntsc,
       1},
      // YouTube: the stored rate, fixed when asked; "Custom" reads "Default".
      {"youtube", 5, 4, L"YouTube 720p", 0, 4, L"ComputerPresets", L"YouTube 720p", 1280, 720, 8, 25.0, 0, 0},
      {"youtube custom", 5, 4, L"Custom", 0, 4, L"ComputerPresets", L"Default", 640, 360, 8, 25.0, 0, 0},
      // Vimeo: its own size and rate, always fixed.
      {"vimeo", 15, 4, nullptr, 0, 4, L"ComputerPresets", L"Vimeo MP4", 960, 540, 8, 24.0, 0, 0},
      // Image sequences at the stored size, 30 fps; PNG, JPEG 2000, GIF
      // and TIFF in BGR24, JPEG and PNG with alpha in BGRA32.
      {"jpg", 4, 4, nullptr, 0, 4, L"", L"", 320, 200, 0, 12.0, 30.0, 1},
      {"png", 4, 4, nullptr, 1, 4, L"", L"", 320, 200, 1, 12.0, 30.0, 1},
      {"tiff", 4, 4, nullptr, 4, 4, L"", L"", 320, 200, 1, 12.0, 30.0, 1},
      {"png alpha", 4, 4, nullptr, 5, 4, L"", L"", 320, 200, 0, 12.0, 30.0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the calls of earlier rows would still be counted and the check for exactly one
    // call would fail.
    g_presetCalls.clear();
    ANExportSettings e;
    e.type = row.type;
    e.output.SetFormat(row.embeddedFormat, L"VideoOutput");
    if (row.preset) {
      wcscpy(e.computerPreset, row.preset);
      wcscpy(e.portablePreset, row.preset);
      wcscpy(e.youtubePreset, row.preset);
    }
    // The YouTube, Vimeo and image values are set for every row, each group with a size of its
    // own. A type that took its size from the wrong group would give itself away.
    e.youtubeCustomWidth = 640;
    e.youtubeCustomHeight = 360;
    e.youtubeFrameRate = 25.0;
    e.youtubeForceFixedFrameRate = true;
    e.vimeoWidth = 960;
    e.vimeoHeight = 540;
    e.vimeoVideoKbps = 5000;
    e.vimeoAudioKbps = 160;
    e.vimeoFrameRate = 24.0;
    e.imageFormat = row.imageFormat;
    e.imageWidth = 320;
    e.imageHeight = 200;
    // Starts as MP4, so the image sequence rows, which read no preset, show that the output format
    // is left as it was.
    LVideoOutputSettings o(L_OUTPUT_MP4, L"VideoOutput");
    LVideoFormat v;
    v.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 400, 300);
    v.frameRate = 12.0;
    ApplyExportType(&o, &e, &v, FakePreset);
    EXPECT_EQ(o.formatId, row.format);
    if (row.catalogue.empty()) {
      EXPECT_TRUE(g_presetCalls.empty());
    } else {
      // A fatal check, because the lines below index the first call and must not run on an empty
      // list.
      ASSERT_EQ(g_presetCalls.size(), 1u);
      EXPECT_EQ(g_presetCalls[0].catalogue, row.catalogue);
      EXPECT_EQ(g_presetCalls[0].preset, row.presetRead);
    }
    EXPECT_EQ(v.frameFormat.width, row.width);
    EXPECT_EQ(v.frameFormat.height, row.height);
    EXPECT_EQ(v.frameFormat.format, row.pixel);
    EXPECT_EQ(v.frameFormat.aspectNumerator, 1);
    EXPECT_EQ(v.frameFormat.aspectDenominator, 1);
    // A positive stride shows that the row layout was set up along with the new size.
    EXPECT_GT(v.frameFormat.stride0, 0);
    EXPECT_DOUBLE_EQ(v.frameRate, row.rate);
    EXPECT_EQ(v.flag, row.variable);
    if (row.variable) {
      // The maximum is compared only for a variable rate; the rows with a fixed rate just carry 0
      // in that column.
      EXPECT_DOUBLE_EQ(v.nominalRate, row.maxRate);
    }
    // Vimeo's own bit rates replace those of the preset. The video rate is used as the maximum
    // too, and quality scaling is switched off for both streams so that the rates count.
    if (row.type == 15) {
      EXPECT_FALSE(o.video.useQualityScale);
      EXPECT_EQ(o.video.bitrateKbps, 5000);
      EXPECT_EQ(o.maxVideoBitrateKbps, 5000);
      EXPECT_FALSE(o.audio.useQualityScale);
      EXPECT_EQ(o.audio.bitrateKbps, 160);
      EXPECT_TRUE(o.forceFixedFrameRate);
    }
  }
}

// The sizes follow from square pixels: 576 lines at 16:9 are 1024 wide and at 4:3 they are 768,
// while 480 lines at 4:3 are 640. Wide NTSC works out at 853.33 and is taken as 854.
TEST_F(ANExportSettingsStore, ApplyExportTypeMakesDiscFramesOfTheStandard) {
  struct Row {
    int type;
    bool ntsc, wide;
    int format, width, height;
    double rate;
    bool pal;
  };
  const Row rows[] = {
      // Wide NTSC is 854 wide: an even width every 4:2:0 encoder takes.
      {0, true, true, 7, L_NTSC_WIDE_WIDTH, 480, 30000.0 / 1001.0, false},
      {0, true, false, 7, 640, 480, 30000.0 / 1001.0, false},
      {0, false, true, 7, 1024, 576, 25.0, true},
      {0, false, false, 7, 768, 576, 25.0, true},
      {10, true, true, 13, 1920, 1080, 24000.0 / 1001.0, false},
  };
  for (const Row& row : rows) {
    ANExportSettings e;
    e.type = row.type;
    e.dvdNtsc = row.ntsc;
    e.dvdWideScreen = row.wide;
    e.dvdAudioKbps = 192;
    e.dvdAverageKbps = 5000;
    e.dvdMaximumKbps = 8000;
    // MP4 is neither of the expected formats, so a type that left the output format alone would
    // fail the first check.
    LVideoOutputSettings o(L_OUTPUT_MP4, L"VideoOutput");
    LVideoFormat v;
    v.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 400, 300);
    ApplyExportType(&o, &e, &v, FakePreset);
    SCOPED_TRACE(row.width);
    EXPECT_EQ(o.formatId, row.format);
    EXPECT_EQ(v.frameFormat.width, row.width);
    EXPECT_EQ(v.frameFormat.height, row.height);
    EXPECT_EQ(v.frameFormat.format, L_PIXEL_FORMAT_I420);
    EXPECT_DOUBLE_EQ(v.frameRate, row.rate);
    // The DVD row's choices end up in the VOB fields, with the standard turned round: NTSC true
    // gives PAL false. The Blu-ray row checks the M2TS fields instead, and its PAL column isn't
    // used.
    if (row.type == 0) {
      EXPECT_EQ(o.vobPal, row.pal);
      EXPECT_EQ(o.vobWideScreen, row.wide);
      EXPECT_EQ(o.vobChannels, 2);
      EXPECT_EQ(o.vobAudioKbps, 192);
      EXPECT_EQ(o.vobAverageKbps, 5000);
      EXPECT_EQ(o.vobMaximumKbps, 8000);
      EXPECT_EQ(o.vobVideoCodec, 2);
    } else {
      EXPECT_TRUE(o.m2tsBdav && o.m2tsWideScreen && o.resize && o.changeFrameRate);
      EXPECT_EQ(o.m2tsVideoCodec, 28);
      EXPECT_EQ(o.m2tsAudioCodec, 65560);
    }
  }
}

}  // namespace
