// "Choose Disc Settings": the disc name, the burner (or "Image File" with
// its save folder), the estimate and free space, and the panel of the disc
// type: the DVD video format (and whether the disc starts at a menu), the
// Blu-ray encoding or the data disc's file (the encoder settings over the
// data-disc presets).
#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <cwctype>
#include <new>

#include "ANDiscExport.h"
#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportPresets.h"
#include "ANExportWizardPages.h"
#include "export/codecs/ANCodecDialogs.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "media/LBurnSettings.h"
#include "media/LDiscDrive.h"
#include "media/LImageSequenceSink.h"
#include "media/LVideoOutputSettings.h"
#include "product/LProductJobs.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

// Gathers the settings for one disc and passes the wizard on to its finish page. OnInitDialog
// creates the controls for all four disc types, and ShowType shows those of the current type,
// refills the burner list and shows or hides the encoder panel. The folder, the name and the
// burner choice stay in the page until OnOK, which checks the name, validates a data disc's
// encoder panel and only then stores them. The drives are scanned once, on the first activation.
bool IsValidMovieDiscName(const wchar_t* name) {
  for (const wchar_t* c = name; *c; ++c) {
    const wchar_t u = wchar_t(towupper(*c));
    const bool ok = (u >= L'A' && u <= L'Z') || (u >= L'0' && u <= L'9') || u == L'_' || u == L' ';
    if (!ok) return false;
  }
  return true;
}

// Only data discs reuse the stored path; a movie disc's path is built from the folder and disc
// name, with DiscName standing in for an empty name. MakeUniqueFileName then has the last word,
// and if it fails the result is empty and false is returned.
bool ChooseDiscImagePath(const wchar_t* folder, const wchar_t* discName, const wchar_t* storedPath, bool movie,
                         wchar_t* image260) {
  image260[0] = 0;
  if (!movie && storedPath && storedPath[0]) {
    CopyStringBoundedW260(storedPath, image260);
  } else {
    JoinPathWithSuffix(image260, folder, discName && discName[0] ? discName : L"DiscName", L".iso");
  }
  if (MakeUniqueFileName(image260)) return true;
  image260[0] = 0;
  return false;
}

// Refuses control characters and those Windows bars from file names. At least one character must
// be neither a dot nor a space, so an empty name, a blank one and \"..\" all fail, while \"a.b\"
// passes.
bool IsValidDiscFileName(const wchar_t* name) {
  bool other = false;
  for (const wchar_t* c = name; *c; ++c) {
    if (*c < 32 || wcschr(L"\\/:*?\"<>|", *c)) return false;
    if (*c != L'.' && *c != L' ') other = true;
  }
  return other;
}

// Multiplies the length by a fixed rate in KB per millisecond. One hour is 3600000 ms: for a DVD
// movie, 900000 KB or 878.91MB; for a Blu-ray movie, 3240000 KB or 3164.06 MB, shown as 3.09GB.
// Data discs have no rate and get an empty text.
void FormatDiscEstimate(int64_t lengthMs, int32_t type, wchar_t* text64) {
  double kbPerMs = 0;
  if (type == AN_EXPORT_DVD_MOVIE) kbPerMs = 0.25;
  if (type == AN_EXPORT_BLURAY_MOVIE) kbPerMs = 0.9;
  if (kbPerMs == 0) {
    text64[0] = 0;
    return;
  }
  const double mb = double(lengthMs) * kbPerMs / 1024.0;
  if (mb > 1024.0)
    FormatStringW(64, text64, L"%.2fGB", mb / 1024.0);
  else
    FormatStringW(64, text64, L"%.2fMB", mb);
}

void FormatDiscFreeSpace(uint64_t freeMb, const wchar_t* root, wchar_t* text300) {
  if (freeMb <= 1024)
    FormatStringW(300, text300, L"%dMB free on %s", int(freeMb), root);
  else
    FormatStringW(300, text300, L"%.1fGB free on %s", double(freeMb / 1024), root);
}

