// The export wizard: its state, the choice pages with their command links,
// the finishing page and RunExportWizard.
#include "ANExportWizard.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "ANExportPresets.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "product/LProductJobs.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

// ---- state -------------------------------------------------------------------

void ANExportWizardState::Push(int pageId) {
  // depth counts the entries in use, so the page on show is history[depth - 1].
  if (depth < kMaxHistory) {
    history[depth++] = pageId;
  } else {
    // A history this deep only repeats itself: keep the newest page on top.
    history[kMaxHistory - 1] = pageId;
  }
}

// Popping an empty history does nothing, so depth can't go negative and Current falls back to its
// default.
void ANExportWizardState::Pop() {
  if (depth > 0) --depth;
}

// Example for the full wizard: choosing File and then Video File leaves the file type and file
// settings pages on the history. One Pop makes file type current again; a second empties the
// history and gives the export type page. A run for a single type has no such first page, hence 0.
int ANExportWizardState::Current() const {
  if (depth > 0) return history[depth - 1];
  return fullWizard ? AN_WIZARD_PAGE_EXPORT_TYPE : 0;
}

// Maps an export type to the page with its settings. A type without one gives 0, which makes
// RunExportWizard give up before any page is added.
int ExportWizardSettingsPage(int type) {
  switch (type) {
    case AN_EXPORT_DVD_MOVIE:
    case AN_EXPORT_DVD_DATA:
    case AN_EXPORT_BLURAY_MOVIE:
    case AN_EXPORT_BLURAY_DATA: return AN_WIZARD_PAGE_DISC_SETTINGS;
    case AN_EXPORT_VIDEO_FILE:
    case AN_EXPORT_PORTABLE:
    case AN_EXPORT_IMAGE_SEQUENCE: return AN_WIZARD_PAGE_FILE_SETTINGS;
    case AN_EXPORT_YOUTUBE:
    case AN_EXPORT_FLICKR:
    case AN_EXPORT_DROPBOX:
    case AN_EXPORT_GOOGLE_DRIVE:
    case AN_EXPORT_VIMEO:
    case AN_EXPORT_ONEDRIVE: return AN_WIZARD_PAGE_UPLOAD_SETTINGS;
    default: return 0;
  }
}

// ---- pages ---------------------------------------------------------------------

bool ANExportWizardPage::CanShow() { return state_ && state_->Current() == pageId_; }

// Handles Back before the base class sees it, and sets the sheet's title after the base class has
// dealt with the page's activation. The base class's answer is returned unchanged.
INT_PTR ANExportWizardPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Leaving backwards: the page below on the history is shown next; the
    // pages between skip themselves.
    if (header && header->code == UINT(PSN_WIZBACK) && state_ && state_->Current() == pageId_) {
      // The pop must come before the sheet looks for the page to show, because CanShow compares
      // each page with the top of the history. The result of 0 permits the move, and returning 1
      // tells the dialog manager to use that result.
      state_->Pop();
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, 0);
      return 1;
    }
  }
  const INT_PTR answer = LPropertyPage::DialogProc(message, wParam, lParam);
  // Some property sheets title a wizard after its page's template rather
  // than the header's caption.
  if (message == WM_NOTIFY && Sheet()) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Posted: the sheet retitles itself while it shows the page.
    if (header && header->code == UINT(PSN_SETACTIVE))
      PostMessageW(Sheet(), PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(L"Export Video"));
  }
  return answer;
}

// The target goes on the history first, so that it is the page whose CanShow holds when Next is
// pressed. The choice page's OnOK then sees that it is no longer current and doesn't push again.
void ANExportWizardPage::GoTo(int pageId) {
  if (state_) state_->Push(pageId);
  WizardPressNext(this);
}

// A command link gets the description on a line of its own; an older button gets a single text
// such as "File - Export to a file on your computer". The buffer must hold 260 characters.
void FormatCommandLinkText(wchar_t* text260, const ANWizardChoice& choice, bool commandLink) {
  FormatTextW260(text260, commandLink ? L"%s\n%s" : L"%s - %s", choice.title, choice.description);
}

