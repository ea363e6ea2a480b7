/*
 * Keeps the output choices of a video conversion in one flat record and moves them between that
 * record, a settings store and an option list. Static tables tie key names to fields by byte
 * offset, and small helpers apply one row as a default, load, save or option; rows are picked by
 * format id, with a shared set added for formats that have generic codec keys. The section name
 * must be in place first, because defaults, loading and saving stop without it. GetCodecSettings
 * and the predicates then derive encoder choices from the record, and free functions fit bit
 * rates, frame sizes and wave formats to limits.
 */
#include "media/LVideoOutputSettings.h"

#include "media/LWmReader.h"
#include "media/LWmWriter.h"

#include <oaidl.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "gen/LFile.h"
#include "gen/LOptionList.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LSettingsStore.h"

// The text form of the DirectShow video compressor category, the same category that
// FindXvidCompressor enumerates through CLSID_VideoCompressorCategory.
const wchar_t kVideoCompressorCategory[] = L"{33D9A760-90C8-11D0-BD43-00A0C911CE86}";
// RequiresConstantFrameRate compares this with the stored AVI moniker character by character, so a
// change of case or spacing here would stop the match.
const wchar_t kConstantRateCompressorMoniker[] =
    L"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\ffdshow video encoder";

namespace {

// How a key's value lives in the record.
enum class Kind : uint8_t {
  // An int32_t field. Enum-like choices such as codec ids use this kind too.
  kInt,
  kBool,
  kNotBool,  // the stored flag is the field's negation
  // A uint8_t field, so a stored number has to lie in 0 to 255; KindRange supplies that range.
  kByte,
  // A wchar_t array of 260 elements. Texts bypass SetValue and GetValue and go through CopyText260
  // or straight from the field's address.
  kText,
  // An int64_t field. The settings store keeps it as a 32-bit integer, while the option list takes
  // it through its own offset calls.
  kInt64,
};

// Keys whose default or reading needs more than a table value.
enum class Special : uint8_t {
  kNone,
  kConversions,   // read from and written to the section "Conversions"
  kAviWavePath,   // default: the AVI wave-format path
  kXvidWavePath,  // default: the Xvid wave-format path
  kXvidMoniker,   // default: the first Xvid compressor installed
  kWmVideoCodec,  // default by runtime version; a stored 2 is replaced
  kWmSoundIndex,  // both sound indexes come from the profile manager
};

// One row binds a key name to a field, so defaults, loading, saving and options share a single
// description. The kind must match the field's real type: the helpers cast the address at the
// offset without a check, and a wrong kind would read or overwrite neighbouring fields.
struct KeyDef {
  int32_t format;  // -1: every format
  const wchar_t* key;
  Kind kind;
  size_t offset;
  int32_t defaultValue;
  Special special;
};

// Byte offset of a field within the record, including nested ones such as aviMpeg4.qualityIndex.
// The macro is undefined again after the two tables.
#define F(field) offsetof(LVideoOutputSettings, field)

// Marks the rows that are handled for every output format, in a pass separate from the format's
// own rows.
constexpr int32_t kAll = -1;

// The callers scan this table linearly and filter on the format column, so adding a setting means
// adding a row and its field. A kNotBool default is given in the stored sense: 0 for
// AVI_FFMPEG_CustomBitrate makes useQualityScale true. Text rows carry 0 as a dummy, since
// TextDefault supplies their default.
const KeyDef kKeys[] = {
    // Edit output, every format (the frame rate is handled apart).
    {kAll, L"EditOutput_Resize", Kind::kBool, F(resize), 0, Special::kNone},
    {kAll, L"EditOutput_ChangeFramerate", Kind::kBool, F(changeFrameRate), 0, Special::kNone},
    {kAll, L"EditOutput_ForceFixedFramerate", Kind::kBool, F(forceFixedFrameRate), 0, Special::kNone},
    {kAll, L"EditOutput_ResizeType", Kind::kInt, F(resizeType), 0, Special::kNone},
    {kAll, L"EditOutput_Width", Kind::kInt, F(width), 768, Special::kNone},
    {kAll, L"EditOutput_Height", Kind::kInt, F(height), 576, Special::kNone},
    {kAll, L"EditOutput_ResizeKeepRatio", Kind::kBool, F(keepRatio), 1, Special::kNone},
    // AVI.
    {L_OUTPUT_AVI, L"AVI_Type", Kind::kInt, F(aviType), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_Type", Kind::kInt, F(aviFfmpegType), 2, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_CustomBitrate", Kind::kNotBool, F(aviMpeg4.useQualityScale), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_Quality", Kind::kInt, F(aviMpeg4.qualityIndex), 3, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_AverageBitrate", Kind::kInt, F(aviMpeg4.bitrateKbps), 8192, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_LosslessType", Kind::kInt, F(aviMpeg4.losslessType), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_AudioBitrate", Kind::kInt, F(aviAudioBitrateKbps), 192, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_Samplerate", Kind::kInt, F(aviSampleRate), 44100, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_Channels", Kind::kByte, F(aviChannels), 2, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_USE_QUALITYSCALE_H264", Kind::kBool, F(aviH264.useQualityScale), 1, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_QualityH264", Kind::kInt, F(aviH264.qualityIndex), 3, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_BITRATE_H264", Kind::kInt, F(aviH264.bitrateKbps), 8192, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_FFMPEG_LosslessType_H264", Kind::kInt, F(aviH264.losslessType), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_DirectShow_EncoderMoniker", Kind::kText, F(aviMoniker), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_DirectShow_WaveFileFormatPath", Kind::kText, F(aviWaveFormatPath), 0, Special::kAviWavePath},
    {L_OUTPUT_AVI, L"AVI_DV_Type", Kind::kInt, F(aviDvType), 0, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_DV_Samplerate", Kind::kInt, F(aviDvSampleRate), 48000, Special::kNone},
    {L_OUTPUT_AVI, L"AVI_DV_Channels", Kind::kByte, F(aviDvChannels), 2, Special::kNone},
    // Windows Media (the video bit rate in bit/s).
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_Format", Kind::kInt, F(wmFormat), 0, Special::kNone},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_VideoCodec", Kind::kInt, F(wmVideoCodec), 0, Special::kWmVideoCodec},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_VideoBitrate", Kind::kInt, F(wmVideoBitrate), 8192000, Special::kNone},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_SoundCodecIndex", Kind::kInt, F(wmSoundCodecIndex), 0,
     Special::kWmSoundIndex},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_SoundFormatIndex", Kind::kInt, F(wmSoundFormatIndex), 0,
     Special::kWmSoundIndex},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_VideoQuality", Kind::kInt, F(wmVideoQuality), 90, Special::kNone},
    {L_OUTPUT_WINDOWS_MEDIA, L"WindowsMedia_LiveSource", Kind::kBool, F(wmLiveSource), 0, Special::kNone},
    // MPEG program stream.
    {L_OUTPUT_MPEG, L"MPG_VideoCodec", Kind::kInt, F(mpgVideoCodec), 2, Special::kNone},
    {L_OUTPUT_MPEG, L"MPG_AverageBitrate", Kind::kInt, F(mpgAverageKbps), 4000, Special::kNone},
    {L_OUTPUT_MPEG, L"MPG_MaximumBitrate", Kind::kInt, F(mpgMaximumKbps), 9000, Special::kNone},
    {L_OUTPUT_MPEG, L"MPG_AudioBitrate", Kind::kInt, F(mpgAudioKbps), 128, Special::kNone},
    {L_OUTPUT_MPEG, L"MPG_Samplerate", Kind::kInt, F(mpgSampleRate), 48000, Special::kNone},
    // 3GP (the audio bit rate in bit/s for AMR-NB, kbit/s for AAC).
    {L_OUTPUT_3GP, L"3GP_VideoCodec", Kind::kInt, F(gp3VideoCodec), 5, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_CustomBitrate", Kind::kBool, F(gp3CustomBitrate), 0, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_USE_QUALITY_MPEG4", Kind::kBool, F(gp3Mpeg4.useQualityScale), 1, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_MPEG4Quality", Kind::kInt, F(gp3Mpeg4.qualityIndex), 3, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_BITRATE_MPEG4", Kind::kInt, F(gp3Mpeg4.bitrateKbps), 1024, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_AverageBitrate", Kind::kInt, F(gp3AverageKbps), 128, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_MaximumBitrate", Kind::kInt, F(gp3MaximumKbps), 256, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_Width", Kind::kInt, F(gp3Width), 704, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_Height", Kind::kInt, F(gp3Height), 576, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_SoundCodec", Kind::kInt, F(gp3SoundCodec), L_CODEC_AMR_NB, Special::kNone},
    {L_OUTPUT_3GP, L"3GP_AudioBitrate", Kind::kInt, F(gp3AudioBitrate), 10200, Special::kNone},
    // MP4 and M4V muxers.
    {L_OUTPUT_MP4, L"MP4_PSPMuxer", Kind::kBool, F(mp4PspMuxer), 0, Special::kNone},
    {L_OUTPUT_MP4, L"MP4_iPodMuxer", Kind::kBool, F(mp4IpodMuxer), 0, Special::kNone},
    {L_OUTPUT_M4V, L"M4V_PSPMuxer", Kind::kBool, F(m4vPspMuxer), 0, Special::kNone},
    {L_OUTPUT_M4V, L"M4V_iPodMuxer", Kind::kBool, F(m4vIpodMuxer), 0, Special::kNone},
    // GIF.
    {L_OUTPUT_GIF, L"GIF_LoopTimes", Kind::kInt, F(gifLoopTimes), -1, Special::kNone},
    // DVD VOB.
    {L_OUTPUT_VOB, L"VOB_VideoCodec", Kind::kInt, F(vobVideoCodec), 2, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_AverageBitrate", Kind::kInt, F(vobAverageKbps), 4000, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_MaximumBitrate", Kind::kInt, F(vobMaximumKbps), 9000, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_AudioBitrate", Kind::kInt, F(vobAudioKbps), 96, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_Channels", Kind::kByte, F(vobChannels), 2, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_PAL", Kind::kBool, F(vobPal), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_TwoPass", Kind::kBool, F(vobTwoPass), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_Quality", Kind::kInt, F(vobQuality), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_WideScreen", Kind::kBool, F(vobWideScreen), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_VOBNumber", Kind::kByte, F(vobNumber), 1, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_VOBMask", Kind::kText, F(vobMask), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_Interlaced", Kind::kBool, F(vobInterlaced), 0, Special::kNone},
    {L_OUTPUT_VOB, L"VOB_Menu", Kind::kBool, F(vobMenu), 0, Special::kNone},
    {L_OUTPUT_VOB, L"UseLibavcodec", Kind::kBool, F(useLibavcodec), 0, Special::kConversions},
    // DPG.
    {L_OUTPUT_DPG, L"DPG_AverageBitrate", Kind::kInt, F(dpgAverageKbps), 256, Special::kNone},
    {L_OUTPUT_DPG, L"DPG_MaximumBitrate", Kind::kInt, F(dpgMaximumKbps), 512, Special::kNone},
    // DV.
    {L_OUTPUT_DV, L"DV_PAL", Kind::kBool, F(dvPal), 0, Special::kNone},
    {L_OUTPUT_DV, L"DV_WideScreen", Kind::kBool, F(dvWideScreen), 0, Special::kNone},
    // M2TS.
    {L_OUTPUT_M2TS, L"M2TS_BDAV", Kind::kBool, F(m2tsBdav), 1, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_USE_QUALITY", Kind::kBool, F(m2ts.useQualityScale), 1, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_CRF", Kind::kInt, F(m2ts.qualityIndex), 3, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_BITRATE", Kind::kInt, F(m2ts.bitrateKbps), 20000, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_WideScreen", Kind::kBool, F(m2tsWideScreen), 1, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_VideoCodec", Kind::kInt, F(m2tsVideoCodec), L_CODEC_H264, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_AudioCodec", Kind::kInt, F(m2tsAudioCodec), L_CODEC_PCM_BLURAY, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_Path", Kind::kText, F(m2tsPath), 0, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_FrameRate", Kind::kInt, F(m2tsFrameRate), 5, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_PTSOffset", Kind::kInt64, F(m2tsPtsOffset), 0, Special::kNone},
    {L_OUTPUT_M2TS, L"M2TS_LosslessType", Kind::kInt, F(m2ts.losslessType), 0, Special::kNone},
    // HLS.
    {L_OUTPUT_HLS, L"HLS_VideoCodec", Kind::kInt, F(hlsVideoCodec), L_CODEC_H264, Special::kNone},
    {L_OUTPUT_HLS, L"HLS_AudioCodec", Kind::kInt, F(hlsAudioCodec), L_CODEC_AAC, Special::kNone},
    {L_OUTPUT_HLS, L"HLS_Samplerate", Kind::kInt, F(hlsSampleRate), 22050, Special::kNone},
    // DivX and Xvid.
    {L_OUTPUT_DIVX, L"DIVX_Profile", Kind::kInt, F(divxProfile), 1, Special::kNone},
    {L_OUTPUT_DIVX, L"DIVX_AudioBitrate", Kind::kInt, F(divxAudioBitrateKbps), 192, Special::kNone},
    {L_OUTPUT_XVID, L"XVID_DirectShow_EncoderMoniker", Kind::kText, F(xvidMoniker), 0, Special::kXvidMoniker},
    {L_OUTPUT_XVID, L"XVID_DirectShow_WaveFileFormatPath", Kind::kText, F(xvidWaveFormatPath), 0,
     Special::kXvidWavePath},
    {L_OUTPUT_XVID, L"XVID_Profile", Kind::kInt, F(xvidProfile), 1, Special::kNone},
    {L_OUTPUT_XVID, L"XVID_AudioBitrate", Kind::kInt, F(xvidAudioBitrateKbps), 192, Special::kNone},
    // AMV.
    {L_OUTPUT_AMV, L"AMV_WIDTH", Kind::kInt, F(amvWidth), 128, Special::kNone},
    {L_OUTPUT_AMV, L"AMV_HEIGHT", Kind::kInt, F(amvHeight), 128, Special::kNone},
    {L_OUTPUT_AMV, L"AMV_FRAMERATE", Kind::kInt, F(amvFrameRate), 16, Special::kNone},
};

// The generic keys (every generic format shares them).
const KeyDef kGenericKeys[] = {
    {kAll, L"VIDEO_USE_QUALITY_SCALE", Kind::kBool, F(video.useQualityScale), 1, Special::kNone},
    {kAll, L"VIDEO_QUALITY_SCALE", Kind::kInt, F(video.qualityIndex), 3, Special::kNone},
    {kAll, L"VIDEO_BITRATE", Kind::kInt, F(video.bitrateKbps), 1024, Special::kNone},
    {kAll, L"VIDEO_MAX_BITRATE", Kind::kInt, F(maxVideoBitrateKbps), 5000, Special::kNone},
    {kAll, L"VIDEO_KEYFRAME_INTERVAL", Kind::kInt, F(keyframeInterval), 0, Special::kNone},
    {kAll, L"AUDIO_USE_QUALITY_SCALE", Kind::kBool, F(audio.useQualityScale), 1, Special::kNone},
    {kAll, L"AUDIO_QUALITY_SCALE", Kind::kInt, F(audio.qualityIndex), 3, Special::kNone},
    {kAll, L"AUDIO_BITRATE", Kind::kInt, F(audio.bitrateKbps), 192, Special::kNone},
    {kAll, L"AUDIO_KEEP_CHANNEL", Kind::kBool, F(keepChannels), 1, Special::kNone},
    {kAll, L"AUDIO_CHANNEL_NUM", Kind::kByte, F(channels), 2, Special::kNone},
};

#undef F

// A container format whose codecs are freely chosen, with the suffix of its codec keys and the
// codecs used when none are stored.
struct GenericFormat {
  int32_t format;
  const wchar_t* name;
  int32_t videoCodec;
  int32_t audioCodec;
};

// The name becomes part of the stored key, so renaming an entry would cut users off from their
// saved codec choice. MP4 and M4V appear here and also have muxer rows in kKeys; both sets apply
// to them.
const GenericFormat kGenericFormats[] = {
    {L_OUTPUT_MP4, L"MP4", L_CODEC_H264, L_CODEC_AAC},      {L_OUTPUT_MOV, L"MOV", L_CODEC_H264, L_CODEC_AAC},
    {L_OUTPUT_FLV, L"FLV", L_CODEC_H264, L_CODEC_AAC},      {L_OUTPUT_SWF, L"SWF", L_CODEC_FLV1, L_CODEC_MP3},
    {L_OUTPUT_RM, L"RM", L_CODEC_RV20, L_CODEC_AC3},        {L_OUTPUT_MKV, L"MKV", L_CODEC_H264, L_CODEC_AAC},
    {L_OUTPUT_OGG, L"OGG", L_CODEC_THEORA, L_CODEC_VORBIS}, {L_OUTPUT_WEBM, L"WEBM", L_CODEC_VP8, L_CODEC_VORBIS},
    {L_OUTPUT_M4V, L"M4V", L_CODEC_H264, L_CODEC_AAC},
};

// Returns a pointer into the static table, or null. Callers use the null result as the test for
// whether the generic keys apply at all.
const GenericFormat* FindGeneric(int32_t format) {
  for (const GenericFormat& g : kGenericFormats)
    if (g.format == format) return &g;
  return nullptr;
}

// The frame rate is a double, which no Kind covers, so defaults, loading, saving and options each
// treat this key by hand next to the table passes.
constexpr const wchar_t* kFrameRateKey = L"EditOutput_Framerate";
constexpr double kDefaultFrameRate = 30;
// Used for MP4 alone, by Load and Save; the other generic formats have no lossless key.
constexpr const wchar_t* kLosslessMp4Key = L"VIDEO_LOSSLESS_TYPE_MP4";

// Views the bytes at an offset as a T. Nothing is verified here, so the offset and type must come
// from a matching KeyDef row.
template <class T>
T& At(LVideoOutputSettings& s, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&s) + offset);
}
template <class T>
const T& At(const LVideoOutputSettings& s, size_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(&s) + offset);
}