// ShowDataPanel compares the returned pointers, not the texts, to see whether the family changed.
// Any type but DVD data gets the Blu-ray catalogue.
const wchar_t* DataDiscPresetCatalogue(int32_t type) {
  return type == AN_EXPORT_DVD_DATA ? AN_DVD_DATA_DISC_PRESETS : AN_BLURAY_DATA_DISC_PRESETS;
}

void ClampDvdBitrates(int32_t* averageKbps, int32_t* maximumKbps) {
  auto limit = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  *maximumKbps = limit(*maximumKbps, 1, 9000);
  *averageKbps = limit(*averageKbps, 1, 9000);
  // Comes after both limits, so the maximum decides: an average of 9500 with a maximum of 6000 is
  // first cut to 9000 and then to 6000.
  if (*averageKbps > *maximumKbps) *averageKbps = *maximumKbps;
}

namespace {

constexpr UINT kSetNextText = WM_USER + 137;
// Marks \"Image File\" wherever a drive index is kept, in the list's item data and in discDriveId,
// so a real drive must not have this index.
constexpr uint8_t kImageFile = 255;

bool IsMovieType(int32_t type) { return type == AN_EXPORT_DVD_MOVIE || type == AN_EXPORT_BLURAY_MOVIE; }

bool IsBluRayType(int32_t type) { return type == AN_EXPORT_BLURAY_MOVIE || type == AN_EXPORT_BLURAY_DATA; }

// Whether a drive writes the family's media (Blu-ray types: Blu-ray only).
bool DriveRecords(const LDriveInfo& drive, bool bluRay) {
  if (bluRay) return drive.caps.writes[L_CAP_BD];
  for (bool w : drive.caps.writes)
    if (w) return true;
  return false;
}

// Cuts \"D:\\Video\" to \"D:\\\" and completes a bare \"D:\". A folder without a drive letter,
// such as a network path, is copied whole.
void RootOf(const wchar_t* folder, wchar_t* root260) {
  CopyStringBoundedW260(folder, root260);
  if (root260[0] && root260[1] == L':') {
    root260[2] = L'\\';
    root260[3] = 0;
  }
}

}  // namespace

ANDiscSettingsPage::ANDiscSettingsPage(ANExportWizardState* state)
    : ANExportWizardPage(state, AN_WIZARD_PAGE_DISC_SETTINGS) {}

// The encoder's window is destroyed while its object still exists, and the object is deleted after
// that.
ANDiscSettingsPage::~ANDiscSettingsPage() {
  if (encoder_) {
    if (encoder_->Window()) DestroyWindow(encoder_->Window());
    delete encoder_;
  }
  delete drives_;
}

