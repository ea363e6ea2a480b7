// The codec settings dialogs: the OK checks and tables as pure functions,
// then the dialogs met as a user meets them (real windows, clicks and keys
// through the system's input queue from a second thread).
#include "export/codecs/ANCodecDialogs.h"
#include "KMouseInput.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

#include "KInputSettler.h"
#include "KTestSupport.h"
#include "export/codecs/ANCodecDialogIds.h"

namespace {

// Written out here so that the tests compare the whole message a user reads and not only the fact
// of a refusal.
const wchar_t kRange[] = L"Wrong video bitrate specified, must be from %d to %d";
const wchar_t kAverageMessage[] =
    L"Wrong average video bitrate specified, should be less or equal to the maximum bitrate";

// Puts the limits into the message: Range(512, 50000) gives "Wrong video bitrate specified, must
// be from 512 to 50000".
std::wstring Range(int low, int high) {
  wchar_t text[200];
  swprintf(text, 200, kRange, low, high);
  return text;
}

// ---- the pure parts ----------------------------------------------------------

TEST(CodecDialogs, DispatchPicksTheDialogTitleAndHelpOfEachFormat) {
  struct Row {
    int32_t format;
    ANCodecDialogKind kind;
    const wchar_t* title;
    int article;
  };
  // Several formats share a kind but differ in the title, so kind and title are compared
  // separately. HLS, APNG and L_OUTPUT_NONE stand for the formats that get the common options
  // dialog.
  const Row rows[] = {
      {L_OUTPUT_AVI, ANCodecDialogKind::kAvi, L"AVI Encoding Settings", 10068},
      {L_OUTPUT_WINDOWS_MEDIA, ANCodecDialogKind::kWindowsMedia, L"Windows Media Encoding Settings", 10069},
      {L_OUTPUT_MPEG, ANCodecDialogKind::kMpeg, L"MPEG Encoding Settings", 10080},
      {L_OUTPUT_3GP, ANCodecDialogKind::k3gp, L"3GP Encoding Settings", 10086},
      {L_OUTPUT_MP4, ANCodecDialogKind::kGeneric, L"MP4 Encoding Settings", 10289},
      {L_OUTPUT_OGG, ANCodecDialogKind::kGeneric, L"Ogv Encoding Settings", 10289},
      {L_OUTPUT_SWF, ANCodecDialogKind::kGeneric, L"SWF Encoding Settings", 10289},
      {L_OUTPUT_M4V, ANCodecDialogKind::kGeneric, L"M4V Encoding Settings", 10289},
      {L_OUTPUT_VOB, ANCodecDialogKind::kDvd, L"DVD Video Encoder Settings", 10166},
      {L_OUTPUT_DPG, ANCodecDialogKind::kDpg, L"DPG Encoding Settings", 0},
      {L_OUTPUT_GIF, ANCodecDialogKind::kGif, L"GIF Encoding Settings", 0},
      {L_OUTPUT_DV, ANCodecDialogKind::kDv, L"DV Encoding Settings", 10255},
      {L_OUTPUT_M2TS, ANCodecDialogKind::kBluRay, L"Blu-ray Video Encoding Settings", 10258},
      {L_OUTPUT_DIVX, ANCodecDialogKind::kDivx, L"DIVX Encoding Settings", 10282},
      {L_OUTPUT_XVID, ANCodecDialogKind::kXvid, L"XVID Encoding Settings", 10283},
      {L_OUTPUT_AMV, ANCodecDialogKind::kAmv, L"AMV Encoding Settings", 10261},
      {L_OUTPUT_HLS, ANCodecDialogKind::kVideoOutputOptions, L"Video Output Options", 10070},
      {L_OUTPUT_APNG, ANCodecDialogKind::kVideoOutputOptions, L"Video Output Options", 10070},
      {L_OUTPUT_NONE, ANCodecDialogKind::kVideoOutputOptions, L"Video Output Options", 10070},
  };
  for (const Row& row : rows) {
    // The rows share the same lines of code, so a failure could not be told apart without the
    // format in its trace.
    SCOPED_TRACE(row.format);
    EXPECT_EQ(CodecDialogKindOf(row.format), row.kind);
    EXPECT_STREQ(CodecDialogInfoOf(row.format).title, row.title);
    EXPECT_EQ(CodecDialogInfoOf(row.format).article, row.article);
  }
  // GIF has article 0 in the table above and is found by its topic name instead.
  EXPECT_STREQ(CodecDialogInfoOf(L_OUTPUT_GIF).topic, L"lgifencodedlg");
}

// Each row writes a mode with PutLosslessMode and reads it back with ReadLosslessMode, so a format
// is seen to carry the mode only if both functions agree on the same group.
TEST(CodecDialogs, LosslessModeGoesToTheGroupThatCarriesItAndBack) {
  struct Row {
    int32_t format;
    int mode;
    int readBack;
  };
  // Formats without a lossless group read 0; a value out of range reads 0.
  const Row rows[] = {{L_OUTPUT_AVI, 1, 1}, {L_OUTPUT_AVI, 2, 2}, {L_OUTPUT_MP4, 1, 1}, {L_OUTPUT_MOV, 2, 2},
                      {L_OUTPUT_MKV, 1, 1}, {L_OUTPUT_M4V, 1, 0}, {L_OUTPUT_FLV, 2, 0}, {L_OUTPUT_MPEG, 1, 0},
                      {L_OUTPUT_MP4, 7, 0}, {L_OUTPUT_AVI, -1, 0}};
  for (const Row& row : rows) {
    // Makes one number of format and mode, since formats such as AVI and MP4 appear in more than
    // one row.
    SCOPED_TRACE(row.format * 100 + row.mode);
    LVideoOutputSettings settings(row.format, L"VideoOutput");
    PutLosslessMode(&settings, row.mode);
    EXPECT_EQ(ReadLosslessMode(settings), row.readBack);
  }
  // AVI reads the H.264 group first, the FFmpeg group when that is out of
  // range.
  LVideoOutputSettings avi(L_OUTPUT_AVI, L"VideoOutput");
  // 9 lies outside 0 to 2, so the H.264 group is passed over and the 2 of the other group is the
  // answer.
  avi.aviH264.losslessType = 9;
  avi.aviMpeg4.losslessType = 2;
  EXPECT_EQ(ReadLosslessMode(avi), 2);
}

TEST(CodecDialogs, Mp3TableHoldsEveryRateAndDefaultsTo44100Stereo192) {
  const ANMp3Format* table = nullptr;
  // The assertion ends the test at a wrong count, because the rows below index the table up to
  // 151.
  ASSERT_EQ(GetMp3FormatTable(&table), 152);
  struct Row {
    int index;
    ANMp3Format entry;
    const wchar_t* text;
  };
  // The rows take both ends of each half: stereo fills entries 0 to 65 and mono 66 to 151, which
  // makes 66 + 86 = 152. Each half starts at 48000 Hz with 320 kbps and ends at 8000 Hz with 8
  // kbps.
  const Row rows[] = {
      {0, {48000, 2, 320}, L"48000 Hz, 320 kbps, Stereo"},
      {kMp3DefaultFormat, {44100, 2, 192}, L"44100 Hz, 192 kbps, Stereo"},
      {65, {8000, 2, 8}, L"8000 Hz, 8 kbps, Stereo"},
      {66, {48000, 1, 320}, L"48000 Hz, 320 kbps, Mono"},
      {151, {8000, 1, 8}, L"8000 Hz, 8 kbps, Mono"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    const ANMp3Format& e = table[row.index];
    EXPECT_EQ(e.sampleRate, row.entry.sampleRate);
    EXPECT_EQ(e.channels, row.entry.channels);
    EXPECT_EQ(e.kbps, row.entry.kbps);
    wchar_t text[64];
    FormatMp3Entry(e, text, 64);
    EXPECT_STREQ(text, row.text);
    // The text is parsed back into a cleared record, so formatting and parsing have to agree on
    // rate, bit rate and channels. A change of the wording in only one of them fails here.
    ANMp3Format parsed = {};
    ASSERT_TRUE(ParseMp3EntryText(text, &parsed));
    EXPECT_EQ(parsed.sampleRate, e.sampleRate);
    EXPECT_EQ(parsed.kbps, e.kbps);
    EXPECT_EQ(parsed.channels, e.channels);
  }
  // The "(Auto Detect)" entry reads back too; nonsense does not.
  ANMp3Format parsed = {};
  ASSERT_TRUE(ParseMp3EntryText(L"22050 Hz, 128 kbps, Mono (Auto Detect)", &parsed));
  EXPECT_EQ(parsed.channels, 1);
  EXPECT_EQ(parsed.kbps, 128);
  EXPECT_FALSE(ParseMp3EntryText(L"kbps", &parsed));
  // Well-formed text with zero values is refused as well, not only text without numbers.
  EXPECT_FALSE(ParseMp3EntryText(L"0 Hz, 0 kbps, Mono", &parsed));

  struct Auto {
    int32_t rate, kbps;
  };
  // The bounds come in pairs, a threshold and the rate just below it: 44100 Hz gives 224 kbps and
  // 44099 Hz gives 192. The last row, 7999 Hz, lies below the lowest threshold and gives 48.
  const Auto bounds[] = {{96000, 256}, {48000, 256}, {47999, 224}, {44100, 224}, {44099, 192}, {32000, 192},
                         {31999, 160}, {24000, 160}, {23999, 128}, {22050, 128}, {22049, 96},  {16000, 96},
                         {15999, 80},  {11025, 80},  {11024, 64},  {8000, 64},   {7999, 48}};
  for (const Auto& b : bounds) EXPECT_EQ(Mp3AutoDetectKbps(b.rate), b.kbps) << b.rate;
}

// Entry 15 matters by its position: the AVI dialog test with fake compressors expects this very
// format to be shown when PCM is taken. The numbers hang together: 2 channels of 16 bits make a
// block of 4 bytes, and 44100 blocks of 4 bytes make 176400 bytes per second.
TEST(CodecDialogs, PcmListHas44100Stereo16BitAtEntry15) {
  ANCodecAudioFormat formats[32];
  ASSERT_EQ(GetPcmFormatList(formats, 32), 20);
  WAVEFORMATEX wave;
  memcpy(&wave, formats[15].format, sizeof wave);
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave.nSamplesPerSec, 44100u);
  EXPECT_EQ(wave.nChannels, 2);
  EXPECT_EQ(wave.wBitsPerSample, 16);
  EXPECT_EQ(wave.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(wave.nBlockAlign, 4);
  // A short list is cut, never overrun.
  EXPECT_EQ(GetPcmFormatList(formats, 3), 3);
}

// Every bit-rate check: the text typed, the range, and the message and
// control of a refusal or the values stored.
TEST(CodecDialogs, BitrateChecksRefuseAtTheFieldOrStore) {
  struct Row {
    const char* name;
    // The checks differ in their arguments and in how many values they store, so each row wraps
    // its call in a function with two outputs and ignores those it does not need.
    std::function<ANCodecCheck(int32_t*, int32_t*)> run;
    std::wstring message;  // empty: accepted
    UINT control;
    // A 0 here also means that nothing is compared, as for the audio checks, which have no output.
    int32_t first = 0;  // stored when accepted
    int32_t second = 0;
  };
  const Row rows[] = {
      {"WM 500 refused", [](int32_t* a, int32_t*) { return CheckWindowsMediaBitrate(L"500", IDC_WM_BITRATE, a); },
       Range(512, 50000), IDC_WM_BITRATE},
      {"WM 50000 stored in bit/s",
       [](int32_t* a, int32_t*) { return CheckWindowsMediaBitrate(L"50000", IDC_WM_BITRATE, a); }, L"", 0, 50000000},
      {"WM 50001 refused", [](int32_t* a, int32_t*) { return CheckWindowsMediaBitrate(L"50001", IDC_WM_BITRATE, a); },
       Range(512, 50000), IDC_WM_BITRATE},
      {"WM text refused", [](int32_t* a, int32_t*) { return CheckWindowsMediaBitrate(L"fast", IDC_WM_BITRATE, a); },
       Range(512, 50000), IDC_WM_BITRATE},
      {"MPEG average above maximum",
       [](int32_t* a, int32_t* m) {
         // Both numbers lie within 24 to 9000, so only their order can be the cause, and the
         // average field is the one blamed.
         return CheckAverageAndMaximum(L"9000", L"4000", 24, 9000, IDC_MPEG_AVERAGE, IDC_MPEG_MAXIMUM, a, m);
       },
       kAverageMessage, IDC_MPEG_AVERAGE},
      {"MPEG maximum out of range",
       [](int32_t* a, int32_t* m) {
         // The average is in range and below the maximum, so the refusal has to point at the
         // maximum field.
         return CheckAverageAndMaximum(L"4000", L"9001", 24, 9000, IDC_MPEG_AVERAGE, IDC_MPEG_MAXIMUM, a, m);
       },
       Range(24, 9000), IDC_MPEG_MAXIMUM},
      {"MPEG average below range",
       [](int32_t* a, int32_t* m) {
         // One below the lower limit, with a maximum that is valid at its own upper limit.
         return CheckAverageAndMaximum(L"23", L"9000", 24, 9000, IDC_MPEG_AVERAGE, IDC_MPEG_MAXIMUM, a, m);
       },
       Range(24, 9000), IDC_MPEG_AVERAGE},
      {"MPEG equal accepted",
       [](int32_t* a, int32_t* m) {
         // Equal rates are the edge of the order rule: the average may reach the maximum but not
         // pass it.
         return CheckAverageAndMaximum(L"2520", L"2520", 24, 9000, IDC_MPEG_AVERAGE, IDC_MPEG_MAXIMUM, a, m);
       },
       L"", 0, 2520, 2520},
      {"3GP H.263 3000 refused",
       [](int32_t* a, int32_t* m) {
         // 3000 breaks both rules, being above the limit of 2500 and above the maximum of 2048.
         // The expected range message shows that the range is checked before the order.
         return CheckAverageAndMaximum(L"3000", L"2048", 24, 2500, IDC_3GP_AVERAGE, IDC_3GP_MAXIMUM, a, m);
       },
       Range(24, 2500), IDC_3GP_AVERAGE},
      {"DPG average above maximum",
       [](int32_t* a, int32_t* m) { return CheckDpgBitrates(L"512", L"256", IDC_DPG_AVERAGE, a, m); },
       L"Average bitrate must be less than or equal to the maximum bitrate.", IDC_DPG_AVERAGE},
      {"DPG accepted", [](int32_t* a, int32_t* m) { return CheckDpgBitrates(L"256", L"512", IDC_DPG_AVERAGE, a, m); },
       L"", 0, 256, 512},
      {"AAC 256 refused",
       [](int32_t*, int32_t*) { return CheckGenericAudioBitrate(L_CODEC_AAC, 256, IDC_GENERIC_AUDIO_QUALITY); },
       L"Maximum bit rate supported for AAC encoder is 192kbps", IDC_GENERIC_AUDIO_QUALITY},
      {"AAC 192 accepted",
       [](int32_t*, int32_t*) { return CheckGenericAudioBitrate(L_CODEC_AAC, 192, IDC_GENERIC_AUDIO_QUALITY); }, L"",
       0},
      {"Vorbis 65 refused",
       [](int32_t*, int32_t*) { return CheckGenericAudioBitrate(L_CODEC_VORBIS, 65, IDC_GENERIC_AUDIO_QUALITY); },
       L"Maximum bit rate supported for Vorbis encoder is 64kbps", IDC_GENERIC_AUDIO_QUALITY},
      {"MP3 320 accepted",
       [](int32_t*, int32_t*) { return CheckGenericAudioBitrate(L_CODEC_MP3, 320, IDC_GENERIC_AUDIO_QUALITY); }, L"",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row expects -7, so finding it after the call proves that the check did not write to the
    // output.
    int32_t first = -7, second = -7;
    const ANCodecCheck check = row.run(&first, &second);
    EXPECT_EQ(check.ok, row.message.empty());
    // An accepted check carries an empty text, so this one comparison serves both outcomes.
    EXPECT_EQ(std::wstring(check.message), row.message);
    EXPECT_EQ(check.control, row.control);
    // Rows that expect no stored number have 0 in first and skip the comparison, because their
    // outputs still hold -7.
    if (row.message.empty() && row.first) {
      EXPECT_EQ(first, row.first);
      if (row.second) {
        EXPECT_EQ(second, row.second);
      }
    }
    if (!row.message.empty()) {
      EXPECT_EQ(first, -7) << "a refused value is not stored";
    }
  }

  // The DVD qualities fill pairs that pass the DVD check.
  int32_t maximum = 0, average = 0;
  // The outputs come maximum first, whereas CheckAverageAndMaximum takes the average first. Both
  // are plain integers, so a swap would compile unnoticed; the values that follow would show it.
  ASSERT_TRUE(DvdQualityBitrates(1, &maximum, &average));
  EXPECT_EQ(maximum, 4000);
  EXPECT_EQ(average, 1150);
  ASSERT_TRUE(DvdQualityBitrates(0, &maximum, &average));
  EXPECT_EQ(maximum, 9000);
  EXPECT_EQ(average, 4000);
  // Qualities 0 and 1 have rates of their own; 2 has none and is answered with false.
  EXPECT_FALSE(DvdQualityBitrates(2, &maximum, &average));
  EXPECT_TRUE(
      CheckAverageAndMaximum(L"1150", L"4000", 24, 9000, IDC_DVD_AVERAGE, IDC_DVD_MAXIMUM, &average, &maximum).ok);
}

// Each text goes through two readers: ReadQualityText, which stores what it finds, and
// ReadQualityPanelText, which also holds the bit rate to 1 to 50000.
TEST(CodecDialogs, QualityTextSetsTheScaleOrTheBitrate) {
  struct Row {
    const wchar_t* text;
    bool scale;
    int32_t index;
    int32_t kbps;
    bool panelAccepts;
  };
  // A quality name sets the scale and its index and leaves the bit rate at 777; a number turns the
  // scale off and leaves the index at 1. Names run from index 4, the best, down to 0.
  const Row rows[] = {
      {L"High Quality / Larger Filesize", true, 4, 777, true},
      {L"Default Quality / Filesize", true, 3, 777, true},
      {L"Very Low Quality / Smallest Filesize", true, 0, 777, true},
      {L"3000", false, 1, 3000, true},
      {L"3000 kbps", false, 1, 3000, true},
      {L"  500 kbps", false, 1, 500, true},
      {L"50000", false, 1, 50000, true},
      {L"50001", false, 1, 50001, false},
      {L"0 kbps", false, 1, 0, false},
      {L"kbps", false, 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    LQualityGroup group;
    // The flag starts as the opposite of what is expected, so a reader that forgot to write it
    // would fail.
    group.useQualityScale = !row.scale;
    group.qualityIndex = 1;
    group.bitrateKbps = 777;
    ReadQualityText(row.text, &group);
    EXPECT_EQ(group.useQualityScale, row.scale);
    EXPECT_EQ(group.qualityIndex, row.index);
    // Numbers outside the range, such as 50001, and the 0 read from "kbps" are stored by this
    // reader all the same; the range is applied only by the panel's reader below.
    EXPECT_EQ(group.bitrateKbps, row.kbps);

    LQualityGroup panel;
    panel.bitrateKbps = 777;
    const ANCodecCheck check = ReadQualityPanelText(row.text, &panel, IDC_QUALITY_BITRATE);
    EXPECT_EQ(check.ok, row.panelAccepts);
    if (!check.ok) {
      EXPECT_EQ(std::wstring(check.message), Range(1, 50000));
      EXPECT_EQ(check.control, static_cast<UINT>(IDC_QUALITY_BITRATE));
      // The refused number must not have reached the group, which QualityPanel::Store relies on
      // only in part, as it works on a copy too.
      EXPECT_EQ(panel.bitrateKbps, 777);
    }
  }
  wchar_t out[64];
  // The unit is added only to a short plain number. Text that already has it, empty text and the
  // eleven digits below are answered with false, so leaving a field twice does not add the unit
  // twice.
  ASSERT_TRUE(AppendKbps(L"3000", out, 64));
  EXPECT_STREQ(out, L"3000 kbps");
  EXPECT_FALSE(AppendKbps(L"3000 kbps", out, 64));
  EXPECT_FALSE(AppendKbps(L"", out, 64));
  EXPECT_FALSE(AppendKbps(L"12345678901", out, 64));
}

TEST(CodecDialogs, AspectLockKeepsTheRatioWithEvenHeights) {
  struct Row {
    // The ratio is the entry's position in the options dialog: 0 is 4:3, 1 is 16:9 and 2 is 21:9.
    int ratio;
    bool widthChanged;
    int32_t width, height;
    int32_t wantWidth, wantHeight;
  };
  // The side that is not being changed starts at 10, a value no row expects back, so it has to be
  // computed. Heights end up even where they follow from the width.
  const Row rows[] = {
      {1, true, 1920, 10, 1920, 1080},   // 16:9
      {1, true, 1921, 10, 1921, 1082},   // 1080.56 rounds to 1081, odd: 1082
      {0, true, 640, 10, 640, 480},      // 4:3
      {2, true, 2100, 10, 2100, 900},    // 21:9
      {1, false, 10, 720, 1280, 720},    // the height sets the width
      {0, true, 0, 10, 1, 2},            // held to 1 first (0.75 rounds to 1, odd: 2)
      {0, true, 5000, 10, 3840, 2880},   // held to 3840
      {1, false, 10, 3840, 3840, 2160},  // 6827 wide would pass 3840: the width stays at it
  };
  for (const Row& row : rows) {
    // Width and height share one number in the trace: 1920 by 10 shows as 19200010.
    SCOPED_TRACE(row.width * 10000 + row.height);
    int32_t width = row.width, height = row.height;
    ApplyAspectLock(row.ratio, row.widthChanged, &width, &height);
    EXPECT_EQ(width, row.wantWidth);
    EXPECT_EQ(height, row.wantHeight);
  }
  EXPECT_EQ(OutputRatioEntry(1920, 1080), 1);
  EXPECT_EQ(OutputRatioEntry(640, 480), 0);
  EXPECT_EQ(OutputRatioEntry(2100, 900), 2);
  // A square fits no ratio and 0 by 0 has none, so both fall to entry 0.
  EXPECT_EQ(OutputRatioEntry(1000, 1000), 0);
  EXPECT_EQ(OutputRatioEntry(0, 0), 0);
}

TEST(CodecDialogs, VideoOutputOptionsCheckReportsAtTheFieldAndStoresOnlyWhenValid) {
  struct Row {
    const char* name;
    // The values are listed in the order resize, width, height, keep ratio, limit rate and rate
    // text.
    ANVideoOutputValues values;
    bool changeable;
    const wchar_t* message;  // null: accepted
    UINT control;
    bool large;
  };
  // The rows also fix which rule wins. The large and odd size is refused for its odd width yet
  // still reports as large, and sizes or rate texts that are switched off are not looked at,
  // however wrong they are.
  const Row rows[] = {
      {"height 0", {true, 640, 0, false, false, L""}, true, L"Invalid height specified", IDC_OUTPUT_HEIGHT, false},
      {"width 0", {true, 0, 480, false, false, L""}, true, L"Invalid width specified", IDC_OUTPUT_WIDTH, false},
      {"odd width",
       {true, 641, 480, false, false, L""},
       true,
       L"Width must be an even number",
       IDC_OUTPUT_WIDTH,
       false},
      {"odd height",
       {true, 640, 481, false, false, L""},
       true,
       L"Height must be an even number",
       IDC_OUTPUT_HEIGHT,
       false},
      {"large and odd",
       {true, 5001, 4000, false, false, L""},
       true,
       L"Width must be an even number",
       IDC_OUTPUT_WIDTH,
       true},
      {"large", {true, 5000, 4000, true, false, L""}, true, nullptr, 0, true},
      {"no resize ignores the size", {false, 0, 0, false, false, L""}, true, nullptr, 0, false},
      {"rate text", {false, 0, 0, false, true, L"fast"}, true, L"Invalid framerate specified", IDC_OUTPUT_RATE, false},
      {"rate 9.99",
       {false, 0, 0, false, true, L"9.99"},
       true,
       L"Frame rate must be at least 10 FPS",
       IDC_OUTPUT_RATE,
       false},
      {"rate too high",
       {false, 0, 0, false, true, L"1000001"},
       true,
       L"Invalid framerate specified",
       IDC_OUTPUT_RATE,
       false},
      {"rate 25", {false, 0, 0, false, true, L"25.00"}, true, nullptr, 0, false},
      {"fixed rate ignores the text", {false, 0, 0, false, true, L"fast"}, false, nullptr, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LVideoOutputSettings settings(L_OUTPUT_HLS, L"VideoOutput");
    settings.frameRateChangeable = row.changeable;
    // The starting size and rate differ from what the rows ask for, so a value stored in spite of
    // a refusal would show.
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 30;
    // Starts as the opposite of the expected answer, so the check has to write the flag in both
    // cases, also when it refuses.
    bool large = !row.large;
    const ANCodecCheck check = CheckVideoOutputOptions(row.values, &settings, &large);
    EXPECT_EQ(check.ok, row.message == nullptr);
    EXPECT_EQ(large, row.large);
    if (row.message) {
      EXPECT_STREQ(check.message, row.message);
      EXPECT_EQ(check.control, row.control);
      EXPECT_EQ(settings.width, 320) << "nothing stored on a refusal";
      EXPECT_EQ(settings.frameRate, 30);
    } else {
      EXPECT_EQ(settings.resize, row.values.resize);
      // The limit is kept only for formats whose rate can change; the last row asks for it with a
      // fixed rate and has to end up without it.
      EXPECT_EQ(settings.changeFrameRate, row.changeable && row.values.limitRate);
      if (row.values.resize) {
        EXPECT_EQ(settings.width, row.values.width);
      }
      // Among the accepted rows only one turns the limit on, the one with "25.00", hence the
      // single number here.
      if (settings.changeFrameRate) {
        EXPECT_EQ(settings.frameRate, 25.0);
      }
    }
  }
}

TEST(CodecDialogs, SmallFormatValues) {
  // Looping is stored as a count: 0 when the box is set and -1 when it is not. The GIF dialog test
  // below expects the same two values.
  EXPECT_EQ(GifLoopTimesFor(true), 0);
  EXPECT_EQ(GifLoopTimesFor(false), -1);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ParseAmvSize(L"208x176", &w, &h));
  EXPECT_EQ(w, 208);
  EXPECT_EQ(h, 176);
  // The separator alone, with no number on either side, is refused.
  EXPECT_FALSE(ParseAmvSize(L"x", &w, &h));
}

// Each row spoils one field of a format's group, restores the format's defaults and looks at that
// field. The MP4 row only asks that the 64 is gone, so it does not fix the default itself.
TEST(CodecDialogs, RestoreDefaultsTouchesOnlyTheFormatsGroup) {
  struct Row {
    int32_t format;
    std::function<void(LVideoOutputSettings&)> change;
    std::function<bool(const LVideoOutputSettings&)> restored;
  };
  const Row rows[] = {
      {L_OUTPUT_MPEG, [](LVideoOutputSettings& s) { s.mpgAverageKbps = 1150; },
       [](const LVideoOutputSettings& s) { return s.mpgAverageKbps == 4000; }},
      {L_OUTPUT_VOB, [](LVideoOutputSettings& s) { s.vobQuality = 2; },
       [](const LVideoOutputSettings& s) { return s.vobQuality == 0; }},
      {L_OUTPUT_GIF, [](LVideoOutputSettings& s) { s.gifLoopTimes = 0; },
       [](const LVideoOutputSettings& s) { return s.gifLoopTimes == -1; }},
      {L_OUTPUT_MP4, [](LVideoOutputSettings& s) { s.audio.bitrateKbps = 64; },
       [](const LVideoOutputSettings& s) { return s.audio.bitrateKbps != 64; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    LVideoOutputSettings settings(row.format, L"VideoOutput");
    row.change(settings);
    // The width belongs to no restored group, so it serves as the witness that the rest of the
    // record is left alone.
    settings.width = 1234;  // another group
    RestoreFormatDefaults(row.format, &settings);
    EXPECT_TRUE(row.restored(settings));
    EXPECT_EQ(settings.width, 1234);
  }
  // The wizard's run-time lossless flag survives.
  LVideoOutputSettings mp4(L_OUTPUT_MP4, L"VideoOutput");
  // The flag is set by the caller for one run and is not a stored preference, so restoring must
  // not clear it although it sits in the restored group.
  mp4.video.lossless = true;
  RestoreFormatDefaults(L_OUTPUT_MP4, &mp4);
  EXPECT_TRUE(mp4.video.lossless);
}

// With no hooks set the sources answer with empty lists and false. The AVI test that expects
// exactly 5 video entries depends on this.
TEST(CodecDialogs, StandInSourcesListNothing) {
  const ANCodecSourceHooks& hooks = CodecSourceHooks();
  ANCodecCompressorEntry compressors[4];
  ANCodecAudioTag tags[4];
  ANCodecAudioFormat formats[4];
  EXPECT_EQ(hooks.videoCompressors(compressors, 4), 0);
  EXPECT_FALSE(hooks.hasCompressorDialog(L"x"));
  EXPECT_FALSE(hooks.configureCompressor(nullptr, L"x"));
  EXPECT_EQ(hooks.audioCodecTags(tags, 4), 0);
  EXPECT_EQ(hooks.audioCodecFormats(85, formats, 4), 0);
  EXPECT_EQ(hooks.windowsMediaAudioCodecs(tags, 4), 0);
  EXPECT_EQ(hooks.windowsMediaAudioFormats(0, formats, 4), 0);
}

// ---- the dialogs as a user meets them ------------------------------------------

// The driver waits for what it expects instead of a fixed time: for a
// window or a state up to a minute, and for each press until the dialogs'
// thread has handled it (set while RunDialog runs).
using ktest::WaitUntil;
// Set by RunDialog before its driver thread starts and cleared after that thread has ended, so the
// driver can read it without a lock.
ktest::InputSettler* s_settler = nullptr;

// With a settler at work the call waits until the press has been handled; outside RunDialog the
// input is just sent.
void SendAndSettle(const std::function<void()>& send) {
  if (s_settler)
    s_settler->Settle(send);
  else
    send();
}

void ClickCodecControl(HWND control) {
  RECT r = {};
  if (!GetWindowRect(control, &r)) return;  // a window that is gone takes no click
  SendAndSettle([&] { ktest::ClickControl(control); });
}

void PressCodecKey(WORD vk) {
  // Keys go to whichever window has the focus, so callers click the control first.
  SendAndSettle([&] { ktest::PressKey(vk); });
}

// Clicks into an edit (or an editable list's edit), empties it and types.
void TypeIntoCodecControl(HWND control, const char* text) {
  ClickCodecControl(control);
  // The click may put the caret in the middle of the text. From its end 40 backspaces clear the
  // field: the longest quality name, "Very Low Quality / Smallest Filesize", has 36 characters,
  // and spare ones do nothing.
  PressCodecKey(VK_END);
  for (int i = 0; i < 40; ++i) PressCodecKey(VK_BACK);
  // A character is used directly as a virtual key code. That holds for the digits, whose codes
  // match, but not for small letters, so the text may contain digits only.
  for (const char* c = text; *c; ++c) PressCodecKey(static_cast<WORD>(*c));
}

bool CodecComboDropped(HWND combo) { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }

// Picks the list's entry by keys: the first, then downs. A pick that did not
// land (a key lost while the list opened) is tried again.
void ChooseEntry(HWND combo, int index) {
  // The two lowest style bits hold the kind of combo box: 2 is CBS_DROPDOWN, with an edit, and 3
  // is CBS_DROPDOWNLIST, without one.
  const bool editable = (GetWindowLongW(combo, GWL_STYLE) & 3) == CBS_DROPDOWN;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ClickCodecControl(combo);
    if (editable) {
      // The click put the caret into the edit; the arrows walk the closed
      // list (Return would press OK).
      for (int i = 0; i < 30; ++i) PressCodecKey(VK_UP);
      // The keys up before this reach the first entry of lists no longer than about 30 entries;
      // from there index presses arrive at the wanted one.
      for (int i = 0; i < index; ++i) PressCodecKey(VK_DOWN);
    } else {
      // The click opened the list.
      WaitUntil([&] { return CodecComboDropped(combo); });
      // Home makes the steps independent of the entry that was selected when the list opened.
      PressCodecKey(VK_HOME);
      for (int i = 0; i < index; ++i) PressCodecKey(VK_DOWN);
      // While the list is open, Return only closes it with the choice. That is why the opening is
      // waited for first, as on a closed list the key would press OK.
      PressCodecKey(VK_RETURN);
      WaitUntil([&] { return !CodecComboDropped(combo); });
    }
    // After three misses the function returns without a word; the calling test then fails at its
    // own comparison.
    if (SendMessageW(combo, CB_GETCURSEL, 0, 0) == index) return;
  }
}

std::wstring CodecWindowText(HWND window) {
  wchar_t text[260] = {};
  GetWindowTextW(window, text, 260);
  return text;
}

// Looks for a balloon among the windows of the dialog's thread, since a tooltip is a top-level
// window and not a child of the dialog.
bool CodecBalloonShown(HWND dialog) {
  bool found = false;
  // The callback must be a plain function, so it cannot capture; the result travels through the
  // LPARAM as a pointer to found.
  EnumThreadWindows(
      GetWindowThreadProcessId(dialog, nullptr),
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // The balloon style is what tells a warning from the ordinary tips that the dialogs attach
        // to their controls, which share the window class.
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window) &&
            (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON))
          *reinterpret_cast<bool*>(param) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits for a shown window of the title and brings it to the front; null
// when none came.
HWND WaitForCodecDialog(const wchar_t* title) {
  HWND window = nullptr;
  // The handle is looked up anew at each poll and must also be visible, because a window can be
  // found by its title before it is shown.
  WaitUntil([&] { return (window = FindWindowW(nullptr, title)) != nullptr && IsWindowVisible(window); });
  if (!window) return nullptr;
  // Real input goes to the foreground window, so no step may begin before the dialog has become
  // that.
  SetForegroundWindow(window);
  WaitUntil([&] { return GetForegroundWindow() == window; });
  return window;
}

// Opens the settings' dialog through ShowEncoderSettingsDialog with the
// driver's steps on a second thread (given the dialog); false when the
// dialog did not appear. The steps end the dialog; one they leave open is
// cancelled.
bool RunDialog(const wchar_t* title, LVideoOutputSettings* settings, int* lossless,
               const std::function<void(HWND)>& steps, bool* confirmed) {
  ktest::InputSettler settler;
  // Set before the thread starts, so the driver's first press already waits to be settled.
  s_settler = &settler;
  bool shown = false;
  std::thread driver([&] {
    const HWND dialog = WaitForCodecDialog(title);
    // Without a dialog there is nothing to drive; shown stays false and the test's assertion
    // reports it.
    if (!dialog) return;
    shown = true;
    steps(dialog);
    // The steps' last click may still be closing the dialog. One that stays open through the whole
    // wait is cancelled, for otherwise the call on the main thread would never return.
    WaitUntil([&] { return !IsWindow(dialog); });
    if (IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  *confirmed = ShowEncoderSettingsDialog(nullptr, settings, lossless);
  settler.Finish();
  // The join comes before the pointer is cleared and before shown is returned, as the driver
  // thread uses both until it ends.
  driver.join();
  s_settler = nullptr;
  return shown;
}

// The balloon ends at the user's first click; a click at the dialog's
// empty top-left corner changes nothing else.
void DismissBalloon(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  POINT corner = {3, 3};
  ClientToScreen(dialog, &corner);
  // Move, press and release go out in one call, so no other input can slip in between them.
  SendAndSettle([&] {
    INPUT input[3] = {};
    input[0].type = input[1].type = input[2].type = INPUT_MOUSE;
    // Absolute mouse coordinates run from 0 to 65535 across the primary screen, not in pixels. On
    // a screen 1920 wide, pixel 0 becomes 0 and pixel 1919 becomes 65535.
    input[0].mi.dx = MulDiv(corner.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = MulDiv(corner.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
  });
  // Waiting here keeps the next ClickOkExpectingBalloon from taking the old balloon for a new one.
  WaitUntil([&] { return !CodecBalloonShown(dialog); });
}

// OK through a real click; answers whether the dialog stayed open with a
// balloon.
bool ClickOkExpectingBalloon(HWND dialog) {
  ClickCodecControl(GetDlgItem(dialog, IDOK));
  // Ends at whichever comes first, the dialog closing or a balloon, so an accepted OK does not use
  // up the whole wait. False therefore means that the entry was accepted.
  WaitUntil([&] { return !IsWindow(dialog) || CodecBalloonShown(dialog); });
  return IsWindow(dialog) && CodecBalloonShown(dialog);
}

TEST(CodecDialogWindows, GenericDialogRefusesAacAbove192AndStoresTypedRates) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  // OK saves the settings, so the test stops here unless the private hive is in place.
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_MP4, L"VideoOutput");
  settings.audioCodec = L_CODEC_AAC;
  // Below the 3000 typed later, so that the stored maximum is seen to be raised along with the bit
  // rate.
  settings.maxVideoBitrateKbps = 1000;
  bool refused = false, confirmed = false;
  std::wstring videoList;
  int videoCount = 0;
  ASSERT_TRUE(RunDialog(
      L"MP4 Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        videoCount = static_cast<int>(SendDlgItemMessageW(dialog, IDC_GENERIC_VIDEO_CODEC, CB_GETCOUNT, 0, 0));
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_GENERIC_VIDEO_QUALITY), "3000");
        // Clicking this field takes the focus from the video quality, which is what makes the unit
        // appear there. 256 is above the AAC limit of 192 and causes the refusal.
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_GENERIC_AUDIO_QUALITY), "256");
        // Leaving the field gives the typed number its unit.
        videoList = CodecWindowText(GetDlgItem(dialog, IDC_GENERIC_VIDEO_QUALITY));
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_GENERIC_AUDIO_QUALITY), "192");
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(videoCount, 2);
  EXPECT_EQ(videoList, L"3000 kbps");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(settings.video.useQualityScale);
  EXPECT_EQ(settings.video.bitrateKbps, 3000);
  // The maximum follows from 1000 to 3000, since it may not lie below the chosen rate.
  EXPECT_EQ(settings.maxVideoBitrateKbps, 3000);
  EXPECT_FALSE(settings.audio.useQualityScale);
  EXPECT_EQ(settings.audio.bitrateKbps, 192);

  // OK saved the settings to their section.
  LVideoOutputSettings stored(L_OUTPUT_MP4, L"VideoOutput");
  // A new record is filled from what was saved, so these values can only come from the OK above
  // and not from the record in memory.
  stored.Load(L_OUTPUT_MP4);
  EXPECT_EQ(stored.video.bitrateKbps, 3000);
  EXPECT_EQ(stored.audio.bitrateKbps, 192);
}

// Opens the dialog with the lossless flag set, for one format where both codecs fit, one where
// only H264 does and one where neither does.
TEST(CodecDialogWindows, LosslessFlagOffersOnlyH264AndMpeg4AndLocksTheList) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  struct Row {
    int32_t format;
    int32_t stored;
    int count;
    const wchar_t* shown;
    // Only MKV shows the lossless list here, and even there it cannot be changed.
    bool losslessVisible;
    int32_t storedAfter;
  };
  const Row rows[] = {
      // Both lossless codecs; the list is shown but locked.
      {L_OUTPUT_MKV, L_CODEC_MPEG4, 2, L"MPEG4", true, L_CODEC_MPEG4},
      // FLV1 is dropped and the stored FLV1 becomes H264.
      {L_OUTPUT_FLV, L_CODEC_FLV1, 1, L"H264", false, L_CODEC_H264},
      // WebM carries neither: its own codecs stay.
      {L_OUTPUT_WEBM, L_CODEC_VP9, 2, L"VP9", false, L_CODEC_VP9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    LVideoOutputSettings settings(row.format, L"VideoOutput");
    settings.video.lossless = true;
    settings.videoCodec = row.stored;
    // Goes in as 1 and has to come back as 0, which proves that OK wrote the mode back through the
    // pointer.
    int mode = 1;
    int count = 0;
    std::wstring shown;
    // Both results start at the wrong value, so steps that never ran cannot pass for a success.
    bool losslessEnabled = true, losslessVisible = !row.losslessVisible, confirmed = false;
    ASSERT_TRUE(RunDialog(
        CodecDialogInfoOf(row.format).title, &settings, &mode,
        [&](HWND dialog) {
          count = static_cast<int>(SendDlgItemMessageW(dialog, IDC_GENERIC_VIDEO_CODEC, CB_GETCOUNT, 0, 0));
          shown = CodecWindowText(GetDlgItem(dialog, IDC_GENERIC_VIDEO_CODEC));
          HWND list = GetDlgItem(dialog, IDC_GENERIC_LOSSLESS);
          losslessEnabled = IsWindowEnabled(list) != FALSE;
          losslessVisible = IsWindowVisible(list) != FALSE;
          ClickCodecControl(GetDlgItem(dialog, IDOK));
        },
        &confirmed));
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(losslessVisible, row.losslessVisible);
    EXPECT_FALSE(losslessEnabled);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(settings.videoCodec, row.storedAfter);
    // A locked or hidden list stores 0, which the mode reads back.
    EXPECT_EQ(mode, 0);
  }
}

// Starts from the pair H264 with AAC and changes only the sound. The video codec has to follow to
// FLV1, although the user never touched its list.
TEST(CodecDialogWindows, FlvCodecsGoInPairs) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_FLV, L"VideoOutput");
  settings.videoCodec = L_CODEC_H264;
  settings.audioCodec = L_CODEC_AAC;
  bool confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"FLV Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        ChooseEntry(GetDlgItem(dialog, IDC_GENERIC_AUDIO_CODEC), 0);  // MP3
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.audioCodec, L_CODEC_MP3);
  EXPECT_EQ(settings.videoCodec, L_CODEC_FLV1);
  // The sound change also fixes the output at two channels instead of keeping the number of the
  // source.
  EXPECT_FALSE(settings.keepChannels);
  EXPECT_EQ(settings.channels, 2);
}

// Restore Defaults changes what the dialog shows, and only OK passes it on. The first run leaves
// by Cancel, the second by OK on the same record.
TEST(CodecDialogWindows, RestoreDefaultsThenCancelLeavesTheCallersSettings) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_MPEG, L"VideoOutput");
  // The three values differ from the defaults 4000, 9000 and 2, so both the reset of the fields
  // and the untouched record can be seen.
  settings.mpgAverageKbps = 1150;
  settings.mpgMaximumKbps = 2520;
  settings.mpgVideoCodec = 1;
  std::wstring before, after;
  // Starts as true, so the cancelled dialog has to write false.
  bool confirmed = true;
  ASSERT_TRUE(RunDialog(
      L"MPEG Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        before = CodecWindowText(GetDlgItem(dialog, IDC_MPEG_AVERAGE));
        ClickCodecControl(GetDlgItem(dialog, IDC_CODEC_DEFAULTS));
        after = CodecWindowText(GetDlgItem(dialog, IDC_MPEG_AVERAGE));
        ClickCodecControl(GetDlgItem(dialog, IDCANCEL));
      },
      &confirmed));
  EXPECT_EQ(before, L"1150");
  EXPECT_EQ(after, L"4000") << "the fields show the defaults";
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(settings.mpgAverageKbps, 1150);
  EXPECT_EQ(settings.mpgMaximumKbps, 2520);
  EXPECT_EQ(settings.mpgVideoCodec, 1);

  // Restore Defaults then OK takes the defaults.
  ASSERT_TRUE(RunDialog(
      L"MPEG Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        ClickCodecControl(GetDlgItem(dialog, IDC_CODEC_DEFAULTS));
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  // The record still held 1150 and 2520 when this run began, as the first run had been cancelled,
  // so the defaults below come from this OK alone.
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.mpgAverageKbps, 4000);
  EXPECT_EQ(settings.mpgMaximumKbps, 9000);
  EXPECT_EQ(settings.mpgVideoCodec, 2);
}