// Copies into a 260-character buffer, cutting longer text; a null source gives an empty text. The
// target must really have 260 elements, as wcsncpy fills the unused rest with zeros.
void CopyText260(wchar_t* target, const wchar_t* source) {
  wcsncpy(target, source ? source : L"", 259);
  // wcsncpy adds no terminator when the source has 259 characters or more, so the last element is
  // set by hand.
  target[259] = 0;
}

// Asked at run time because the answer depends on the installed Windows Media runtime.
// GetCodecSettings turns 1 into WMV3 and 0 into WMV2.
int32_t WmVideoCodecDefault() { return WindowsMediaRuntimeVersion() >= 0x90000 ? 1 : 0; }

// The default of a key as an integer (texts have their own).
int32_t IntDefault(const KeyDef& k) {
  // The table holds 0 for this key, which would be wrong on newer runtimes, so the special case
  // comes first.
  if (k.special == Special::kWmVideoCodec) return WmVideoCodecDefault();
  return k.defaultValue;
}

// Gives an empty text unless the key is one of the two wave-format paths. Those are built from the
// record's section, so the section must be set before this is called. The Xvid moniker stays empty
// here; the search for a compressor happens in LoadKey.
void TextDefault(const LVideoOutputSettings& s, const KeyDef& k, wchar_t* text260) {
  text260[0] = 0;
  if (k.special == Special::kAviWavePath) LVideoOutputSettings::MakeWaveFormatPath(text260, s.section, L"_AVI");
  if (k.special == Special::kXvidWavePath) LVideoOutputSettings::MakeWaveFormatPath(text260, s.section, L"_XVID");
}

