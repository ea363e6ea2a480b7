// The Flickr page of "Choose Upload Settings": title, description, tags,
// safety level and who may see the video.
#include <cwchar>

#include "ANExportPresets.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "gen/LString.h"
#include "media/LVideoOutputSettings.h"
#include "gen/LTextFormat.h"
#include "net/LFlickrUpload.h"
#include "net/LRedirectListener.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"

namespace {

// The preset a Flickr video is made with (ApplyExportType's).
const wchar_t kFlickrPreset[] = L"Widescreen TV";

// The sign-in in the browser, in the progress window "Flickr
// Authorization"; the record keeps what Flickr gave.
class ANFlickrSignInDialog : public LProgressDialog {
 public:
  ANFlickrSignInDialog() : LProgressDialog(L"Flickr Authorization") {}
  int Result() const { return result_; }
  // Filled by RunTask and read by Validate once the window has closed. It holds the token and its
  // secret in plain form, so the reader wipes it after copying what it needs.
  LFlickrAuth auth = {};

 protected:
  // The result is 0 for a completed sign-in, 2 when the record can't be initialised, and otherwise
  // whatever code FlickrAuthorize gives. Validate accepts only 0 and shows its error message only
  // for 2.
  uint8_t RunTask() override {
    SetText(L"Authorizing", 0);
    if (!FlickrInitAuth(&auth)) return uint8_t(result_ = 2);
    result_ = FlickrAuthorize(&auth, *this);
    if (result_ == 0) BringOwnWindowToFront();
    return uint8_t(result_);
  }

 private:
  // Starts as the failure code, so a window that closes before its task has set a result does not
  // count as signed in.
  int result_ = 2;
};

}  // namespace

// The settings are held by reference, not copied, so they must outlive the page; OnInitDialog
// reads them later, when the window is made.
LFlickrPage::LFlickrPage(const ANExportSettings& settings) : settings_(settings) {}

