/*
 * Opens a file in another of the maker's programs and installs that program first if it is not
 * registered yet. RunExtensionFinder is the path through the code: a mutex named after the product
 * lets one process make the offer and install, while a second one waits for it. The dialog only
 * gathers the answer; the installation runs as a task under a progress window, and the program's
 * registration is then polled for. All these cases meet at the same launch, so a wait or a poll
 * that ran out shows only there, when no program is found.
 */
#include "AppExtensionFinder.h"

#include "AppArguments.h"
#include "gen/LLog.h"
#include "gen/LSystemInfo.h"
#include "product/LComponents.h"
#include "product/LExtensionFinder.h"
#include "product/LHelpLinks.h"
#include "product/LMakerPrograms.h"
#include "product/LMakerServers.h"
#include "product/LSuiteCatalog.h"
#include "ui/window/LDialog.h"
#include "ui/window/LProgressDialog.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

constexpr UINT kWhyLink = 101, kAboutLink = 102, kText = 103;
// Ten minutes: the other run holds the mutex from before its dialog until its registration polls
// end, so the time its user takes to answer counts too.
constexpr DWORD kOtherRunWaitMs = 600000;
// 962 polls of 125 ms make about 120 s at most.
constexpr int kRegisteredPolls = 962;
constexpr DWORD kRegisteredPollMs = 125;
constexpr DWORD kInputIdleMs = 20000;

// The offer: what the missing program is, two links, "Run <program>" and
// Cancel.
class LInstallOnDemandDialog : public LDialog {
 public:
  explicit LInstallOnDemandDialog(const LSuiteProduct& product) : product_(product) {}
  ~LInstallOnDemandDialog() override {
    if (band_) DeleteObject(band_);
    if (linkFont_) DeleteObject(linkFont_);
  }

