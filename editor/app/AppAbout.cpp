/*
 * Shows the modal About box, whose controls are made in code when the dialog initialises and whose
 * window is then sized around the splash picture. A tab click arrives as a notification, is turned
 * into command 1024 and ends in ShowTab, which swaps the picture view against one read-only text
 * control shared by the two text tabs. The build line comes from the compiler's date and time
 * macros through FormatBuildText.
 */
#include "AppAbout.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>

#include "MainFrame.h"
#include "product/LNotices.h"
#include "ui/window/LDialog.h"
#include "ui/window/LSplashPanel.h"

namespace {

constexpr UINT kAboutPicture = 999;
constexpr UINT kAboutTabs = 101;
constexpr UINT kAboutText = 998;

constexpr wchar_t kLicenceText[] =
    L"Kestrova Animation Software\r\nCopyright Qorvel Software. All rights reserved.\r\n\r\n"
    L"This program is licensed, not sold. You may install and use it on your own computers to make "
    L"animations and videos; the works you make are yours. You may not sell, rent or hand on copies of "
    L"the program, nor change, decompile or take apart its files, except where the law allows it.\r\n\r\n"
    L"The program is provided as it is, without warranty of any kind. Qorvel Software is not liable for "
    L"any damage that comes of its use.\r\n\r\n"
    L"The components of other authors that the program includes are listed under Credits, each with its "
    L"own licence.";

// The About box: the splash picture on "About", the licence and the
// notices of the components on "License Terms" and "Credits".
class AppAboutDialog : public LDialog {
 public:
  // Both members are still null if the dialog never initialised. The brush has to live as long as
  // the window, because DialogProc hands it out whenever the text control asks for its colours.
  ~AppAboutDialog() override {
    if (white_) DeleteObject(white_);
    delete[] credits_;
  }

  void OnInitDialog() override {
    HWND window = Window();
    SetTitle(L"About Kestrova");
    panel_.SetProductText(ProductDisplayName(), ProductVersionText());
    wchar_t build[64];
    FormatBuildText(build, 64);
    panel_.SetBuildText(build);
    white_ = CreateSolidBrush(RGB(255, 255, 255));
    // The first call has no buffer and serves only to measure; the added unit is for the
    // terminating null.
    const size_t units = JoinNotices(nullptr, 0) + 1;
    credits_ = new wchar_t[units];
    JoinNotices(credits_, units);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    RECT units16 = {0, 0, 16, 14};
    MapDialogRect(window, &units16);
    RECT two = {2, 7, 50, 4};
    MapDialogRect(window, &two);
    const int tabBand = units16.left;  // 16 horizontal dialog units
    const SIZE picture = panel_.PictureSize();
    const int w = picture.cx, h = picture.cy;

    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 2, w + 2,
                            tabBand + h + 2, window, HMENU(UINT_PTR(kAboutTabs)), instance, nullptr);
    SendMessageW(tabs_, WM_SETFONT, WPARAM(font), FALSE);
    const wchar_t* names[] = {L"About", L"License Terms", L"Credits"};
    for (int i = 0; i < 3; ++i) {
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<wchar_t*>(names[i]);
      SendMessageW(tabs_, TCM_INSERTITEMW, i, LPARAM(&item));
    }
    HWND view = CreateWindowExW(0, kSplashWindowClass, L"", WS_CHILD | WS_VISIBLE, 1, tabBand + 2, w, h, window,
                                HMENU(UINT_PTR(kAboutPicture)), instance, nullptr);
    if (view) panel_.Attach(view);
    text_ = CreateWindowExW(0, L"Edit", L"",
                            WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP,
                            two.left + 1, tabBand + 2, w - two.left, h, window, HMENU(UINT_PTR(kAboutText)), instance,
                            nullptr);
    SendMessageW(text_, WM_SETFONT, WPARAM(font), FALSE);
    // The tab control lies under the picture and the text, which are its siblings and not its
    // children. At the bottom of the z-order, and with WS_CLIPSIBLINGS, it does not paint over
    // them.
    SetWindowPos(tabs_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    const int buttonWidth = two.bottom, buttonHeight = units16.bottom, margin = two.top;
    HWND ok = CreateWindowExW(0, L"Button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              w + 2 - margin - buttonWidth, 2 + tabBand + h + 2 + two.right, buttonWidth, buttonHeight,
                              window, HMENU(UINT_PTR(IDOK)), instance, nullptr);
    SendMessageW(ok, WM_SETFONT, WPARAM(font), FALSE);
    SetFocus(ok);
    // The client area is the tab control with the button row under it.
    RECT frame = {0, 0, w + 2, 2 + tabBand + h + 2 + two.right + buttonHeight + margin};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT owner = {};
    HWND ownerWindow = GetWindow(window, GW_OWNER);
    if (!ownerWindow || !GetWindowRect(ownerWindow, &owner))
      SetRect(&owner, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // Centres on the owner, or on the primary screen when there is none: an owner from 100 to 900
    // and a width of 400 give a left edge of 100 + (800 - 400) / 2 = 300.
    SetWindowPos(window, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                 owner.top + (owner.bottom - owner.top - height) / 2, width, height, SWP_NOZORDER);
    ShowTab(0);
  }

  void ShowTab(int tab) {
    HWND picture = GetDlgItem(Window(), kAboutPicture);
    if (picture) ShowWindow(picture, tab == 0 ? SW_SHOW : SW_HIDE);
    // The text is replaced at each switch to a text tab, so credits_ has to be kept until the
    // dialog goes.
    if (tab != 0) SetWindowTextW(text_, tab == 1 ? kLicenceText : credits_);
    ShowWindow(text_, tab == 0 ? SW_HIDE : SW_SHOW);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == kAboutTabs && header->code == TCN_SELCHANGE)
        SendMessageW(Window(), WM_COMMAND, 1024, 0);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == 1024) {
      ShowTab(int(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0)));
      return TRUE;
    }
    // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC, not WM_CTLCOLOREDIT.
    // The brush fills the area around the text and the background colour fills the character
    // cells, so both have to be white.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == text_) {
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      return reinterpret_cast<INT_PTR>(white_);
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  LSplashPanel panel_{true};
  HWND tabs_ = nullptr;
  HWND text_ = nullptr;
  HBRUSH white_ = nullptr;
  wchar_t* credits_ = nullptr;
};

}  // namespace

// The macros are expanded when this source file is compiled, so the text changes only when this
// file is built again. The result takes 16 characters and a null, so count has to be at least 17.
void FormatBuildText(wchar_t* text, int count) {
  // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss".
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  int month = 1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(kMonths + 3 * i, date, 3) == 0) month = i + 1;
  // A one-digit day is padded with a space: "Mar  5" has a space at index 4 and the 5 at index 5,
  // giving 0 * 10 + 5 = 5.
  const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
  swprintf(text, count, L"%.4hs-%.2d-%.2d %.5hs", date + 7, month, day, __TIME__);
}

bool ShowAboutPanel(HWND owner) {
  AppAboutDialog dialog;
  // The size given here is only a start; OnInitDialog replaces it with one worked out from the
  // picture.
  LDialog::RunModalTemplateDlu(&dialog, owner, 202, 140);
  return true;
}
