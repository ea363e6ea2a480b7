/*
 * Shows the maker's programs by category in a tabbed dialog, where a click installs or starts a
 * program or opens its page. Choosing a tab runs FillLists, which fills list_ and then both list
 * boxes in the same order, so an item's number is also its index in list_; drawing and clicks rely
 * on that. The buttons inside the entries are only painted, so a click is judged by the mouse
 * position. On closing, the chosen tab is saved for the next start and the time open is counted.
 */
#include "SuiteLauncher.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cmath>
#include <cwchar>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "product/LComponents.h"
#include "product/LHelpLinks.h"
#include "product/LMakerPrograms.h"
#include "product/LMakerServers.h"
#include "product/LProductJobs.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

constexpr int kEntryHeight = 40;
// The strip at the right of an entry, shared by DrawEntry, which paints the button in it, and
// OnProductClick, which tests for it.
constexpr int kButtonWidth = 90;

// The installation of a missing product as the task of a progress window.
struct LSuiteInstallTask {
  const LSuiteProduct* product;
  // The result decides how LaunchTask goes on: 0 starts the program, 1 ends quietly and others
  // bring up the download message.
  int Run(LCancelCheck& check) {
    return DownloadAndRunInstaller(check, product->title, product->installer, product->shortName,
                                   product->sitePath[0] == L'+', L"su");
  }
};

