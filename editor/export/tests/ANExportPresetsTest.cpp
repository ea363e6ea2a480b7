// The export's preset catalogues and preset lists: what a catalogue holds
// for a few presets, how a rewrite treats the user's own presets, how the
// lists are laid out and how texts and keys map.
#include "export/ANExportPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LOptionList.h"
#include "media/LFfmpegEncoder.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoOutputSettings.h"

namespace {

LVideoOutputSettings StoredMp4(int videoCodec) {
  LVideoOutputSettings s(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION);
  s.videoCodec = videoCodec;
  s.audioCodec = L_CODEC_MP3;  // the user's choice carries into every MP4 preset
  return s;
}

LVideoOutputSettings Stored3gp() { return LVideoOutputSettings(L_OUTPUT_3GP, L_VIDEO_OUTPUT_SECTION); }

LVideoOutputSettings Read(const ktest::TempDir& dir, const wchar_t* catalogue, const wchar_t* name) {
  LVideoOutputSettings s;
  EXPECT_TRUE(ReadPresetIn(dir.Path().c_str(), catalogue, name, &s)) << std::wstring(name).c_str();
  return s;
}

// Each row a preset read back from a written catalogue; the fault each
// would catch is a wrong value in the table or a key lost on the way.
TEST(ExportPresets, CatalogueHoldsTheTableValues) {
  struct Row {
    const wchar_t* name;
    int storedCodec;
    int format, codec, width, height;
    double rate;
    bool qualityScale;
    int qualityIndex, average, maximum, audioKbps;
  };
  const double ntsc = 30000.0 / 1001.0;
  const Row rows[] = {
      // The stored codec decides: H.264 takes the quality scale...
      {L"YouTube 720p", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 1280, 720, ntsc, true, 3, -1, -1, 320},
      // ... FLV1 the bit rates with the scale off.
      {L"YouTube 720p", L_CODEC_FLV1, L_OUTPUT_MP4, L_CODEC_FLV1, 1280, 720, ntsc, false, -1, 2048, 5120, 320},
      {L"YouTube 480p", L_CODEC_FLV1, L_OUTPUT_MP4, L_CODEC_FLV1, 854, 480, ntsc, false, -1, 1024, 3072, 320},
      {L"Default", L_CODEC_FLV1, L_OUTPUT_MP4, L_CODEC_FLV1, 1920, 1080, ntsc, false, -1, 4096, 8192, 320},
      {L"Widescreen TV", L_CODEC_FLV1, L_OUTPUT_MP4, L_CODEC_H264, 1024, 576, ntsc, true, 3, -1, -1, 128},
      {L"TV PAL", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 768, 576, 25.0, true, 3, -1, -1, 128},
      {L"SonyPS5", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 3840, 2160, 60000.0 / 1001.0, true, 4, 8192, 10240, 320},
      {L"SonyPS4Pro", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 3840, 2160, ntsc, true, 4, 8192, 10240, 320},
      {L"Facebook - Vertical Video (9:16 - 720 x 1280)", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 720, 1280, ntsc,
       true, 3, 8192, 10240, 240},
      {L"360 Degree 1280p", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 2560, 1280, ntsc, true, 3, 10240, 16384, 240},
      {L"Twitter MP4", L_CODEC_H264, L_OUTPUT_MP4, L_CODEC_H264, 1280, 720, ntsc, true, 3, 2048, 2048, 128},
      // A Flash file holds FLV1 video whatever the stored MP4 codec is.
      {L"Internet Video", L_CODEC_H264, L_OUTPUT_SWF, L_CODEC_FLV1, 320, 240, ntsc, false, -1, 384, 512, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::wstring(row.name).c_str() << " over codec " << row.storedCodec);
    ktest::TempDir dir;
    ASSERT_TRUE(WriteComputerPresetsIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, StoredMp4(row.storedCodec)));
    const LVideoOutputSettings s = Read(dir, AN_COMPUTER_PRESETS, row.name);
    EXPECT_EQ(s.formatId, row.format);
    if (row.codec >= 0) {
      EXPECT_EQ(s.videoCodec, row.codec);
    }
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    EXPECT_NEAR(s.frameRate, row.rate, 1e-5);  // option lists keep six decimals
    EXPECT_TRUE(s.resize);
    EXPECT_TRUE(s.changeFrameRate);
    EXPECT_EQ(s.resizeType, 0);
    EXPECT_EQ(s.video.useQualityScale, row.qualityScale);
    if (row.qualityIndex >= 0) {
      EXPECT_EQ(s.video.qualityIndex, row.qualityIndex);
    }
    if (row.average >= 0) {
      EXPECT_EQ(s.video.bitrateKbps, row.average);
    }
    if (row.maximum >= 0) {
      EXPECT_EQ(s.maxVideoBitrateKbps, row.maximum);
    }
    EXPECT_FALSE(s.audio.useQualityScale);
    EXPECT_EQ(s.audio.bitrateKbps, row.audioKbps);
    if (row.format == L_OUTPUT_MP4) {
      EXPECT_EQ(s.audioCodec, L_CODEC_MP3);
    }
  }
}

