// The dispatch of the codec settings dialogs, the family's base, the lists
// and tables they share and the OK checks.
#include "export/codecs/ANCodecDialogs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "export/codecs/ANCodecDialogIds.h"
#include "gen/LLog.h"
#include "product/LProductJobs.h"
#include "ui/controls/LTooltips.h"

// ---- the dispatch ----------------------------------------------------------

ANCodecDialogKind CodecDialogKindOf(int32_t formatId) {
  // The nine formats in the middle share one generic dialog. A format id not listed here gets the
  // general size and frame rate options, so a new format works without a case but shows no codec
  // choices.
  switch (formatId) {
    case L_OUTPUT_AVI: return ANCodecDialogKind::kAvi;
    case L_OUTPUT_WINDOWS_MEDIA: return ANCodecDialogKind::kWindowsMedia;
    case L_OUTPUT_MPEG: return ANCodecDialogKind::kMpeg;
    case L_OUTPUT_3GP: return ANCodecDialogKind::k3gp;
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM:
    case L_OUTPUT_MKV:
    case L_OUTPUT_OGG:
    case L_OUTPUT_WEBM:
    case L_OUTPUT_M4V: return ANCodecDialogKind::kGeneric;
    case L_OUTPUT_VOB: return ANCodecDialogKind::kDvd;
    case L_OUTPUT_DPG: return ANCodecDialogKind::kDpg;
    case L_OUTPUT_GIF: return ANCodecDialogKind::kGif;
    case L_OUTPUT_DV: return ANCodecDialogKind::kDv;
    case L_OUTPUT_M2TS: return ANCodecDialogKind::kBluRay;
    case L_OUTPUT_DIVX: return ANCodecDialogKind::kDivx;
    case L_OUTPUT_XVID: return ANCodecDialogKind::kXvid;
    case L_OUTPUT_AMV: return ANCodecDialogKind::kAmv;
    default: return ANCodecDialogKind::kVideoOutputOptions;
  }
}

ANCodecDialogInfo CodecDialogInfoOf(int32_t formatId) {
  // The number is the help article and the last value the help topic; OnHelp tries them in that
  // order. DPG has neither, so its Help does nothing. The generic formats differ here only in
  // their title.
  switch (formatId) {
    case L_OUTPUT_AVI: return {L"AVI Encoding Settings", 10068, nullptr};
    case L_OUTPUT_WINDOWS_MEDIA: return {L"Windows Media Encoding Settings", 10069, nullptr};
    case L_OUTPUT_MPEG: return {L"MPEG Encoding Settings", 10080, nullptr};
    case L_OUTPUT_3GP: return {L"3GP Encoding Settings", 10086, nullptr};
    case L_OUTPUT_MP4: return {L"MP4 Encoding Settings", 10289, nullptr};
    case L_OUTPUT_M4V: return {L"M4V Encoding Settings", 10289, nullptr};
    case L_OUTPUT_MKV: return {L"MKV Encoding Settings", 10289, nullptr};
    case L_OUTPUT_MOV: return {L"MOV Encoding Settings", 10289, nullptr};
    case L_OUTPUT_FLV: return {L"FLV Encoding Settings", 10289, nullptr};
    case L_OUTPUT_OGG: return {L"Ogv Encoding Settings", 10289, nullptr};
    case L_OUTPUT_WEBM: return {L"WebM Encoding Settings", 10289, nullptr};
    case L_OUTPUT_RM: return {L"RM Encoding Settings", 10289, nullptr};
    case L_OUTPUT_SWF: return {L"SWF Encoding Settings", 10289, nullptr};
    case L_OUTPUT_VOB: return {L"DVD Video Encoder Settings", 10166, nullptr};
    case L_OUTPUT_DPG: return {L"DPG Encoding Settings", 0, nullptr};
    case L_OUTPUT_GIF: return {L"GIF Encoding Settings", 0, L"lgifencodedlg"};
    case L_OUTPUT_DV: return {L"DV Encoding Settings", 10255, nullptr};
    case L_OUTPUT_M2TS: return {L"Blu-ray Video Encoding Settings", 10258, nullptr};
    case L_OUTPUT_DIVX: return {L"DIVX Encoding Settings", 10282, nullptr};
    case L_OUTPUT_XVID: return {L"XVID Encoding Settings", 10283, nullptr};
    case L_OUTPUT_AMV: return {L"AMV Encoding Settings", 10261, nullptr};
    default: return {L"Video Output Options", 10070, nullptr};
  }
}