// Stores a number in the width of the field. Narrowing casts do not check the range, so the caller
// has to bring the value within it first, as ReadIntKey does for loaded text.
void SetValue(LVideoOutputSettings& s, const KeyDef& k, int64_t value) {
  switch (k.kind) {
    case Kind::kInt: At<int32_t>(s, k.offset) = int32_t(value); break;
    case Kind::kBool: At<bool>(s, k.offset) = value != 0; break;
    // The field receives the opposite of the stored flag: a stored 1 for a custom bit rate clears
    // useQualityScale. GetValue inverts again, so a load followed by a save writes the same flag.
    case Kind::kNotBool: At<bool>(s, k.offset) = value == 0; break;
    case Kind::kByte: At<uint8_t>(s, k.offset) = uint8_t(value); break;
    case Kind::kInt64: At<int64_t>(s, k.offset) = value; break;
    case Kind::kText: break;
  }
}

// The inverse of SetValue, returning the value in its stored sense. A text row yields 0, which its
// callers avoid by handling texts beforehand.
int64_t GetValue(const LVideoOutputSettings& s, const KeyDef& k) {
  switch (k.kind) {
    case Kind::kInt: return At<int32_t>(s, k.offset);
    case Kind::kBool: return At<bool>(s, k.offset) ? 1 : 0;
    case Kind::kNotBool: return At<bool>(s, k.offset) ? 0 : 1;
    case Kind::kByte: return At<uint8_t>(s, k.offset);
    case Kind::kInt64: return At<int64_t>(s, k.offset);
    case Kind::kText: break;
  }
  return 0;
}

// Puts the default into the record without touching a store. The text is built in a local buffer
// and then copied to the field.
void ApplyDefault(LVideoOutputSettings& s, const KeyDef& k) {
  if (k.kind == Kind::kText) {
    wchar_t text[260];
    TextDefault(s, k, text);
    CopyText260(&At<wchar_t>(s, k.offset), text);
    return;
  }
  SetValue(s, k, IntDefault(k));
}

// Text that is no number is 0 ("source rate"); a number past the range the
// default, so that the written "%lf" stays short and reads back the same.
double ParseFrameRate(const wchar_t* text) {
  // The limits are 0 and L_OUTPUT_MAX_FRAME_RATE. The upper one matters to Save and WriteOptions,
  // which print the rate into a buffer of 64 characters.
  return DoubleFromSettingText(text, 0, L_OUTPUT_MAX_FRAME_RATE, kDefaultFrameRate);
}

// The range of the numbers a key's kind holds; a stored number outside it
// reads as the default.
void KindRange(Kind kind, int* low, int* high) {
  *low = kind == Kind::kByte ? 0 : INT_MIN;
  *high = kind == Kind::kByte ? 255 : INT_MAX;
}

// Shared by the store and the option list, so a number is judged by the same range and default
// whichever way it arrives. A 64-bit key is read within the int range as well, which agrees with
// the clamping in SaveKey.
int32_t ReadIntKey(const KeyDef& k, const wchar_t* text) {
  int low = 0, high = 0;
  KindRange(k.kind, &low, &high);
  return IntFromSettingText(text, low, high, IntDefault(k));
}

// Where a key lives: the record's section, or "Conversions".
const wchar_t* SectionOf(const LVideoOutputSettings& s, const KeyDef& k) {
  return k.special == Special::kConversions ? L_CONVERSIONS_SECTION : s.section;
}

// Reads one key from a store; missing or empty values give the default.
void LoadKey(LVideoOutputSettings& s, const KeyDef& k, LSettingsStore& store) {
  const wchar_t* section = SectionOf(s, k);
  wchar_t text[260];
  // A false result sends the key to its default further down; the buffer is used only after a true
  // one.
  const bool present = store.ReadText(section, k.key, text);
  if (k.kind == Kind::kText) {
    if (present)
      CopyText260(&At<wchar_t>(s, k.offset), text);
    else if (k.special == Special::kXvidMoniker) {
      // The search walks the installed compressors through COM, which is costly, so it runs only
      // when no moniker is stored. If nothing is found the moniker is empty and the field becomes
      // empty too.
      wchar_t moniker[260];
      LVideoOutputSettings::FindXvidCompressor(moniker);
      CopyText260(s.xvidMoniker, moniker);
    } else
      ApplyDefault(s, k);
    return;
  }
  if (!present) {
    ApplyDefault(s, k);
    return;
  }
  if (k.kind == Kind::kBool || k.kind == Kind::kNotBool) {
    // Flags are true for any text other than exactly "0", so "1", "true" and even "00" all count
    // as set. SetValue applies the negation for kNotBool.
    SetValue(s, k, wcscmp(text, L"0") != 0 ? 1 : 0);
    return;
  }
  SetValue(s, k, ReadIntKey(k, text));
  // A stored 2 would select MSS2 in GetCodecSettings. It is replaced by the runtime's default
  // right after reading, so a loaded record holds 0 or 1 in its place.
  if (k.special == Special::kWmVideoCodec && s.wmVideoCodec == 2) s.wmVideoCodec = WmVideoCodecDefault();
}

