// "DV Encoding Settings": the TV system and wide screen.
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Edits the TV system and the wide-screen flag of DV output. The system is one flag, dvPal, so
// Fill gives the NTSC and PAL buttons opposite states and OnOK reads PAL alone. No input can be
// refused here.
class DvCodecDialog : public ANCodecDialog {
 public:
  explicit DvCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_DV", settings) {}

  bool OnOK() override {
    settings_->dvPal = DlgGetCheck(this, IDC_DV_PAL);
    settings_->dvWideScreen = DlgGetCheck(this, IDC_DV_WIDE);
    return true;
  }

 protected:
  void Fill() override {
    DlgSetCheck(this, IDC_DV_NTSC, !settings_->dvPal);
    DlgSetCheck(this, IDC_DV_PAL, settings_->dvPal);
    DlgSetCheck(this, IDC_DV_WIDE, settings_->dvWideScreen);
  }
};

}  // namespace

bool RunDvCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  DvCodecDialog dialog(settings);
  return dialog.Run(parent);
}