void StartProgram(const wchar_t* program) {
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to its command line, so it gets a buffer of its own. The quotes keep
  // a path with spaces together as one argument.
  wchar_t command[300];
  swprintf(command, 300, L"\"%ls\"", program);
  if (CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

LSuiteLauncherDialog::LSuiteLauncherDialog(const wchar_t* category, bool standAlone)
    : standAlone_(standAlone), list_(standAlone) {
  if (category) {
    wcsncpy(category_, category, 63);
    // wcsncpy adds no terminator when the name has 63 units or more.
    category_[63] = 0;
  }
}

LSuiteLauncherDialog::~LSuiteLauncherDialog() {
  if (bold_) DeleteObject(bold_);
}

void LSuiteLauncherDialog::OnInitDialog() {
  HWND window = Window();
  if (standAlone_)
    marker_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, window, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  opened_ = GetTickCount64();
  SetWindowTextW(window, L"Qorvel Software Suite");
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW face = {};
  if (font && GetObjectW(font, sizeof face, &face)) {
    face.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectW(&face);
  }
  // The lists are made before the object takes the dialog's messages: their
  // heights are set here rather than when they are measured.
  SendDlgItemMessageW(window, L_SUITE_PRODUCT_LIST, LB_SETITEMHEIGHT, 0, kEntryHeight);
  SendDlgItemMessageW(window, L_SUITE_FEATURED_LIST, LB_SETITEMHEIGHT, 0, 18);
  SendDlgItemMessageW(window, L_SUITE_SEARCH_EDIT, EM_SETCUEBANNER, TRUE,
                      reinterpret_cast<LPARAM>(L"Search for more software"));
  FillTabs();
}

void LSuiteLauncherDialog::OnDestroy() {
  if (marker_) DestroyWindow(marker_);
  marker_ = nullptr;
  // SelectedTab asks the tab control, so this must run while that control exists; later the answer
  // would be the first category.
  WriteSetting(L"Settings", L"SelectedTab", SelectedTab());
  const ULONGLONG open = GetTickCount64() - opened_;
  // Rounds to the nearest second: 1499 ms count as 1 and 1500 ms as 2.
  CountSuiteUsage(L"os", int((open + 500) / 1000));
}

const wchar_t* LSuiteLauncherDialog::SelectedTab() const {
  const std::vector<const wchar_t*> categories = GetSuiteCategories();
  const int index = Window() ? int(SendDlgItemMessageW(Window(), L_SUITE_TABS, TCM_GETCURSEL, 0, 0)) : -1;
  // Falls back to the first category when no tab is selected or the window is gone, so there must
  // be at least one category.
  return index >= 0 && index < int(categories.size()) ? categories[index] : categories[0];
}

void LSuiteLauncherDialog::FillTabs() {
  HWND tabs = GetDlgItem(Window(), L_SUITE_TABS);
  TabCtrl_DeleteAllItems(tabs);
  wchar_t wanted[260];
  // A category given by the caller wins over the saved tab; "Video" is the default when none was
  // saved. A name that matches no category leaves the first tab selected.
  if (category_[0])
    wcscpy(wanted, category_);
  else
    ReadSetting(L"Settings", L"SelectedTab", L"Video", wanted);
  int selected = 0;
  const std::vector<const wchar_t*> categories = GetSuiteCategories();
  for (size_t i = 0; i < categories.size(); ++i) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(categories[i]);
    TabCtrl_InsertItem(tabs, int(i), &item);
    if (_wcsicmp(categories[i], wanted) == 0) selected = int(i);
  }
  TabCtrl_SetCurSel(tabs, selected);
  // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so the lists have to be filled by hand here.
  FillLists();
}

void LSuiteLauncherDialog::FillLists() {
  HWND window = Window();
  list_.Fill(SelectedTab());
  for (UINT id : {L_SUITE_PRODUCT_LIST, L_SUITE_FEATURED_LIST}) SendDlgItemMessageW(window, id, LB_RESETCONTENT, 0, 0);
  // Item i must stay entry i, because DrawEntry and the click handling use the item number as the
  // index. A sorted list box would break this.
  for (size_t i = 0; i < list_.Entries().size(); ++i)
    SendDlgItemMessageW(window, L_SUITE_PRODUCT_LIST, LB_ADDSTRING, 0, LPARAM(list_.Entries()[i].product->title));
  for (const LSuiteTask* task : list_.Featured())
    SendDlgItemMessageW(window, L_SUITE_FEATURED_LIST, LB_ADDSTRING, 0, LPARAM(task->text));
  InvalidateRect(window, nullptr, TRUE);
  std::wstring line = L"Suite: tab " + std::wstring(SelectedTab()) + L", " + std::to_wstring(list_.Entries().size()) +
                     L" products, " + std::to_wstring(list_.Featured().size()) + L" featured:";
  for (const LSuiteEntry& entry : list_.Entries()) line += L" " + std::wstring(entry.product->shortName);
  LogText(line.c_str());
}

// Installs the product first when it is missing, then starts it. The use is recorded before that,
// with the state the user found, so a launch that needed an installation can be told from one that
// did not.
void LSuiteLauncherDialog::LaunchTask(const LSuiteTask* task) {
  const LSuiteProduct* product = FindSuiteProduct(task->product);
  if (!product) return;
  const bool currentMakerOnly = product->sitePath[0] == L'+';
  const bool installed = IsMakerProductInstalled(product->shortName, currentMakerOnly);
  RecordSuiteLinkUse(product->shortName, SelectedTab(), task->text, installed);
  if (!installed) {
    LSuiteInstallTask install{product};
    const int result = RunTaskWithProgress(Window(), L"Install Program", install);
    // Ends without a message, unlike the other non-zero results, which point the user to the
    // download page.
    if (result == 1) return;
    if (result != 0) {
      // The download page is on the product site; without one the text
      // names the maker's site.
      wchar_t page[600];
      if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, L"/downloads/", page, 600)) wcscpy(page, L"the Qorvel Software web site");
      wchar_t text[900];
      swprintf(text, 900,
               L"Kestrova Animation Software cannot launch the program required to perform the selected task. "
               L"Please go to %ls to download it and try again.",
               page);
      ShowErrorMessage(Window(), text, L"Kestrova Animation Software");
      return;
    }
  }
  wchar_t program[260];
  // Looked up only now, as a program just installed had no path before. When it is not found,
  // nothing starts.
  if (FindMakerProgram(currentMakerOnly, product->shortName, program)) StartProgram(program);
}