namespace {

// For these three the lossless choice is kept in video.losslessType; PutLosslessMode and
// ReadLosslessMode both ask here, so they agree on where it lives.
bool CarriesGenericLossless(int32_t formatId) {
  return formatId == L_OUTPUT_MP4 || formatId == L_OUTPUT_MOV || formatId == L_OUTPUT_MKV;
}

bool RunDialogOf(HWND parent, LVideoOutputSettings* settings) {
  switch (CodecDialogKindOf(settings->formatId)) {
    case ANCodecDialogKind::kAvi: return RunAviCodecDialog(parent, settings);
    case ANCodecDialogKind::kWindowsMedia: return RunWindowsMediaCodecDialog(parent, settings);
    case ANCodecDialogKind::kMpeg: return RunMpegCodecDialog(parent, settings);
    case ANCodecDialogKind::k3gp: return Run3gpCodecDialog(parent, settings);
    case ANCodecDialogKind::kGeneric: return RunGenericCodecDialog(parent, settings);
    case ANCodecDialogKind::kDvd: return RunDvdCodecDialog(parent, settings);
    case ANCodecDialogKind::kDpg: return RunDpgCodecDialog(parent, settings);
    case ANCodecDialogKind::kGif: return RunGifCodecDialog(parent, settings);
    case ANCodecDialogKind::kDv: return RunDvCodecDialog(parent, settings);
    case ANCodecDialogKind::kBluRay: return RunBluRayCodecDialog(parent, settings);
    // DivX and Xvid share one dialog; the flag is true for Xvid.
    case ANCodecDialogKind::kDivx: return RunProfileCodecDialog(parent, settings, false);
    case ANCodecDialogKind::kXvid: return RunProfileCodecDialog(parent, settings, true);
    case ANCodecDialogKind::kAmv: return RunAmvCodecDialog(parent, settings);
    case ANCodecDialogKind::kVideoOutputOptions: return RunVideoOutputOptionsDialog(parent, settings);
  }
  // Reached only by a kind outside the cases above, and answered like a cancelled dialog.
  return false;
}

}  // namespace

// For AVI the mode goes to both codec groups, so it holds whichever of the two is chosen in the
// dialog. Formats without a lossless list ignore the call.
void PutLosslessMode(LVideoOutputSettings* settings, int mode) {
  if (settings->formatId == L_OUTPUT_AVI) {
    settings->aviH264.losslessType = mode;
    settings->aviMpeg4.losslessType = mode;
  } else if (CarriesGenericLossless(settings->formatId)) {
    settings->video.losslessType = mode;
  }
}

int ReadLosslessMode(const LVideoOutputSettings& settings) {
  int mode = 0;
  if (settings.formatId == L_OUTPUT_AVI) {
    mode = settings.aviH264.losslessType;
    // The H.264 group decides, and the MPEG-4 group is asked only when that value is out of range:
    // 5 and 1 read as 1, while 0 and 1 read as 0.
    if (mode < 0 || mode > 2) mode = settings.aviMpeg4.losslessType;
  } else if (CarriesGenericLossless(settings.formatId)) {
    mode = settings.video.losslessType;
  }
  // Callers get 0, 1 or 2 whatever was stored, which matches the three entries of the lossless
  // list; anything else reads as 0, the first entry.
  return mode < 0 || mode > 2 ? 0 : mode;
}

// Answers true only when the dialog was confirmed. losslessMode is optional: it is put into the
// copy before the dialog runs and read back after OK, and on Cancel or a failed allocation it
// keeps its value.
bool ShowEncoderSettingsDialog(HWND parent, LVideoOutputSettings* settings, int* losslessMode) {
  if (!settings) return false;
  // The dialog edits a copy (on the heap: the record is large), so that
  // Cancel leaves the caller's settings whole whatever the dialog wrote.
  LVideoOutputSettings* copy = new (std::nothrow) LVideoOutputSettings(*settings);
  if (!copy) return false;
  if (losslessMode) PutLosslessMode(copy, *losslessMode);
  const bool confirmed = RunDialogOf(parent, copy);
  if (confirmed) {
    *settings = *copy;
    // Saving goes through the caller's record, after the copy has been taken over, so a cancelled
    // dialog saves nothing.
    settings->SaveCurrent();
    if (losslessMode) *losslessMode = ReadLosslessMode(*settings);
  }
  delete copy;
  return confirmed;
}

