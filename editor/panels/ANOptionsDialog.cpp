/*
 * Implements the options dialog: a property sheet with general, export and disk pages over
 * settings held in two sections. The option structs read and write the stored values, while the
 * pages copy them into controls in OnInitDialog and back in OnOK. Each OnOK checks its input
 * before writing, so a refused page stores nothing of its own. The general and disk pages compare
 * the new values with the earlier ones to decide whether a restart notice is due.
 */
#include "panels/ANOptionsDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "product/SVarTest.h"
#include "render/LGLContext.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

namespace {

const wchar_t kSettings[] = L"Settings";
const wchar_t kBurning[] = L"CDRecorder";
const wchar_t kRestartText[] = L"Please note: some of the changes will not take effect until after a restart.";
const wchar_t kNotWritable[] = L"Unable to write to selected folder";
constexpr int kMegabytesLimit = 1000000;

// Reads the value as text with an empty default, leaving IntFromSettingText to apply the limits
// and the fallback.
int ReadBounded(const wchar_t* section, const wchar_t* name, int low, int high, int fallback) {
  wchar_t text[260];
  ReadSetting(section, name, L"", text);
  return IntFromSettingText(text, low, high, fallback);
}

void ShowRestartNotice(HWND owner) { ShowInfoMessage(owner, kRestartText, L"Restart required"); }

void DefaultCacheFolder(wchar_t* folder260) { GetLongTempFolder(folder260); }

void DefaultConvertedFolder(wchar_t* folder260) {
  wchar_t videos[L_PATH_UNITS] = L"";
  GetVideosFolder(videos);
  JoinPath(folder260, videos, L"Kestrova");
}

// The cache folder the program uses: the stored one when writable, else the
// default.
void CacheFolderInEffect(wchar_t* folder260) {
  // Both an empty and an unwritable stored folder lead to the default, which overwrites whatever
  // was read into the buffer.
  if (ReadSetting(kSettings, L"DefaultCacheFolder", L"", folder260) && folder260[0] && IsFolderWritable(folder260))
    return;
  DefaultCacheFolder(folder260);
}

}  // namespace

// The minor number matters only for major 1: 1.2 fails, while 1.3 and 2.0 pass.
bool OpenGLVersionSuffices(int major, int minor) { return major > 1 || (major == 1 && minor > 2); }

void ANGeneralOptions::Read() {
  // A default-constructed instance supplies the fallbacks, so the numeric defaults are kept in one
  // place, the struct itself.
  const ANGeneralOptions defaults;
  previewRamLimit = ReadBounded(kSettings, L"PreviewRAMLimit", 0, kMegabytesLimit, defaults.previewRamLimit);
  cacheRamLimit = ReadBounded(kSettings, L"CacheRAMLimit", 0, kMegabytesLimit, defaults.cacheRamLimit);
  renderMode = ReadSettingInt(kSettings, L"RenderMode", defaults.renderMode);
  smoothPreview = ReadSettingInt(kSettings, L"InterpolationModePreview", 0) != 0;
  smoothExport = ReadSettingInt(kSettings, L"InterpolationModeExport", 1) != 0;
  gridCellSize = ReadBounded(kSettings, L"SnappingGridCellSize", 1, 100, defaults.gridCellSize);
  welcomeDialog = ReadSettingBool(kSettings, L"EnableWelcomeDialog", true);
  playbackModeDialog = ReadSettingBool(kSettings, L"EnablePlaybackModeDialog", true);
}

bool ANGeneralOptions::Write() const {
  bool written = WriteSettingInt(kSettings, L"PreviewRAMLimit", previewRamLimit);
  // The write stands before "&& written" on purpose: with the operands swapped, one failure would
  // short-circuit the remaining writes. This way each setting is tried and the result still tells
  // whether all succeeded.
  written = WriteSettingInt(kSettings, L"CacheRAMLimit", cacheRamLimit) && written;
  written = WriteSettingInt(kSettings, L"RenderMode", renderMode) && written;
  written = WriteSettingInt(kSettings, L"SnappingGridCellSize", gridCellSize) && written;
  written = WriteSettingInt(kSettings, L"InterpolationModePreview", smoothPreview ? 1 : 0) && written;
  written = WriteSettingInt(kSettings, L"InterpolationModeExport", smoothExport ? 1 : 0) && written;
  written = WriteSettingBool(kSettings, L"EnableWelcomeDialog", welcomeDialog) && written;
  written = WriteSettingBool(kSettings, L"EnablePlaybackModeDialog", playbackModeDialog) && written;
  return written;
}