// Both numbers are within 24 to 9000 and only their order is wrong, so the dialog is seen to run
// the same check as the pure test above.
TEST(CodecDialogWindows, MpegRefusesAnAverageAboveTheMaximum) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_MPEG, L"VideoOutput");
  bool refused = false, confirmed = true;
  ASSERT_TRUE(RunDialog(
      L"MPEG Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_MPEG_AVERAGE), "9000");
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_MPEG_MAXIMUM), "4000");
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        ClickCodecControl(GetDlgItem(dialog, IDCANCEL));
      },
      &confirmed));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(confirmed);
  // The untouched default; neither the 9000 that was refused nor the cancel may change it.
  EXPECT_EQ(settings.mpgAverageKbps, 4000);
}

// 500 lies just under the lower limit of 512, and 50000 is the upper limit itself.
TEST(CodecDialogWindows, WindowsMediaRefuses500AndStores50000AsBitsPerSecond) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_WINDOWS_MEDIA, L"VideoOutput");
  bool refused = false, confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"Windows Media Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_WM_BITRATE), "500");
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_WM_BITRATE), "50000");
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(confirmed);
  // Typed in kbps and stored in bit/s: 50000 times 1000.
  EXPECT_EQ(settings.wmVideoBitrate, 50000000);
}

// One click on the medium button fills both fields with a pair that OK has to accept without
// further typing.
TEST(CodecDialogWindows, DvdMediumQualityFillsAcceptedRates) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_VOB, L"VideoOutput");
  bool confirmed = false;
  std::wstring maximum, average;
  ASSERT_TRUE(RunDialog(
      L"DVD Video Encoder Settings", &settings, nullptr,
      [&](HWND dialog) {
        ClickCodecControl(GetDlgItem(dialog, IDC_DVD_MEDIUM));
        maximum = CodecWindowText(GetDlgItem(dialog, IDC_DVD_MAXIMUM));
        average = CodecWindowText(GetDlgItem(dialog, IDC_DVD_AVERAGE));
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(maximum, L"4000");
  EXPECT_EQ(average, L"1150");
  EXPECT_TRUE(confirmed);
  // Medium is quality 1, the one for which DvdQualityBitrates gives 4000 and 1150.
  EXPECT_EQ(settings.vobQuality, 1);
  EXPECT_EQ(settings.vobMaximumKbps, 4000);
  EXPECT_EQ(settings.vobAverageKbps, 1150);
}

TEST(CodecDialogWindows, VideoOutputOptionsLocksTheAspectAndRefusesHeightZero) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_HLS, L"VideoOutput");
  settings.resize = true;
  settings.keepRatio = true;
  // 1280 by 720 is 16:9, so the dialog opens with that ratio selected and the lock computes with
  // it.
  settings.width = 1280;
  settings.height = 720;
  bool refused = false, confirmed = false;
  std::wstring lockedHeight;
  ASSERT_TRUE(RunDialog(
      L"Video Output Options", &settings, nullptr,
      [&](HWND dialog) {
        // The height is recomputed at each key, and the last one counts: 1921 * 9 / 16 is 1080.56,
        // rounded to 1081, and as that is odd it becomes 1082.
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_OUTPUT_WIDTH), "1921");
        lockedHeight = CodecWindowText(GetDlgItem(dialog, IDC_OUTPUT_HEIGHT));
        ClickCodecControl(GetDlgItem(dialog, IDC_OUTPUT_KEEP_RATIO));  // unlocked
        // This works only with the lock off; with it on, typing a height would also rewrite the
        // width.
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_OUTPUT_HEIGHT), "0");
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        // The width still holds the odd 1921 from before, which OK would refuse, so both sides are
        // typed again.
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_OUTPUT_WIDTH), "1920");
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_OUTPUT_HEIGHT), "1080");
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(lockedHeight, L"1082");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.width, 1920);
  EXPECT_EQ(settings.height, 1080);
  // The box was cleared on the way and is stored with the rest.
  EXPECT_FALSE(settings.keepRatio);
}