// Creates every control without a position and lets Layout place them. ShowType decides later
// which are visible, so a new control that belongs to one disc type must be added there as well.
void ANDiscSettingsPage::OnInitDialog() {
  const DWORD label = WS_CHILD | WS_VISIBLE;
  const DWORD tab = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  CreateChildControl(this, L"Static", L"Disc Name:", AN_DISC_NAME_LABEL, label, 0);
  CreateChildControl(this, L"Edit", L"", AN_DISC_NAME, tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Burner:", AN_DISC_BURNER_LABEL, label, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_DISC_BURNER, tab | CBS_DROPDOWNLIST | WS_VSCROLL, 0);
  CreateChildControl(this, L"Static", L"Save to Folder:", AN_DISC_FOLDER_LABEL, label, 0);
  CreateChildControl(this, L"Static", L"", AN_DISC_FOLDER, label | SS_NOTIFY | SS_PATHELLIPSIS, 0);
  CreateChildControl(this, L"Button", L"...", AN_DISC_FOLDER_ICON, tab | BS_PUSHBUTTON, 0);
  CreateChildControl(this, L"Static", L"Set as Default Location", AN_DISC_DEFAULT_LINK, label | SS_NOTIFY, 0);
  CreateChildControl(this, L"Static", L"Estimated File Size:", AN_DISC_ESTIMATE_LABEL, label, 0);
  CreateChildControl(this, L"Static", L"", AN_DISC_ESTIMATE, label, 0);
  CreateChildControl(this, L"Static", L"??? free on C:", AN_DISC_FREE_SPACE, label, 0);
  CreateChildControl(this, L"Static", L"Video Format:", AN_DISC_FORMAT_LABEL, label, 0);
  // WS_GROUP starts a new radio group here and again at the aspect ratio, so choosing a format
  // does not clear the aspect choice.
  CreateChildControl(this, L"Button", L"NTSC", AN_DISC_NTSC, tab | BS_AUTORADIOBUTTON | WS_GROUP, 0);
  CreateChildControl(this, L"Button", L"PAL", AN_DISC_PAL, tab | BS_AUTORADIOBUTTON, 0);
  CreateChildControl(this, L"Static", L"What's this?", AN_DISC_WHATS_THIS, label | SS_NOTIFY, 0);
  CreateChildControl(this, L"Static", L"Video Aspect Ratio:", AN_DISC_ASPECT_LABEL, label, 0);
  CreateChildControl(this, L"Button", L" Normal (4:3)", AN_DISC_NORMAL, tab | BS_AUTORADIOBUTTON | WS_GROUP, 0);
  CreateChildControl(this, L"Button", L" Wide Screen (16:9)", AN_DISC_WIDE, tab | BS_AUTORADIOBUTTON, 0);
  CreateChildControl(this, L"Button", L"Advanced...", AN_DISC_ADVANCED, tab | BS_PUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Start the disc with a menu of its chapters", AN_DISC_MENU,
                     tab | BS_AUTOCHECKBOX, 0);
  CreateChildControl(this, L"Static", L"", AN_DISC_DATA_FORMAT, label, 0);
  Layout();
  {
    LVideoOutputSettings dvd;
    // The menu choice lives in the stored VOB output settings and not in the wizard's settings;
    // OnOK writes it back to the same place.
    dvd.SetFormat(L_OUTPUT_VOB, L_VIDEO_OUTPUT_SECTION);
    CheckDlgButton(Window(), AN_DISC_MENU, dvd.vobMenu ? BST_CHECKED : BST_UNCHECKED);
  }

  ANExportSettings* settings = state_->settings;
  // With no length stored this is 0, and a movie disc's estimate reads 0.00MB.
  lastLengthMs_ = ReadSettingInt(AN_EXPORT_SECTION, L"ExportedVideoDuration", 0);
  // The folder of the stored image, else the export folder, else the
  // user's documents.
  if (settings->discImagePath[0]) GetParentFolder(folder_, settings->discImagePath);
  if (!folder_[0] || !IsFolder(folder_)) GetExportDefaultFolder(folder_);
  if (!folder_[0] || !IsFolder(folder_)) SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, folder_);
  SetDlgItemTextW(Window(), AN_DISC_FOLDER, folder_);
  // The name offered is that of an image the folder does not hold yet.
  wchar_t image[L_PATH_UNITS], name[L_PATH_UNITS];
  const wchar_t* stored = settings->discImagePath;
  wchar_t storedFolder[L_PATH_UNITS] = L"";
  if (stored[0]) GetParentFolder(storedFolder, stored);
  // A stored image from another folder is dropped, so the name is then built from the disc name.
  // The comparison ignores case, as Windows paths do.
  if (_wcsicmp(storedFolder, folder_) != 0) stored = L"";
  if (ChooseDiscImagePath(folder_, settings->discName, stored, IsMovieType(settings->type), image)) {
    GetFileBaseName(image, name);
  } else {
    // No free name was found, so the plain disc name is offered rather than an empty field.
    CopyStringBoundedW260(settings->discName[0] ? settings->discName : L"DiscName", name);
  }
  SetDlgItemTextW(Window(), AN_DISC_NAME, name);
  ShowFreeSpace();
}

