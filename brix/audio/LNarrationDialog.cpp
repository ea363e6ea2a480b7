/*
 * Runs a modal dialog that records sound from a chosen capture device into a new .wav file and
 * hands the file's path to the parent window. Settings fill the controls at the start and are
 * written back on closing. Starting a recording checks the name and folder, picks an unused path,
 * opens a file sink there and gives it to the recorder, which reports back through the OnRecord
 * callbacks. An open sink with an idle recorder means paused, so the buttons, the locked settings
 * and the choice between resuming and starting anew all follow from those two states.
 */
#include "audio/LNarrationDialog.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>

#include "audio/LWavFile.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LDBEdit.h"
#include "ui/dialogs/LLevelMeter.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LMessageBoxes.h"

// Fills the name box when no name is stored, and replaces a blank name on saving or an unusable
// one on recording.
const wchar_t kNarrationDefaultName[] = L"My Audio";

namespace {

const wchar_t kDialogSection[] = L"RecordAudioDialog";
const wchar_t kNameValue[] = L"AudioFileName";
const wchar_t kFolderValue[] = L"SaveToFolder";
const wchar_t kUnableToStart[] =
    L"Unable to start recording. Make sure you have your microphone (or other audio capture device) plugged in.";
// 216,000,000 ms is 60 hours. Both calls to Start pass it.
constexpr int32_t kNoLimitSilenceMs = 216000000;

// The controls in one column, in dialog units: id, class, text, style, x,
// y, width, height.
struct LNarrationDialogItem {
  UINT id;
  const wchar_t* windowClass;
  const wchar_t* text;
  DWORD style;
  short x, y, cx, cy;
};

const DWORD kChild = WS_CHILD | WS_VISIBLE;
// Windows are created in this order, which is also the tab order; the meter and the dB edit are
// made later and so come after them. A combo box's height includes its dropped list, hence 100
// units in a much shorter row. OK lacks WS_VISIBLE, so the user sees just Close.
const LNarrationDialogItem kItems[] = {
    {L_NARRATION_RECORD, L"BUTTON", L"Record", kChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 7, 26, 22},
    {L_NARRATION_PAUSE, L"BUTTON", L"Pause", kChild | WS_TABSTOP | BS_PUSHBUTTON, 36, 7, 26, 22},
    {L_NARRATION_STOP, L"BUTTON", L"Stop", kChild | WS_TABSTOP | BS_PUSHBUTTON, 65, 7, 26, 22},
    {L_NARRATION_TIME, L"STATIC", L"", kChild | SS_RIGHT | SS_CENTERIMAGE, 100, 7, 113, 22},
    {L_NARRATION_DEVICE_LABEL, L"STATIC", L"Capture from:", kChild, 7, 52, 206, 9},
    {L_NARRATION_DEVICE, L"COMBOBOX", L"", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 7, 62, 206, 100},
    {L_NARRATION_LINE_LABEL, L"STATIC", L"Input Channel:", kChild, 7, 80, 206, 9},
    {L_NARRATION_LINE, L"COMBOBOX", L"", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 7, 90, 206, 100},
    {L_NARRATION_MIXER, L"BUTTON", L"Windows Record Mixer...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 108, 110, 14},
    {L_NARRATION_NAME_LABEL, L"STATIC", L"Audio filename:", kChild, 7, 128, 206, 9},
    {L_NARRATION_NAME, L"EDIT", L"", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 7, 138, 206, 13},
    {L_NARRATION_FOLDER_LABEL, L"STATIC", L"Save to:", kChild, 7, 156, 206, 9},
    {L_NARRATION_FOLDER, L"EDIT", L"", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 7, 166, 180, 13},
    {L_NARRATION_BROWSE, L"BUTTON", L"...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 190, 166, 23, 13},
    {L_NARRATION_NOTE, L"STATIC", L"", kChild, 7, 184, 206, 9},
    {IDOK, L"BUTTON", L"OK", WS_CHILD | BS_PUSHBUTTON, 109, 198, 50, 14},
    {IDCANCEL, L"BUTTON", L"Close", kChild | WS_TABSTOP | BS_PUSHBUTTON, 163, 198, 50, 14},
};
// The meter and the dB edit take the places between.
const RECT kMeterRect = {7, 33, 213, 47};
// The same rows as the mixer button, y 108 to 122. ShowLineControls shows one of the two and hides
// the other, so moving one means moving both.
const RECT kVolumeRect = {7, 108, 213, 122};
// The lowest and rightmost controls end at 213 across and 212 down; 7 units of margin give 220 by
// 219.
constexpr int kDialogWidth = 220, kDialogHeight = 219;

const struct {
  UINT id;
  const wchar_t* text;
} kTips[] = {
    {L_NARRATION_RECORD, L"Record"},
    {L_NARRATION_PAUSE, L"Pause"},
    {L_NARRATION_STOP, L"Stop"},
    {L_NARRATION_DEVICE, L"Audio capture device"},
    {L_NARRATION_LINE, L"Input channel. Default is Windows Record Mixer"},
    {L_NARRATION_MIXER, L"Adjust audio settings in Windows Record Mixer"},
    {L_NARRATION_VOLUME, L"Drag the gray bar to adjust volume. The default setting is 0dB"},
    {L_NARRATION_NAME, L"Narration filename"},
    {L_NARRATION_FOLDER, L"Folder to store narration files"},
    {L_NARRATION_BROWSE, L"Select folder"},
};

// Copies the text without leading and trailing spaces, so "  Take 1 " becomes "Take 1". Tabs and
// inner spaces stay. The output must hold 260 characters, and text of nothing but spaces gives an
// empty string.
void TrimSpaces(const wchar_t* text, wchar_t* out260) {
  while (*text == L' ') ++text;
  wcsncpy(out260, text, 259);
  // wcsncpy writes no terminator when the source fills the whole count, so the last element is set
  // by hand.
  out260[259] = 0;
  size_t n = wcslen(out260);
  while (n && out260[n - 1] == L' ') out260[--n] = 0;
}

// Wine's ntdll exports wine_get_version, which the ntdll of Windows does not have, so finding the
// export is the test.
bool IsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool IsVistaOrLater() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  // The mask makes the check "major version at least 6", Vista's number. The minor version and
  // service pack are left out of the comparison.
  const DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION, mask) != FALSE;
}

// Asks with the buttons "Use Default" and "Cancel": true for "Use Default".
bool AskUseDefault(HWND parent, const wchar_t* text, const wchar_t* caption) {
  const TASKDIALOG_BUTTON buttons[] = {{IDOK, L"Use Default"}, {IDCANCEL, L"Cancel"}};
  return ShowChoiceMessage(parent, text, caption, buttons, 2, TD_WARNING_ICON, MB_OKCANCEL | MB_ICONWARNING, IDOK) ==
         IDOK;
}

}  // namespace