// The stored MP4 codecs carry into the MP4 presets only: the Flash preset
// takes the one pair of codecs its container holds (FLV1 and MP3), and
// resolves into an encoder run of those codecs at the preset's rates.
TEST(ExportPresets, InternetVideoTakesTheFlashCodecsOverAnyStoredMp4) {
  struct Stored {
    const char* what;
    LVideoOutputSettings mp4;
  } const stored[] = {
      {"MP4 defaults (H.264, AAC)", LVideoOutputSettings(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION)},
      {"FLV1 and MP3", StoredMp4(L_CODEC_FLV1)},
  };
  for (const Stored& row : stored) {
    SCOPED_TRACE(row.what);
    ktest::TempDir dir;
    ASSERT_TRUE(WriteComputerPresetsIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, row.mp4));
    const LVideoOutputSettings s = Read(dir, AN_COMPUTER_PRESETS, L"Internet Video");
    EXPECT_EQ(s.formatId, L_OUTPUT_SWF);
    EXPECT_EQ(s.videoCodec, L_CODEC_FLV1);
    EXPECT_EQ(s.audioCodec, L_CODEC_MP3);
    LFfmpegEncoderSettings encoder;
    ASSERT_TRUE(FfmpegEncoderSettingsFromOutput(s, &encoder));
    EXPECT_EQ(encoder.videoCodec, L_CODEC_FLV1);
    EXPECT_EQ(encoder.audioCodec, L_CODEC_MP3);
    EXPECT_EQ(encoder.videoAverageKbps, 384);
    EXPECT_EQ(encoder.videoMaximumKbps, 512);
    EXPECT_EQ(encoder.audioKbps, 32);
  }
}

