// Shows the Vimeo page in a small host dialog for the check. The stored
// sign-in is set first ("signed": a code and a token, sealed; otherwise
// none), the page's sign-in is answered by the tool ("yes" or "no" to
// SIGNIN, printing "signin" when asked), and the source is SOURCE_W x
// SOURCE_H at SOURCE_RATE (0: unknown). "shown N M" (the format and
// frame-rate lists' lengths) is printed once the page is up. A press of the
// right Shift key, which no control here heeds, prints "marker TITLE LOGOUT
// PASSWORD" once the keys before it were handled: the active window's title
// and whether the sign-out button and the password field are visible. When
// Enter ends it and the page accepts:
//   confirmed 1
//   formats T|T|... / rates T|T|...
//   format NAME / output WIDTH HEIGHT VIDEO_KBPS AUDIO_KBPS RATE AUTO
//   title T / description T (line breaks as \n) / privacy N / password T
//   stored CODE|TOKEN (the sign-in kept afterwards)
// or "confirmed 0" after Escape.
//
//   vimeo_page_show.exe SOURCE_W SOURCE_H SOURCE_RATE signed|none yes|no
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "export/ANExportSettings.h"
#include "export/ANVimeoSettingsPage.h"
#include "gen/LSettings.h"
#include "net/LVimeoUpload.h"
#include "product/LProductServices.h"
#include "ui/window/LDialog.h"

namespace {

constexpr UINT kRightShiftScanCode = 0x36;
HWND g_page = nullptr;
bool g_signInAnswer = false;

bool Visible(UINT id) { return g_page && IsWindowVisible(GetDlgItem(g_page, id)); }

LRESULT CALLBACK WatchKeys(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_KEYUP && message->wParam == VK_SHIFT &&
      ((message->lParam >> 16) & 0xFF) == kRightShiftScanCode) {
    wchar_t title[260] = {};
    if (const HWND active = GetActiveWindow()) GetWindowTextW(active, title, 260);
    printf("marker %ls|%d|%d\n", title, Visible(AN_VIMEO_LOG_OUT) ? 1 : 0, Visible(AN_VIMEO_PASSWORD) ? 1 : 0);
    fflush(stdout);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool AnswerSignIn(HWND) {
  printf("signin\n");
  fflush(stdout);
  if (g_signInAnswer) VimeoWriteAuth(L"vc-page", L"vt-page");
  return g_signInAnswer;
}

std::wstring ListTexts(HWND page, UINT id) {
  std::wstring all;
  const int count = int(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = {};
    if (SendDlgItemMessageW(page, id, CB_GETLBTEXTLEN, i, 0) < 260)
      SendDlgItemMessageW(page, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    all += std::wstring(i ? L"|" : L"") + text;
  }
  return all;
}

class VimeoPageHost : public LDialog {
 public:
  VimeoPageHost(int32_t width, int32_t height, double rate) : width_(width), height_(height), rate_(rate) {}
  ~VimeoPageHost() override { delete page_; }

  void OnInitDialog() override {
    SetTitle(L"Vimeo Page Check");
    settings_.Reset();
    page_ = new VimeoSettingsPage(&settings_, width_, height_, rate_);
    RECT rect;
    GetClientRect(Window(), &rect);
    if (!page_->Create(Window(), rect)) {
      printf("the page could not be made\n");
      fflush(stdout);
      EndModal(2);
      return;
    }
    g_page = page_->Window();
  }

  void OnShown() override {
    SetFocus(GetDlgItem(page_->Window(), AN_VIMEO_FORMAT));
    printf("shown %d %d\n", int(SendDlgItemMessageW(g_page, AN_VIMEO_FORMAT, CB_GETCOUNT, 0, 0)),
           int(SendDlgItemMessageW(g_page, AN_VIMEO_RATE, CB_GETCOUNT, 0, 0)));
    fflush(stdout);
  }

  bool OnOK() override {
    if (!page_->Validate(&settings_)) return false;
    printf("confirmed 1\n");
    printf("formats %ls\n", ListTexts(g_page, AN_VIMEO_FORMAT).c_str());
    printf("rates %ls\n", ListTexts(g_page, AN_VIMEO_RATE).c_str());
    printf("format %ls\n", settings_.vimeoResolution);
    printf("output %d %d %d %d %.3f %d\n", settings_.vimeoWidth, settings_.vimeoHeight, settings_.vimeoVideoKbps,
           settings_.vimeoAudioKbps, settings_.vimeoFrameRate, settings_.vimeoAutoDetectedFrameRate ? 1 : 0);
    printf("title %ls\n", settings_.vimeoTitle);
    std::wstring description;
    for (const wchar_t* c = settings_.vimeoDescription.Text(); *c; c++)
      description += *c == L'\n' ? std::wstring(L"\\n") : *c == L'\r' ? std::wstring() : std::wstring(1, *c);
    printf("description %ls\n", description.c_str());
    printf("privacy %d\n", settings_.vimeoPrivacy);
    printf("password %ls\n", settings_.vimeoPassword);
    wchar_t code[260], token[260];
    VimeoReadAuth(code, token);
    printf("stored %ls|%ls\n", code, token);
    fflush(stdout);
    return true;
  }

  bool OnCancel() override {
    printf("confirmed 0\n");
    wchar_t code[260], token[260];
    VimeoReadAuth(code, token);
    printf("stored %ls|%ls\n", code, token);
    fflush(stdout);
    return true;
  }

 private:
  int32_t width_, height_;
  double rate_;
  ANExportSettings settings_;
  VimeoSettingsPage* page_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    fwprintf(stderr, L"usage: vimeo_page_show SOURCE_W SOURCE_H SOURCE_RATE signed|none yes|no\n");
    return 2;
  }
  InstallProductServices();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  DeleteSettingsSection(kVimeoAuthSection);
  if (wcscmp(argv[4], L"signed") == 0 && !VimeoWriteAuth(L"vc-stored", L"vt-stored")) {
    printf("the sign-in could not be stored\n");
    return 2;
  }
  g_signInAnswer = wcscmp(argv[5], L"yes") == 0;
  SetVimeoSignInRunner(AnswerSignIn);
  VimeoPageHost host(_wtoi(argv[1]), _wtoi(argv[2]), _wtof(argv[3]));
  const HHOOK watch = SetWindowsHookExW(WH_GETMESSAGE, &WatchKeys, nullptr, GetCurrentThreadId());
  LDialog::RunModalTemplateDlu(&host, nullptr, 340, 230);
  if (watch) UnhookWindowsHookEx(watch);
  DeleteSettingsSection(kVimeoAuthSection);
  return 0;
}
