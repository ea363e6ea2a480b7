// The codec dialog of the FFmpeg container formats (MP4, M4V, MKV, MOV, FLV,
// Ogg, WebM, RealMedia, SWF): video and audio compressor, quality or bit
// rate of each, the lossless choice and the channel count.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Drives one dialog for nine container formats from a table of the codecs each may carry.
// RunGenericCodecDialog finds the row of the format and hands its codec lists to the dialog, and
// Fill builds the boxes from them and the settings. The choice of audio codec decides which rates
// and channel counts are listed, so those lists are rebuilt whenever it changes. OnOK reads the
// boxes into local values first and writes the settings once the audio rate is accepted.
struct GenericFormatRow {
  int32_t format;
  int32_t video[3];
  int32_t audio[3];
  bool lossless;
};
// The loops over a codec list stop at a zero, which the unfilled places of each array supply:
// MP4's video list is H264, MPEG4, 0. A third codec in a row would leave no zero, so the arrays
// must grow first. The first codec of a list also serves as the default in the Selected functions.
const GenericFormatRow kGenericFormats[] = {
    {L_OUTPUT_MP4, {L_CODEC_H264, L_CODEC_MPEG4}, {L_CODEC_AAC, L_CODEC_MP3}, true},
    {L_OUTPUT_M4V, {L_CODEC_H264, L_CODEC_MPEG4}, {L_CODEC_AAC}, false},
    {L_OUTPUT_MKV, {L_CODEC_H264, L_CODEC_MPEG4}, {L_CODEC_AAC}, true},
    {L_OUTPUT_MOV, {L_CODEC_H264, L_CODEC_MPEG4}, {L_CODEC_AAC, L_CODEC_MP3}, true},
    {L_OUTPUT_FLV, {L_CODEC_FLV1, L_CODEC_H264}, {L_CODEC_MP3, L_CODEC_AAC}, false},
    {L_OUTPUT_OGG, {L_CODEC_THEORA}, {L_CODEC_VORBIS}, false},
    {L_OUTPUT_WEBM, {L_CODEC_VP8, L_CODEC_VP9}, {L_CODEC_VORBIS}, false},
    {L_OUTPUT_RM, {L_CODEC_RV20}, {L_CODEC_AC3}, false},
    {L_OUTPUT_SWF, {L_CODEC_FLV1}, {L_CODEC_MP3}, false},
};

const wchar_t* CodecName(int32_t codec) {
  switch (codec) {
    case L_CODEC_H264: return L"H264";
    case L_CODEC_MPEG4: return L"MPEG4";
    case L_CODEC_FLV1: return L"FLV1";
    case L_CODEC_THEORA: return L"Theora";
    case L_CODEC_VP8: return L"VP8";
    case L_CODEC_VP9: return L"VP9";
    case L_CODEC_RV20: return L"RV20";
    case L_CODEC_MP3: return L"MP3";
    case L_CODEC_AAC: return L"AAC";
    case L_CODEC_AC3: return L"AC3";
    case L_CODEC_VORBIS: return L"VORBIS";
    default: return L"";
  }
}

bool IsLosslessCapable(int32_t codec) { return codec == L_CODEC_H264 || codec == L_CODEC_MPEG4; }
// These codecs are offered in stereo and mono only, without "Same as input", so keepChannels
// cannot apply to them.
bool IsTwoChannelCodec(int32_t codec) { return codec == L_CODEC_MP3 || codec == L_CODEC_VORBIS; }

const int32_t kGenericVideoRates[] = {80000, 40000, 25000, 10000, 5000, 2000, 1000, 500, 0};

}  // namespace

GenericCodecDialog::GenericCodecDialog(LVideoOutputSettings* settings, const wchar_t* title, const int32_t* videoCodecs,
                                       const int32_t* audioCodecs, bool losslessAllowed)
    : ANCodecDialog(L"CODEC_GENERIC", settings),
      title_(title),
      videoCodecs_(videoCodecs),
      audioCodecs_(audioCodecs),
      losslessAllowed_(losslessAllowed) {}

