// The "Raw Encoder Options" dialog and its VOX variant: the format, sample
// rate and channels of a headerless file, made from a template in memory.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

#include "audio/LRawAudio.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LDialog.h"
#include "ui/window/LDialogTemplate.h"

namespace {

// The template assigns these ids and the handlers look the controls up by them, while OK, Cancel
// and Help carry the system ids.
enum : UINT {
  kFormatList = 101,
  kFormatLabel = 102,
  kRateList = 103,
  kRateLabel = 104,
  kChannelList = 105,
  kChannelLabel = 106,
  kRestoreDefaults = 108,
};

// These are only suggestions: the box is editable, and OnOK parses its text instead of using the
// list index.
const wchar_t* const kRateChoices[] = {L"Match Source", L"6000 Hz",  L"8000 Hz",  L"11025 Hz",  L"16000 Hz",
                                 L"22050 Hz",     L"24000 Hz", L"32000 Hz", L"44100 Hz",  L"48000 Hz",
                                 L"64000 Hz",     L"88200 Hz", L"96000 Hz", L"176400 Hz", L"192000 Hz"};
// A position in this list is the layout number LayoutOfChannelCount and ChannelCountOfLayout deal
// in, with 0 for matching the source, so the order must agree with them.
const wchar_t* const kLayouts[] = {L"Match Source", L"Mono", L"Stereo", L"5.1", L"7.1"};

// The limits are spelled out here, but OnOK tests L_RAW_RATE_MIN and L_RAW_RATE_MAX, so a change
// to those has to be repeated in this text.
constexpr wchar_t kRateRefused[] = L"Please select a sample rate between 6000 and 196000.";

// Works on the caller's settings by reference and writes to them only in OnOK, so cancelling
// leaves them as they were. The section pointer is kept as given and must outlive the dialog.
class LRawAudioDialog : public LDialog {
 public:
  LRawAudioDialog(LRawAudioSettings& settings, const wchar_t* section, bool vox)
      : settings_(settings),
        section_(section),
        vox_(vox) {}

  void OnInitDialog() override {
    const HWND window = Window();
    // Names go in by codec number and the list is not sorted, so a list index is also the codec
    // number.
    for (int codec = 0; codec < L_RAW_CODEC_COUNT; ++codec)
      SendDlgItemMessageW(window, kFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RawAudioCodecName(codec)));
    for (const wchar_t* rate : kRateChoices)
      SendDlgItemMessageW(window, kRateList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate));
    for (const wchar_t* layout : kLayouts)
      SendDlgItemMessageW(window, kChannelList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(layout));