// Writes one field in the form LoadKey reads back. It takes the same section choice through
// SectionOf, so a "Conversions" key returns to where it was found.
void SaveKey(const LVideoOutputSettings& s, const KeyDef& k, LSettingsStore& store) {
  const wchar_t* section = SectionOf(s, k);
  if (k.kind == Kind::kText) {
    store.WriteText(section, k.key, &At<wchar_t>(s, k.offset));
    return;
  }
  if (k.kind == Kind::kInt64) {
    // Read back as an integer, so it is kept within one.
    const int64_t v = GetValue(s, k);
    // The clamp keeps the sign and avoids wrapping: 3000000000 is stored as 2147483647, whereas a
    // plain cast would give a negative offset.
    store.WriteInt(section, k.key, int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))));
    return;
  }
  if (k.kind == Kind::kBool || k.kind == Kind::kNotBool) {
    // GetValue has already undone the negation of a kNotBool field, so the flag is written in its
    // stored sense.
    store.WriteBool(section, k.key, GetValue(s, k) != 0);
    return;
  }
  store.WriteInt(section, k.key, int32_t(GetValue(s, k)));
}

// The option-list counterpart of LoadKey. It differs in two ways: a missing Xvid moniker becomes
// empty instead of starting a compressor search, and no section is involved, as the list is flat.
void ReadOptionKey(LVideoOutputSettings& s, const KeyDef& k, const LOptionList& options) {
  if (k.kind == Kind::kText) {
    wchar_t fallback[260];
    TextDefault(s, k, fallback);
    wchar_t text[260];
    options.GetString(text, k.key, fallback);
    CopyText260(&At<wchar_t>(s, k.offset), text);
    return;
  }
  if (k.kind == Kind::kInt64) {
    // The list has a dedicated call for this value and the row's key name is not used. That works
    // because the table has a single kInt64 row; a second one would receive the same number.
    SetValue(s, k, options.GetPtsOffset());
    return;
  }
  if (k.kind == Kind::kBool || k.kind == Kind::kNotBool) {
    // The table default is in the stored sense, as is the returned flag, so a kNotBool key is
    // negated once, in SetValue.
    const bool stored = options.GetBool(k.key, IntDefault(k) != 0);
    SetValue(s, k, stored ? 1 : 0);
    return;
  }
  wchar_t text[260];
  // The empty fallback passes a missing option through the same parser as a present one, so the
  // default is decided in one place.
  options.GetString(text, k.key, L"");
  SetValue(s, k, ReadIntKey(k, text));
  if (k.special == Special::kWmVideoCodec && s.wmVideoCodec == 2) s.wmVideoCodec = WmVideoCodecDefault();
}

// Writes one field under the name ReadOptionKey looks for. A 64-bit offset is passed on whole
// here, unlike in SaveKey, where it is cut to the int range.
void WriteOptionKey(const LVideoOutputSettings& s, const KeyDef& k, LOptionList& options) {
  if (k.kind == Kind::kText) {
    options.SetString(k.key, &At<wchar_t>(s, k.offset));
    return;
  }
  if (k.kind == Kind::kInt64) {
    options.SetPtsOffset(GetValue(s, k));
    return;
  }
  if (k.kind == Kind::kBool || k.kind == Kind::kNotBool) {
    options.SetBool(k.key, GetValue(s, k) != 0);
    return;
  }
  options.SetInt(k.key, int32_t(GetValue(s, k)));
}

// Builds per-format key names, such as VIDEO_CODEC_MP4 and AUDIO_CODEC_MP4. The quality and
// bit-rate keys are shared by the generic formats, but a codec that suits MP4 may not fit WebM, so
// codecs are kept apart. Both buffers need room for 64 characters.
void CodecKeyNames(const GenericFormat& g, wchar_t* videoKey, wchar_t* audioKey) {
  swprintf(videoKey, 64, L"VIDEO_CODEC_%ls", g.name);
  swprintf(audioKey, 64, L"AUDIO_CODEC_%ls", g.name);
}

// Makes the wave-format file hold the default format when it does not exist.
void EnsureWaveFormatFile(const wchar_t* path) {
  // MakeWaveFormatPath returns an empty path when it cannot build one, and there is then nothing
  // to create. A file already there may hold the user's own format and is left alone.
  if (!path[0] || PathExists(path)) return;
  wchar_t folder[260];
  GetAppDataFolder(folder);
  WAVEFORMATEX format;
  DefaultWaveFormat(&format);
  SaveWaveFormatFile(path, &format);
}

// The stored profile number is an index into this array, so reordering the rows would change the
// meaning of saved settings. ApplyProfileLimits uses the size and frame rate limits.
const LMpeg4Profile kDivxProfiles[] = {
    {L"DivxMobile", L"Divx Mobile", 320, 240, 30, 600, 12500, 640},
    {L"DivxHomeTheater", L"Divx Home Theater", 720, 576, 25, 4000, 8000, 3080},
    {L"DivxHD720p", L"Divx HD 720p", 1280, 720, 30, 8000, 32000, 6144},
    {L"DivxHD1080p", L"Divx HD 1080p", 1920, 1080, 30, 20000, 36000, 16776},
};
const LMpeg4Profile kXvidProfiles[] = {
    {L"XvidMobile", L"Xvid Mobile", 352, 240, 30, 1334, 8000, 1048},
    {L"XvidHome", L"Xvid Home", 720, 576, 25, 4854, 8000, 3145},
    {L"XvidHD720", L"Xvid HD 720", 1280, 720, 30, 9708, 16000, 6291},
    {L"XvidHD1080", L"Xvid HD 1080", 1920, 1080, 30, 20480, 36000, 16769},
};

}  // namespace

// An index outside the table gives null, and ApplyProfileLimits then leaves the format as it is.
// The bound 4 is the row count and has to change together with the table.
const LMpeg4Profile* GetDivxProfile(int32_t index) { return index >= 0 && index < 4 ? &kDivxProfiles[index] : nullptr; }
const LMpeg4Profile* GetXvidProfile(int32_t index) { return index >= 0 && index < 4 ? &kXvidProfiles[index] : nullptr; }

// Tells whether the shared quality, bit-rate and per-format codec keys apply to a format.
bool UsesGenericCodecKeys(int32_t formatId) { return FindGeneric(formatId) != nullptr; }

// Returns the suffix used in the codec key names, or null for a format without generic keys. The
// text is static and must not be freed.
const wchar_t* GenericFormatKeyName(int32_t formatId) {
  const GenericFormat* g = FindGeneric(formatId);
  return g ? g->name : nullptr;
}

// The extension must include the dot and be in lower case, because the comparison is exact: ".mp4"
// gives 4, "mp4" and ".MP4" give -1. Null gives -1 as well. Both .wmv and .asf map to 1, so the
// choice between them is not in the id but in wmFormat.
int32_t FormatIdFromExtension(const wchar_t* extension) {
  static const struct {
    const wchar_t* extension;
    int32_t format;
  } kTable[] = {
      {L".avi", 0},   {L".wmv", 1},  {L".asf", 1},   {L".mpg", 2},   {L".3gp", 3},   {L".mp4", 4},
      {L".m4v", 18},  {L".mov", 5},  {L".flv", 6},   {L".dpg", 8},   {L".swf", 9},   {L".rm", 10},
      {L".gif", 11},  {L".dv", 12},  {L".m2ts", 13}, {L".mkv", 15},  {L".divx", 19}, {L".xvid", 20},
      {L".apng", 22}, {L".amv", 21}, {L".ogv", 16},  {L".webm", 17},
  };
  if (!extension) return -1;
  for (const auto& row : kTable)
    if (wcscmp(row.extension, extension) == 0) return row.format;
  return -1;
}

LVideoOutputSettings::LVideoOutputSettings() = default;

