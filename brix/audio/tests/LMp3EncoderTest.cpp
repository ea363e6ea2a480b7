/*
 * Checks the MP3 encoder wrapper from its pure decisions down to real encoding. The first tests
 * need no encoder program: they compare the chosen sample rate, channel count, command line and
 * stored settings with fixed answers. The last one runs the encoder found through the component
 * resolver, then reads the first frame header of each output to see which format came out. The
 * resolver is state shared by the whole process, so a fixture swaps it in before the test and puts
 * the old one back afterwards.
 */
#include "audio/LMp3Encoder.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "LTestSampleStreams.h"
#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LSettings.h"

namespace {

// The components folder the build fills (the product layer's lookup is not
// linked here): "<folder>\<name>\", as the lookup answers a component of
// programs.
bool BuildComponents(LCancelCheck&, const wchar_t* name, wchar_t* path) {
  // An unset variable gives an empty folder, and the candidate would then be a path from the root
  // of the current drive, so emptiness is tested as well as existence.
  const std::wstring folder = ktest::FolderFromEnvironment(L"KESTROVA_COMPONENTS_DIR");
  const std::wstring candidate = folder + L"\\" + name + L"\\";
  if (folder.empty() || !IsFolder(candidate.c_str())) {
    path[0] = 0;
    return false;
  }
  // No buffer size is passed in, so the caller's buffer must have room for the folder, the name,
  // two backslashes and the terminator.
  wcscpy(path, candidate.c_str());
  return true;
}

// Answers as BuildComponents does for a missing folder: an empty path and false.
bool NoComponents(LCancelCheck&, const wchar_t*, wchar_t* path) {
  path[0] = 0;
  return false;
}

// SetComponentResolver hands back the resolver it replaces, and previous_ keeps it for TearDown.
// The test swaps in NoComponents without touching previous_, so the original still returns, also
// when an assertion ends the test early.
class Mp3Encoding : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetComponentResolver(BuildComponents); }
  void TearDown() override { SetComponentResolver(previous_); }
  LComponentResolver previous_ = nullptr;
};

// Splits a line by Windows' own quoting rules. The strings lie in the one block that
// CommandLineToArgvW allocates, so they are copied out before LocalFree releases it.
std::vector<std::wstring> Arguments(const wchar_t* line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line, &count);
  std::vector<std::wstring> out(argv, argv + count);
  LocalFree(argv);
  return out;
}

LMp3Settings Cbr(int kbps, uint8_t mode = L_MP3_MODE_AUTO) {
  LMp3Settings s;
  s.cbrBitRate = uint16_t(kbps);
  s.channelMode = mode;
  return s;
}

// Constant bit rate is the default, so it must be switched off here or the two limits would not be
// in force.
LMp3Settings Vbr(int low, int high) {
  LMp3Settings s;
  s.constantBitRate = false;
  s.vbrMinBitRate = uint16_t(low);
  s.vbrMaxBitRate = uint16_t(high);
  return s;
}

TEST(Mp3SampleRate, SnapsToMp3RatesWithinTheBitRatesLimits) {
  struct Case {
    int32_t rate;
    LMp3Settings settings;
    int32_t want;
  };
  // The pairs beside the edges show that a rate does not simply go to its nearest neighbour:
  // 16,001 and 23,999 both give 22,050, and 32,001 and 47,999 both give 44,100. An exact 16,000 or
  // 24,000 stays as it is.
  const Case cases[] = {
      {48000, Cbr(128), 48000},    {12000, Cbr(128), 22050},  // 11,025 first, then raised
      {96000, Cbr(128), 48000},    {44100, Vbr(8, 64), 22050}, {47999, Cbr(128), 44100}, {32001, Cbr(128), 44100},
      {24001, Cbr(128), 32000},    {24000, Cbr(128), 24000},   {23999, Cbr(128), 22050}, {16001, Cbr(64), 22050},
      {16000, Cbr(64), 16000},     {15999, Cbr(64), 11025},    {8001, Cbr(64), 11025},   {7999, Cbr(64), 8000},
      {8000, Cbr(64), 8000},       {11025, Cbr(64), 11025},    {22050, Cbr(224), 44100},  // above 160 and below 32,000
      {8000, Vbr(32, 320), 44100}, {48000, Vbr(8, 96), 22050},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ChooseMp3SampleRate(c.rate, c.settings)) << c.rate;

  // A low VBR range folds stereo to mono, six channels come down to two, and automatic mode leaves
  // a mono source mono.
  EXPECT_EQ(1, ChooseMp3Channels(2, Vbr(8, 64)));
  EXPECT_EQ(2, ChooseMp3Channels(6, Cbr(128)));
  EXPECT_EQ(1, ChooseMp3Channels(1, Cbr(128)));
}

