// The save-location panel of "Export File Settings": the file name, the
// folder, the target's status, and the encoder settings page under them.
#include <commdlg.h>

#include <cwchar>
#include <cwctype>

#include "ANExportPresets.h"
#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LMessageBoxes.h"

// ---- rules ---------------------------------------------------------------------

bool IyuvSizeRefused(const LVideoOutputSettings& output, bool vistaOrLater) {
  // The limit applies to AVI output with aviType 1 on systems before Vista; other combinations
  // pass at once.
  if (vistaOrLater || output.formatId != L_OUTPUT_AVI || output.aviType != 1) return false;
  wchar_t moniker[260];
  // Lowercasing works in place and the search is case-sensitive, so a copy is changed and the
  // settings keep their spelling.
  CopyStringBoundedW260(output.aviMoniker, moniker);
  _wcslwr(moniker);
  // One side over the limit is enough: 640 x 480 passes, 720 x 480 and 640 x 481 are refused.
  return wcsstr(moniker, L"iyuv") && (output.width > 640 || output.height > 480);
}

// Sorts a target path into free, existing or in use. An empty or null path counts as free, so
// callers must check for a missing name themselves.
ANSaveTargetState SaveTargetState(const wchar_t* path) {
  if (!path || !path[0] || !PathExists(path)) return ANSaveTargetState::kFree;
  const DWORD attributes = GetFileAttributesW(path);
  // The invalid value has all bits set and would pass the directory test, so it is ruled out
  // first. A folder with the target's name counts as in use, because a file cannot overwrite it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ANSaveTargetState::kInUse;
  return IsFileLocked(path) ? ANSaveTargetState::kInUse : ANSaveTargetState::kExists;
}

// Joins folder, name and extension, adding the extension just when the name lacks it. The
// comparison ignores case, so "Clip.MP4" with ".mp4" stays as it is and "Clip" becomes "Clip.mp4".
// A null extension adds nothing.
bool MakeSaveTargetPath(const wchar_t* folder, const wchar_t* name, const wchar_t* extension, wchar_t* path260) {
  path260[0] = 0;
  const size_t nameLength = wcslen(name);
  const size_t extLength = extension ? wcslen(extension) : 0;
  // The length test comes first, so the pointer into the name cannot start before its beginning.
  const bool hasExtension = extLength && nameLength >= extLength &&
                            _wcsicmp(name + nameLength - extLength, extension) == 0;
  const wchar_t* suffix = hasExtension || !extension ? L"" : extension;
  // The 1 is for the separator, and the strict limit keeps a unit for the terminating null. On
  // false the output is an empty string.
  if (wcslen(folder) + 1 + nameLength + wcslen(suffix) >= L_PATH_UNITS) return false;
  JoinPathWithSuffix(path260, folder, name, suffix);
  return true;
}

// The name has to come without its extension, which is appended here. A free target gives an empty
// text, and UpdateStatus hides the line on that.
void FormatSaveStatus(wchar_t* text260, ANSaveTargetState state, const wchar_t* name, const wchar_t* extension) {
  text260[0] = 0;
  if (state == ANSaveTargetState::kInUse)
    FormatTextW260(text260, L"File is in use, unable to export: %s%s", name, extension);
  else if (state == ANSaveTargetState::kExists)
    FormatTextW260(text260, L"File already exists: %s%s", name, extension);
}

bool ANWizardQuestions::AskOverwrite(HWND parent) {
  return AskTwoChoices(L"Overwrite", L"Cancel", parent,
                       L"There is already a file at the destination you have chosen. Would you like to overwrite?",
                       L"Kestrova");
}

void ANWizardQuestions::ShowFileInUse(HWND parent) {
  ShowMessageOneButton(L"OK", parent,
                       L"There is already a file which is being used at the destination you have chosen. Please "
                       L"choose another name or stop using that file.",
                       L"Kestrova", TD_ERROR_ICON, MB_OK | MB_ICONERROR);
}

bool ANWizardQuestions::AskNonEmptyFolder(HWND parent) {
  return AskTwoChoices(L"Continue", L"Cancel", parent,
                       L"The destination folder is not empty. Saving an image sequence to this folder may overwrite "
                       L"existing files. Continue?",
                       L"Kestrova Animation Software");
}

ANWizardQuestions* DefaultWizardQuestions() {
  // One shared object, made on first use. It lives until the program ends, so the panels borrow
  // the pointer and must not delete it.
  static ANWizardQuestions questions;
  return &questions;
}

