// The rules of the encoder settings page that need no window: the list
// texts and how they read, the bit rates carried between formats, the link
// texts, the size estimate, the free-space text and the remembered custom
// sizes.
#include "export/ANEncoderSettingsPage.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LTextFormat.h"

namespace {

// LoadCustomSizes and SaveCustomSizes share this section, so changing it for one alone would lose
// the remembered sizes.
constexpr const wchar_t* kEncoderRulesSection = L"ExportDialog";

// ParseResolutionText reads these texts back, so each must start with "width x height"; whatever
// follows the height is free description.
const wchar_t* const kResolutionsR1[] = {
    L"320 x 240 - Low resolution",
    L"854 x 480 - 480p",
    L"768 x 576 - TV PAL",
    L"640 x 480 - TV NTSC",
    L"1024 x 576 - TV Wide",
    L"1280 x 720 - 720p",
    L"1920 x 1080 - 1080p HD",
    L"2560 x 1440 - 1440p (2K)",
    L"3840 x 2160 - 2160p (4K)",
    L"1280 x 640 - 360 Degree 640p",
    L"1440 x 720 - 360 Degree 720p",
    L"1920 x 960 - 360 Degree 960p",
    L"2560 x 1280 - 360 Degree 1280p",
    L"3840 x 1920 - 360 Degree 1920p",
};
// R1 without the two 3840-wide sizes.
const wchar_t* const kResolutionsR2[] = {
    L"320 x 240 - Low resolution",   L"854 x 480 - 480p",
    L"768 x 576 - TV PAL",           L"640 x 480 - TV NTSC",
    L"1024 x 576 - TV Wide",         L"1280 x 720 - 720p",
    L"1920 x 1080 - 1080p HD",       L"2560 x 1440 - 1440p (2K)",
    L"1280 x 640 - 360 Degree 640p", L"1440 x 720 - 360 Degree 720p",
    L"1920 x 960 - 360 Degree 960p", L"2560 x 1280 - 360 Degree 1280p",
};
// The order matters: the constant rates come first because AVI and MPEG are given just the front
// part of this array. Each text must keep a form that ParseFrameRateText knows, as the chosen rate
// is read from it.
const wchar_t* const kFrameRatesF2[] = {
    L"Constant 15fps",
    L"Constant 24fps [Film]",
    L"Constant 25fps [TV PAL]",
    L"Constant 29.97fps [TV NTSC]",
    L"Constant 30fps",
    L"Constant 48fps",
    L"Constant 50fps",
    L"Constant 60fps",
    L"Variable Frame Rate (Min 7.5fps, Max 15fps)",
    L"Variable Frame Rate (Min 12fps, Max 24fps)",
    L"Variable Frame Rate (Min 12.5fps, Max 25fps)",
    L"Variable Frame Rate (Min 15fps, Max 30fps)",
    L"Variable Frame Rate (Min 24fps, Max 48fps)",
    L"Variable Frame Rate (Min 25fps, Max 50fps)",
    L"Variable Frame Rate (Min 30fps, Max 60fps)",
};
// Must equal the number of leading "Constant" entries above. Adding a constant rate without
// raising it would hide the last one from AVI and MPEG.
constexpr int kConstantRateCount = 8;  // F1 is F2's constant rates
const wchar_t* const kPortableResolutions[] = {L"320 x 240", L"480 x 320", L"1024 x 768"};
const wchar_t* const kPortableFrameRates[] = {L"Constant 15fps", L"Constant 24fps [Film]", L"Constant 25fps [TV PAL]",
                                              L"Constant 29.97fps [PSP]", L"Constant 30fps"};

// EncoderFormatExtensions filters ".asf" and ".wmv" with a case-sensitive compare, so these stay
// in lower case.
const wchar_t* const kFormatExtensions[] = {L".3gp", L".asf", L".avi", L".dv",  L".flv", L".gif", L".apng", L".mkv",
                                            L".mov", L".mp4", L".mpg", L".ogv", L".rm",  L".swf", L".webm", L".wmv"};
const wchar_t* const kLosslessExtensions[] = {L".avi", L".mkv", L".mov", L".mp4"};

// Indexed by the quality index 0 to 4, in step with kQualityKbps below; an entry added to one
// table needs its partner in the other and wider index checks.
const wchar_t* const kQualityNames[] = {L"Very Low Quality / Smallest Filesize", L"Low Quality / Smaller Filesize",
                                        L"Medium Quality / Average Filesize", L"Default Quality / Filesize",
                                        L"High Quality / Larger Filesize"};
// kbit/s of the quality indexes 0 to 4 in the estimate.
const int32_t kQualityKbps[] = {500, 1000, 2000, 5000, 10000};

// The DV lists, made once from the DV frame formats.
struct DvListTexts {
  wchar_t resolution[2][64];
  wchar_t rate[2][64];
  const wchar_t* resolutions[2];
  const wchar_t* rates[2];
  int count = 0;
};
// The texts are built on the first call and shared by later ones, so the pointers handed out
// through the list functions need no freeing.
const DvListTexts& DvTexts() {
  static DvListTexts texts = [] {
    DvListTexts made;
    const LDvFrameFormat* formats = nullptr;
    // With no formats reported, count stays 0 and the DV lists are empty; formats after the second
    // are ignored because the arrays have two slots.
    const int count = GetDvFrameFormats(&formats);
    for (int i = 0; i < count && i < 2; ++i) {
      FormatTextW(made.resolution[i], 64, L"%d x %d %s", formats[i].width, formats[i].height, formats[i].name);
      FormatTextW(made.rate[i], 64, L"%2.2f %s", formats[i].frameRate, formats[i].name);
      made.resolutions[i] = made.resolution[i];
      made.rates[i] = made.rate[i];
      made.count = i + 1;
    }
    return made;
  }();
  return texts;
}

// swscanf that must read the whole pattern (which ends with %n): every
// conversion and the literal text after the last one.
template <typename... Outputs>
bool ScanWhole(const wchar_t* text, const wchar_t* pattern, int wanted, Outputs... outputs) {
  // %n does not add to swscanf's result, so the conversion count alone cannot show that the
  // closing literal matched. "Constant 25 Hz" against "Constant %lffps%n" converts one value but
  // stops before %n, leaving consumed at 0, and is refused. "Constant 24fps [Film]" sets it to 14
  // and passes, as text after the pattern is ignored.
  int consumed = 0;
  const int converted = swscanf(text, pattern, outputs..., &consumed);
  return converted == wanted && consumed > 0;
}

// An index outside 0 to 4 becomes the default quality instead of being moved to the nearest end,
// which keeps the lookup in kQualityNames in bounds.
int QualityIndexOrDefault(int32_t index) { return index >= 0 && index <= 4 ? index : L_QUALITY_DEFAULT; }

int32_t ClampSettingInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

// A null or empty text contains nothing. The compare stops at the terminator, so a part longer
// than the remaining text is not read past its end.
bool ContainsNoCase(const wchar_t* text, const wchar_t* part) {
  const size_t n = wcslen(part);
  for (; text && *text; ++text)
    if (_wcsnicmp(text, part, n) == 0) return true;
  return false;
}

// Formats whose quality index the link and the estimate read, with the
// group that holds it; null when the format's quality scale does not apply.
const LQualityGroup* QualityGroupOf(const LVideoOutputSettings& s) {
  // The result points into s and lives no longer than it. A null result makes the link text fall
  // back to the format's own name.
  switch (s.formatId) {
    case L_OUTPUT_AVI:
      if (s.aviType != 0) return nullptr;
      if (s.aviFfmpegType == 0) return &s.aviMpeg4;
      if (s.aviFfmpegType == 2) return &s.aviH264;
      return nullptr;
    case L_OUTPUT_3GP: return s.gp3VideoCodec == L_CODEC_MPEG4 ? &s.gp3Mpeg4 : nullptr;
    // Formats with generic codec keys share the one video group; the others have no quality scale
    // here.
    default: return UsesGenericCodecKeys(s.formatId) ? &s.video : nullptr;
  }
}

}  // namespace

