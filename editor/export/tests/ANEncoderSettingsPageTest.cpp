// The encoder settings page's rules: list texts read back, bit rates carried
// between formats and clamped, link texts, the size estimate, the free-space
// text, the lists by format and the remembered custom sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>

#include "export/ANEncoderSettingsPage.h"
#include "export/ANExportPresets.h"
#include "export/ANExportSettings.h"
#include "gen/LSettings.h"

namespace {

// One row of the table in FrameRateTextsRead. The rate and the two flags count only where reads is
// true, so the refused rows just fill them with 0 and false. The fault text is printed when the
// row fails.
struct FrameRateCase {
  const wchar_t* text;
  bool reads;
  double rate;
  bool forceFixed;
  bool fixedGiven;
  const char* fault;
};

// Runs the texts of the frame rate list through ParseFrameRateText. What decides is the wording
// before the number (constant, variable or neither), a number above 0 and the unit "fps" right
// after it. Of a variable text's two numbers the maximum is the rate: "Min 12.5fps, Max 25fps"
// reads as 25.
TEST(EncoderSettingsRules, FrameRateTextsRead) {
  const FrameRateCase cases[] = {
      {L"Constant 15fps", true, 15, true, true, "a plain constant entry"},
      {L"Constant 29.97fps [TV NTSC]", true, 29.97, true, true, "the description after the rate is ignored"},
      {L"Constant 29.970fps", true, 29.97, true, true, "a custom constant entry"},
      {L"Auto Match Content (23.976fps)", true, 23.976, true, true, "the source's rate is constant"},
      {L"Variable Frame Rate (Min 12.5fps, Max 25fps)", true, 25, false, true, "a variable rate uses its maximum"},
      {L"Variable (Smart Max 45fps)", true, 45, false, true, "the smart maximum"},
      {L"30fps", true, 30, false, false, "a bare rate leaves the fixed flag alone"},
      {L"Custom", false, 0, false, false, "the custom entry is no rate"},
      {L"29.97 NTSC - DV", false, 0, false, false, "the DV entries are read by index, not as text"},
      {L"Constant fps", false, 0, false, false, "no number"},
      {L"Constant 0fps", false, 0, false, false, "a rate of 0 would divide by zero in the encoders"},
      {L"Constant -5fps", false, 0, false, false, "a negative rate"},
      {L"Constant 25", false, 0, false, false, "the unit must follow the number"},
      {L"", false, 0, false, false, "empty"},
  };
  for (const FrameRateCase& c : cases) {
    ANFrameRateChoice choice;
    // No accepted text can give -1, so finding it again after a refusal shows that the parser did
    // not write a rate before it gave up.
    choice.rate = -1;
    // An ASSERT, because the checks further down would otherwise read a choice that was never
    // filled in. The first row that reads wrongly ends the whole test.
    ASSERT_EQ(ParseFrameRateText(c.text, &choice), c.reads) << c.fault;
    if (!c.reads) {
      EXPECT_EQ(choice.rate, -1) << c.fault << ": a refused text leaves the choice alone";
      continue;
    }
    // Only the rounding of a decimal number is let through here: "29.97" and "29.970" must both
    // land on 29.97.
    EXPECT_NEAR(choice.rate, c.rate, 1e-9) << c.fault;
    EXPECT_TRUE(choice.changeFrameRate) << c.fault;
    EXPECT_EQ(choice.forceFixed, c.forceFixed) << c.fault;
    // fixedGiven tells whether the text spoke of constant or variable at all, and forceFixed has a
    // meaning only then. For "30fps" both are false, which must not be read as "variable".
    EXPECT_EQ(choice.fixedGiven, c.fixedGiven) << c.fault;
  }
  // A null text has to be turned down before anything is written, as the pointer for the result is
  // null here too.
  EXPECT_FALSE(ParseFrameRateText(nullptr, nullptr));
}

// The size stands either at the start of the text, with or without a description after it, or in
// brackets after the "Auto Match" words. In "Auto Match Content But Force 16:9 (1024 x 576)" the
// 16:9 comes first and must not be taken for the size. A side that is zero, negative, missing or
// as large as 70000 refuses the whole text.
TEST(EncoderSettingsRules, ResolutionTextsRead) {
  struct {
    const wchar_t* text;
    bool reads;
    int32_t width, height;
  } cases[] = {
      {L"1920 x 1080 - 1080p HD", true, 1920, 1080},
      {L"640 x 480", true, 640, 480},
      {L"720 x 576 PAL - DV", true, 720, 576},
      {L"Auto Match Content (1280 x 720)", true, 1280, 720},
      {L"Auto Match Content But Force 16:9 (1024 x 576)", true, 1024, 576},
      {L"Custom", false, 0, 0},
      {L"0 x 480", false, 0, 0},
      {L"-640 x 480", false, 0, 0},
      {L"70000 x 480", false, 0, 0},
      {L"640 x", false, 0, 0},
      {L"", false, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t width = -1, height = -1;
    ASSERT_EQ(ParseResolutionText(c.text, &width, &height), c.reads) << std::wstring(c.text).c_str();
    if (c.reads) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    } else {
      EXPECT_EQ(width, -1) << "a refused text leaves the size alone";
    }
  }
}

// A round trip: what FormatCustomFrameRate writes, ParseFrameRateText must read back, in both the
// constant and the variable form. This ties the two functions together, so a change to the wording
// of one needs the same change in the other.
TEST(EncoderSettingsRules, CustomFrameRatesReadBackAndSmartMaximum) {
  for (double rate : {1.0, 12.5, 23.976, 29.97, 59.94, 144.0}) {
    for (bool constant : {true, false}) {
      wchar_t text[128];
      FormatCustomFrameRate(text, 128, rate, constant);
      ANFrameRateChoice choice;
      ASSERT_TRUE(ParseFrameRateText(text, &choice)) << rate;
      // The text carries three decimals, so a rate can be off by at most half of the last one,
      // which is 0.0005.
      EXPECT_NEAR(choice.rate, rate, 0.0005);
      EXPECT_EQ(choice.forceFixed, constant);
    }
  }
  wchar_t text[128];
  // The minimum written is half the rate: 25 gives 12.500 and 25.000, each with three decimals.
  // The fixed list entry for the same rate is worded "Min 12.5fps, Max 25fps", so the two are
  // different strings that read as the same rate.
  FormatCustomFrameRate(text, 128, 25, false);
  EXPECT_STREQ(text, L"Variable Frame Rate (Min 12.500fps, Max 25.000fps)");

  const struct {
    double source, smart;
  } smart[] = {{10, 15}, {25, 38}, {29.97, 45}, {24, 36}, {40, 60}, {50, 60}, {120, 60}};
  // The expected values are one and a half times the source, rounded to a whole number and held at
  // 60: 25 gives 37.5 and so 38, 29.97 gives 44.955 and so 45, while 50 would give 75 and stops at
  // 60.
  for (const auto& c : smart) EXPECT_EQ(SmartMaximumFrameRate(c.source), c.smart) << c.source;
}

// A record of the format with its defaults (a section that is never loaded).
LVideoOutputSettings Record(int32_t format) { return LVideoOutputSettings(format, L"EncoderPageTest"); }

// Each row fills a record of the old format, takes its rates with TakeCarriedBitrates and puts
// them into a fresh record of the new format with PutCarriedBitrates. As the new record starts
// from its defaults, a rate that was not carried shows up as the default.
TEST(EncoderSettingsRules, BitRatesCarriedAndClamped) {
  // The row sets and checks through functions, because the formats keep their rates in different
  // fields: video.bitrateKbps, mpgAverageKbps, gp3AverageKbps, aviMpeg4.bitrateKbps, or
  // wmVideoBitrate, which counts bit/s instead of kbit/s.
  struct CarryCase {
    const char* fault;
    int32_t from;
    std::function<void(LVideoOutputSettings&)> setFrom;
    int32_t to;
    // Handed on to PutCarriedBitrates. It matters to Windows Media, where the rows expect wmFormat
    // 1 with it and 0 without.
    bool asf;
    std::function<void(const LVideoOutputSettings&)> check;
  };
  const CarryCase cases[] = {
      {"MP4 8,192/10,240 to FLV: the maximum is cut to FLV's 9,000, the average stays below it", L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video.bitrateKbps = 8192;
         s.maxVideoBitrateKbps = 10240;
         s.audio.bitrateKbps = 192;
       },
       L_OUTPUT_FLV, false,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.maxVideoBitrateKbps, 9000);
         EXPECT_EQ(s.video.bitrateKbps, 8192);
         EXPECT_EQ(s.audio.bitrateKbps, 192);
       }},
      {"an average above the new maximum comes down to it", L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video.bitrateKbps = 20000;
         s.maxVideoBitrateKbps = 30000;
       },
       L_OUTPUT_MPEG, false,
       [](const LVideoOutputSettings& s) {
         // The maximum of 30,000 is cut to MPEG's 9,000, and the average of 20,000, which may not
         // lie above the maximum, follows it down to the same value.
         EXPECT_EQ(s.mpgMaximumKbps, 9000);
         EXPECT_EQ(s.mpgAverageKbps, 9000);
       }},
      {"100 kbps into Windows Media becomes its floor of 512,000 bit/s", L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) { s.video.bitrateKbps = 100; }, L_OUTPUT_WINDOWS_MEDIA, false,
       [](const LVideoOutputSettings& s) {
         // 100 kbit/s are 100,000 bit/s, below the floor. The unit has to be changed before the
         // floor is applied, or 100 and 512,000 would be compared in different units.
         EXPECT_EQ(s.wmVideoBitrate, 512000);
         EXPECT_EQ(s.wmFormat, 0);
       }},
      {"80,000 kbps into Windows Media is cut to 50,000,000 bit/s and .asf sets its format", L_OUTPUT_MKV,
       [](LVideoOutputSettings& s) { s.video.bitrateKbps = 80000; }, L_OUTPUT_WINDOWS_MEDIA, true,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.wmVideoBitrate, 50000000);
         EXPECT_EQ(s.wmFormat, 1);
       }},
      {"Windows Media's bit/s become kbit/s in MP4", L_OUTPUT_WINDOWS_MEDIA,
       [](LVideoOutputSettings& s) { s.wmVideoBitrate = 2000000; }, L_OUTPUT_MP4, false,
       [](const LVideoOutputSettings& s) { EXPECT_EQ(s.video.bitrateKbps, 2000); }},
      {"a tiny average is raised to 24 and the maximum with it", L_OUTPUT_MPEG,
       [](LVideoOutputSettings& s) {
         s.mpgAverageKbps = 8;
         s.mpgMaximumKbps = 10;
         s.mpgAudioKbps = 128;
       },
       L_OUTPUT_MOV, false,
       [](const LVideoOutputSettings& s) {
         // Raising the average from 8 to 24 would leave it above the maximum of 10, so the maximum
         // has to rise as well. The audio rate of 128 has no part in this and passes through
         // unchanged.
         EXPECT_EQ(s.video.bitrateKbps, 24);
         EXPECT_EQ(s.maxVideoBitrateKbps, 24);
         EXPECT_EQ(s.audio.bitrateKbps, 128);
       }},
      {"3GP's AMR rate (bit/s) is not carried as kbit/s", L_OUTPUT_3GP,
       [](LVideoOutputSettings& s) {
         s.gp3SoundCodec = L_CODEC_AMR_NB;
         s.gp3AudioBitrate = 10200;
         s.gp3AverageKbps = 512;
         s.gp3MaximumKbps = 768;
       },
       L_OUTPUT_MP4, false,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.video.bitrateKbps, 512);
         EXPECT_EQ(s.maxVideoBitrateKbps, 768);
         // Carried over as it stands, 10200 would mean 10,200 kbit/s of sound. The expected value
         // comes from a fresh record, so this check holds whatever MP4's default audio rate is.
         EXPECT_EQ(s.audio.bitrateKbps, Record(L_OUTPUT_MP4).audio.bitrateKbps);
       }},
      {"into 3GP the limit is 2,500", L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video.bitrateKbps = 4000;
         s.maxVideoBitrateKbps = 8000;
       },
       L_OUTPUT_3GP, false,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.gp3MaximumKbps, 2500);
         EXPECT_EQ(s.gp3AverageKbps, 2500);
       }},
      {"AVI has no maximum: its average alone is cut to 80,000, the others keep their own maximum", L_OUTPUT_MKV,
       [](LVideoOutputSettings& s) {
         s.video.bitrateKbps = 90000;
         s.maxVideoBitrateKbps = 95000;
         s.audio.bitrateKbps = 256;
       },
       L_OUTPUT_AVI, false,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.aviMpeg4.bitrateKbps, 80000);
         EXPECT_EQ(s.aviAudioBitrateKbps, 256);
       }},
      {"from AVI the old maximum of the new format stays (nothing to carry)", L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) { s.aviMpeg4.bitrateKbps = 3000; }, L_OUTPUT_MP4, false,
       [](const LVideoOutputSettings& s) {
         EXPECT_EQ(s.video.bitrateKbps, 3000);
         // AVI gives an average but no maximum, so only the average is replaced and the maximum
         // must still equal that of an untouched MP4 record.
         EXPECT_EQ(s.maxVideoBitrateKbps, Record(L_OUTPUT_MP4).maxVideoBitrateKbps);
       }},
      {"a format without rates (GIF) carries nothing and takes nothing", L_OUTPUT_GIF, [](LVideoOutputSettings&) {},
       L_OUTPUT_WEBM, false,
       [](const LVideoOutputSettings& s) { EXPECT_EQ(s.video.bitrateKbps, Record(L_OUTPUT_WEBM).video.bitrateKbps); }},
  };
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.fault);
    LVideoOutputSettings from = Record(c.from);
    c.setFrom(from);
    const ANCarriedBitrates carried = TakeCarriedBitrates(from);
    LVideoOutputSettings to = Record(c.to);
    // The carried rates are a value of their own between the two records, so neither format needs
    // to know the fields of the other.
    PutCarriedBitrates(&to, carried, c.asf);
    c.check(to);
  }
  const struct {
    int32_t format, limit;
  } limits[] = {{L_OUTPUT_AVI, 80000}, {L_OUTPUT_MPEG, 9000}, {L_OUTPUT_3GP, 2500},  {L_OUTPUT_FLV, 9000},
                {L_OUTPUT_SWF, 9000},  {L_OUTPUT_RM, 9000},   {L_OUTPUT_MP4, 80000}, {L_OUTPUT_MOV, 80000},
                {L_OUTPUT_MKV, 80000}, {L_OUTPUT_GIF, 0}};
  // A limit of 0 stands for a format without a bit rate, such as GIF. Windows Media is not in this
  // table: its bounds are in bit/s and are covered by the rows that carry rates into it.
  for (const auto& l : limits) EXPECT_EQ(BitrateLimitKbps(l.format), l.limit) << l.format;
}

