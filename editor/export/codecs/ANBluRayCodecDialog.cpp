// "Blu-ray Video Encoding Settings": the quality panel on the M2TS group and
// the frame format.
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Edits the m2ts quality group and m2tsFrameRate of a settings record the caller owns. A table
// pairs each format button with its stored value; Fill checks the button that matches, and OnOK
// stores the one checked. A stored value outside the table leaves the buttons clear and survives
// OK unless one is picked.
struct BluRayFormatButton {
  UINT id;
  int32_t value;
};
const BluRayFormatButton kBluRayFormats[] = {{IDC_BLURAY_24P, 1},
                                             {IDC_BLURAY_25I, 3},
                                             {IDC_BLURAY_30I, 4},
                                             {IDC_BLURAY_AUTO, 5}};

class BluRayCodecDialog : public ANCodecDialog {
 public:
  explicit BluRayCodecDialog(LVideoOutputSettings* settings)
      : ANCodecDialog(L"CODEC_BLURAY", settings),
        panel_(&settings->m2ts) {}

  bool OnOK() override {
    // A refusal by the panel ends here, before the frame format is touched.
    if (!panel_.Store(this)) return false;
    for (const BluRayFormatButton& button : kBluRayFormats)
      if (DlgGetCheck(this, button.id)) settings_->m2tsFrameRate = button.value;
    return true;
  }

 protected:
  void OnInitDialog() override {
    // The base OnInitDialog calls Fill, which uses the panel, so the panel has to be created
    // first.
    panel_.Create(this, IDC_QUALITY_PANEL_FRAME);
    ANCodecDialog::OnInitDialog();
  }

  void Fill() override {
    panel_.Fill();
    for (const BluRayFormatButton& button : kBluRayFormats)
      DlgSetCheck(this, button.id, settings_->m2tsFrameRate == button.value);
  }

 private:
  QualityPanel panel_;
};

}  // namespace

bool RunBluRayCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  BluRayCodecDialog dialog(settings);
  return dialog.Run(parent);
}