// Only the two memory limits and the render mode count; the other options can change without a
// notice.
bool ANGeneralOptions::NeedsRestartAfter(const ANGeneralOptions& before) const {
  return previewRamLimit != before.previewRamLimit || cacheRamLimit != before.cacheRamLimit ||
         renderMode != before.renderMode;
}

void ANExportOptions::Read() {
  eraseDisc = ReadSettingBool(kBurning, L"EraseCDRW", false);
  verify = ReadSettingBool(kBurning, L"VerifyBurn", true);
  eject = ReadSettingBool(kBurning, L"CDLoadEject", true);
}

bool ANExportOptions::Write() const {
  bool written = WriteSettingBool(kBurning, L"EraseCDRW", eraseDisc);
  written = WriteSettingBool(kBurning, L"VerifyBurn", verify) && written;
  written = WriteSettingBool(kBurning, L"CDLoadEject", eject) && written;
  return written;
}

void ANDiskOptions::Read() {
  wchar_t fallback[L_PATH_UNITS];
  DefaultCacheFolder(fallback);
  // The stored folder is replaced when it is missing, empty or not writable. The default itself is
  // kept without being writable, since there is nothing further to fall back to.
  if (!ReadSetting(kSettings, L"DefaultCacheFolder", L"", cacheFolder) || !cacheFolder[0] ||
      (!IsFolderWritable(cacheFolder) && wcscmp(cacheFolder, fallback) != 0))
    wcscpy(cacheFolder, fallback);
  // A size of 0 means that no cache is kept; the disk page shows it as an unticked box. Without a
  // usable stored value the size is 1000.
  keptCacheSize = ReadBounded(kSettings, L"KeptCacheSize", 0, kMegabytesLimit, 1000);
  if (!ReadSetting(kSettings, L"ConvertedVideoFolder", L"", convertedFolder) || !convertedFolder[0])
    DefaultConvertedFolder(convertedFolder);
}

bool ANDiskOptions::Write() const {
  bool written = WriteSettingInt(kSettings, L"KeptCacheSize", keptCacheSize);
  written = WriteSetting(kSettings, L"ConvertedVideoFolder", convertedFolder) && written;
  written = WriteSetting(kSettings, L"DefaultCacheFolder", cacheFolder) && written;
  return written;
}

// ------------------------------------------------------------ General

void ANOptionsGeneralPage::OnInitDialog() {
  ANGeneralOptions options;
  options.Read();
  // The range is set before the position, because an up-down control holds its position within its
  // range.
  UpDownSetup(this, kPreviewUpDown, 0, kMegabytesLimit, 100);
  UpDownSetPos(this, kPreviewUpDown, options.previewRamLimit);
  UpDownSetup(this, kCacheUpDown, 0, kMegabytesLimit, 100);
  UpDownSetPos(this, kCacheUpDown, options.cacheRamLimit);
  UpDownSetup(this, kGridUpDown, 1, 100, 5);
  UpDownSetPos(this, kGridUpDown, options.gridCellSize);
  // Only modes 2 and 3 have a button. Any other stored mode leaves both unchecked, and Shown then
  // hands the stored value back unchanged.
  DlgSetCheck(this, kGdiPlus, options.renderMode == 2);
  DlgSetCheck(this, kOpenGl, options.renderMode == 3);
  DlgSetCheck(this, kSmoothPreview, options.smoothPreview);
  DlgSetCheck(this, kSmoothExport, options.smoothExport);
  DlgSetCheck(this, kWelcome, options.welcomeDialog);
  DlgSetCheck(this, kPlaybackMode, options.playbackModeDialog);
  CentreSheet();
}

ANGeneralOptions ANOptionsGeneralPage::Shown(int storedRenderMode) {
  ANGeneralOptions shown;
  // The numbers are limited again here, so that a value out of range in the control never reaches
  // the settings.
  shown.previewRamLimit = std::clamp(UpDownGetPos(this, kPreviewUpDown), 0, kMegabytesLimit);
  shown.cacheRamLimit = std::clamp(UpDownGetPos(this, kCacheUpDown), 0, kMegabytesLimit);
  shown.renderMode = DlgGetCheck(this, kGdiPlus) ? 2 : DlgGetCheck(this, kOpenGl) ? 3 : storedRenderMode;
  shown.smoothPreview = DlgGetCheck(this, kSmoothPreview);
  shown.smoothExport = DlgGetCheck(this, kSmoothExport);
  shown.gridCellSize = std::clamp(UpDownGetPos(this, kGridUpDown), 1, 100);
  shown.welcomeDialog = DlgGetCheck(this, kWelcome);
  shown.playbackModeDialog = DlgGetCheck(this, kPlaybackMode);
  return shown;
}