// Tries the music folder first, then the user's documents folder. If both fail the buffer is left
// empty, which MakeNarrationPath refuses. The buffer must hold 260 characters.
void GetDefaultNarrationFolder(wchar_t* folder260) {
  folder260[0] = 0;
  if (GetMusicFolder(folder260) && folder260[0]) return;
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder260))) folder260[0] = 0;
}

// Finds a path that does not exist yet by trying the plain name, then " - 0001" up to " - 9999".
// With Take.wav already in C:\Music, the result is C:\Music\Take - 0001.wav. It returns false with
// an empty path when the folder or name is empty, the path is too long or all 10,000 candidates
// are taken. The file is not created here.
bool MakeNarrationPath(const wchar_t* folder, const wchar_t* name, wchar_t* path260) {
  path260[0] = 0;
  if (!folder[0] || !name[0]) return false;
  const size_t folderLength = wcslen(folder);
  const bool hasSeparator = folder[folderLength - 1] == L'\\';
  for (int n = 0; n < 10000; ++n) {
    // A path that does not fit is refused, never cut short (the CRT's
    // swprintf cuts without saying so).
    wchar_t suffix[16] = L"";
    if (n) swprintf(suffix, 16, L" - %04d", n);
    // The 4 is for ".wav". For C:\Music and Take the sum is 8 + 1 + 4 + 0 + 4 = 17. At most 259
    // fits, as the terminator needs the last place.
    const size_t length = folderLength + (hasSeparator ? 0 : 1) + wcslen(name) + wcslen(suffix) + 4;
    if (length >= 260) {
      path260[0] = 0;
      return false;
    }
    swprintf(path260, 260, L"%ls%ls%ls%ls.wav", folder, hasSeparator ? L"" : L"\\", name, suffix);
    if (!PathExists(path260)) return true;
  }
  path260[0] = 0;
  return false;
}