int32_t GenericCodecDialog::SelectedVideoCodec() {
  return static_cast<int32_t>(CodecSelectedData(this, IDC_GENERIC_VIDEO_CODEC, videoCodecs_[0]));
}

int32_t GenericCodecDialog::SelectedAudioCodec() {
  return static_cast<int32_t>(CodecSelectedData(this, IDC_GENERIC_AUDIO_CODEC, audioCodecs_[0]));
}

// Rebuilds the two lists that depend on the audio codec. It selects nothing, so the callers set
// the quality and the channel count again afterwards.
void GenericCodecDialog::FillAudioLists(int32_t audioCodec) {
  // The audio quality list: names, then the rates the codec takes.
  int32_t rates[8] = {};
  // At most five of the eight places are filled, so zeros follow the last rate. MP3 and AC3 get
  // 320, 192, 128, 96 and 64; AAC starts at 192, its limit.
  int count = 0;
  if (audioCodec != L_CODEC_AAC && audioCodec != L_CODEC_VORBIS) rates[count++] = 320;
  rates[count++] = 192;
  rates[count++] = 128;
  if (audioCodec != L_CODEC_VORBIS) rates[count++] = 96;
  rates[count++] = 64;
  CodecFillQualityList(this, IDC_GENERIC_AUDIO_QUALITY, rates);

  ComboResetContent(this, IDC_GENERIC_CHANNELS);
  // The number kept with each entry is the channel count itself, and 0 stands for "Same as input".
  // AAC stops at 6 channels, while AC3 goes up to 8.
  if (!IsTwoChannelCodec(audioCodec)) {
    CodecAddItem(this, IDC_GENERIC_CHANNELS, L"Same as input", 0);
    if (audioCodec != L_CODEC_AAC) {
      CodecAddItem(this, IDC_GENERIC_CHANNELS, L"8 (7.1 channels)", 8);
      CodecAddItem(this, IDC_GENERIC_CHANNELS, L"7 (6.1 channels)", 7);
    }
    CodecAddItem(this, IDC_GENERIC_CHANNELS, L"6 (5.1 channels)", 6);
    CodecAddItem(this, IDC_GENERIC_CHANNELS, L"5 (4.1 channels)", 5);
    CodecAddItem(this, IDC_GENERIC_CHANNELS, L"4 (3.1 channels)", 4);
    CodecAddItem(this, IDC_GENERIC_CHANNELS, L"3 (2.1 channels)", 3);
  }
  CodecAddItem(this, IDC_GENERIC_CHANNELS, L"2 (stereo)", 2);
  CodecAddItem(this, IDC_GENERIC_CHANNELS, L"1 (mono)", 1);
}

void GenericCodecDialog::ShowLossless() {
  const bool show = losslessAllowed_ && IsLosslessCapable(SelectedVideoCodec());
  DlgShowItem(this, IDC_GENERIC_LOSSLESS_LABEL, !show);
  DlgShowItem(this, IDC_GENERIC_LOSSLESS, !show);
  DlgEnableItem(this, IDC_GENERIC_LOSSLESS, show && !settings_->video.lossless);
}