TEST(CodecDialogWindows, AviListsOnlyBuiltEntriesAndStoresTheMp3Format) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_AVI, L"VideoOutput");
  settings.aviSampleRate = 1;  // not in the table: the default entry
  int videoCount = 0;
  std::wstring format;
  bool confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        // The count is read before anything is changed: these are the entries the dialog offers
        // without an installed compressor.
        videoCount = static_cast<int>(SendDlgItemMessageW(dialog, IDC_AVI_VIDEO_CODEC, CB_GETCOUNT, 0, 0));
        format = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_FORMAT));
        ChooseEntry(GetDlgItem(dialog, IDC_AVI_VIDEO_CODEC), 1);  // MPEG4 (Native)
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(videoCount, 5) << "no installed compressor is listed while the list is not available";
  EXPECT_EQ(format, L"44100 Hz, 192 kbps, Stereo");
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.aviType, 0);
  // The native MPEG4 entry is the second in the list but is stored as type 0, so list position and
  // stored number are not the same.
  EXPECT_EQ(settings.aviFfmpegType, 0);
  EXPECT_EQ(settings.aviSampleRate, 44100);
  EXPECT_EQ(settings.aviAudioBitrateKbps, 192);
  EXPECT_EQ(settings.aviChannels, 2);

  // PCM needs an installed compressor; with none listed OK is refused at the
  // video list and nothing changes.
  bool refused = false;
  std::wstring sound;
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        ChooseEntry(GetDlgItem(dialog, IDC_AVI_SOUND_CODEC), 2);  // PCM Uncompressed
        sound = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_CODEC));
        // The dialog has to stay open here, because the sound choice does not fit the video entry.
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        ClickCodecControl(GetDlgItem(dialog, IDCANCEL));
      },
      &confirmed));
  EXPECT_EQ(sound, L"PCM Uncompressed");
  EXPECT_TRUE(refused);
  EXPECT_FALSE(confirmed);
  // Still 0 from the first run, since neither the refusal nor the cancel stored the second choice.
  EXPECT_EQ(settings.aviType, 0);
}