// Places everything in dialog units, working from the client width. With 8 pixels to 4 units, 660
// pixels give 330 units, which is also the width assumed while the window has no size or the
// mapping fails. It runs again on each WM_SIZE and after the encoder panel is created.
void ANDiscSettingsPage::Layout() {
  RECT client = {};
  GetClientRect(Window(), &client);
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  const int widthDlu = unit.right > 0 && client.right > 0 ? int(client.right) * 4 / int(unit.right) : 330;
  const int right = widthDlu - 10;
  if (widthDlu < AN_DISC_PAGE_NARROW_DLU) {
    // Narrow: the name and the burner each have a row.
    DlgMoveItemDlgUnits(this, AN_DISC_NAME_LABEL, 10, 12, 70, 10);
    DlgMoveItemDlgUnits(this, AN_DISC_NAME, 85, 10, right - 85, 14);
    DlgMoveItemDlgUnits(this, AN_DISC_BURNER_LABEL, 10, 32, 70, 10);
    DlgMoveItemDlgUnits(this, AN_DISC_BURNER, 85, 30, right - 85, 120);
  } else {
    const int half = widthDlu / 2;
    DlgMoveItemDlgUnits(this, AN_DISC_NAME_LABEL, 10, 12, 45, 10);
    DlgMoveItemDlgUnits(this, AN_DISC_NAME, 55, 10, half - 60, 14);
    DlgMoveItemDlgUnits(this, AN_DISC_BURNER_LABEL, half + 5, 12, 35, 10);
    DlgMoveItemDlgUnits(this, AN_DISC_BURNER, half + 40, 10, right - half - 40, 120);
  }
  // The narrow form has one row more at the top, so everything below starts 20 units lower.
  int y = widthDlu < AN_DISC_PAGE_NARROW_DLU ? 52 : 32;
  DlgMoveItemDlgUnits(this, AN_DISC_FOLDER_LABEL, 10, y, 70, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_FOLDER, 85, y, right - 105, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_FOLDER_ICON, right - 16, y - 2, 16, 14);
  DlgMoveItemDlgUnits(this, AN_DISC_DEFAULT_LINK, 85, y + 14, 120, 10);
  y += 30;
  DlgMoveItemDlgUnits(this, AN_DISC_ESTIMATE_LABEL, 10, y, 70, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_ESTIMATE, 85, y, 80, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_FREE_SPACE, 170, y, right - 170, 10);
  // A data disc's panel shows its own estimate and free space in their place.
  const int panelTop = y - 4;
  y += 24;
  DlgMoveItemDlgUnits(this, AN_DISC_FORMAT_LABEL, 10, y, 80, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_NTSC, 95, y - 1, 50, 12);
  DlgMoveItemDlgUnits(this, AN_DISC_PAL, 150, y - 1, 50, 12);
  DlgMoveItemDlgUnits(this, AN_DISC_WHATS_THIS, 210, y, 60, 10);
  y += 18;
  DlgMoveItemDlgUnits(this, AN_DISC_ASPECT_LABEL, 10, y, 80, 10);
  DlgMoveItemDlgUnits(this, AN_DISC_NORMAL, 95, y - 1, 80, 12);
  DlgMoveItemDlgUnits(this, AN_DISC_WIDE, 180, y - 1, 100, 12);
  y += 18;
  DlgMoveItemDlgUnits(this, AN_DISC_MENU, 10, y, right - 10, 12);
  y += 18;
  DlgMoveItemDlgUnits(this, AN_DISC_ADVANCED, 10, y, 70, 14);
  DlgMoveItemDlgUnits(this, AN_DISC_DATA_FORMAT, 10, panelTop, right - 10, 10);
  if (encoder_ && encoder_->Window()) {
    RECT top = {0, panelTop, 0, 0};
    // MoveWindow takes pixels, so the panel's top is mapped from dialog units first. The height is
    // kept at 1 or more when the page is shorter than that top.
    MapDialogRect(Window(), &top);
    MoveWindow(encoder_->Window(), 0, top.top, client.right, client.bottom > top.top ? client.bottom - top.top : 1,
               TRUE);
  }
}

INT_PTR ANDiscSettingsPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Lays the page out first and still hands the message to the base class.
  if (message == WM_SIZE && Window()) Layout();
  return ANExportWizardPage::DialogProc(message, wParam, lParam);
}

// The encoder panel gets this page as its host, and nothing on the page follows its format.
void ANDiscSettingsPage::OnEncoderFormatChanged(const wchar_t*) {}

