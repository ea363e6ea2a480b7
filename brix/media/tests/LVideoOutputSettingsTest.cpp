/*
 * Checks how an output settings record loads, saves and turns into codec parameters for the
 * different output formats. The usual path is SetFormat, which takes a format id, a section and a
 * store and loads the record, followed by Save into a second store whose values are compared as
 * text. ExpectedDefaults holds the keys and default texts per format and drives both the defaults
 * test and the round-trip test. Later tests cover option lists, extensions, bit rates, profile
 * limits and wave-format files. Most work in memory; the last one goes through the registry inside
 * a private hive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LOptionList.h"
#include "gen/LSettings.h"
#include "gen/LSettingsStore.h"
#include "media/LVideoOutputSettings.h"

namespace {

using Values = std::map<std::wstring, std::wstring>;

// Also goes into the wave-format paths, so WavePath and the records under test must use the same
// section.
const wchar_t kSection[] = L"VideoOutput";

// Drops the section from the keys and skips entries of other sections. A value written elsewhere,
// such as UseLibavcodec in "Conversions", needs a call of its own.
Values SectionValues(const LMemorySettingsStore& store, const wchar_t* section = kSection) {
  Values values;
  for (const auto& entry : store.GetValues())
    if (entry.first.first == section) values[entry.first.second] = entry.second;
  return values;
}

// What a fresh record of each format saves: the defaults, with bit/s where
// the format stores bit/s (WindowsMedia_VideoBitrate, the AMR rate of
// 3GP_AudioBitrate) and kbit/s everywhere else.
const Values kEditOutput = {
    {L"EditOutput_Resize", L"0"},
    {L"EditOutput_ChangeFramerate", L"0"},
    {L"EditOutput_ForceFixedFramerate", L"0"},
    {L"EditOutput_ResizeType", L"0"},
    {L"EditOutput_Width", L"768"},
    {L"EditOutput_Height", L"576"},
    {L"EditOutput_ResizeKeepRatio", L"1"},
    {L"EditOutput_Framerate", L"30.000000"},
};

// Builds the keys shared by formats with generic codec settings. Only the two codec keys carry the
// format name: Generic(L"MP4", 28, 86018) gives VIDEO_CODEC_MP4 = 28 and AUDIO_CODEC_MP4 = 86018
// beside the ten fixed keys.
Values Generic(const wchar_t* name, int video, int audio) {
  Values v = {
      {L"VIDEO_USE_QUALITY_SCALE", L"1"}, {L"VIDEO_QUALITY_SCALE", L"3"},     {L"VIDEO_BITRATE", L"1024"},
      {L"VIDEO_MAX_BITRATE", L"5000"},    {L"VIDEO_KEYFRAME_INTERVAL", L"0"}, {L"AUDIO_USE_QUALITY_SCALE", L"1"},
      {L"AUDIO_QUALITY_SCALE", L"3"},     {L"AUDIO_BITRATE", L"192"},         {L"AUDIO_KEEP_CHANNEL", L"1"},
      {L"AUDIO_CHANNEL_NUM", L"2"},
  };
  v[std::wstring(L"VIDEO_CODEC_") + name] = std::to_wstring(video);
  v[std::wstring(L"AUDIO_CODEC_") + name] = std::to_wstring(audio);
  return v;
}

// Map insertion leaves existing keys alone, so on a clash the value from a wins. Taking a by value
// keeps the caller's map unchanged.
Values JoinValues(Values a, const Values& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Asks the class for the path instead of spelling it out, so the expected text follows whatever
// folder the class picks for this section and suffix.
std::wstring WavePath(const wchar_t* suffix) {
  wchar_t path[260];
  LVideoOutputSettings::MakeWaveFormatPath(path, kSection, suffix);
  return path;
}

// Maps format ids 0 to 22 to the exact keys and texts a default record saves. The ids, names and
// values are written out rather than taken from the class, so a renamed key or changed default
// shows up as a difference.
std::map<int, Values> ExpectedDefaults() {
  std::map<int, Values> e;
  e[0] = {{L"AVI_Type", L"0"},
          {L"AVI_FFMPEG_Type", L"2"},
          {L"AVI_FFMPEG_CustomBitrate", L"0"},
          {L"AVI_FFMPEG_Quality", L"3"},
          {L"AVI_FFMPEG_AverageBitrate", L"8192"},
          {L"AVI_FFMPEG_LosslessType", L"0"},
          {L"AVI_FFMPEG_AudioBitrate", L"192"},
          {L"AVI_FFMPEG_Samplerate", L"44100"},
          {L"AVI_FFMPEG_Channels", L"2"},
          {L"AVI_FFMPEG_USE_QUALITYSCALE_H264", L"1"},
          {L"AVI_FFMPEG_QualityH264", L"3"},
          {L"AVI_FFMPEG_BITRATE_H264", L"8192"},
          {L"AVI_FFMPEG_LosslessType_H264", L"0"},
          {L"AVI_DirectShow_EncoderMoniker", L""},
          {L"AVI_DirectShow_WaveFileFormatPath", WavePath(L"_AVI")},
          {L"AVI_DV_Type", L"0"},
          {L"AVI_DV_Samplerate", L"48000"},
          {L"AVI_DV_Channels", L"2"}};
  // The runtime is not there: version-less codec (WMV2) and indexes 0.
  e[1] = {{L"WindowsMedia_Format", L"0"},
          {L"WindowsMedia_VideoCodec", L"0"},
          {L"WindowsMedia_VideoBitrate", L"8192000"},
          {L"WindowsMedia_SoundCodecIndex", L"0"},
          {L"WindowsMedia_SoundFormatIndex", L"0"},
          {L"WindowsMedia_VideoQuality", L"90"},
          {L"WindowsMedia_LiveSource", L"0"}};
  e[2] = {{L"MPG_VideoCodec", L"2"},
          {L"MPG_AverageBitrate", L"4000"},
          {L"MPG_MaximumBitrate", L"9000"},
          {L"MPG_AudioBitrate", L"128"},
          {L"MPG_Samplerate", L"48000"}};
  e[3] = {{L"3GP_VideoCodec", L"5"},       {L"3GP_CustomBitrate", L"0"},    {L"3GP_USE_QUALITY_MPEG4", L"1"},
          {L"3GP_MPEG4Quality", L"3"},     {L"3GP_BITRATE_MPEG4", L"1024"}, {L"3GP_AverageBitrate", L"128"},
          {L"3GP_MaximumBitrate", L"256"}, {L"3GP_Width", L"704"},          {L"3GP_Height", L"576"},
          {L"3GP_SoundCodec", L"73728"},   {L"3GP_AudioBitrate", L"10200"}};
  // MP4 adds a lossless type and two muxer flags to the generic keys. M4V below has the muxer
  // flags under its own prefix but no lossless key.
  e[4] = JoinValues(Generic(L"MP4", 28, 86018),
              {{L"VIDEO_LOSSLESS_TYPE_MP4", L"0"}, {L"MP4_PSPMuxer", L"0"}, {L"MP4_iPodMuxer", L"0"}});
  e[5] = Generic(L"MOV", 28, 86018);
  e[6] = Generic(L"FLV", 28, 86018);
  e[7] = {{L"VOB_VideoCodec", L"2"},
          {L"VOB_AverageBitrate", L"4000"},
          {L"VOB_MaximumBitrate", L"9000"},
          {L"VOB_AudioBitrate", L"96"},
          {L"VOB_Channels", L"2"},
          {L"VOB_PAL", L"0"},
          {L"VOB_TwoPass", L"0"},
          {L"VOB_Quality", L"0"},
          {L"VOB_WideScreen", L"0"},
          {L"VOB_VOBNumber", L"1"},
          {L"VOB_VOBMask", L""},
          {L"VOB_Interlaced", L"0"},
          {L"VOB_Menu", L"0"}};
  e[8] = {{L"DPG_AverageBitrate", L"256"}, {L"DPG_MaximumBitrate", L"512"}};
  e[9] = Generic(L"SWF", 22, 86017);
  e[10] = Generic(L"RM", 7, 86019);
  e[11] = {{L"GIF_LoopTimes", L"-1"}};
  e[12] = {{L"DV_PAL", L"0"}, {L"DV_WideScreen", L"0"}};
  e[13] = {{L"M2TS_BDAV", L"1"},           {L"M2TS_USE_QUALITY", L"1"}, {L"M2TS_CRF", L"3"},
           {L"M2TS_BITRATE", L"20000"},    {L"M2TS_WideScreen", L"1"},  {L"M2TS_VideoCodec", L"28"},
           {L"M2TS_AudioCodec", L"65560"}, {L"M2TS_Path", L""},         {L"M2TS_FrameRate", L"5"},
           {L"M2TS_PTSOffset", L"0"},      {L"M2TS_LosslessType", L"0"}};
  e[14] = {{L"HLS_VideoCodec", L"28"}, {L"HLS_AudioCodec", L"86018"}, {L"HLS_Samplerate", L"22050"}};
  e[15] = Generic(L"MKV", 28, 86018);
  e[16] = Generic(L"OGG", 31, 86021);
  e[17] = Generic(L"WEBM", 141, 86021);
  e[18] = JoinValues(Generic(L"M4V", 28, 86018), {{L"M4V_PSPMuxer", L"0"}, {L"M4V_iPodMuxer", L"0"}});
  e[19] = {{L"DIVX_Profile", L"1"}, {L"DIVX_AudioBitrate", L"192"}};
  e[20] = {{L"XVID_DirectShow_EncoderMoniker", L""},
           {L"XVID_DirectShow_WaveFileFormatPath", WavePath(L"_XVID")},
           {L"XVID_Profile", L"1"},
           {L"XVID_AudioBitrate", L"192"}};
  e[21] = {{L"AMV_WIDTH", L"128"}, {L"AMV_HEIGHT", L"128"}, {L"AMV_FRAMERATE", L"16"}};
  // The entry must exist although the format has no keys of its own: the loop below adds the
  // shared ones, and the tests take their list of formats from this map.
  e[22] = {};
  // Runs after the last format is filled in, so each one also expects the resize and frame rate
  // keys.
  for (auto& entry : e) entry.second = JoinValues(entry.second, kEditOutput);
  return e;
}

// Every format's record, loaded from an empty store, saves exactly its keys
// with their defaults; and a defaults record (SetDefaults) saves the same.
TEST(VideoOutputSettings, EveryFormatSavesItsKeysWithTheirDefaults) {
  // Takes two roads to the same defaults: loading from an empty store and constructing the record
  // directly. Comparing whole maps catches extra keys as well as missing ones.
  for (const auto& format : ExpectedDefaults()) {
    LMemorySettingsStore empty, saved, fromDefaults;
    LVideoOutputSettings loaded;
    loaded.SetFormat(format.first, kSection, empty);
    EXPECT_EQ(loaded.Save(format.first, saved), 1);
    EXPECT_EQ(SectionValues(saved), format.second) << "format " << format.first;

    LVideoOutputSettings defaults(format.first, kSection);
    defaults.Save(format.first, fromDefaults);
    EXPECT_EQ(SectionValues(fromDefaults), format.second) << "format " << format.first;
    // A VOB record also writes one value outside its own section, which the comparison above does
    // not see.
    if (format.first == L_OUTPUT_VOB) {
      EXPECT_EQ(SectionValues(saved, L"Conversions"), (Values{{L"UseLibavcodec", L"0"}}));
    }
  }
}

// Each stored value comes back: every key of every format is given a value
// of its own, loaded and saved again, and the store reads the same.
TEST(VideoOutputSettings, EveryKeyRoundTripsThroughTheStore) {
  // Picks a value for each key by the look of its default. Flags are flipped, texts and paths get
  // a path ending in the key name, and other numbers count up from 101 in key order. For GIF that
  // gives EditOutput_Height 101, EditOutput_Width 102 and GIF_LoopTimes 103. Different numbers
  // reveal two keys that were mixed up.
  for (const auto& format : ExpectedDefaults()) {
    LMemorySettingsStore store;
    int n = 0;
    for (const auto& key : format.second) {
      std::wstring value;
      // Written with six decimals, as Save prints it, because the stores are compared as text.
      if (key.first == L"EditOutput_Framerate")
        value = L"23.976000";
      else if (key.second.empty() || key.first.find(L"Path") != std::wstring::npos)
        value = L"C:\\x\\" + key.first;
      else if (key.second == L"0" || key.second == L"1")
        value = key.second == L"0" ? L"1" : L"0";
      else
        value = std::to_wstring(100 + ++n);  // within the byte-sized fields
      store.WriteText(kSection, key.first.c_str(), value.c_str());
    }
    LVideoOutputSettings record;
    record.SetFormat(format.first, kSection, store);
    LMemorySettingsStore again;
    record.Save(format.first, again);
    // The starting store holds the full key set of the format, so a key that Save adds or leaves
    // out fails as well.
    EXPECT_EQ(SectionValues(again), SectionValues(store)) << "format " << format.first;
  }
}

// Loading reads only: nothing is written into the store (also for the keys
// whose absence the formats fill in: AVI and Xvid paths and monikers, the
// Windows Media sound indexes), and no wave-format file is made.
TEST(VideoOutputSettings, LoadWritesNothing) {
  // The wave-format file is a real file on disk whose path depends on the section. The process id
  // keeps test runs at the same time apart.
  wchar_t section[64];
  swprintf(section, 64, L"KTestLoad%lu", GetCurrentProcessId());
  wchar_t xvidPath[260];
  LVideoOutputSettings::MakeWaveFormatPath(xvidPath, section, L"_XVID");
  // Removes a leftover from an earlier process with the same id, which would spoil the check that
  // loading makes no file.
  DeleteFileW(xvidPath);
  // Starts at -1, below the first format id, where the shared width key must load all the same.
  for (int id = -1; id < L_OUTPUT_FORMAT_COUNT; ++id) {
    LMemorySettingsStore store;
    store.WriteText(section, L"EditOutput_Width", L"640");
    const auto before = store.GetValues();
    LVideoOutputSettings record;
    record.SetFormat(id, section, store);
    // The one write is the test's own WriteText. The count also catches a load that writes back an
    // identical value, which comparing the contents would miss.
    EXPECT_EQ(store.WriteCount(), 1u) << "format " << id;
    EXPECT_EQ(store.GetValues(), before) << "format " << id;
    EXPECT_EQ(record.width, 640);
  }
  EXPECT_FALSE(PathExists(xvidPath));
  // Saving is what makes the file, with the default wave format.
  LMemorySettingsStore store;
  LVideoOutputSettings xvid;
  xvid.SetFormat(L_OUTPUT_XVID, section, store);
  xvid.SaveCurrent(store);
  WAVEFORMATEX format = {};
  ASSERT_TRUE(LoadWaveFormatFile(xvidPath, &format, sizeof format));
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  // The default is 16-bit stereo at 44,100 Hz: 2 channels of 2 bytes make a block of 4, and 44,100
  // times 4 is 176,400 bytes per second.
  EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 16);
  DeleteFileW(xvidPath);
}

// Stores one text per row, loads the record and reads back one field as a double, so integer, flag
// and floating-point fields share a table.
TEST(VideoOutputSettings, StoredValuesThatLoadSpecially) {
  struct Case {
    int format;
    const wchar_t* key;
    const wchar_t* text;
    const char* field;
    double expected;
  };
  const Case cases[] = {
      // An unparsable frame rate is 0.
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"fast", "frameRate", 0},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"29.97", "frameRate", 29.97},
      // MSS2 is never kept: the runtime's default (WMV2 without the runtime).
      {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_VideoCodec", L"2", "wmVideoCodec", 0},
      {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_VideoCodec", L"1", "wmVideoCodec", 1},
      // The quality byte of MPEG-4 in AVI is the negated custom-bit-rate key.
      {L_OUTPUT_AVI, L"AVI_FFMPEG_CustomBitrate", L"1", "aviMpeg4.useQualityScale", 0},
      {L_OUTPUT_M2TS, L"M2TS_PTSOffset", L"-90000", "m2tsPtsOffset", -90000},
      // An empty value is the default.
      {L_OUTPUT_GIF, L"GIF_LoopTimes", L"", "gifLoopTimes", -1},
      {L_OUTPUT_GIF, L"GIF_LoopTimes", L"0", "gifLoopTimes", 0},
  };
  for (const Case& c : cases) {
    LMemorySettingsStore store;
    store.WriteText(kSection, c.key, c.text);
    LVideoOutputSettings r;
    r.SetFormat(c.format, kSection, store);
    const std::string field = c.field;
    // The field is chosen by name, and the last branch takes whatever is left as gifLoopTimes. A
    // row for a new field needs a branch of its own.
    const double got = field == "frameRate"                  ? r.frameRate
                       : field == "wmVideoCodec"             ? r.wmVideoCodec
                       : field == "aviMpeg4.useQualityScale" ? r.aviMpeg4.useQualityScale
                       : field == "m2tsPtsOffset"            ? double(r.m2tsPtsOffset)
                                                             : r.gifLoopTimes;
    EXPECT_EQ(got, c.expected) << c.field << " from \"" << std::string(c.text, c.text + wcslen(c.text)) << "\"";
  }
  // UseLibavcodec lives in "Conversions", not the record's section.
  LMemorySettingsStore store;
  // Written before SetFormat, because that is the call that loads the record.
  store.WriteText(L"Conversions", L"UseLibavcodec", L"1");
  LVideoOutputSettings vob;
  vob.SetFormat(L_OUTPUT_VOB, kSection, store);
  EXPECT_TRUE(vob.useLibavcodec);
  // An empty section loads and saves nothing.
  LVideoOutputSettings none;
  // This record was never given a section, so both calls answer 0, where a successful Save answers
  // 1.
  EXPECT_EQ(none.Load(L_OUTPUT_MP4, store), 0);
  EXPECT_EQ(none.Save(L_OUTPUT_MP4, store), 0);
}

// A stored number outside its field's range reads as the key's default, and
// what is saved then reads back and saves the same, through the settings
// store and through option lists (presets). A huge frame rate was written
// cut to its 64-character buffer and changed at every save; integers were
// clamped and byte fields kept the low 8 bits.
TEST(VideoOutputSettings, NumbersOutOfRangeReadAsTheDefaultAndSaveStably) {
  // 250 nines are far beyond an int, yet as a double they are about 1e250 and still finite. The
  // row therefore tests the range check, while "1e999" covers infinity.
  const std::wstring huge(250, L'9');
  struct Case {
    int format;
    const wchar_t* key;
    std::wstring stored;
    const wchar_t* saved;
    const char* fault;
  } cases[] = {
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"1e300", L"30.000000", "a huge rate was cut and changed every save"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", huge, L"30.000000", "250 digits"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"1e999", L"30.000000", "an infinite rate"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"-25", L"30.000000", "a negative rate"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"1000.5", L"30.000000", "just past the largest rate"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"1000", L"1000.000000", "the largest rate is kept"},
      {L_OUTPUT_MP4, L"EditOutput_Framerate", L"fast", L"0.000000", "no number is 0, as before"},
      {L_OUTPUT_MP4, L"EditOutput_Width", L"99999999999", L"768", "a width past the int range was clamped"},
      {L_OUTPUT_MP4, L"EditOutput_Width", L"-99999999999", L"768", "and below it"},
      {L_OUTPUT_MP4, L"VIDEO_BITRATE", huge, L"1024", "a generic key"},
      {L_OUTPUT_MP4, L"VIDEO_CODEC_MP4", L"99999999999", L"28", "a generic codec key"},
      {L_OUTPUT_AVI, L"AVI_FFMPEG_Channels", L"300", L"2", "a byte field kept the low bits (44)"},
      {L_OUTPUT_AVI, L"AVI_FFMPEG_Channels", L"-1", L"2", "a negative byte was 255"},
      {L_OUTPUT_AVI, L"AVI_FFMPEG_Channels", L"255", L"255", "the largest byte is kept"},
  };
  // Sends each stored text through two roads, the store and an option list, and expects the same
  // saved text from both. For example, 300 in the byte field AVI_FFMPEG_Channels comes back as
  // "2", while 255 is kept.
  for (const Case& c : cases) {
    // Shortens the stored text to 12 characters so that the long digit string does not flood the
    // failure message.
    const std::string what = std::string(c.stored.begin(), c.stored.begin() + std::min<size_t>(c.stored.size(), 12)) +
                             " in " + std::string(c.key, c.key + wcslen(c.key)) + ": " + c.fault;
    // Through the store: load, save, load the saved values and save again.
    LMemorySettingsStore store;
    store.WriteText(kSection, c.key, c.stored.c_str());
    LVideoOutputSettings record;
    record.SetFormat(c.format, kSection, store);
    LMemorySettingsStore saved;
    record.Save(c.format, saved);
    // A key that was not saved reads as an empty string from the temporary map and fails the
    // comparison.
    EXPECT_EQ(SectionValues(saved)[c.key], c.saved) << what;
    LVideoOutputSettings again;
    again.SetFormat(c.format, kSection, saved);
    LMemorySettingsStore savedAgain;
    again.Save(c.format, savedAgain);
    // Compares the whole section, so no other key may change between the first save and the second
    // either.
    EXPECT_EQ(SectionValues(savedAgain), SectionValues(saved)) << what;

    // Through an option list.
    LOptionList options;
    options.SetString(c.key, c.stored.c_str());
    LVideoOutputSettings fromOptions;
    // Option lists have no sections, so the format id is passed along with the list instead.
    fromOptions.ReadOptions(c.format, options);
    LOptionList written;
    fromOptions.WriteOptions(written);
    wchar_t value[260];
    // The fallback text makes an absent key fail visibly rather than pass for an empty value.
    written.GetString(value, c.key, L"<missing>");
    EXPECT_STREQ(value, c.saved) << what;
  }
}

// Saves an Ogg record into the store it was loaded from and reads it back, then sends five formats
// through option lists and compares the lists entry by entry.
TEST(VideoOutputSettings, OggKeepsVorbisAndOptionListsCarryTheSameKeys) {
  LMemorySettingsStore store;
  LVideoOutputSettings ogg;
  ogg.SetFormat(L_OUTPUT_OGG, kSection, store);
  ogg.audioCodec = L_CODEC_VORBIS;
  ogg.videoCodec = L_CODEC_THEORA;
  ogg.SaveCurrent(store);
  LVideoOutputSettings back;
  back.SetFormat(L_OUTPUT_OGG, kSection, store);
  EXPECT_EQ(back.audioCodec, L_CODEC_VORBIS);

  for (int id : {L_OUTPUT_AVI, L_OUTPUT_M2TS, L_OUTPUT_MP4, L_OUTPUT_VOB, L_OUTPUT_XVID}) {
    LVideoOutputSettings a(id, kSection);
    // Set for every format in the loop, though it is checked just for M2TS, as the mask below is
    // for VOB. The value is -1,099,511,627,776, so a 32-bit step on the way would change it.
    a.m2tsPtsOffset = -(int64_t(1) << 40);  // past 32 bits: option lists keep 64
    a.width = 1234;
    a.frameRate = 12.5;
    // The "%d" must pass through as plain text; expanding it on the way would change the mask.
    wcscpy(a.vobMask, L"VTS_01_%d.VOB");
    LOptionList options;
    a.WriteOptions(options);
    LVideoOutputSettings b;
    b.ReadOptions(id, options);
    // The new record had no format before: ReadOptions must set the id as well as the fields.
    EXPECT_EQ(b.formatId, id);
    EXPECT_EQ(b.width, 1234);
    EXPECT_EQ(b.frameRate, 12.5);
    if (id == L_OUTPUT_M2TS) {
      EXPECT_EQ(b.m2tsPtsOffset, a.m2tsPtsOffset);
    }
    if (id == L_OUTPUT_VOB) {
      EXPECT_STREQ(b.vobMask, L"VTS_01_%d.VOB");
    }
    LOptionList again;
    b.WriteOptions(again);
    // Both lists name the same values.
    for (const LOptionEntry* e = options.First(); e; e = e->next) {
      wchar_t value[260];
      again.GetString(value, e->name, L"<missing>");
      EXPECT_STREQ(value, e->value.Text()) << "format " << id;
    }
  }
}

TEST(VideoOutputSettings, ExtensionsAndFormatIds) {
  // The position in this list is the format id. It needs an entry for each id below
  // L_OUTPUT_FORMAT_COUNT, or the loop would read past its end.
  const wchar_t* const extensions[] = {L".avi", L".wmv",  L".mpg", L".3gp",  L".mp4",  L".mov",  L".flv", L".avi",
                                       L".avi", L".swf",  L".rm",  L".gif",  L".dv",   L".m2ts", L".avi", L".mkv",
                                       L".ogv", L".webm", L".m4v", L".divx", L".xvid", L".amv",  L".apng"};
  for (int id = 0; id < L_OUTPUT_FORMAT_COUNT; ++id) {
    LVideoOutputSettings r;
    r.formatId = id;
    EXPECT_STREQ(r.GetExtension(), extensions[id]) << id;
    const int32_t back = FormatIdFromExtension(extensions[id]);
    // 7, 8 and 14 borrow ".avi"; 16's ".ogv" and the rest name themselves.
    if (id != 7 && id != 8 && id != 14) {
      EXPECT_EQ(back, id) << id;
    }
  }
  LVideoOutputSettings r;
  // A record without a format has an empty extension, whereas an unknown id such as 99 falls back
  // to ".avi".
  EXPECT_STREQ(r.GetExtension(), L"");
  r.formatId = 99;
  EXPECT_STREQ(r.GetExtension(), L".avi");
  r.formatId = L_OUTPUT_WINDOWS_MEDIA;
  // The Windows Media extension depends on a second field: 0 gives ".wmv" and 1 gives ".asf". Both
  // lead back to format 1.
  r.wmFormat = 1;
  EXPECT_STREQ(r.GetExtension(), L".asf");
  EXPECT_EQ(FormatIdFromExtension(L".asf"), 1);
  // The lookup is not a plain inverse: ".dpg" finds format 8, although that format's own extension
  // is ".avi".
  EXPECT_EQ(FormatIdFromExtension(L".dpg"), 8);
  EXPECT_EQ(FormatIdFromExtension(L".MP4"), -1);  // exact, case-sensitive
  EXPECT_EQ(FormatIdFromExtension(L".vob"), -1);
  EXPECT_EQ(FormatIdFromExtension(L""), -1);
  // Runs one past the known ids on both sides, -1 and 23, which must answer false. The true ids
  // are the ones whose expected defaults are built with Generic.
  for (int id = -1; id < 24; ++id) {
    const bool generic = id == 4 || id == 5 || id == 6 || id == 9 || id == 10 || (id >= 15 && id <= 18);
    EXPECT_EQ(UsesGenericCodecKeys(id), generic) << id;
  }
}

TEST(VideoOutputSettings, CodecRecordPerFormat) {
  struct Case {
    int format;
    int video, audio, sampleRate, channels, audioKbps;
    bool headers;
    bool ok;
  };
  // A 0 means that the field stays zero in the codec record. A false result does not mean an empty
  // record: Windows Media still reports video codec 19 and the global header flag.
  const Case cases[] = {
      {L_OUTPUT_AVI, 28, 86017, 44100, 2, 192, false, true},
      {L_OUTPUT_WINDOWS_MEDIA, 19, 0, 0, 0, 0, true, false},  // no Windows Media runtime
      {L_OUTPUT_MPEG, 2, 86016, 0, 0, 0, false, true},
      {L_OUTPUT_3GP, 5, 73728, 0, 0, 0, false, true},
      {L_OUTPUT_MP4, 28, 86018, 0, 0, 0, true, true},
      {L_OUTPUT_MOV, 28, 86018, 0, 0, 0, true, true},
      {L_OUTPUT_FLV, 28, 86018, 44100, 0, 0, true, true},
      {L_OUTPUT_VOB, 2, 86019, 48000, 2, 96, false, true},
      {L_OUTPUT_DPG, 0, 0, 0, 0, 0, false, false},
      {L_OUTPUT_SWF, 22, 86017, 0, 0, 0, false, true},
      {L_OUTPUT_RM, 7, 86019, 0, 0, 0, false, true},
      {L_OUTPUT_GIF, 98, 0, 0, 0, 0, false, true},
      {L_OUTPUT_DV, 25, 65536, 0, 0, 0, false, true},
      {L_OUTPUT_M2TS, 28, 65560, 96000, 2, 0, false, true},
      {L_OUTPUT_HLS, 28, 86018, 22050, 0, 0, false, true},
      {L_OUTPUT_MKV, 28, 86018, 0, 0, 0, true, true},
      {L_OUTPUT_OGG, 31, 86021, 0, 0, 0, false, true},
      {L_OUTPUT_WEBM, 141, 86021, 0, 0, 0, false, true},
      {L_OUTPUT_M4V, 28, 86018, 0, 0, 0, true, true},
      {L_OUTPUT_DIVX, 13, 86019, 0, 0, 0, false, true},
      {L_OUTPUT_XVID, 13, 86019, 0, 0, 0, false, true},
      {L_OUTPUT_AMV, 108, 69651, 0, 0, 0, false, true},
      {L_OUTPUT_APNG, 0, 0, 0, 0, 0, false, false},
      {L_OUTPUT_NONE, 0, 0, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    LMemorySettingsStore store;
    LVideoOutputSettings r;
    r.SetFormat(c.format, kSection, store);
    LCodecSettings codec;
    // The odd value shows that the record is cleared even when the call answers false, as the rows
    // expecting 0 would otherwise read 777.
    codec.videoCodec = 777;  // zeroed first
    EXPECT_EQ(r.GetCodecSettings(&codec), c.ok) << c.format;
    EXPECT_EQ(codec.videoCodec, c.video) << c.format;
    EXPECT_EQ(codec.audioCodec, c.audio) << c.format;
    EXPECT_EQ(codec.sampleRate, c.sampleRate) << c.format;
    EXPECT_EQ(codec.channels, c.channels) << c.format;
    EXPECT_EQ(codec.audioBitrateKbps, c.audioKbps) << c.format;
    EXPECT_EQ(codec.videoGlobalHeader, c.headers) << c.format;
  }
  // AVI's MP3 rate is per channel pair: 192 kbit/s mono is 384, 6 channels 64.
  for (auto pair : {std::pair<int, int>{1, 384}, {6, 64}, {2, 192}, {0, 192}}) {
    // The expected figures follow 192 times 2 divided by the channel count: 384 for one channel,
    // 64 for six. No channels gives the plain 192.
    LVideoOutputSettings avi(L_OUTPUT_AVI, kSection);
    avi.aviChannels = uint8_t(pair.first);
    LCodecSettings codec;
    avi.GetCodecSettings(&codec);
    EXPECT_EQ(codec.audioBitrateKbps, pair.second) << pair.first << " channels";
  }
  // Generic: a quality index out of range is the default, channels follow
  // the keep flag; FLV1 is 22,050 Hz mono; the PSP muxer takes 24,000 Hz.
  LVideoOutputSettings flv(L_OUTPUT_FLV, kSection);
  // Three overrides meet here: index 9 becomes 3, the rate becomes 22,050 Hz, and the six
  // requested channels become 1 because of the codec, even with the keep flag off.
  flv.videoCodec = L_CODEC_FLV1;
  flv.video.qualityIndex = 9;
  flv.keepChannels = false;
  flv.channels = 6;
  LCodecSettings codec;
  flv.GetCodecSettings(&codec);
  EXPECT_EQ(codec.video.qualityIndex, 3);
  EXPECT_EQ(codec.sampleRate, 22050);
  EXPECT_EQ(codec.requestedChannels, 1);
  LVideoOutputSettings psp(L_OUTPUT_MP4, kSection);
  psp.mp4PspMuxer = true;
  psp.videoCodec = L_CODEC_MPEG4;
  psp.GetCodecSettings(&codec);
  EXPECT_EQ(codec.sampleRate, 24000);
  EXPECT_TRUE(psp.RequiresConstantFrameRate());
  // The same codec record is filled again, so a rate of 0 also shows that the earlier 24,000 was
  // cleared. The PSP flag alone does not set the rate; the video codec counts too.
  psp.videoCodec = L_CODEC_H264;
  psp.GetCodecSettings(&codec);
  EXPECT_EQ(codec.sampleRate, 0);
  EXPECT_TRUE(psp.UsesH264Video());
}

// Tests the two yes-or-no rules on default records first. The answers thus depend on each format's
// default codec and type, and changing a default can change a row here.
TEST(VideoOutputSettings, FrameRateAndH264Rules) {
  struct Case {
    int format;
    bool constantRate;
    bool h264;
  };
  const Case cases[] = {{0, false, true},  {1, false, false},  {2, true, false},  {4, false, true},  {5, false, true},
                        {6, false, true},  {9, true, false},   {10, true, false}, {12, true, false}, {13, false, true},
                        {15, false, true}, {17, false, false}, {18, false, true}, {19, false, false}};
  for (const Case& c : cases) {
    LVideoOutputSettings r(c.format, kSection);
    EXPECT_EQ(r.RequiresConstantFrameRate(), c.constantRate) << c.format;
    EXPECT_EQ(r.UsesH264Video(), c.h264) << c.format;
  }
  LVideoOutputSettings avi(L_OUTPUT_AVI, kSection);
  // An AVI record answers by its type: the default counts as H.264 without a constant rate, while
  // type 1 with this compressor moniker turns both answers around.
  avi.aviType = 1;
  wcscpy(avi.aviMoniker, kConstantRateCompressorMoniker);
  EXPECT_TRUE(avi.RequiresConstantFrameRate());
  EXPECT_FALSE(avi.UsesH264Video());
}

TEST(VideoOutputSettings, QualityValuesAndBitrateModels) {
  // Rows follow the codec list below and columns the quality index 0 to 4. The direction differs:
  // for codec 28 the number falls from 50 to 17, for codec 31 it rises from 0 to 10.
  const int32_t expected[][5] = {{16, 11, 8, 5, 2}, {50, 37, 28, 23, 17}, {0, 3, 6, 8, 10},
                                 {0, 3, 6, 8, 10},  {45, 30, 20, 10, 4},  {45, 30, 20, 10, 4}};
  const int32_t codecs[] = {13, 28, 31, 86021, 141, 169};
  for (int c = 0; c < 6; ++c)
    for (int q = 0; q < 5; ++q) EXPECT_EQ(LVideoOutputSettings::GetQualityValue(q, codecs[c]), expected[c][q]);
  // An index outside 0 to 4 is read as 3, so codec 28 gives 23 and codec 13 gives 5. A codec
  // without a quality scale gives -1.
  EXPECT_EQ(LVideoOutputSettings::GetQualityValue(7, 28), 23);
  EXPECT_EQ(LVideoOutputSettings::GetQualityValue(-1, 13), 5);
  EXPECT_EQ(LVideoOutputSettings::GetQualityValue(2, 86018), -1);

  struct Preset {
    int codec, w, h, q;
    double fps;
    int average, maximum;
  };
  // Rows are picked by pixel count, such as 640 x 360 = 230,400. The maximum is one and a half
  // times the average, rounded down: 899 gives 1348.
  const Preset presets[] = {
      {5, 640, 360, 3, 29.97, 899, 1348},    // exactly the 230,400 row
      {141, 1920, 1080, 4, 30, 6006, 9009},  // the 2,073,600 row at 30 fps
      {22, 160, 120, 0, 30, 46, 69},         // smaller than every row: the first
      {7, 7680, 4320, 2, 25, 63396, 95094},  // past the last row: scaled up
      {28, 1920, 1080, 3, 30, -5, -6},       // other codecs leave the outputs
  };
  for (const Preset& p : presets) {
    // Negative starting values cannot be mistaken for bit rates, so the last row shows that the
    // outputs were left alone.
    int32_t average = -5, maximum = -6;
    LVideoOutputSettings::GetPresetBitrates(p.codec, p.w, p.h, p.q, p.fps, &average, &maximum);
    EXPECT_EQ(average, p.average) << p.codec << " " << p.w;
    EXPECT_EQ(maximum, p.maximum) << p.codec << " " << p.w;
  }

  struct Disc {
    int32_t ms, audio, maximumIn;
    int64_t capacity;
    int32_t average, maximumOut;
  };
  // Two hours on 4,700,000,000 bytes is about 5,222 kbit/s in total. Taking off 192 for the sound
  // leaves 5,030, and the expected 4,889 lies below that again. One hour would allow over 10,000
  // and is capped at 9,000.
  const Disc discs[] = {
      {0, 192, 5000, 4700000000LL, 9000, 9000},
      {3600000, 192, 8000, 4700000000LL, 9000, 9000},   // the average is capped, the maximum rises to it
      {7200000, 192, 12000, 4700000000LL, 4889, 9000},  // the maximum is capped
      {7200000, 192, 3000, 4700000000LL, 4889, 4889},
      {60000, 192, 7000, 100000000, 0, 7000},  // small disc: 0, the maximum kept
  };
  for (const Disc& d : discs) {
    // The maximum goes in and out through one variable: it is raised to the average when it lies
    // below it, and cut to 9,000 when above.
    int32_t maximum = d.maximumIn;
    EXPECT_EQ(FitBitrateToDiscCapacity(d.ms, d.audio, &maximum, d.capacity), d.average) << d.ms;
    EXPECT_EQ(maximum, d.maximumOut) << d.ms;
  }
}

TEST(VideoOutputSettings, ProfileLimitsAndFrameSizes) {
  struct Case {
    int format, profile, w, h;
    double fps;
    int outW, outH;
    double outFps;
    bool resized;
  };
  // The frame shrinks to fit the profile and keeps its shape. 1000 x 240 at width 320 gives 240 x
  // 320 / 1000 = 76.8, made 76. 720 x 1280 at height 576 gives 720 x 576 / 1280 = 324. Smaller
  // frames are not enlarged.
  const Case cases[] = {
      {L_OUTPUT_DIVX, 3, 3840, 2160, 60, 1920, 1080, 30, true},
      {L_OUTPUT_DIVX, 0, 320, 240, 25, 320, 240, 25, false},
      {L_OUTPUT_DIVX, 0, 1000, 240, 30, 320, 76, 30, true},   // wider: height from width, made even
      {L_OUTPUT_XVID, 1, 720, 1280, 50, 324, 576, 25, true},  // taller: width from height
      {L_OUTPUT_XVID, 0, 1280, 720, 24, 352, 198, 24, true},
      {L_OUTPUT_MP4, 3, 3840, 2160, 60, 3840, 2160, 60, false},  // other formats untouched
  };
  for (const Case& c : cases) {
    LVideoOutputSettings s(c.format, kSection);
    // Both fields get the value so that one column serves DivX and Xvid rows; the MP4 row shows
    // that other formats ignore them.
    s.divxProfile = s.xvidProfile = c.profile;
    LVideoFormat f;
    f.frameFormat.width = c.w;
    f.frameFormat.height = c.h;
    f.frameRate = c.fps;
    // Changes both arguments: the format gets the new size and rate, and the settings get the
    // resize flag.
    ApplyProfileLimits(&f, &s);
    EXPECT_EQ(f.frameFormat.width, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(f.frameFormat.height, c.outH) << c.w << "x" << c.h;
    EXPECT_EQ(f.frameRate, c.outFps) << c.w << "x" << c.h;
    if (c.format != L_OUTPUT_MP4) {
      EXPECT_EQ(s.resize, c.resized) << c.w << "x" << c.h;
    }
  }
  EXPECT_EQ(GetDivxProfile(1)->bitrateKbps, 4000);
  EXPECT_STREQ(GetXvidProfile(3)->key, L"XvidHD1080");
  // Index 3 is the last Xvid profile; one past it gives null, so a caller must check before using
  // the result.
  EXPECT_EQ(GetXvidProfile(4), nullptr);

  const LDvFrameFormat* dv = nullptr;
  // ASSERT rather than EXPECT, because the lines below index into the list this call hands out.
  ASSERT_EQ(GetDvFrameFormats(&dv), 2);
  EXPECT_STREQ(dv[0].name, L"NTSC - DV");
  EXPECT_EQ(dv[0].height, 480);
  EXPECT_EQ(dv[1].frameRate, 25.0);
  EXPECT_EQ(L_NTSC_WIDE_WIDTH % 2, 0);

  LCodecSettings codec;
  const std::pair<int, int> frames[] = {{73728, 160}, {86018, 1024}, {86019, 256}, {86016, 0}};
  for (auto f : frames) {
    // The sample rate is left at its default for these codecs. 86016 gives 0, which a caller must
    // not use as a divisor.
    codec.audioCodec = f.first;
    EXPECT_EQ(AudioFrameSamples(codec), f.second) << f.first;
  }
  codec.audioCodec = L_CODEC_MP3;
  // For MP3 the frame length depends on the rate: 24,000 Hz belongs to MPEG-2, with 576 samples,
  // and 32,000 Hz to MPEG-1, with 1,152.
  codec.sampleRate = 24000;
  EXPECT_EQ(AudioFrameSamples(codec), 576);
  codec.sampleRate = 32000;
  EXPECT_EQ(AudioFrameSamples(codec), 1152);
}

// No Xvid compressor is installed under the test prefix: the real
// DirectShow enumeration runs and finds none.
TEST(VideoOutputSettings, XvidCompressorSearchRunsAndFindsNone) {
  // The old text shows that a failed search empties the buffer instead of leaving its contents.
  wchar_t moniker[260] = L"stale";
  EXPECT_FALSE(LVideoOutputSettings::FindXvidCompressor(moniker));
  EXPECT_STREQ(moniker, L"");
}

TEST(VideoOutputSettings, WaveFormatFilesRefuseDamage) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"a.wff");
  WAVEFORMATEX good;
  DefaultWaveFormat(&good);
  ASSERT_TRUE(SaveWaveFormatFile(path.c_str(), &good));
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  // The file is just the bytes of the structure with no header, so the damaged versions below
  // change the format fields directly.
  EXPECT_EQ(bytes.size(), sizeof(WAVEFORMATEX));

  ktest::DamagedInputOptions options;
  options.reader = "wave_format_file";
  options.minimumInputs = 600;
  options.seededInputs = 200;
  const std::wstring damaged = dir.File(L"d.wff");
  // Writes each damaged input over the same file and loads it. Refusing is a valid answer; an
  // accepted format must have channels and a block size above zero.
  const auto tally = ktest::RunDamagedInputs(bytes, options, [&](const std::string& input) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(damaged, input));
    // Larger than a WAVEFORMATEX of 18 bytes, with its size passed along as the limit the loader
    // must keep to.
    uint8_t buffer[64];
    WAVEFORMATEX* format = reinterpret_cast<WAVEFORMATEX*>(buffer);
    if (!LoadWaveFormatFile(damaged.c_str(), format, sizeof buffer)) return ktest::ReadOutcome::kRefused;
    EXPECT_GT(format->nChannels, 0);
    EXPECT_GT(format->nBlockAlign, 0);
    return ktest::ReadOutcome::kAccepted;
  });
  EXPECT_EQ(tally.failed, 0u);
  // Without this check, a loader that accepted everything could pass as long as the fields
  // happened to be above zero.
  EXPECT_GT(tally.refused, 0u);
}

}  // namespace

namespace {

// The program's own road: the user's registry store.
TEST(VideoOutputSettings, RegistryStoreLoadsAndSaves) {
  // Must come before any settings call: the hive keeps the test's writes away from the user's own
  // settings. The ASSERT below stops the test if it is not in place.
  ktest::PrivateUserHive hive(L"KTestVideoOutput");
  ASSERT_TRUE(hive.IsActive());
  ASSERT_TRUE(WriteSetting(kSection, L"M2TS_BITRATE", L"18000"));
  LVideoOutputSettings r;
  // Without a store argument the record loads from the registry. The value written above comes
  // back as 18000, while M2TS_BDAV, not stored yet, reads as its default.
  r.SetFormat(L_OUTPUT_M2TS, kSection);
  EXPECT_EQ(r.m2ts.bitrateKbps, 18000);
  EXPECT_TRUE(r.m2tsBdav);
  EXPECT_FALSE(SettingExists(kSection, L"M2TS_BDAV"));  // loading wrote nothing
  // Changes one field, but the save writes the defaults as well: M2TS_BDAV, absent until now, is
  // there afterwards, and so is the frame rate text.
  r.m2tsFrameRate = 1;
  EXPECT_EQ(r.SaveCurrent(), 1);
  EXPECT_EQ(ReadSettingInt(kSection, L"M2TS_FrameRate", 0), 1);
  EXPECT_EQ(ReadSettingInt(kSection, L"M2TS_BDAV", 0), 1);
  wchar_t text[260];
  ASSERT_TRUE(ReadSetting(kSection, L"EditOutput_Framerate", L"", text));
  EXPECT_STREQ(text, L"30.000000");
}

}  // namespace
