// "Windows Media Encoding Settings": video codec, bit rate and quality, and
// the sound codec and format of the Windows Media profile functions.
#include <commctrl.h>

#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogCombos.h"

namespace {

// These are in kbps, whereas the record holds bit/s; OnOK and Fill convert by 1000. The closing 0
// ends the table.
const int32_t kWmRates[] = {512, 1024, 2048, 4096, 8192, 16384, 0};
// Formats of a codec beyond this many are not listed, as the hook is given this capacity.
constexpr int kMaxWmFormats = 256;

// The slider and the quality edit mirror each other under syncing_, and formats_ is the buffer
// that FillFormats reuses for whichever sound codec is chosen.
class WindowsMediaCodecDialog : public ANCodecDialog {
 public:
  explicit WindowsMediaCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_WM", settings) {}
  ~WindowsMediaCodecDialog() override { delete[] formats_; }

  void OnCommand(UINT id, UINT code) override {
    ANCodecDialog::OnCommand(id, code);
    if (id == IDC_WM_SOUND_CODEC && code == CBN_SELCHANGE) {
      // The stored format index belongs to the codec chosen before, so a new codec starts from
      // index 0.
      FillFormats(static_cast<int>(CodecSelectedData(this, IDC_WM_SOUND_CODEC, 0)), 0);
    } else if (id == IDC_WM_QUALITY && code == EN_CHANGE && !syncing_) {
      BOOL read = FALSE;
      const UINT quality = GetDlgItemInt(Window(), IDC_WM_QUALITY, &read, FALSE);
      // While the edit is empty there is no number, and the slider stays where it was.
      if (read) {
        syncing_ = true;
        // A typed 250 puts the slider at 100. The edit keeps its text, but OnOK reads the slider,
        // so 100 is what gets stored.
        TrackbarSetPos(this, IDC_WM_QUALITY_SLIDER, quality > 100 ? 100 : static_cast<int>(quality));
        syncing_ = false;
      }
    }
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // lParam holds the handle of the control that scrolled, which keeps other scrolling controls
    // from writing into the quality edit.
    if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == GetDlgItem(Window(), IDC_WM_QUALITY_SLIDER) &&
        !syncing_) {
      // SetDlgItemInt raises EN_CHANGE before it returns; the flag stops OnCommand from setting
      // the slider back in the middle of a drag.
      syncing_ = true;
      SetDlgItemInt(Window(), IDC_WM_QUALITY, static_cast<UINT>(TrackbarGetPos(this, IDC_WM_QUALITY_SLIDER)), FALSE);
      syncing_ = false;
    }
    return ANCodecDialog::DialogProc(message, wParam, lParam);
  }

  bool OnOK() override {
    wchar_t text[260];
    CodecItemText(this, IDC_WM_BITRATE, text);
    int32_t bits = 0;
    // The one check that can refuse runs before the first field is written, so a refusal leaves
    // the settings whole.
    if (!Report(CheckWindowsMediaBitrate(text, IDC_WM_BITRATE, &bits))) return false;
    LVideoOutputSettings& s = *settings_;
    s.wmVideoBitrate = bits;
    s.wmVideoCodec = static_cast<int32_t>(CodecSelectedData(this, IDC_WM_VIDEO_CODEC, s.wmVideoCodec));
    int quality = TrackbarGetPos(this, IDC_WM_QUALITY_SLIDER);
    s.wmVideoQuality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    s.wmSoundCodecIndex = static_cast<int32_t>(CodecSelectedData(this, IDC_WM_SOUND_CODEC, s.wmSoundCodecIndex));
    s.wmSoundFormatIndex = static_cast<int32_t>(CodecSelectedData(this, IDC_WM_SOUND_FORMAT, s.wmSoundFormatIndex));
    return true;
  }

