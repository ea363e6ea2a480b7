// Wizard pages, the wizard page list and its builders, the wizard run and
// the button helpers of a wizard page; the task page.
#include <algorithm>

#include "gen/LSystemInfo.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LPropertySheet.h"

namespace {

// The light background of styled wizard pages on Windows Vista or later.
HBRUSH LightPageBackground() {
  // A system brush shared by the whole process: it must not be deleted.
  static const HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
  return brush;
}

HWND SheetOf(LPropertyPage* page) { return page ? page->Sheet() : nullptr; }

// Posted, so the sheet acts after the current handler returns. Without a sheet nothing happens.
void PostToSheet(LPropertyPage* page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const HWND sheet = SheetOf(page)) PostMessageW(sheet, message, wParam, lParam);
}

}  // namespace

LPropertyPage::~LPropertyPage() { SetTemplate(nullptr); }

// Takes over a global block that is locked once and frees the previous one; null only frees.
// Passing the block already held would leave the page with freed memory.
void LPropertyPage::SetTemplate(HGLOBAL block) {
  if (template_) {
    // The builder keeps the block locked while the page may be shown.
    GlobalUnlock(template_);
    GlobalFree(template_);
  }
  template_ = block;
}

// A page cannot close by itself, so this becomes a press of the sheet's Cancel button and the
// result value is ignored.
void LPropertyPage::EndModal(INT_PTR) {
  if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// A message marked handled bypasses the base class, so those branches call the hooks themselves or
// go through the base explicitly.
INT_PTR LPropertyPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = Window();
  INT_PTR answer = 0;
  bool handled = false;
  switch (message) {
    case WM_INITDIALOG:
      // Wizard pages keep the standard look: their children are not themed.
      SetThemed(true);
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      const UINT code = header ? header->code : 0;
      // Notifications from the page's controls go on to the base class; only those from the sheet
      // or the page itself are treated here.
      if (!header || (header->hwndFrom != Sheet() && header->hwndFrom != window)) break;
      if (code != UINT(PSN_WIZNEXT) && code != UINT(PSN_WIZFINISH) && code != UINT(PSN_SETACTIVE)) break;
      handled = true;
      answer = DispatchHooks(message, wParam, lParam);
      // A hook that answers has taken over the notification, including the result the sheet reads
      // from DWLP_MSGRESULT.
      if (answer) break;
      answer = 1;
      if (code == UINT(PSN_SETACTIVE)) {
        // A result of -1 makes the sheet pass over this page, while 0 lets it appear.
        if (CanShow()) {
          if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, LPARAM(wizardButtons_));
          OnSetActive();
          UpdateControls();
          SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        } else {
          SetWindowLongPtrW(window, DWLP_MSGRESULT, -1);
        }
      } else {
        // Next and Finish go ahead only if OnOK agrees; -1 keeps the wizard on this page.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, OnOK() ? 0 : -1);
      }
      break;
    }
    case WM_HELP:
      // Swallowed here, so that F1 does not reach OnHelp on a page without help.
      if (!helpEnabled_) {
        handled = true;
        answer = 1;
      }
      break;
    case WM_ENABLE:
      handled = true;
      answer = DispatchHooks(message, wParam, lParam);
      if (!answer) {
        // The frame follows the page's enabled state, so the wizard's buttons are blocked together
        // with the page.
        if (const HWND frame = WizardFrameWindowOf(window)) EnableWindow(frame, wParam != 0);
      }
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      if (!IsWindowsVistaOrLater()) break;
      handled = true;
      // The base class runs first for its hooks and side effects; with a visual style its answer
      // is then replaced by the light brush.
      answer = LThemedSheetPage::DialogProc(message, wParam, lParam);
      if (HasVisualStyle()) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        answer = reinterpret_cast<INT_PTR>(LightPageBackground());
      }
      break;
    default: break;
  }
  if (!handled) answer = LThemedSheetPage::DialogProc(message, wParam, lParam);
  // Wizard pages are never dark.
  if (Themed() && Window()) DisableDarkTheme(this);
  return answer;
}

// Copies the record but not what it points to, so the page object, titles and template must
// outlive the wizard run.
bool LWizardPageList::Append(const PROPSHEETPAGEW& page) {
  if (count < 0 || count >= kMaxPages) return false;
  pages[count++] = page;
  return true;
}