  void OnInitDialog() override {
    HWND window = Window();
    SetTitle(L"Install-on-Demand Component");
    band_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW underlined = {};
    if (font && GetObjectW(font, sizeof underlined, &underlined)) {
      underlined.lfUnderline = TRUE;
      linkFont_ = CreateFontIndirectW(&underlined);
    }
    RECT client;
    GetClientRect(window, &client);
    // One rectangle carries three measures through the conversion from dialog units to pixels:
    // left is the margin (4 units), right the button width (50) and bottom the button height (14).
    RECT u = {4, 4, 50, 14};
    MapDialogRect(window, &u);
    const int margin = u.left, buttonWidth = u.right, buttonHeight = u.bottom;
    const int width = client.right - 2 * margin;
    wchar_t text[1024];
    _snwprintf(text, 1024,
               L"An install-on-demand tool (%ls) is required for this operation.\r\n\r\nThe component, when "
               L"unpacked, will use an additional 0.003GB and take around 20s to run.\r\n\r\nIn future, if you want "
               L"to manage or remove components you can use the Add Remove Programs item from the control panel.",
               product_.title);
    text[1023] = 0;
    // The text is laid out to its measured height, the links under it.
    HDC dc = GetDC(window);
    // DT_CALCRECT draws nothing and sets measured.bottom to the height of the wrapped text. That
    // height fits the control only if the control's own font is selected here, since a new DC
    // starts with another one.
    HGDIOBJ old = SelectObject(dc, font);
    RECT measured = {0, 0, width, 0};
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    int y = margin;
    Child(L"Static", text, SS_LEFT | SS_NOPREFIX, kText, margin, y, width, measured.bottom, font);
    y += measured.bottom + margin;
    const HFONT links = linkFont_ ? linkFont_ : font;
    Child(L"Static", L"Why am I seeing this?", SS_NOTIFY, kWhyLink, margin, y, width, buttonHeight, links);
    y += buttonHeight;
    wchar_t about[300];
    _snwprintf(about, 300, L"About %ls", product_.title);
    about[299] = 0;
    Child(L"Static", about, SS_NOTIFY, kAboutLink, margin, y, width, buttonHeight, links);
    y += buttonHeight + margin;
    bandTop_ = y;
    wchar_t run[300];
    _snwprintf(run, 300, L"Run %ls", product_.title);
    run[299] = 0;
    HDC measureDc = GetDC(window);
    old = SelectObject(measureDc, font);
    SIZE runSize = {};
    GetTextExtentPoint32W(measureDc, run, int(wcslen(run)), &runSize);
    SelectObject(measureDc, old);
    ReleaseDC(window, measureDc);
    const int runWidth = runSize.cx + 2 * margin > buttonWidth ? runSize.cx + 2 * margin : buttonWidth;
    const int buttonsTop = y + margin;
    const int cancelX = margin + width - buttonWidth;
    Child(L"Button", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, cancelX, buttonsTop, buttonWidth, buttonHeight,
          font);
    HWND ok = Child(L"Button", run, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, cancelX - margin - runWidth, buttonsTop,
                    runWidth, buttonHeight, font);
    // The window fits the laid-out content.
    RECT frame = {0, 0, client.right, buttonsTop + buttonHeight + margin};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(window, HWND_TOP, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, 0);
    SetFocus(ok);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // STN_CLICKED is 0, the same code a button click carries, so the control id is what tells the
    // links from the buttons. Static controls send it only with SS_NOTIFY.
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED && LOWORD(wParam) == kWhyLink) {
      OpenKnowledgeBaseArticle(10271);
      return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED && LOWORD(wParam) == kAboutLink) {
      OpenAboutPage();
      return TRUE;
    }
    if (message == WM_PAINT && _wgetenv(L"KESTROVA_LOG_LAYOUT")) LogLinkPlaces();
    if (message == WM_ERASEBKGND) {
      // The upper area in the window colour, the button band below a line.
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client;
      GetClientRect(Window(), &client);
      // The three areas meet without overlap: with bandTop_ at 120 the upper one fills rows 0 to
      // 119, the line row 120 and the band everything from 121 down.
      RECT upper = {0, 0, client.right, bandTop_};
      RECT lower = {0, bandTop_ + 1, client.right, client.bottom};
      RECT line = {0, bandTop_, client.right, bandTop_ + 1};
      FillRect(dc, &upper, GetSysColorBrush(COLOR_WINDOW));
      FillRect(dc, &lower, band_);
      HBRUSH grey = CreateSolidBrush(RGB(0xC8, 0xC8, 0xC8));
      FillRect(dc, &line, grey);
      DeleteObject(grey);
      // A dialog procedure's return value only says that the message was handled; its result goes
      // through this slot. Nonzero tells Windows that the background is already erased.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, 1);
      return TRUE;
    }
    const int control = message == WM_CTLCOLORSTATIC ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0;
    if (control == int(kText) || control == int(kWhyLink) || control == int(kAboutLink)) {
      // The texts on the window colour; the links in the link colour.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(wParam),
                   control == int(kText) ? GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 102, 204));
      // For the WM_CTLCOLOR messages the brush itself is the return value, without DWLP_MSGRESULT.
      // It is a system brush, so nobody has to delete it.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  // For the checks that click the links: their places on the screen.
  void LogLinkPlaces() {
    for (UINT id : {kWhyLink, kAboutLink}) {
      RECT r;
      HWND link = GetDlgItem(Window(), int(id));
      if (!link || !GetWindowRect(link, &r)) continue;
      wchar_t line[200];
      swprintf(line, 200, L"Layout: finder link %u at %ld %ld size %ld %ld", id, r.left, r.top, r.right - r.left,
               r.bottom - r.top);
      LogText(line);
    }
  }

  HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, UINT id, int x, int y, int w, int h, HFONT font) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, Window(),
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
                                 nullptr);
    if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return child;
  }

  // The product's page on the maker's sites as they are set.
  void OpenAboutPage() {
    // A leading '+' in the site path selects the product site and is not part of the path: "+abc"
    // gives "/abc/index.html" there, plain "abc" the same page on the support site.
    const bool productSite = product_.sitePath[0] == L'+';
    wchar_t path[600], address[2048];
    _snwprintf(path, 600, L"/%ls/index.html?ref=qorveliodabout", product_.sitePath + (productSite ? 1 : 0));
    path[599] = 0;
    if (MakeMakerPageUrl(productSite ? L_SERVER_PRODUCT_SITE : L_SERVER_SUPPORT_SITE, path, address, 2048))
      OpenPageInBrowser(address);
  }

  const LSuiteProduct& product_;
  HBRUSH band_ = nullptr;
  HFONT linkFont_ = nullptr;
  int bandTop_ = 0;
};