void GenericCodecDialog::Fill() {
  LVideoOutputSettings& s = *settings_;
  SetTitle(title_);
  // The lossless flag keeps H264 and MPEG4 only; a format that carries
  // neither keeps its own codecs (its container could not take H264).
  bool onlyLossless = s.video.lossless;
  if (onlyLossless) {
    bool any = false;
    for (const int32_t* c = videoCodecs_; *c; ++c) any = any || IsLosslessCapable(*c);
    onlyLossless = any;
  }
  ComboResetContent(this, IDC_GENERIC_VIDEO_CODEC);
  int videoCount = 0;
  for (const int32_t* c = videoCodecs_; *c; ++c) {
    // With the lossless flag set, FLV's list shrinks from FLV1 and H264 to H264 alone, and the box
    // is then disabled because there is nothing to choose. Ogg has no capable codec, so Theora
    // stays.
    if (onlyLossless && !IsLosslessCapable(*c)) continue;
    CodecAddItem(this, IDC_GENERIC_VIDEO_CODEC, CodecName(*c), *c);
    ++videoCount;
  }
  DlgEnableItem(this, IDC_GENERIC_VIDEO_CODEC, videoCount >= 2);
  CodecFillQualityList(this, IDC_GENERIC_VIDEO_QUALITY, kGenericVideoRates);
  CodecFillLosslessList(this, IDC_GENERIC_LOSSLESS);

  ComboResetContent(this, IDC_GENERIC_AUDIO_CODEC);
  int audioCount = 0;
  for (const int32_t* c = audioCodecs_; *c; ++c, ++audioCount)
    CodecAddItem(this, IDC_GENERIC_AUDIO_CODEC, CodecName(*c), *c);
  DlgEnableItem(this, IDC_GENERIC_AUDIO_CODEC, audioCount >= 2);

  // The stored codec may just have been left out of the list, so the record is moved to H264
  // before the selection is made.
  if (onlyLossless && !IsLosslessCapable(s.videoCodec)) s.videoCodec = L_CODEC_H264;
  CodecSelectData(this, IDC_GENERIC_VIDEO_CODEC, s.videoCodec, 0);
  CodecSelectData(this, IDC_GENERIC_AUDIO_CODEC, s.audioCodec, 0);
  // Read back from the box and not taken from the settings, because the stored codec may not be
  // one this format offers. The codec must be selected before this line, as the audio lists, the
  // channels and the limit below follow from it.
  const int32_t audioCodec = SelectedAudioCodec();
  FillAudioLists(audioCodec);
  if (s.keepChannels && !IsTwoChannelCodec(audioCodec)) {
    CodecSelectData(this, IDC_GENERIC_CHANNELS, 0, 0);
  } else {
    CodecSelectData(this, IDC_GENERIC_CHANNELS, s.channels, IsTwoChannelCodec(audioCodec) ? 0 : 2);
  }

  const int32_t limit = GenericAudioBitrateLimit(audioCodec);
  // Lowers a rate stored under another codec, so that an untouched dialog is not refused on OK:
  // 320 becomes 192 for AAC.
  if (limit && s.audio.bitrateKbps > limit) s.audio.bitrateKbps = limit;
  CodecShowQuality(this, IDC_GENERIC_VIDEO_QUALITY, s.video);
  CodecShowQuality(this, IDC_GENERIC_AUDIO_QUALITY, s.audio);
  if (IsLosslessCapable(SelectedVideoCodec()) && s.video.losslessType >= 0 && s.video.losslessType <= 2)
    ComboSetCurSel(this, IDC_GENERIC_LOSSLESS, s.video.losslessType);
  ShowLossless();
}

// Carries the quality text over a change of audio codec. The text is read before the list is
// rebuilt; if it cannot be shown in the new list, the quality in the settings is shown in its
// place.
void GenericCodecDialog::AudioCodecChanged() {
  wchar_t quality[260];
  CodecItemText(this, IDC_GENERIC_AUDIO_QUALITY, quality);
  const int32_t audioCodec = SelectedAudioCodec();
  FillAudioLists(audioCodec);
  if (CodecShowText(this, IDC_GENERIC_AUDIO_QUALITY, quality) < 0)
    CodecShowQuality(this, IDC_GENERIC_AUDIO_QUALITY, settings_->audio);
  // MP3 and Vorbis start in stereo, the others as the input.
  CodecSelectData(this, IDC_GENERIC_CHANNELS, IsTwoChannelCodec(audioCodec) ? 2 : 0, 0);
}