// Writes hours:minutes:seconds.milliseconds, with padding on all but the hours: 3723045 ms gives
// 1:02:03.045. Negative times count as zero.
void FormatRecordedTime(int32_t ms, wchar_t* text, size_t size) {
  if (ms < 0) ms = 0;
  const long hours = long(ms / 3600000), minutes = long(ms / 60000 % 60);
  swprintf(text, size, L"%ld:%.2ld:%.2d.%.3d", hours, minutes, int(ms / 1000 % 60), int(ms % 1000));
}

// The recorder gets this object to call back. The dB edit's window class has to be registered
// before OnInitDialog creates a window of it.
LNarrationDialog::LNarrationDialog() : recorder_(this, 0) { RegisterDBEditClass(); }

LNarrationDialog::~LNarrationDialog() {
  // The recorder stops before the dialog lets go of the sink it was writing to.
  recorder_.Stop();
  sink_.Reset();
  // ES_CONTINUOUS alone withdraws the earlier request to keep the system awake, which would
  // otherwise last as long as the thread.
  if (awake_) SetThreadExecutionState(ES_CONTINUOUS);
  for (HBITMAP& picture : pictures_)
    if (picture) DeleteObject(picture);
  delete meter_;
}

bool LNarrationDialog::RunModal(HWND parent) {
  // Kept because StopRecording sends the finished file's path to this window.
  parent_ = parent;
  return RunModalTemplateDlu(this, parent, kDialogWidth, kDialogHeight);
}