// The link names a quality step only where the codec in use has a quality scale and the scale is
// switched on. Otherwise it falls back to the format's own text, and formats without such a text
// share "Video Output Options".
TEST(EncoderSettingsRules, AdvancedLinkTexts) {
  struct LinkCase {
    int32_t format;
    std::function<void(LVideoOutputSettings&)> set;
    const wchar_t* text;
  };
  const LinkCase cases[] = {
      {L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video = {true, 0};
       },
       L"Very Low Quality / Smallest Filesize"},
      {L_OUTPUT_MKV,
       [](LVideoOutputSettings& s) {
         s.video = {true, 4};
       },
       L"High Quality / Larger Filesize"},
      {L_OUTPUT_WEBM,
       [](LVideoOutputSettings& s) {
         // An index of 9 lies beyond the named steps and has to end in the neutral text, not in a
         // read past the end of them.
         s.video = {true, 9};
       },
       L"Default Quality / Filesize"},
      {L_OUTPUT_MP4, [](LVideoOutputSettings& s) { s.video.useQualityScale = false; },
       L"MP4 Encoding Settings / Custom"},
      {L_OUTPUT_OGG, [](LVideoOutputSettings& s) { s.video.useQualityScale = false; },
       L"OGG Encoding Settings / Custom"},
      {L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         // For AVI the quality step shows only with aviType 0 and aviFfmpegType 2, where aviH264
         // holds the scale. The two rows after this one switch on the scale in aviMpeg4 and still
         // get the "Custom" text.
         s.aviType = 0;
         s.aviFfmpegType = 2;
         s.aviH264 = {true, 2};
       },
       L"Medium Quality / Average Filesize"},
      {L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         s.aviType = 0;
         s.aviFfmpegType = 1;
         s.aviMpeg4 = {true, 2};
       },
       L"AVI Encoding Settings / Custom"},
      {L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         s.aviType = 1;
         s.aviMpeg4 = {true, 2};
       },
       L"AVI Encoding Settings / Custom"},
      {L_OUTPUT_3GP,
       [](LVideoOutputSettings& s) {
         // 3GP looks at the scale that belongs to its codec: gp3Mpeg4 for MPEG-4. With H.263, in
         // the next row, the text is always the custom one.
         s.gp3VideoCodec = L_CODEC_MPEG4;
         s.gp3Mpeg4 = {true, 1};
       },
       L"Low Quality / Smaller Filesize"},
      {L_OUTPUT_3GP, [](LVideoOutputSettings& s) { s.gp3VideoCodec = L_CODEC_H263; },
       L"3GP Encoding Settings / Custom"},
      {L_OUTPUT_WINDOWS_MEDIA, [](LVideoOutputSettings&) {}, L"Windows Media Encoding Settings"},
      {L_OUTPUT_MPEG, [](LVideoOutputSettings&) {}, L"MPEG Encoding Settings"},
      {L_OUTPUT_GIF, [](LVideoOutputSettings&) {}, L"GIF Encoding Settings"},
      {L_OUTPUT_APNG, [](LVideoOutputSettings&) {}, L"Video Output Options"},
      {L_OUTPUT_DV, [](LVideoOutputSettings&) {}, L"Video Output Options"},
  };
  for (const LinkCase& c : cases) {
    LVideoOutputSettings s = Record(c.format);
    c.set(s);
    EXPECT_STREQ(AdvancedOptionsLinkText(s), c.text) << c.format;
  }
}

