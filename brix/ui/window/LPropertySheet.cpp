/*
 * Runs a Windows property sheet whose pages are dialog objects and whose frame can be dark.
 * AddPage wraps each page object in a sheet handle, and Run hands the handles to PropertySheetW.
 * During that call SheetCallback sets the font size and darkens the sheet, and PageDialogProc ties
 * each page window to its object on WM_INITDIALOG. Pages learn from a property on the sheet window
 * whether to be dark. g_runningSheet names the one sheet that may run at a time.
 */
#include "ui/window/LPropertySheet.h"

#include <uxtheme.h>

#include "ui/controls/LTooltips.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemedTab.h"
#include "ui/window/LDialogTemplate.h"

const wchar_t* const L_PRODUCT_TITLE = L"Kestrova Animation Software";

namespace {

// The first property marks a sheet window as dark; the second keeps the window procedure that
// DarkSheetProc replaced.
const wchar_t kDarkProperty[] = L"PropSheetDarkTheme";
const wchar_t kSheetProcProperty[] = L"PropSheetproc";

// Set for the duration of Run. SheetCallback gets no pointer to its sheet object and finds it
// here.
LThemedPropertySheet* g_runningSheet = nullptr;

// Process-wide brush of the dark sheet, freed at exit.
struct DarkSheetBrush {
  HBRUSH brush = CreateSolidBrush(L_DARK_DIALOG_COLOUR);
  ~DarkSheetBrush() {
    if (brush) DeleteObject(brush);
  }
};
HBRUSH DarkSheetBackground() {
  // The system paints with this brush after the window procedure has returned it and does not free
  // it, so it has to outlive the message.
  static const DarkSheetBrush holder;
  return holder.brush;
}

void FillDark(HWND window, HDC dc) {
  RECT client = {};
  if (!dc || !GetClientRect(window, &client)) return;
  const HBRUSH brush = CreateSolidBrush(L_DARK_DIALOG_COLOUR);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
}

// Other codes, such as PSN_RESET, are left to the base dialog procedure.
bool IsPropertySheetNotification(UINT code) {
  return code == UINT(PSN_QUERYCANCEL) || code == UINT(PSN_HELP) || code == UINT(PSN_APPLY) ||
         code == UINT(PSN_KILLACTIVE) || code == UINT(PSN_SETACTIVE);
}

// The sheet reads a page's answer from here when the dialog procedure returns nonzero; the return
// value alone cannot carry it.
void SetMessageResult(HWND window, LONG_PTR result) { SetWindowLongPtrW(window, DWLP_MSGRESULT, result); }

// The sheet is dark once its initialisation marked it; before that (a page
// created before the sheet's callback ran) the running sheet object decides.
bool IsDarkSheet(HWND sheet) {
  if (!sheet) return false;
  if (GetPropW(sheet, kDarkProperty) == reinterpret_cast<HANDLE>(1)) return true;
  const LThemedPropertySheet* running = g_runningSheet;
  // The sheet object gets its window in MakeSheetDark, together with the mark. So a null window
  // means the callback has not run yet and the object's own setting counts.
  return running && running->Dark() && !running->Window();
}

LRESULT CALLBACK DarkSheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LThemedPropertySheet* sheet = g_runningSheet;
  // Hooks belong to the running sheet's window; a nonzero answer from them ends the message here.
  if (sheet && sheet->Window() == window) {
    if (const INT_PTR answer = sheet->DispatchHooks(message, wParam, lParam)) return answer;
  }
  switch (message) {
    case WM_ERASEBKGND: FillDark(window, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      // Without this, label text would stand on boxes of the DC's own background colour.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(DarkSheetBackground());
    case WM_DESTROY: {
      // Fetched before the subclass is undone, as WM_DESTROY still has to reach the earlier
      // procedure.
      const WNDPROC previous = StoredWindowProc(window, kSheetProcProperty);
      RestoreSubclass(window, kSheetProcProperty);
      RemovePropW(window, kDarkProperty);
      if (sheet && sheet->Window() == window) sheet->SetWindow(nullptr);
      return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
    }
    default: return CallStoredWindowProc(window, kSheetProcProperty, message, wParam, lParam);
  }
}

void MakeSheetDark(HWND window, LThemedPropertySheet* sheet) {
  ApplyDarkCaption(FrameThemeApi, window);
  SetPropW(window, kDarkProperty, reinterpret_cast<HANDLE>(1));
  // Set before the tab and the buttons are themed, since those calls get the sheet object and not
  // the window handle.
  sheet->SetWindow(window);
  InstallSubclass(window, kSheetProcProperty, &DarkSheetProc);
  if (ThemeTabControl(sheet, L_SHEET_TAB_CONTROL_ID)) {
    // The painted selection starts at the start page.
    const HWND tab = GetDlgItem(window, int(L_SHEET_TAB_CONTROL_ID));
    if (LThemedTab* themed = ThemedTabOf(tab)) ThemedTabSetSelection(themed, sheet->StartPage());
  }
  // A sheet need not have all three buttons, so each is looked up first.
  for (const UINT id : {UINT(IDOK), UINT(IDCANCEL), UINT(IDHELP)})
    if (GetDlgItem(window, int(id))) ThemePushButton(sheet, id);
}

}  // namespace