// Keeps the disc family of the current type and changes only movie or data: DVD data with dataDisc
// false becomes DVD movie. Any type that isn't a DVD one counts as Blu-ray, so the caller must
// have set a disc type beforehand.
int DiscTypeForChoice(int currentType, bool dataDisc) {
  const bool dvd = currentType == AN_EXPORT_DVD_MOVIE || currentType == AN_EXPORT_DVD_DATA;
  if (dvd) return dataDisc ? AN_EXPORT_DVD_DATA : AN_EXPORT_DVD_MOVIE;
  return dataDisc ? AN_EXPORT_BLURAY_DATA : AN_EXPORT_BLURAY_MOVIE;
}

namespace {

constexpr UINT kCommandLinkStyle = 0x0000000E;  // BS_COMMANDLINK

// A page of command links; a click stores the choice and moves on.
class ANChoicePage : public ANExportWizardPage {
 public:
  ANChoicePage(ANExportWizardState* state, int pageId, const ANWizardChoice* choices, int count)
      : ANExportWizardPage(state, pageId),
        choices_(choices),
        count_(count) {}

  void OnInitDialog() override {
    const bool vista = IsWindowsVistaOrLater();
    for (int i = 0; i < count_; ++i) {
      wchar_t text[260];
      FormatCommandLinkText(text, choices_[i], vista);
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (vista ? kCommandLinkStyle : BS_MULTILINE | BS_LEFT);
      // The ids run on from AN_WIZARD_LINK_FIRST in the order of the choices; OnCommand subtracts
      // that base to get the index back.
      const HWND link = CreateChildControl(this, L"Button", text, AN_WIZARD_LINK_FIRST + i, style, 0);
      if (!link) continue;
      const HICON icon = static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(choices_[i].iconId), IMAGE_ICON, 32, 32, 0));
      // A missing icon isn't an error: the link just shows its text.
      if (icon) SendMessageW(link, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    }
    LayoutLinks();
  }

  void OnSetActive() override {
    // The links are the way on; Next stays for the keyboard's Enter only.
    ShowWizardNextButton(false, this);
  }

  // Choose both stores the choice and names the next page. A result of 0 means it was refused, and
  // the user stays here with the history unchanged.
  void OnCommand(UINT id, UINT code) override {
    if (code != BN_CLICKED || id < AN_WIZARD_LINK_FIRST || id >= AN_WIZARD_LINK_FIRST + UINT(count_)) return;
    const int next = Choose(static_cast<int>(id - AN_WIZARD_LINK_FIRST));
    if (next <= 0) return;
    // OnSetActive hid Next on this page. Before Windows 7 it is enabled and shown again before
    // GoTo presses it.
    if (!IsWindows7OrLater()) {
      WizardSetButtons(true, this);
      ShowWizardNextButton(true, this);
    }
    GoTo(next);
  }

  // Next without a click.
  bool OnOK() override {
    if (!state_ || state_->Current() != pageId_) return true;  // a link already chose
    // Reached by Enter, with no link clicked: the default choice is taken and pushed here, because
    // GoTo isn't involved.
    const int next = Default();
    if (next <= 0) return false;
    state_->Push(next);
    return true;
  }

 protected:
  // The page a choice leads to (0: stay).
  virtual int Choose(int index) = 0;
  virtual int Default() = 0;
  ANExportSettings* Settings() { return state_->settings; }