// Two formulas are at work. Formats with a bit rate give kbps x ms / 8,192,000, which is 1000 ms a
// second, 8 bits a byte and 1024 KB a MB. The others go by the picture: rate x factor x pixels x
// ms / 1,073,741,824. A duration of 8192 ms makes the first easy to follow, as 10,000 kbps then
// come to exactly 10 MB.
TEST(EncoderSettingsRules, SizeEstimates) {
  struct EstimateCase {
    const char* what;
    int32_t format;
    std::function<void(LVideoOutputSettings&)> set;
    int32_t width, height;
    double rate;
    int64_t durationMs;
    double megabytes;
  };
  const EstimateCase cases[] = {
      {"60 s at 1,024 + 192 kbps: 8.91 MB", L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video.useQualityScale = false;
         s.video.bitrateKbps = 1024;
         s.audio.bitrateKbps = 192;
       },
       1280, 720, 30, 60000, 1216.0 * 60000 / 8192000},
      {"10 s of 320 x 240 GIF at 15 fps: 5.90 MB", L_OUTPUT_GIF, [](LVideoOutputSettings&) {}, 320, 240, 15, 10000,
       15 * 0.55 * 76800 * 10000 / 1073741824.0},
      {"quality index 4 counts 10,000 kbps", L_OUTPUT_MKV,
       [](LVideoOutputSettings& s) {
         // The expected total is the 10,000 of the quality step alone: on the quality scale no
         // audio rate is added to it, unlike in the first row, where 1,024 and 192 make 1,216.
         s.video = {true, 4};
       },
       640, 480, 25, 8192, 10000.0 * 8192 / 8192000},
      {"quality index above 4 counts as 4", L_OUTPUT_WEBM,
       [](LVideoOutputSettings& s) {
         s.video = {true, 7};
       },
       640, 480, 25, 8192, 10000.0 * 8192 / 8192000},
      {"MPEG: mean of average and maximum plus audio", L_OUTPUT_MPEG,
       [](LVideoOutputSettings& s) {
         // The mean of 4,000 and 8,000 is 6,000, and the 192 of the sound make it 6,192.
         s.mpgAverageKbps = 4000;
         s.mpgMaximumKbps = 8000;
         s.mpgAudioKbps = 192;
       },
       720, 576, 25, 1000, 6192.0 * 1000 / 8192000},
      {"3GP H.263 without custom rates: 6,000 kbps", L_OUTPUT_3GP,
       [](LVideoOutputSettings& s) {
         s.gp3VideoCodec = L_CODEC_H263;
         s.gp3CustomBitrate = false;
       },
       352, 288, 15, 8192, 6000.0 * 8192 / 8192000},
      {"3GP MPEG-4 by quality 2: 2,000 kbps", L_OUTPUT_3GP,
       [](LVideoOutputSettings& s) {
         s.gp3VideoCodec = L_CODEC_MPEG4;
         s.gp3Mpeg4 = {true, 2};
       },
       352, 288, 15, 8192, 2000.0 * 8192 / 8192000},
      {"AVI HuffYUV: 250,000 kbps", L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         s.aviType = 0;
         s.aviFfmpegType = 1;
       },
       640, 480, 25, 8192, 250000.0 * 8192 / 8192000},
      {"AVI through Cinepak by its moniker", L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         // The compressor is told by the end of the moniker. The row after next has the same text
         // up to the backslash and another name behind it, and must come out as 0.
         s.aviType = 1;
         wcscpy(s.aviMoniker, L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\cvid");
       },
       640, 480, 25, 8192, 27000.0 * 8192 / 8192000},
      {"an unknown compressor estimates nothing", L_OUTPUT_AVI,
       [](LVideoOutputSettings& s) {
         s.aviType = 1;
         wcscpy(s.aviMoniker, L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\other");
       },
       640, 480, 25, 8192, 0},
      {"Windows Media: its bit/s in kbit/s", L_OUTPUT_WINDOWS_MEDIA,
       [](LVideoOutputSettings& s) { s.wmVideoBitrate = 4096000; }, 640, 480, 25, 8192, 4096.0 * 8192 / 8192000},
      {"RealMedia by the picture, factor 0.02", L_OUTPUT_RM, [](LVideoOutputSettings&) {}, 640, 480, 30, 1000,
       30 * 0.02 * 640 * 480 * 1000 / 1073741824.0},
      {"DV by the picture, factor 0.38", L_OUTPUT_DV, [](LVideoOutputSettings&) {}, 720, 576, 25, 1000,
       25 * 0.38 * 720 * 576 * 1000 / 1073741824.0},
      {"APNG by its own size, not the list's", L_OUTPUT_APNG,
       [](LVideoOutputSettings& s) {
         // The list's 1920 x 1080 is passed in but must not count: 10 x 1.3 x 100 x 50 pixels over
         // one second is about 0.06 MB, whereas the list's size would give some 25 MB.
         s.width = 100;
         s.height = 50;
       },
       1920, 1080, 10, 1000, 10 * 1.3 * 100 * 50 * 1000 / 1073741824.0},
      {"a negative duration estimates nothing", L_OUTPUT_GIF, [](LVideoOutputSettings&) {}, 320, 240, 15, -5000, 0},
  };
  for (const EstimateCase& c : cases) {
    LVideoOutputSettings s = Record(c.format);
    c.set(s);
    EXPECT_NEAR(EstimateFileSize(s, c.width, c.height, c.rate, c.durationMs), c.megabytes, 1e-9) << c.what;
  }

  const struct {
    double megabytes;
    const wchar_t* text;
  } texts[] = {{1216.0 * 60000 / 8192000, L"8.91MB"},
               {15 * 0.55 * 76800 * 10000 / 1073741824.0, L"5.90MB"},
               {1024, L"1024.00MB"},
               {1536, L"1.50GB"}};
  for (const auto& t : texts) {
    wchar_t text[64];
    // The text changes to GB only above 1024 MB, so exactly 1024 still reads "1024.00MB" and 1536
    // becomes 1536 / 1024 = "1.50GB".
    FormatEstimateText(text, 64, t.megabytes);
    EXPECT_STREQ(text, t.text);
  }
}