void LFlickrPage::OnInitDialog() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD edit = child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  const DWORD check = child | WS_TABSTOP | BS_AUTOCHECKBOX;
  CreateChildControl(this, L"Static", L"Title (optional):", AN_FL_TITLE_LABEL, child, 0);
  CreateChildControl(this, L"Edit", settings_.flickrTitle, AN_FL_TITLE, edit, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Description (optional):", AN_FL_DESCRIPTION_LABEL, child, 0);
  CreateChildControl(this, L"Edit", settings_.flickrDescription, AN_FL_DESCRIPTION, edit, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Tags (optional):", AN_FL_TAGS_LABEL, child, 0);
  CreateChildControl(this, L"Edit", settings_.flickrTags, AN_FL_TAGS, edit, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Safety Level:", AN_FL_SAFETY_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_FL_SAFETY, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  CreateChildControl(this, L"Static", L"Visible to:", AN_FL_VISIBLE_LABEL, child, 0);
  // WS_GROUP here and on "Self" bounds the radio group to "Everyone" and "Selected:", so that
  // checking one clears the other and the check boxes stay outside it.
  CreateChildControl(this, L"Button", L"Everyone", AN_FL_EVERYONE, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON,
                     0);
  CreateChildControl(this, L"Button", L"Selected:", AN_FL_SELECTED, child | BS_AUTORADIOBUTTON, 0);
  CreateChildControl(this, L"Button", L"Self", AN_FL_SELF, check | WS_GROUP, 0);
  CreateChildControl(this, L"Button", L"Friends", AN_FL_FRIENDS, check, 0);
  CreateChildControl(this, L"Button", L"Family", AN_FL_FAMILY, check, 0);
  CreateChildControl(this, L"Button", L"Hide from public search results", AN_FL_HIDDEN, check, 0);
  static const struct {
    UINT id;
    const wchar_t* tip;
  } kTips[] = {
      {AN_FL_TITLE, L"The title of the video as it will appear on Flickr"},
      {AN_FL_DESCRIPTION, L"The description of the video as it will appear on Flickr"},
      {AN_FL_TAGS, L"Add optional tags to your video"},
      {AN_FL_SAFETY,
       L"Safe: Content suitable for a global, public audience, including children. Moderate: Anything else."},
      {AN_FL_EVERYONE, L"Anybody will be able to see this video"},
      {AN_FL_SELECTED, L"Allow viewing by specific groups"},
      {AN_FL_FRIENDS, L"Your friends will be able to see this video"},
      {AN_FL_FAMILY, L"Your family will be able to see this video"},
      {AN_FL_HIDDEN,
       L"This video will be hidden from search results. It will only be visible to people who have direct links to "
       L"it."},
  };
  for (const auto& tip : kTips) DlgAddItemTooltip(this, &tooltip_, tip.id, tip.tip);
  // 259 characters and the terminating null fill the 260-character fields that Validate reads the
  // boxes into, so typed text is not cut there.
  for (UINT id : {AN_FL_TITLE, AN_FL_DESCRIPTION, AN_FL_TAGS}) SendDlgItemMessageW(Window(), id, EM_LIMITTEXT, 259, 0);

  ComboAddString(L"Safe", this, AN_FL_SAFETY);
  ComboAddString(L"Moderate", this, AN_FL_SAFETY);
  // The list index is not the stored value: 2 selects entry 1, Moderate, and any other value shows
  // Safe. Validate maps back the same way, entry 1 to 2 and anything else to 1, so the order of
  // the two strings added above matters.
  ComboSetCurSel(this, AN_FL_SAFETY, settings_.flickrSafety == 2 ? 1 : 0);
  CheckDlgButton(Window(), AN_FL_EVERYONE, settings_.flickrPublic ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(Window(), AN_FL_SELECTED, settings_.flickrPublic ? BST_UNCHECKED : BST_CHECKED);
  // "Self" is fixed, checked and disabled; Validate does not read it and nothing is stored for it.
  CheckDlgButton(Window(), AN_FL_SELF, BST_CHECKED);
  EnableWindow(GetDlgItem(Window(), AN_FL_SELF), FALSE);
  CheckDlgButton(Window(), AN_FL_FRIENDS, settings_.flickrFriend || settings_.flickrPublic);
  CheckDlgButton(Window(), AN_FL_FAMILY, settings_.flickrFamily || settings_.flickrPublic);
  CheckDlgButton(Window(), AN_FL_HIDDEN, settings_.flickrHidden ? BST_CHECKED : BST_UNCHECKED);
  ShowVisibility(settings_.flickrPublic);
}

// Ticks are set but never restored: going from "Selected:" with only Family ticked to "Everyone"
// and back leaves both Friends and Family ticked, now enabled for the user to change.
void LFlickrPage::ShowVisibility(bool everyone) {
  // Everyone sees a public video, friends and family too.
  if (everyone) {
    CheckDlgButton(Window(), AN_FL_FRIENDS, BST_CHECKED);
    CheckDlgButton(Window(), AN_FL_FAMILY, BST_CHECKED);
  }
  EnableWindow(GetDlgItem(Window(), AN_FL_FRIENDS), !everyone);
  EnableWindow(GetDlgItem(Window(), AN_FL_FAMILY), !everyone);
}

void LFlickrPage::OnCommand(UINT id, UINT code) {
  if (code != BN_CLICKED) return;
  // The automatic radio buttons have already moved their mark when the click arrives, so only the
  // dependent boxes need updating.
  if (id == AN_FL_EVERYONE || id == AN_FL_SELECTED) ShowVisibility(id == AN_FL_EVERYONE);
}

void LFlickrPage::Layout(int width, int height) {
  (void)height;
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  // Turns the width from pixels into dialog units, 4 units being unit.right pixels, then takes off
  // the 96-unit label column and a 10-unit right margin. With width 600 and unit.right 6 that is
  // 400 - 106 = 294, so the fields end at 390 of 400.
  const int field = width * 4 / (unit.right > 0 ? unit.right : 1) - 106;
  Place(AN_FL_TITLE_LABEL, 6, 8, 90, 10);
  Place(AN_FL_TITLE, 96, 6, field, 12);
  Place(AN_FL_DESCRIPTION_LABEL, 6, 26, 90, 10);
  Place(AN_FL_DESCRIPTION, 96, 24, field, 12);
  Place(AN_FL_TAGS_LABEL, 6, 44, 90, 10);
  Place(AN_FL_TAGS, 96, 42, field, 12);
  Place(AN_FL_SAFETY_LABEL, 6, 62, 90, 10);
  // The height of 60 includes the dropped list, not just the closed box.
  Place(AN_FL_SAFETY, 96, 60, 100, 60);
  Place(AN_FL_VISIBLE_LABEL, 6, 80, 90, 10);
  Place(AN_FL_EVERYONE, 96, 78, 100, 10);
  Place(AN_FL_SELECTED, 96, 90, 100, 10);
  Place(AN_FL_SELF, 110, 102, 100, 10);
  Place(AN_FL_FRIENDS, 110, 114, 100, 10);
  Place(AN_FL_FAMILY, 110, 126, 100, 10);
  Place(AN_FL_HIDDEN, 96, 140, field, 10);
}

// The fields are stored before the sign-in, so they stay in the settings even when this returns
// false and the wizard does not move on.
bool LFlickrPage::Validate(ANExportSettings* settings) {
  GetDlgItemTextW(Window(), AN_FL_TITLE, settings->flickrTitle, 260);
  GetDlgItemTextW(Window(), AN_FL_DESCRIPTION, settings->flickrDescription, 260);
  GetDlgItemTextW(Window(), AN_FL_TAGS, settings->flickrTags, 260);
  settings->flickrSafety = ComboGetCurSel(this, AN_FL_SAFETY) == 1 ? 2 : 1;
  settings->flickrPublic = IsDlgButtonChecked(Window(), AN_FL_EVERYONE) == BST_CHECKED;
  // Disabled boxes still report their tick, so a public video is stored with friend and family set
  // too.
  settings->flickrFriend = IsDlgButtonChecked(Window(), AN_FL_FRIENDS) == BST_CHECKED;
  settings->flickrFamily = IsDlgButtonChecked(Window(), AN_FL_FAMILY) == BST_CHECKED;
  settings->flickrHidden = IsDlgButtonChecked(Window(), AN_FL_HIDDEN) == BST_CHECKED;
  // Without a sign-in the upload could only fail after the export: the user
  // signs in now.
  if (settings->flickrToken[0] && settings->flickrTokenSecret[0]) return true;
  ANFlickrSignInDialog signIn;
  // The page is a child window, so the top-level window above it is the one given as the modal
  // parent.
  signIn.RunModal(GetAncestor(Window(), GA_ROOT));
  const bool signedIn = signIn.Result() == 0 && signIn.auth.token[0] && signIn.auth.tokenSecret[0];
  // Stored credentials are replaced only after a complete sign-in; a failed one leaves them as
  // they were.
  if (signedIn) {
    Utf8ToWide260(settings->flickrToken, signIn.auth.token);
    Utf8ToWide260(settings->flickrTokenSecret, signIn.auth.tokenSecret);
    CopyStringBoundedW260(signIn.auth.userId, settings->flickrUserId);
  } else if (signIn.Result() == 2) {
    ShowErrorMessage(GetAncestor(Window(), GA_ROOT), L"Kestrova could not sign in to Flickr.", L"Flickr");
  }
  // Must come after the copies above. SecureZeroMemory is used because a plain memset of a record
  // about to go out of scope may be optimised away.
  SecureZeroMemory(&signIn.auth, sizeof signIn.auth);
  return signedIn;
}

void LFlickrPage::Extension(const ANExportSettings& settings, wchar_t* extension32) {
  UploadExtensionFor(AN_EXPORT_FLICKR, settings.uploadPath, nullptr, extension32);
  if (_wcsicmp(extension32, L".avi") != 0) return;  // a picture keeps its own
  // A video is written in its preset's format: the name says that format,
  // so that the service and the kept copy read it for what it is.
  LVideoOutputSettings output;
  // When the preset can't be read or names no extension, ".avi" stays.
  if (ReadPreset(AN_COMPUTER_PRESETS, kFlickrPreset, &output) && output.GetExtension() && output.GetExtension()[0])
    CopyStringBoundedW(output.GetExtension(), extension32, 32);
}

void LFlickrPage::OnHelp() { OpenHelpTopic(L"upload_flickr"); }