 private:
  // Stacks the links from the dialog font's size. With a line of 16 and an average character of 7,
  // a link is 76 high, the indent is 10 and the first link starts at y 10. Each next one is 76 +
  // 20 / 4 = 81 lower, so the second is at 91 and the third at 172.
  void LayoutLinks() {
    RECT client;
    GetClientRect(Window(), &client);
    const TEXTMETRICW metrics = FontMetrics();
    const int line = metrics.tmHeight > 0 ? metrics.tmHeight : 16;
    const int average = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 7;
    const int height = line * 19 / 4;  // 4.75 lines
    const int gap = line * 5 / 4;      // 1.25 lines
    const int indent = average * 3 / 2;
    int width = (client.right - client.left) * 9 / 10;
    // The third export type has the long list of upload services, so the links are widened to fit
    // it where nine tenths of the page is too narrow. The count is tested before choices_[2] is
    // read.
    if (pageId_ == AN_WIZARD_PAGE_EXPORT_TYPE && count_ > 2)
      width = std::max<int>(width, MeasureText(choices_[2].description) + 15 * average);
    int y = gap / 2;
    for (int i = 0; i < count_; ++i) {
      if (const HWND link = GetDlgItem(Window(), AN_WIZARD_LINK_FIRST + i))
        MoveWindow(link, indent, y, width, height, FALSE);
      // Moves down even when a link couldn't be created, so the others keep their places.
      y += height + gap / 4;
    }
  }

  TEXTMETRICW FontMetrics() {
    TEXTMETRICW metrics = {};
    const HDC dc = GetDC(Window());
    // A fresh device context doesn't use the dialog's font, so it is selected for the measurement.
    // The old font goes back in before the context is released.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Window(), dc);
    return metrics;
  }

  // Gives the width in pixels of the text set on a single line in the dialog's font.
  int MeasureText(const wchar_t* text) {
    SIZE size = {};
    const HDC dc = GetDC(Window());
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(Window(), dc);
    return size.cx;
  }

  // Only the pointer is kept, so the table must outlive the page; the tables passed in this file
  // are constants at namespace scope.
  const ANWizardChoice* choices_;
  int count_;
};

const ANWizardChoice kExportTypeChoices[] = {
    {L"File", L"Export to a file on your computer", 753},
    {L"Disc", L"Export to a DVD", 749},
    {L"Upload", L"Upload to YouTube, Flickr, Google Drive, Dropbox, Vimeo, Microsoft OneDrive", 761},
};

class ANExportTypePage : public ANChoicePage {
 public:
  explicit ANExportTypePage(ANExportWizardState* state)
      : ANChoicePage(state, AN_WIZARD_PAGE_EXPORT_TYPE, kExportTypeChoices, 3) {}
  void OnHelp() override { OpenHelpTopic(L"finalise_saving"); }

 protected:
  int Choose(int index) override {
    if (index == 0) return AN_WIZARD_PAGE_FILE_TYPE;
    if (index == 1) {
      // Sets the DVD family for the disc type page, where DiscTypeForChoice reads it. Without
      // this, a type left from earlier could lead to Blu-ray.
      Settings()->type = AN_EXPORT_DVD_DATA;
      return AN_WIZARD_PAGE_DISC_TYPE;
    }
    return AN_WIZARD_PAGE_UPLOAD_LOCATION;
  }
  int Default() override { return AN_WIZARD_PAGE_FILE_TYPE; }
};

const ANWizardChoice kFileTypeChoices[] = {
    {L"Video File...", L"Export to a video file", 762},
    {L"Portable Device", L"Export to a video file to be played by a specific portable device", 760},
    {L"Image Sequence...", L"Export to a sequence of image files", 756},
};

class ANFileTypePage : public ANChoicePage {
 public:
  explicit ANFileTypePage(ANExportWizardState* state)
      : ANChoicePage(state, AN_WIZARD_PAGE_FILE_TYPE, kFileTypeChoices, 3) {}
  void OnHelp() override { OpenMakerPage(L"export types"); }

