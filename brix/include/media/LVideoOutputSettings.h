// The video output settings: everything that decides how one output format
// is encoded (format id, resize and frame-rate choices, codecs with their
// quality or bit rate, and every format's own options), read from and
// written to a settings section (normally "VideoOutput") or an option list,
// and the queries the writers derive from them (extension, codec record,
// frame-rate rules, bit-rate models, profile limits).
//
// Bit rates are kbit/s, except WindowsMedia_VideoBitrate and the AMR rate
// of 3GP_AudioBitrate, which are bit/s.
//
// Loading reads only: missing keys take their defaults in the record, and
// nothing is written to the store or the disk until Save.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

#include "media/LFfmpegLibrary.h"
#include "media/LFrameSource.h"

class LOptionList;
class LSettingsStore;

// Output format ids (stored in settings and presets).
constexpr int32_t L_OUTPUT_NONE = -1;
constexpr int32_t L_OUTPUT_AVI = 0;
constexpr int32_t L_OUTPUT_WINDOWS_MEDIA = 1;
constexpr int32_t L_OUTPUT_MPEG = 2;
constexpr int32_t L_OUTPUT_3GP = 3;
constexpr int32_t L_OUTPUT_MP4 = 4;
constexpr int32_t L_OUTPUT_MOV = 5;
constexpr int32_t L_OUTPUT_FLV = 6;
constexpr int32_t L_OUTPUT_VOB = 7;
constexpr int32_t L_OUTPUT_DPG = 8;
constexpr int32_t L_OUTPUT_SWF = 9;
constexpr int32_t L_OUTPUT_RM = 10;
constexpr int32_t L_OUTPUT_GIF = 11;
constexpr int32_t L_OUTPUT_DV = 12;
constexpr int32_t L_OUTPUT_M2TS = 13;
constexpr int32_t L_OUTPUT_HLS = 14;
constexpr int32_t L_OUTPUT_MKV = 15;
constexpr int32_t L_OUTPUT_OGG = 16;
constexpr int32_t L_OUTPUT_WEBM = 17;
constexpr int32_t L_OUTPUT_M4V = 18;
constexpr int32_t L_OUTPUT_DIVX = 19;
constexpr int32_t L_OUTPUT_XVID = 20;
constexpr int32_t L_OUTPUT_AMV = 21;
constexpr int32_t L_OUTPUT_APNG = 22;
constexpr int32_t L_OUTPUT_FORMAT_COUNT = 23;

// The display width of wide-screen NTSC (16:9 at 480 lines). Every place
// that shows or encodes wide NTSC uses this one value: 854 is the even width
// nearest 480 x 16 / 9, which every encoder takes (4:2:0 needs even sizes).
constexpr int32_t L_NTSC_WIDE_WIDTH = 854;

// The largest output frame rate the settings and the encoder pages take; a
// stored rate above it (or below 0) reads as the default, 30.
constexpr double L_OUTPUT_MAX_FRAME_RATE = 1000;

// The settings section of the export's output settings.
constexpr const wchar_t* L_VIDEO_OUTPUT_SECTION = L"VideoOutput";
// The section that holds UseLibavcodec.
constexpr const wchar_t* L_CONVERSIONS_SECTION = L"Conversions";

// The DirectShow category of video compressors and the moniker of the one
// compressor that needs a constant frame rate.
extern const wchar_t kVideoCompressorCategory[];  // "{33D9A760-90C8-11D0-BD43-00A0C911CE86}"
extern const wchar_t kConstantRateCompressorMoniker[];

// Quality index 0 very low, 1 low, 2 medium, 3 default, 4 high.
constexpr int32_t L_QUALITY_DEFAULT = 3;

// Every quality group has this shape. lossless is set at run time by the
// wizard's lossless mode and never stored.
struct LQualityGroup {
  bool useQualityScale = false;
  int32_t qualityIndex = 0;
  int32_t bitrateKbps = 0;
  int32_t losslessType = 0;  // 0 automatic, 1 use lossless export, 2 off
  bool lossless = false;
};