// Above 1024 MB the free space is shown in whole gigabytes with a ".0" after them: 2560 / 1024 is
// 2.5 and reads "2.0GB", 200000 / 1024 is 195.3 and reads "195.0GB". Of the folder only the root
// is named, a drive with its letter as typed or a server with its share, and "device" where there
// is no root.
TEST(EncoderSettingsRules, FreeSpaceAndTheLowDiskQuestion) {
  const struct {
    double megabytes;
    const wchar_t* folder;
    const wchar_t* text;
  } cases[] = {
      {500, L"C:\\users\\me\\Videos", L"500MB free on C:\\"},
      {1024, L"D:\\", L"1024MB free on D:\\"},
      {2560, L"e:\\out", L"2.0GB free on e:\\"},
      {200000, L"\\\\server\\share\\films", L"195.0GB free on \\\\server\\share\\"},
      {700, L"\\", L"700MB free on device"},
      {700, L"", L"700MB free on device"},
  };
  for (const auto& c : cases) {
    wchar_t text[300];
    FormatFreeSpaceText(text, 300, c.megabytes, c.folder);
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_TRUE(IsLowOnDiskSpace(200, 500)) << "three times 200 MB does not fit in 500 MB";
  EXPECT_FALSE(IsLowOnDiskSpace(150, 500)) << "three times 150 MB fits";
  // Any estimate is larger than -1, so the unknown value has to be sorted out before the
  // comparison, or the question would come up every time.
  EXPECT_FALSE(IsLowOnDiskSpace(1e9, -1)) << "an unknown free space asks nothing";
}

// Makes one string of a list, so that a single comparison covers its texts, their order and their
// number. The bar after each entry also marks where it ends, so searching for a text with its bar
// cannot match a longer entry that only starts that way.
std::wstring Joined(const ANEncoderListTexts& list) {
  std::wstring all;
  for (int i = 0; i < list.count; ++i) all += std::wstring(list.texts[i]) + L"|";
  return all;
}

TEST(EncoderSettingsRules, ListsByFormat) {
  const std::wstring r1 = Joined(ResolutionListTexts(L_OUTPUT_MP4, false));
  const std::wstring r2 = Joined(ResolutionListTexts(L_OUTPUT_RM, false));
  EXPECT_NE(r1.find(L"3840 x 2160 - 2160p (4K)|"), std::wstring::npos);
  EXPECT_EQ(r2.find(L"3840"), std::wstring::npos) << "RealMedia offers no 3840-wide size";
  EXPECT_EQ(Joined(ResolutionListTexts(L_OUTPUT_AVI, false)), r1);
  EXPECT_EQ(Joined(ResolutionListTexts(L_OUTPUT_MP4, true)), L"320 x 240|480 x 320|1024 x 768|");
  EXPECT_EQ(Joined(ResolutionListTexts(L_OUTPUT_DV, false)), L"720 x 480 NTSC - DV|720 x 576 PAL - DV|");
  EXPECT_EQ(Joined(FrameRateListTexts(L_OUTPUT_DV, true)), L"29.97 NTSC - DV|25.00 PAL - DV|");
  // MP4 has variable rates in its ordinary list, as the check after this loop shows, and loses
  // them only in the portable variant. AVI and MPEG have none in the ordinary list either.
  for (const auto& [format, portable] : {std::pair{L_OUTPUT_AVI, false}, {L_OUTPUT_MPEG, false}, {L_OUTPUT_MP4, true}})
    EXPECT_EQ(Joined(FrameRateListTexts(format, portable)).find(L"Variable"), std::wstring::npos)
        << format << ": constant rates only";
  const ANEncoderListTexts f2 = FrameRateListTexts(L_OUTPUT_MP4, false);
  EXPECT_STREQ(f2.texts[f2.count - 1], L"Variable Frame Rate (Min 30fps, Max 60fps)");
  // Every listed entry reads back, so that no choice of the lists is refused.
  for (int32_t format : {L_OUTPUT_MP4, L_OUTPUT_AVI, L_OUTPUT_RM})
    for (bool portable : {false, true}) {
      // DV is left out of these loops on purpose: its rate entries, such as "29.97 NTSC - DV", are
      // refused by ParseFrameRateText and are taken by their index.
      const ANEncoderListTexts sizes = ResolutionListTexts(format, portable);
      const ANEncoderListTexts rates = FrameRateListTexts(format, portable);
      for (int i = 0; i < sizes.count; ++i) {
        int32_t w, h;
        EXPECT_TRUE(ParseResolutionText(sizes.texts[i], &w, &h)) << std::wstring(sizes.texts[i]).c_str();
      }
      for (int i = 0; i < rates.count; ++i) {
        ANFrameRateChoice choice;
        EXPECT_TRUE(ParseFrameRateText(rates.texts[i], &choice)) << std::wstring(rates.texts[i]).c_str();
      }
    }
}

TEST(EncoderSettingsRules, FormatLists) {
  const wchar_t* extensions[32];
  // The first argument asks for the lossless list and the second names the source's extension,
  // which does not matter here. The result is the number of entries written to the array.
  const int count = EncoderFormatExtensions(false, nullptr, extensions, 32);
  std::wstring all;
  for (int i = 0; i < count; ++i) {
    all += std::wstring(extensions[i]) + L"|";
    EXPECT_GE(FormatIdFromExtension(extensions[i]), 0) << "every offered extension names a format";
  }
  EXPECT_EQ(all, L".3gp|.avi|.dv|.flv|.gif|.apng|.mkv|.mov|.mp4|.mpg|.ogv|.rm|.swf|.webm|")
      << "Windows Media is left out without its runtime";

  const struct {
    // What a lossless export may be written to depends on the source: .avi offers itself and three
    // more, .mp4 and .mkv offer three without .avi. The capitals in ".MP4" must make no
    // difference, and a source that fits nothing, or none at all, gives an empty list.
    const wchar_t* source;
    const wchar_t* list;
  } lossless[] = {{L".avi", L".avi|.mkv|.mov|.mp4|"},
                  {L".MP4", L".mkv|.mov|.mp4|"},
                  {L".mkv", L".mkv|.mov|.mp4|"},
                  {L".webm", L""},
                  {L"", L""}};
  for (const auto& c : lossless) {
    const int n = EncoderFormatExtensions(true, c.source, extensions, 32);
    std::wstring list;
    for (int i = 0; i < n; ++i) list += std::wstring(extensions[i]) + L"|";
    EXPECT_EQ(list, c.list) << std::wstring(c.source).c_str();
  }
  // With room for 3 the function stops at 3 and returns that number, not the 14 it could offer, so
  // a caller may use the result as its loop bound.
  EXPECT_EQ(EncoderFormatExtensions(false, nullptr, extensions, 3), 3) << "never more than the room";
}

TEST(EncoderSettingsRules, RememberedCustomSizes) {
  ANCustomSizes sizes;
  for (int i = 1; i <= 6; ++i) RememberCustomSize(&sizes, 100 * i, 10 * i);
  ASSERT_EQ(sizes.count, 5);
  EXPECT_EQ(sizes.width[0], 600) << "the newest first";
  EXPECT_EQ(sizes.width[4], 200) << "the sixth pushed the oldest (100 x 10) out";
  // Before this call the list runs 600, 500, 400, 300, 200. The 400 is taken out of the middle and
  // put in front, which shifts only the two entries before it, and the count stays at 5.
  RememberCustomSize(&sizes, 400, 40);
  const int32_t order[] = {400, 600, 500, 300, 200};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sizes.width[i], order[i]) << "a listed size moves to the front, once";
  ASSERT_EQ(sizes.count, 5);

  SaveCustomSizes(sizes);
  ANCustomSizes read;
  LoadCustomSizes(&read);
  ASSERT_EQ(read.count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(read.width[i], sizes.width[i]);
    EXPECT_EQ(read.height[i], sizes.height[i]);
  }
  // A damaged pair ends the list there.
  WriteSettingInt(L"ExportDialog", L"CustomHeight3", -7);
  LoadCustomSizes(&read);
  // The bad height belongs to the third pair, as the stored names count from 1. The first two
  // pairs remain, and the fourth and fifth are dropped although they are sound, so that the list
  // has no gap.
  EXPECT_EQ(read.count, 2);
  // Saving an empty list has to take back the pairs stored before. The load after it goes into a
  // list that still holds two entries, so it must also reset the count.
  SaveCustomSizes(ANCustomSizes());
  LoadCustomSizes(&read);
  EXPECT_EQ(read.count, 0);
}

}  // namespace