 protected:
  int Choose(int index) override {
    // Must stay in the order of kFileTypeChoices, because the link's index selects the type.
    static const int kTypes[] = {AN_EXPORT_VIDEO_FILE, AN_EXPORT_PORTABLE, AN_EXPORT_IMAGE_SEQUENCE};
    Settings()->type = kTypes[index];
    return AN_WIZARD_PAGE_FILE_SETTINGS;
  }
  int Default() override {
    Settings()->type = AN_EXPORT_VIDEO_FILE;
    return AN_WIZARD_PAGE_FILE_SETTINGS;
  }
};

const ANWizardChoice kDiscTypeChoices[] = {
    {L"Movie Disc", L"A movie disc is playable in standalone DVD", 758},
    {L"Data Disc", L"A data disc just contains a video file", 748},
};

class ANDiscTypePage : public ANChoicePage {
 public:
  explicit ANDiscTypePage(ANExportWizardState* state)
      : ANChoicePage(state, AN_WIZARD_PAGE_DISC_TYPE, kDiscTypeChoices, 2) {}
  void OnHelp() override { OpenKnowledgeBaseArticle(10227); }

 protected:
  int Choose(int index) override {
    // Index 1 is the data disc in kDiscTypeChoices.
    Settings()->type = DiscTypeForChoice(Settings()->type, index == 1);
    return AN_WIZARD_PAGE_DISC_SETTINGS;
  }
  int Default() override { return Choose(0); }
};

const ANWizardChoice kUploadChoices[] = {
    {L"YouTube...", L"Export a video to YouTube", 765},
    {L"Flickr...", L"Export a video to Flickr", 754},
    {L"Google Drive...", L"Export a video to Google Drive", 755},
    {L"Dropbox...", L"Export a video to Dropbox", 750},
    {L"Vimeo...", L"Export as video to Vimeo", 763},
    {L"OneDrive...", L"Export as video to OneDrive", 759},
};

class ANUploadLocationPage : public ANChoicePage {
 public:
  explicit ANUploadLocationPage(ANExportWizardState* state)
      : ANChoicePage(state, AN_WIZARD_PAGE_UPLOAD_LOCATION, kUploadChoices, 6) {}
  void OnHelp() override { OpenHelpTopic(L"finalise_sharing"); }

 protected:
  int Choose(int index) override {
    // Must stay in the order of kUploadChoices: index 3, for example, is Dropbox in both.
    static const int kTypes[] = {AN_EXPORT_YOUTUBE, AN_EXPORT_FLICKR, AN_EXPORT_GOOGLE_DRIVE,
                                 AN_EXPORT_DROPBOX, AN_EXPORT_VIMEO,  AN_EXPORT_ONEDRIVE};
    const int type = kTypes[index];
    if ((type == AN_EXPORT_DROPBOX || type == AN_EXPORT_VIMEO) && !IsWindows7OrLater()) {
      ShowMessageOneButton(L"OK", Window(),
                           type == AN_EXPORT_DROPBOX
                               ? L"Dropbox requires TLS v1.2 which is only available in Windows 7 or later."
                               : L"Vimeo requires TLS v1.2 which is only available in Windows 7 or later.",
                           L"Kestrova", TD_ERROR_ICON, MB_OK | MB_ICONERROR);
      // Leaves before the type is stored, so a refused service doesn't change the settings and the
      // user can pick another.
      return 0;
    }
    Settings()->type = type;
    return AN_WIZARD_PAGE_UPLOAD_SETTINGS;
  }
  int Default() override { return AN_WIZARD_PAGE_UPLOAD_SETTINGS; }
};

}  // namespace

ANExportFinishPage::ANExportFinishPage(ANExportWizardState* state) : ANExportWizardPage(state, AN_WIZARD_PAGE_FINISH) {}

void ANExportFinishPage::OnSetActive() {
  // The settings page was accepted: the wizard ends at once.
  WizardFinishOnly(this);
  WizardPressFinish(this);
}

// ---- running it ---------------------------------------------------------------------

namespace {
constexpr int kPageWidthDlu = 330;
constexpr int kPageHeightDlu = 240;
}  // namespace