namespace {

// The page travels in lParam, from which PageOf reads it back. Missing titles become empty strings
// because the header flags are set in any case.
PROPSHEETPAGEW WizardRecord(LPropertyPage* page, DWORD flags, const wchar_t* title, const wchar_t* subtitle) {
  PROPSHEETPAGEW record = {};
  record.dwSize = sizeof(record);
  record.dwFlags = flags | PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
  record.hInstance = GetModuleHandleW(nullptr);
  record.pfnDlgProc = &PageDialogProc;
  record.lParam = reinterpret_cast<LPARAM>(page);
  record.pszHeaderTitle = title ? title : L"";
  record.pszHeaderSubTitle = subtitle ? subtitle : L"";
  return record;
}

bool ListHasRoom(const LWizardPageList* list) { return list && list->count >= 0 && list->count < list->kMaxPages; }

}  // namespace

bool AddWizardPageFromResource(LPropertyPage* page, LWizardPageList* list, const wchar_t* templateName,
                               const wchar_t* headerTitle, const wchar_t* headerSubtitle) {
  if (!page || !ListHasRoom(list)) return false;
  PROPSHEETPAGEW record = WizardRecord(page, 0, headerTitle, headerSubtitle);
  record.pszTemplate = templateName;
  if (!list->Append(record)) return false;
  page->SetHelpEnabled(false);
  // Suits a page in the middle; RunWizard changes the first and last page once the final order is
  // known.
  page->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return true;
}

bool AddWizardPageSized(LPropertyPage* page, LWizardPageList* list, const wchar_t* headerTitle,
                        const wchar_t* headerSubtitle, int width, int height) {
  // Refused before a template is built, so a full list leaves the page's present template
  // untouched.
  if (!page || !ListHasRoom(list)) return false;
  HGLOBAL block = nullptr;
  if (!BuildDialogTemplate(WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_3DLOOK, &block, width, height, L_PRODUCT_TITLE,
                           WS_EX_CONTROLPARENT, false))
    return false;
  // Stays locked after this function returns, since the record points into the block. SetTemplate
  // unlocks and frees it later.
  const auto* bytes = static_cast<const DLGTEMPLATE*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return false;
  }
  // From here the page owns the block, so a failing Append needs no cleanup.
  page->SetTemplate(block);
  PROPSHEETPAGEW record = WizardRecord(page, PSP_DLGINDIRECT, headerTitle, headerSubtitle);
  record.pResource = bytes;
  if (!list->Append(record)) return false;
  page->SetHelpEnabled(false);
  page->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return true;
}

// Dialog units are a quarter of a character wide and an eighth high: 365 / 4 = 91.25 and 280 / 8 =
// 35.
bool AddWizardPage(LWizardPageList* list, LPropertyPage* page, const wchar_t* headerTitle) {
  // 91.25 characters by 35 lines.
  return AddWizardPageSized(page, list, headerTitle, L"", 365, 280);
}

bool AddWizardPageNoTitle(LWizardPageList* list, LPropertyPage* page) { return AddWizardPage(list, page, L""); }

// The callback flag must agree with RunWizard, which fills in pfnCallback under the same
// condition.
DWORD WizardHeaderFlags(bool anyPageHasHelp) {
  DWORD flags = PSH_PROPSHEETPAGE | PSH_HASHELP | PSH_HEADER | PSH_USEHBMHEADER | PSH_USEICONID;
  flags |= IsWindowsVistaOrLater() ? (PSH_WIZARD | L_PSH_AEROWIZARD) : PSH_WIZARD97;
  if (anyPageHasHelp) flags |= PSH_USECALLBACK;
  return flags;
}

namespace {

// Adds the context help button once the sheet's window exists.
int CALLBACK WizardCallback(HWND window, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && window && IsWindowsVistaOrLater())
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
  return 0;
}

// A 1 x 1 bitmap in the window colour: the header shows no picture.
HBITMAP PlainHeaderBitmap() {
  const HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  // Made from the screen DC, because a fresh memory DC would give a monochrome bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  if (const HDC dc = bitmap ? CreateCompatibleDC(screen) : nullptr) {
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, GetSysColor(COLOR_WINDOW));
    // A bitmap must be out of the DC before it can be used or deleted elsewhere.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  ReleaseDC(nullptr, screen);
  return bitmap;
}

LPropertyPage* PageOf(const PROPSHEETPAGEW& record) { return reinterpret_cast<LPropertyPage*>(record.lParam); }

}  // namespace