// ---- the page in a hidden host window ---------------------------------------

namespace {

// Stands in for both partners of the page, the owner that hears of format changes and the source
// that is asked about lossless export. It notes what it was told and answers with allowLossless,
// so a test can steer the page without a wizard around it.
class RecordingOwner : public ANEncoderSettingsPageOwner, public ANEncoderLosslessSource {
 public:
  void OnEncoderFormatChanged(const wchar_t* extension) override { last = extension; }
  bool AllowsLosslessExport(ANExportSettings* asked) override {
    ++questions;
    // Notes the values at the moment of the question and does not keep the pointer, so the page
    // may pass a temporary. The -2 is not a format id and also differs from the -1 of "no format",
    // so it marks a null argument or a question never asked.
    askedFormat = asked ? asked->output.formatId : -2;
    askedMode = asked ? asked->losslessMode : -2;
    return allowLossless;
  }
  // Differs from the empty string the page reports when no format is chosen, so a test can tell
  // "told of no format" from "never told".
  std::wstring last = L"(none)";
  bool allowLossless = false;
  int questions = 0, askedFormat = -2, askedMode = -2;
};

// A page on "ComputerPresets" inside a hidden popup, over export settings
// whose output carries the given format (-1: none).
struct PageFixture {
  explicit PageFixture(int32_t format, int32_t type = AN_EXPORT_VIDEO_FILE,
                       const std::function<void(LVideoOutputSettings&)>& set = nullptr) {
    // Both sections are emptied first, because the page reads its stored choices from them and
    // values left by another test would change what it shows.
    DeleteSettingsSection(L"ExportDialog");
    DeleteSettingsSection(L"VideoOutput");
    // The film's length in milliseconds, which the page's estimate uses: the tests count on 60 s.
    WriteSetting(L"ExportDialog", L"ExportedVideoDuration", L"60000");
    settings.type = type;
    if (format >= 0) {
      settings.output.SetFormat(format, L_VIDEO_OUTPUT_SECTION);
      // Runs after SetFormat, so the test's own values lie on top of what the format brings and
      // are in place before the page is created.
      if (set) set(settings.output);
    }
    // A popup without WS_VISIBLE, so nothing appears on the screen, and of a system class, so none
    // needs registering.
    host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    page = CreateEncoderSettingsPage(type == AN_EXPORT_PORTABLE ? L"PortablePresets" : L"ComputerPresets", &settings,
                                     &owner, &owner);
    RECT rect = {0, 0, 600, 400};
    // A constructor cannot use the ASSERT macros, so the result is kept here. Each test has to
    // check it before it touches the page, whose window may be missing otherwise.
    created = host && page->Create(host, rect);
    // The format change the page posts to its owner.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  // The page saves the formats it leaves into "VideoOutput": nothing of it
  // stays for the tests after this one.
  ~PageFixture() {
    // The order matters: destroying the window still sends messages to the page, so its window
    // goes before the object, and the host, as the parent, goes after both. The settings are
    // cleared last, once the page can no longer save anything into them.
    if (page && page->Window()) DestroyWindow(page->Window());
    delete page;
    if (host) DestroyWindow(host);
    DeleteSettingsSection(L"ExportDialog");
    DeleteSettingsSection(L"VideoOutput");
  }
  HWND Combo(UINT id) const { return GetDlgItem(page->Window(), id); }
  // Selects the entry of the text as the user does (CBN_SELCHANGE).
  bool Choose(UINT id, const wchar_t* text) const {
    // The -1 makes the search start at the first entry. A text that is not listed returns false,
    // so an ASSERT_TRUE around Choose also checks that the entry is on offer.
    const LRESULT index = SendMessageW(Combo(id), CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text));
    if (index == CB_ERR) return false;
    // CB_SETCURSEL changes the selection without telling the parent, so the notification is sent
    // by hand afterwards, when the page can already read the new selection. Both are sent and not
    // posted, so the page has finished reacting when Choose returns.
    SendMessageW(Combo(id), CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(page->Window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(Combo(id)));
    return true;
  }
  std::wstring Selected(UINT id) const {
    wchar_t text[260] = {};
    const LRESULT index = SendMessageW(Combo(id), CB_GETCURSEL, 0, 0);
    // With nothing selected the index is CB_ERR, which is negative, and the text stays empty. The
    // tests use that to see that no format is chosen.
    if (index >= 0) SendMessageW(Combo(id), CB_GETLBTEXT, WPARAM(index), LPARAM(text));
    return text;
  }
  int Count(UINT id) const { return int(SendMessageW(Combo(id), CB_GETCOUNT, 0, 0)); }
  std::wstring Text(UINT id) const {
    wchar_t text[260] = {};
    GetDlgItemTextW(page->Window(), id, text, 260);
    return text;
  }

  ANExportSettings settings;
  RecordingOwner owner;
  HWND host = nullptr;
  // Owned by the fixture and deleted in its destructor body. The settings and the owner, which the
  // page points to, are members and so outlive it.
  EncoderSettingsPage* page = nullptr;
  bool created = false;
};

}  // namespace

TEST(EncoderSettingsPage, OpensOnTheExportSettingsOutput) {
  PageFixture mp4(L_OUTPUT_MP4, AN_EXPORT_VIDEO_FILE, [](LVideoOutputSettings& s) {
    s.resize = true;
    s.width = 1280;
    s.height = 720;
    s.changeFrameRate = true;
    s.frameRate = 25;
  });
  ASSERT_TRUE(mp4.created);
  EXPECT_EQ(mp4.Selected(AN_ENC_FORMAT), L".mp4");
  EXPECT_EQ(mp4.owner.last, L".mp4") << "the owner hears the format once the page is up";
  EXPECT_EQ(mp4.page->Settings().width, 1280) << "the page copies the export's output settings";
  EXPECT_EQ(mp4.Selected(AN_ENC_RESOLUTION), L"1280 x 720 - 720p") << "the lists show them before any preset";
  // The settings hold 25 fps without forceFixedFrameRate, so the page picks the variable entry
  // whose maximum is 25 and not "Constant 25fps".
  EXPECT_EQ(mp4.Selected(AN_ENC_FRAME_RATE), L"Variable Frame Rate (Min 12.5fps, Max 25fps)");
  EXPECT_NE(mp4.Text(AN_ENC_ESTIMATE), L"") << "so the estimate reads them";
  EXPECT_EQ(mp4.settings.losslessMode, 0) << "a video file may be lossless";

  PageFixture none(L_OUTPUT_NONE, AN_EXPORT_PORTABLE);
  ASSERT_TRUE(none.created);
  EXPECT_EQ(none.Selected(AN_ENC_FORMAT), L"");
  EXPECT_EQ(none.owner.last, L"");
  EXPECT_EQ(none.Selected(AN_ENC_RESOLUTION), L"320 x 240") << "the portable variant's own list";
  // In these tests mode 1 has lossless on and mode 2 has it off. The page itself sets 2 for an
  // export type that cannot be lossless.
  EXPECT_EQ(none.settings.losslessMode, 2) << "a portable export is never lossless";
}

// One page goes from MP4 through FLV, MPEG, DV, MKV and 3GP back to MP4. Each step builds on what
// the one before left behind, so the steps cannot be reordered or dropped singly.
TEST(EncoderSettingsPage, FormatChangesCarryRatesAndRefillTheLists) {
  PageFixture page(L_OUTPUT_MP4, AN_EXPORT_VIDEO_FILE, [](LVideoOutputSettings& s) {
    s.video.useQualityScale = false;
    s.video.bitrateKbps = 8192;
    s.maxVideoBitrateKbps = 10240;
  });
  ASSERT_TRUE(page.created);
  // A named preset (or none) shown: the old format's rates carry over.
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".flv"));
  EXPECT_EQ(page.page->Settings().formatId, L_OUTPUT_FLV);
  EXPECT_EQ(page.page->Settings().maxVideoBitrateKbps, 9000) << "FLV's limit";
  EXPECT_EQ(page.page->Settings().video.bitrateKbps, 8192);
  EXPECT_EQ(page.owner.last, L".flv");
  EXPECT_EQ(page.Text(AN_ENC_ADVANCED_LINK), AdvancedOptionsLinkText(page.page->Settings()));
  // This size is picked here to be followed through the next formats: MPEG lists it too, DV does
  // not, and MKV has to bring it back.
  ASSERT_TRUE(page.Choose(AN_ENC_RESOLUTION, L"1280 x 720 - 720p"));

  // "Custom" shown: the new format keeps its own rates.
  if (SendMessageW(page.Combo(AN_ENC_PRESET), CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(L"Custom")) == CB_ERR)
    SendMessageW(page.Combo(AN_ENC_PRESET), CB_ADDSTRING, 0, LPARAM(L"Custom"));
  // Set without CBN_SELCHANGE, so the page does not react yet. It finds "Custom" showing when the
  // format changes next, and that decides whether the rates are carried.
  SendMessageW(page.Combo(AN_ENC_PRESET), CB_SETCURSEL,
               SendMessageW(page.Combo(AN_ENC_PRESET), CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(L"Custom")), 0);
  LVideoOutputSettings storedMpeg(L_OUTPUT_MPEG, L_VIDEO_OUTPUT_SECTION);
  // The comparison values are read from the same section the page uses, and before the change, so
  // they are what the page finds for MPEG when nothing is carried.
  storedMpeg.Load(L_OUTPUT_MPEG);
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".mpg"));
  EXPECT_EQ(page.page->Settings().mpgAverageKbps, storedMpeg.mpgAverageKbps) << "nothing carried under Custom";
  EXPECT_EQ(page.page->Settings().mpgMaximumKbps, storedMpeg.mpgMaximumKbps);
  EXPECT_EQ(page.Selected(AN_ENC_RESOLUTION), L"1280 x 720 - 720p") << "MPEG's lists keep the size";
  EXPECT_EQ(page.Count(AN_ENC_FRAME_RATE), 9) << "MPEG: eight constant rates and Custom";

  // To DV: the two systems, the rate following the size.
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".dv"));
  EXPECT_EQ(page.Count(AN_ENC_RESOLUTION), 2);
  EXPECT_FALSE(IsWindowVisible(page.Combo(AN_ENC_ADVANCED_LINK)) && IsWindowVisible(page.page->Window()))
      << "DV has no advanced options";
  ASSERT_TRUE(page.Choose(AN_ENC_RESOLUTION, L"720 x 576 PAL - DV"));
  // Only the size was chosen, yet the rate list, dvPal and the stored rate must all follow, since
  // a DV size and its rate belong to one television system.
  EXPECT_EQ(page.Selected(AN_ENC_FRAME_RATE), L"25.00 PAL - DV");
  EXPECT_TRUE(page.page->Settings().dvPal);
  EXPECT_DOUBLE_EQ(page.page->Settings().frameRate, 25.0);

  // Back from DV: the size chosen before DV comes back.
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".mkv"));
  EXPECT_EQ(page.Selected(AN_ENC_RESOLUTION), L"1280 x 720 - 720p");
  EXPECT_EQ(page.page->Settings().width, 1280) << "the settings follow what the lists show";
  EXPECT_EQ(page.page->Settings().height, 720);

  // 3GP with H.263 takes its own size and locks the list.
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".3gp"));
  const LVideoOutputSettings& gp3 = page.page->Settings();
  // Which codec 3GP starts with comes from its settings, so the lock is checked only when that is
  // H.263. The size then comes from gp3Width and gp3Height, not from the 1280 x 720 shown before.
  if (gp3.gp3VideoCodec == L_CODEC_H263) {
    EXPECT_FALSE(IsWindowEnabled(page.Combo(AN_ENC_RESOLUTION)));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ParseResolutionText(page.Selected(AN_ENC_RESOLUTION).c_str(), &w, &h));
    EXPECT_EQ(w, gp3.gp3Width);
    EXPECT_EQ(h, gp3.gp3Height);
  }
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".mp4"));
  // The lock belongs to 3GP alone, so leaving the format has to release the list again.
  EXPECT_TRUE(IsWindowEnabled(page.Combo(AN_ENC_RESOLUTION)));
}