bool ANOptionsGeneralPage::OnOK() {
  ANGeneralOptions before;
  // Taken from the settings before Write replaces them, as both the render mode fallback and the
  // restart check need the old values.
  before.Read();
  const ANGeneralOptions after = Shown(before.renderMode);
  // Checked before anything is written: with OpenGL chosen on a system that is too old, the
  // balloon appears at the button and the stored options stay as they were.
  if (after.renderMode == 3) {
    int major = 0, minor = 0, release = 0;
    GetOpenGLVersion(&major, &minor, &release);
    if (!OpenGLVersionSuffices(major, minor)) {
      PropPageShowBalloonTip(this, kOpenGl, nullptr,
                             L"Your system's OpenGL version is out of date. OpenGL version 1.3+ is required.");
      return false;
    }
  }
  after.Write();
  if (after.NeedsRestartAfter(before)) ShowRestartNotice(Sheet());
  return true;
}

void ANOptionsGeneralPage::OnHelp() { OpenHelpTopic(L"general"); }

// ------------------------------------------------------------ Export

void ANOptionsExportPage::OnInitDialog() {
  ANExportOptions options;
  options.Read();
  DlgSetCheck(this, kErase, options.eraseDisc);
  DlgSetCheck(this, kVerify, options.verify);
  DlgSetCheck(this, kEject, options.eject);
}

bool ANOptionsExportPage::OnOK() {
  ANExportOptions options;
  options.eraseDisc = DlgGetCheck(this, kErase);
  options.verify = DlgGetCheck(this, kVerify);
  options.eject = DlgGetCheck(this, kEject);
  options.Write();
  return true;
}

void ANOptionsExportPage::OnHelp() { OpenHelpTopic(L"export"); }

// ------------------------------------------------------------ Disk

void ANOptionsDiskPage::OnInitDialog() {
  ANDiskOptions options;
  options.Read();
  SetDlgItemTextW(Window(), kCacheFolder, options.cacheFolder);
  SetDlgItemTextW(Window(), kConvertedFolder, options.convertedFolder);
  UpDownSetup(this, kKeptUpDown, 0, kMegabytesLimit, 100);
  UpDownSetPos(this, kKeptUpDown, options.keptCacheSize);
  // The tick is not stored separately but follows from the size: 0 clears the box and disables the
  // field, and any other size ticks it.
  DlgSetCheck(this, kKeepCache, options.keptCacheSize != 0);
  DlgEnableItem(this, kKept, options.keptCacheSize != 0);
  // Runs after the controls are filled; a variant other than 0 takes the clear button out of the
  // page.
  if (SVarTestVariant("KESTROVABtnforclearcacheon", "KESTROVABtnforclearcacheoff") != 0) RemoveClearButton();
}

// Closes the gap left by the button by moving the controls below it up. With the button at y 40
// and the check box at y 65 the shift is 25: every listed control moves up by 25 and the cache
// group gets 25 shorter.
void ANOptionsDiskPage::RemoveClearButton() {
  int bx = 0, by = 0, bw = 0, bh = 0, rx = 0, ry = 0, rw = 0, rh = 0;
  // Both rectangles are fetched before the button is destroyed, as its position cannot be read
  // afterwards. If either is missing, the page stays as it is.
  if (!DlgGetItemRect(this, kClearCache, &bx, &by, &bw, &bh) || !DlgGetItemRect(this, kKeepCache, &rx, &ry, &rw, &rh))
    return;
  // The kept-size row takes the button's place; the group below follows.
  const int shift = ry - by;
  DlgDestroyItem(this, kClearCache);
  for (UINT id : {kKeepCache, kKeptUpDown, kKept, kConversionGroup, kConvertedLabel, kConvertedFolder,
                  kConvertedBrowse}) {
    int x = 0, y = 0, w = 0, h = 0;
    if (DlgGetItemRect(this, id, &x, &y, &w, &h)) DlgMoveItem(this, id, x, y - shift);
  }
  int gx = 0, gy = 0, gw = 0, gh = 0;
  if (DlgGetItemRect(this, kCacheGroup, &gx, &gy, &gw, &gh)) SetDlgItemPosSize(this, kCacheGroup, gx, gy, gw, gh - shift);
}