// The section is copied before the defaults are set: SetDefaults does nothing for an empty
// section, and the wave-format paths contain its name.
LVideoOutputSettings::LVideoOutputSettings(int32_t formatId, const wchar_t* sectionName) {
  this->formatId = formatId;
  CopyText260(section, sectionName);
  SetDefaults();
}

// Fills the record from the tables alone, for the common keys, the current format's keys and,
// where they apply, the generic ones. Fields belonging to other formats keep what they had.
void LVideoOutputSettings::SetDefaults() {
  // An empty section marks a record that is not bound to any settings, and it is left untouched.
  if (!section[0]) return;
  for (const KeyDef& k : kKeys)
    if (k.format == kAll || k.format == formatId) ApplyDefault(*this, k);
  frameRate = ParseFrameRate(L"30.00");
  if (const GenericFormat* g = FindGeneric(formatId)) {
    for (const KeyDef& k : kGenericKeys) ApplyDefault(*this, k);
    videoCodec = g->videoCodec;
    audioCodec = g->audioCodec;
    if (formatId == L_OUTPUT_MP4) video.losslessType = 0;
  }
  // This must follow the table pass, which set both indexes to 0. If no Windows Media codec is
  // available the call changes nothing and those zeros remain.
  if (formatId == L_OUTPUT_WINDOWS_MEDIA) GetWindowsMediaDefaultAudio(&wmSoundCodecIndex, &wmSoundFormatIndex);
}

// Loads from the user's settings; the overload with a store argument lets the same code read from
// another source.
int LVideoOutputSettings::Load(int32_t id) { return Load(id, UserSettingsStore()); }

// Reads the common keys, the frame rate, the generic keys and then the keys of the given format.
// Returns 1, or 0 without changing the record when the section is empty.
int LVideoOutputSettings::Load(int32_t id, LSettingsStore& store) {
  if (!section[0]) return 0;
  for (const KeyDef& k : kKeys)
    if (k.format == kAll) LoadKey(*this, k, store);
  wchar_t text[260];
  // The default goes in as text so that a missing rate takes the same parsing path as a stored
  // one.
  if (!store.ReadText(section, kFrameRateKey, text)) wcscpy(text, L"30.00");
  frameRate = ParseFrameRate(text);

  // The generic part follows the record's formatId, while the format's own rows below follow the
  // id argument. SetFormat makes the two equal before it calls this.
  if (const GenericFormat* g = FindGeneric(formatId)) {
    for (const KeyDef& k : kGenericKeys) LoadKey(*this, k, store);
    wchar_t videoKey[64], audioKey[64];
    CodecKeyNames(*g, videoKey, audioKey);
    // The fallback is the container's own codec from the table, for example VP8 and Vorbis for
    // WebM.
    videoCodec = store.ReadInt(section, videoKey, g->videoCodec);
    audioCodec = store.ReadInt(section, audioKey, g->audioCodec);
    if (formatId == L_OUTPUT_MP4) video.losslessType = store.ReadInt(section, kLosslessMp4Key, 0);
  }

  // One stored index is enough to count as a choice by the user; a missing partner then takes the
  // table default of 0. Only when both are absent is the pair chosen by the Windows Media runtime,
  // since a format index has meaning only together with its codec index.
  const bool wmIndexesStored = store.Exists(section, L"WindowsMedia_SoundCodecIndex") ||
                               store.Exists(section, L"WindowsMedia_SoundFormatIndex");
  for (const KeyDef& k : kKeys) {
    if (k.format != id) continue;
    if (k.special == Special::kWmSoundIndex && !wmIndexesStored) continue;
    LoadKey(*this, k, store);
  }
  // Keys that are missing keep the defaults in the record only: loading
  // never writes, so opening a dialog or a preview leaves the store as it
  // was; Save writes them (and the wave-format files).
  if (id == L_OUTPUT_WINDOWS_MEDIA && !wmIndexesStored) {
    // Cleared first because the call below leaves its outputs alone when there are no codecs, and
    // the record might still hold indexes from an earlier load.
    wmSoundCodecIndex = 0;
    wmSoundFormatIndex = 0;
    GetWindowsMediaDefaultAudio(&wmSoundCodecIndex, &wmSoundFormatIndex);
  }
  return 1;
}

// Saves to the user's settings through the general overload.
int LVideoOutputSettings::Save(int32_t id) { return Save(id, UserSettingsStore()); }

// Mirrors Load key by key, with the same split between formatId for the generic part and id for
// the format's own rows. Returns 0 without writing when the section is empty, otherwise 1.
int LVideoOutputSettings::Save(int32_t id, LSettingsStore& store) {
  if (!section[0]) return 0;
  for (const KeyDef& k : kKeys)
    if (k.format == kAll) SaveKey(*this, k, store);
  wchar_t text[64];
  // Six decimals are written, so 29.97 becomes "29.970000", which ParseFrameRate can read again.
  swprintf(text, 64, L"%lf", frameRate);
  store.WriteText(section, kFrameRateKey, text);
  if (const GenericFormat* g = FindGeneric(formatId)) {
    for (const KeyDef& k : kGenericKeys) SaveKey(*this, k, store);
    wchar_t videoKey[64], audioKey[64];
    CodecKeyNames(*g, videoKey, audioKey);
    store.WriteInt(section, videoKey, videoCodec);
    store.WriteInt(section, audioKey, audioCodec);
    if (formatId == L_OUTPUT_MP4) store.WriteInt(section, kLosslessMp4Key, video.losslessType);
  }
  for (const KeyDef& k : kKeys)
    if (k.format == id) SaveKey(*this, k, store);
  // The wave-format file is created here and not on loading, so that the saved path points to a
  // file while a mere preview leaves the disk unchanged.
  if (id == L_OUTPUT_AVI) EnsureWaveFormatFile(aviWaveFormatPath);
  if (id == L_OUTPUT_XVID) EnsureWaveFormatFile(xvidWaveFormatPath);
  return 1;
}

// Switches the record to another format and section using the user's settings.
void LVideoOutputSettings::SetFormat(int32_t id, const wchar_t* sectionName) {
  SetFormat(id, sectionName, UserSettingsStore());
}

// The id and section are set before loading because Load picks its rows and its section from them.
// With an empty section name Load returns early: the id has changed, but the other fields keep
// their old values.
void LVideoOutputSettings::SetFormat(int32_t id, const wchar_t* sectionName, LSettingsStore& store) {
  formatId = id;
  CopyText260(section, sectionName);
  Load(id, store);
}

// Fills the record from an option list in the same order as Load. It sets formatId itself, so the
// generic test and the format's rows agree, and it does not demand a section, because option keys
// carry none.
void LVideoOutputSettings::ReadOptions(int32_t id, const LOptionList& options) {
  formatId = id;
  for (const KeyDef& k : kKeys)
    if (k.format == kAll) ReadOptionKey(*this, k, options);
  wchar_t text[260];
  options.GetString(text, kFrameRateKey, L"30.00");
  frameRate = ParseFrameRate(text);
  if (const GenericFormat* g = FindGeneric(formatId)) {
    for (const KeyDef& k : kGenericKeys) ReadOptionKey(*this, k, options);
    wchar_t videoKey[64], audioKey[64];
    CodecKeyNames(*g, videoKey, audioKey);
    // Missing codec options fall back to the container's table entry, as they do in Load.
    videoCodec = options.GetInt(videoKey, g->videoCodec);
    audioCodec = options.GetInt(audioKey, g->audioCodec);
  }
  for (const KeyDef& k : kKeys)
    if (k.format == id) ReadOptionKey(*this, k, options);
}

// The counterpart of ReadOptions. It has no id argument and picks the rows by the record's own
// formatId, which the reader has to be given to find the same keys.
void LVideoOutputSettings::WriteOptions(LOptionList& options) const {
  for (const KeyDef& k : kKeys)
    if (k.format == kAll) WriteOptionKey(*this, k, options);
  wchar_t text[64];
  swprintf(text, 64, L"%lf", frameRate);
  options.SetString(kFrameRateKey, text);
  if (const GenericFormat* g = FindGeneric(formatId)) {
    for (const KeyDef& k : kGenericKeys) WriteOptionKey(*this, k, options);
    wchar_t videoKey[64], audioKey[64];
    CodecKeyNames(*g, videoKey, audioKey);
    options.SetInt(videoKey, videoCodec);
    options.SetInt(audioKey, audioCodec);
  }
  for (const KeyDef& k : kKeys)
    if (k.format == formatId) WriteOptionKey(*this, k, options);
}

