// The cloud page of "Choose Upload Settings" (Dropbox, Google Drive,
// OneDrive): the format of the made file, the button that links the user's
// account, and the name the file takes in the cloud. Leaving the page checks
// the name, the link and that no file of that name is there yet.
#include <commctrl.h>

#include <cwchar>

#include "ANExportPresets.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "ANUploadServices.h"
#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"
#include "media/LVideoOutputSettings.h"
#include "net/LCloudStorage.h"
#include "net/LRedirectListener.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LProgressDialog.h"

// Collects a cloud file name and an output preset and lets them through only when the linked
// account can take the file. The page copies type, name and preset from the settings when built
// and owns one provider, which ANCloudStepDialog calls inside a modal progress window. Link
// authorizes and then checks the link, while Validate checks it again, looks the name up and
// writes to the settings last. The preset's extension replaces the typed one before the lookup,
// and an empty name gives false and an empty result.
bool CloudNameWithExtension(const wchar_t* name, const wchar_t* extension, wchar_t* name260) {
  name260[0] = 0;
  if (!name || !name[0]) return false;
  ChangeFileExtension(name, name260, extension ? extension : L"");
  return name260[0] != 0;
}

namespace {

// The same group list must fill the combo box and translate between key and text, since the chosen
// key is found again from the shown text.
const ANPresetListEntry* const kCloudPresetGroups[] = {kComputerPresetList};

const wchar_t* CatalogueOf(int32_t type) {
  switch (type) {
    case AN_EXPORT_GOOGLE_DRIVE: return AN_GOOGLE_DRIVE_PRESETS;
    case AN_EXPORT_ONEDRIVE: return AN_ONEDRIVE_PRESETS;
    default: return AN_DROPBOX_PRESETS;
  }
}

// Reads the same field that PresetSlot writes, so the two switches must stay in step. Any type
// other than Google Drive and OneDrive uses the Dropbox field.
const wchar_t* StoredPreset(const ANExportSettings& settings) {
  switch (settings.type) {
    case AN_EXPORT_GOOGLE_DRIVE: return settings.googleDrivePreset;
    case AN_EXPORT_ONEDRIVE: return settings.oneDrivePreset;
    default: return settings.dropboxPreset;
  }
}

wchar_t* PresetSlot(ANExportSettings* settings) {
  switch (settings->type) {
    case AN_EXPORT_GOOGLE_DRIVE: return settings->googleDrivePreset;
    case AN_EXPORT_ONEDRIVE: return settings->oneDrivePreset;
    default: return settings->dropboxPreset;
  }
}

// Each service keeps a name of its own. Validate writes up to 260 units through this pointer.
wchar_t* NameSlot(ANExportSettings* settings) {
  switch (settings->type) {
    case AN_EXPORT_GOOGLE_DRIVE: return settings->googleDriveTitle;
    case AN_EXPORT_ONEDRIVE: return settings->oneDriveTitle;
    default: return settings->dropboxTitle;
  }
}

// One provider call in a progress window of that title.
class ANCloudStepDialog : public LProgressDialog {
 public:
  enum Step { kCheck, kAuthorize, kFind };
  // The path is kept as a pointer only, so the caller's buffer must last until RunModal returns.
  ANCloudStepDialog(const wchar_t* title, LCloudStorage* provider, Step step, const wchar_t* path = nullptr)
      : LProgressDialog(title),
        provider_(provider),
        step_(step),
        path_(path) {}
  // For kCheck and kAuthorize the callers take 0 as success. For kFind, 0 means the name is taken,
  // 1 ends Validate without a message, and other values let it go on.
  int Result() const { return result_; }
  int32_t State() const { return state_; }

 protected:
  // Makes the one call chosen by step_ and passes this dialog to the provider. The full result
  // stays in result_, because the return value is cut to a byte.
  uint8_t RunTask() override {
    BeginIndeterminate();
    switch (step_) {
      case kCheck: result_ = provider_->CheckLink(*this, &state_, 0); break;
      case kAuthorize: result_ = provider_->Authorize(*this, 0); break;
      case kFind: result_ = provider_->FindFile(*this, path_); break;
    }
    EndIndeterminate();
    return uint8_t(result_);
  }

 private:
  LCloudStorage* provider_;
  Step step_;
  const wchar_t* path_;
  int result_ = 2;
  // Starts as not authorized, so a check that never sets it cannot read as linked.
  int32_t state_ = L_CLOUD_NOT_AUTHORIZED;
};

}  // namespace

