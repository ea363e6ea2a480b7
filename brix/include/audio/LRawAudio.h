// Sound files without a usable header: the raw-audio settings that say how
// to read them, the dialog that asks for them, and the reader that applies
// them; the rewrapping of "Dart" dictation files as WAV files; and the guard
// that keeps decoders from loading libraries out of a media folder.
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

// The settings sections: ".raw" and ".snd" files, and ".vox" files.
extern const wchar_t kRawAudioSection[];  // "RawAudio"
extern const wchar_t kVoxAudioSection[];  // "VoxAudio"

// The codecs, numbered by their place in the dialog's format list.
enum : int32_t {
  L_RAW_CODEC_VOX_ADPCM = 0,      // "Dialogic ADPCM"
  L_RAW_CODEC_MULAW = 1,          // "G711 uLaw"
  L_RAW_CODEC_ALAW = 2,           // "G711 aLaw"
  L_RAW_CODEC_PCM16_LE = 3,       // "16 bit PCM (Intel Endian)"
  L_RAW_CODEC_PCM8_UNSIGNED = 4,  // "8 bit unsigned"
  L_RAW_CODEC_PCM8_SIGNED = 5,    // "8 bit signed"
  L_RAW_CODEC_PCM16_BE = 6,       // "16 bit PCM (Big Endian)"
  L_RAW_CODEC_FLOAT32_LE = 7,     // "32 bit float (Intel Endian)"
  L_RAW_CODEC_FLOAT32_BE = 8,     // "32 bit float (Big Endian)"
  L_RAW_CODEC_COUNT = 9,
};
// The format list's text of a codec; null outside 0..8.
const wchar_t* RawAudioCodecName(int32_t codec);

// How a headerless file is read. Values "SampleRate", "Channels", "Codec",
// "MatchSourceChannels" and "MatchSourceSampleRate" of the section.
struct LRawAudioSettings {
  int32_t sampleRate = 44100;
  uint8_t channels = 1;  // 0 reads as 1
  int32_t codec = L_RAW_CODEC_PCM16_LE;
  bool matchSourceChannels = false;
  bool matchSourceSampleRate = false;
};

// The section's settings; the rate and codec default to the caller's values,
// the channels to 1 and the match flags to off.
LRawAudioSettings LoadRawAudioSettings(const wchar_t* section, int32_t defaultRate, int32_t defaultCodec);
void SaveRawAudioSettings(const wchar_t* section, const LRawAudioSettings& settings);

// The "Raw Encoder Options" dialog over the settings (section "RawAudio"):
// on OK the settings take the chosen values and are saved; false, changing
// nothing, when the dialog is dismissed or cannot be shown.
bool AskRawAudioSettings(LRawAudioSettings& settings, HWND parent);
// The "Vox Encoder Options" variant (section "VoxAudio").
bool AskVoxAudioSettings(LRawAudioSettings& settings, HWND parent);

// The rate typed into the dialog's rate list: the number before " Hz" (or
// the whole text), 0 for "Match Source"; -1 when the text is not a number.
int32_t ParseRawAudioRateText(const wchar_t* text);
// Rates the dialog accepts besides 0 ("Match Source").
constexpr int32_t L_RAW_RATE_MIN = 6000;
constexpr int32_t L_RAW_RATE_MAX = 196000;

// The whole file as samples of the settings' codec, rate and channel count
// (VOX ADPCM is always one channel); any other codec gives the shared null
// stream. A file that cannot be opened gives status 4.
LSampleStreamRef OpenRawAudioFile(const LRawAudioSettings& settings, const wchar_t* path);

// A "Dart" dictation file (TrueSpeech after a 1,024-byte header) written as
// a WAV file of format tag 34, 8,000 Hz mono, with a 78-byte header and the
// source's bytes from offset 1,024 as its data.
LResult ConvertDartFile(const wchar_t* source, const wchar_t* output, LCancelCheck& cancel);
// The 78-byte header of such a WAV file for dataSize bytes of data.
void BuildDartWavHeader(uint32_t dataSize, uint8_t header[78]);
constexpr uint32_t L_DART_HEADER_SIZE = 1024;

// Before a decoder that may load libraries runs on the file: on Windows 7
// (not later, never under Wine), when the file's folder is the current
// directory and holds "*.dll" files, the current directory becomes the
// program's installation folder.
void GuardDllSearchFolder(const wchar_t* path);