struct FinderInstall {
  const LSuiteProduct* product;
  int Run(LCancelCheck& check) {
    return InstallComponentOnDemand(nullptr, check, product->installer, L"ie", true);
  }
};

// Frees the mutex on every way out of the install branch. It has to be destroyed on the thread
// that owns the mutex, since Windows accepts a release from no other; a null handle is left alone.
class HeldMutex {
 public:
  explicit HeldMutex(HANDLE mutex) : mutex_(mutex) {}
  ~HeldMutex() {
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
  }

 private:
  HANDLE mutex_;
};

}  // namespace

int RunExtensionFinder() {
  if (ArgumentCount() < 3) return 1;
  const wchar_t* name = Argument(2);
  const wchar_t* file = ArgumentCount() >= 4 ? Argument(3) : nullptr;
  if (!IsMakerProductRegistered(name)) {
    const LSuiteProduct* product = FindExtensionFinderProduct(name);
    if (!product) {
      LogTextWithSuffix(L"Extension finder: not one of the maker's programs: ", name);
      return 1;
    }
    wchar_t mutexName[300];
    _snwprintf(mutexName, 300, L"ExtSysRun-%ls", product->shortName);
    mutexName[299] = 0;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
    // The error code has to be read before any other call can change it. For an existing mutex
    // Windows ignores the request for first ownership, so this process must wait. If the mutex
    // could not be created at all, the install branch runs without one.
    const bool other = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
    if (other) {
      // Another run installs the program: its file opens once that is done.
      const DWORD waited = WaitForSingleObject(mutex, kOtherRunWaitMs);
      // An abandoned mutex, whose owner ended without releasing it, also passes to the waiter and
      // has to be released; after a time-out it is not owned.
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
      CloseHandle(mutex);
    } else {
      // Declared before the dialog, so the mutex stays held through the offer, the installation
      // and the polls below.
      HeldMutex held(mutex);
      LInstallOnDemandDialog dialog(*product);
      if (!LDialog::RunModalTemplateDlu(&dialog, nullptr, 230, 100)) {
        LogText(L"Extension finder: the installation was declined");
        return 1;
      }
      FinderInstall install = {product};
      if (RunTaskWithProgress(nullptr, L"Install-on-Demand Component", install) != 0) {
        LogText(L"Extension finder: the program could not be installed");
        return 1;
      }
      wchar_t self[MAX_PATH];
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      RemoveFinderVerbsOfInstalledProducts(self);
      // Success of the task is not taken as proof of registration. The loop ends as soon as the
      // product is registered; running out of polls is no failure yet.
      for (int i = 0; i < kRegisteredPolls && !IsMakerProductRegistered(product->shortName); ++i)
        Sleep(kRegisteredPollMs);
    }
  }
  wchar_t program[260], commandLine[1040];
  if (!FindFinderProgram(name, program) || !FormatFinderLaunch(program, file, commandLine)) {
    LogTextWithSuffix(L"Extension finder: no program to open the file with: ", name);
    return 1;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it has to be a buffer and not a constant.
  if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &process))
    return 1;
  WaitForInputIdle(process.hProcess, kInputIdleMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