TEST(ExportPresets, AnimatedGifLoopsForeverAndPortablePresetsSetTheirMuxers) {
  ktest::TempDir dir;
  ASSERT_TRUE(WriteComputerPresetsIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, StoredMp4(L_CODEC_H264)));
  const LVideoOutputSettings gif = Read(dir, AN_COMPUTER_PRESETS, L"Animated GIF");
  EXPECT_EQ(gif.formatId, L_OUTPUT_GIF);
  EXPECT_EQ(gif.gifLoopTimes, 0);
  EXPECT_DOUBLE_EQ(gif.frameRate, 15.0);

  ASSERT_TRUE(WritePortablePresetsIn(dir.Path().c_str(), StoredMp4(L_CODEC_H264), Stored3gp()));
  struct Row {
    const wchar_t* name;
    int codec;
    bool ipod, psp;
    int width, height;
  };
  const Row rows[] = {
      {L"iPod Classic", L_CODEC_MPEG4, true, false, 320, 240},
      {L"iPhone / iPod Touch", L_CODEC_H264, true, false, 480, 320},
      {L"iPhone 4 / iPad", L_CODEC_H264, true, false, 1024, 768},
      {L"PSP", L_CODEC_MPEG4, false, true, 480, 272},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::wstring(row.name).c_str());
    const LVideoOutputSettings s = Read(dir, AN_PORTABLE_PRESETS, row.name);
    EXPECT_EQ(s.formatId, L_OUTPUT_MP4);
    EXPECT_EQ(s.videoCodec, row.codec);
    EXPECT_EQ(s.mp4IpodMuxer, row.ipod);
    EXPECT_EQ(s.mp4PspMuxer, row.psp);
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    EXPECT_EQ(s.audio.bitrateKbps, 64);
  }
  const LVideoOutputSettings phone = Read(dir, AN_PORTABLE_PRESETS, L"Mobile Phone");
  EXPECT_EQ(phone.formatId, L_OUTPUT_3GP);
  EXPECT_FALSE(phone.resize);
  EXPECT_EQ(phone.gp3VideoCodec, L_CODEC_H263);
  EXPECT_EQ(phone.gp3Width, 352);
  EXPECT_EQ(phone.gp3Height, 288);
  EXPECT_EQ(phone.gp3AverageKbps, 512);
  EXPECT_EQ(phone.gp3MaximumKbps, 768);
  EXPECT_EQ(phone.gp3SoundCodec, L_CODEC_AMR_NB);
  EXPECT_EQ(phone.gp3AudioBitrate, 10200);
  // The portable presets live in their own catalogue only.
  LVideoOutputSettings none;
  none.width = 77;
  EXPECT_FALSE(ReadPresetIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, L"PSP", &none));
  EXPECT_EQ(none.width, 77);
}

// The rewrite at every start replaces the built-in presets and keeps what
// the user saved; a built-in preset the user changed gets its values back.
TEST(ExportPresets, RewriteKeepsTheUsersOwnPresets) {
  ktest::TempDir dir;
  const wchar_t* folder = dir.Path().c_str();
  ASSERT_TRUE(WriteComputerPresetsIn(folder, AN_COMPUTER_PRESETS, StoredMp4(L_CODEC_H264)));
  LVideoOutputSettings custom = Read(dir, AN_COMPUTER_PRESETS, L"720p");
  custom.width = 1000;
  custom.height = 500;
  ASSERT_TRUE(WritePresetIn(folder, AN_COMPUTER_PRESETS, L"Custom", custom));
  ASSERT_TRUE(WritePresetIn(folder, AN_COMPUTER_PRESETS, L"My cartoon & friends", custom));
  LVideoOutputSettings changed = custom;
  changed.width = 12;
  ASSERT_TRUE(WritePresetIn(folder, AN_COMPUTER_PRESETS, L"TV PAL", changed));

  ASSERT_TRUE(WriteComputerPresetsIn(folder, AN_COMPUTER_PRESETS, StoredMp4(L_CODEC_FLV1)));
  EXPECT_EQ(Read(dir, AN_COMPUTER_PRESETS, L"Custom").width, 1000);
  EXPECT_EQ(Read(dir, AN_COMPUTER_PRESETS, L"My cartoon & friends").height, 500);
  EXPECT_EQ(Read(dir, AN_COMPUTER_PRESETS, L"TV PAL").width, 768);
  EXPECT_EQ(Read(dir, AN_COMPUTER_PRESETS, L"YouTube 720p").videoCodec, L_CODEC_FLV1);
}

TEST(ExportPresets, MissingPresetOrCatalogueLeavesTheSettings) {
  ktest::TempDir dir;
  LVideoOutputSettings s(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION);
  s.width = 321;
  EXPECT_FALSE(ReadPresetIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, L"720p", &s));
  ASSERT_TRUE(WriteComputerPresetsIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, StoredMp4(L_CODEC_H264)));
  for (const wchar_t* name : {L"", L"Custom", L"PS5", L"..\\720p"}) {
    EXPECT_FALSE(ReadPresetIn(dir.Path().c_str(), AN_COMPUTER_PRESETS, name, &s)) << std::wstring(name).c_str();
  }
  EXPECT_EQ(s.width, 321);
}