// Creates the encoder panel the first time a data disc is shown and afterwards only shows or hides
// it. A switch to a movie type keeps the panel, so its entries are still there when the same data
// type returns.
void ANDiscSettingsPage::ShowDataPanel(bool show) {
  if (show && encoder_ && DataDiscPresetCatalogue(encoderType_) != DataDiscPresetCatalogue(type_)) {
    // Another family's catalogue: the panel is made anew.
    if (encoder_->Window()) DestroyWindow(encoder_->Window());
    delete encoder_;
    encoder_ = nullptr;
  }
  ANExportSettings* s = state_->settings;
  if (show && !encoder_) {
    encoderType_ = type_;
    encoder_ = CreateEncoderSettingsPage(DataDiscPresetCatalogue(type_), s, nullptr, this);
    // A placeholder size; the Layout call below gives the panel its real place.
    RECT area = {0, 0, 1, 1};
    if (encoder_ && encoder_->Create(Window(), area)) {
      wchar_t key[260];
      CopyStringBoundedW260(type_ == AN_EXPORT_DVD_DATA ? s->dvdDataPreset : s->blurayDataPreset, key);
      encoder_->SelectPreset(key);
      encoder_->ShowFreeSpace(folder_);
      Layout();
    } else {
      // Covers both a null page and one whose window could not be created. A null encoder_ then
      // leads to the plain sentence below, and OnOK skips the panel's validation.
      delete encoder_;
      encoder_ = nullptr;
    }
  }
  if (encoder_ && encoder_->Window()) ShowWindow(encoder_->Window(), show ? SW_SHOW : SW_HIDE);
  // Without the encoder settings the page says what the disc holds.
  const bool plain = show && !encoder_;
  ShowWindow(GetDlgItem(Window(), AN_DISC_DATA_FORMAT), plain ? SW_SHOW : SW_HIDE);
  if (plain) {
    wchar_t text[300];
    FormatStringW(300, text, L"The disc holds the video as a %s file.", s->output.GetExtension());
    SetDlgItemTextW(Window(), AN_DISC_DATA_FORMAT, text);
  }
}

void ANDiscSettingsPage::OnSetActive() {
  if (!scanned_) {
    // Set before the scan, so a scan that fails is not repeated each time the page becomes active.
    scanned_ = true;
    drives_ = new (std::nothrow) LDriveList;
    if (drives_ && LocateBurners(Window(), drives_) != L_DONE) {
      // Without a list FillBurners offers \"Image File\" alone.
      delete drives_;
      drives_ = nullptr;
    }
  }
  // The type is read from the shared settings at each activation, so a change made elsewhere in
  // the wizard takes effect here.
  ShowType(state_->settings->type);
  ShowWizardNextButton(true, this);
  if (const HWND sheet = Sheet()) {
    if (IsWindowsVistaOrLater()) {
      // The message is posted and handled after this call returns, so its text must outlive the
      // call, as a string literal does.
      PostMessageW(sheet, kSetNextText, 0, LPARAM(L"Create"));
    } else {
      SetDlgItemTextW(sheet, L_WIZARD_NEXT_ID, L"Create");
    }
  }
  SetFocus(GetDlgItem(Window(), AN_DISC_NAME));
}

// The one place where the page changes its type; it keeps type_ and the shared settings equal.
// type_ has to be set first, because FillBurners, ShowDataPanel and ShowEstimate all read it.
void ANDiscSettingsPage::ShowType(int32_t type) {
  type_ = type;
  state_->settings->type = type;
  FillBurners();
  const bool dvdMovie = type == AN_EXPORT_DVD_MOVIE;
  const bool bluRayMovie = type == AN_EXPORT_BLURAY_MOVIE;
  for (UINT id : {AN_DISC_FORMAT_LABEL, AN_DISC_NTSC, AN_DISC_PAL, AN_DISC_WHATS_THIS, AN_DISC_ASPECT_LABEL,
                  AN_DISC_NORMAL, AN_DISC_WIDE, AN_DISC_MENU})
    ShowWindow(GetDlgItem(Window(), id), dvdMovie ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(Window(), AN_DISC_ADVANCED), dvdMovie || bluRayMovie ? SW_SHOW : SW_HIDE);
  for (UINT id : {AN_DISC_ESTIMATE_LABEL, AN_DISC_ESTIMATE, AN_DISC_FREE_SPACE})
    ShowWindow(GetDlgItem(Window(), id), IsMovieType(type) ? SW_SHOW : SW_HIDE);
  const ANExportSettings* s = state_->settings;
  // CheckRadioButton clears every id in the given range before it ticks one, so the ids of each
  // pair must be neighbours with no other button between them.
  CheckRadioButton(Window(), AN_DISC_NTSC, AN_DISC_PAL, s->dvdNtsc ? AN_DISC_NTSC : AN_DISC_PAL);
  CheckRadioButton(Window(), AN_DISC_NORMAL, AN_DISC_WIDE, s->dvdWideScreen ? AN_DISC_WIDE : AN_DISC_NORMAL);
  ShowDataPanel(!IsMovieType(type));
  ShowEstimate();
}