// The codec record GetCodecSettings fills for the encoders.
struct LCodecSettings {
  int32_t videoCodec = 0;
  int32_t audioCodec = 0;
  LQualityGroup video;
  int32_t maxVideoBitrateKbps = 0;
  int32_t keyframeInterval = 0;
  LQualityGroup audio;
  int32_t windowsMediaQuality = 0;
  int32_t windowsMediaBitrate = 0;  // bit/s
  int32_t audioBitrateKbps = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t requestedChannels = 0;  // 0: as the source
  // The format's muxer takes the codecs' global headers (MP4, MOV, FLV,
  // MKV, M4V, Windows Media).
  bool videoGlobalHeader = false;
  bool audioGlobalHeader = false;
};

// One profile of the DivX and Xvid formats.
struct LMpeg4Profile {
  const wchar_t* key;
  const wchar_t* name;
  int32_t maxWidth;
  int32_t maxHeight;
  int32_t maxFrameRate;
  int32_t bitrateKbps;
  int32_t maxBitrateKbps;
  int32_t bufferKbit;
};
// Index 0 to 3; null outside.
const LMpeg4Profile* GetDivxProfile(int32_t index);
const LMpeg4Profile* GetXvidProfile(int32_t index);

class LVideoOutputSettings {
 public:
  // Neutral values, frame rate 30, format -1, no section.
  LVideoOutputSettings();
  // Neutral values, the format and section (at most 259 units), then the
  // format's defaults. Does not load.
  LVideoOutputSettings(int32_t formatId, const wchar_t* section);

  // The current format's defaults; nothing when the section is empty.
  void SetDefaults();
  // Reads the record's section from the store (the user's registry store
  // when none is given): the generic keys for the record's own format, the
  // format keys of formatId. Reads only. 0 when the section is empty.
  int Load(int32_t formatId);
  int Load(int32_t formatId, LSettingsStore& store);
  // Writes every key Load reads (and the wave-format file of AVI and Xvid
  // when it does not exist yet). 0 when the section is empty, else 1.
  int Save(int32_t formatId);
  int Save(int32_t formatId, LSettingsStore& store);
  int SaveCurrent() { return Save(formatId); }
  int SaveCurrent(LSettingsStore& store) { return Save(formatId, store); }
  // Stores the format and section and loads.
  void SetFormat(int32_t formatId, const wchar_t* section);
  void SetFormat(int32_t formatId, const wchar_t* section, LSettingsStore& store);
  void Copy(const LVideoOutputSettings& other) { *this = other; }

  // The same keys through an option list (presets, disc authoring); the
  // caller keeps the format id under "Type". ReadOptions sets the format id
  // first; neither creates files or looks for compressors.
  void ReadOptions(int32_t formatId, const LOptionList& options);
  void WriteOptions(LOptionList& options) const;

  // ".mp4", ...; ".avi" for 0, 7, 8, 14 and unknown ids; "" for -1.
  const wchar_t* GetExtension() const;
  // Zeroes the record and fills it. False for formats without a codec
  // record (8, 22, -1) and for Windows Media, whose audio formats come
  // from a runtime that is not built.
  bool GetCodecSettings(LCodecSettings* codec) const;

  bool RequiresConstantFrameRate() const;
  bool UsesH264Video() const;

  // The encoder's quality value for a quality index (outside 0..4 counts as
  // 3); -1 for codecs without a scale.
  static int32_t GetQualityValue(int32_t qualityIndex, int32_t codecId);
  // The bit-rate model of H.263, RV20, FLV1 and VP8; other codecs leave the
  // outputs alone.
  static void GetPresetBitrates(int32_t codecId, int32_t width, int32_t height, int32_t qualityIndex, double frameRate,
                                int32_t* averageKbps, int32_t* maximumKbps);
  // The first installed DirectShow video compressor whose moniker names
  // xvid; false (moniker empty) when there is none.
  static bool FindXvidCompressor(wchar_t* moniker260);
  // The wave-format file path of a section: application-data folder +
  // section + suffix ("_AVI", "_XVID") + ".wff".
  static void MakeWaveFormatPath(wchar_t* path260, const wchar_t* section, const wchar_t* suffix);