// ---- the panel -------------------------------------------------------------------

namespace {

// The encoder page tells the panel nothing about lossless sources; the
// wizard's caller answers.
class ANSaveLocationLossless : public ANEncoderLosslessSource {
 public:
  explicit ANSaveLocationLossless(ANExportWizardCaller* caller) : caller_(caller) {}
  // The settings argument plays no part in the answer. Without a caller, lossless export is not
  // allowed.
  bool AllowsLosslessExport(ANExportSettings*) override { return caller_ && caller_->AllowsLossless(); }

 private:
  ANExportWizardCaller* caller_;
};

// Strips spaces at both ends in place: "  My clip " becomes "My clip". Tabs and inner spaces stay.
// For a text of spaces alone the two ends meet and the result is empty.
void TrimNameSpaces(wchar_t* text) {
  size_t start = 0;
  while (text[start] == L' ') ++start;
  size_t end = wcslen(text);
  while (end > start && text[end - 1] == L' ') --end;
  // Source and target overlap, which wmemmove allows and wmemcpy does not.
  wmemmove(text, text + start, end - start);
  text[end - start] = 0;
}

}  // namespace

ANSaveLocationPanel::ANSaveLocationPanel(ANExportSettings* settings, int type, ANExportWizardCaller* caller)
    : settings_(settings),
      type_(type),
      caller_(caller),
      questions_(DefaultWizardQuestions()),
      lossless_(new ANSaveLocationLossless(caller)) {}

ANSaveLocationPanel::~ANSaveLocationPanel() {
  // The encoder page holds lossless_ and a pointer to this panel, so it has to go first. Its
  // window is destroyed before the object, so that no message reaches a deleted page.
  if (encoder_) {
    if (encoder_->Window()) DestroyWindow(encoder_->Window());
    delete encoder_;
  }
  if (linkFont_) DeleteObject(linkFont_);
  delete lossless_;
}

bool ANSaveLocationPanel::Create(HWND parent, const RECT& rect) {
  HGLOBAL memory = nullptr;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CONTROL;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, WS_EX_CONTROLPARENT, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, parent, this);
  GlobalFree(memory);
  if (!window) return false;
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  // The encoder page was created with a size of one pixel in OnInitDialog and gets its real area
  // here. The name box also gets its width, which the next step depends on.
  Layout(rect.right - rect.left, rect.bottom - rect.top);
  // The name was set while its box had no width, which scrolled the box to
  // the name's end: the box shows the name from its start.
  ShowNameFromStart();
  return true;
}

void ANSaveLocationPanel::SetName(const wchar_t* name) {
  // Setting the text sends EN_CHANGE before the call returns. The flag lets OnCommand tell this
  // change from typing, so a name set here does not count as given by the user.
  settingName_ = true;
  SetDlgItemTextW(Window(), AN_SAVE_NAME, name);
  settingName_ = false;
  ShowNameFromStart();
}

void ANSaveLocationPanel::ShowNameFromStart() {
  const HWND box = GetDlgItem(Window(), AN_SAVE_NAME);
  if (!box) return;
  // The caret to the start scrolls the box there; the selection (the whole
  // name when the box took the focus) is kept.
  DWORD start = 0, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SendMessageW(box, EM_SETSEL, 0, 0);
  SendMessageW(box, EM_SCROLLCARET, 0, 0);
  SendMessageW(box, EM_SETSEL, start, end);
}