// The result is gathered in a local record and copied out at the very end, so a refused text
// leaves the caller's choice as it was.
bool ParseFrameRateText(const wchar_t* text, ANFrameRateChoice* choice) {
  if (!text || !choice) return false;
  double a = 0, b = 0;
  ANFrameRateChoice read;
  read.changeFrameRate = true;
  // The minimum is read just to match the form and then dropped: "Variable Frame Rate (Min 12fps,
  // Max 24fps)" gives rate 24 with forceFixed false.
  if (ScanWhole(text, L"Variable Frame Rate (Min %lffps, Max %lffps)%n", 2, &a, &b)) {
    read.rate = b;
    read.fixedGiven = true;
  } else if (ScanWhole(text, L"Variable (Smart Max %lffps)%n", 1, &b)) {
    read.rate = b;
    read.fixedGiven = true;
  } else if (ScanWhole(text, L"Constant %lffps%n", 1, &a)) {
    read.rate = a;
    read.forceFixed = read.fixedGiven = true;
  } else if (ScanWhole(text, L"Auto Match Content (%lffps)%n", 1, &a)) {
    read.rate = a;
    read.forceFixed = read.fixedGiven = true;
  } else if (iswdigit(text[0]) && ScanWhole(text, L"%lffps%n", 1, &a)) {
    // A bare rate leaves fixedGiven false, which tells the caller that the text did not decide
    // between constant and variable. The digit test before the scan matters because %lf itself
    // would also take leading blanks and a sign.
    read.rate = a;
  } else {
    return false;
  }
  // Written as a negation so that a NaN is refused too; every comparison with NaN is false.
  if (!(read.rate > 0) || read.rate > L_OUTPUT_MAX_FRAME_RATE) return false;
  *choice = read;
  return true;
}

