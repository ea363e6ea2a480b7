/*
 * Shows the facts of the file behind a media object and lets the user pick another one. The dialog
 * changes nothing in the object: path_ starts as the object's own path, TakeFile replaces it, and
 * each comparison with CurrentPath tells whether a change is pending. ShowRows makes that
 * comparison to set which rows are visible, and RunFileSourceDialog makes it after OK to decide
 * whether there is a new path to hand back.
 */
#include "panels/ANFileSourceDialog.h"

#include <cwchar>
#include <cwctype>

#include "gen/LDate.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "image/LPixelFormat.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "product/LUsageStats.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// The type test is what makes the downcast valid, so a further media file type has to be added
// here before the dialog can describe it.
const ANMediaFile* MediaFileOf(const ANMediaItem* item) {
  if (!item || (item->type != AN_TYPE_MEDIA_IMAGE && item->type != AN_TYPE_MEDIA_VIDEO &&
                item->type != AN_TYPE_MEDIA_SOUND))
    return nullptr;
  return static_cast<const ANMediaFile*>(item);
}

void AudioText(const ANMediaSound* sound, wchar_t* text260) {
  swprintf(text260, 260, L"%d Hz, %d Channels", int(sound->sampleRate), int(sound->channels));
}

}  // namespace

bool DescribeMediaSource(const ANMediaItem* item, wchar_t* format260, wchar_t* duration260, bool* showDuration) {
  // Emptied before the type test, so a caller may use both texts even when the answer is false.
  format260[0] = duration260[0] = 0;
  *showDuration = false;
  if (!MediaFileOf(item)) return false;
  if (item->type == AN_TYPE_MEDIA_IMAGE) {
    const LImageInfo& frame = item->format.frameFormat;
    swprintf(format260, 260, L"%d x %d, %d bpp", int(frame.width), int(frame.height),
             GetPixelFormatBits(frame.format));
    return true;
  }
  if (item->type == AN_TYPE_MEDIA_VIDEO) {
    wchar_t description[260] = L"";
    item->format.Describe(description);
    // The sound of a video is a separate item that may be null; only the video's own description
    // is shown then.
    const ANMediaSound* audio = static_cast<const ANMediaVideo*>(item)->audio;
    if (audio) {
      wchar_t sound[260];
      AudioText(audio, sound);
      swprintf(format260, 260, L"%ls; %ls", description, sound);
    } else {
      swprintf(format260, 260, L"%ls", description);
    }
  } else {
    AudioText(static_cast<const ANMediaSound*>(item), format260);
  }
  // Pictures have returned above, so just videos and sounds get a duration.
  FormatMilliseconds(item->duration, duration260);
  *showDuration = true;
  return true;
}

ANFileSourceDialog::ANFileSourceDialog(ANObject* object, const wchar_t* filter) : object_(object), filter_(filter) {
  // Starting from the object's own path makes the first comparison in ShowRows come out as
  // unchanged.
  swprintf(path_, 260, L"%ls", CurrentPath());
}

// The pointer leads into the media item itself, not to a copy, so it follows the object if its
// file is replaced.
const wchar_t* ANFileSourceDialog::CurrentPath() const {
  const ANMediaFile* file = object_ ? MediaFileOf(object_->GetMediaItem()) : nullptr;
  return file ? file->path : L"";
}

bool ANFileSourceDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 300, 85); }

