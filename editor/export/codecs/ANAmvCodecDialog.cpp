// "AMV Encoding Settings": the player's frame size and frame rate.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"

namespace {

// Size and frame rate are handled independently in both directions: one that can't be read or
// matched does not affect the other.
class AmvCodecDialog : public ANCodecDialog {
 public:
  explicit AmvCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_AMV", settings) {}

  bool OnOK() override {
    wchar_t size[260], rate[260];
    CodecItemText(this, IDC_AMV_RESOLUTION, size);
    CodecItemText(this, IDC_AMV_FRAME_RATE, rate);
    int32_t width = 0, height = 0;
    // The size goes through locals, so text that doesn't parse leaves the stored width and height
    // untouched.
    if (ParseAmvSize(size, &width, &height)) {
      settings_->amvWidth = width;
      settings_->amvHeight = height;
    }
    const int32_t frameRate = static_cast<int32_t>(wcstol(rate, nullptr, 10));
    // Text without a leading number gives 0 and keeps the stored rate; OnOK returns true either
    // way.
    if (frameRate > 0) settings_->amvFrameRate = frameRate;
    return true;
  }

 protected:
  void Fill() override {
    static const wchar_t* const kSizes[] = {L"128x96", L"128x128", L"208x176", nullptr};
    static const wchar_t* const kRates[] = {L"10", L"12", L"16", nullptr};
    CodecFillTexts(this, IDC_AMV_RESOLUTION, kSizes);
    CodecFillTexts(this, IDC_AMV_FRAME_RATE, kRates);
    wchar_t text[32];
    // The stored size must be spelled exactly as in kSizes to be found: 208 and 176 give
    // "208x176", without the spaces the 3GP list uses.
    swprintf(text, 32, L"%dx%d", settings_->amvWidth, settings_->amvHeight);
    // A negative result means the text is not in the list, and the first entry, 128x96, is shown
    // instead. The frame rate below likewise falls back to 10.
    if (CodecShowText(this, IDC_AMV_RESOLUTION, text) < 0) ComboSetCurSel(this, IDC_AMV_RESOLUTION, 0);
    swprintf(text, 32, L"%d", settings_->amvFrameRate);
    if (CodecShowText(this, IDC_AMV_FRAME_RATE, text) < 0) ComboSetCurSel(this, IDC_AMV_FRAME_RATE, 0);
  }
};

}  // namespace

bool RunAmvCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  AmvCodecDialog dialog(settings);
  return dialog.Run(parent);
}