bool ParseResolutionText(const wchar_t* text, int32_t* width, int32_t* height) {
  if (!text || !width || !height) return false;
  int w = 0, h = 0;
  // The digit test keeps the bare form from accepting leading blanks or a sign, which %d would
  // skip or read. "1280 x 720 - 720p" gives 1280 and 720.
  const bool read = ScanWhole(text, L"Auto Match Content But Force 16:9 (%d x %d)%n", 2, &w, &h) ||
                    ScanWhole(text, L"Auto Match Content (%d x %d)%n", 2, &w, &h) ||
                    (iswdigit(text[0]) && ScanWhole(text, L"%d x %d%n", 2, &w, &h));
  // Checked before anything is written, so width and height are both set or both untouched.
  if (!read || w < 1 || h < 1 || w > 65535 || h > 65535) return false;
  *width = w;
  *height = h;
  return true;
}

// The text must stay readable by ParseFrameRateText. A variable 25 becomes "Variable Frame Rate
// (Min 12.500fps, Max 25.000fps)" and reads back as 25; digits beyond the third decimal are lost.
void FormatCustomFrameRate(wchar_t* text, int count, double rate, bool constant) {
  if (constant)
    FormatTextW(text, count, L"Constant %.3lffps", rate);
  else
    FormatTextW(text, count, L"Variable Frame Rate (Min %.3lffps, Max %.3lffps)", rate / 2, rate);
}

// 25 gives 37.5 and so 38, while 50 gives 75 and is cut to 60. A source above 60 therefore gets a
// maximum below its own rate.
double SmartMaximumFrameRate(double sourceRate) {
  const double smart = std::ceil(1.5 * sourceRate);
  return smart < 60 ? smart : 60;
}

// PutCarriedBitrates clamps to this value, so each format that reaches its clamping step needs a
// non-zero limit here. With 0, both rates would end at 0.
int32_t BitrateLimitKbps(int32_t formatId) {
  switch (formatId) {
    case L_OUTPUT_AVI:
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_MKV: return 80000;
    case L_OUTPUT_MPEG:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM: return 9000;
    case L_OUTPUT_3GP: return 2500;
    default: return 0;
  }
}

