// "3GP Encoding Settings": MPEG-4 (through the quality panel) or H.263 with
// its bit rates and frame size; AAC or AMR sound with its bit rate.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Kilobit rates offered for both the average and the maximum H.263 bit rate.
const int32_t kH263Rates[] = {2048, 1024, 768, 512, 256, 128, 64, 0};
// The closing 0 ends the loop in FillAudioRates, so it must stay last. The default there is picked
// by position, entry 2 (16), so a rate inserted before it changes the default.
const int32_t kAacRates[] = {4, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 0};
struct AmrRate {
  const wchar_t* text;
  int32_t bitsPerSecond;
};
// The text is in kilobits while the item data is in bits per second. FillAudioRates falls back to
// position 3 (7.40), which agrees with the 7400 fallback in OnOK; keep the two in step when
// reordering.
const AmrRate kAmrRates[] = {{L"12.2", 12200}, {L"10.2", 10200}, {L"7.95", 7950}, {L"7.40", 7400},
                             {L"6.70", 6700},  {L"5.90", 5900},  {L"5.15", 5150}, {L"4.75", 4750}};
struct Gp3Size {
  int32_t width, height;
};
// Fill walks exactly five entries and uses position 1 (176 x 144) as its fallback, so a change
// here needs a change there.
const Gp3Size kSizes[] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

// Fill loads the settings into the controls, UpdateControls follows the chosen video codec, and
// OnOK writes back. The dialog works directly on the caller's settings, and panel_ is bound to
// their gp3Mpeg4 group, so they must outlive it.
class Gp3CodecDialog : public ANCodecDialog {
 public:
  explicit Gp3CodecDialog(LVideoOutputSettings* settings)
      : ANCodecDialog(L"CODEC_3GP", settings),
        panel_(&settings->gp3Mpeg4) {}

  void OnCommand(UINT id, UINT code) override {
    ANCodecDialog::OnCommand(id, code);
    // AAC and AMR rates use different units, so the old rate can't carry over; 0 asks for the new
    // codec's default.
    if (id == IDC_3GP_AUDIO_CODEC && code == CBN_SELCHANGE) FillAudioRates(AudioCodec(), 0);
  }

  void UpdateControls() override {
    const bool h263 = VideoCodec() == L_CODEC_H263;
    // The custom box counts only while H.263 is chosen, so its rate fields are disabled under
    // MPEG-4 even if the box is still ticked.
    const bool custom = h263 && DlgGetCheck(this, IDC_3GP_CUSTOM);
    DlgEnableItem(this, IDC_3GP_CUSTOM, h263);
    DlgEnableItem(this, IDC_3GP_AVERAGE, custom);
    DlgEnableItem(this, IDC_3GP_MAXIMUM, custom);
    DlgEnableItem(this, IDC_3GP_RESOLUTION, h263);
    panel_.Show(!h263);
  }

  bool OnOK() override {
    LVideoOutputSettings& s = *settings_;
    const int32_t videoCodec = VideoCodec();
    const int32_t audioCodec = AudioCodec();
    // The rates are collected in locals first, so a rejected entry returns before any of the gp3
    // fields assigned below has changed.
    int32_t average = s.gp3AverageKbps, maximum = s.gp3MaximumKbps;
    if (videoCodec == L_CODEC_H263) {
      wchar_t a[260], m[260];
      CodecItemText(this, IDC_3GP_AVERAGE, a);
      CodecItemText(this, IDC_3GP_MAXIMUM, m);
      // The check runs whether or not the custom box is ticked, so the texts in the disabled rate
      // fields count too.
      if (!Report(CheckAverageAndMaximum(a, m, 24, 2500, IDC_3GP_AVERAGE, IDC_3GP_MAXIMUM, &average, &maximum)))
        return false;
    } else if (!panel_.Store(this)) {
      return false;
    }
    int32_t audioRate = s.gp3AudioBitrate;
    if (audioCodec == L_CODEC_AAC) {
      wchar_t text[260];
      CodecItemText(this, IDC_3GP_AUDIO_BITRATE, text);
      // AAC accepts typed rates, so the text is read rather than the item data. wcstol takes the
      // leading digits, and text without a number gives 0, which keeps the stored rate.
      const int32_t typed = static_cast<int32_t>(wcstol(text, nullptr, 10));
      if (typed > 0) audioRate = typed;
    } else {
      // AMR needs the item data: parsing the text "12.2" as an integer would give 12 instead of
      // 12200.
      audioRate = static_cast<int32_t>(CodecSelectedData(this, IDC_3GP_AUDIO_BITRATE, 7400));
    }
    s.gp3VideoCodec = videoCodec;
    s.gp3SoundCodec = audioCodec;
    s.gp3AudioBitrate = audioRate;
    // The H.263 fields are written only for H.263, so choosing MPEG-4 leaves the earlier H.263
    // choices in the settings.
    if (videoCodec == L_CODEC_H263) {
      s.gp3AverageKbps = average;
      s.gp3MaximumKbps = maximum;
      s.gp3CustomBitrate = DlgGetCheck(this, IDC_3GP_CUSTOM);
      wchar_t size[260];
      CodecItemText(this, IDC_3GP_RESOLUTION, size);
      int w = 0, h = 0;
      // "352 x 288" yields two numbers and is stored as 352 by 288. Text that doesn't parse keeps
      // the old size and still lets the dialog close.
      if (swscanf(size, L"%d x %d", &w, &h) == 2 && w > 0 && h > 0) {
        s.gp3Width = w;
        s.gp3Height = h;
      }
    }
    return true;
  }