  // 1. Generic video.
  int32_t videoCodec = 0;
  LQualityGroup video;
  int32_t maxVideoBitrateKbps = 0;
  int32_t keyframeInterval = 0;
  // 2. Generic audio.
  int32_t audioCodec = 0;
  LQualityGroup audio;  // bitrateKbps is the audio bit rate
  bool keepChannels = false;
  uint8_t channels = 0;
  // 3. Edit output.
  bool resize = false;
  bool changeFrameRate = false;
  bool forceFixedFrameRate = false;
  bool frameRateChangeable = true;  // run time only
  bool keepRatio = false;
  int32_t resizeType = 0;  // 0 letterbox, 1 crop and zoom, 2 stretch
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 30.0;
  double fixedFrameRate = 0;  // run time only
  // 4. DivX.
  int32_t divxProfile = 0;
  int32_t divxAudioBitrateKbps = 0;
  // 5. Xvid.
  wchar_t xvidMoniker[260] = {};
  wchar_t xvidWaveFormatPath[260] = {};
  int32_t xvidProfile = 0;
  int32_t xvidAudioBitrateKbps = 0;
  // 6. AVI.
  int32_t aviType = 0;        // 0 FFmpeg, 1 DirectShow compressor, 2 DV
  int32_t aviFfmpegType = 0;  // 0 MPEG-4, 1 HuffYUV, 2 H.264
  LQualityGroup aviH264;
  LQualityGroup aviMpeg4;  // useQualityScale = !AVI_FFMPEG_CustomBitrate
  int32_t aviAudioBitrateKbps = 0;
  int32_t aviSampleRate = 0;
  uint8_t aviChannels = 0;
  wchar_t aviMoniker[260] = {};
  wchar_t aviWaveFormatPath[260] = {};
  int32_t aviDvType = 0;  // 0 PAL, 1 NTSC
  int32_t aviDvSampleRate = 0;
  uint8_t aviDvChannels = 0;
  // 7. Windows Media.
  int32_t wmFormat = 0;        // 0 WMV, 1 ASF
  int32_t wmVideoCodec = 0;    // 0 WMV2, 1 WMV3, 2 MSS2
  int32_t wmVideoBitrate = 0;  // bit/s
  int32_t wmSoundCodecIndex = 0;
  int32_t wmSoundFormatIndex = 0;
  bool wmLiveSource = false;
  // 8. MPEG.
  int32_t wmVideoQuality = 0;  // 0 to 100
  int32_t mpgVideoCodec = 0;   // 1 or 2
  int32_t mpgAverageKbps = 0;
  int32_t mpgMaximumKbps = 0;
  int32_t mpgAudioKbps = 0;
  int32_t mpgSampleRate = 0;
  // 9. 3GP.
  int32_t gp3VideoCodec = 0;  // 13 or 5
  bool gp3CustomBitrate = false;
  LQualityGroup gp3Mpeg4;
  int32_t gp3AverageKbps = 0;  // H.263
  int32_t gp3MaximumKbps = 0;
  int32_t gp3Width = 0;
  int32_t gp3Height = 0;
  int32_t gp3SoundCodec = 0;    // 73728 AMR-NB or 86018 AAC
  int32_t gp3AudioBitrate = 0;  // bit/s for AMR, kbit/s for AAC
  // 10. Muxer flags.
  bool mp4PspMuxer = false;
  bool mp4IpodMuxer = false;
  bool m4vPspMuxer = false;
  bool m4vIpodMuxer = false;
  // 11. GIF: -1 plays once, 0 loops forever, n repeats n times.
  int32_t gifLoopTimes = -1;
  // 12. VOB.
  int32_t vobVideoCodec = 0;
  int32_t vobAverageKbps = 0;
  int32_t vobMaximumKbps = 0;
  int32_t vobAudioKbps = 0;
  uint8_t vobChannels = 0;
  bool vobPal = false;
  bool vobTwoPass = false;
  bool vobInterlaced = false;
  int32_t vobQuality = 0;  // 0 high, 1 medium, 2 custom
  bool vobWideScreen = false;
  uint8_t vobNumber = 0;
  wchar_t vobMask[260] = {};
  bool vobMenu = false;
  bool useLibavcodec = false;  // "UseLibavcodec" of the section "Conversions"
  // 13. DPG.
  int32_t dpgAverageKbps = 0;
  int32_t dpgMaximumKbps = 0;
  // 14. DV.
  bool dvPal = false;
  bool dvWideScreen = false;
  // 15. M2TS.
  bool m2tsBdav = false;
  LQualityGroup m2ts;  // qualityIndex is M2TS_CRF
  bool m2tsWideScreen = false;
  int32_t m2tsVideoCodec = 0;
  int32_t m2tsAudioCodec = 0;
  wchar_t m2tsPath[260] = {};
  int32_t m2tsFrameRate = 0;  // 1 24p, 3 25i, 4 30i, 5 automatic
  int64_t m2tsPtsOffset = 0;
  // 16. HLS.
  int32_t hlsVideoCodec = 0;
  int32_t hlsAudioCodec = 0;
  int32_t hlsSampleRate = 0;
  // 17. AMV.
  int32_t amvWidth = 0;
  int32_t amvHeight = 0;
  int32_t amvFrameRate = 0;
  // 18.
  int32_t formatId = L_OUTPUT_NONE;
  wchar_t section[260] = {};
};