// Builds the controls, then sets the folder, name and extension, and creates the encoder page
// last, since that page may replace the extension.
void ANSaveLocationPanel::OnInitDialog() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Export File Name:", AN_SAVE_NAME_LABEL, child, 0);
  CreateChildControl(this, L"Edit", L"", AN_SAVE_NAME, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Save to Folder:", AN_SAVE_FOLDER_LABEL, child, 0);
  CreateChildControl(this, L"Static", L"", AN_SAVE_FOLDER_LINK, child | SS_NOTIFY | SS_PATHELLIPSIS, 0);
  CreateChildControl(this, L"Button", L"...", AN_SAVE_FOLDER_ICON, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Static", L"Set as Default Location", AN_SAVE_DEFAULT_LINK, child | SS_NOTIFY, 0);
  // The status line and the overwrite box start hidden; UpdateStatus shows them when the target
  // calls for it.
  CreateChildControl(this, L"Static", L"", AN_SAVE_STATUS, WS_CHILD, 0);
  CreateChildControl(this, L"Button", L"Overwrite the file", AN_SAVE_OVERWRITE, WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,
                     0);
  LOGFONTW font = {};
  // If the window reports no font, this fails and the links keep their plain look. Otherwise the
  // underlined copy belongs to the panel and the destructor deletes it.
  if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0)), sizeof(font), &font)) {
    font.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&font);
    for (UINT id : {AN_SAVE_FOLDER_LINK, AN_SAVE_DEFAULT_LINK})
      SendDlgItemMessageW(Window(), id, WM_SETFONT, WPARAM(linkFont_), FALSE);
  }
  DlgAddItemTooltip(this, &tooltip_, AN_SAVE_FOLDER_LINK, L"Click to select a new Save to Folder");
  DlgAddItemTooltip(this, &tooltip_, AN_SAVE_FOLDER_ICON, L"Click to select a new Save to Folder");
  DlgAddItemTooltip(this, &tooltip_, AN_SAVE_DEFAULT_LINK, L"Click to set current folder as default");

  // The target made unique; its folder, or the Videos folder when it is gone.
  wchar_t path[260];
  CopyStringBoundedW260(type_ == AN_EXPORT_PORTABLE ? settings_->portablePath : settings_->computerPath, path);
  MakeUniqueFileName(path);
  wchar_t base[260];
  GetFileBaseName(path, base);
  GetParentFolder(folder_, path);
  if (!folder_[0] || !PathExists(folder_)) GetVideosFolder(folder_);
  // The folder is settled before this call, because the change notice leads to UpdateStatus, which
  // builds the target from folder_.
  SetName(base);
  SetDlgItemTextW(Window(), AN_SAVE_FOLDER_LINK, folder_);
  wchar_t stored[260] = {};
  ReadSetting(AN_EXPORT_SECTION, AN_EXPORT_DEFAULT_FOLDER, L"", stored);
  // Without a stored default folder the current one becomes the default. An existing default
  // changes just when the user clicks the link.
  if (!stored[0]) settings_->SetDefaultFolder(folder_);
  // The extension of the stored path is a starting value; the encoder page's own one replaces it
  // below unless that is empty.
  GetFileExtension(extension_, path);

  encoder_ = CreateEncoderSettingsPage(type_ == AN_EXPORT_PORTABLE ? AN_PORTABLE_PRESETS : AN_COMPUTER_PRESETS,
                                       settings_, lossless_, this);
  if (encoder_) {
    // A placeholder size; Layout moves the page to its place.
    RECT area = {0, 0, 1, 1};
    if (encoder_->Create(Window(), area)) {
      wchar_t key[260];
      CopyStringBoundedW260(type_ == AN_EXPORT_PORTABLE ? settings_->portablePreset : settings_->computerPreset, key);
      encoder_->SelectPreset(key);
      encoder_->ShowFreeSpace(folder_);
      if (encoder_->Extension()[0]) CopyStringBoundedW260(encoder_->Extension(), extension_);
    }
  } else {
    // Layout positions this text by the same id, 0xFFFF. When the encoder page exists, there is no
    // such control and Layout skips it.
    CreateChildControl(this, L"Static", L"The encoder settings are not available.", 0xFFFF, child, 0);
  }
  // Runs again after the earlier change notices, because the extension has been set since then.
  UpdateStatus();
  // Wizard pages keep the standard look.
  DisableDarkTheme(this);
}