// The fields are picked by formatId, so this has to run while the settings still hold the old
// format. PutCarriedBitrates then runs once the new one is set.
ANCarriedBitrates TakeCarriedBitrates(const LVideoOutputSettings& s) {
  ANCarriedBitrates carried;
  switch (s.formatId) {
    case L_OUTPUT_AVI:
      // Other AVI types leave all three rates at 0, so the next format keeps its own values.
      if (s.aviType != 0) break;
      carried.averageKbps = s.aviMpeg4.bitrateKbps;
      carried.audioKbps = s.aviAudioBitrateKbps;
      break;
    // Converted from bit/s with the remainder dropped: 1,500,999 is carried as 1500.
    case L_OUTPUT_WINDOWS_MEDIA: carried.averageKbps = s.wmVideoBitrate / 1000; break;
    case L_OUTPUT_MPEG: carried = {s.mpgAverageKbps, s.mpgMaximumKbps, s.mpgAudioKbps}; break;
    case L_OUTPUT_3GP:
      carried.averageKbps = s.gp3AverageKbps;
      carried.maximumKbps = s.gp3MaximumKbps;
      // The AMR rate is in bit/s and not a rate any other format takes.
      if (s.gp3SoundCodec != L_CODEC_AMR_NB) carried.audioKbps = s.gp3AudioBitrate;
      break;
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM:
    case L_OUTPUT_MKV: carried = {s.video.bitrateKbps, s.maxVideoBitrateKbps, s.audio.bitrateKbps}; break;
    default: break;
  }
  return carried;
}

void PutCarriedBitrates(LVideoOutputSettings* s, const ANCarriedBitrates& carried, bool asf) {
  if (!s) return;
  // These point at the new format's own fields. A null maximum or audio means there is no such
  // field to fill; average is set in every case that gets past the switch.
  int32_t* average = nullptr;
  int32_t* maximum = nullptr;
  int32_t* audio = nullptr;
  switch (s->formatId) {
    case L_OUTPUT_AVI:
      average = &s->aviMpeg4.bitrateKbps;
      audio = &s->aviAudioBitrateKbps;
      break;
    case L_OUTPUT_WINDOWS_MEDIA: {
      if (asf) s->wmFormat = 1;
      // The product is made in 64 bits because a large kbit/s value times 1000 can overflow 32
      // bits. A carried 300 becomes 300,000 and is raised to 512,000; with nothing carried, the
      // present rate is clamped instead.
      int64_t bits = carried.averageKbps > 0 ? int64_t(carried.averageKbps) * 1000 : s->wmVideoBitrate;
      bits = bits < 512000 ? 512000 : bits > 50000000 ? 50000000 : bits;
      s->wmVideoBitrate = int32_t(bits);
      return;
    }
    case L_OUTPUT_MPEG:
      average = &s->mpgAverageKbps;
      maximum = &s->mpgMaximumKbps;
      audio = &s->mpgAudioKbps;
      break;
    case L_OUTPUT_3GP:
      average = &s->gp3AverageKbps;
      maximum = &s->gp3MaximumKbps;
      // With AMR sound the audio pointer stays null, so a kbit/s value from another format never
      // lands in a field that then holds bit/s.
      if (s->gp3SoundCodec != L_CODEC_AMR_NB) audio = &s->gp3AudioBitrate;
      break;
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM:
    case L_OUTPUT_MKV:
      average = &s->video.bitrateKbps;
      maximum = &s->maxVideoBitrateKbps;
      audio = &s->audio.bitrateKbps;
      break;
    default: return;
  }
  // A carried 0 leaves the format's own value in place, but the clamps below still apply to it.
  if (carried.averageKbps > 0) *average = carried.averageKbps;
  if (maximum && carried.maximumKbps > 0) *maximum = carried.maximumKbps;
  if (audio && carried.audioKbps > 0) *audio = carried.audioKbps;
  const int32_t limit = BitrateLimitKbps(s->formatId);
  // The average is raised first and the maximum clamped next, so that capping the average at the
  // maximum cannot take it below 24. An MP4 average of 20000 with maximum 40000, put into MPEG,
  // ends as 9000 and 9000.
  if (*average < 24) *average = 24;
  if (maximum) {
    *maximum = ClampSettingInt(*maximum, 24, limit);
    if (*average > *maximum) *average = *maximum;
  } else if (*average > limit) {
    *average = limit;
  }
}

