// "DPG Encoding Settings": the average and maximum video bit rates.
#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"

namespace {

// Shows the two stored DPG bit rates beside the preset ones and saves the user's choice on OK.
// OnOK reads both texts back and has CheckDpgBitrates turn them into numbers.
const int32_t kDpgRates[] = {1024, 768, 512, 256, 128, 64, 32, 0};

class DpgCodecDialog : public ANCodecDialog {
 public:
  explicit DpgCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_DPG", settings) {}

  bool OnOK() override {
    wchar_t average[260], maximum[260];
    CodecItemText(this, IDC_DPG_AVERAGE, average);
    CodecItemText(this, IDC_DPG_MAXIMUM, maximum);
    int32_t a = 0, m = 0;
    // Nothing is stored until the pair passes: an average of 768 over a maximum of 512 is reported
    // at the average box and both settings keep their values.
    if (!Report(CheckDpgBitrates(average, maximum, IDC_DPG_AVERAGE, &a, &m))) return false;
    settings_->dpgAverageKbps = a;
    settings_->dpgMaximumKbps = m;
    return true;
  }

 protected:
  void Fill() override {
    CodecFillNumbers(this, IDC_DPG_AVERAGE, kDpgRates, settings_->dpgAverageKbps);
    CodecFillNumbers(this, IDC_DPG_MAXIMUM, kDpgRates, settings_->dpgMaximumKbps);
  }
};

}  // namespace

bool RunDpgCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  DpgCodecDialog dialog(settings);
  return dialog.Run(parent);
}