LCloudUploadPage::LCloudUploadPage(const ANExportSettings& settings, HWND owner)
    : type_(settings.type),
      catalogue_(CatalogueOf(settings.type)),
      owner_(owner) {
  // Owned by the page and deleted in the destructor. Link and Validate both test it for null
  // before use.
  provider_ = DefaultUploaders()->NewCloud(CloudKindOfExportType(type_));
  CopyStringBoundedW260(CloudFileName(settings), fileName_);
  CopyStringBoundedW260(StoredPreset(settings), preset_);
}

LCloudUploadPage::~LCloudUploadPage() { delete provider_; }

// Creates the controls without positions, which Layout supplies. No link check runs here, so
// opening the page makes no provider call.
void LCloudUploadPage::OnInitDialog() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const wchar_t* service = CloudServiceName(type_);
  CreateChildControl(this, L"Static", L"File Name:", AN_CLOUD_NAME_LABEL, child, 0);
  CreateChildControl(this, L"Edit", fileName_, AN_CLOUD_NAME, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Format:", AN_CLOUD_FORMAT_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_CLOUD_FORMAT, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  wchar_t text[260];
  FormatTextW260(text, L"Link %s...", service);
  CreateChildControl(this, L"Button", text, AN_CLOUD_LINK, child | WS_TABSTOP, 0);
  FormatTextW260(text, L"Log in with your %s account to authorize Kestrova to upload videos.", service);
  DlgAddItemTooltip(this, &tooltip_, AN_CLOUD_LINK, text);
  DlgAddItemTooltip(this, &tooltip_, AN_CLOUD_NAME_LABEL, L"The name of the file as it will appear in your account");
  DlgAddItemTooltip(this, &tooltip_, AN_CLOUD_NAME, L"The name of the file as it will appear in your account");
  // 259 characters plus the terminator fill the 260 units that Validate reads into.
  SendDlgItemMessageW(Window(), AN_CLOUD_NAME, EM_LIMITTEXT, 259, 0);
  SendDlgItemMessageW(Window(), AN_CLOUD_NAME, EM_SETCUEBANNER, TRUE, LPARAM(L"Enter a file name here..."));

  FillPresetList(this, AN_CLOUD_FORMAT, kCloudPresetGroups, 1);
  wchar_t shown[260] = {};
  // With no stored preset the list starts at 720p. The search from -1 covers the whole list, and a
  // text that is not found selects the first entry.
  PresetTextFromKey(preset_[0] ? preset_ : L"720p", kCloudPresetGroups, 1, shown);
  const int index = int(SendDlgItemMessageW(Window(), AN_CLOUD_FORMAT, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(shown)));
  ComboSetCurSel(this, AN_CLOUD_FORMAT, index >= 0 ? index : 0);
  UpdateControls();
}

void LCloudUploadPage::UpdateControls() {
  ShowWindow(GetDlgItem(Window(), AN_CLOUD_LINK), linked_ ? SW_HIDE : SW_SHOW);
}

void LCloudUploadPage::Layout(int width, int height) {
  (void)height;
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  // Turns pixels into dialog units: if 4 units map to 8 pixels, a width of 600 gives 600 * 4 / 8 =
  // 300, and the combo box of 300 - 68 = 232 units ends 4 units before the edge.
  const int widthDlu = width * 4 / (unit.right > 0 ? unit.right : 1);
  Place(AN_CLOUD_FORMAT_LABEL, 4, 6, 60, 10);
  // For a combo box the height includes the dropped list, hence 140 rather than one row.
  Place(AN_CLOUD_FORMAT, 64, 4, widthDlu - 68, 140);
  Place(AN_CLOUD_LINK, 64, 24, 130, 14);
  Place(AN_CLOUD_NAME_LABEL, 4, 48, 60, 10);
  Place(AN_CLOUD_NAME, 64, 46, widthDlu - 68, 12);
}

// A completed authorization is not taken as proof of a link; a second call asks the provider for
// the state. If the authorization fails, linked_ keeps its value.
void LCloudUploadPage::Link() {
  if (!provider_) return;
  ANCloudStepDialog authorize(L"Linking", provider_, ANCloudStepDialog::kAuthorize);
  authorize.RunModal(owner_ ? owner_ : GetAncestor(Window(), GA_ROOT));
  BringOwnWindowToFront();
  if (authorize.Result() == 0) {
    ANCloudStepDialog check(L"Checking Link", provider_, ANCloudStepDialog::kCheck);
    check.RunModal(owner_ ? owner_ : GetAncestor(Window(), GA_ROOT));
    linked_ = check.Result() == 0 && check.State() == L_CLOUD_LINKED;
  }
  UpdateControls();
}