// Builds a fresh record for the format and copies across only the fields that this format's dialog
// edits, so the settings of the other formats and the rest of the record stay as they are. When
// the allocation fails nothing changes. A field added to a dialog needs a line here too, or the
// Defaults button will leave it alone.
void RestoreFormatDefaults(int32_t formatId, LVideoOutputSettings* settings) {
  LVideoOutputSettings* fresh = new (std::nothrow) LVideoOutputSettings(formatId, L_VIDEO_OUTPUT_SECTION);
  if (!fresh) return;
  LVideoOutputSettings& d = *fresh;
  LVideoOutputSettings& s = *settings;
  switch (formatId) {
    case L_OUTPUT_AVI:
      s.aviType = d.aviType;
      s.aviFfmpegType = d.aviFfmpegType;
      s.aviH264 = d.aviH264;
      s.aviMpeg4 = d.aviMpeg4;
      s.aviAudioBitrateKbps = d.aviAudioBitrateKbps;
      s.aviSampleRate = d.aviSampleRate;
      s.aviChannels = d.aviChannels;
      wcscpy(s.aviMoniker, d.aviMoniker);
      s.aviDvType = d.aviDvType;
      s.aviDvSampleRate = d.aviDvSampleRate;
      s.aviDvChannels = d.aviDvChannels;
      break;
    case L_OUTPUT_WINDOWS_MEDIA:
      s.wmVideoCodec = d.wmVideoCodec;
      s.wmVideoBitrate = d.wmVideoBitrate;
      s.wmVideoQuality = d.wmVideoQuality;
      s.wmSoundCodecIndex = d.wmSoundCodecIndex;
      s.wmSoundFormatIndex = d.wmSoundFormatIndex;
      break;
    case L_OUTPUT_MPEG:
      s.mpgVideoCodec = d.mpgVideoCodec;
      s.mpgAverageKbps = d.mpgAverageKbps;
      s.mpgMaximumKbps = d.mpgMaximumKbps;
      s.mpgAudioKbps = d.mpgAudioKbps;
      s.mpgSampleRate = d.mpgSampleRate;
      break;
    case L_OUTPUT_3GP:
      s.gp3VideoCodec = d.gp3VideoCodec;
      s.gp3CustomBitrate = d.gp3CustomBitrate;
      s.gp3Mpeg4 = d.gp3Mpeg4;
      s.gp3AverageKbps = d.gp3AverageKbps;
      s.gp3MaximumKbps = d.gp3MaximumKbps;
      s.gp3Width = d.gp3Width;
      s.gp3Height = d.gp3Height;
      s.gp3SoundCodec = d.gp3SoundCodec;
      s.gp3AudioBitrate = d.gp3AudioBitrate;
      break;
    case L_OUTPUT_VOB:
      s.vobAverageKbps = d.vobAverageKbps;
      s.vobMaximumKbps = d.vobMaximumKbps;
      s.vobAudioKbps = d.vobAudioKbps;
      s.vobPal = d.vobPal;
      s.vobTwoPass = d.vobTwoPass;
      s.vobInterlaced = d.vobInterlaced;
      s.vobQuality = d.vobQuality;
      s.useLibavcodec = d.useLibavcodec;
      break;
    case L_OUTPUT_DPG:
      s.dpgAverageKbps = d.dpgAverageKbps;
      s.dpgMaximumKbps = d.dpgMaximumKbps;
      break;
    case L_OUTPUT_DV:
      s.dvPal = d.dvPal;
      s.dvWideScreen = d.dvWideScreen;
      break;
    case L_OUTPUT_GIF: s.gifLoopTimes = d.gifLoopTimes; break;
    case L_OUTPUT_AMV:
      s.amvWidth = d.amvWidth;
      s.amvHeight = d.amvHeight;
      s.amvFrameRate = d.amvFrameRate;
      break;
    case L_OUTPUT_DIVX:
      s.divxProfile = d.divxProfile;
      s.divxAudioBitrateKbps = d.divxAudioBitrateKbps;
      break;
    case L_OUTPUT_XVID:
      s.xvidProfile = d.xvidProfile;
      s.xvidAudioBitrateKbps = d.xvidAudioBitrateKbps;
      break;
    case L_OUTPUT_M2TS: {
      // The whole group is replaced on the next line, so the lossless flag is set aside and put
      // back, as it is for the generic codecs below.
      const bool lossless = s.m2ts.lossless;
      s.m2ts = d.m2ts;
      s.m2ts.lossless = lossless;
      s.m2tsFrameRate = d.m2tsFrameRate;
      break;
    }
    default:
      // Formats that use the generic codec keys get their codec fields back; whatever else lands
      // here gets the size and frame rate fields of the general options dialog.
      if (UsesGenericCodecKeys(formatId)) {
        // The run-time lossless flags are the wizard's, not defaults.
        const bool videoLossless = s.video.lossless;
        const bool audioLossless = s.audio.lossless;
        s.videoCodec = d.videoCodec;
        s.video = d.video;
        s.video.lossless = videoLossless;
        s.maxVideoBitrateKbps = d.maxVideoBitrateKbps;
        s.audioCodec = d.audioCodec;
        s.audio = d.audio;
        s.audio.lossless = audioLossless;
        s.keepChannels = d.keepChannels;
        s.channels = d.channels;
      } else {
        s.resize = d.resize;
        s.width = d.width;
        s.height = d.height;
        s.keepRatio = d.keepRatio;
        s.changeFrameRate = d.changeFrameRate;
        s.frameRate = d.frameRate;
      }
      break;
  }
  delete fresh;
}