std::wstring Layout(const ANPresetListEntry* const* groups, int count) {
  ANPresetListItem items[64];
  const int n = LayoutPresetList(groups, count, items, 64);
  std::wstring out;
  for (int i = 0; i < n; ++i) {
    out += items[i].text;
    if (items[i].key != std::wstring(items[i].text)) out += std::wstring(L"=") + items[i].key;
    out += items[i].separatorAfter ? L" | " : L", ";
  }
  return out;
}

TEST(ExportPresets, ListsInOrderWithSeparators) {
  const ANPresetListEntry* computer[] = {kComputerPresetList};
  EXPECT_EQ(Layout(computer, 1),
            L"HD 2160p (4K), HD 1440p (2K), HD 1080p, 720p | Widescreen TV, TV NTSC, TV PAL | YouTube 720p, "
            L"YouTube 1080p HD, YouTube 1440p (2K), YouTube 2160p (4K), Animated GIF, Internet Video | "
            L"PS5=SonyPS5, PS4 Pro=SonyPS4Pro, PS4=SonyPS4, PS3 HD 1080, PS3 720 | 360 Degree 640p, 360 Degree 720p, "
            L"360 Degree 960p, 360 Degree 1280p, 360 Degree 1920p | Default, Custom, ");
  const ANPresetListEntry* portable[] = {kPortablePresetList};
  EXPECT_EQ(Layout(portable, 1), L"iPod Classic, iPhone / iPod Touch, iPhone 4 / iPad, PSP, Mobile Phone | Custom, ");

  // A separator at the start of a list is not drawn; one asked for at the
  // end of a group stands before the next group.
  const ANPresetListEntry leading[] = {{L"", L""}, {L"a", L"a"}, {L"", L""}, {L"", L""}};
  const ANPresetListEntry trailing[] = {{L"b", L"kb"}, {L"", L""}, {L"", L""}};
  const ANPresetListEntry* mixed[] = {leading, trailing, leading};
  EXPECT_EQ(Layout(mixed, 3), L"a, b=kb | a, ");
  // The output is cut at the caller's room.
  ANPresetListItem two[2];
  EXPECT_EQ(LayoutPresetList(computer, 1, two, 2), 2);
  EXPECT_STREQ(two[1].text, L"HD 1440p (2K)");
}

TEST(ExportPresets, TextsAndKeysMapBothWays) {
  const ANPresetListEntry* groups[] = {kPortablePresetList, kComputerPresetList};
  struct Row {
    const wchar_t* text;
    const wchar_t* key;
  };
  const Row rows[] = {
      {L"PS5", L"SonyPS5"},   {L"PS4 Pro", L"SonyPS4Pro"},
      {L"PS4", L"SonyPS4"},   {L"iPhone 4 / iPad", L"iPhone 4 / iPad"},
      {L"Custom", L"Custom"}, {L"Default", L"Default"},
  };
  wchar_t out[260];
  for (const Row& row : rows) {
    PresetKeyFromText(row.text, groups, 2, out);
    EXPECT_STREQ(out, row.key);
    PresetTextFromKey(row.key, groups, 2, out);
    EXPECT_STREQ(out, row.text);
  }
  // Unknown texts and keys, and the catalogue-only presets, give nothing.
  for (const wchar_t* text : {L"", L"SonyPS5", L"Twitter MP4", L"YouTube 480p", L"ps5"}) {
    PresetKeyFromText(text, groups, 2, out);
    EXPECT_STREQ(out, L"") << std::wstring(text).c_str();
  }
  PresetTextFromKey(L"PS5", groups, 2, out);
  EXPECT_STREQ(out, L"");
  // The portable list offers no "Default".
  const ANPresetListEntry* portable[] = {kPortablePresetList};
  PresetKeyFromText(L"Default", portable, 1, out);
  EXPECT_STREQ(out, L"");
}

}  // namespace