void LCloudUploadPage::OnCommand(UINT id, UINT code) {
  if (id == AN_CLOUD_LINK && code == BN_CLICKED) Link();
}

// Finds the key from the selected text, or uses 720p when that yields none. The extension comes
// from the service's catalogue and falls back to .mp4 when the preset cannot be read or names no
// extension.
void LCloudUploadPage::ChosenPreset(wchar_t* key260, wchar_t* extension32) {
  key260[0] = 0;
  wchar_t text[260] = {};
  const int index = ComboGetCurSel(this, AN_CLOUD_FORMAT);
  if (index >= 0) ComboGetItemText(this, text, AN_CLOUD_FORMAT, index);
  PresetKeyFromText(text, kCloudPresetGroups, 1, key260);
  if (!key260[0]) CopyStringBoundedW260(L"720p", key260);
  LVideoOutputSettings output;
  const wchar_t* extension = ReadPreset(catalogue_, key260, &output) ? output.GetExtension() : L".mp4";
  CopyStringBoundedW(extension && extension[0] ? extension : L".mp4", extension32, 32);
}

// Returning false keeps the user on the page. The settings are written only after the last check,
// so a refused attempt leaves them as they were.
bool LCloudUploadPage::Validate(ANExportSettings* settings) {
  const HWND parent = owner_ ? owner_ : GetAncestor(Window(), GA_ROOT);
  GetDlgItemTextW(Window(), AN_CLOUD_NAME, fileName_, 260);
  if (!fileName_[0]) {
    DlgShowBalloonWarning(this, AN_CLOUD_NAME, L"File name is required.", nullptr);
    return false;
  }
  wchar_t key[260], extension[32];
  ChosenPreset(key, extension);
  if (!provider_) return false;
  ANCloudStepDialog check(L"Checking Link", provider_, ANCloudStepDialog::kCheck);
  check.RunModal(parent);
  // Asked anew on each attempt, so an earlier linked_ value is not relied on; if the link is gone,
  // UpdateControls brings the button back for the balloon to point at.
  linked_ = check.Result() == 0 && check.State() == L_CLOUD_LINKED;
  UpdateControls();
  if (!linked_) {
    wchar_t text[260];
    FormatTextW260(text, L"You must first link with %s", CloudServiceName(type_));
    DlgShowBalloonWarning(this, AN_CLOUD_LINK, text, nullptr);
    return false;
  }
  wchar_t name[260], cloudPath[260];
  if (!CloudNameWithExtension(fileName_, extension, name) || !CloudUploadPath(type_, name, cloudPath)) {
    DlgShowBalloonWarning(this, AN_CLOUD_NAME, L"File name is required.", nullptr);
    return false;
  }
  ANCloudStepDialog find(L"Checking File", provider_, ANCloudStepDialog::kFind, cloudPath);
  find.RunModal(parent);
  if (find.Result() == 1) return false;
  if (find.Result() == 0) {
    DlgShowBalloonWarning(this, AN_CLOUD_NAME, L"A file with this name already exists.", nullptr);
    return false;
  }
  // From here the field, the page and the settings all hold the name with its extension, the same
  // one that was looked up.
  SetDlgItemTextW(Window(), AN_CLOUD_NAME, name);
  CopyStringBoundedW260(name, fileName_);
  CopyStringBoundedW260(name, NameSlot(settings));
  CopyStringBoundedW260(key, PresetSlot(settings));
  CopyStringBoundedW260(key, preset_);
  return true;
}

// Works from the given settings alone and ignores what the page's controls currently show.
void LCloudUploadPage::Extension(const ANExportSettings& settings, wchar_t* extension32) {
  UploadExtensionFor(settings.type, settings.uploadPath, CloudFileName(settings), extension32);
}

void LCloudUploadPage::OnHelp() {
  switch (type_) {
    case AN_EXPORT_DROPBOX: OpenHelpTopic(L"upload_dropbox"); break;
    case AN_EXPORT_GOOGLE_DRIVE: OpenHelpTopic(L"upload_googledrive"); break;
    case AN_EXPORT_ONEDRIVE: OpenHelpTopic(L"upload_onedrive"); break;
    default: OpenHelpTopic(L"finalise_sharing"); break;
  }
}