// ---- what the dialogs read from other subsystems ---------------------------

namespace {

void LogNotAvailable(const wchar_t* what) {
  wchar_t text[200];
  swprintf(text, 200, L"Codec settings: %ls is not available in this build", what);
  LogText(text);
}

// This and the functions after it stand in for hooks nobody has installed. They answer with an
// empty list or false and log the reason, so a dialog shows an empty list instead of calling
// through a null pointer.
int NoCompressors(ANCodecCompressorEntry*, int) {
  LogNotAvailable(L"the list of installed video compressors");
  return 0;
}
bool NoCompressorDialog(const wchar_t*) { return false; }
bool NoConfigure(HWND, const wchar_t*) {
  LogNotAvailable(L"the video compressor's configuration");
  return false;
}
int NoAudioTags(ANCodecAudioTag*, int) {
  LogNotAvailable(L"the list of installed audio codecs");
  return 0;
}
int NoAudioFormats(uint32_t, ANCodecAudioFormat*, int) {
  LogNotAvailable(L"the audio codec's format list");
  return 0;
}
int NoWmCodecs(ANCodecAudioTag*, int) {
  LogNotAvailable(L"the Windows Media audio codec list");
  return 0;
}
int NoWmFormats(int, ANCodecAudioFormat*, int) {
  LogNotAvailable(L"the Windows Media audio format list");
  return 0;
}

// Fills each missing hook on its own, so a caller may install just some of them. A new member of
// the hooks needs a line here, since code that calls hooks through CodecSourceHooks relies on none
// being null.
ANCodecSourceHooks WithStandIns(ANCodecSourceHooks hooks) {
  if (!hooks.videoCompressors) hooks.videoCompressors = NoCompressors;
  if (!hooks.hasCompressorDialog) hooks.hasCompressorDialog = NoCompressorDialog;
  if (!hooks.configureCompressor) hooks.configureCompressor = NoConfigure;
  if (!hooks.audioCodecTags) hooks.audioCodecTags = NoAudioTags;
  if (!hooks.audioCodecFormats) hooks.audioCodecFormats = NoAudioFormats;
  if (!hooks.windowsMediaAudioCodecs) hooks.windowsMediaAudioCodecs = NoWmCodecs;
  if (!hooks.windowsMediaAudioFormats) hooks.windowsMediaAudioFormats = NoWmFormats;
  return hooks;
}

ANCodecSourceHooks& InstalledHooks() {
  // A local static is built on first use, so the hooks are ready even when another file asks for
  // them during its own static initialisation.
  static ANCodecSourceHooks hooks = WithStandIns(ANCodecSourceHooks{});
  return hooks;
}

}  // namespace

const ANCodecSourceHooks& CodecSourceHooks() { return InstalledHooks(); }

ANCodecSourceHooks SetCodecSourceHooks(const ANCodecSourceHooks& hooks) {
  // This has to be a copy: InstalledHooks answers a reference, and the next line overwrites what
  // it refers to. The caller can pass the returned set back in to restore the earlier hooks.
  const ANCodecSourceHooks old = InstalledHooks();
  InstalledHooks() = WithStandIns(hooks);
  return old;
}

// ---- lists and tables --------------------------------------------------------

const wchar_t* const kCodecQualityNames[5] = {L"High Quality / Larger Filesize", L"Default Quality / Filesize",
                                              L"Medium Quality / Average Filesize", L"Low Quality / Smaller Filesize",
                                              L"Very Low Quality / Smallest Filesize"};