TEST(EncoderSettingsPage, ValidateStoresOnlyAnAcceptedChoice) {
  {
    // The block of its own ends this page before the next one is made: both fixtures clear and
    // fill the same settings sections, and the destructor of this one would wipe them under the
    // other.
    PageFixture none(L_OUTPUT_NONE);
    ASSERT_TRUE(none.created);
    wchar_t preset[260] = L"untouched";
    EXPECT_FALSE(none.page->Validate(preset)) << "no format chosen";
    EXPECT_STREQ(preset, L"untouched");
    EXPECT_EQ(none.settings.output.formatId, L_OUTPUT_NONE) << "nothing stored";
  }
  PageFixture gif(L_OUTPUT_NONE);
  ASSERT_TRUE(gif.created);
  ASSERT_TRUE(gif.Choose(AN_ENC_FORMAT, L".gif"));
  ASSERT_TRUE(gif.Choose(AN_ENC_RESOLUTION, L"320 x 240 - Low resolution"));
  // With this rate the estimate can be followed: 15 x 0.55 x 76,800 pixels x 60,000 ms /
  // 1,073,741,824 is 35.405, shown as 35.41MB.
  ASSERT_TRUE(gif.Choose(AN_ENC_FRAME_RATE, L"Constant 15fps"));
  ASSERT_TRUE(gif.Choose(AN_ENC_FIT, L"Crop and Zoom"));
  // 60 s of 320 x 240 GIF at 15 fps.
  EXPECT_EQ(gif.Text(AN_ENC_ESTIMATE), L"35.41MB");
  // A million megabytes is far more than three times the estimate, so there is no cause for the
  // question about low disk space, which would wait for an answer nobody gives.
  gif.page->ShowFreeSpace(1e6, L"C:\\out");
  wchar_t preset[260] = {};
  ASSERT_TRUE(gif.page->Validate(preset));
  EXPECT_STREQ(preset, L"Custom") << "a changed choice is the preset Custom";
  EXPECT_STREQ(gif.settings.computerPreset, L"Custom");
  const LVideoOutputSettings& out = gif.settings.output;
  EXPECT_EQ(out.formatId, L_OUTPUT_GIF);
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 240);
  EXPECT_TRUE(out.resize);
  EXPECT_DOUBLE_EQ(out.frameRate, 15.0);
  EXPECT_TRUE(out.forceFixedFrameRate);
  // "Crop and Zoom" from the fit list is stored as resize type 1.
  EXPECT_EQ(out.resizeType, 1);
}

