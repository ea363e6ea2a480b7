/*
 * Covers raw audio from its stored settings to the opened stream, the rewrapping of Dart files as
 * TrueSpeech WAV, and the guard on the folder that libraries are loaded from. Settings are written
 * and read in a private registry hive, and the sound files are small byte strings in temporary
 * folders, so expected samples and headers can be worked out byte by byte. The guard test also
 * changes the current directory, which belongs to the whole process, and puts it back at the end.
 */
#include "audio/LRawAudio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"

namespace {

TEST(RawAudioSettings, MissingValuesTakeTheCallersDefaultsAndSavedOnesReadBack) {
  ktest::PrivateUserHive hive(L"RawAudioTest");
  ASSERT_TRUE(hive.IsActive());
  // Nothing is stored yet, so rate and codec come from the arguments, while the channel count and
  // the two match flags have fixed defaults.
  LRawAudioSettings fresh = LoadRawAudioSettings(kVoxAudioSection, 8000, L_RAW_CODEC_VOX_ADPCM);
  EXPECT_EQ(8000, fresh.sampleRate);
  EXPECT_EQ(L_RAW_CODEC_VOX_ADPCM, fresh.codec);
  EXPECT_EQ(1, fresh.channels);
  EXPECT_FALSE(fresh.matchSourceChannels);
  EXPECT_FALSE(fresh.matchSourceSampleRate);

  LRawAudioSettings saved;
  saved.sampleRate = 22050;
  saved.channels = 2;
  saved.codec = L_RAW_CODEC_FLOAT32_BE;
  saved.matchSourceChannels = true;
  SaveRawAudioSettings(kRawAudioSection, saved);
  const LRawAudioSettings back = LoadRawAudioSettings(kRawAudioSection, 44100, L_RAW_CODEC_PCM16_LE);
  EXPECT_EQ(22050, back.sampleRate);
  EXPECT_EQ(2, back.channels);
  EXPECT_EQ(L_RAW_CODEC_FLOAT32_BE, back.codec);
  EXPECT_TRUE(back.matchSourceChannels);
  EXPECT_FALSE(back.matchSourceSampleRate);
  // The sections are apart, and a stored channel count of 0 reads as 1.
  EXPECT_EQ(8000, LoadRawAudioSettings(kVoxAudioSection, 8000, 0).sampleRate);
  // A count of 0 would leave a frame without samples, so loading raises it to 1.
  WriteSettingInt(kRawAudioSection, L"Channels", 0);
  EXPECT_EQ(1, LoadRawAudioSettings(kRawAudioSection, 44100, 3).channels);
}

// A number may stand alone or be followed by Hz in either case, with spaces before it. 0 is a
// valid answer and means matching the source, so text that cannot be used gives -1 instead: empty,
// a word, another unit, a negative number or one too large for 32 bits.
TEST(RawAudioSettings, RateTextsOfTheDialog) {
  const struct {
    const wchar_t* text;
    int32_t rate;
  } cases[] = {
      {L"Match Source", 0},  {L"8000 Hz", 8000}, {L"176400 Hz", 176400}, {L"5000", 5000}, {L"0", 0},
      {L" 44100 hz", 44100}, {L"", -1},          {L"fast", -1},          {L"12 kHz", -1}, {L"99999999999 Hz", -1},
      {L"-8000", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rate, ParseRawAudioRateText(c.text)) << "\"" << std::string(c.text, c.text + wcslen(c.text)) << "\"";
}

struct RawFile {
  // Must stay above path, which is built from it: members are initialised in the order of
  // declaration.
  ktest::TempDir dir;
  std::wstring path = dir.File(L"sound.raw");
  explicit RawFile(const std::string& bytes) { EXPECT_TRUE(ktest::WriteFileBytes(path, bytes)); }
};

std::vector<float> ReadRaw(LSampleStreamRef& ref, int frames) {
  std::vector<float> out(size_t(frames) * ref->Channels());
  ref->Read(out.data(), frames);
  return out;
}

// Each codec reads the same bytes its own way; the values are those of the
// PCM kernels (integers over 2^(bits-1) - 1, G.711 over 32256).
TEST(RawAudioFile, EachCodecReadsTheWholeFileAsItsFormat) {
  // The length is given because the string holds zero bytes, at which it would otherwise end. As
  // little-endian words the bytes are 0x0080 = 128, 0x7FFF = 32767, 0x8001 = -32767 and 0; as
  // big-endian ones 0x8000 = -32768, 0xFF7F = -129, 0x0180 = 384 and 0.
  const std::string bytes("\x80\x00\xff\x7f\x01\x80\x00\x00", 8);
  // The length is 8 bytes over the bytes of a frame: two channels of 16 bits take 4, which gives 2
  // frames. An empty list of first samples leaves only rate, channels and length to check.
  const struct {
    int32_t codec;
    int channels;
    int32_t length;
    std::vector<float> first;
  } cases[] = {
      {L_RAW_CODEC_PCM8_UNSIGNED, 1, 8, {0.0f, -128.0f / 127, 127.0f / 127, -1.0f / 127}},
      {L_RAW_CODEC_PCM8_SIGNED, 2, 4, {-128.0f / 127, 0.0f, -1.0f / 127, 127.0f / 127}},
      {L_RAW_CODEC_PCM16_LE, 1, 4, {128.0f / 32767, 32767.0f / 32767, -32767.0f / 32767, 0.0f}},
      {L_RAW_CODEC_PCM16_BE, 2, 2, {-32768.0f / 32767, -129.0f / 32767, 384.0f / 32767, 0.0f}},
      {L_RAW_CODEC_FLOAT32_LE, 1, 2, {}},
      {L_RAW_CODEC_MULAW, 1, 8, {513984.0f / 516096}},
      {L_RAW_CODEC_ALAW, 1, 8, {}},
  };
  RawFile file(bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    LRawAudioSettings settings;
    settings.codec = c.codec;
    settings.sampleRate = 11025;
    settings.channels = uint8_t(c.channels);
    LSampleStreamRef ref = OpenRawAudioFile(settings, file.path.c_str());
    ASSERT_FALSE(ref.IsBad());
    EXPECT_EQ(11025, ref->Rate());
    EXPECT_EQ(c.channels, ref->Channels());
    EXPECT_EQ(c.length, ref->GetLength());
    const std::vector<float> got = ReadRaw(ref, c.length);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_FLOAT_EQ(c.first[i], got[i]) << i;
  }
  LRawAudioSettings unsignedBytes;
  unsignedBytes.codec = L_RAW_CODEC_PCM8_UNSIGNED;
  EXPECT_EQ(32767.0f / 32768.0f, OpenRawAudioFile(unsignedBytes, file.path.c_str())->Peak());
}

// VOX packs two 4-bit samples into a byte, so 1000 bytes are 2000 frames. The 2 in the settings is
// passed over because the format is mono.
TEST(RawAudioFile, VoxIsOneChannelOfTwoFramesABytePastTheChannelSetting) {
  RawFile file(std::string(1000, '\x17'));
  LRawAudioSettings settings;
  settings.codec = L_RAW_CODEC_VOX_ADPCM;
  settings.sampleRate = 6000;
  settings.channels = 2;
  LSampleStreamRef ref = OpenRawAudioFile(settings, file.path.c_str());
  ASSERT_FALSE(ref.IsBad());
  EXPECT_EQ(1, ref->Channels());
  EXPECT_EQ(6000, ref->Rate());
  EXPECT_EQ(2000, ref->GetLength());
}

TEST(RawAudioFile, UnknownCodecsGiveTheNullStreamAndMissingFilesStatus4) {
  RawFile file("abcd");
  // L_RAW_CODEC_COUNT is the first number past the known codecs. Such numbers give the shared null
  // stream, which reads as silence; a known codec with a missing file gives an error status
  // instead.
  for (int32_t codec : {int32_t(L_RAW_CODEC_COUNT), -1, 1000}) {
    LRawAudioSettings settings;
    settings.codec = codec;
    LSampleStreamRef ref = OpenRawAudioFile(settings, file.path.c_str());
    EXPECT_EQ(GetNullSampleStream(), ref.Get()) << codec;
    std::vector<float> block(64, 1.0f);
    ref->Read(block.data(), 64);
    EXPECT_EQ(std::vector<float>(64, 0.0f), block);
  }
  for (int32_t codec : {int32_t(L_RAW_CODEC_PCM16_LE), int32_t(L_RAW_CODEC_VOX_ADPCM)}) {
    LRawAudioSettings settings;
    settings.codec = codec;
    EXPECT_EQ(L_STREAM_CANNOT_OPEN, OpenRawAudioFile(settings, file.dir.File(L"none.raw").c_str())->Status());
  }
}

// The header a WAV reader needs to hand TrueSpeech to its codec, field by
// field.
TEST(DartFile, RewrapsTheSoundBehindTheHeaderAsTrueSpeechWav) {
  ktest::TempDir dir;
  std::string source(1024, 'h');
  // The first 1024 bytes are the header to be dropped. The sound behind it is a changing byte
  // pattern, so a copy starting at the wrong offset would not match.
  for (int i = 0; i < 4096; ++i) source.push_back(char(i * 7 + 3));
  const std::wstring in = dir.File(L"note.dart"), out = dir.File(L"note.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(in, source));
  LNeverCancel never;
  ASSERT_EQ(L_DONE, ConvertDartFile(in.c_str(), out.c_str(), never));
  std::string wav;
  ASSERT_TRUE(ktest::ReadFileBytes(out, &wav));
  ASSERT_EQ(78u + 4096u, wav.size());
  // The RIFF size 0x1046 is 4166, the whole file of 78 + 4096 bytes less the first 8. The fmt size
  // of 50 is the 18 bytes of the common wave format plus 32 extra: two 16-bit values and 28 zero
  // bytes. With 12 bytes of RIFF header and two chunk headers of 8 the total is 78.
  const std::string header = std::string("RIFF") + std::string("\x46\x10\x00\x00", 4) + "WAVEfmt " +
                             std::string("\x32\x00\x00\x00", 4) +  // fmt size 50
                             std::string("\x22\x00\x01\x00", 4) +  // tag 34, 1 channel
                             std::string("\x40\x1f\x00\x00", 4) +  // 8,000 Hz
                             std::string("\x2b\x04\x00\x00", 4) +  // 1,067 bytes/s
                             std::string("\x20\x00\x01\x00", 4) +  // align 32, 1 bit
                             std::string("\x20\x00\x01\x00\xf0\x00", 6) + std::string(28, '\0') + "data" +
                             std::string("\x00\x10\x00\x00", 4);
  EXPECT_EQ(header, wav.substr(0, 78));
  EXPECT_EQ(source.substr(1024), wav.substr(78));
}

TEST(DartFile, CopiesAcrossBlocksAndStopsAtCancelOrAMissingSource) {
  ktest::TempDir dir;
  std::string source(1024, '\0');
  // The pattern repeats after 251 bytes, which does not divide a power of two, so a block written
  // twice or out of order cannot look right.
  for (int i = 0; i < 70000; ++i) source.push_back(char(i % 251));
  const std::wstring in = dir.File(L"long.dart"), out = dir.File(L"long.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(in, source));
  LNeverCancel never;
  ASSERT_EQ(L_DONE, ConvertDartFile(in.c_str(), out.c_str(), never));
  std::string wav;
  ASSERT_TRUE(ktest::ReadFileBytes(out, &wav));
  EXPECT_EQ(source.substr(1024), wav.substr(78));
  // Offset 74 holds the size of the data chunk, the last 4 bytes of the header: 0x11170 is 70,000.
  EXPECT_EQ(std::string("\x70\x11\x01\x00", 4), wav.substr(74, 4));  // 70,000

  ktest::CancelAfter cancel(0);
  EXPECT_EQ(L_CANCELLED, ConvertDartFile(in.c_str(), out.c_str(), cancel));
  EXPECT_EQ(L_FAILED, ConvertDartFile(dir.File(L"none.dart").c_str(), out.c_str(), never));
  // A file no longer than its header gives an empty data chunk.
  ASSERT_TRUE(ktest::WriteFileBytes(in, std::string(700, 'h')));
  // 700 bytes are fewer than the 1024 to be skipped, which still counts as done and leaves a file
  // of the header alone.
  ASSERT_EQ(L_DONE, ConvertDartFile(in.c_str(), out.c_str(), never));
  ASSERT_TRUE(ktest::ReadFileBytes(out, &wav));
  EXPECT_EQ(78u, wav.size());
}

// The current directory moves to the installation folder only on Windows 7
// with the file beside libraries in the current directory.
TEST(DllSearchFolder, MovesOnlyOnWindows7WhenTheFilesFolderHoldsLibraries) {
  ktest::PrivateUserHive hive(L"RawAudioGuardTest");
  ktest::TempDir media, install;
  ASSERT_TRUE(ktest::WriteFileBytes(media.File(L"song.xyz"), "x"));
  ASSERT_TRUE(ktest::WriteFileBytes(media.File(L"codec.dll"), "MZ"));
  WriteSetting(L"Settings", L"InstallerPath", install.Path().c_str());
  // Kept for the last line, since the temporary folders made here go away with the test and must
  // not stay the current directory.
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  const std::wstring song = media.File(L"song.xyz");
  // One run sets the version, moves to the start folder, calls the guard and returns the folder it
  // left. The version override ends with the call, so the runs do not affect each other.
  auto currentAfterGuard = [&](DWORD major, DWORD minor, bool wine, const std::wstring& start) {
    LWindowsVersionOverride version(major, minor, 7601, wine);
    SetCurrentDirectoryW(start.c_str());
    GuardDllSearchFolder(song.c_str());
    wchar_t now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    return std::wstring(now);
  };
  EXPECT_EQ(install.Path(), currentAfterGuard(6, 1, false, media.Path()));
  EXPECT_EQ(media.Path(), currentAfterGuard(6, 1, true, media.Path()));       // Wine
  EXPECT_EQ(media.Path(), currentAfterGuard(6, 2, false, media.Path()));      // Windows 8
  EXPECT_EQ(media.Path(), currentAfterGuard(6, 0, false, media.Path()));      // Vista
  EXPECT_EQ(install.Path(), currentAfterGuard(6, 1, false, install.Path()));  // another folder
  // Has to come after the other runs, which need the library there. The run below repeats the
  // first one without it, and the directory now stays.
  DeleteFileW(media.File(L"codec.dll").c_str());
  EXPECT_EQ(media.Path(), currentAfterGuard(6, 1, false, media.Path()));  // no libraries
  SetCurrentDirectoryW(before);
}

}  // namespace
