// "Choose Upload Settings": the container that shows the page of the
// chosen service (YouTube, Flickr, Dropbox, Google Drive, Vimeo, OneDrive)
// and, when the wizard moves on, runs that page's check, gives the made file
// the extension the service takes and clears the way for it.
#include <cwchar>

#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "ANUploadServices.h"
#include "ANVimeoSettingsPage.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LMessageBoxes.h"

namespace {
// The Vista wizard's message that renames Next (the compiler's headers lack it).
constexpr UINT kSetNextText = WM_USER + 137;
}  // namespace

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

// ---- the service pages' common part ------------------------------------------------

bool ANUploadServicePage::Create(HWND parent, const RECT& rect) {
  HGLOBAL memory = nullptr;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CONTROL;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, WS_EX_CONTROLPARENT, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, parent, this);
  GlobalFree(memory);
  if (!window) return false;
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  Layout(rect.right - rect.left, rect.bottom - rect.top);
  // The fields were filled while they had no width, which scrolled them to
  // their last letters: they show their texts from the start.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (_wcsicmp(className, L"Edit") != 0) continue;
    SendMessageW(child, EM_SETSEL, 0, 0);
    SendMessageW(child, EM_SCROLLCARET, 0, 0);
  }
  // Wizard pages keep the standard look.
  DisableDarkTheme(this);
  return true;
}

void ANUploadServicePage::Extension(const ANExportSettings& settings, wchar_t* extension32) {
  UploadExtensionFor(settings.type, settings.uploadPath, nullptr, extension32);
}

void ANUploadServicePage::Place(UINT id, int x, int y, int cx, int cy) {
  RECT r = {x, y, x + cx, y + cy};
  MapDialogRect(Window(), &r);
  if (const HWND c = GetDlgItem(Window(), id)) MoveWindow(c, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
}

// ---- the container -----------------------------------------------------------------------

UploadSettingsContainer::UploadSettingsContainer(ANExportWizardState* state)
    : ANExportWizardPage(state, AN_WIZARD_PAGE_UPLOAD_SETTINGS) {}

UploadSettingsContainer::~UploadSettingsContainer() { RemovePage(); }

void UploadSettingsContainer::RemovePage() {
  if (!page_) return;
  if (page_->Window()) DestroyWindow(page_->Window());
  delete page_;
  page_ = nullptr;
}

void UploadSettingsContainer::OnSetActive() {
  RemovePage();
  ANExportSettings* settings = state_->settings;
  const int type = settings->type;
  int width = 0, height = 0;
  if (!state_->preview || !state_->preview->CompositionSize(&width, &height)) width = height = 0;
  double rate = 0;
  if (!state_->preview || !state_->preview->CompositionFrameRate(&rate)) rate = 0;
  switch (type) {
    case AN_EXPORT_YOUTUBE: page_ = new LYouTubePage(*settings, width, height, rate); break;
    case AN_EXPORT_FLICKR: page_ = new LFlickrPage(*settings); break;
    case AN_EXPORT_DROPBOX:
    case AN_EXPORT_ONEDRIVE: page_ = new LCloudUploadPage(*settings, nullptr); break;
    // The Google Drive page's progress windows belong to the wizard.
    case AN_EXPORT_GOOGLE_DRIVE: page_ = new LCloudUploadPage(*settings, Sheet()); break;
    case AN_EXPORT_VIMEO: page_ = new VimeoSettingsPage(settings, width, height, rate); break;
    default: break;
  }
  RECT rect;
  GetClientRect(Window(), &rect);
  if (page_ && !page_->Create(Window(), rect)) RemovePage();
  if (auto* youtube = type == AN_EXPORT_YOUTUBE ? static_cast<LYouTubePage*>(page_) : nullptr)
    youtube->StartCategoryLoader();

  // The keyboard starts in the service's first field; posted, so that it
  // comes after the sheet's own choice for the page.
  if (page_) {
    if (const HWND first = GetNextDlgTabItem(page_->Window(), nullptr, FALSE))
      PostMessageW(Sheet() ? Sheet() : Window(), WM_NEXTDLGCTL, WPARAM(first), TRUE);
  }

  ShowWizardNextButton(true, this);
  if (const HWND sheet = Sheet()) {
    const wchar_t* next = type == 20 ? L"Upload" : L"Create";
    if (IsWindowsVistaOrLater())
      PostMessageW(sheet, kSetNextText, 0, LPARAM(next));
    else
      SetDlgItemTextW(sheet, L_WIZARD_NEXT_ID, next);
    const int index = PropSheet_HwndToIndex(sheet, Window());
    if (index >= 0 && UploadSettingsTitle(type)[0])
      PostMessageW(sheet, PSM_SETHEADERTITLE, WPARAM(index), LPARAM(UploadSettingsTitle(type)));
  }
}

bool UploadSettingsContainer::OnOK() {
  ANExportSettings* settings = state_->settings;
  // Every upload type has its page; one that could not be made keeps the
  // wizard here.
  if (!page_) {
    LogFormat(L"Export wizard: no settings page for the upload type %d", 0, settings->type);
    return false;
  }
  if (!page_->Validate(settings)) return false;
  wchar_t extension[32] = {};
  page_->Extension(*settings, extension);
  if (!PrepareUploadPath(settings, extension, Window(), questions_ ? questions_ : DefaultWizardQuestions())) {
    ShowErrorMessage(Window(), L"The video file for the upload could not be made ready.", L"Kestrova");
    return false;
  }
  state_->Push(AN_WIZARD_PAGE_FINISH);
  return true;
}

void UploadSettingsContainer::OnHelp() {
  if (page_)
    page_->OnHelp();
  else
    OpenHelpTopic(L"finalise_sharing");
}

void UploadSettingsContainer::OnCommand(UINT id, UINT code) {
  (void)code;
  if (id == IDHELP) OnHelp();
}
