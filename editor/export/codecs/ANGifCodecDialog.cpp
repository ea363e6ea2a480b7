// "GIF Encoding Settings": whether the animation loops.
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogControls.h"

namespace {

// Edits one choice, stored as a loop count. The box is ticked when gifLoopTimes is 0, which loops
// for ever; any other count shows it unticked, and OK then stores -1, which plays once.
class GifCodecDialog : public ANCodecDialog {
 public:
  explicit GifCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_GIF", settings) {}

  bool OnOK() override {
    settings_->gifLoopTimes = GifLoopTimesFor(DlgGetCheck(this, IDC_GIF_LOOPING));
    return true;
  }

 protected:
  void Fill() override { DlgSetCheck(this, IDC_GIF_LOOPING, settings_->gifLoopTimes == 0); }
};

}  // namespace

bool RunGifCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  GifCodecDialog dialog(settings);
  return dialog.Run(parent);
}