TEST(EncoderSettingsPage, LosslessExportsOfferTheSourceFormats) {
  DeleteSettingsSection(L"ExportDialog");
  struct {
    const wchar_t* source;
    int formats;
  } cases[] = {{L".avi", 4}, {L".mov", 3}, {L".flv", 0}};
  for (const auto& c : cases) {
    PageFixture page(L_OUTPUT_NONE);
    ASSERT_TRUE(page.created);
    // Written after the fixture is built, because its constructor empties the "ExportDialog"
    // section. RefreshLossless then picks up the source's format together with the flag.
    WriteSetting(L"ExportDialog", L"InputFile_Format", c.source);
    page.settings.lossless = true;
    page.page->RefreshLossless();
    // The list is emptied first, so the count further down can come only from the refill. For
    // .flv, where 0 is expected, entries left over would otherwise spoil the check.
    SendMessageW(page.Combo(AN_ENC_FORMAT), CB_RESETCONTENT, 0, 0);
    // The format list is refilled as the page does when a preset applies.
    wchar_t key[260] = L"Custom";
    page.settings.losslessMode = 1;
    page.page->SelectPreset(key);
    EXPECT_EQ(page.Count(AN_ENC_FORMAT), c.formats) << std::wstring(c.source).c_str();
    // With lossless on only the output format is left to choose, so the preset and rate lists are
    // locked.
    EXPECT_FALSE(IsWindowEnabled(page.Combo(AN_ENC_PRESET)));
    EXPECT_FALSE(IsWindowEnabled(page.Combo(AN_ENC_FRAME_RATE)));
    EXPECT_TRUE(page.page->Settings().video.lossless);
  }
}

TEST(EncoderSettingsPage, YouTubeChoicesGoBothWays) {
  PageFixture page(L_OUTPUT_MP4, AN_EXPORT_YOUTUBE);
  ASSERT_TRUE(page.created);
  page.settings.youtubeFrameRate = 24;
  page.settings.youtubeForceFixedFrameRate = true;
  page.settings.youtubeCustomWidth = 1000;
  page.settings.youtubeCustomHeight = 500;
  // The last argument gives the direction: true takes the choices from the export settings into
  // the page, false writes the page's choices back.
  CopyYouTubeChoices(&page.settings, page.page, true);
  EXPECT_EQ(page.Selected(AN_ENC_RESOLUTION), L"1000 x 500") << "an unlisted size gets an entry of its own";
  EXPECT_EQ(page.Selected(AN_ENC_FRAME_RATE), L"Constant 24fps [Film]") << "a fixed rate picks the constant entry";
  EXPECT_EQ(page.page->Settings().width, 1000);

  ASSERT_TRUE(page.Choose(AN_ENC_RESOLUTION, L"1280 x 720 - 720p"));
  ASSERT_TRUE(page.Choose(AN_ENC_FRAME_RATE, L"Variable Frame Rate (Min 15fps, Max 30fps)"));
  CopyYouTubeChoices(&page.settings, page.page, false);
  EXPECT_EQ(page.settings.youtubeCustomWidth, 1280);
  EXPECT_EQ(page.settings.youtubeCustomHeight, 720);
  // The variable entry hands back its maximum, 30, as the rate. The flag for a fixed rate, set to
  // true at the start, has to be cleared along with it.
  EXPECT_DOUBLE_EQ(page.settings.youtubeFrameRate, 30.0);
  EXPECT_FALSE(page.settings.youtubeForceFixedFrameRate) << "a variable rate is not fixed";
  EXPECT_EQ(page.settings.losslessMode, 2) << "an upload is never lossless";
}