// The two rows start from both states, so the test covers how the box is shown from the stored
// count as well as how it is stored. A box shown wrongly would turn the wrong way at the click.
TEST(CodecDialogWindows, GifLoopingBoxTogglesBetweenForeverAndOnce) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  // The box starts as stored; one click turns it over.
  struct Row {
    int32_t stored, afterClick;
  };
  for (const Row& row : {Row{0, -1}, Row{-1, 0}}) {
    LVideoOutputSettings settings(L_OUTPUT_GIF, L"VideoOutput");
    settings.gifLoopTimes = row.stored;
    bool confirmed = false;
    ASSERT_TRUE(RunDialog(
        L"GIF Encoding Settings", &settings, nullptr,
        [&](HWND dialog) {
          ClickCodecControl(GetDlgItem(dialog, IDC_GIF_LOOPING));
          ClickCodecControl(GetDlgItem(dialog, IDOK));
        },
        &confirmed));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(settings.gifLoopTimes, row.afterClick) << row.stored;
  }
}

// The quality panel inside a dialog: its controls are the panel's, a child
// dialog of the host.
HWND PanelControl(HWND dialog, int id) {
  // The callback cannot capture, so the wanted id and the result travel together in this struct
  // through the LPARAM.
  struct Search {
    int id;
    HWND found = nullptr;
  } search{id};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // EnumChildWindows also visits children of children, which GetDlgItem does not; that is
        // how the panel's controls are reached. If an id appears twice, the first window met is
        // kept.
        if (GetDlgCtrlID(child) == s->id && !s->found) s->found = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(CodecDialogWindows, AviCompressionSettingsEditTheH264GroupThroughTheQualityPanel) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_AVI, L"VideoOutput");
  settings.aviType = 0;
  // Makes H.264 the selected video entry, so the button opens that codec's own settings.
  settings.aviFfmpegType = 2;
  // Starts on the quality scale, so the typed number has to switch the group over to a bit rate as
  // well.
  settings.aviH264.useQualityScale = true;
  bool nestedShown = false, refused = false, nestedEnded = false, confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        ClickCodecControl(GetDlgItem(dialog, IDC_AVI_CONFIGURE));
        HWND nested = WaitForCodecDialog(L"H.264 Encoding Settings");
        nestedShown = nested != nullptr;
        // The outer dialog is left open in this case, and RunDialog cancels it after its wait.
        if (!nested) return;
        TypeIntoCodecControl(PanelControl(nested, IDC_QUALITY_BITRATE), "60000");
        // OK is the nested dialog's button while the refused field belongs to the panel, so this
        // covers the way from the host through QualityPanel::Store to the balloon.
        refused = ClickOkExpectingBalloon(nested);
        DismissBalloon(nested);
        TypeIntoCodecControl(PanelControl(nested, IDC_QUALITY_BITRATE), "20000");
        ClickCodecControl(GetDlgItem(nested, IDOK));
        // The outer dialog takes no clicks while the nested one is open, so its end is waited for
        // before the next OK.
        nestedEnded = WaitUntil([&] { return !IsWindow(nested); });
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_TRUE(nestedShown);
  EXPECT_TRUE(refused) << "60000 is beyond 1 to 50000";
  EXPECT_TRUE(nestedEnded);
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(settings.aviH264.useQualityScale);
  EXPECT_EQ(settings.aviH264.bitrateKbps, 20000);
  // Editing the codec's settings must not change which codec is chosen.
  EXPECT_EQ(settings.aviFfmpegType, 2);
}