// The format of an extension (exact, case-sensitive: ".mp4"), -1 when none.
int32_t FormatIdFromExtension(const wchar_t* extension);
// True for the formats whose codecs and qualities use the generic keys
// (4, 5, 6, 9, 10, 15, 16, 17, 18).
bool UsesGenericCodecKeys(int32_t formatId);
// The generic formats' key suffix ("MP4", "OGG", ...); null for others.
const wchar_t* GenericFormatKeyName(int32_t formatId);

// Average video kbit/s that fits a disc of capacityBytes; *maximumKbps is
// capped at 9000 and raised to the average when below it.
int32_t FitBitrateToDiscCapacity(int32_t durationMs, int32_t audioKbps, int32_t* maximumKbps, int64_t capacityBytes);
// For DivX and Xvid: fits the frame size (the settings' resize, width and
// height follow) and frame rate to the chosen profile.
void ApplyProfileLimits(LVideoFormat* format, LVideoOutputSettings* settings);
// Fits width x height into maxW x maxH keeping the ratio (odd results made
// even); true when the size changed.
bool FitSizeToMaximum(int32_t* width, int32_t* height, int32_t maxW, int32_t maxH);
// Samples per audio frame of the record's audio codec (0 for others).
int32_t AudioFrameSamples(const LCodecSettings& codec);

struct LDvFrameFormat {
  const wchar_t* name;
  int32_t width;
  int32_t height;
  double frameRate;
};
// "NTSC - DV" 720 x 480 at 29.97, "PAL - DV" 720 x 576 at 25; returns the
// count (2) and the first entry.
int32_t GetDvFrameFormats(const LDvFrameFormat** formats);

// The wave-format file (".wff"): the WAVEFORMATEX and its extra bytes as
// the compressors' audio format. Missing or damaged files are refused.
bool SaveWaveFormatFile(const wchar_t* path, const WAVEFORMATEX* format);
bool LoadWaveFormatFile(const wchar_t* path, WAVEFORMATEX* format, uint32_t formatBytes);
// PCM, 2 channels, 44,100 Hz, 16 bits (176,400 bytes/s, block 4).
void DefaultWaveFormat(WAVEFORMATEX* format);

// The Windows Media runtime's profile version (0 without writer profiles,
// as under Wine) and its default sound codec and format; without them
// Windows Media records take the version-less defaults and give no codec
// record.
uint32_t WindowsMediaRuntimeVersion();
bool GetWindowsMediaDefaultAudio(int32_t* codecIndex, int32_t* formatIndex);