void ANSaveLocationPanel::Layout(int width, int height) {
  const HWND w = Window();
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(w, &unit);
  auto put = [&](UINT id, int x, int y, int cx, int cy) {
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(w, &r);
    if (const HWND c = GetDlgItem(w, id)) MoveWindow(c, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  };
  const int widthDlu = width * 4 / (unit.right > 0 ? unit.right : 1);
  put(AN_SAVE_NAME_LABEL, 4, 6, 70, 10);
  put(AN_SAVE_NAME, 78, 4, widthDlu - 86, 13);
  put(AN_SAVE_FOLDER_LABEL, 4, 24, 70, 10);
  // The icon keeps 24 units at the right edge. At a width of 300 the link runs from 78 to 272 and
  // the icon from 276 to 292, level with the end of the name box.
  put(AN_SAVE_FOLDER_LINK, 78, 24, widthDlu - 106, 10);
  put(AN_SAVE_FOLDER_ICON, widthDlu - 24, 22, 16, 13);
  put(AN_SAVE_DEFAULT_LINK, 78, 38, 120, 10);
  put(AN_SAVE_STATUS, 4, 52, widthDlu - 90, 10);
  put(AN_SAVE_OVERWRITE, widthDlu - 84, 51, 80, 11);
  put(0xFFFF, 4, 70, widthDlu - 8, 10);
  if (encoder_ && encoder_->Window()) {
    // The controls above are placed in dialog units but the page is sized in pixels, so its top
    // edge is converted and the remaining height goes to the page.
    RECT top = {0, 66, 0, 0};
    MapDialogRect(w, &top);
    MoveWindow(encoder_->Window(), 0, top.top, width, height - top.top, TRUE);
  }
}

// Recomputes the status from the name box, the folder and the extension, so it has to run after a
// change to any of them. An empty or too long name shows as free here; Validate is what reports
// it.
void ANSaveLocationPanel::UpdateStatus() {
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), AN_SAVE_NAME, name, 260);
  TrimNameSpaces(name);
  wchar_t path[260];
  const ANSaveTargetState state = name[0] && MakeSaveTargetPath(folder_, name, extension_, path)
                                      ? SaveTargetState(path)
                                      : ANSaveTargetState::kFree;
  wchar_t shownName[260];
  CopyStringBoundedW260(name, shownName);
  // The name already carries the extension: show it once.
  const size_t n = wcslen(shownName), e = wcslen(extension_);
  if (e && n >= e && _wcsicmp(shownName + n - e, extension_) == 0) shownName[n - e] = 0;
  wchar_t text[260];
  // With ".mp4", a typed "Clip.mp4" was cut to "Clip" above, and the extension appended here makes
  // it whole again.
  FormatSaveStatus(text, state, shownName, extension_);
  SetDlgItemTextW(Window(), AN_SAVE_STATUS, text);
  ShowWindow(GetDlgItem(Window(), AN_SAVE_STATUS), text[0] ? SW_SHOW : SW_HIDE);
  // Overwriting is offered for an existing file, not for one in use, where agreeing would not
  // help.
  ShowWindow(GetDlgItem(Window(), AN_SAVE_OVERWRITE), state == ANSaveTargetState::kExists ? SW_SHOW : SW_HIDE);
}

void ANSaveLocationPanel::OnEncoderFormatChanged(const wchar_t* extension) {
  CopyStringBoundedW260(extension ? extension : L"", extension_);
  // The extension is stored even without a window; the name and status need the controls and are
  // skipped.
  if (!Window()) return;
  wchar_t name[260] = {}, path[260];
  GetDlgItemTextW(Window(), AN_SAVE_NAME, name, 260);
  TrimNameSpaces(name);
  // Only the offered name moves to a free one; a name the user gave is kept
  // (the status line then says that the file exists).
  if (!nameGiven_ && name[0] && MakeSaveTargetPath(folder_, name, extension_, path) && PathExists(path) &&
      MakeUniqueFileName(path)) {
    // The unique path goes back into the box as a bare name, and SetName keeps it marked as
    // offered, so the next format change may move it again.
    GetFileBaseName(path, name);
    SetName(name);
  }
  UpdateStatus();
}

void ANSaveLocationPanel::ChooseNewFile() {
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), AN_SAVE_NAME, name, 260);
  TrimNameSpaces(name);
  wchar_t message[260];
  // Despite its name, GetFileNameError returns true for a usable name; on false the message holds
  // the reason.
  if (!GetFileNameError(name, message)) {
    DlgShowBalloonWarning(this, AN_SAVE_NAME, message, L"File name was invalid");
    return;
  }
  wchar_t file[260];
  if (!MakeSaveTargetPath(folder_, name, extension_, file)) return;
  wchar_t filter[64] = {};
  // For ".mp4" this gives "*.mp4|*.mp4|", the shown text and the pattern. The bars become nulls
  // below, and the limit of 62 in a zeroed buffer of 64 keeps the second null that ends the list.
  FormatTextW(filter, 62, L"*%s|*%s|", extension_, extension_);
  for (wchar_t* p = filter; *p; ++p)
    if (*p == L'|') *p = 0;
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Window();
  dialog.lpstrFilter = extension_[0] ? filter : nullptr;
  // The buffer offers the current target and receives the user's choice.
  dialog.lpstrFile = file;
  dialog.nMaxFile = 260;
  dialog.lpstrInitialDir = folder_;
  // The dialog expects the default extension without its dot.
  dialog.lpstrDefExt = extension_[0] ? extension_ + 1 : nullptr;
  // No overwrite prompt is requested: the status line shows an existing file and Validate asks
  // about it. OFN_NOCHANGEDIR keeps the program's current directory.
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;
  GetParentFolder(folder_, file);
  wchar_t base[260];
  GetFileBaseName(file, base);
  SetName(base);
  // SetName hides its change from OnCommand, so a name picked in the dialog has to be marked as
  // the user's by hand.
  nameGiven_ = true;
  SetDlgItemTextW(Window(), AN_SAVE_FOLDER_LINK, folder_);
  if (encoder_) encoder_->ShowFreeSpace(folder_);
  UpdateStatus();
}