TEST(EncoderSettingsPage, RealMediaListsOnlySmallRememberedSizes) {
  PageFixture page(L_OUTPUT_MP4);
  ASSERT_TRUE(page.created);
  ANCustomSizes sizes;
  RememberCustomSize(&sizes, 1000, 750);
  RememberCustomSize(&sizes, 3840, 1080);  // 4,147,200 pixels
  // The page is already open, so it sees these sizes only when a format change fills its
  // resolution list again.
  SaveCustomSizes(sizes);
  const auto listed = [&page](const wchar_t* text) {
    return SendMessageW(page.Combo(AN_ENC_RESOLUTION), CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text)) != CB_ERR;
  };
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".avi"));
  // Seen under .avi first, so that its absence under .rm can only come from RealMedia's limit of
  // 2560 x 1440 = 3,686,400 pixels. The other size has 750,000 and stays in both lists.
  EXPECT_TRUE(listed(L"3840 x 1080"));
  EXPECT_TRUE(listed(L"1000 x 750"));
  ASSERT_TRUE(page.Choose(AN_ENC_FORMAT, L".rm"));
  EXPECT_FALSE(listed(L"3840 x 1080")) << "above 2560 x 1440 pixels";
  EXPECT_TRUE(listed(L"1000 x 750"));
  EXPECT_FALSE(listed(L"3840 x 2160 - 2160p (4K)"));
  SaveCustomSizes(ANCustomSizes());
}

TEST(EncoderSettingsPage, TheLosslessCheckAsksTheSourceWithThePageChoice) {
  PageFixture page(L_OUTPUT_MKV);
  ASSERT_TRUE(page.created);
  page.settings.losslessMode = 2;
  page.page->CheckLosslessMode();
  EXPECT_EQ(page.owner.questions, 0) << "lossless off asks nothing";

  page.settings.losslessMode = 1;
  page.owner.allowLossless = true;
  page.page->CheckLosslessMode();
  ASSERT_EQ(page.owner.questions, 1);
  EXPECT_EQ(page.owner.askedFormat, L_OUTPUT_MKV) << "the source sees the page's output, not the stored one";
  // The mode has to reach the source as well, so that it judges the export as a lossless one.
  EXPECT_EQ(page.owner.askedMode, 1);
  EXPECT_EQ(page.settings.losslessMode, 1) << "an allowing source keeps lossless on";
  EXPECT_EQ(page.Selected(AN_ENC_FORMAT), L".mkv");
}

TEST(EncoderSettingsPage, ARefusingSourceTurnsLosslessOffAndSaysWhy) {
  PageFixture page(L_OUTPUT_MP4);
  ASSERT_TRUE(page.created);
  page.settings.losslessMode = 1;
  page.owner.allowLossless = false;
  // The question is answered "Cancel" from another thread once it shows.
  bool asked = false;
  // CheckLosslessMode does not return while its message box is open, so this thread has to be
  // running before the call. The time limit lets it end, and the join below return, if no box
  // appears.
  std::thread answer([&asked] {
    const ULONGLONG start = GetTickCount64();  // a minute at most
    while (!asked && GetTickCount64() - start < 60000) {
      if (HWND box = FindWindowW(nullptr, L"Lossless Video")) {
        asked = true;
        // Posted and not sent, so this thread does not wait for the box. The close message is a
        // second way out in case the command does not end it, and is lost harmlessly if it does.
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(box, WM_CLOSE, 0, 0);
        break;
      }
      Sleep(50);
    }
  });
  page.page->CheckLosslessMode();
  // Only after the join may the flag be read here, as the other thread writes it.
  answer.join();
  EXPECT_TRUE(asked) << "the user is told why lossless is off";
  EXPECT_EQ(page.owner.questions, 1);
  EXPECT_EQ(page.settings.losslessMode, 2);
}

// What the export makes of the page's choice (Validate, then
// ApplyExportType as the export runs it, which reads the stored preset from
// the catalogue) is what the lists showed: the size and the rate in its
// form. A preset key whose preset holds another choice than the export
// settings' output is shown and stored as "Custom".
TEST(EncoderSettingsPage, TheExportTakesTheSizeAndRateThePageShows) {
  const struct {
    const char* what;
    const wchar_t* key;
    // Changes the output settings before the page opens. A null function leaves them at the
    // format's defaults, which is the first row's case.
    std::function<void(LVideoOutputSettings&)> set;
    const wchar_t* presetShown;
  } rows[] = {
      {"a first export: the stored defaults under the default preset", L"Widescreen TV", nullptr, L"Custom"},
      {"the preset's own choice", L"Widescreen TV",
       [](LVideoOutputSettings& s) { ReadPreset(L"ComputerPresets", L"Widescreen TV", &s); }, L"Widescreen TV"},
      {"a choice of 1280 x 720 at constant 25 under HD 1080p", L"HD 1080p",
       [](LVideoOutputSettings& s) {
         s.resize = s.changeFrameRate = s.forceFixedFrameRate = true;
         s.width = 1280;
         s.height = 720;
         s.frameRate = 25;
       },
       L"Custom"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DeleteSettingsSection(L"VideoOutput");
    // Has to come before the page: the second row reads its preset from the catalogue while the
    // fixture is being built, and ApplyExportType reads the stored one later.
    ASSERT_TRUE(WriteAllPresetCatalogues());
    PageFixture page(L_OUTPUT_MP4, AN_EXPORT_VIDEO_FILE, row.set);
    ASSERT_TRUE(page.created);
    wchar_t key[260];
    wcscpy(key, row.key);
    page.page->SelectPreset(key);
    EXPECT_EQ(page.Selected(AN_ENC_PRESET), row.presetShown);
    int32_t width = 0, height = 0;
    // The size and rate are read from the visible lists before Validate runs, so the result is
    // measured against what the user saw and not against the page's inner state.
    ASSERT_TRUE(ParseResolutionText(page.Selected(AN_ENC_RESOLUTION).c_str(), &width, &height));
    ANFrameRateChoice rate;
    ASSERT_TRUE(ParseFrameRateText(page.Selected(AN_ENC_FRAME_RATE).c_str(), &rate));
    // A text that says neither constant nor variable counts as constant here, so a bare "30fps" is
    // expected to be exported at a fixed rate.
    const bool constant = !rate.fixedGiven || rate.forceFixed;
    page.page->ShowFreeSpace(1e6, L"C:\\out");
    wchar_t preset[260] = {};
    ASSERT_TRUE(page.page->Validate(preset));
    EXPECT_STREQ(page.settings.computerPreset, row.presetShown);

    // The source's format, 320 x 240 at 10 fps, which ApplyExportType is to change into the
    // export's. In the last row, for example, it must become 1280 x 720 at 25.
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 320, 240);
    format.frameRate = 10;
    ApplyExportType(&page.settings.output, &page.settings, &format);
    const LVideoOutputSettings& out = page.settings.output;
    EXPECT_EQ(format.frameFormat.width, width);
    EXPECT_EQ(format.frameFormat.height, height);
    EXPECT_TRUE(out.resize && out.width == width && out.height == height) << out.width << " x " << out.height;
    EXPECT_NEAR(out.frameRate, rate.rate, 0.01);
    EXPECT_EQ(out.forceFixedFrameRate, constant);
    // Only a constant rate has to appear in the video format itself. For a variable one the rate
    // is a maximum, which is checked in the output settings above.
    if (constant) {
      EXPECT_NEAR(format.frameRate, rate.rate, 0.01);
    }
  }
  DeleteSettingsSection(L"VideoOutput");
}