TEST(Mp3Command, IsTheEncodersExactCommandLine) {
  const wchar_t* program = L"C:\\Comp\\mp3el\\mp3el.exe";
  // The limits 32 and 320 do not appear in the expected command; the average rate of 160 stands
  // there instead.
  LMp3Settings abr = Vbr(32, 320);
  abr.bitRateControl = L_MP3_CONTROL_ABR;
  abr.abrBitRate = 160;
  abr.vbrQuality = 2;
  abr.quality = 5;
  LMp3Settings crc = Cbr(192, L_MP3_MODE_STEREO);
  crc.errorProtection = true;
  struct Case {
    const char* name;
    LMp3Settings settings;
    int32_t rate;
    int channels;
    const wchar_t* want;
  };
  // The builder takes the rate as given: the CRC case keeps 8.000 at 192 kbit/s. The -a switch
  // depends on both mode and channel count: mono mode with two channels has it, while one channel
  // gives plain -m m.
  const Case cases[] = {
      {"CBR 224 automatic stereo", LMp3Settings(), 44100, 2,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -m j --cbr -b 224 -r -x -s 44.100 -S \"-\" \"C:\\out\\song.mp3\""},
      {"VBR 8 to 64 is mono", Vbr(8, 64), 22050, 1,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -m m -b 8 -V 3 -q 3 -r -x -s 22.050 -S \"-\" \"C:\\out\\song.mp3\""},
      {"mono of a stereo source mixes down", Cbr(128, L_MP3_MODE_MONO), 48000, 2,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -a -m m --cbr -b 128 -r -x -s 48.000 -S \"-\" \"C:\\out\\song.mp3\""},
      {"average bit rate", abr, 32000, 2,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -m j --abr 160 -V 2 -q 5 -r -x -s 32.000 -S \"-\" \"C:\\out\\song.mp3\""},
      {"stereo with CRC", crc, 8000, 2,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -m s -p --cbr -b 192 -r -x -s 8.000 -S \"-\" \"C:\\out\\song.mp3\""},
      {"forced and a low CBR rate is mono", Cbr(16, L_MP3_MODE_FORCED), 11025, 1,
       L"\"C:\\Comp\\mp3el\\mp3el.exe\" -m m --cbr -b 16 -r -x -s 11.025 -S \"-\" \"C:\\out\\song.mp3\""},
  };
  for (const Case& c : cases) {
    wchar_t line[4096];
    ASSERT_TRUE(BuildMp3FileCommand(line, 4096, program, c.settings, c.rate, c.channels, L"C:\\out\\song.mp3"))
        << c.name;
    EXPECT_STREQ(c.want, line) << c.name;
  }
}

// No output path can add an argument to the encoder's command line or lose
// part of itself.
TEST(Mp3Command, TheOutputPathIsOneArgumentWhateverItHolds) {
  // Quotes cannot occur in Windows file names, so these strings test the quoting alone. The
  // trailing backslash matters because, left single before the closing quote, it would escape that
  // quote.
  const wchar_t* const paths[] = {
      L"C:\\My Music\\a -b 8 b.mp3",
      L"C:\\out\\a\" -V 0 \"b.mp3",
      L"C:\\out\\folder\\",
      L"C:\\out\\x\\\" -o \\\"y",
  };
  for (const wchar_t* path : paths) {
    wchar_t line[4096];
    ASSERT_TRUE(BuildMp3FileCommand(line, 4096, L"C:\\Comp\\mp3el.exe", Cbr(128), 44100, 2, path));
    const std::vector<std::wstring> argv = Arguments(line);
    // The program, ten items from -m to -S, the dash for standard input and the path make 13. A
    // path that split would raise the count, and stopping here keeps the indexes below in range.
    ASSERT_EQ(13u, argv.size()) << line;
    EXPECT_EQ(L"-", argv[11]);
    EXPECT_EQ(path, argv[12]) << line;
  }
}