void ANSaveLocationPanel::OnCommand(UINT id, UINT code) {
  if (id == AN_SAVE_NAME && code == EN_CHANGE) {
    // Once typed, the name is left alone by later format changes.
    if (!settingName_) nameGiven_ = true;
    UpdateStatus();
  } else if ((id == AN_SAVE_FOLDER_LINK && code == STN_CLICKED) || (id == AN_SAVE_FOLDER_ICON && code == BN_CLICKED)) {
    ChooseNewFile();
  } else if (id == AN_SAVE_DEFAULT_LINK && code == STN_CLICKED) {
    settings_->SetDefaultFolder(folder_);
  } else if (id == IDHELP) {
    OnHelp();
  }
}

void ANSaveLocationPanel::OnHelp() { OpenHelpTopic(L"finalise_saving"); }

bool ANSaveLocationPanel::Validate(wchar_t* path260) {
  // The result stays empty on a refusal. The checks run from the name to the path, the existing
  // file and the encoder, and the first that fails ends them.
  path260[0] = 0;
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), AN_SAVE_NAME, name, 260);
  TrimNameSpaces(name);
  // The box shows the trimmed name, the one the target is built from.
  SetDlgItemTextW(Window(), AN_SAVE_NAME, name);
  if (!name[0]) {
    DlgShowBalloonWarning(this, AN_SAVE_NAME, L"Please enter a valid file name.", L"File Name Is Required");
    return false;
  }
  wchar_t message[260];
  if (!GetFileNameError(name, message)) {
    DlgShowBalloonWarning(this, AN_SAVE_NAME, message, L"File name was invalid");
    return false;
  }
  wchar_t target[260];
  if (!MakeSaveTargetPath(folder_, name, extension_, target)) {
    DlgShowBalloonWarning(this, AN_SAVE_NAME, L"The path of this file is too long.", L"File name was invalid");
    return false;
  }
  // The target is looked up afresh, since a file may have appeared or been locked after the status
  // line was last updated.
  const ANSaveTargetState state = SaveTargetState(target);
  if (state == ANSaveTargetState::kInUse) {
    questions_->ShowFileInUse(Window());
    return false;
  }
  // A ticked overwrite box already answers the question, so it is asked just without the tick.
  if (state == ANSaveTargetState::kExists && IsDlgButtonChecked(Window(), AN_SAVE_OVERWRITE) != BST_CHECKED &&
      !questions_->AskOverwrite(Window()))
    return false;
  if (!encoder_) {
    ShowErrorMessage(Window(), L"The encoder settings are not available.", L"Encoder Settings");
    return false;
  }
  wchar_t preset[260] = {};
  if (!encoder_->Validate(preset)) return false;
  // This reads settings_->output, which the encoder page shares, so it comes after the page has
  // accepted its values.
  if (IyuvSizeRefused(settings_->output, IsWindowsVistaOrLater())) {
    ShowErrorMessage(Window(),
                     L"The maximum resolution supported by the Intel IYUV encoder on Windows XP is 640 x 480. Please "
                     L"lower the resolution or choose a different encoder.",
                     L"Encoder Settings");
    return false;
  }
  // The preset and path are stored after the last check, so a refused page leaves both unchanged.
  // The panel's type picks the portable or the computer pair, as in OnInitDialog.
  CopyStringBoundedW260(preset, type_ == AN_EXPORT_PORTABLE ? settings_->portablePreset : settings_->computerPreset);
  CopyStringBoundedW260(target, type_ == AN_EXPORT_PORTABLE ? settings_->portablePath : settings_->computerPath);
  CopyStringBoundedW260(target, path260);
  return true;
}