void LNarrationDialog::OnInitDialog() {
  HWND dialog = Window();
  SetTitle(L"My Audio");
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  // Takes the rectangle by value because MapDialogRect overwrites it with pixels. Those depend on
  // the dialog's font, so the controls are created at 1 by 1 and sized here.
  auto place = [&](HWND control, RECT units) {
    MapDialogRect(dialog, &units);
    MoveWindow(control, units.left, units.top, units.right - units.left, units.bottom - units.top, FALSE);
    SendMessageW(control, WM_SETFONT, WPARAM(font), FALSE);
  };
  for (const LNarrationDialogItem& item : kItems) {
    HWND control = CreateWindowExW(0, item.windowClass, item.text, item.style, 0, 0, 1, 1, dialog,
                                   reinterpret_cast<HMENU>(UINT_PTR(item.id)), nullptr, nullptr);
    if (control) place(control, RECT{item.x, item.y, LONG(item.x + item.cx), LONG(item.y + item.cy)});
  }
  // The meter's object registers the window class its window is made of.
  meter_ = new LLevelMeter();
  HWND meterWindow = CreateWindowExW(0, kCustomWindowClass, L"", kChild, 0, 0, 1, 1, dialog,
                                     reinterpret_cast<HMENU>(UINT_PTR(L_NARRATION_METER)), nullptr, nullptr);
  if (meterWindow) {
    place(meterWindow, kMeterRect);
    meter_->Attach(this, L_NARRATION_METER);
  }
  RECT volume = kVolumeRect;
  MapDialogRect(dialog, &volume);
  CreateDBEdit(dialog, L_NARRATION_VOLUME, volume.left, volume.top, volume.right - volume.left,
               volume.bottom - volume.top);

  // The pictures of the buttons, at the buttons' size; a button whose
  // picture is missing keeps its text.
  const int pictureIds[3] = {L_NARRATION_RECORD_PICTURE, L_NARRATION_PAUSE_PICTURE, L_NARRATION_STOP_PICTURE};
  const UINT buttonIds[3] = {L_NARRATION_RECORD, L_NARRATION_PAUSE, L_NARRATION_STOP};
  for (int i = 0; i < 3; ++i) {
    RECT r = {};
    GetClientRect(GetDlgItem(dialog, buttonIds[i]), &r);
    // The picture is square: the button's shorter side less 6 pixels, so a client area of 40 by 28
    // gives 22.
    const int side = std::min(r.right, r.bottom) - 6;
    LBitmap picture;
    if (side > 0 && picture.LoadRcdataImage(MAKEINTRESOURCEW(pictureIds[i]), side, side))
      DlgSetButtonBitmap(this, &picture, buttonIds[i]);
  }
  for (const auto& tip : kTips) DlgAddItemTooltip(this, &tips_, tip.id, tip.text);

  wchar_t timeText[260];
  // This text stands in the time field until the first OnRecordTime replaces it.
  ReadSetting(L"Settings", L"TimeFormat", L"0:00:00.0", timeText);
  SetDlgItemTextW(dialog, L_NARRATION_TIME, timeText);

  HWND dbEdit = GetDlgItem(dialog, L_NARRATION_VOLUME);
  SetDBEditValue(dbEdit, ReadRecordVolumeSetting());

  LoadRecordDeviceSetting(&device_);
  // The order matters: the input lines belong to the device, the stored line can be selected once
  // its list is filled, and ShowLineControls reads that selection. A stored line beyond the end of
  // the list leaves nothing selected, which counts as the mixer.
  FillCaptureDeviceList(dialog, L_NARRATION_DEVICE, device_.deviceIndex);
  FillInputLineList(dialog, L_NARRATION_LINE, device_.deviceIndex);
  SendDlgItemMessageW(dialog, L_NARRATION_LINE, CB_SETCURSEL, WPARAM(device_.inputLine), 0);
  ShowLineControls();

  wchar_t text[260];
  ReadSetting(kDialogSection, kNameValue, kNarrationDefaultName, text);
  SetDlgItemTextW(dialog, L_NARRATION_NAME, text);
  wchar_t folder[260];
  // Serves as the fallback for ReadSetting when no folder has been stored.
  GetDefaultNarrationFolder(folder);
  ReadSetting(kDialogSection, kFolderValue, folder, text);
  SetDlgItemTextW(dialog, L_NARRATION_FOLDER, text);

  for (int i = 0; i < 256; ++i) levels_[i] = -127;
  if (meter_) meter_->SetLevels(levels_, 2);
  CentreOnParent();
  UpdateControls();
}

void LNarrationDialog::OnDestroy() {
  // The meter lets go of its window while the window still exists.
  delete meter_;
  // The recorder's callbacks test this pointer before using the meter, and the destructor's delete
  // does nothing on null.
  meter_ = nullptr;
}

void LNarrationDialog::OnHelp() { OpenHelpTopic(L"content_recordaudio"); }

bool LNarrationDialog::OnCancel() {
  // A paused recording is idle but still has its file open, hence the second test. Closing in
  // either state finishes the file and passes it to the parent, so the recording is kept.
  if (!recorder_.IsIdle() || HasOpenFile()) StopRecording();
  SaveSettings();
  return true;
}