namespace {

// One sample rate and channel count with its bit rates, highest first. The longest rows hold 11
// rates, which leaves the last of the 12 slots as the zero that ends the loop; a row of 12 would
// run past its array.
struct Mp3Row {
  int32_t sampleRate;
  int32_t channels;
  int32_t kbps[12];  // zero-terminated
};
const Mp3Row kMp3Rows[] = {
    {48000, 2, {320, 256, 224, 192, 160, 128}},
    {44100, 2, {320, 256, 224, 192, 160, 128, 112}},
    {32000, 2, {256, 224, 192, 160, 128, 112, 96, 80}},
    {24000, 2, {160, 128, 112, 96, 80, 64, 56}},
    {22050, 2, {160, 128, 112, 96, 80, 64, 56, 48}},
    {16000, 2, {128, 112, 96, 80, 64, 56, 48, 40, 32}},
    {12000, 2, {96, 80, 64, 56, 48, 40, 32}},
    {11025, 2, {80, 64, 56, 48, 40, 32}},
    {8000, 2, {64, 56, 48, 40, 32, 24, 16, 8}},
    {48000, 1, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {44100, 1, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {32000, 1, {256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48}},
    {24000, 1, {160, 128, 112, 96, 80, 64, 56, 48, 40}},
    {22050, 1, {160, 128, 112, 96, 80, 64, 56, 48, 40, 32}},
    {16000, 1, {128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {12000, 1, {96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {11025, 1, {80, 64, 56, 48, 40, 32, 24, 16}},
    {8000, 1, {64, 56, 48, 40, 32, 24, 16, 8}},
};

// Flattens the rows into one entry for each rate, channel and bit rate combination. The present
// rows give 152 entries, 66 stereo and 86 mono. Nothing checks the 200 limit while filling, so the
// array has to grow if the rows outgrow it.
struct Mp3Table {
  ANMp3Format entries[200];
  int count = 0;
  Mp3Table() {
    for (const Mp3Row& row : kMp3Rows)
      for (int i = 0; row.kbps[i]; ++i) entries[count++] = {row.sampleRate, row.channels, row.kbps[i]};
  }
};

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// pointer and must not free it.
int GetMp3FormatTable(const ANMp3Format** table) {
  static const Mp3Table built;
  *table = built.entries;
  return built.count;
}

int32_t Mp3AutoDetectKbps(int32_t rate) {
  // The tests run from high to low and the first match wins, so rates between two steps take the
  // lower one: 12000 Hz gives 80 and 47999 Hz gives 224.
  if (rate >= 48000) return 256;
  if (rate >= 44100) return 224;
  if (rate >= 32000) return 192;
  if (rate >= 24000) return 160;
  if (rate >= 22050) return 128;
  if (rate >= 16000) return 96;
  if (rate >= 11025) return 80;
  if (rate >= 8000) return 64;
  return 48;
}

void FormatMp3Entry(const ANMp3Format& entry, wchar_t* text, int capacity) {
  swprintf(text, capacity, L"%d Hz, %d kbps, %ls", entry.sampleRate, entry.kbps,
           entry.channels == 1 ? L"Mono" : L"Stereo");
}

// Reads back what FormatMp3Entry writes: "44100 Hz, 128 kbps, Stereo" gives 44100, 128 and 2
// channels. Any text without "Mono" counts as stereo. The entry is written only when both numbers
// are there and positive.
bool ParseMp3EntryText(const wchar_t* text, ANMp3Format* entry) {
  int rate = 0, kbps = 0;
  if (!text || swscanf(text, L"%d Hz, %d kbps", &rate, &kbps) != 2 || rate <= 0 || kbps <= 0) return false;
  entry->sampleRate = rate;
  entry->kbps = kbps;
  entry->channels = wcsstr(text, L"Mono") ? 1 : 2;
  return true;
}

// Lists 5 rates by 2 sample sizes by 2 channel counts, 20 formats in all, with the channels
// changing fastest. A smaller capacity cuts the list short, and the answer is the number of
// entries written.
int GetPcmFormatList(ANCodecAudioFormat* formats, int capacity) {
  static const int32_t kRates[] = {8000, 11025, 22050, 44100, 48000};
  int count = 0;
  for (int32_t rate : kRates) {
    for (int bits = 8; bits <= 16; bits += 8) {
      for (int channels = 1; channels <= 2; ++channels) {
        if (count >= capacity) return count;
        ANCodecAudioFormat& f = formats[count++];
        // Clears the entry first, so the bytes of the format buffer beyond the WAVEFORMATEX and
        // those after the name hold zeros.
        memset(&f, 0, sizeof f);
        WAVEFORMATEX wave = {};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = static_cast<WORD>(channels);
        wave.nSamplesPerSec = static_cast<DWORD>(rate);
        wave.wBitsPerSample = static_cast<WORD>(bits);
        // Bytes for one sample across all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at
        // 44100 Hz the line below then gives 176400 bytes per second.
        wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
        memcpy(f.format, &wave, sizeof wave);
        // The three-digit padding keeps the fraction right: 22050 leaves a remainder of 50, which
        // has to print as "22.050".
        swprintf(f.name, 128, L"%d.%03d kHz, %d Bit, %ls", rate / 1000, rate % 1000, bits,
                 channels == 1 ? L"Mono" : L"Stereo");
      }
    }
  }
  return count;
}

// ---- the OK checks -------------------------------------------------------------

ANCodecCheck CodecCheckFailed(UINT control, const wchar_t* format, ...) {
  ANCodecCheck check;
  check.ok = false;
  check.control = control;
  va_list args;
  va_start(args, format);
  vswprintf(check.message, 200, format, args);
  va_end(args);
  return check;
}

namespace {

// The number at the start of a text (blanks first); false when there is none
// or it does not fit an int.
bool LeadingNumber(const wchar_t* text, int32_t* value) {
  if (!text) return false;
  while (*text == L' ') ++text;
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  const long number = wcstol(text, &end, 10);
  // No digits leaves end at the start of the text. Where long is 32 bits an overflow shows only in
  // errno; the two comparisons matter where it is wider. What follows the digits is ignored, so
  // "800 kbps" reads as 800.
  if (end == text || errno || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Answers the quality index, which runs against the array: the first name gives 4, the last 0. The
// match is exact, and -1 means the text is no quality name and has to be read as a rate.
int QualityNameIndex(const wchar_t* text) {
  for (int i = 0; i < 5; ++i)
    if (text && wcscmp(text, kCodecQualityNames[i]) == 0) return 4 - i;
  return -1;
}

}  // namespace

void ReadQualityText(const wchar_t* text, LQualityGroup* group) {
  const int index = QualityNameIndex(text);
  if (index >= 0) {
    group->useQualityScale = true;
    group->qualityIndex = index;
    return;
  }
  int32_t kbps = 0;
  // LeadingNumber writes nothing when it fails, so text without a number is stored as 0 kbps.
  // ReadQualityPanelText is the variant that reports such text.
  LeadingNumber(text, &kbps);
  group->useQualityScale = false;
  group->bitrateKbps = kbps;
}

// Takes a quality name or a rate from 1 to 50000 kbps, both ends included. Only the chosen field
// and the scale flag change; on failure the group is left as it was.
ANCodecCheck ReadQualityPanelText(const wchar_t* text, LQualityGroup* group, UINT control) {
  const int index = QualityNameIndex(text);
  if (index >= 0) {
    group->useQualityScale = true;
    group->qualityIndex = index;
    return {};
  }
  int32_t kbps = 0;
  if (!LeadingNumber(text, &kbps) || kbps < 1 || kbps > 50000)
    return CodecCheckFailed(control, L"Wrong video bitrate specified, must be from %d to %d", 1, 50000);
  group->useQualityScale = false;
  group->bitrateKbps = kbps;
  return {};
}

bool AppendKbps(const wchar_t* text, wchar_t* out, int capacity) {
  // At most 9 digits are accepted, so the number fits an int32_t: 999999999 is below 2147483647.
  // Longer text gets no unit.
  if (!text || !text[0] || wcslen(text) > 9) return false;
  for (const wchar_t* c = text; *c; ++c)
    if (*c < L'0' || *c > L'9') return false;
  swprintf(out, capacity, L"%ls kbps", text);
  return true;
}

int32_t GenericAudioBitrateLimit(int32_t audioCodec) {
  if (audioCodec == L_CODEC_AAC) return 192;
  if (audioCodec == L_CODEC_VORBIS) return 64;
  // Zero means the codec has no limit here, and CheckGenericAudioBitrate then passes any rate.
  return 0;
}

ANCodecCheck CheckGenericAudioBitrate(int32_t audioCodec, int32_t kbps, UINT control) {
  const int32_t limit = GenericAudioBitrateLimit(audioCodec);
  if (!limit || kbps <= limit) return {};
  return CodecCheckFailed(control, L"Maximum bit rate supported for %ls encoder is %dkbps",
                          audioCodec == L_CODEC_AAC ? L"AAC" : L"Vorbis", limit);
}

// Both limits are allowed values, and a unit after the number does no harm. The result is written
// only on success, so a caller can keep its old value on failure.
ANCodecCheck CheckBitrateText(const wchar_t* text, int32_t low, int32_t high, UINT control, int32_t* value) {
  int32_t number = 0;
  if (!LeadingNumber(text, &number) || number < low || number > high)
    return CodecCheckFailed(control, L"Wrong video bitrate specified, must be from %d to %d", low, high);
  *value = number;
  return {};
}

namespace {
const wchar_t kAverageAboveMaximum[] =
    L"Wrong average video bitrate specified, should be less or equal to the maximum bitrate";
}

// Checks the average first, then the maximum, then the two against each other, and points at the
// control that failed; for a wrong order that is the average. Equal values pass. The results are
// written together at the end, so one good value never replaces half of a pair.
ANCodecCheck CheckAverageAndMaximum(const wchar_t* average, const wchar_t* maximum, int32_t low, int32_t high,
                                    UINT averageControl, UINT maximumControl, int32_t* averageOut,
                                    int32_t* maximumOut) {
  int32_t a = 0, m = 0;
  ANCodecCheck check = CheckBitrateText(average, low, high, averageControl, &a);
  if (!check.ok) return check;
  check = CheckBitrateText(maximum, low, high, maximumControl, &m);
  if (!check.ok) return check;
  if (m < a) return CodecCheckFailed(averageControl, L"%ls", kAverageAboveMaximum);
  *averageOut = a;
  *maximumOut = m;
  return {};
}

// Applies no range, only the order of the two numbers. Text without a number counts as 0, because
// LeadingNumber leaves the zero in place.
ANCodecCheck CheckDpgBitrates(const wchar_t* average, const wchar_t* maximum, UINT averageControl, int32_t* averageOut,
                              int32_t* maximumOut) {
  int32_t a = 0, m = 0;
  LeadingNumber(average, &a);
  LeadingNumber(maximum, &m);
  if (m < a)
    return CodecCheckFailed(averageControl, L"%ls",
                            L"Average bitrate must be less than or equal to the maximum bitrate.");
  *averageOut = a;
  *maximumOut = m;
  return {};
}

ANCodecCheck CheckWindowsMediaBitrate(const wchar_t* text, UINT control, int32_t* bitsPerSecond) {
  int32_t kbps = 0;
  const ANCodecCheck check = CheckBitrateText(text, 512, 50000, control, &kbps);
  // The field is in kbps and the setting in bits per second: 512 becomes 512000. The upper limit
  // gives 50000000, well inside an int32_t.
  if (check.ok) *bitsPerSecond = kbps * 1000;
  return check;
}

// The maximum comes before the average here, the reverse of CheckAverageAndMaximum. Both are
// int32_t pointers, so the compiler will not notice a swap. Qualities other than 0 and 1 leave the
// outputs alone and answer false.
bool DvdQualityBitrates(int quality, int32_t* maximum, int32_t* average) {
  if (quality == 0) {
    *maximum = 9000;
    *average = 4000;
    return true;
  }
  if (quality == 1) {
    *maximum = 4000;
    *average = 1150;
    return true;
  }
  return false;
}

// Looping is the zero and no looping is -1, so the stored value must not be tested as a truth
// value.
int32_t GifLoopTimesFor(bool looping) { return looping ? 0 : -1; }

bool ParseAmvSize(const wchar_t* text, int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  // "160x120" gives 160 and 120, and text after the second number is ignored. The outputs stay
  // untouched unless both sides are positive.
  if (!text || swscanf(text, L"%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

// Entry 0 and any unknown entry, including -1 for no selection, mean 4:3.
double OutputRatioValue(int entry) {
  if (entry == 1) return 16.0 / 9.0;
  if (entry == 2) return 7.0 / 3.0;
  return 4.0 / 3.0;
}

int OutputRatioEntry(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const double ratio = static_cast<double>(width) / height;
  // The tolerance lets sizes rounded to whole pixels match: 1366 by 768 is about 1.7786 against
  // 1.7778 and counts as 16:9. A ratio near none of them, such as 720 by 480 at 1.5, falls back to
  // entry 0.
  for (int entry = 0; entry < 3; ++entry)
    if (std::fabs(ratio - OutputRatioValue(entry)) < 0.01) return entry;
  return 0;
}

namespace {
int32_t ClampSide(int32_t value) { return value < 1 ? 1 : value > 3840 ? 3840 : value; }
}  // namespace

// Recomputes the side the user did not change from the one they did, after bringing both into 1 to
// 3840. At 16:9 a width of 1280 gives 720; a width of 1282 gives 721, which is raised to the even
// 722.
void ApplyAspectLock(int ratioEntry, bool widthChanged, int32_t* width, int32_t* height) {
  const double r = OutputRatioValue(ratioEntry);
  *width = ClampSide(*width);
  *height = ClampSide(*height);
  if (widthChanged) {
    int32_t h = static_cast<int32_t>(std::lround(*width / r));
    if (h & 1) ++h;
    if (h > 3840) {
      *width = static_cast<int32_t>(std::lround(r * *height));
    } else {
      *height = h;
    }
  } else {
    // At 16:9 a height of 2400 asks for a width of 4267, so the result becomes 3840 by 2160.
    const int32_t w = static_cast<int32_t>(std::lround(r * *height));
    if (w > 3840) {
      // The mirror of the width rule: a width that would pass the limit
      // stays at it and gives the (even) height, so the lock never leaves a
      // size the fields cannot hold.
      *width = 3840;
      int32_t h = static_cast<int32_t>(std::lround(3840 / r));
      if (h & 1) ++h;
      *height = h;
    } else {
      *width = w;
    }
  }
}

// Runs every check before the first write to the settings, so a failure leaves them whole.
// largeSize is set before the even-number checks, so it can be true together with a failure. It
// needs more than 18750000 pixels: 5000 by 3750 is exactly that and does not count.
ANCodecCheck CheckVideoOutputOptions(const ANVideoOutputValues& values, LVideoOutputSettings* settings,
                                     bool* largeSize) {
  *largeSize = false;
  if (values.resize) {
    if (values.width < 1) return CodecCheckFailed(IDC_OUTPUT_WIDTH, L"Invalid width specified");
    if (values.height < 1) return CodecCheckFailed(IDC_OUTPUT_HEIGHT, L"Invalid height specified");
    *largeSize = static_cast<int64_t>(values.width) * values.height > 18750000;
    if (values.width & 1) return CodecCheckFailed(IDC_OUTPUT_WIDTH, L"Width must be an even number");
    if (values.height & 1) return CodecCheckFailed(IDC_OUTPUT_HEIGHT, L"Height must be an even number");
  }
  // When the settings do not allow a rate change, the rate text is not even read, and
  // changeFrameRate is stored as false.
  const bool changeRate = settings->frameRateChangeable && values.limitRate;
  double rate = 0;
  if (changeRate) {
    const wchar_t* text = values.rateText ? values.rateText : L"";
    wchar_t* end = nullptr;
    rate = wcstod(text, &end);
    while (end && *end == L' ') ++end;
    // Blanks after the number are fine, other text is not. The finite test is needed because
    // wcstod also accepts "nan", which would pass both range comparisons below.
    if (end == text || (end && *end) || !std::isfinite(rate))
      return CodecCheckFailed(IDC_OUTPUT_RATE, L"Invalid framerate specified");
    if (rate < 10) return CodecCheckFailed(IDC_OUTPUT_RATE, L"Frame rate must be at least %.0f FPS", 10.0);
    if (rate > 1000000) return CodecCheckFailed(IDC_OUTPUT_RATE, L"Invalid framerate specified");
  }
  settings->resize = values.resize;
  // With resizing off, the stored size and ratio choice are kept for the next time it is turned
  // on.
  if (values.resize) {
    settings->width = values.width;
    settings->height = values.height;
    settings->keepRatio = values.keepRatio;
  }
  settings->changeFrameRate = changeRate;
  if (changeRate) settings->frameRate = rate;
  return {};
}

// ---- the family's base ---------------------------------------------------------

ANCodecDialog::ANCodecDialog(const wchar_t* resource, LVideoOutputSettings* settings)
    : resource_(resource),
      settings_(settings) {}

bool ANCodecDialog::Run(HWND parent) { return LDialog::RunTemplateName(this, parent, resource_); }

// Fill is the derived dialog's own, so controls it needs have to exist before this runs; a dialog
// that creates some does so and then calls this.
void ANCodecDialog::OnInitDialog() {
  SetTitle(CodecDialogInfoOf(settings_->formatId).title);
  Fill();
  CentreOnParent();
}

void ANCodecDialog::OnHelp() {
  const ANCodecDialogInfo info = CodecDialogInfoOf(settings_->formatId);
  if (info.article) {
    OpenKnowledgeBaseArticle(info.article);
  } else if (info.topic) {
    OpenHelpTopic(info.topic);
  }
}

void ANCodecDialog::OnCommand(UINT id, UINT code) {
  if (id == IDC_CODEC_DEFAULTS && code == BN_CLICKED) {
    // The defaults go straight into the record the dialog edits, and Fill then shows them,
    // replacing what was typed. Under ShowEncoderSettingsDialog that record is a copy, so Cancel
    // still undoes this.
    RestoreFormatDefaults(settings_->formatId, settings_);
    Fill();
  }
}

// Passes the outcome through, so an OK handler can show the warning and decide whether to go on in
// one call.
bool ANCodecDialog::Report(const ANCodecCheck& check) {
  if (!check.ok) DlgShowBalloonWarning(this, check.control, check.message, nullptr);
  return check.ok;
}
