// "DVD Video Encoder Settings": TV system, quality (two fixed bit-rate pairs
// or custom ones), audio bit rate and the encoder's switches.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Edits the DVD encoder's settings around a choice of three qualities. A click on a fixed quality
// puts its bit-rate pair into the two rate boxes, and custom opens the boxes for typing. OnOK
// reads the rates from the boxes whatever the quality, so the texts shown there are what gets
// checked and stored.
const int32_t kDvdRates[] = {9000, 4000, 2520, 1150, 0};
// The position in this array is the number stored in vobQuality: 0 high, 1 medium, 2 custom. Fill
// and Quality both rely on this order.
const UINT kQualityButtons[] = {IDC_DVD_HIGH, IDC_DVD_MEDIUM, IDC_DVD_CUSTOM};

class DvdCodecDialog : public ANCodecDialog {
 public:
  explicit DvdCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_DVD", settings) {}

  bool OnOK() override {
    wchar_t average[260], maximum[260];
    CodecItemText(this, IDC_DVD_AVERAGE, average);
    CodecItemText(this, IDC_DVD_MAXIMUM, maximum);
    int32_t a = 0, m = 0;
    // Both rates must lie in 24 to 9000 and the average may not pass the maximum, so 4000 over
    // 2520 is refused before any setting is written.
    if (!Report(CheckAverageAndMaximum(average, maximum, 24, 9000, IDC_DVD_AVERAGE, IDC_DVD_MAXIMUM, &a, &m)))
      return false;
    LVideoOutputSettings& s = *settings_;
    s.vobAverageKbps = a;
    s.vobMaximumKbps = m;
    s.vobAudioKbps = static_cast<int32_t>(CodecSelectedData(this, IDC_DVD_AUDIO_BITRATE, 128));
    s.vobPal = DlgGetCheck(this, IDC_DVD_PAL);
    s.vobTwoPass = DlgGetCheck(this, IDC_DVD_TWO_PASS);
    s.vobInterlaced = DlgGetCheck(this, IDC_DVD_INTERLACED);
    s.useLibavcodec = DlgGetCheck(this, IDC_DVD_INTERNAL_CODEC);
    s.vobQuality = Quality();
    return true;
  }

  void OnCommand(UINT id, UINT code) override {
    ANCodecDialog::OnCommand(id, code);
    if (code != BN_CLICKED || (id != IDC_DVD_HIGH && id != IDC_DVD_MEDIUM && id != IDC_DVD_CUSTOM)) return;
    int32_t maximum = 0, average = 0;
    // Custom answers false, so the boxes keep the last rates as a starting point for typing.
    if (DvdQualityBitrates(Quality(), &maximum, &average)) {
      ShowRate(IDC_DVD_MAXIMUM, maximum);
      ShowRate(IDC_DVD_AVERAGE, average);
    }
  }

  void UpdateControls() override {
    const bool custom = Quality() == 2;
    DlgEnableItem(this, IDC_DVD_MAXIMUM, custom);
    DlgEnableItem(this, IDC_DVD_AVERAGE, custom);
  }

 protected:
  void Fill() override {
    const LVideoOutputSettings& s = *settings_;
    DlgSetCheck(this, IDC_DVD_NTSC, !s.vobPal);
    DlgSetCheck(this, IDC_DVD_PAL, s.vobPal);
    // A stored value outside 0 to 2, say 7, is shown as high, so that exactly one button is
    // checked.
    const int quality = s.vobQuality >= 0 && s.vobQuality <= 2 ? s.vobQuality : 0;
    for (int i = 0; i < 3; ++i) DlgSetCheck(this, kQualityButtons[i], i == quality);
    CodecFillNumbers(this, IDC_DVD_MAXIMUM, kDvdRates, s.vobMaximumKbps);
    CodecFillNumbers(this, IDC_DVD_AVERAGE, kDvdRates, s.vobAverageKbps);
    FillMpegAudioRates(this, IDC_DVD_AUDIO_BITRATE, s.vobAudioKbps);
    DlgSetCheck(this, IDC_DVD_TWO_PASS, s.vobTwoPass);
    DlgSetCheck(this, IDC_DVD_INTERLACED, s.vobInterlaced);
    DlgSetCheck(this, IDC_DVD_INTERNAL_CODEC, s.useLibavcodec);
    UpdateControls();
  }

 private:
  // Reads the choice from the buttons, not from the settings, because vobQuality is not written
  // until OK. With no button checked it answers 0, high.
  int Quality() {
    for (int i = 0; i < 3; ++i)
      if (DlgGetCheck(this, kQualityButtons[i])) return i;
    return 0;
  }
  void ShowRate(UINT id, int32_t rate) {
    wchar_t text[32];
    swprintf(text, 32, L"%d", rate);
    CodecShowText(this, id, text);
  }
};

}  // namespace

bool RunDvdCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  DvdCodecDialog dialog(settings);
  return dialog.Run(parent);
}