// Runs until the wizard closes. Only a result of 1 counts as success; cancelling and errors return
// false.
bool RunWizard(HWND parent, LWizardPageList* list, int count, const wchar_t* caption) {
  if (!list) return false;
  // Keeps the count within the filled part of the list: 5 asked of 3 pages gives 3, and -2 gives
  // 0.
  count = std::min(std::max(count, 0), std::min(list->count, int(LWizardPageList::kMaxPages)));
  bool anyHelp = false;
  for (int i = 0; i < count; ++i) anyHelp = anyHelp || (list->pages[i].dwFlags & PSP_HASHELP);
  if (count > 0) {
    // The first page is set before the last, so that a single page ends up with Finish alone. With
    // three pages the buttons are Next, then Back and Next, then Back and Finish.
    if (LPropertyPage* first = PageOf(list->pages[0])) first->SetWizardButtons(PSWIZB_NEXT);
    if (LPropertyPage* last = PageOf(list->pages[count - 1]))
      last->SetWizardButtons(PSWIZB_FINISH | (count > 1 ? PSWIZB_BACK : 0));
  }
  HWND hiddenOwner = nullptr;
  if (!parent && IsWindows10OrLater())
    hiddenOwner = CreateWindowExW(0, L"button", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
  const HBITMAP header = PlainHeaderBitmap();
  PROPSHEETHEADERW sheet = {};
  sheet.dwSize = sizeof(sheet);
  sheet.dwFlags = WizardHeaderFlags(anyHelp);
  sheet.hwndParent = parent ? parent : hiddenOwner;
  sheet.hInstance = GetModuleHandleW(nullptr);
  sheet.pszIcon = MAKEINTRESOURCEW(1);
  sheet.pszCaption = caption ? caption : L_PRODUCT_TITLE;
  sheet.nPages = UINT(count);
  sheet.ppsp = list->pages;
  sheet.hbmHeader = header;
  if (anyHelp) sheet.pfnCallback = &WizardCallback;
  const INT_PTR result = PropertySheetW(&sheet);
  if (header) DeleteObject(header);
  // Destroyed only after the sheet has closed, since destroying an owner takes its owned windows
  // with it.
  if (hiddenOwner) DestroyWindow(hiddenOwner);
  return result == 1;
}

// Disabling leaves Back alone if the page has it: Back and Next become Back. The page's stored set
// is unchanged, so enabling restores it.
void WizardSetButtons(bool enable, LPropertyPage* page) {
  if (!page) return;
  const DWORD buttons = enable ? page->WizardButtons() : (page->WizardButtons() & PSWIZB_BACK);
  PostToSheet(page, PSM_SETWIZBUTTONS, 0, LPARAM(buttons));
}

void WizardEnableBack(LPropertyPage* page, bool enable) {
  if (!page) return;
  const DWORD buttons = enable ? page->WizardButtons() : (page->WizardButtons() & ~DWORD(PSWIZB_BACK));
  PostToSheet(page, PSM_SETWIZBUTTONS, 0, LPARAM(buttons));
  PostToSheet(page, L_PSM_ENABLEWIZBUTTONS, PSWIZB_BACK, enable ? PSWIZB_BACK : 0);
}

void ShowWizardNextButton(bool show, LPropertyPage* page) {
  // The last argument names the button concerned and the one before it the wanted state, where 0
  // hides it.
  PostToSheet(page, L_PSM_SHOWWIZBUTTONS, show ? PSWIZB_NEXT : 0, PSWIZB_NEXT);
}

void WizardFinishOnly(LPropertyPage* page) { PostToSheet(page, PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH); }

void WizardPressNext(LPropertyPage* page) { PostToSheet(page, PSM_PRESSBUTTON, PSBTN_NEXT, 0); }

void WizardPressFinish(LPropertyPage* page) { PostToSheet(page, PSM_PRESSBUTTON, PSBTN_FINISH, 0); }

void WizardSetCancelText(LPropertyPage* page, const wchar_t* text) {
  const HWND sheet = SheetOf(page);
  if (!sheet || !text) return;
  // Sent, not posted: the text is the caller's.
  if (IsWindowsVistaOrLater())
    SendMessageW(sheet, L_PSM_SETBUTTONTEXT, L_PSWIZB_CANCEL, reinterpret_cast<LPARAM>(text));
  // Where the sheet itself holds the Cancel button (Wizard97, or a system that
  // does not know the button-text message) its text is set directly.
  if (const HWND cancel = GetDlgItem(sheet, IDCANCEL)) SetWindowTextW(cancel, text);
}

// Returns null when nothing lies between the page and the desktop; the WM_ENABLE branch then
// leaves other windows alone.
HWND WizardFrameWindowOf(HWND page) {
  if (!page) return nullptr;
  if (!IsWindowsVistaOrLater()) return GetParent(page);
  // The Aero frame is three parents above the page. The walk never takes an
  // owner (GA_PARENT) and stops below the desktop, so where no such frame is
  // built it ends at the sheet rather than at the window that owns it.
  const HWND desktop = GetDesktopWindow();
  HWND frame = page;
  for (int step = 0; step < 3; ++step) {
    const HWND up = GetAncestor(frame, GA_PARENT);
    if (!up || up == desktop) break;
    frame = up;
  }
  return frame == page ? nullptr : frame;
}

HWND WizardFrameWindow(LPropertyPage* page) { return WizardFrameWindowOf(page ? page->Window() : nullptr); }