void GenericCodecDialog::OnCommand(UINT id, UINT code) {
  ANCodecDialog::OnCommand(id, code);
  // A plain number gets its unit when the user leaves the box, so "3000" becomes "3000 kbps".
  if (code == CBN_KILLFOCUS && (id == IDC_GENERIC_VIDEO_QUALITY || id == IDC_GENERIC_AUDIO_QUALITY)) {
    CodecAppendKbps(this, id);
    return;
  }
  if (code != CBN_SELCHANGE) return;
  // In FLV the codecs go in pairs: FLV1 with MP3, H264 with AAC.
  const bool flv = settings_->formatId == L_OUTPUT_FLV;
  if (id == IDC_GENERIC_VIDEO_CODEC) {
    if (flv) {
      const int32_t audio = SelectedVideoCodec() == L_CODEC_H264 ? L_CODEC_AAC : L_CODEC_MP3;
      // When the pair already matches, the audio side is left alone, since AudioCodecChanged would
      // reset the channel choice.
      if (audio != SelectedAudioCodec()) {
        CodecSelectData(this, IDC_GENERIC_AUDIO_CODEC, audio, 0);
        // Windows sends no CBN_SELCHANGE for a selection made by the program, so the lists that
        // follow the codec are refreshed by hand.
        AudioCodecChanged();
      }
    }
    ShowLossless();
  } else if (id == IDC_GENERIC_AUDIO_CODEC) {
    if (flv) {
      CodecSelectData(this, IDC_GENERIC_VIDEO_CODEC, SelectedAudioCodec() == L_CODEC_AAC ? L_CODEC_H264 : L_CODEC_FLV1,
                      0);
      ShowLossless();
    }
    AudioCodecChanged();
  }
}

bool GenericCodecDialog::OnOK() {
  LVideoOutputSettings& s = *settings_;
  const int32_t videoCodec = SelectedVideoCodec();
  const int32_t audioCodec = SelectedAudioCodec();
  wchar_t text[260];
  // The texts are parsed into copies of the groups, so a refused audio rate leaves the settings
  // untouched.
  LQualityGroup video = s.video;
  CodecItemText(this, IDC_GENERIC_VIDEO_QUALITY, text);
  ReadQualityText(text, &video);
  LQualityGroup audio = s.audio;
  CodecItemText(this, IDC_GENERIC_AUDIO_QUALITY, text);
  ReadQualityText(text, &audio);
  // A named quality has no rate to check. A typed number is held to the codec's limit: 256 with
  // AAC is refused, as it passes 192.
  if (!audio.useQualityScale &&
      !Report(CheckGenericAudioBitrate(audioCodec, audio.bitrateKbps, IDC_GENERIC_AUDIO_QUALITY)))
    return false;

  s.videoCodec = videoCodec;
  s.audioCodec = audioCodec;
  s.video = video;
  s.audio = audio;
  // The maximum is raised to the chosen rate but never lowered: with a maximum of 2000, choosing
  // 5000 makes it 5000, while choosing 1000 leaves it at 2000.
  if (!s.video.useQualityScale && s.maxVideoBitrateKbps < s.video.bitrateKbps)
    s.maxVideoBitrateKbps = s.video.bitrateKbps;
  if (IsLosslessCapable(videoCodec)) {
    const bool enabled = IsWindowEnabled(GetDlgItem(Window(), IDC_GENERIC_LOSSLESS)) &&
                         IsWindowVisible(GetDlgItem(Window(), IDC_GENERIC_LOSSLESS));
    const int selected = ComboGetCurSel(this, IDC_GENERIC_LOSSLESS);
    s.video.losslessType = enabled && selected >= 0 ? selected : 0;
  }
  const int32_t channels = static_cast<int32_t>(CodecSelectedData(this, IDC_GENERIC_CHANNELS, 2));
  if (IsTwoChannelCodec(audioCodec)) {
    s.keepChannels = false;
    s.channels = static_cast<uint8_t>(channels);
  } else {
    // "Same as input" sets the flag and leaves the stored count as it was, so 0 is never written
    // as a channel count.
    s.keepChannels = channels == 0;
    if (channels) s.channels = static_cast<uint8_t>(channels);
  }
  return true;
}

// Answers false without opening a window when the format has no row, which the caller cannot tell
// from Cancel. The dialog keeps pointers into the row, which is static and so outlives it.
bool RunGenericCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  for (const GenericFormatRow& row : kGenericFormats) {
    if (row.format != settings->formatId) continue;
    GenericCodecDialog dialog(settings, CodecDialogInfoOf(row.format).title, row.video, row.audio, row.lossless);
    return dialog.Run(parent);
  }
  return false;
}