const wchar_t* AdvancedOptionsLinkText(const LVideoOutputSettings& s) {
  const LQualityGroup* group = QualityGroupOf(s);
  // A quality name is shown only while the group's scale is in use; otherwise the text names the
  // format.
  if (group && group->useQualityScale) return kQualityNames[QualityIndexOrDefault(group->qualityIndex)];
  switch (s.formatId) {
    case L_OUTPUT_AVI: return L"AVI Encoding Settings / Custom";
    case L_OUTPUT_WINDOWS_MEDIA: return L"Windows Media Encoding Settings";
    case L_OUTPUT_MPEG: return L"MPEG Encoding Settings";
    case L_OUTPUT_3GP: return L"3GP Encoding Settings / Custom";
    case L_OUTPUT_MP4: return L"MP4 Encoding Settings / Custom";
    case L_OUTPUT_MOV: return L"MOV Encoding Settings / Custom";
    case L_OUTPUT_FLV: return L"FLV Encoding Settings / Custom";
    case L_OUTPUT_SWF: return L"SWF Encoding Settings / Custom";
    case L_OUTPUT_RM: return L"RM Encoding Settings / Custom";
    case L_OUTPUT_GIF: return L"GIF Encoding Settings";
    case L_OUTPUT_MKV: return L"MKV Encoding Settings / Custom";
    case L_OUTPUT_OGG: return L"OGG Encoding Settings / Custom";
    case L_OUTPUT_WEBM: return L"WEBM Encoding Settings / Custom";
    default: return L"Video Output Options";
  }
}

// Formats with a known bit rate are estimated from rate and duration; the rest, such as GIF and
// DV, fall through to a guess from picture size and frame rate.
double EstimateFileSize(const LVideoOutputSettings& s, int32_t width, int32_t height, double frameRate,
                        int64_t durationMs) {
  const double d = durationMs > 0 ? double(durationMs) : 0;
  int32_t kbps = -1;  // -1: the picture formula
  const LQualityGroup* group = QualityGroupOf(s);
  // Clamps to the nearest end, unlike the link text, which replaces an index out of range with the
  // default.
  const auto byQuality = [](int32_t index) { return kQualityKbps[index < 0 ? 0 : index > 4 ? 4 : index]; };
  switch (s.formatId) {
    case L_OUTPUT_AVI:
      if (s.aviType == 0) {
        if (s.aviFfmpegType == 1)
          kbps = 250000;
        else if (s.aviFfmpegType == 2)
          kbps = s.aviH264.bitrateKbps + s.aviAudioBitrateKbps;
        else
          kbps = s.aviMpeg4.bitrateKbps + s.aviAudioBitrateKbps;
      } else if (s.aviType == 1) {
        // The codec is recognised by a part of its moniker, and the first match wins. An unknown
        // one gives 0, which counts as a bit rate, so the estimate is 0 and not the picture
        // formula's value.
        const wchar_t* moniker = s.aviMoniker;
        kbps = ContainsNoCase(moniker, L"cvid")                                       ? 27000
               : ContainsNoCase(moniker, L"mjpeg")                                    ? 100000
               : ContainsNoCase(moniker, L"i420") || ContainsNoCase(moniker, L"iyuv") ? 373000
               : ContainsNoCase(moniker, L"msvc")                                     ? 16000
                                                                                      : 0;
      } else if (s.aviType == 2) {
        kbps = 35000;
      } else {
        kbps = 2000;
      }
      break;
    case L_OUTPUT_WINDOWS_MEDIA: kbps = s.wmVideoBitrate / 1000; break;
    // The video rate is taken as the midpoint of average and maximum: 6000 and 8000 with 224 of
    // audio give 7224.
    case L_OUTPUT_MPEG: kbps = (s.mpgAverageKbps + s.mpgMaximumKbps) / 2 + s.mpgAudioKbps; break;
    case L_OUTPUT_3GP:
      if (s.gp3VideoCodec == L_CODEC_MPEG4)
        kbps = s.gp3Mpeg4.useQualityScale ? byQuality(s.gp3Mpeg4.qualityIndex) : s.gp3Mpeg4.bitrateKbps;
      else
        kbps = s.gp3CustomBitrate ? (s.gp3AverageKbps + s.gp3MaximumKbps) / 2 : 6000;
      break;
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_MKV:
    case L_OUTPUT_OGG:
    case L_OUTPUT_WEBM:
      kbps = group && group->useQualityScale ? byQuality(group->qualityIndex)
                                             : s.video.bitrateKbps + s.audio.bitrateKbps;
      break;
    default: break;
  }
  // kbit/s times milliseconds is a number of bits, so 8192 kbit/s over 60,000 ms gives 60 MB. The
  // cast to double comes first so that long exports do not overflow.
  if (kbps >= 0) return double(kbps) * d / 8192000.0;
  // The factor works roughly as bytes per pixel of each frame.
  double factor = 0.1;
  double w = width, h = height;
  switch (s.formatId) {
    case L_OUTPUT_RM: factor = 0.02; break;
    case L_OUTPUT_GIF: factor = 0.55; break;
    case L_OUTPUT_DV: factor = 0.38; break;
    case L_OUTPUT_APNG:
      factor = 1.3;
      // Animated PNG is estimated at the size in its settings, not at the size passed in.
      w = s.width;
      h = s.height;
      break;
    default: break;
  }
  // Covers lists that gave no usable size or rate, and a NaN rate.
  if (!(frameRate > 0) || w <= 0 || h <= 0) return 0;
  // A GIF of 640 x 480 at 15 fps over 10,000 ms gives 15 * 0.55 * 307,200 * 10,000 /
  // 1,073,741,824, about 23.6 MB.
  return frameRate * factor * w * h * d / 1073741824.0;
}

