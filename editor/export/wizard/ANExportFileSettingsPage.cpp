// "Export File Settings": the save-location panel (video file, portable
// device) or the image-sequence panel, by the export type.
#include <commctrl.h>

#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "gen/LSystemInfo.h"

namespace {
// The Vista wizard's message that renames Next (the compiler's headers lack it).
constexpr UINT kSetNextText = WM_USER + 137;
}  // namespace

ANExportFileSettingsPage::ANExportFileSettingsPage(ANExportWizardState* state)
    : ANExportWizardPage(state, AN_WIZARD_PAGE_FILE_SETTINGS) {}

ANExportFileSettingsPage::~ANExportFileSettingsPage() { RemovePanel(); }

// Nothing is built here, because the export type can change between two visits to the page;
// OnSetActive makes the panel.
void ANExportFileSettingsPage::OnInitDialog() {}

// The window is destroyed first, since its handle comes from the object being deleted. Clearing
// the pointers makes a second call harmless, as when the destructor follows OnSetActive.
void ANExportFileSettingsPage::RemovePanel() {
  if (saveLocation_) {
    if (saveLocation_->Window()) DestroyWindow(saveLocation_->Window());
    delete saveLocation_;
    saveLocation_ = nullptr;
  }
  if (imageSequence_) {
    if (imageSequence_->Window()) DestroyWindow(imageSequence_->Window());
    delete imageSequence_;
    imageSequence_ = nullptr;
  }
}

// Rebuilds the panel on each visit, since the user may have gone back and picked another type. At
// most one of the two pointers is set afterwards, and OnOK and OnHelp choose by that.
void ANExportFileSettingsPage::OnSetActive() {
  RemovePanel();
  ANExportSettings* settings = state_->settings;
  RECT rect;
  GetClientRect(Window(), &rect);
  if (settings->type == AN_EXPORT_VIDEO_FILE || settings->type == AN_EXPORT_PORTABLE) {
    saveLocation_ = new ANSaveLocationPanel(settings, settings->type, state_->preview);
    saveLocation_->Create(Window(), rect);
  } else if (settings->type == AN_EXPORT_IMAGE_SEQUENCE) {
    imageSequence_ = new ANImageSequencePanel(settings, state_->preview);
    imageSequence_->Create(Window(), rect);
  }
  ShowWizardNextButton(true, this);
  if (const HWND sheet = Sheet()) {
    if (IsWindowsVistaOrLater()) {
      // A posted message is handled after this call has returned, so the text must outlive it; a
      // string literal does.
      PostMessageW(sheet, kSetNextText, 0, LPARAM(L"Create"));
    } else {
      SetDlgItemTextW(sheet, L_WIZARD_NEXT_ID, L"Create");
    }
  }
}

// With no panel, accepted stays false and the wizard doesn't move on.
bool ANExportFileSettingsPage::OnOK() {
  ANExportSettings* settings = state_->settings;
  bool accepted = false;
  if (saveLocation_) {
    wchar_t path[260] = {};
    accepted = saveLocation_->Validate(path);
  } else if (imageSequence_) {
    ANImageSequenceBlock block;
    accepted = imageSequence_->Validate(&block);
    // The block is local until it passes validation, so rejected input never reaches the settings
    // through it.
    if (accepted) PutImageBlock(block, settings);
  }
  // The finishing page shows only when it is on top of the history, so it must be pushed before
  // the wizard moves on.
  if (accepted) state_->Push(AN_WIZARD_PAGE_FINISH);
  return accepted;
}

void ANExportFileSettingsPage::OnHelp() {
  if (saveLocation_) saveLocation_->OnHelp();
  if (imageSequence_) imageSequence_->OnHelp();
}

void ANExportFileSettingsPage::OnCommand(UINT id, UINT code) {
  (void)code;
  if (id == IDHELP) OnHelp();
}
