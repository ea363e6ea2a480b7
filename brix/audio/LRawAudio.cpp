// The raw-audio settings and reader, the Dart rewrap and the library-folder
// guard. The settings dialog is in LRawAudioDialog.cpp.
#include "audio/LRawAudio.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "audio/LAudioReaders.h"
#include "audio/LPcmFileStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"

const wchar_t kRawAudioSection[] = L"RawAudio";
const wchar_t kVoxAudioSection[] = L"VoxAudio";

namespace {

// Indexed by codec number, so the order must match the L_RAW_CODEC constants. Settings store that
// number, and reordering would change what saved settings mean.
const wchar_t* const kCodecNames[L_RAW_CODEC_COUNT] = {
    L"Dialogic ADPCM",
    L"G711 uLaw",
    L"G711 aLaw",
    L"16 bit PCM (Intel Endian)",
    L"8 bit unsigned",
    L"8 bit signed",
    L"16 bit PCM (Big Endian)",
    L"32 bit float (Intel Endian)",
    L"32 bit float (Big Endian)",
};

// The sample format of codecs 1..8.
bool PcmFormatOfCodec(int32_t codec, LPcmFormat* format) {
  // Dialogic ADPCM has no entry, since OpenRawAudioFile sends it to its own reader before asking
  // here. On false, *format is left unset.
  switch (codec) {
    case L_RAW_CODEC_MULAW: *format = LPcmFormat::kMuLaw; return true;
    case L_RAW_CODEC_ALAW: *format = LPcmFormat::kALaw; return true;
    case L_RAW_CODEC_PCM16_LE: *format = LPcmFormat::kInt16LE; return true;
    case L_RAW_CODEC_PCM8_UNSIGNED: *format = LPcmFormat::kUnsigned8; return true;
    case L_RAW_CODEC_PCM8_SIGNED: *format = LPcmFormat::kSigned8; return true;
    case L_RAW_CODEC_PCM16_BE: *format = LPcmFormat::kInt16BE; return true;
    case L_RAW_CODEC_FLOAT32_LE: *format = LPcmFormat::kFloat32LE; return true;
    case L_RAW_CODEC_FLOAT32_BE: *format = LPcmFormat::kFloat32BE; return true;
    default: return false;
  }
}

void PutRawU16(uint8_t* p, uint32_t v) {
  // Writes the low byte first whatever the machine's own byte order, as WAV headers need.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutRawU32(uint8_t* p, uint32_t v) {
  PutRawU16(p, v);
  PutRawU16(p + 2, v >> 16);
}

constexpr uint32_t kDartBlock = 32768;
constexpr uint32_t kDartWavHeader = 78;

}  // namespace

const wchar_t* RawAudioCodecName(int32_t codec) {
  // Null for a number outside the table, which a stored setting may well contain; callers have to
  // check.
  return codec >= 0 && codec < L_RAW_CODEC_COUNT ? kCodecNames[codec] : nullptr;
}

LRawAudioSettings LoadRawAudioSettings(const wchar_t* section, int32_t defaultRate, int32_t defaultCodec) {
  LRawAudioSettings settings;
  settings.sampleRate = ReadSettingInt(section, L"SampleRate", defaultRate);
  const int channels = ReadSettingInt(section, L"Channels", 1);
  settings.channels = uint8_t(channels);
  // Tested after the narrowing to a byte, so a stored 256, whose low byte is 0, also becomes 1.
  if (settings.channels == 0) settings.channels = 1;
  settings.codec = ReadSettingInt(section, L"Codec", defaultCodec);
  settings.matchSourceChannels = ReadSettingBool(section, L"MatchSourceChannels", false);
  settings.matchSourceSampleRate = ReadSettingBool(section, L"MatchSourceSampleRate", false);
  return settings;
}