const wchar_t* LVideoOutputSettings::GetExtension() const {
  switch (formatId) {
    case -1: return L"";
    // Both containers share one format id, so wmFormat decides: 1 gives .asf and other values give
    // .wmv.
    case L_OUTPUT_WINDOWS_MEDIA: return wmFormat == 1 ? L".asf" : L".wmv";
    case L_OUTPUT_MPEG: return L".mpg";
    case L_OUTPUT_3GP: return L".3gp";
    case L_OUTPUT_MP4: return L".mp4";
    case L_OUTPUT_MOV: return L".mov";
    case L_OUTPUT_FLV: return L".flv";
    case L_OUTPUT_SWF: return L".swf";
    case L_OUTPUT_RM: return L".rm";
    case L_OUTPUT_GIF: return L".gif";
    case L_OUTPUT_DV: return L".dv";
    case L_OUTPUT_M2TS: return L".m2ts";
    case L_OUTPUT_MKV: return L".mkv";
    case L_OUTPUT_OGG: return L".ogv";
    case L_OUTPUT_WEBM: return L".webm";
    case L_OUTPUT_M4V: return L".m4v";
    case L_OUTPUT_DIVX: return L".divx";
    case L_OUTPUT_XVID: return L".xvid";
    case L_OUTPUT_AMV: return L".amv";
    case L_OUTPUT_APNG: return L".apng";
    default: return L".avi";
  }
}

namespace {

// An index outside 0 to 4 becomes the default quality, not the nearest end: 7 is treated as unset,
// not as the best quality. This keeps stored numbers from indexing past the five-entry quality
// tables.
int32_t ClampQuality(int32_t index) { return index < 0 || index > 4 ? L_QUALITY_DEFAULT : index; }

// Works on a copy so that the record keeps the number the user stored and only the derived
// settings carry the corrected one.
LQualityGroup ClampedGroup(const LQualityGroup& group) {
  LQualityGroup copy = group;
  copy.qualityIndex = ClampQuality(copy.qualityIndex);
  return copy;
}

}  // namespace

// Derives the encoder settings in two steps: generic formats first copy their chosen codecs and
// rates, then the switch adds or overrides what the container demands. The target is reset at the
// start, so nothing survives from a former call. False means the result does not fully describe
// the codecs, even if some fields are filled.
bool LVideoOutputSettings::GetCodecSettings(LCodecSettings* codec) const {
  *codec = LCodecSettings();
  const bool generic = UsesGenericCodecKeys(formatId);
  if (generic) {
    codec->videoCodec = videoCodec;
    codec->audioCodec = audioCodec;
    codec->video = ClampedGroup(video);
    codec->maxVideoBitrateKbps = maxVideoBitrateKbps;
    codec->keyframeInterval = keyframeInterval;
    codec->audio = ClampedGroup(audio);
    // Zero stands for keeping the source's channels; otherwise the chosen count is passed on.
    codec->requestedChannels = keepChannels ? 0 : channels;
  }
  switch (formatId) {
    case L_OUTPUT_AVI:
      // Other AVI types are not described by these fields, so the freshly reset settings are
      // returned as they are.
      if (aviType != 0) return true;
      if (aviFfmpegType == 0) {
        codec->videoCodec = L_CODEC_MPEG4;
        codec->video = ClampedGroup(aviMpeg4);
      } else if (aviFfmpegType == 1) {
        codec->videoCodec = L_CODEC_HUFFYUV;
      } else if (aviFfmpegType == 2) {
        codec->videoCodec = L_CODEC_H264;
        codec->video = ClampedGroup(aviH264);
      }
      codec->audioCodec = L_CODEC_MP3;
      codec->sampleRate = aviSampleRate;
      codec->channels = aviChannels;
      // The rate is divided by the channel count and doubled, giving the share of two channels.
      // 192 kbit/s stays 192 for stereo, becomes 384 for mono and 64 for six channels. The
      // division comes first and drops fractions: 128 with six channels gives 21 * 2 = 42. A
      // channel count of 0 skips the division.
      codec->audioBitrateKbps = aviChannels ? aviAudioBitrateKbps / aviChannels * 2 : aviAudioBitrateKbps;
      return true;
    case L_OUTPUT_WINDOWS_MEDIA:
      codec->videoCodec = wmVideoCodec == 1 ? L_CODEC_WMV3 : wmVideoCodec == 2 ? L_CODEC_MSS2 : L_CODEC_WMV2;
      codec->windowsMediaQuality = wmVideoQuality;
      codec->windowsMediaBitrate = wmVideoBitrate;
      codec->videoGlobalHeader = codec->audioGlobalHeader = true;
      // The audio codec, rate and channels come from the Windows Media
      // profile manager's audio format, which is not available.
      return false;
    case L_OUTPUT_MPEG:
      codec->videoCodec = mpgVideoCodec;
      codec->audioCodec = L_CODEC_MP2;
      return true;
    case L_OUTPUT_3GP:
      codec->videoCodec = gp3VideoCodec;
      codec->audioCodec = gp3SoundCodec;
      return true;
    case L_OUTPUT_MP4:
    case L_OUTPUT_M4V: {
      const bool psp = formatId == L_OUTPUT_MP4 ? mp4PspMuxer : m4vPspMuxer;
      // Reads the codec that the generic step stored above, so this case depends on MP4 and M4V
      // being in kGenericFormats.
      if (psp && codec->videoCodec != L_CODEC_H264) codec->sampleRate = 24000;
      // These containers keep the codec headers once in the file header instead of repeating them
      // in the stream, so both encoders are asked for global headers.
      codec->videoGlobalHeader = codec->audioGlobalHeader = true;
      return true;
    }
    case L_OUTPUT_MOV:
    case L_OUTPUT_MKV: codec->videoGlobalHeader = codec->audioGlobalHeader = true; return true;
    case L_OUTPUT_FLV:
      // Sorenson video in FLV gets 22050 Hz mono sound, and this overrides the channel choice
      // copied by the generic step. H.264 gets 44100 Hz and keeps that choice; other codecs change
      // neither.
      if (codec->videoCodec == L_CODEC_FLV1) {
        codec->sampleRate = 22050;
        codec->channels = 1;
        codec->requestedChannels = 1;
      } else if (codec->videoCodec == L_CODEC_H264) {
        codec->sampleRate = 44100;
      }
      codec->videoGlobalHeader = codec->audioGlobalHeader = true;
      return true;
    case L_OUTPUT_VOB:
      codec->videoCodec = vobVideoCodec;
      codec->audioCodec = L_CODEC_AC3;
      codec->audioBitrateKbps = vobAudioKbps;
      codec->sampleRate = 48000;
      codec->channels = 2;
      return true;
    case L_OUTPUT_GIF: codec->videoCodec = L_CODEC_GIF; return true;
    case L_OUTPUT_DV:
      codec->videoCodec = L_CODEC_DVVIDEO;
      codec->audioCodec = L_CODEC_PCM_S16LE;
      return true;
    case L_OUTPUT_M2TS:
      codec->video = ClampedGroup(m2ts);
      // M2TS has its own quality group and codec fields and is not a generic format, so everything
      // is set here, with a fixed 96000 Hz stereo sound.
      codec->videoCodec = m2tsVideoCodec;
      codec->audioCodec = m2tsAudioCodec;
      codec->sampleRate = 96000;
      codec->channels = 2;
      return true;
    case L_OUTPUT_HLS:
      codec->videoCodec = hlsVideoCodec;
      codec->audioCodec = hlsAudioCodec;
      codec->sampleRate = hlsSampleRate;
      return true;
    case L_OUTPUT_DIVX:
    case L_OUTPUT_XVID:
      codec->videoCodec = L_CODEC_MPEG4;
      codec->audioCodec = L_CODEC_AC3;
      return true;
    case L_OUTPUT_AMV:
      codec->videoCodec = L_CODEC_AMV;
      codec->audioCodec = L_CODEC_ADPCM_IMA_AMV;
      return true;
    // Generic formats without a case of their own, such as WebM and SWF, are complete after the
    // first step and return true; a format known to neither step returns false.
    default: return generic;
  }
}