// Runs the wizard modally and returns whether it was finished. The result is optional and is set
// to not finished at the start, so the early returns below leave it right. Without settings
// nothing is run.
bool RunExportWizard(HWND parent, ANExportWizardCaller* preview, ANExportWizardCaller* playback,
                     ANExportWizardResult* result, ANExportSettings* settings, int type, int64_t durationMs) {
  if (result) {
    result->parent = parent;
    result->finished = false;
  }
  if (!settings) return false;
  if (type != 22) {
    if (preview) preview->FirstOperation();
    if (playback) playback->FirstOperation();
  }
  wchar_t duration[32];
  FormatTextW(duration, 32, L"%I64d", static_cast<long long>(durationMs));
  // Stored before any page exists, and even when the type is turned down further on.
  WriteSetting(AN_EXPORT_SECTION, L"ExportedVideoDuration", duration);
  SetExportPresetReader(ReadPreset);

  // Each page keeps a pointer to this state. It is declared before them, so it is destroyed after
  // them and outlives their use of it.
  ANExportWizardState state;
  state.settings = settings;
  state.preview = preview;
  state.playback = playback;

  ANExportTypePage exportType(&state);
  ANFileTypePage fileType(&state);
  ANDiscTypePage discType(&state);
  ANUploadLocationPage uploadLocation(&state);
  ANDiscSettingsPage discSettings(&state);
  ANExportFileSettingsPage fileSettings(&state);
  UploadSettingsContainer uploadSettings(&state);
  ANExportFinishPage finish(&state);

  LWizardPageList list;
  auto add = [&](LPropertyPage* page, const wchar_t* title) {
    if (!AddWizardPageSized(page, &list, title, nullptr, kPageWidthDlu, kPageHeightDlu)) return false;
    // Every page but the finishing one has its help.
    if (page != &finish) {
      page->SetHelpEnabled(true);
      // The page just added is the last in the list. The flag goes on its sheet entry, so this
      // can't come before AddWizardPageSized.
      list.pages[list.count - 1].dwFlags |= PSP_HASHELP;
    }
    return true;
  };
  bool built = true;
  if (type == AN_EXPORT_WIZARD) {
    // With the history still empty, this flag makes Current name the export type page, so the
    // wizard opens there.
    state.fullWizard = true;
    settings->lossless = false;
    // All the pages are added, and CanShow decides which appear. The order matters, since a choice
    // must lead to a later page: from file type, Next passes over disc type, upload location and
    // disc settings to reach file settings. The chain stops at the first page that fails.
    built = add(&exportType, L"Select Export Type") && add(&fileType, L"Select File Type") &&
            add(&discType, L"Select Disc Data Type") && add(&uploadLocation, L"Select Upload Location") &&
            add(&discSettings, L"Choose Disc Settings") && add(&fileSettings, L"Export File Settings") &&
            add(&uploadSettings, L"Choose Upload Settings") && add(&finish, L"");
  } else {
    const int page = ExportWizardSettingsPage(type);
    if (!page) return false;
    settings->type = type;
    // This one entry makes the settings page current from the start, so it can show without any
    // choice page before it.
    state.Push(page);
    if (page == AN_WIZARD_PAGE_DISC_SETTINGS) {
      built = add(&discSettings, L"Choose Disc Settings");
    } else if (page == AN_WIZARD_PAGE_FILE_SETTINGS) {
      built = add(&fileSettings, L"Export File Settings");
    } else {
      built = add(&uploadSettings, L"Choose Upload Settings");
    }
    // The finishing page is needed here too, since it is the one that ends the wizard once the
    // settings are accepted.
    built = built && add(&finish, L"");
  }
  if (!built) {
    LogText(L"Export wizard: the pages could not be made");
    return false;
  }
  // The pages and the list are locals of this function, so they must stay in scope until this call
  // returns.
  const bool finished = RunWizard(parent, &list, list.count, L"Export Video");
  if (result) result->finished = finished;
  return finished;
}