void ANFileSourceDialog::OnInitDialog() {
  wchar_t title[400];
  swprintf(title, 400, L"File Source: %ls", object_ ? object_->name : L"");
  SetWindowTextW(Window(), title);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  wchar_t format[260], duration[260];
  bool showDuration = false;
  DescribeMediaSource(object_ ? object_->GetMediaItem() : nullptr, format, duration, &showDuration);
  // The value texts point at the local buffers above, which is enough because each control is
  // created before this method returns.
  const struct {
    UINT label, value;
    const wchar_t* caption;
    const wchar_t* text;
    int y;
  } rows[] = {
      {kFormatLabel, kFormat, L"Format:", format, 7},
      {kDurationLabel, kDuration, L"Duration:", duration, 19},
      {kPathLabel, kPath, L"File Path:", path_, 31},
  };
  for (const auto& row : rows) {
    CreateChildControl(this, L"Static", row.caption, row.label, child, 0);
    DlgMoveItemDlgUnits(this, row.label, 7, row.y, 45, 10);
    // The path is shortened in its middle when it is too long.
    CreateChildControl(this, L"Static", row.text, row.value,
                       child | SS_NOPREFIX | (row.value == kPath ? SS_PATHELLIPSIS : SS_ENDELLIPSIS), 0);
    DlgMoveItemDlgUnits(this, row.value, 55, row.y, row.value == kPath ? 184 : 238, 10);
  }
  CreateChildControl(this, L"Button", L"Change...", kChange, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, kChange, 243, 29, 50, 14);
  // Created without WS_VISIBLE, unlike the other controls; ShowRows settles whether it appears.
  CreateChildControl(this, L"Static", L"File has been changed. Press OK to load the new file and apply changes.",
                     kChangedLabel, WS_CHILD, 0);
  DlgMoveItemDlgUnits(this, kChangedLabel, 7, 46, 286, 10);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 58, 286, 1);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 135, 64, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 189, 64, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 243, 64, 50, 14);
  // Has to follow the creation of all the rows, because it reaches them by id.
  ShowRows();
  CentreOnParent();
}

// Works everything out afresh from path_ and the object, so it can be called after any change. The
// comparison is exact: a path that differs only in letter case counts as another file.
void ANFileSourceDialog::ShowRows() {
  const bool changed = wcscmp(path_, CurrentPath()) != 0;
  wchar_t format[260], duration[260];
  bool showDuration = false;
  DescribeMediaSource(object_ ? object_->GetMediaItem() : nullptr, format, duration, &showDuration);
  DlgShowItem(this, kFormatLabel, changed);
  DlgShowItem(this, kFormat, changed);
  DlgShowItem(this, kDurationLabel, changed || !showDuration);
  DlgShowItem(this, kDuration, changed || !showDuration);
  DlgShowItem(this, kChangedLabel, !changed);
}

void ANFileSourceDialog::TakeFile(const wchar_t* file) {
  swprintf(path_, 260, L"%ls", file ? file : L"");
  SetDlgItemTextW(Window(), kPath, path_);
  ShowRows();
}

void ANFileSourceDialog::ChangeFile() {
  // An object without a file of its own has nothing to replace, so the button does nothing.
  if (!CurrentPath()[0]) return;
  wchar_t folder[L_PATH_UNITS], file[L_PATH_UNITS] = L"";
  // Taken from path_ and not from CurrentPath, so a second "Change..." opens in the folder of the
  // file picked last.
  GetParentFolder(folder, path_);
  // The fallback filter ends in an explicit null plus the literal's own, giving the double null
  // that closes such a list.
  if (!ChooseOpenFile(L"*.*", Window(), file, L"Select a file", folder, filter_ ? filter_ : L"All Files (*.*)\0*.*\0"))
    return;
  // A missing file is reported and path_ stays as it was, so the earlier choice still stands.
  if (!PathExists(file)) {
    ShowErrorMessage(Window(), L"File does not exist", L"");
    return;
  }
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, file);
  // Counts the choice of a .jp2 file in any letter case; this has no effect on the file being
  // taken.
  if (_wcsicmp(extension, L".jp2") == 0) CountUsage(L"jpchangefile");
  TakeFile(file);
}

void ANFileSourceDialog::OnCommand(UINT id, UINT notificationCode) {
  if (id == kChange && notificationCode == BN_CLICKED) ChangeFile();
}

void ANFileSourceDialog::OnHelp() { OpenHelpTopic(L"filesource"); }

bool RunFileSourceDialog(wchar_t* path260, HWND parent, ANObject* object, const wchar_t* filter) {
  if (!path260 || !object) return false;
  ANFileSourceDialog dialog(object, filter);
  // OK with an unchanged path counts as no answer, just like Cancel, and path260 is left untouched
  // in both cases.
  if (!dialog.Run(parent) || wcscmp(dialog.Path(), dialog.CurrentPath()) == 0) return false;
  swprintf(path260, 260, L"%ls", dialog.Path());
  return true;
}
