// "DVD Bitrate Settings": the video bit rate of a movie DVD, fitted to the
// disc or set by hand (average and maximum), and the sound's bit rate.
#include <cwchar>

#include "ANExportWizardPages.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"

namespace {
// These rates are only suggestions: both video combos also let the user type a number, and OnOK
// parses whatever text stands there.
const wchar_t* const kVideoRates[] = {L"9000", L"4000", L"2520", L"1150"};
// Kept as numbers so that OnInitDialog can compare them with the stored rate. An entry's index
// here is also its index in the audio combo.
const int32_t kAudioRates[] = {96, 112, 128, 160, 192, 224, 256, 320, 384};
}  // namespace

DvdBitrateDialog::DvdBitrateDialog(const ANDvdBitrates& rates) : rates_(rates) {}

bool DvdBitrateDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 250, 130); }

void DvdBitrateDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"DVD Bitrate Settings");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Button", L"Calculate bitrate automatically to fit your video on a DVD disk",
                     AN_DVD_RATE_AUTO, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0);
  DlgMoveItemDlgUnits(this, AN_DVD_RATE_AUTO, 10, 8, 230, 10);
  CreateChildControl(this, L"Button", L"Setup the bitrate manually", AN_DVD_RATE_MANUAL,
                     child | WS_TABSTOP | BS_AUTORADIOBUTTON, 0);
  DlgMoveItemDlgUnits(this, AN_DVD_RATE_MANUAL, 10, 21, 230, 10);
  // The group box and the labels take ids counting down from 0xFFFF, which lets
  // DlgMoveItemDlgUnits find each one to place it.
  CreateChildControl(this, L"Button", L"Video Bitrate", 0xFFFF, child | BS_GROUPBOX, 0);
  DlgMoveItemDlgUnits(this, 0xFFFF, 10, 34, 230, 46);
  struct Row {
    UINT label, combo;
    const wchar_t* text;
    int32_t value;
    int y;
  };
  const Row rows[] = {{0xFFFE, AN_DVD_RATE_AVERAGE, L"Average bitrate (kbits per second):", rates_.averageKbps, 46},
                      {0xFFFD, AN_DVD_RATE_MAXIMUM, L"Maximum bitrate (kbits per second):", rates_.maximumKbps, 62}};
  for (const Row& r : rows) {
    CreateChildControl(this, L"Static", r.text, r.label, child, 0);
    DlgMoveItemDlgUnits(this, r.label, 18, r.y + 2, 140, 10);
    const HWND combo =
        CreateChildControl(this, L"ComboBox", L"", r.combo, child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWN | WS_VSCROLL, 0);
    DlgMoveItemDlgUnits(this, r.combo, 165, r.y, 65, 80);
    for (const wchar_t* rate : kVideoRates) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(rate));
    wchar_t text[32];
    // The rate is set as plain text, not as a selection, so a stored rate outside kVideoRates, say
    // 6000, still shows.
    FormatTextW(text, 32, L"%d", int(r.value));
    SetWindowTextW(combo, text);
  }
  CreateChildControl(this, L"Static", L"Audio bitrate (kbits per second):", 0xFFFC, child, 0);
  DlgMoveItemDlgUnits(this, 0xFFFC, 10, 88, 150, 10);
  const HWND audio = CreateChildControl(this, L"ComboBox", L"", AN_DVD_RATE_AUDIO,
                                        child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 0);
  DlgMoveItemDlgUnits(this, AN_DVD_RATE_AUDIO, 165, 86, 65, 120);
  // A stored rate that isn't in the list leaves index 0 selected: 100 would show as 96, and OK
  // would then store 96.
  int selected = 0;
  for (int i = 0; i < int(sizeof(kAudioRates) / sizeof(kAudioRates[0])); ++i) {
    wchar_t text[16];
    FormatTextW(text, 16, L"%d", int(kAudioRates[i]));
    SendMessageW(audio, CB_ADDSTRING, 0, LPARAM(text));
    if (kAudioRates[i] == rates_.audioKbps) selected = i;
  }
  SendMessageW(audio, CB_SETCURSEL, selected, 0);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 80, 108, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 135, 108, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 190, 108, 50, 14);
  // Checks one button and clears the others in the id range, so no unrelated radio button may get
  // an id between these two.
  CheckRadioButton(Window(), AN_DVD_RATE_AUTO, AN_DVD_RATE_MANUAL,
                   rates_.automatic ? AN_DVD_RATE_AUTO : AN_DVD_RATE_MANUAL);
  // Reads the radio buttons, so it has to come after CheckRadioButton.
  EnableRateFields();
  CentreOnParent();
}

// The average and maximum combos are enabled only in manual mode; the audio combo stays usable in
// both modes.
void DvdBitrateDialog::EnableRateFields() {
  const bool manual = IsDlgButtonChecked(Window(), AN_DVD_RATE_MANUAL) == BST_CHECKED;
  EnableWindow(GetDlgItem(Window(), AN_DVD_RATE_AVERAGE), manual);
  EnableWindow(GetDlgItem(Window(), AN_DVD_RATE_MAXIMUM), manual);
}

void DvdBitrateDialog::OnCommand(UINT id, UINT code) {
  if ((id == AN_DVD_RATE_AUTO || id == AN_DVD_RATE_MANUAL) && code == BN_CLICKED) EnableRateFields();
  if (id == IDHELP) OnHelp();
}

// Copies the controls back into rates_, the same member that OnInitDialog filled them from.
// Nothing is written to it before OK, so cancelling leaves the rates as they were.
bool DvdBitrateDialog::OnOK() {
  wchar_t average[32] = {}, maximum[32] = {}, audio[16] = {};
  GetDlgItemTextW(Window(), AN_DVD_RATE_AVERAGE, average, 32);
  GetDlgItemTextW(Window(), AN_DVD_RATE_MAXIMUM, maximum, 32);
  GetDlgItemTextW(Window(), AN_DVD_RATE_AUDIO, audio, 16);
  rates_.automatic = IsDlgButtonChecked(Window(), AN_DVD_RATE_AUTO) == BST_CHECKED;
  // wcstol stops at the first character that isn't part of a number: "5000 kb" gives 5000, and
  // text with no number in front gives 0.
  rates_.averageKbps = int32_t(wcstol(average, nullptr, 10));
  rates_.maximumKbps = int32_t(wcstol(maximum, nullptr, 10));
  // Runs in automatic mode too, because the disabled combos still hold their text. Both rates go
  // in by address, so they can be adjusted as a pair.
  ClampDvdBitrates(&rates_.averageKbps, &rates_.maximumKbps);
  const int32_t sound = int32_t(wcstol(audio, nullptr, 10));
  // Empty text parses as 0, and the earlier audio rate is then kept.
  if (sound > 0) rates_.audioKbps = sound;
  return true;
}

void DvdBitrateDialog::OnHelp() { OpenHelpTopic(L"dvdbitratesettings"); }