// For AVI the answer depends on the chosen DirectShow compressor: only type 1 with exactly the
// moniker declared at the top needs a constant rate. MP4 needs it when the PSP muxer is on.
bool LVideoOutputSettings::RequiresConstantFrameRate() const {
  switch (formatId) {
    case L_OUTPUT_AVI: return aviType == 1 && wcscmp(aviMoniker, kConstantRateCompressorMoniker) == 0;
    case L_OUTPUT_MPEG:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM:
    case L_OUTPUT_DV: return true;
    case L_OUTPUT_MP4: return mp4PspMuxer;
    default: return false;
  }
}

// Must agree with GetCodecSettings, where AVI type 0 with FFmpeg type 2 is the combination that
// selects H.264. The listed containers with generic keys are judged by their chosen codec.
bool LVideoOutputSettings::UsesH264Video() const {
  switch (formatId) {
    case L_OUTPUT_AVI: return aviType == 0 && aviFfmpegType == 2;
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_MKV:
    case L_OUTPUT_M4V: return videoCodec == L_CODEC_H264;
    case L_OUTPUT_M2TS: return m2tsVideoCodec == L_CODEC_H264;
    default: return false;
  }
}

// Maps the five quality steps, 0 the lowest and 4 the best, to the scale of each codec. The
// numbers fall with quality for MPEG-4, H.264 and VP8/VP9 but rise for Theora and Vorbis. Index 3
// gives 23 for H.264 and 8 for Theora. A codec without a table gives -1.
int32_t LVideoOutputSettings::GetQualityValue(int32_t qualityIndex, int32_t codecId) {
  static const int32_t kMpeg4[5] = {16, 11, 8, 5, 2};
  static const int32_t kH264[5] = {50, 37, 28, 23, 17};
  static const int32_t kTheora[5] = {0, 3, 6, 8, 10};
  static const int32_t kVp[5] = {45, 30, 20, 10, 4};
  const int32_t i = ClampQuality(qualityIndex);
  switch (codecId) {
    case L_CODEC_MPEG4: return kMpeg4[i];
    case L_CODEC_H264: return kH264[i];
    case L_CODEC_THEORA:
    case L_CODEC_VORBIS: return kTheora[i];
    case L_CODEC_VP8:
    case L_CODEC_VP9: return kVp[i];
    default: return -1;
  }
}

// Suggests bit rates for four codecs; for others it returns with both outputs unchanged, so the
// caller should have values in them beforehand. The maximum is one and a half times the average,
// rounded down.
void LVideoOutputSettings::GetPresetBitrates(int32_t codecId, int32_t width, int32_t height, int32_t qualityIndex,
                                             double frameRate, int32_t* averageKbps, int32_t* maximumKbps) {
  if (codecId != L_CODEC_H263 && codecId != L_CODEC_RV20 && codecId != L_CODEC_FLV1 && codecId != L_CODEC_VP8) return;
  static const struct {
    int64_t pixels;
    int32_t kbps[5];
  } kRows[] = {
      {102240, {250, 300, 400, 500, 700}},
      {230400, {400, 500, 700, 900, 1200}},
      {409440, {500, 750, 1000, 1500, 2000}},
      {921600, {1500, 2000, 2500, 3000, 4000}},
      {2073600, {3000, 3500, 4000, 5000, 6000}},
      {3686400, {6000, 8000, 10000, 12000, 14000}},
      {8294400, {14000, 16000, 19000, 22000, 25000}},
  };
  // Widened before multiplying, so that large frame sizes do not overflow 32 bits.
  const int64_t p = int64_t(width) * height;
  size_t row = 0;
  // Ends on the last row that is not larger than the frame, which relies on the rows being sorted
  // by pixel count. A frame smaller than the first row still uses row 0 and is scaled down from
  // it.
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
    if (kRows[i].pixels <= p) row = i;
  const int32_t i = ClampQuality(qualityIndex);
  // The row's rate is scaled by pixel count and by frame rate, with about 29.97 frames per second
  // as the factor 1. For 1280x720 at 15 fps and index 3 the row matches exactly: 1 * 0.5005 * 3000
  // gives an average of 1501 and a maximum of 2251.
  const double average = double(p) / double(kRows[row].pixels) * (frameRate * 0.03336666666666667) * kRows[row].kbps[i];
  *averageKbps = int32_t(average);
  *maximumKbps = int32_t(*averageKbps * 1.5);
}

// Builds the path of a .wff file under the application data folder, named by section and suffix,
// so that AVI and Xvid settings of one section have separate files. The result is empty when the
// folder is unknown or the path is too long, and callers must accept that.
void LVideoOutputSettings::MakeWaveFormatPath(wchar_t* path260, const wchar_t* sectionName, const wchar_t* suffix) {
  path260[0] = 0;
  wchar_t base[260];
  if (!GetAppDataPath(base) || !base[0]) return;
  wchar_t path[600];
  swprintf(path, 600, L"%ls\\%ls\\%ls\\%ls%ls.wff", base, L_MAKER_FOLDER, L_PRODUCT_FOLDER, sectionName, suffix);
  // A path that does not fit is not cut: a shortened path would name
  // another file.
  if (wcslen(path) < 260) wcscpy(path260, path);
}

// Searches the installed DirectShow video compressors and returns the display name of the first
// one that contains "xvid". The output is emptied at the start, so it is a valid text even when
// false is returned.
bool LVideoOutputSettings::FindXvidCompressor(wchar_t* moniker260) {
  moniker260[0] = 0;
  // This fails if the thread already runs COM in another mode. COM is usable then all the same, so
  // the search goes on and the result is only remembered for the matching uninitialize.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool found = false;
  ICreateDevEnum* devices = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void**>(&devices)))) {
    IEnumMoniker* monikers = nullptr;
    // An empty category returns S_FALSE with a null enumerator, which SUCCEEDED would accept,
    // hence the test for S_OK.
    if (devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0) == S_OK && monikers) {
      IMoniker* moniker = nullptr;
      while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
        bool dmo = false;
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
          VARIANT name;
          VariantInit(&name);
          if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && name.bstrVal) {
            const size_t n = wcslen(name.bstrVal);
            // Compressors whose friendly name ends in " DMO" are passed over. The length test
            // keeps the pointer from going in front of a name shorter than four characters.
            dmo = n >= 4 && wcscmp(name.bstrVal + n - 4, L" DMO") == 0;
          }
          // Frees the string held by the variant, and is harmless if the read failed because the
          // variant was initialized first.
          VariantClear(&name);
          bag->Release();
        }
        IBindCtx* context = nullptr;
        LPOLESTR display = nullptr;
        if (!dmo && SUCCEEDED(CreateBindCtx(0, &context)) &&
            SUCCEEDED(moniker->GetDisplayName(context, nullptr, &display)) && display) {
          wchar_t lower[260];
          CopyText260(lower, display);
          // The search ignores case by lowering a copy; the moniker itself is returned as COM
          // spelled it, because it is needed unchanged to find the compressor later.
          for (wchar_t* c = lower; *c; ++c) *c = wchar_t(towlower(*c));
          // A name that does not fit into 260 characters is skipped, since a shortened moniker
          // would no longer identify the device.
          if (wcsstr(lower, L"xvid") && wcslen(display) < 260) {
            wcscpy(moniker260, display);
            found = true;
          }
        }
        // GetDisplayName allocates the text with the COM allocator and leaves freeing it to the
        // caller, whether or not the name matched.
        if (display) CoTaskMemFree(display);
        if (context) context->Release();
        moniker->Release();
      }
      monikers->Release();
    }
    devices->Release();
  }
  // Comes after the release of all interfaces, which must not outlive COM on this thread. It is
  // called only for a successful initialize, S_FALSE included, so that the calls stay balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return found;
}