// The lParam of WM_INITDIALOG is the page record, whose own lParam is the object given to AddPage.
// Storing that object in DWLP_USER links window and object; other messages go to the shared
// procedure.
INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return SharedDialogProc(window, message, wParam, lParam);
  const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  auto* page = record ? reinterpret_cast<LWindow*>(record->lParam) : nullptr;
  if (!window || !page) return 0;
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
  page->SetWindow(window);
  // Saved and put back because handling one message can dispatch another inside it.
  const UINT outer = CurrentDispatchedMessage;
  CurrentDispatchedMessage = message;
  const INT_PTR answer = page->DialogProc(message, wParam, lParam);
  CurrentDispatchedMessage = outer;
  return answer;
}

HWND LThemedSheetPage::Sheet() const { return Window() ? GetParent(Window()) : nullptr; }

// A page cannot end the sheet itself, so it sends the command of a button: IDOK acts like a click
// on OK.
void LThemedSheetPage::EndModal(INT_PTR result) {
  if (const HWND sheet = Sheet()) SendMessageW(sheet, WM_COMMAND, WPARAM(result), 0);
}

void LThemedSheetPage::MoveSheet(int x, int y) {
  if (const HWND sheet = Sheet()) SetWindowPos(sheet, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres each axis by itself over the sheet's owner. A sheet 400 wide over an owner 1000 wide at
// x = 100 goes to 100 + 500 - 200 = 400. One wider or higher than its owner starts 10 pixels
// inside its left or top edge instead.
void LThemedSheetPage::CentreSheet() {
  const HWND sheet = Sheet();
  if (!sheet) return;
  const HWND parent = GetParent(sheet);
  RECT outer = {}, own = {};
  if (!parent || !GetWindowRect(parent, &outer) || !GetWindowRect(sheet, &own)) return;
  const int halfWidth = (own.right - own.left) / 2;
  const int halfHeight = (own.bottom - own.top) / 2;
  const int parentHalfWidth = (outer.right - outer.left) / 2;
  const int parentHalfHeight = (outer.bottom - outer.top) / 2;
  const int x = halfWidth > parentHalfWidth ? outer.left + 10 : outer.left + parentHalfWidth - halfWidth;
  const int y = halfHeight > parentHalfHeight ? outer.top + 10 : outer.top + parentHalfHeight - halfHeight;
  MoveSheet(x, y);
}

bool LThemedSheetPage::HasVisualStyle() {
  // Tested once and remembered until WM_THEMECHANGED clears styleTested_. Before the page has a
  // window, the stored value is returned untested.
  if (!styleTested_ && Window()) {
    styleTested_ = true;
    styled_ = false;
    const LThemeApi& api = FrameThemeApi;
    // These pointers are null when the theme functions could not be loaded; the page then counts
    // as unstyled.
    if (api.OpenThemeData && api.CloseThemeData && api.IsThemeActive) {
      if (const HTHEME theme = api.OpenThemeData(Window(), L"window")) {
        styled_ = api.IsThemeActive() == 1;
        api.CloseThemeData(theme);
      }
    }
  }
  return styled_;
}

INT_PTR LThemedSheetPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = Window();
  const HWND sheet = Sheet();
  switch (message) {
    case WM_INITDIALOG: {
      // In a standard sheet the page keeps the standard look: no dark
      // children, no dark background.
      const bool dark = IsDarkSheet(sheet);
      if (!dark) SetThemed(true);
      const INT_PTR answer = LDialog::DialogProc(message, wParam, lParam);
      if (!dark) DisableDarkTheme(this);
      return answer;
    }
    case WM_ENABLE:
      // Code that disables its parent, as a progress dialog does, may be given the page. The sheet
      // follows, or its tabs and buttons would stay usable.
      if (sheet) EnableWindow(sheet, wParam != 0);
      break;
    case WM_ERASEBKGND: {
      if (const INT_PTR answer = DispatchHooks(message, wParam, lParam)) return answer;
      // Returning 0 leaves the erasing to the standard dialog handling.
      if (!IsDarkSheet(sheet)) return 0;
      FillDark(window, reinterpret_cast<HDC>(wParam));
      return 1;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Only the sheet's own notifications are answered here; those of the page's controls go on
      // to the base class.
      if (!header || (header->hwndFrom != sheet && header->hwndFrom != window) ||
          !IsPropertySheetNotification(header->code))
        break;
      if (const INT_PTR answer = DispatchHooks(message, wParam, lParam)) return answer;
      switch (header->code) {
        // The sense is reversed: TRUE tells the sheet not to cancel, so it is the answer when
        // OnCancel refuses.
        case UINT(PSN_QUERYCANCEL): SetMessageResult(window, OnCancel() ? FALSE : TRUE); return 1;
        case UINT(PSN_HELP): OnHelp(); return 1;
        // PSNRET_INVALID keeps the sheet open on this page.
        case UINT(PSN_APPLY): SetMessageResult(window, OnOK() ? PSNRET_NOERROR : PSNRET_INVALID); return 1;
        case UINT(PSN_KILLACTIVE):
          OnKillActive();
          // FALSE lets the user leave the page.
          SetMessageResult(window, FALSE);
          return 1;
        default:  // PSN_SETACTIVE
          OnSetActive();
          UpdateControls();
          // The themed tab keeps a selection of its own, which must follow the page.
          if (window) SyncThemedSheetTab(window);
          SetMessageResult(window, 0);
          return 1;
      }
    }
    case WM_COMMAND:
      // The sheet owns OK and Cancel: the page never ends itself on them.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        if (const INT_PTR answer = DispatchHooks(message, wParam, lParam)) return answer;
        return 1;
      }
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      // The base handler runs in either case, but with visual styles the sheet's brush replaces
      // its answer, so the page matches the sheet.
      const INT_PTR answer = LDialog::DialogProc(message, wParam, lParam);
      if (sheet && HasVisualStyle()) return SendMessageW(sheet, message, wParam, lParam);
      return answer;
    }
    case WM_THEMECHANGED: styleTested_ = false; break;
    default: break;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

LThemedPropertySheet* RunningPropertySheet() { return g_runningSheet; }

LThemedPropertySheet::~LThemedPropertySheet() {
  // Pages never run are the sheet's to destroy; a run destroys its own.
  for (int i = 0; i < count_; ++i)
    if (pages_[i]) DestroyPropertySheetPage(pages_[i]);
}

// Fails on a null page, a full sheet or a page Windows cannot create; count_ then stays as it was.
bool LThemedPropertySheet::AddPage(LThemedSheetPage* page, int dialogResourceId) {
  if (!page || count_ >= kMaxPages) return false;
  PROPSHEETPAGEW record = {};
  record.dwSize = sizeof(record);
  // No title of our own: the tab shows the template's caption (a title flag
  // without a title leaves the tab blank on some systems).
  record.dwFlags = PSP_DEFAULT;
  record.hInstance = GetModuleHandleW(nullptr);
  record.pszTemplate = MAKEINTRESOURCEW(dialogResourceId);
  record.pfnDlgProc = &PageDialogProc;
  // Only the pointer travels to PageDialogProc, so the page object must live until Run has
  // returned.
  record.lParam = reinterpret_cast<LPARAM>(page);
  DisableDarkTheme(page);
  const HPROPSHEETPAGE handle = CreatePropertySheetPageW(&record);
  if (!handle) return false;
  pages_[count_++] = handle;
  return true;
}

// Returns true only when the sheet was closed with OK. A call while another sheet runs, or without
// pages, returns false at once.
bool LThemedPropertySheet::Run(int startPage, HWND parent, const wchar_t* caption) {
  if (g_runningSheet || count_ == 0) return false;
  g_runningSheet = this;
  startPage_ = startPage;
  SetWindow(nullptr);
  PROPSHEETHEADERW header = {};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_USECALLBACK | PSH_NOAPPLYNOW | PSH_USEICONID;
  header.hwndParent = parent;
  header.hInstance = GetModuleHandleW(nullptr);
  header.pszIcon = MAKEINTRESOURCEW(1);
  header.pszCaption = caption;
  header.nPages = UINT(count_);
  header.nStartPage = UINT(startPage);
  header.phpage = pages_;
  header.pfnCallback = &SheetCallback;
  // Does not return before the sheet has closed. -1 is an error and 0 means nothing was saved.
  const INT_PTR result = PropertySheetW(&header);
  // The run destroyed the pages it was given.
  count_ = 0;
  SetWindow(nullptr);
  g_runningSheet = nullptr;
  return result == 1;
}

int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam) {
  if (message == PSCB_PRECREATE && lParam) {
    // The template lives in the sheet's own memory: only its point size is
    // changed, in place.
    auto* bytes = reinterpret_cast<uint8_t*>(lParam);
    // The callback is not told how long the template is, so this limits how far the search reads.
    const size_t bound = 4096;
    size_t fontOffset = 0, itemsOffset = 0;
    if (DialogTemplateHasFont(bytes, bound) && FindDialogTemplateFont(bytes, bound, &fontOffset, &itemsOffset)) {
      const auto size = static_cast<uint16_t>(GetDialogFontSize());
      // The point size is a 16-bit word, low byte first: 9 becomes 09 00. The length stays the
      // same, so nothing behind it moves.
      bytes[fontOffset] = uint8_t(size & 0xFF);
      bytes[fontOffset + 1] = uint8_t(size >> 8);
    }
    return 0;
  }
  if (message == PSCB_INITIALIZED && window) {
    LThemedPropertySheet* sheet = g_runningSheet;
    if (sheet && sheet->Dark())
      MakeSheetDark(window, sheet);
    else
      RemovePropW(window, kDarkProperty);
  }
  return 0;
}