 protected:
  void Fill() override {
    const LVideoOutputSettings& s = *settings_;
    ComboResetContent(this, IDC_WM_VIDEO_CODEC);
    const uint32_t version = WindowsMediaRuntimeVersion();
    // A runtime below 8 leaves the list empty, 8 offers one codec, and 9 or later offers both. The
    // data values 0 and 1 are what is stored, not the list position.
    if (version >= 0x80000) CodecAddItem(this, IDC_WM_VIDEO_CODEC, L"Windows Media Video 8", 0);
    if (version >= 0x90000) CodecAddItem(this, IDC_WM_VIDEO_CODEC, L"Windows Media Video 9", 1);
    CodecSelectData(this, IDC_WM_VIDEO_CODEC, s.wmVideoCodec, 0);
    // Stored bit/s become kbps, raised to the 512 that the OK check demands: 500000 gives 500 and
    // is shown as 512.
    const int32_t kbps = s.wmVideoBitrate / 1000 < 512 ? 512 : s.wmVideoBitrate / 1000;
    CodecFillNumbers(this, IDC_WM_BITRATE, kWmRates, kbps);
    TrackbarSetRange(this, IDC_WM_QUALITY_SLIDER, 0, 100);
    syncing_ = true;
    TrackbarSetPos(this, IDC_WM_QUALITY_SLIDER, s.wmVideoQuality);
    SetDlgItemInt(Window(), IDC_WM_QUALITY, static_cast<UINT>(s.wmVideoQuality), FALSE);
    syncing_ = false;

    ComboResetContent(this, IDC_WM_SOUND_CODEC);
    ANCodecAudioTag codecs[32];
    const int count = CodecSourceHooks().windowsMediaAudioCodecs(codecs, 32);
    for (int i = 0; i < count; ++i) {
      // Only codecs with formats are offered.
      ANCodecAudioFormat probe[1];
      // Room for one format is enough, since only the count matters. Each entry carries i, so
      // codecs that are left out do not shift the stored index.
      if (CodecSourceHooks().windowsMediaAudioFormats(i, probe, 1) > 0)
        CodecAddItem(this, IDC_WM_SOUND_CODEC, codecs[i].name, i);
    }
    CodecSelectData(this, IDC_WM_SOUND_CODEC, s.wmSoundCodecIndex, 0);
    // The formats are read for the codec that ended up selected, which may differ from the stored
    // one, so this has to follow CodecSelectData.
    FillFormats(static_cast<int>(CodecSelectedData(this, IDC_WM_SOUND_CODEC, s.wmSoundCodecIndex)),
                s.wmSoundFormatIndex);
  }

 private:
  // The codec's formats above 4,000 Hz and of at least 1,000 bit/s, each
  // carrying its index in the codec's list.
  void FillFormats(int codecIndex, int32_t stored) {
    ComboResetContent(this, IDC_WM_SOUND_FORMAT);
    // Allocated at the first use and kept for later codec changes until the destructor frees it.
    // If that fails, the format list stays empty.
    if (!formats_) formats_ = new (std::nothrow) ANCodecAudioFormat[kMaxWmFormats];
    if (!formats_) return;
    const int count = CodecSourceHooks().windowsMediaAudioFormats(codecIndex, formats_, kMaxWmFormats);
    for (int i = 0; i < count; ++i) {
      WAVEFORMATEX wave;
      // The format is kept as raw bytes, so its header is copied out before its fields are read.
      memcpy(&wave, formats_[i].format, sizeof wave);
      // Bytes per second times 8 gives bit/s: 125 passes as exactly 1000, 124 does not. A rate of
      // exactly 4000 Hz is left out.
      if (wave.nSamplesPerSec > 4000 && wave.nAvgBytesPerSec * 8 >= 1000)
        CodecAddItem(this, IDC_WM_SOUND_FORMAT, formats_[i].name, i);
    }
    CodecSelectData(this, IDC_WM_SOUND_FORMAT, stored, 0);
  }

  bool syncing_ = false;
  ANCodecAudioFormat* formats_ = nullptr;
};

}  // namespace

bool RunWindowsMediaCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  WindowsMediaCodecDialog dialog(settings);
  return dialog.Run(parent);
}
