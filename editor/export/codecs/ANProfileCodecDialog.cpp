// "DIVX Encoding Settings" and "XVID Encoding Settings": the target profile
// and the AC3 sound bit rate.
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"

namespace {

// CodecFillNumbers is handed this table without a count, so the 0 marks its end and has to stay
// last.
const int32_t kSoundRates[] = {4, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 0};

// One class serves both formats. xvid_ picks the dialog template, the profile table and the pair
// of settings fields, so Fill and OnOK must branch on it in the same way.
class ProfileCodecDialog : public ANCodecDialog {
 public:
  ProfileCodecDialog(LVideoOutputSettings* settings, bool xvid)
      : ANCodecDialog(xvid ? L"CODEC_XVID" : L"CODEC_DIVX", settings),
        xvid_(xvid) {}

  // Nothing is refused here: an entry that cannot be used leaves the stored value as it was, and
  // the dialog is accepted either way.
  bool OnOK() override {
    const int profile = ComboGetCurSel(this, IDC_PROFILE_LIST);
    wchar_t text[260];
    CodecItemText(this, IDC_PROFILE_SOUND_BITRATE, text);
    // wcstol stops at the first character that is not a digit, so "224 kbps" gives 224, and text
    // without a leading number gives 0.
    const int32_t kbps = static_cast<int32_t>(wcstol(text, nullptr, 10));
    int32_t& storedProfile = xvid_ ? settings_->xvidProfile : settings_->divxProfile;
    int32_t& storedKbps = xvid_ ? settings_->xvidAudioBitrateKbps : settings_->divxAudioBitrateKbps;
    // The list position is stored as the profile index, which holds because Fill adds the profiles
    // in index order. A negative position means no selection.
    if (profile >= 0) storedProfile = profile;
    if (kbps > 0) storedKbps = kbps;
    return true;
  }

 protected:
  void Fill() override {
    ComboResetContent(this, IDC_PROFILE_LIST);
    // The profile tables give no count; a null profile ends the loop.
    for (int i = 0;; ++i) {
      const LMpeg4Profile* profile = xvid_ ? GetXvidProfile(i) : GetDivxProfile(i);
      if (!profile) break;
      wchar_t text[160];
      swprintf(text, 160, L"%ls (up to %d x %d)", profile->name, profile->maxWidth, profile->maxHeight);
      CodecAddItem(this, IDC_PROFILE_LIST, text, i);
    }
    CodecSelectData(this, IDC_PROFILE_LIST, xvid_ ? settings_->xvidProfile : settings_->divxProfile, 0);
    ComboResetContent(this, IDC_PROFILE_SOUND_CODEC);
    CodecAddItem(this, IDC_PROFILE_SOUND_CODEC, L"AC3", L_CODEC_AC3);
    ComboSetCurSel(this, IDC_PROFILE_SOUND_CODEC, 0);
    // AC3 is the only entry, so the list is shown but cannot be changed.
    DlgEnableItem(this, IDC_PROFILE_SOUND_CODEC, false);
    CodecFillNumbers(this, IDC_PROFILE_SOUND_BITRATE, kSoundRates,
                     xvid_ ? settings_->xvidAudioBitrateKbps : settings_->divxAudioBitrateKbps);
  }

 private:
  bool xvid_;
};

}  // namespace

bool RunProfileCodecDialog(HWND parent, LVideoOutputSettings* settings, bool xvid) {
  ProfileCodecDialog dialog(settings, xvid);
  return dialog.Run(parent);
}