    // A stored codec outside the table falls back to entry 0, because CB_SETCURSEL with an index
    // past the end would leave nothing selected.
    const int32_t codec = settings_.codec >= 0 && settings_.codec < L_RAW_CODEC_COUNT ? settings_.codec : 0;
    SendDlgItemMessageW(window, kFormatList, CB_SETCURSEL, WPARAM(codec), 0);
    // The rate is set as text, not as a selection, so a stored rate that is not in the list, say
    // 12345, still shows as "12345 Hz".
    if (settings_.matchSourceSampleRate || settings_.sampleRate == 0) {
      SetDlgItemTextW(window, kRateList, L"Match Source");
    } else {
      wchar_t text[32];
      swprintf(text, 32, L"%d%ls", settings_.sampleRate, L" Hz");
      SetDlgItemTextW(window, kRateList, text);
    }
    const int layout = settings_.matchSourceChannels ? 0 : LayoutOfChannelCount(settings_.channels);
    SendDlgItemMessageW(window, kChannelList, CB_SETCURSEL, WPARAM(layout), 0);
  }

  void OnCommand(UINT id, UINT code) override {
    if (id == kRestoreDefaults && code == BN_CLICKED) RestoreDefaults();
  }

  void OnHelp() override { OpenHelpTopic(L"10259"); }

  bool OnOK() override {
    const HWND window = Window();
    wchar_t text[64] = {};
    GetDlgItemTextW(window, kRateList, text, 64);
    const int32_t rate = ParseRawAudioRateText(text);
    // A rate of 0 stands for matching the source, so it skips the range check.
    if (rate != 0 && (rate < L_RAW_RATE_MIN || rate > L_RAW_RATE_MAX)) {
      DlgShowBalloonTip(this, kRateList, kRateRefused, L_BALLOON_ICON_ERROR, nullptr);
      return false;
    }
    // Changes go to a copy that starts from the current settings: fields without a control
    // survive, and a matched rate or channel count keeps its last explicit value.
    LRawAudioSettings chosen = settings_;
    const LRESULT format = SendDlgItemMessageW(window, kFormatList, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected; the earlier codec then stays.
    if (format >= 0 && format < L_RAW_CODEC_COUNT) chosen.codec = int32_t(format);
    if (rate == 0) {
      chosen.matchSourceSampleRate = true;
    } else {
      chosen.matchSourceSampleRate = false;
      chosen.sampleRate = rate;
    }
    const LRESULT layout = SendDlgItemMessageW(window, kChannelList, CB_GETCURSEL, 0, 0);
    // Both entry 0 and -1 for no selection mean matching the source.
    if (layout <= 0) {
      chosen.matchSourceChannels = true;
    } else {
      chosen.matchSourceChannels = false;
      chosen.channels = uint8_t(ChannelCountOfLayout(int(layout)));
    }
    settings_ = chosen;
    SaveRawAudioSettings(section_, settings_);
    return true;
  }

 private:
  // Touches only the controls; nothing is stored until OK. VOX goes to the first format and
  // stereo, the raw dialog to PCM16_LE and the source's channels.
  void RestoreDefaults() {
    const HWND window = Window();
    SendDlgItemMessageW(window, kFormatList, CB_SETCURSEL, vox_ ? 0 : L_RAW_CODEC_PCM16_LE, 0);
    SendDlgItemMessageW(window, kRateList, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(window, kChannelList, CB_SETCURSEL, vox_ ? WPARAM(LayoutOfChannelCount(2)) : 0, 0);
  }

  LRawAudioSettings& settings_;
  const wchar_t* section_;
  bool vox_;
};

// Three rows of a label and a list, then the Restore Defaults button, then
// OK, Cancel and Help; dialog units.
bool RunRawAudioDialog(LRawAudioSettings& settings, HWND parent, const wchar_t* title, const wchar_t* section,
                       bool vox) {
  const LDialogTemplateWriter::Font font = {uint16_t(GetDialogFontSize()), 0, 0, 0, L"MS Shell Dlg 2"};
  LDialogTemplateWriter writer(false, DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0,
                               0, 222, 104, nullptr, nullptr, title, &font);
  const DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
  const DWORD list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL;
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  writer.AddItem(label, 0, 7, 9, 50, 8, kFormatLabel, L"STATIC", L"Format:");
  // For a combo box the height includes the dropped list, hence 140 units in a row only 18 high.
  writer.AddItem(list | CBS_DROPDOWNLIST, 0, 62, 7, 153, 140, kFormatList, L"COMBOBOX", L"");
  writer.AddItem(label, 0, 7, 27, 50, 8, kRateLabel, L"STATIC", L"Sample rate:");
  writer.AddItem(list | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 62, 25, 153, 160, kRateList, L"COMBOBOX", L"");
  writer.AddItem(label, 0, 7, 45, 50, 8, kChannelLabel, L"STATIC", L"Channels:");
  writer.AddItem(list | CBS_DROPDOWNLIST, 0, 62, 43, 153, 100, kChannelList, L"COMBOBOX", L"");
  writer.AddItem(button | BS_PUSHBUTTON, 0, 62, 63, 80, 14, kRestoreDefaults, L"BUTTON", L"Restore Defaults");
  writer.AddItem(button | BS_DEFPUSHBUTTON, 0, 51, 83, 50, 14, IDOK, L"BUTTON", L"OK");
  writer.AddItem(button | BS_PUSHBUTTON, 0, 108, 83, 50, 14, IDCANCEL, L"BUTTON", L"Cancel");
  writer.AddItem(button | BS_PUSHBUTTON, 0, 165, 83, 50, 14, IDHELP, L"BUTTON", L"Help");

  LRawAudioDialog dialog(settings, section, vox);
  DisableDarkTheme(&dialog);
  // The call is modal, so the template bytes and the dialog object on this stack frame stay alive
  // for as long as the window uses them.
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(writer.Bytes().data()), parent,
                                                 &SharedDialogProc, reinterpret_cast<LPARAM>(&dialog));
  // Failure to create the dialog gives -1, which a plain truth test would take for OK.
  return result == 1;
}

}  // namespace

bool AskRawAudioSettings(LRawAudioSettings& settings, HWND parent) {
  return RunRawAudioDialog(settings, parent, L"Raw Encoder Options", kRawAudioSection, false);
}

bool AskVoxAudioSettings(LRawAudioSettings& settings, HWND parent) {
  return RunRawAudioDialog(settings, parent, L"Vox Encoder Options", kVoxAudioSection, true);
}