// Lists the drives that suit the current type, then \"Image File\". The stored drive is selected
// if it is listed; otherwise the image entry is, and the folder row appears with it.
void ANDiscSettingsPage::FillBurners() {
  const HWND list = GetDlgItem(Window(), AN_DISC_BURNER);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const bool bluRay = IsBluRayType(type_);
  const uint8_t stored = state_->settings->discDriveId;
  LRESULT selected = -1;
  if (drives_) {
    for (uint8_t i = 0; i < drives_->count; ++i) {
      const LDriveInfo& d = drives_->drives[i];
      if (!DriveRecords(d, bluRay)) continue;
      wchar_t root[260], text[300];
      GetOpticalDriveRoot(i, root);
      FormatStringW(300, text, L"%s %s %s", root, d.vendor, d.product);
      const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, LPARAM(text));
      // Skipped drives make list positions and drive indexes differ: if only drive 1 writes
      // Blu-ray, it stands at position 0 with 1 as its item data. Readers of the list must
      // therefore use the item data.
      SendMessageW(list, CB_SETITEMDATA, at, i);
      if (i == stored) selected = at;
    }
  }
  const LRESULT image = SendMessageW(list, CB_ADDSTRING, 0, LPARAM(L"Image File"));
  SendMessageW(list, CB_SETITEMDATA, image, kImageFile);
  SendMessageW(list, CB_SETCURSEL, selected >= 0 ? selected : image, 0);
  ShowFolderRow(selected < 0);
}

// The folder matters only for an image file, so a chosen burner hides the whole row. It must be
// called again after folder_ or the default folder changes, since the link depends on both.
void ANDiscSettingsPage::ShowFolderRow(bool imageFile) {
  for (UINT id : {AN_DISC_FOLDER_LABEL, AN_DISC_FOLDER, AN_DISC_FOLDER_ICON})
    ShowWindow(GetDlgItem(Window(), id), imageFile ? SW_SHOW : SW_HIDE);
  // "Set as Default Location" only while the folder is not the default.
  wchar_t defaultFolder[260] = {};
  GetExportDefaultFolder(defaultFolder);
  const bool other = _wcsicmp(defaultFolder, folder_) != 0;
  ShowWindow(GetDlgItem(Window(), AN_DISC_DEFAULT_LINK), imageFile && other ? SW_SHOW : SW_HIDE);
}

void ANDiscSettingsPage::ShowEstimate() {
  wchar_t text[64];
  FormatDiscEstimate(lastLengthMs_, type_, text);
  SetDlgItemTextW(Window(), AN_DISC_ESTIMATE, text);
}

void ANDiscSettingsPage::ShowFreeSpace() {
  wchar_t root[260];
  RootOf(folder_, root);
  ULARGE_INTEGER available = {};
  // On failure the text shown before stays, and the encoder panel is not updated either. The value
  // asked for is the space available to the current user, which a quota can make smaller than the
  // disk's free space.
  if (!GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) return;
  wchar_t text[300];
  FormatDiscFreeSpace(available.QuadPart / (1024 * 1024), root, text);
  SetDlgItemTextW(Window(), AN_DISC_FREE_SPACE, text);
  if (encoder_) encoder_->ShowFreeSpace(folder_);
}