TEST(Mp3Settings, RoundTripThroughTheStoreAndLoadingStoresNothing) {
  ktest::PrivateUserHive hive(L"Mp3SettingsTest");
  ASSERT_TRUE(hive.IsActive());
  LMp3Settings loaded;
  // A value that is not the default, so the 224 expected below can only come from Load.
  loaded.cbrBitRate = 1;
  loaded.Load();
  EXPECT_EQ(224, loaded.cbrBitRate) << "defaults for an empty section";
  EXPECT_TRUE(loaded.constantBitRate);
  EXPECT_EQ(L_MP3_MODE_AUTO, loaded.channelMode);
  EXPECT_FALSE(SettingExists(kMp3SettingsSection, L"CBRBitRate")) << "loading wrote a value";

  LMp3Settings saved;
  saved.constantBitRate = false;
  saved.cbrBitRate = 96;
  saved.highQuality = false;
  // With a maximum of 256 a minimum below 32 would be raised on loading; 40 is above that and
  // comes back unchanged.
  saved.vbrMinBitRate = 40;
  saved.vbrMaxBitRate = 256;
  saved.vbrQuality = 7;
  saved.errorProtection = true;
  saved.channelMode = L_MP3_MODE_FORCED;
  saved.quality = 9;
  saved.bitRateControl = L_MP3_CONTROL_ABR;
  saved.lowpass = 17;
  saved.abrBitRate = 112;
  saved.Save();
  // Reads the store directly, since Save and Load could agree with each other on a wrong value
  // name.
  EXPECT_EQ(40, ReadSettingInt(kMp3SettingsSection, L"VBRMinBitRate", 0));
  LMp3Settings back;
  back.Load();
  EXPECT_EQ(saved.constantBitRate, back.constantBitRate);
  EXPECT_EQ(saved.cbrBitRate, back.cbrBitRate);
  EXPECT_EQ(saved.highQuality, back.highQuality);
  EXPECT_EQ(saved.vbrMinBitRate, back.vbrMinBitRate);
  EXPECT_EQ(saved.vbrMaxBitRate, back.vbrMaxBitRate);
  EXPECT_EQ(saved.vbrQuality, back.vbrQuality);
  EXPECT_EQ(saved.errorProtection, back.errorProtection);
  EXPECT_EQ(saved.channelMode, back.channelMode);
  EXPECT_EQ(saved.quality, back.quality);
  EXPECT_EQ(saved.bitRateControl, back.bitRateControl);
  EXPECT_EQ(saved.lowpass, back.lowpass);
  EXPECT_EQ(saved.abrBitRate, back.abrBitRate);

  // A VBR minimum below 32 rises to 32 only with a maximum above 160.
  const int raise[][3] = {{8, 192, 32}, {8, 160, 8}, {24, 320, 32}, {32, 320, 32}};
  for (const auto& r : raise) {
    WriteSettingInt(kMp3SettingsSection, L"VBRMinBitRate", r[0]);
    WriteSettingInt(kMp3SettingsSection, L"VBRMaxBitRate", r[1]);
    LMp3Settings s;
    s.Load();
    EXPECT_EQ(r[2], s.vbrMinBitRate) << r[0] << " to " << r[1];
    // The raise lives only in the loaded object: for 8 to 192 it holds 32 while the store still
    // says 8.
    EXPECT_EQ(r[0], ReadSettingInt(kMp3SettingsSection, L"VBRMinBitRate", 0)) << "loading changed the store";
  }
}