// Exactly 1024 still reads "1024.00MB"; 1536 reads "1.50GB".
void FormatEstimateText(wchar_t* text, int count, double megabytes) {
  if (megabytes > 1024)
    FormatTextW(text, count, L"%.2fGB", megabytes / 1024);
  else
    FormatTextW(text, count, L"%.2fMB", megabytes);
}

void FormatFreeSpaceText(wchar_t* text, int count, double megabytes, const wchar_t* folder) {
  wchar_t root[260] = {};
  if (folder && folder[0]) {
    if (folder[0] == L'\\' && folder[1] == L'\\') {
      // \\server\share\ of a network folder.
      const wchar_t* end = folder + 2;
      // Counts the backslashes after the leading pair and stops on the second, leaving it out of
      // the copy. A path that ends earlier is taken whole; either way one backslash is added
      // below.
      for (int parts = 0; *end && parts < 2; ++end)
        if (*end == L'\\' && ++parts == 2) break;
      // 258 characters leave room in root for the added backslash and the terminator.
      const size_t n = size_t(end - folder) < 258 ? size_t(end - folder) : 258;
      wcsncpy(root, folder, n);
      root[n] = L'\\';
      root[n + 1] = 0;
    } else if (folder[1] == L':') {
      FormatTextW(root, 260, L"%c:\\", folder[0]);
    } else {
      // Any other path keeps just its first character, which the length test below turns into
      // "device", as it does an empty folder.
      root[0] = folder[0];
    }
  }
  const wchar_t* name = wcslen(root) <= 1 ? L"device" : root;
  // Below the limit the fraction is cut and a negative value shows as 0. Above it the gigabytes
  // are rounded down before printing, so 2560 MB reads "2.0GB".
  if (megabytes <= 1024)
    FormatTextW(text, count, L"%dMB free on %s", int(megabytes < 0 ? 0 : megabytes), name);
  else
    FormatTextW(text, count, L"%.1fGB free on %s", std::floor(megabytes / 1024), name);
}

// A negative free space means unknown and never counts as low. An estimate of 400 with 1000 free
// is low, as 1200 exceeds 1000; exactly three times is not.
bool IsLowOnDiskSpace(double estimateMb, double freeMb) { return freeMb >= 0 && 3 * estimateMb > freeMb; }

ANEncoderListTexts ResolutionListTexts(int32_t formatId, bool portable) {
  // DV is tested before portable, so its fixed frame formats are listed in both variants.
  if (formatId == L_OUTPUT_DV) return {DvTexts().resolutions, DvTexts().count};
  if (portable) return {kPortableResolutions, int(sizeof kPortableResolutions / sizeof *kPortableResolutions)};
  if (formatId == L_OUTPUT_RM) return {kResolutionsR2, int(sizeof kResolutionsR2 / sizeof *kResolutionsR2)};
  return {kResolutionsR1, int(sizeof kResolutionsR1 / sizeof *kResolutionsR1)};
}

ANEncoderListTexts FrameRateListTexts(int32_t formatId, bool portable) {
  if (formatId == L_OUTPUT_DV) return {DvTexts().rates, DvTexts().count};
  if (portable) return {kPortableFrameRates, int(sizeof kPortableFrameRates / sizeof *kPortableFrameRates)};
  // The same array with a shorter count: these two formats are not offered variable rates.
  if (formatId == L_OUTPUT_AVI || formatId == L_OUTPUT_MPEG) return {kFrameRatesF2, kConstantRateCount};
  return {kFrameRatesF2, int(sizeof kFrameRatesF2 / sizeof *kFrameRatesF2)};
}