// Selects tab after tab until the wanted page is the current one. It checks before each selection,
// so a page already in front causes no switching. After indexes 0 to 64 it gives up, and the last
// tab reached stays selected.
bool BringPageToFront(HWND page) {
  const HWND sheet = page ? GetParent(page) : nullptr;
  if (!sheet) return false;
  for (int index = 0;; ++index) {
    if (reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) == page) return true;
    if (index > 64) return false;
    SendMessageW(sheet, PSM_SETCURSEL, WPARAM(index), 0);
  }
}

bool PropPageShowBalloonTip(LWindow* page, UINT controlId, const wchar_t* title, const wchar_t* text) {
  if (!page || !page->Window()) return false;
  // Shown anyway when the page cannot be brought forward.
  BringPageToFront(page->Window());
  return DlgShowBalloonWarning(page, controlId, text, title);
}

void SyncThemedSheetTab(HWND page) {
  const HWND sheet = page ? GetParent(page) : nullptr;
  if (!sheet) return;
  const LRESULT index = SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
  const auto tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  // A negative index means the sheet does not know this page.
  if (index < 0 || !tab) return;
  LThemedTab* themed = ThemedTabOf(tab);
  // A standard sheet's tab has no themed object and needs no help.
  if (!themed) return;
  ThemedTabSetSelection(themed, int(index));
  // Makes the tab repaint, so that the new selection shows.
  InvalidateRect(tab, nullptr, FALSE);
}