TEST(CodecDialogWindows, BluRayStoresTheQualityNameAndTheCheckedFormat) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_M2TS, L"VideoOutput");
  settings.m2ts.useQualityScale = false;
  settings.m2ts.bitrateKbps = 12345;  // not listed: shown as typed
  settings.m2tsFrameRate = 5;
  std::wstring shown, chosen;
  bool confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"Blu-ray Video Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        // The edit is a child of the panel, so GetDlgItem on the dialog itself would not find it.
        HWND quality = PanelControl(dialog, IDC_QUALITY_BITRATE);
        shown = CodecWindowText(quality);
        // The list runs from the best quality down, so position 0 is stored as index 4.
        ChooseEntry(quality, 0);  // High Quality
        chosen = CodecWindowText(quality);
        ClickCodecControl(GetDlgItem(dialog, IDC_BLURAY_25I));
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(shown, L"12345 kbps");
  EXPECT_EQ(chosen, L"High Quality / Larger Filesize");
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(settings.m2ts.useQualityScale);
  // It was a bit rate of 12345 before; the chosen name has to set both the flag and the index.
  EXPECT_EQ(settings.m2ts.qualityIndex, 4);
  // Starts as 5, so the 3 can only come from the clicked button.
  EXPECT_EQ(settings.m2tsFrameRate, 3);
}