// Uses a save dialog to pick the folder and the disc name together; no file is created here.
// Cancelling changes neither.
void ANDiscSettingsPage::ChooseFolder() {
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), AN_DISC_NAME, name, 260);
  wchar_t file[L_PATH_UNITS] = {};
  FormatStringW(L_PATH_UNITS, file, L"%s.iso", name);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = Window();
  // The filter needs two terminators at its end: one is written out and the literal adds the
  // other.
  ofn.lpstrFilter = L"Disc images (*.iso)\0*.iso\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = L_PATH_UNITS;
  ofn.lpstrInitialDir = folder_;
  ofn.lpstrDefExt = L"iso";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return;
  GetParentFolder(folder_, file);
  wchar_t base[260];
  GetFileBaseName(file, base);
  SetDlgItemTextW(Window(), AN_DISC_NAME, base);
  SetDlgItemTextW(Window(), AN_DISC_FOLDER, folder_);
  ShowFreeSpace();
  // The row is visible already, as the folder can be clicked only then; the call is there to test
  // the default-folder link against the new folder.
  ShowFolderRow(true);
}

// The four type ids switch the disc type whatever their notification code, while the other
// controls are tested for the code they send.
void ANDiscSettingsPage::OnCommand(UINT id, UINT code) {
  switch (id) {
    case AN_DISC_DVD_MOVIE: ShowType(AN_EXPORT_DVD_MOVIE); break;
    case AN_DISC_DVD_DATA: ShowType(AN_EXPORT_DVD_DATA); break;
    case AN_DISC_BLURAY_MOVIE: ShowType(AN_EXPORT_BLURAY_MOVIE); break;
    case AN_DISC_BLURAY_DATA: ShowType(AN_EXPORT_BLURAY_DATA); break;
    case AN_DISC_FOLDER:
    case AN_DISC_FOLDER_ICON:
      // The folder text is a static control and sends clicks because it was created with
      // SS_NOTIFY; the icon is a button.
      if (code == BN_CLICKED || code == STN_CLICKED) ChooseFolder();
      break;
    case AN_DISC_DEFAULT_LINK:
      if (code == STN_CLICKED) {
        WriteSetting(AN_EXPORT_SECTION, AN_EXPORT_DEFAULT_FOLDER, folder_);
        // Tests the link again now that the default folder has been written.
        ShowFolderRow(true);
      }
      break;
    case AN_DISC_WHATS_THIS:
      if (code == STN_CLICKED) OpenKnowledgeBaseArticle(10231);
      break;
    case AN_DISC_BURNER:
      if (code == CBN_SELCHANGE) {
        const HWND list = GetDlgItem(Window(), AN_DISC_BURNER);
        // Compares the item data and not the position, since the image entry's position depends on
        // how many drives are listed.
        ShowFolderRow(SendMessageW(list, CB_GETITEMDATA, SendMessageW(list, CB_GETCURSEL, 0, 0), 0) == kImageFile);
      }
      break;
    case AN_DISC_ADVANCED:
      if (code == BN_CLICKED) Advanced();
      break;
    case IDHELP: OnHelp(); break;
    default: break;
  }
}

// The two movie types keep their values in different places. DVD bitrates go to the wizard's
// settings and reach the stored output settings in OnOK, whereas accepted Blu-ray settings are
// saved at once, whether or not the page is completed.
void ANDiscSettingsPage::Advanced() {
  ANExportSettings* s = state_->settings;
  if (type_ == AN_EXPORT_DVD_MOVIE) {
    ANDvdBitrates rates;
    rates.automatic = s->dvdAutoBitrate;
    rates.averageKbps = s->dvdAverageKbps;
    rates.maximumKbps = s->dvdMaximumKbps;
    rates.audioKbps = s->dvdAudioKbps;
    DvdBitrateDialog dialog(rates);
    // The dialog works on a copy, so leaving it without accepting keeps all four values.
    if (!dialog.Run(Window())) return;
    s->dvdAutoBitrate = dialog.Rates().automatic;
    s->dvdAverageKbps = dialog.Rates().averageKbps;
    s->dvdMaximumKbps = dialog.Rates().maximumKbps;
    s->dvdAudioKbps = dialog.Rates().audioKbps;
  } else if (type_ == AN_EXPORT_BLURAY_MOVIE) {
    // The Blu-ray encoding of the stored M2TS output settings.
    LVideoOutputSettings m2ts;
    m2ts.SetFormat(L_OUTPUT_M2TS, L_VIDEO_OUTPUT_SECTION);
    if (RunBluRayCodecDialog(Window(), &m2ts)) m2ts.SaveCurrent();
  }
}