void LSuiteLauncherDialog::OnProductClick(int index, int x) {
  if (index < 0 || index >= int(list_.Entries().size())) return;
  const LSuiteEntry& entry = list_.Entries()[size_t(index)];
  RECT client;
  GetClientRect(GetDlgItem(Window(), L_SUITE_PRODUCT_LIST), &client);
  // In a list 400 wide, x from 310 on runs the entry's first task and a smaller x opens the
  // product page. The button is painted from 314 to 394, so the strip reaches a little past it on
  // both sides. Each entry needs at least one task for front().
  if (x >= client.right - kButtonWidth) {
    LaunchTask(entry.tasks.front());
  } else {
    wchar_t address[2048];
    if (GetSuiteProductPage(*entry.product, address)) OpenPageInBrowser(address);
  }
}

void LSuiteLauncherDialog::DrawEntry(const DRAWITEMSTRUCT* item) {
  // A list box without items still asks for its focus to be drawn, with the item number -1.
  if (item->itemID == UINT(-1)) return;
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  FillRect(dc, &r, GetSysColorBrush((item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  if (item->CtlID == L_SUITE_PRODUCT_LIST) {
    // Keeps a draw request from reading past list_ while the box and list_ differ in length.
    if (item->itemID >= list_.Entries().size()) return;
    const LSuiteEntry& entry = list_.Entries()[item->itemID];
    RECT text = {r.left + 4, r.top + 2, r.right - kButtonWidth - 4, r.top + 16};
    HGDIOBJ old = bold_ ? SelectObject(dc, bold_) : nullptr;
    DrawTextW(dc, entry.product->title, -1, &text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The old font goes back before the description, which is drawn in the normal face, and bold_
    // must not stay selected in a device context when it is deleted.
    if (old) SelectObject(dc, old);
    RECT description = {r.left + 4, r.top + 18, r.right - kButtonWidth - 4, r.bottom - 2};
    DrawTextW(dc, entry.product->description, -1, &description, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    RECT button = {r.right - kButtonWidth + 4, r.top + 8, r.right - 6, r.bottom - 8};
    DrawFrameControl(dc, &button, DFC_BUTTON, DFCS_BUTTONPUSH);
    // The button keeps its own face in a selected entry, so the highlight text colour must not
    // carry over to its caption.
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, entry.installed ? L"Run It Now" : L"Open App", -1, &button,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    if (_wgetenv(L"KESTROVA_LOG_LAYOUT")) {
      RECT screen = button;
      // A null target maps to screen coordinates, and the rectangle goes through as two points.
      // This is logged only when the environment variable is set.
      MapWindowPoints(item->hwndItem, nullptr, reinterpret_cast<POINT*>(&screen), 2);
      wchar_t line[200];
      swprintf(line, 200, L"Layout: suite entry %u %ls at %ld %ld size %ld %ld", item->itemID,
               entry.product->shortName, long(screen.left), long(screen.top), long(screen.right - screen.left),
               long(screen.bottom - screen.top));
      LogText(line);
    }
  } else {
    if (item->itemID >= list_.Featured().size()) return;
    RECT text = {r.left + 4, r.top, r.right - kButtonWidth, r.bottom};
    DrawTextW(dc, list_.Featured()[item->itemID]->text, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RECT open = {r.right - kButtonWidth, r.top, r.right - 4, r.bottom};
    DrawTextW(dc, L"Open App", -1, &open, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
}

bool LSuiteLauncherDialog::OnOK() {
  // Enter in the search box searches instead of closing the launcher.
  if (GetFocus() == GetDlgItem(Window(), L_SUITE_SEARCH_EDIT)) PostMessageW(Window(), WM_COMMAND, L_SUITE_SEARCH, 0);
  return false;
}

void LSuiteLauncherDialog::OnHelp() { OpenProductHelpTopic(L"lnchsuitedialoglxa"); }

void LSuiteLauncherDialog::OnCommand(UINT id, UINT notificationCode) {
  HWND window = Window();
  switch (id) {
    case L_SUITE_SEARCH: {
      wchar_t keywords[260];
      GetDlgItemTextW(window, L_SUITE_SEARCH_EDIT, keywords, 260);
      wchar_t address[2048];
      // wcsspn gives the place of the first character that is not a space: for three spaces that
      // is 3, the terminator, so blank input counts as empty; " cat" gives 1 and goes on to the
      // search.
      if (!keywords[wcsspn(keywords, L" ")]) {
        EDITBALLOONTIP tip = {sizeof tip, L"Search", L"Please enter keywords to search for", TTI_NONE};
        SendDlgItemMessageW(window, L_SUITE_SEARCH_EDIT, EM_SHOWBALLOONTIP, 0, LPARAM(&tip));
        LogText(L"Suite: no keywords to search for");
      } else if (GetSuiteSearchAddress(keywords, nullptr, address)) {
        OpenPageInBrowser(address);
      } else {
        LogText(L"Suite: no search service");
      }
      break;
    }
    case L_SUITE_MORE_LINK:
    case L_SUITE_NEWSLETTER_LINK:
      // Tests the code because a static control also reports double clicks, which must not open
      // the page again.
      if (notificationCode == STN_CLICKED)
        id == L_SUITE_MORE_LINK ? OpenMakerPage(L"+software/index") : OpenSuiteNewsletterPage();
      break;
    case L_SUITE_SITE_ICON:
      if (notificationCode == STN_CLICKED) OpenMakerPage(L"+index");
      break;
    case L_SUITE_PRODUCT_LIST:
    case L_SUITE_FEATURED_LIST:
      if (notificationCode == LBN_SELCHANGE) {
        HWND list = GetDlgItem(window, id);
        // Taken before the selection is cleared below, when the list box would answer -1.
        const int index = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
        POINT at;
        // LBN_SELCHANGE carries no position, so that of the last message fetched is used. It is in
        // screen coordinates, which can be negative on a monitor left of the main one, hence the
        // signed macros.
        const DWORD position = GetMessagePos();
        at.x = GET_X_LPARAM(position);
        at.y = GET_Y_LPARAM(position);
        ScreenToClient(list, &at);
        // The selection only marks the entry clicked: it is cleared again so
        // that the next click on it acts too.
        SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
        // LB_SETCURSEL sends no LBN_SELCHANGE, so clearing the selection does not lead back into
        // this case.
        if (id == L_SUITE_PRODUCT_LIST)
          OnProductClick(index, at.x);
        else if (index >= 0 && index < int(list_.Featured().size()))
          LaunchTask(list_.Featured()[size_t(index)]);
      }
      break;
    default: break;
  }
}

INT_PTR LSuiteLauncherDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == L_SUITE_TABS && header->code == TCN_SELCHANGE) {
        // TCN_SELCHANGE comes after the new tab has become current, so SelectedTab already names
        // it.
        FillLists();
        return TRUE;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // The same heights as in OnInitDialog; a change to one needs the other.
      measure->itemHeight = measure->CtlID == L_SUITE_PRODUCT_LIST ? kEntryHeight : 18;
      return TRUE;
    }
    case WM_DRAWITEM: DrawEntry(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    default: break;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void OpenSuiteLauncher(HWND parent, const wchar_t* category) {
  CountSuiteUsage(parent ? L"oi" : L"oe", 1);
  LSuiteLauncherDialog dialog(category, parent == nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  // Has to come before the dialog is made: a dialog with a control of an unregistered class cannot
  // be created.
  InitCommonControlsEx(&controls);
  LDialog::RunFromResource(&dialog, parent, 41);
}

int RunSuiteLauncherSwitch() {
  // No parent makes the dialog stand-alone, and no category leaves the choice to the saved tab.
  OpenSuiteLauncher(nullptr, nullptr);
  return 0;
}