TEST(CodecDialogWindows, Gp3H263RefusesAnAverageOf3000) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  LVideoOutputSettings settings(L_OUTPUT_3GP, L"VideoOutput");
  // The codec decides the limit: with H.263 the range ends at 2500, so 3000 is refused by the
  // range before the maximum is considered.
  settings.gp3VideoCodec = L_CODEC_H263;
  settings.gp3CustomBitrate = true;
  bool refused = false, confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"3GP Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_3GP_AVERAGE), "3000");
        refused = ClickOkExpectingBalloon(dialog);
        DismissBalloon(dialog);
        // The two rates are in range and in order, so the second OK goes through and closes the
        // dialog.
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_3GP_AVERAGE), "200");
        TypeIntoCodecControl(GetDlgItem(dialog, IDC_3GP_MAXIMUM), "400");
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.gp3AverageKbps, 200);
  EXPECT_EQ(settings.gp3MaximumKbps, 400);
  EXPECT_TRUE(settings.gp3CustomBitrate);
}

// The small dialogs, one row each: what the user does and what is stored.
TEST(CodecDialogWindows, SmallDialogsStoreWhatTheUserChose) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  // A row holds what the user does and a test of the record afterwards, so a further small dialog
  // needs only a new row.
  struct Row {
    int32_t format;
    std::function<void(HWND)> steps;
    std::function<bool(const LVideoOutputSettings&)> stored;
  };
  // DivX and XviD run through the same dialog class, so their rows use different entries and rates
  // and look at the fields of their own format. The typed rates show that the sound list takes
  // numbers by keyboard.
  const Row rows[] = {
      {L_OUTPUT_DIVX,
       [](HWND d) {
         ChooseEntry(GetDlgItem(d, IDC_PROFILE_LIST), 2);
         TypeIntoCodecControl(GetDlgItem(d, IDC_PROFILE_SOUND_BITRATE), "224");
       },
       [](const LVideoOutputSettings& s) { return s.divxProfile == 2 && s.divxAudioBitrateKbps == 224; }},
      {L_OUTPUT_XVID,
       [](HWND d) {
         ChooseEntry(GetDlgItem(d, IDC_PROFILE_LIST), 3);
         TypeIntoCodecControl(GetDlgItem(d, IDC_PROFILE_SOUND_BITRATE), "96");
       },
       [](const LVideoOutputSettings& s) { return s.xvidProfile == 3 && s.xvidAudioBitrateKbps == 96; }},
      {L_OUTPUT_DV,
       [](HWND d) {
         ClickCodecControl(GetDlgItem(d, IDC_DV_PAL));
         ClickCodecControl(GetDlgItem(d, IDC_DV_WIDE));
       },
       [](const LVideoOutputSettings& s) { return s.dvPal && s.dvWideScreen; }},
      {L_OUTPUT_AMV,
       [](HWND d) {
         // The third resolution is 208 by 176 and the second frame rate is 12, as the test of the
         // record below expects.
         ChooseEntry(GetDlgItem(d, IDC_AMV_RESOLUTION), 2);
         ChooseEntry(GetDlgItem(d, IDC_AMV_FRAME_RATE), 1);
       },
       [](const LVideoOutputSettings& s) { return s.amvWidth == 208 && s.amvHeight == 176 && s.amvFrameRate == 12; }},
      {L_OUTPUT_DPG,
       [](HWND d) {
         TypeIntoCodecControl(GetDlgItem(d, IDC_DPG_AVERAGE), "768");
         TypeIntoCodecControl(GetDlgItem(d, IDC_DPG_MAXIMUM), "1024");
       },
       [](const LVideoOutputSettings& s) { return s.dpgAverageKbps == 768 && s.dpgMaximumKbps == 1024; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    LVideoOutputSettings settings(row.format, L"VideoOutput");
    bool confirmed = false;
    ASSERT_TRUE(RunDialog(
        CodecDialogInfoOf(row.format).title, &settings, nullptr,
        [&](HWND dialog) {
          row.steps(dialog);
          // The row's steps never press OK themselves, so it is done here for each of them.
          ClickCodecControl(GetDlgItem(dialog, IDOK));
        },
        &confirmed));
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(row.stored(settings));
  }
}

// The lists of other subsystems through fakes: two installed compressors
// (the first with a configuration dialog), one audio codec with two
// formats, and a known mono 22,050 Hz source.
int FakeCompressors(ANCodecCompressorEntry* entries, int capacity) {
  // Each entry is a shown name and a moniker; the moniker is what the settings store and what
  // FakeHasDialog compares.
  const ANCodecCompressorEntry fakes[2] = {{L"Fake Codec A", L"@device:fake:a"}, {L"Fake Codec B", L"@device:fake:b"}};
  int count = 0;
  // Stops at the caller's capacity and returns the number actually written.
  for (; count < 2 && count < capacity; ++count) entries[count] = fakes[count];
  return count;
}
// Only the first compressor can be configured, so both states of the Configure button can be
// tested.
bool FakeHasDialog(const wchar_t* moniker) { return wcscmp(moniker, L"@device:fake:a") == 0; }
int FakeTags(ANCodecAudioTag* tags, int capacity) {
  if (capacity < 1) return 0;
  // The tag 2 is what FakeFormats waits for, so the codec in the list and its formats belong
  // together.
  tags[0] = {L"Fake ADPCM", 2};
  return 1;
}
int FakeFormats(uint32_t tag, ANCodecAudioFormat* formats, int capacity) {
  // Another tag, or room for fewer than both formats, gives none at all; unlike FakeCompressors
  // this does not return a part of the list.
  if (tag != 2 || capacity < 2) return 0;
  for (int i = 0; i < 2; ++i) {
    WAVEFORMATEX wave = {};
    wave.wFormatTag = 2;
    // The first format is mono and the second stereo, and the rate and block size double with the
    // channels: 11155 and 22310 bytes per second, 512 and 1024 bytes a block.
    wave.nChannels = static_cast<WORD>(i + 1);
    wave.nSamplesPerSec = 22050;
    wave.nAvgBytesPerSec = 11155u * static_cast<DWORD>(i + 1);
    wave.nBlockAlign = static_cast<WORD>(512 * (i + 1));
    wave.wBitsPerSample = 4;
    // The header fills only the start of the format bytes, so the rest is cleared and does not
    // depend on what the caller's buffer held.
    memset(&formats[i], 0, sizeof formats[i]);
    memcpy(formats[i].format, &wave, sizeof wave);
    swprintf(formats[i].name, 128, L"22.050 kHz, 4 Bit, %ls", i ? L"Stereo" : L"Mono");
  }
  return 2;
}

// Puts the fakes in place for its own lifetime. The destructor brings the former hooks back even
// when an assertion leaves the test early, so later tests meet the sources they expect.
class FakeCodecSources {
 public:
  FakeCodecSources() {
    // Starts from an empty record and not from the current hooks, so whatever is not assigned here
    // is not carried over from them.
    ANCodecSourceHooks hooks = {};
    hooks.videoCompressors = FakeCompressors;
    hooks.hasCompressorDialog = FakeHasDialog;
    hooks.audioCodecTags = FakeTags;
    hooks.audioCodecFormats = FakeFormats;
    // The source's rate and channels are what the dialog turns into its "(Auto Detect)" entry.
    hooks.sourceSampleRate = 22050;
    hooks.sourceChannels = 1;
    previous_ = SetCodecSourceHooks(hooks);
  }
  ~FakeCodecSources() { SetCodecSourceHooks(previous_); }

 private:
  ANCodecSourceHooks previous_;
};

TEST(CodecDialogWindows, AviWithInstalledCompressorsThroughFakes) {
  ktest::PrivateUserHive hive(L"CodecDialogsTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  // Lives to the end of the test, so all three dialogs below see the fake sources.
  FakeCodecSources fakes;

  // The source's audio heads the MP3 list and is taken when the stored
  // format is not in the table.
  LVideoOutputSettings settings(L_OUTPUT_AVI, L"VideoOutput");
  settings.aviSampleRate = 1;
  // OK writes a wave format file for PCM, so the path leads into the temporary directory.
  wcscpy(settings.aviWaveFormatPath, dir.File(L"avi.wff").c_str());
  std::wstring autoEntry;
  bool confirmed = false;
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        autoEntry = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_FORMAT));
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  // 22050 Hz gives 128 kbps by the table of Mp3AutoDetectKbps, and the mono comes from the one
  // channel of the source.
  EXPECT_EQ(autoEntry, L"22050 Hz, 128 kbps, Mono (Auto Detect)");
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.aviSampleRate, 22050);
  EXPECT_EQ(settings.aviAudioBitrateKbps, 128);
  EXPECT_EQ(settings.aviChannels, 1);

  // An installed compressor takes PCM, entry 15, and OK writes the wave
  // format file.
  int videoCount = 0;
  std::wstring sound, format;
  bool configurable = false;
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        videoCount = static_cast<int>(SendDlgItemMessageW(dialog, IDC_AVI_VIDEO_CODEC, CB_GETCOUNT, 0, 0));
        // The built-in entries take positions 0 to 4, so the first installed compressor is at 5.
        // With both fakes the list has 5 + 2 = 7 entries.
        ChooseEntry(GetDlgItem(dialog, IDC_AVI_VIDEO_CODEC), 5);  // Fake Codec A
        sound = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_CODEC));
        format = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_FORMAT));
        configurable = IsWindowEnabled(GetDlgItem(dialog, IDC_AVI_CONFIGURE)) != FALSE;
        ClickCodecControl(GetDlgItem(dialog, IDOK));
      },
      &confirmed));
  EXPECT_EQ(videoCount, 7);
  // The sound was not chosen by hand: taking an installed compressor moves the sound list to PCM
  // by itself.
  EXPECT_EQ(sound, L"PCM Uncompressed");
  EXPECT_EQ(format, L"44.100 kHz, 16 Bit, Stereo");
  EXPECT_TRUE(configurable);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(settings.aviType, 1);
  // The compressor is stored by its moniker and not by its shown name or its position.
  EXPECT_STREQ(settings.aviMoniker, L"@device:fake:a");
  // Raw bytes with the alignment of the header, so that the cast below is allowed, and larger than
  // the header to leave room for data that follows it.
  alignas(WAVEFORMATEX) uint8_t bytes[256] = {};
  WAVEFORMATEX* wave = reinterpret_cast<WAVEFORMATEX*>(bytes);
  ASSERT_TRUE(LoadWaveFormatFile(settings.aviWaveFormatPath, wave, sizeof bytes));
  EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  EXPECT_EQ(wave->nChannels, 2);

  // The stored codec's format comes back from the file; the second
  // compressor has no configuration dialog.
  WAVEFORMATEX adpcm = {};
  ANCodecAudioFormat fakeFormats[2];
  FakeFormats(2, fakeFormats, 2);
  // Entry 1 is the stereo format and not the first in the list. If the dialog fell back to the
  // first entry, "Mono" would be shown and the test would fail.
  memcpy(&adpcm, fakeFormats[1].format, sizeof adpcm);
  // Takes the place of the PCM format the second run wrote, so what the dialog shows next has to
  // come from the file.
  ASSERT_TRUE(SaveWaveFormatFile(settings.aviWaveFormatPath, &adpcm));
  // The settings are still those of an installed compressor from the run before; only the moniker
  // changes to the one without a configuration dialog.
  wcscpy(settings.aviMoniker, L"@device:fake:b");
  ASSERT_TRUE(RunDialog(
      L"AVI Encoding Settings", &settings, nullptr,
      [&](HWND dialog) {
        sound = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_CODEC));
        format = CodecWindowText(GetDlgItem(dialog, IDC_AVI_SOUND_FORMAT));
        configurable = IsWindowEnabled(GetDlgItem(dialog, IDC_AVI_CONFIGURE)) != FALSE;
        ClickCodecControl(GetDlgItem(dialog, IDCANCEL));
      },
      &confirmed));
  EXPECT_EQ(sound, L"Fake ADPCM");
  EXPECT_EQ(format, L"22.050 kHz, 4 Bit, Stereo");
  EXPECT_FALSE(configurable);
  // The variable was true after the second run, so the cancel has to have written it anew.
  EXPECT_FALSE(confirmed);
}

}  // namespace