// Returns the average video rate in kbit/s that fills the given capacity, at most 9000. Two hours
// with 128 kbit/s audio on 4700000000 bytes: audio takes 117964800, leaving 4459351808 after the
// fixed reserve, which gives 4954 over 7200 seconds.
int32_t FitBitrateToDiscCapacity(int32_t durationMs, int32_t audioKbps, int32_t* maximumKbps, int64_t capacityBytes) {
  // Rounds up to whole seconds, so 1 ms counts as one second and the estimate never comes out too
  // short. Widening first avoids overflow near the int limit.
  const int64_t seconds = (int64_t(durationMs) + 999) / 1000;
  // Without a length there is nothing to divide by, so both rates take the upper limit.
  if (seconds <= 0) {
    *maximumKbps = 9000;
    return 9000;
  }
  const int64_t audioBytes = int64_t(audioKbps) * 1024 / 8 * seconds;
  // When audio and the reserve already exceed the capacity the room is 0, not negative, and the
  // video rate becomes 0.
  const int64_t room = std::max<int64_t>(0, capacityBytes - audioBytes - 122683392);
  const int32_t average = int32_t(std::min<int64_t>(room * 8 / seconds / 1000, 9000));
  *maximumKbps = std::min(*maximumKbps, 9000);
  // The maximum must not be below the average, so a lower choice by the caller is raised to it.
  if (average > *maximumKbps) *maximumKbps = average;
  return average;
}

// Shrinks a frame to fit the given box while keeping its shape, and returns whether the size
// changed. A frame already inside is left alone and not enlarged. The ratios are compared by
// cross-multiplying in 64 bits, which avoids rounding and overflow.
bool FitSizeToMaximum(int32_t* width, int32_t* height, int32_t maxW, int32_t maxH) {
  const int64_t w = *width, h = *height;
  if (w <= maxW && h <= maxH) return false;
  if (int64_t(maxW) * h == int64_t(maxH) * w) {
    *width = maxW;
    *height = maxH;
  } else if (int64_t(maxW) * h < int64_t(maxH) * w) {
    // The width is the tighter limit here. 1920x1080 into 720x576 gives 720 * 1080 / 1920 = 405,
    // raised to 406 below because the computed side must be even.
    int32_t newHeight = w ? int32_t(int64_t(maxW) * h / w) : maxH;
    if (newHeight & 1) ++newHeight;
    *width = maxW;
    *height = newHeight;
  } else {
    // The height is the tighter limit here: 600x800 into 720x576 becomes 432x576.
    int32_t newWidth = h ? int32_t(int64_t(maxH) * w / h) : maxW;
    if (newWidth & 1) ++newWidth;
    *width = newWidth;
    *height = maxH;
  }
  return *width != w || *height != h;
}

// Applies the DivX or Xvid profile to the frame format and mirrors the result in the settings, so
// the two stay equal. Other formats and unknown profile numbers change nothing.
void ApplyProfileLimits(LVideoFormat* format, LVideoOutputSettings* settings) {
  const LMpeg4Profile* profile = nullptr;
  if (settings->formatId == L_OUTPUT_DIVX) profile = GetDivxProfile(settings->divxProfile);
  if (settings->formatId == L_OUTPUT_XVID) profile = GetXvidProfile(settings->xvidProfile);
  if (!profile) return;
  int32_t w = format->frameFormat.width, h = format->frameFormat.height;
  // Resizing is switched on or off by the outcome: a frame that already fits clears a resize flag
  // the user had set. With DivX profile 1 a 1920x1080 frame becomes 720x406 and the flag is set.
  settings->resize = FitSizeToMaximum(&w, &h, profile->maxWidth, profile->maxHeight);
  format->frameFormat.width = w;
  format->frameFormat.height = h;
  settings->width = w;
  settings->height = h;
  // A rate at or above the limit is set to it, so 30 fps becomes 25 with a 25 fps profile, while
  // lower rates are kept.
  if (profile->maxFrameRate > 0 && profile->maxFrameRate <= format->frameRate) {
    format->frameRate = profile->maxFrameRate;
    settings->frameRate = profile->maxFrameRate;
  }
}

// Samples per channel in one audio frame, or 0 for a codec without a fixed entry, which callers
// must not divide by.
int32_t AudioFrameSamples(const LCodecSettings& codec) {
  switch (codec.audioCodec) {
    case L_CODEC_AMR_NB: return 160;
    // MP3 below 32000 Hz uses the half-length frames of the low sampling rates, so 22050 Hz gives
    // 576 and 44100 Hz gives 1152.
    case L_CODEC_MP3: return codec.sampleRate < 32000 ? 576 : 1152;
    case L_CODEC_AAC: return 1024;
    case L_CODEC_AC3: return 256;
    default: return 0;
  }
}

// Hands out a pointer to a static table and returns its length; the caller must not free it.
int32_t GetDvFrameFormats(const LDvFrameFormat** formats) {
  static const LDvFrameFormat kFormats[2] = {
      {L"NTSC - DV", 720, 480, 29.97},
      {L"PAL - DV", 720, 576, 25.0},
  };
  *formats = kFormats;
  return 2;
}

// 16-bit stereo PCM at 44100 Hz. The derived fields must stay consistent: 2 channels of 2 bytes
// make a block of 4, and 44100 * 4 makes 176400 bytes per second.
void DefaultWaveFormat(WAVEFORMATEX* format) {
  *format = WAVEFORMATEX();
  format->wFormatTag = WAVE_FORMAT_PCM;
  format->nChannels = 2;
  format->nSamplesPerSec = 44100;
  format->nAvgBytesPerSec = 176400;
  format->nBlockAlign = 4;
  format->wBitsPerSample = 16;
  format->cbSize = 0;
}

bool SaveWaveFormatFile(const wchar_t* path, const WAVEFORMATEX* format) {
  // The file is the bare structure followed by its cbSize extra bytes. PCM has none and its cbSize
  // is ignored, because that field is often left unset for PCM.
  const uint32_t n = uint32_t(sizeof(WAVEFORMATEX)) + (format->wFormatTag == WAVE_FORMAT_PCM ? 0u : format->cbSize);
  LFile file = LFile::InitCreate(path);
  if (!file.IsOpen()) return false;
  return file.Write(format, n) == n;
}

// Reads what SaveWaveFormatFile wrote into a buffer of formatBytes. The header goes into a local
// copy first, so the caller's buffer stays unchanged until the size and header checks have passed.
bool LoadWaveFormatFile(const wchar_t* path, WAVEFORMATEX* format, uint32_t formatBytes) {
  LFile file = LFile::OpenForReadNoRetry(path);
  if (!file.IsOpen() || formatBytes < sizeof(WAVEFORMATEX)) return false;
  const uint64_t size = file.GetSize();
  // Together with the exact size test below, this makes sure that the extra bytes fit into the
  // caller's buffer.
  if (size < sizeof(WAVEFORMATEX) || size > formatBytes) return false;
  uint8_t bytes[sizeof(WAVEFORMATEX)];
  if (file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  WAVEFORMATEX head;
  memcpy(&head, bytes, sizeof head);
  const uint32_t extra = head.wFormatTag == WAVE_FORMAT_PCM ? 0u : head.cbSize;
  // The file must be exactly as long as its header says; one stray or missing byte rejects it.
  // Zero channels, rate or block size are rejected because later calculations may divide by them.
  if (size != sizeof(WAVEFORMATEX) + extra || head.nChannels == 0 || head.nSamplesPerSec == 0 || head.nBlockAlign == 0)
    return false;
  memcpy(format, &head, sizeof head);
  // A PCM file may carry a leftover cbSize with no bytes behind it, so it is cleared to keep users
  // of the structure from reading past its end.
  if (head.wFormatTag == WAVE_FORMAT_PCM) format->cbSize = 0;
  if (extra && file.Read(reinterpret_cast<uint8_t*>(format) + sizeof head, extra) != extra) return false;
  return true;
}

uint32_t WindowsMediaRuntimeVersion() { return GetWindowsMediaVersion(); }

// Chooses the default sound codec and format as a pair. With no codecs it returns false and leaves
// both outputs alone, so callers set them to 0 beforehand.
bool GetWindowsMediaDefaultAudio(int32_t* codecIndex, int32_t* formatIndex) {
  const LWmCodecInfo codecs;
  if (codecs.CodecCount() == 0) return false;
  ChooseDefaultWmAudioFormat(codecs, codecIndex, formatIndex);
  return true;
}