 protected:
  void OnInitDialog() override {
    // The panel has to exist before Fill and UpdateControls use it, hence its creation ahead of
    // the base initialisation.
    panel_.Create(this, IDC_QUALITY_PANEL_FRAME);
    ANCodecDialog::OnInitDialog();
  }

  void Fill() override {
    const LVideoOutputSettings& s = *settings_;
    ComboResetContent(this, IDC_3GP_VIDEO_CODEC);
    CodecAddItem(this, IDC_3GP_VIDEO_CODEC, L"MPEG4", L_CODEC_MPEG4);
    CodecAddItem(this, IDC_3GP_VIDEO_CODEC, L"H263", L_CODEC_H263);
    CodecSelectData(this, IDC_3GP_VIDEO_CODEC, s.gp3VideoCodec, 0);
    panel_.Fill();
    DlgSetCheck(this, IDC_3GP_CUSTOM, s.gp3CustomBitrate);
    CodecFillNumbers(this, IDC_3GP_AVERAGE, kH263Rates, s.gp3AverageKbps);
    CodecFillNumbers(this, IDC_3GP_MAXIMUM, kH263Rates, s.gp3MaximumKbps);
    ComboResetContent(this, IDC_3GP_RESOLUTION);
    // A stored size that is not in kSizes shows as 176 x 144.
    int selected = 1;
    for (int i = 0; i < 5; ++i) {
      wchar_t text[32];
      swprintf(text, 32, L"%d x %d", kSizes[i].width, kSizes[i].height);
      CodecAddItem(this, IDC_3GP_RESOLUTION, text, i);
      if (kSizes[i].width == s.gp3Width && kSizes[i].height == s.gp3Height) selected = i;
    }
    ComboSetCurSel(this, IDC_3GP_RESOLUTION, selected);
    ComboResetContent(this, IDC_3GP_AUDIO_CODEC);
    CodecAddItem(this, IDC_3GP_AUDIO_CODEC, L"AAC", L_CODEC_AAC);
    CodecAddItem(this, IDC_3GP_AUDIO_CODEC, L"AMR", L_CODEC_AMR_NB);
    CodecSelectData(this, IDC_3GP_AUDIO_CODEC, s.gp3SoundCodec, 0);
    // AudioCodec() reads the combo, so the sound codec must be selected before its rates are
    // listed.
    FillAudioRates(AudioCodec(), s.gp3AudioBitrate);
    // Comes last because it reads the video codec and the custom box set above.
    UpdateControls();
  }

 private:
  int32_t VideoCodec() { return static_cast<int32_t>(CodecSelectedData(this, IDC_3GP_VIDEO_CODEC, L_CODEC_MPEG4)); }
  int32_t AudioCodec() { return static_cast<int32_t>(CodecSelectedData(this, IDC_3GP_AUDIO_CODEC, L_CODEC_AAC)); }

  // The rate list of the codec with the stored rate selected (AAC typed when
  // not listed); 0 selects the codec's default entry.
  void FillAudioRates(int32_t codec, int32_t stored) {
    ComboResetContent(this, IDC_3GP_AUDIO_BITRATE);
    if (codec == L_CODEC_AMR_NB) {
      for (const AmrRate& rate : kAmrRates) CodecAddItem(this, IDC_3GP_AUDIO_BITRATE, rate.text, rate.bitsPerSecond);
      // A stored value that is no AMR rate, such as 0 or an AAC rate of 128, falls back to
      // position 3, 7.40.
      CodecSelectData(this, IDC_3GP_AUDIO_BITRATE, stored, 3);
      return;
    }
    for (int i = 0; kAacRates[i]; ++i) {
      wchar_t text[16];
      swprintf(text, 16, L"%d", kAacRates[i]);
      CodecAddItem(this, IDC_3GP_AUDIO_BITRATE, text, kAacRates[i]);
    }
    // The limit of 1000 separates AAC kilobits from AMR bits per second, since both share
    // gp3AudioBitrate. A stored 128 is selected in the list, 100 is not listed and is shown as
    // typed text, and 12200 left from AMR takes the default, 16.
    if (stored > 0 && stored < 1000 && CodecSelectData(this, IDC_3GP_AUDIO_BITRATE, stored, -1) < 0) {
      wchar_t text[16];
      swprintf(text, 16, L"%d", stored);
      SetDlgItemTextW(Window(), IDC_3GP_AUDIO_BITRATE, text);
    } else if (!(stored > 0 && stored < 1000)) {
      ComboSetCurSel(this, IDC_3GP_AUDIO_BITRATE, 2);
    }
  }

  QualityPanel panel_;
};

}  // namespace

bool Run3gpCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  Gp3CodecDialog dialog(settings);
  return dialog.Run(parent);
}