void SaveRawAudioSettings(const wchar_t* section, const LRawAudioSettings& settings) {
  WriteSettingInt(section, L"SampleRate", settings.sampleRate);
  WriteSettingInt(section, L"Channels", settings.channels);
  WriteSettingInt(section, L"Codec", settings.codec);
  WriteSettingBool(section, L"MatchSourceChannels", settings.matchSourceChannels);
  WriteSettingBool(section, L"MatchSourceSampleRate", settings.matchSourceSampleRate);
}

// Gives the rate in hertz, 0 for "Match Source" and -1 for text that is not a rate. "8000" and "
// 44100 hz " without its last space both pass; "44.1 kHz" fails, because ".1 kHz" is not the unit.
int32_t ParseRawAudioRateText(const wchar_t* text) {
  if (!text) return -1;
  if (wcscmp(text, L"Match Source") == 0) return 0;
  while (*text == L' ') ++text;
  int64_t value = 0;
  const wchar_t* p = text;
  while (*p >= L'0' && *p <= L'9') {
    value = value * 10 + (*p - L'0');
    // Checked at each digit, so value cannot overflow however long the text is, and the final cast
    // fits: 2147483648 is refused.
    if (value > 0x7FFFFFFF) return -1;
    ++p;
  }
  if (p == text) return -1;
  while (*p == L' ') ++p;
  // What follows the number may only be the unit.
  if (*p && _wcsicmp(p, L"Hz") != 0) return -1;
  return int32_t(value);
}

LSampleStreamRef OpenRawAudioFile(const LRawAudioSettings& settings, const wchar_t* path) {
  if (settings.codec == L_RAW_CODEC_VOX_ADPCM) return OpenVoxFile(settings.sampleRate, path);
  LPcmFormat format;
  // An unknown codec gives an empty reference, while a file that cannot be opened gives one
  // carrying an error status.
  if (!PcmFormatOfCodec(settings.codec, &format)) return LSampleStreamRef();
  LFile file;
  if (!file.OpenForRead(path, 1000)) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  // The whole file is samples; beyond 2 GB the length is left to follow the
  // file.
  const uint64_t size = file.GetSize();
  const uint32_t dataSize = size < L_PCM_SIZE_UNKNOWN ? uint32_t(size) : 0xFFFFFFFFu;
  // Settings not made by LoadRawAudioSettings may hold 0 channels, and LPcmFileStream divides by
  // the frame size.
  const int channels = settings.channels ? settings.channels : 1;
  return LSampleStreamRef::FromPointer(new (std::nothrow)
                                           LPcmFileStream(format, settings.sampleRate, file, channels, dataSize));
}

void BuildDartWavHeader(uint32_t dataSize, uint8_t header[78]) {
  memset(header, 0, kDartWavHeader);
  memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 78 - 8 = 70 header bytes plus the data, so
  // 1000 data bytes give 1070.
  PutRawU32(header + 4, dataSize + 70);
  memcpy(header + 8, "WAVEfmt ", 8);
  // The format chunk is 50 bytes: 16 basic ones, the 2-byte count of extras and 32 extras.
  // Starting at 20, it ends at 70, where "data" goes.
  PutRawU32(header + 16, 50);
  PutRawU16(header + 20, 34);    // TrueSpeech
  PutRawU16(header + 22, 1);     // channels
  PutRawU32(header + 24, 8000);  // samples per second
  PutRawU32(header + 28, 1067);  // bytes per second
  PutRawU16(header + 32, 32);    // block align
  PutRawU16(header + 34, 1);     // bits per sample
  PutRawU16(header + 36, 32);    // extra bytes
  PutRawU16(header + 38, 1);
  PutRawU16(header + 40, 240);
  // 28 zero bytes
  memcpy(header + 70, "data", 4);
  PutRawU32(header + 74, dataSize);
}