// Returns how many entries were stored. Extensions beyond capacity are dropped without notice, so
// the caller's array should hold at least 16.
int EncoderFormatExtensions(bool lossless, const wchar_t* sourceExtension, const wchar_t** extensions, int capacity) {
  int count = 0;
  const auto add = [&](const wchar_t* extension) {
    if (count < capacity) extensions[count++] = extension;
  };
  if (!lossless) {
    const bool windowsMedia = WindowsMediaRuntimeVersion() != 0;
    for (const wchar_t* extension : kFormatExtensions)
      if (windowsMedia || (wcscmp(extension, L".asf") != 0 && wcscmp(extension, L".wmv") != 0)) add(extension);
    return count;
  }
  bool sourceListed = false;
  for (const wchar_t* extension : kLosslessExtensions)
    if (sourceExtension && _wcsicmp(sourceExtension, extension) == 0) sourceListed = true;
  // A null source extension also leaves here, so the compare below gets a real text.
  if (!sourceListed) return 0;
  const bool sourceAvi = _wcsicmp(sourceExtension, L".avi") == 0;
  // AVI is offered only to an AVI source: ".avi" gets all four extensions, ".mkv" gets .mkv, .mov
  // and .mp4.
  for (const wchar_t* extension : kLosslessExtensions)
    if (sourceAvi || wcscmp(extension, L".avi") != 0) add(extension);
  return count;
}

void LoadCustomSizes(ANCustomSizes* sizes) {
  *sizes = ANCustomSizes();
  for (int i = 0; i < 5; ++i) {
    wchar_t widthKey[32], heightKey[32];
    FormatTextW(widthKey, 32, L"CustomWidth%d", i + 1);
    FormatTextW(heightKey, 32, L"CustomHeight%d", i + 1);
    // The default 0 makes a missing key fail the range test below, which ends the list.
    const int w = ReadSettingInt(kEncoderRulesSection, widthKey, 0);
    const int h = ReadSettingInt(kEncoderRulesSection, heightKey, 0);
    // A damaged or missing pair ends the remembered list.
    if (w < 1 || h < 1 || w > 65535 || h > 65535) break;
    sizes->width[sizes->count] = w;
    sizes->height[sizes->count] = h;
    ++sizes->count;
  }
}

// Slots past count are deleted, not left alone; otherwise LoadCustomSizes would bring back sizes
// from an earlier, longer list.
void SaveCustomSizes(const ANCustomSizes& sizes) {
  for (int i = 0; i < 5; ++i) {
    wchar_t widthKey[32], heightKey[32];
    FormatTextW(widthKey, 32, L"CustomWidth%d", i + 1);
    FormatTextW(heightKey, 32, L"CustomHeight%d", i + 1);
    if (i < sizes.count) {
      WriteSettingInt(kEncoderRulesSection, widthKey, sizes.width[i]);
      WriteSettingInt(kEncoderRulesSection, heightKey, sizes.height[i]);
    } else {
      DeleteSetting(kEncoderRulesSection, widthKey);
      DeleteSetting(kEncoderRulesSection, heightKey);
    }
  }
}

void RememberCustomSize(ANCustomSizes* sizes, int32_t width, int32_t height) {
  // A list that is not full starts with the free slot after its end, and a full one with its last
  // slot. A match below replaces this with the slot where the size already stands.
  int at = sizes->count < 5 ? sizes->count : 4;  // the slot that drops
  for (int i = 0; i < sizes->count; ++i)
    if (sizes->width[i] == width && sizes->height[i] == height) at = i;
  // True only when a new size is appended; a match or a full list leaves the count as it is.
  if (at == sizes->count) ++sizes->count;
  // Runs downwards so that each entry is copied before it is overwritten. Entries after the slot
  // stay put: with A, B, C, D remembered, choosing C gives C, A, B, D.
  for (int i = at; i > 0; --i) {
    sizes->width[i] = sizes->width[i - 1];
    sizes->height[i] = sizes->height[i - 1];
  }
  sizes->width[0] = width;
  sizes->height[0] = height;
}