// The first MP3 frame header's sample rate and channel mode of a file (after
// the information frame the encoder writes first).
bool FirstFrame(const std::wstring& path, int32_t* rate, bool* mono) {
  std::string bytes;
  if (!ktest::ReadFileBytes(path, &bytes) || bytes.size() < 4) return false;
  const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data());
  // A frame starts with eleven set bits, all of the first byte and the top three of the second, so
  // a file that began with a tag would be refused.
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  // Rows follow the two version bits, columns the two rate bits. Bytes FB 90 give row 3 and column
  // 0, which is 44,100. The zero row is the reserved version.
  static const int32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  *rate = kRates[(h[1] >> 3) & 3][(h[2] >> 2) & 3];
  *mono = (h[3] >> 6) == 3;
  return true;
}

TEST_F(Mp3Encoding, EncodesFilesAtTheirRealPathsAndReportsFailures) {
  ktest::TempDir dir;
  LNeverCancel never;
  struct Case {
    const char* name;
    std::wstring path;
    int32_t sourceRate;
    int channels;
    LMp3Settings settings;
    int32_t rate;
    bool mono;
  };
  const Case cases[] = {
      {"stereo CBR, spaces and dashes in the name", dir.File(L"a -b 8 tone.mp3"), 44100, 2, Cbr(128), 44100, false},
      {"low VBR: 22,050 Hz mono", dir.File(L"low.mp3"), 44100, 2, Vbr(8, 64), 22050, true},
      {"a name beyond ASCII, through a temporary file", dir.File(L"t\u00f4ne \u97f3.mp3"), 48000, 1, Cbr(96), 48000,
       true},
  };
  for (const Case& c : cases) {
    // Half a second of sound at the source's own rate, 22,050 frames for 44,100 Hz. The low VBR
    // case starts as 44,100 Hz stereo, so its header also proves the conversion.
    LSampleStreamRef source = MakeVectorStream(c.sourceRate, c.channels,
                                               MakeSine(c.sourceRate, c.channels, c.sourceRate / 2, 440, 0.5));
    ASSERT_EQ(L_DONE, EncodeMp3File(never, source, c.path.c_str(), c.settings)) << c.name;
    int32_t rate = 0;
    bool mono = false;
    ASSERT_TRUE(FirstFrame(c.path, &rate, &mono)) << c.name;
    EXPECT_EQ(c.rate, rate) << c.name;
    EXPECT_EQ(c.mono, mono) << c.name;
  }
  // Nothing temporary is left behind.
  WIN32_FIND_DATAW found;
  // The search fails with INVALID_HANDLE_VALUE when nothing matches, which is the wanted result.
  HANDLE find = FindFirstFileW((dir.Path() + L"\\*.tmp").c_str(), &found);
  EXPECT_EQ(INVALID_HANDLE_VALUE, find);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);

  // A folder that does not exist, and a file the program cannot write (a
  // folder of that name), fail the task.
  LSampleStreamRef source = MakeVectorStream(44100, 2, MakeSine(44100, 2, 4410, 440, 0.5));
  EXPECT_EQ(L_FAILED, EncodeMp3File(never, source, dir.File(L"missing\\x.mp3").c_str(), LMp3Settings()));
  ASSERT_TRUE(CreateFolder(dir.File(L"taken.mp3").c_str()));
  // A new stream, so this attempt does not depend on how much the failed one read.
  source = MakeVectorStream(44100, 2, MakeSine(44100, 2, 4410, 440, 0.5));
  EXPECT_EQ(L_FAILED, EncodeMp3File(never, source, dir.File(L"taken.mp3").c_str(), LMp3Settings()));

  // Without the encoder component the sink is unusable from the start.
  SetComponentResolver(NoComponents);
  LSampleSinkRef sink = CreateMp3EncoderSink(44100, dir.File(L"none.mp3").c_str(), LMp3Settings(), 2);
  // Only the lowest status bit is compared, so other bits may be set as well.
  EXPECT_EQ(1, sink->Status() & 1);
  source = MakeVectorStream(44100, 2, MakeSine(44100, 2, 4410, 440, 0.5));
  EXPECT_EQ(L_FAILED, EncodeMp3File(never, source, dir.File(L"none.mp3").c_str(), LMp3Settings()));
  // The failed attempts must not leave an empty output file behind.
  EXPECT_FALSE(PathExists(dir.File(L"none.mp3").c_str()));
}

}  // namespace