// Reads everything from the controls, so it has to run while the window exists.
void LNarrationDialog::SaveSettings() {
  HWND dialog = Window();
  LRecordDeviceRecord record;
  record.deviceIndex = int32_t(SendDlgItemMessageW(dialog, L_NARRATION_DEVICE, CB_GETCURSEL, 0, 0));
  record.inputLine = int32_t(SendDlgItemMessageW(dialog, L_NARRATION_LINE, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL returns -1 when nothing is selected; that is stored as the first entry.
  if (record.deviceIndex < 0) record.deviceIndex = 0;
  if (record.inputLine < 0) record.inputLine = 0;
  SaveRecordDeviceSetting(record);
  WriteRecordVolumeSetting(DBEditValue(GetDlgItem(dialog, L_NARRATION_VOLUME)));
  wchar_t text[260] = {}, name[260];
  GetDlgItemTextW(dialog, L_NARRATION_FOLDER, text, 260);
  WriteSetting(kDialogSection, kFolderValue, text);
  GetDlgItemTextW(dialog, L_NARRATION_NAME, text, 260);
  TrimSpaces(text, name);
  WriteSetting(kDialogSection, kNameValue, name[0] ? name : kNarrationDefaultName);
}

void LNarrationDialog::ShowLineControls() {
  // Index 0 is the Windows mixer entry, and -1 means no selection. In both cases the level is set
  // in the mixer, so its button takes the place of the dB edit.
  const bool mixer = SendDlgItemMessageW(Window(), L_NARRATION_LINE, CB_GETCURSEL, 0, 0) <= 0;
  ShowWindow(GetDlgItem(Window(), L_NARRATION_MIXER), mixer ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(Window(), L_NARRATION_VOLUME), mixer ? SW_HIDE : SW_SHOW);
}

void LNarrationDialog::SetButtonTip(UINT id, const wchar_t* text) {
  DlgUpdateTooltipWithShortcut(this, &tips_, id, text, nullptr, 0);
}

void LNarrationDialog::OnCommand(UINT id, UINT notificationCode) {
  HWND dialog = Window();
  switch (id) {
    case L_NARRATION_RECORD: Record(); break;
    case L_NARRATION_PAUSE: Pause(); break;
    case L_NARRATION_STOP: StopRecording(); break;
    case L_NARRATION_DEVICE:
      if (notificationCode == CBN_SELCHANGE) {
        FillInputLineList(dialog, L_NARRATION_LINE,
                          int32_t(SendDlgItemMessageW(dialog, L_NARRATION_DEVICE, CB_GETCURSEL, 0, 0)));
        ShowLineControls();
      }
      break;
    case L_NARRATION_LINE:
      if (notificationCode == CBN_SELCHANGE) ShowLineControls();
      break;
    case L_NARRATION_MIXER:
      // From Vista on, recording levels are on the second tab of the Sound control panel (",,1"
      // counts from 0). Older Windows has the sndvol32 program, and Wine takes that branch too.
      if (IsVistaOrLater() && !IsUnderWine())
        ShellExecuteW(dialog, nullptr, L"control.exe", L"mmsys.cpl,,1", nullptr, SW_SHOWNORMAL);
      else
        ShellExecuteW(dialog, nullptr, L"sndvol32.exe", L"/rec", nullptr, SW_SHOWNORMAL);
      break;
    case L_NARRATION_VOLUME:
      if (notificationCode == L_DBEDIT_CHANGED) {
        // The device goes first, as in Record, so that the volume applies to the device and line
        // now selected in the lists.
        recorder_.SetDevice(
            MakeRecordDeviceRecord(int32_t(SendDlgItemMessageW(dialog, L_NARRATION_DEVICE, CB_GETCURSEL, 0, 0)),
                                   int32_t(SendDlgItemMessageW(dialog, L_NARRATION_LINE, CB_GETCURSEL, 0, 0))));
        recorder_.SetRecordVolume(DBEditValue(GetDlgItem(dialog, L_NARRATION_VOLUME)));
      }
      break;
    case L_NARRATION_BROWSE: {
      wchar_t folder[260] = {};
      GetDlgItemTextW(dialog, L_NARRATION_FOLDER, folder, 260);
      if (ChooseFolder(dialog, folder, L"Select a location to save your narrations:", nullptr))
        SetDlgItemTextW(dialog, L_NARRATION_FOLDER, folder);
      break;
    }
    // Returns without UpdateControls, which moves the focus to a button. Change messages from the
    // name and folder edits come this way, and typing there would otherwise lose the focus.
    default: return;
  }
  UpdateControls();
}

// Turns the name and folder edits into path_, offering defaults for unusable entries and writing
// corrections back to the edits so that the user sees what is used. Declining a default puts the
// focus on the edit concerned and returns false.
bool LNarrationDialog::BuildPath() {
  HWND dialog = Window();
  wchar_t text[260] = {}, name[260] = {}, fixed[260] = {}, folder[260] = {};
  GetDlgItemTextW(dialog, L_NARRATION_NAME, text, 260);
  TrimSpaces(text, name);
  if (!name[0] || !MakeValidFileName(name, fixed) || !fixed[0]) {
    if (!AskUseDefault(dialog, L"Invalid filename specified.\nDo you want to use default name instead?",
                       L"Invalid Filename")) {
      SetFocus(GetDlgItem(dialog, L_NARRATION_NAME));
      return false;
    }
    wcscpy(fixed, kNarrationDefaultName);
  }
  if (wcscmp(fixed, text)) SetDlgItemTextW(dialog, L_NARRATION_NAME, fixed);

  GetDlgItemTextW(dialog, L_NARRATION_FOLDER, text, 260);
  TrimSpaces(text, folder);
  // A missing folder is created, with its parents. The last test confirms that a folder is really
  // there afterwards.
  if (!folder[0] || (!IsFolder(folder) && !CreateFolderTree(folder)) || !IsFolder(folder)) {
    wchar_t question[600];
    swprintf(question, 600, L"Could not write to folder:\n%ls\nDo you want to use default folder instead?", folder);
    if (!AskUseDefault(dialog, question, L"Invalid Folder")) {
      SetFocus(GetDlgItem(dialog, L_NARRATION_FOLDER));
      return false;
    }
    GetDefaultNarrationFolder(folder);
    SetDlgItemTextW(dialog, L_NARRATION_FOLDER, folder);
    if (folder[0] && !IsFolder(folder)) CreateFolderTree(folder);
  }
  return MakeNarrationPath(folder, fixed, path_);
}

// Starts a new recording, or resumes when a file is still open. Resuming skips the path, device
// and volume steps, since UpdateControls keeps those settings locked while the file is open.
void LNarrationDialog::Record() {
  HWND dialog = Window();
  if (HasOpenFile()) {
    // After Pause: the recording continues at the end of the file.
    recorder_.Start(sink_, 0, -127, kNoLimitSilenceMs);
    UpdateControls();
    return;
  }
  SetButtonTip(L_NARRATION_PAUSE, L"Pause (Space)");
  if (!BuildPath()) {
    path_[0] = 0;
    ShowErrorMessage(dialog,
                     L"Could not initialize recording. Please make sure you install the required component and check "
                     L"your output folder.",
                     L"Kestrova");
    return;
  }
  device_ = MakeRecordDeviceRecord(int32_t(SendDlgItemMessageW(dialog, L_NARRATION_DEVICE, CB_GETCURSEL, 0, 0)),
                                   int32_t(SendDlgItemMessageW(dialog, L_NARRATION_LINE, CB_GETCURSEL, 0, 0)));
  if (!IsRecordDeviceValid(device_)) {
    DlgShowBalloonTip(this, L_NARRATION_DEVICE, kUnableToStart, TTI_ERROR, L"");
    return;
  }
  recorder_.SetDevice(device_);
  if (device_.inputLine > 0) recorder_.SetRecordVolume(DBEditValue(GetDlgItem(dialog, L_NARRATION_VOLUME)));
  sink_ = CreateWavFileSink(path_, 44100, 2);
  // Keeps the system from going to sleep during a long recording. The display may still turn off,
  // as it is not part of the request.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  awake_ = true;
  if (sink_.IsBad() || !recorder_.Start(sink_, 0, -127, kNoLimitSilenceMs)) {
    // The sink goes first because Windows may refuse to delete a file that is still open.
    // MakeNarrationPath chose a path where nothing existed, so no earlier recording is meant by
    // it.
    sink_.Reset();
    // The file was made for this recording a moment ago: it goes again.
    DeleteFileW(path_);
    path_[0] = 0;
    SetThreadExecutionState(ES_CONTINUOUS);
    awake_ = false;
    UpdateControls();
    ShowErrorMessage(dialog, kUnableToStart, L"Kestrova Animation Software");
  }
}

// Stops the recorder but keeps sink_ and path_, and this is what makes the next Record append to
// the same file. The request to stay awake also remains in force.
void LNarrationDialog::Pause() {
  recorder_.Stop();
  SetButtonTip(L_NARRATION_RECORD, L"Resume Recording (Space)");
}

void LNarrationDialog::StopRecording() {
  recorder_.Stop();
  // Read before the sink is released, since afterwards there is no open file to report.
  const bool had = HasOpenFile();
  // Released before the parent hears of the file, so that the dialog no longer holds it open when
  // the parent reads it.
  sink_.Reset();
  SetButtonTip(L_NARRATION_RECORD, L"Record");
  if (had && path_[0]) {
    HWND parent = parent_ ? parent_ : GetWindow(Window(), GW_OWNER);
    // SendMessageW returns after the parent has handled the message, so passing a pointer to path_
    // works. The next recording overwrites that buffer, so a parent that needs the path later must
    // copy it.
    if (parent) SendMessageW(parent, LWM_NOTIFY_BASE + L_NARRATION_RECORDED_CODE, reinterpret_cast<WPARAM>(path_), 0);
  }
  if (awake_) SetThreadExecutionState(ES_CONTINUOUS);
  awake_ = false;
}

// Derives the buttons from two facts. With no file open, Record and the settings are enabled;
// while recording, Pause and Stop; while paused, Record and Stop. It is called after commands and
// from the recorder's callbacks, so it must not depend on which event came before.
void LNarrationDialog::UpdateControls() {
  HWND dialog = Window();
  if (!dialog) return;
  const bool open = HasOpenFile();
  const bool idle = recorder_.IsIdle();
  const bool writing = recorder_.Phase() == L_RECORD_WRITING;
  const bool canRecord = !open || idle;
  const bool canPause = open && !idle;
  EnableWindow(GetDlgItem(dialog, L_NARRATION_RECORD), canRecord);
  EnableWindow(GetDlgItem(dialog, L_NARRATION_PAUSE), canPause);
  EnableWindow(GetDlgItem(dialog, L_NARRATION_STOP), open);
  const bool settings = !open && !writing;
  // Relies on the ids from the device label to the browse button being consecutive. A control
  // given an id in this range is locked with the rest during a recording.
  for (UINT id = L_NARRATION_DEVICE_LABEL; id <= L_NARRATION_BROWSE; ++id)
    if (id != 7034) EnableWindow(GetDlgItem(dialog, id), settings);
  HWND focus = GetDlgItem(dialog, canRecord ? L_NARRATION_RECORD : L_NARRATION_PAUSE);
  // Moves the focus to whichever of Record and Pause can be used, so the space bar alternates
  // between them as their tips say. It also keeps the focus off a button that was just disabled.
  // WM_NEXTDLGCTL updates the default button as well, which SetFocus would not.
  if (focus && (canRecord || canPause)) SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(focus), TRUE);
}

// The state is read again from the recorder instead of being taken from the event, so the
// callbacks for waiting and errors can do the same.
void LNarrationDialog::OnRecordActive(uint32_t) { UpdateControls(); }

void LNarrationDialog::OnRecordWaiting(uint32_t) { UpdateControls(); }

// Puts the meter back to the resting level of -127 set in OnInitDialog and repaints it, so that
// the last level does not stay on screen after a pause or stop.
void LNarrationDialog::OnRecordStopped(uint32_t) {
  for (int i = 0; i < 256; ++i) levels_[i] = -127;
  if (meter_) {
    meter_->SetLevels(levels_, 2);
    InvalidateRect(GetDlgItem(Window(), L_NARRATION_METER), nullptr, FALSE);
  }
  UpdateControls();
}

void LNarrationDialog::OnRecordTime(int32_t ms, uint32_t) {
  wchar_t text[64];
  FormatRecordedTime(ms, text, 64);
  SetDlgItemTextW(Window(), L_NARRATION_TIME, text);
}

// Copies the levels into the dialog's own array, the one OnRecordStopped resets, and passes on the
// actual channel count.
void LNarrationDialog::OnRecordLevels(const LSoundLevels& levels, uint32_t) {
  for (int i = 0; i < levels.channels; ++i) levels_[i] = levels.levels[i];
  if (meter_) meter_->SetLevels(levels_, levels.channels);
}

void LNarrationDialog::OnRecordError(int32_t, uint32_t) { UpdateControls(); }