LResult ConvertDartFile(const wchar_t* source, const wchar_t* output, LCancelCheck& cancel) {
  cancel.SetText(L"Loading Dart File", 0);
  const wchar_t* name = wcsrchr(source, L'\\');
  cancel.SetText(name ? name + 1 : source, 1);
  cancel.SetProgress(0);
  LFile in;
  if (!in.OpenForRead(source, 1000)) return L_FAILED;
  cancel.SetProgress(0.03);
  const uint64_t sourceSize = in.GetSize();
  LFile out = LFile::InitCreate(output);
  if (!out.IsOpen()) return L_FAILED;
  uint8_t header[kDartWavHeader];
  // The data size is not known yet. This header keeps the first 78 bytes occupied so that the
  // sound lands behind it, and is overwritten after the copy.
  BuildDartWavHeader(0, header);
  if (out.Write(header, kDartWavHeader) != kDartWavHeader) return L_FAILED;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kDartBlock]);
  if (!block) return L_FAILED;
  uint64_t copied = 0;
  // A file no longer than its header holds no sound: an empty data chunk.
  if (sourceSize > L_DART_HEADER_SIZE && !in.SeekTo(L_DART_HEADER_SIZE)) return L_FAILED;
  // Progress per byte: copying covers the last 0.9 of the bar, so with 65536 bytes of sound each
  // full block adds 0.45.
  const double share = sourceSize > L_DART_HEADER_SIZE ? 0.9 / double(sourceSize - L_DART_HEADER_SIZE) : 0;
  double progress = 0.1;
  cancel.SetProgress(progress);
  // The condition does not change inside the loop; it only skips the copy for a file without
  // sound. The loop ends at the first short read.
  while (sourceSize > L_DART_HEADER_SIZE) {
    const uint32_t got = in.Read(block.get(), kDartBlock);
    // The data chunk's size is a 32-bit count, and the RIFF size 70 more.
    if (copied + got > 0xFFFFFFFFull - 70) return L_FAILED;
    // When the sound is an exact multiple of the block size, a last read returns 0 bytes and there
    // is nothing to write.
    if (got && out.Write(block.get(), got) != got) return L_FAILED;
    copied += got;
    progress += got * share;
    cancel.SetProgress(progress);
    if (got < kDartBlock) break;
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  // The limit checked in the loop keeps copied within 32 bits, so the cast loses nothing.
  BuildDartWavHeader(uint32_t(copied), header);
  if (!out.SeekTo(0) || out.Write(header, kDartWavHeader) != kDartWavHeader) return L_FAILED;
  return L_DONE;
}

// Windows also looks for DLLs in the current directory. If that is the folder of path and it holds
// a DLL, the current directory is moved to the stored installer path. The version tests let only
// Windows 7 through, and not Wine.
void GuardDllSearchFolder(const wchar_t* path) {
  if (!path || IsRunningUnderWine() || !IsWindows7OrLater() || IsWindows8OrLater()) return;
  wchar_t folder[MAX_PATH];
  const wchar_t* slash = wcsrchr(path, L'\\');
  // The 7 leaves room for the six characters of "\*.dll" and the closing zero appended further
  // down.
  if (!slash || size_t(slash - path) >= MAX_PATH - 7) return;
  const size_t length = size_t(slash - path);
  wmemcpy(folder, path, length);
  folder[length] = 0;
  wchar_t current[MAX_PATH];
  const DWORD got = GetCurrentDirectoryW(MAX_PATH, current);
  // A result of MAX_PATH or more is the size needed, and then the buffer holds no usable path.
  if (got == 0 || got >= MAX_PATH) return;
  // The current directory may end in a separator (a drive's root).
  if (got > 0 && current[got - 1] == L'\\') current[got - 1] = 0;
  if (_wcsicmp(folder, current) != 0) return;
  // This turns folder into a search pattern, so it must follow the comparison.
  wcscat(folder, L"\\*.dll");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(folder, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  wchar_t installer[MAX_PATH];
  // The machine setting comes first, and an empty value counts as missing. With neither present,
  // the current directory stays as it is.
  const bool known = (ReadMachineSetting(L"Settings", L"InstallerPath", L"", installer) && installer[0]) ||
                     (ReadSetting(L"Settings", L"InstallerPath", L"", installer) && installer[0]);
  if (known) SetCurrentDirectoryW(installer);
}
