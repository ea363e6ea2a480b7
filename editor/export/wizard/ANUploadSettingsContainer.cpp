// "Choose Upload Settings": the container of the services' own settings
// pages. The services' pages belong to the network subsystem, which this
// program does not have yet; the container says so and never accepts, so no
// upload is ever pretended.
#include <cwchar>

#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

const wchar_t* UploadSettingsTitle(int type) {
  switch (type) {
    case AN_EXPORT_YOUTUBE: return L"Choose YouTube Settings";
    case AN_EXPORT_FLICKR: return L"Choose Flickr Settings";
    case AN_EXPORT_DROPBOX: return L"Choose Dropbox Settings";
    case AN_EXPORT_GOOGLE_DRIVE: return L"Choose Google Drive Settings";
    case AN_EXPORT_VIMEO: return L"Choose Vimeo Settings";
    case AN_EXPORT_ONEDRIVE: return L"Choose OneDrive Settings";
    default: return L"";
  }
}

void UploadExtensionFor(int type, const wchar_t* currentPath, const wchar_t* remoteName, wchar_t* extension32) {
  extension32[0] = 0;
  wchar_t ext[260] = {};
  switch (type) {
    case AN_EXPORT_YOUTUBE:
    case AN_EXPORT_VIMEO: wcscpy(extension32, L".mp4"); return;
    case AN_EXPORT_FLICKR:
      GetFileExtension(ext, currentPath ? currentPath : L"");
      wcscpy(extension32, _wcsicmp(ext, L".jpg") == 0 || _wcsicmp(ext, L".png") == 0 ? ext : L".avi");
      return;
    case AN_EXPORT_DROPBOX:
    case AN_EXPORT_GOOGLE_DRIVE:
    case AN_EXPORT_ONEDRIVE:
      GetFileExtension(ext, remoteName ? remoteName : L"");
      if (wcslen(ext) < 32) wcscpy(extension32, ext);
      return;
    default: return;
  }
}

bool PrepareUploadPath(ANExportSettings* settings, const wchar_t* extension, HWND parent,
                       ANWizardQuestions* questions) {
  if (!settings || !settings->uploadPath[0]) return false;
  wchar_t path[260];
  ChangeFileExtension(settings->uploadPath, path, extension ? extension : L"");
  if (PathExists(path)) {
    // The file there is the user's: it is replaced only when he says so,
    // otherwise the upload goes through a free name beside it.
    if (questions && questions->AskOverwrite(parent)) {
      if (!DeleteFileRetry(2000, path)) {
        LogFormat(L"Upload: can't delete %s", 0, path);
        return false;
      }
    } else if (!MakeUniqueFileName(path)) {
      return false;
    }
  }
  CopyStringBoundedW260(path, settings->uploadPath);
  settings->uploadDeleteFile = true;
  return true;
}

UploadSettingsContainer::UploadSettingsContainer(ANExportWizardState* state)
    : ANExportWizardPage(state, AN_WIZARD_PAGE_UPLOAD_SETTINGS) {}

void UploadSettingsContainer::OnInitDialog() {
  CreateChildControl(this, L"Static", L"", 0xFFFF, WS_CHILD | WS_VISIBLE, 0);
  DlgMoveItemDlgUnits(this, 0xFFFF, 10, 10, 300, 30);
}

void UploadSettingsContainer::OnSetActive() {
  const int type = state_->settings->type;
  wchar_t text[260];
  FormatTextW260(text, L"The %s settings are not available in this version of Kestrova.",
                 UploadSettingsTitle(type)[0] ? UploadSettingsTitle(type) + 7 : L"upload");
  SetDlgItemTextW(Window(), 0xFFFF, text);
  ShowWizardNextButton(true, this);
  if (const HWND sheet = Sheet()) {
    const int index = PropSheet_HwndToIndex(sheet, Window());
    if (index >= 0 && UploadSettingsTitle(type)[0])
      PostMessageW(sheet, PSM_SETHEADERTITLE, WPARAM(index), LPARAM(UploadSettingsTitle(type)));
  }
}

bool UploadSettingsContainer::OnOK() {
  LogText(L"Export wizard: the upload services are not available");
  ShowErrorMessage(Window(), L"Uploading is not available in this version of Kestrova.", L"Kestrova");
  return false;
}

void UploadSettingsContainer::OnHelp() { OpenHelpTopic(L"finalise_sharing"); }