void ANDiscSettingsPage::OnHelp() { OpenHelpTopic(L"finalise_burning"); }

// Each check that fails returns false before the name, image path or drive is stored, which keeps
// the user on the page. The checks therefore have to stay ahead of the writes.
bool ANDiscSettingsPage::OnOK() {
  ANExportSettings* s = state_->settings;
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), AN_DISC_NAME, name, 260);
  // Only movie discs have the narrow character set. An empty name passes this test, having no
  // character to refuse, and is caught by the file name check that follows.
  if (IsMovieType(type_) && !IsValidMovieDiscName(name)) {
    ShowErrorMessage(Window(),
                     L"Your disc name contains invalid characters.\nYou can only use Latin characters for the DVD "
                     L"name.\nPlease choose another name for your disc.",
                     L"Kestrova");
    return false;
  }
  // The name becomes a file name: it must stay one name in the folder.
  if (!IsValidDiscFileName(name)) {
    ShowErrorMessage(Window(),
                     L"Your disc name cannot be used as a file name.\nPlease leave out \\ / : * ? \" < > | and "
                     L"do not leave it empty.",
                     L"Kestrova");
    return false;
  }
  // The data disc's file: its preset and output settings.
  if (!IsMovieType(type_) && encoder_) {
    wchar_t preset[260] = {};
    // The panel checks its own entries and hands back the preset's key, which goes to the field of
    // the disc's family.
    if (!encoder_->Validate(preset)) return false;
    CopyStringBoundedW260(preset, type_ == AN_EXPORT_DVD_DATA ? s->dvdDataPreset : s->blurayDataPreset);
  }
  CopyStringBoundedW260(name, s->discName);
  wchar_t image[L_PATH_UNITS];
  // Built and stored even when a burner is chosen, so discImagePath being set does not mean that
  // an image was asked for; discDriveId tells the two apart.
  JoinPathWithSuffix(image, folder_, name, L".iso");
  CopyStringBoundedW260(image, s->discImagePath);
  const HWND list = GetDlgItem(Window(), AN_DISC_BURNER);
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  // With nothing selected the choice counts as an image file.
  s->discDriveId = at >= 0 ? uint8_t(SendMessageW(list, CB_GETITEMDATA, at, 0)) : kImageFile;
  WriteSettingInt(L"CDRecorder", L"CDDrive", s->discDriveId);
  if (type_ == AN_EXPORT_DVD_MOVIE) {
    s->dvdNtsc = IsDlgButtonChecked(Window(), AN_DISC_NTSC) == BST_CHECKED;
    s->dvdWideScreen = IsDlgButtonChecked(Window(), AN_DISC_WIDE) == BST_CHECKED;
    // The stored DVD output settings follow the page.
    LVideoOutputSettings dvd;
    // Starts from the stored settings, so the fields not set below are saved as they were. vobPal
    // is the reverse of dvdNtsc.
    dvd.SetFormat(L_OUTPUT_VOB, L_VIDEO_OUTPUT_SECTION);
    dvd.vobPal = !s->dvdNtsc;
    dvd.vobWideScreen = s->dvdWideScreen;
    dvd.vobAverageKbps = s->dvdAverageKbps;
    dvd.vobMaximumKbps = s->dvdMaximumKbps;
    dvd.vobAudioKbps = s->dvdAudioKbps;
    dvd.vobMenu = IsDlgButtonChecked(Window(), AN_DISC_MENU) == BST_CHECKED;
    dvd.SaveCurrent();
  }
  // Comes last, when the settings are complete.
  state_->Push(AN_WIZARD_PAGE_FINISH);
  return true;
}
