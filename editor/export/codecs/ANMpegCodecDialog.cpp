// "MPEG Encoding Settings": MPEG-1 or MPEG-2, the average and maximum video
// bit rates, the sample rate and the audio bit rate.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"

namespace {

// Edits the codec, rates and sample rate of MPEG output, and supplies the audio bit-rate list that
// the DVD dialog fills too. Fill gives the list entries their setting values as item data, so OnOK
// stores that data without parsing the entry texts; only the two video rates are read as text and
// checked.
const int32_t kMpegVideoRates[] = {9000, 4000, 2520, 1150, 0};

class MpegCodecDialog : public ANCodecDialog {
 public:
  explicit MpegCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_MPEG", settings) {}

  bool OnOK() override {
    wchar_t average[260], maximum[260];
    CodecItemText(this, IDC_MPEG_AVERAGE, average);
    CodecItemText(this, IDC_MPEG_MAXIMUM, maximum);
    int32_t a = 0, m = 0;
    // Each rate must lie in 24 to 9000 and the average may not exceed the maximum. On failure no
    // setting has been written yet.
    if (!Report(CheckAverageAndMaximum(average, maximum, 24, 9000, IDC_MPEG_AVERAGE, IDC_MPEG_MAXIMUM, &a, &m)))
      return false;
    settings_->mpgAverageKbps = a;
    settings_->mpgMaximumKbps = m;
    settings_->mpgAudioKbps = static_cast<int32_t>(CodecSelectedData(this, IDC_MPEG_AUDIO_BITRATE, 128));
    settings_->mpgSampleRate = static_cast<int32_t>(CodecSelectedData(this, IDC_MPEG_SAMPLE_RATE, 44100));
    settings_->mpgVideoCodec = static_cast<int32_t>(CodecSelectedData(this, IDC_MPEG_CODEC, 2));
    return true;
  }

 protected:
  void Fill() override {
    ComboResetContent(this, IDC_MPEG_CODEC);
    CodecAddItem(this, IDC_MPEG_CODEC, L"MPEG2 (DVD Standard)", 2);
    CodecAddItem(this, IDC_MPEG_CODEC, L"MPEG1 (VCD standard, low bit rate)", 1);
    CodecSelectData(this, IDC_MPEG_CODEC, settings_->mpgVideoCodec, 0);
    CodecFillNumbers(this, IDC_MPEG_AVERAGE, kMpegVideoRates, settings_->mpgAverageKbps);
    CodecFillNumbers(this, IDC_MPEG_MAXIMUM, kMpegVideoRates, settings_->mpgMaximumKbps);
    FillMpegAudioRates(this, IDC_MPEG_AUDIO_BITRATE, settings_->mpgAudioKbps);
    ComboResetContent(this, IDC_MPEG_SAMPLE_RATE);
    const int32_t source = CodecSourceHooks().sourceSampleRate;
    // A source rate of 0 means unknown and adds no entry. With a 44100 source the list holds
    // "44100 (Auto Detect)", 48000, 44100 and 32000; both 44100 entries carry the same value, so
    // either one stores 44100.
    if (source > 0) {
      wchar_t text[64];
      swprintf(text, 64, L"%d (Auto Detect)", source);
      CodecAddItem(this, IDC_MPEG_SAMPLE_RATE, text, source);
    }
    static const int32_t kRates[] = {48000, 44100, 32000};
    for (int32_t rate : kRates) {
      wchar_t text[32];
      swprintf(text, 32, L"%d", rate);
      CodecAddItem(this, IDC_MPEG_SAMPLE_RATE, text, rate);
    }
    CodecSelectData(this, IDC_MPEG_SAMPLE_RATE, settings_->mpgSampleRate, 1);
  }
};

}  // namespace

// Defined outside the unnamed namespace because the DVD dialog calls it as well. It empties the
// list first, so it can run again after "Restore Defaults".
void FillMpegAudioRates(LWindow* window, int id, int32_t stored) {
  static const int32_t kRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  ComboResetContent(window, id);
  for (int32_t rate : kRates) {
    wchar_t text[32];
    swprintf(text, 32, L"%d", rate);
    CodecAddItem(window, id, text, rate);
  }
  // A stored rate missing from the list, such as 100, makes the first selection answer below zero,
  // and 128 is selected in its place.
  if (CodecSelectData(window, id, stored, -1) < 0) CodecSelectData(window, id, 128, 0);
}

bool RunMpegCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  MpegCodecDialog dialog(settings);
  return dialog.Run(parent);
}
