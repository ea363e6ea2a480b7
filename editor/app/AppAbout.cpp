#include "AppAbout.h"

#include <cstring>
#include <cwchar>

#include "MainFrame.h"
#include "ui/window/LDialog.h"
#include "ui/window/LSplashPanel.h"

namespace {

constexpr UINT kAboutPicture = 100;

class AppAboutDialog : public LDialog {
 public:
  void OnInitDialog() override {
    HWND window = Window();
    SetTitle(L"About Kestrova");
    panel_.SetProductText(ProductDisplayName(), ProductVersionText());
    wchar_t build[64];
    FormatBuildText(build, 64);
    panel_.SetBuildText(build);
    const SIZE picture = panel_.PictureSize();
    const int margin = 8;
    HWND ok = CreateWindowExW(0, L"Button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                              window, HMENU(UINT_PTR(IDOK)), GetModuleHandleW(nullptr), nullptr);
    HWND view = CreateWindowExW(0, kSplashWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, picture.cx, picture.cy, window,
                                HMENU(UINT_PTR(kAboutPicture)), GetModuleHandleW(nullptr), nullptr);
    if (view) panel_.Attach(view);
    const int buttonWidth = 88, buttonHeight = 26;
    if (ok) {
      SendMessageW(ok, WM_SETFONT, SendMessageW(window, WM_GETFONT, 0, 0), FALSE);
      SetWindowPos(ok, nullptr, picture.cx - margin - buttonWidth, picture.cy + margin, buttonWidth, buttonHeight,
                   SWP_NOZORDER);
      SetFocus(ok);
    }
    // The client area is the picture with the button row under it.
    RECT frame = {0, 0, picture.cx, picture.cy + buttonHeight + 2 * margin};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT owner = {};
    HWND ownerWindow = GetWindow(window, GW_OWNER);
    if (!ownerWindow || !GetWindowRect(ownerWindow, &owner))
      SetRect(&owner, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(window, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                 owner.top + (owner.bottom - owner.top - height) / 2, width, height, SWP_NOZORDER);
  }

 private:
  LSplashPanel panel_{true};
};

}  // namespace

void FormatBuildText(wchar_t* text, int count) {
  // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss".
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  int month = 1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(kMonths + 3 * i, date, 3) == 0) month = i + 1;
  const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
  swprintf(text, count, L"%.4hs-%.2d-%.2d %.5hs", date + 7, month, day, __TIME__);
}

bool ShowAboutPanel(HWND owner) {
  AppAboutDialog dialog;
  LDialog::RunModalTemplateDlu(&dialog, owner, 200, 120);
  return true;
}