// Starts from the folder now in the edit field and puts the new one there only after it proves
// writable; cancelling or an error leaves the field alone. Nothing is stored until OnOK.
void ANOptionsDiskPage::BrowseFolder(UINT editId, const wchar_t* title) {
  wchar_t folder[L_PATH_UNITS] = L"";
  GetDlgItemTextW(Window(), int(editId), folder, int(L_PATH_UNITS));
  if (!ChooseFolder(Window(), folder, title, nullptr)) return;
  if (!IsFolderWritable(folder)) {
    ShowErrorMessage(Window(), kNotWritable, L"");
    return;
  }
  SetDlgItemTextW(Window(), int(editId), folder);
}

void ANOptionsDiskPage::OnCommand(UINT id, UINT notificationCode) {
  if (notificationCode != BN_CLICKED) return;
  switch (id) {
    case kCacheBrowse: BrowseFolder(kCacheFolder, L"Select cache folder"); return;
    case kConvertedBrowse: BrowseFolder(kConvertedFolder, L"Select a folder for converted video files"); return;
    case kClearCache: {
      // The main window (the sheet's owner) has the media cache cleaned.
      const HWND owner = Sheet() ? GetWindow(Sheet(), GW_OWNER) : nullptr;
      // SendMessageW waits for the owner to finish, so the dialog does not go on until the message
      // has been handled.
      if (owner) SendMessageW(owner, LWM_NOTIFY_BASE + 5059, 0, 0);
      return;
    }
    case kKeepCache: {
      const bool keep = DlgGetCheck(this, kKeepCache);
      // Ticking brings back the stored size, or 1000 if none is stored, and not a number typed
      // before the box was cleared. Unticking shows 0.
      UpDownSetPos(this, kKeptUpDown, keep ? ReadBounded(kSettings, L"KeptCacheSize", 0, kMegabytesLimit, 1000) : 0);
      DlgEnableItem(this, kKept, keep);
      return;
    }
    default: return;
  }
}

bool ANOptionsDiskPage::OnOK() {
  ANDiskOptions options;
  GetDlgItemTextW(Window(), kCacheFolder, options.cacheFolder, 260);
  GetDlgItemTextW(Window(), kConvertedFolder, options.convertedFolder, 260);
  // Each folder is made with its missing parents and must take files; the
  // cache folder is tested first.
  for (UINT id : {kCacheFolder, kConvertedFolder}) {
    const wchar_t* folder = id == kCacheFolder ? options.cacheFolder : options.convertedFolder;
    // Comes before the write test, because a folder that does not exist yet cannot take files.
    CreateFolderTree(folder);
    if (!folder[0] || !IsFolderWritable(folder)) {
      PropPageShowBalloonTip(this, id, nullptr, kNotWritable);
      return false;
    }
  }
  // An unticked box is written as 0 whatever the size field holds.
  options.keptCacheSize =
      DlgGetCheck(this, kKeepCache) ? std::clamp(UpDownGetPos(this, kKeptUpDown), 0, kMegabytesLimit) : 0;
  wchar_t before[L_PATH_UNITS];
  // Has to run before Write, since it reads the stored folder that Write replaces. It gives the
  // folder in use, so a stored but unwritable one is compared as the default.
  CacheFolderInEffect(before);
  options.Write();
  // The comparison is exact, so a path that differs only in letter case also brings up the notice.
  if (wcscmp(before, options.cacheFolder) != 0) ShowRestartNotice(Sheet());
  return true;
}

void ANOptionsDiskPage::OnHelp() { OpenHelpTopic(L"disk"); }

// The pages are locals handed to the sheet by address, so they must outlive Run; being declared
// before the sheet, they are also destroyed after it. If a page cannot be added, the dialog is not
// shown and the answer is false.
bool RunOptionsDialog(HWND parent) {
  ANOptionsGeneralPage general;
  ANOptionsExportPage burning;
  ANOptionsDiskPage disk;
  LThemedPropertySheet sheet;
  if (!sheet.AddPage(&general, 147) || !sheet.AddPage(&burning, 148) || !sheet.AddPage(&disk, 149)) return false;
  return sheet.Run(0, parent, L"Kestrova Options");
}
