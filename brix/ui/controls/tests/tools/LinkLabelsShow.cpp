// Shows a plain dialog with a picture button (and one of common controls 6
// with the picture as an image list), a link label that reports its
// clicks, a link label with a web address (opened through a recorder, never
// a browser) and a drag label, for a script that takes the screen, clicks
// and drags with xdotool. Prints "item NAME X Y WIDTH HEIGHT" (screen
// pixels) for "button", "button6" (when common controls 6 could be had),
// "link", "web" and "drag", then "ready"; afterwards
// one line per event: "command ID CODE", "open TARGET", "notify CODE WPARAM
// LPARAM". Escape ends it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "ui/controls/LButtonImages.h"
#include "ui/controls/LControlFactories.h"
#include "ui/dialogs/LColouredLinks.h"
#include "ui/window/LDialog.h"

namespace {

constexpr UINT kButton = 70, kLink = 71, kWeb = 72, kDrag = 73, kButton6 = 74;

// A 16 x 16 picture: a red square inside a 4-pixel frame of the mask colour.
HBITMAP FramedRedBitmap() {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* rows = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
      const COLORREF c = inside ? RGB(220, 20, 30) : L_BUTTON_PICTURE_MASK;
      uint8_t* p = rows + y * 48 + x * 3;
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return bitmap;
}

LButtonPicturePath ImageListPath() { return LButtonPicturePath::kImageList; }

// Creates the button inside an activation context of common controls 6, as
// a program with the controls' manifest has it; null when there is none.
HWND CreateButtonOfControls6(LWindow* window, UINT id) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  wchar_t path[MAX_PATH + 40] = {};
  swprintf(path, MAX_PATH + 40, L"%lskestrova-controls6-%lu.manifest", folder, GetCurrentProcessId());
  static const char kManifest[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
      "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
      "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
      "</dependentAssembly></dependency></assembly>";
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD written = 0;
  WriteFile(file, kManifest, sizeof kManifest - 1, &written, nullptr);
  CloseHandle(file);
  ACTCTXW description = {};
  description.cbSize = sizeof description;
  description.lpSource = path;
  const HANDLE context = CreateActCtxW(&description);
  HWND button = nullptr;
  ULONG_PTR cookie = 0;
  if (context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie)) {
    button = CreateChildControl(window, L"Button", L"", id, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0);
    DeactivateActCtx(0, cookie);
  }
  if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
  DeleteFileW(path);
  return button;
}

void PrintOpen(const wchar_t* target) {
  printf("open %ls\n", target);
  fflush(stdout);
}

INT_PTR PrintNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  printf("notify %d %d %d\n", int(user[0]), int(params->wParam), int(params->lParam));
  fflush(stdout);
  return 1;
}

class LinkLabelsDialog : public LDialog {
 public:
  void OnInitDialog() override {
    DisableDarkTheme(this);
    SetTitle(L"Kestrova link labels check");
    CreateChildControl(this, L"Button", L"", kButton, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0);
    AddStaticLabel(L"Report a problem", this, kLink);
    AddStaticLabel(L"Web site", this, kWeb);
    MakeDragLabel(this, kDrag, L"Drag me sideways");
    SetWindowPos(GetDlgItem(Window(), kButton), nullptr, 20, 20, 64, 40, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(Window(), kLink), nullptr, 20, 80, 160, 20, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(Window(), kWeb), nullptr, 20, 110, 160, 20, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(Window(), kDrag), nullptr, 20, 140, 160, 20, SWP_NOZORDER);
    LBitmap picture;
    picture.Attach(FramedRedBitmap());
    DlgSetButtonBitmap(this, &picture, kButton);
    if (const HWND button6 = CreateButtonOfControls6(this, kButton6)) {
      SetWindowPos(button6, nullptr, 100, 20, 64, 40, SWP_NOZORDER);
      const LButtonPicturePathCheck previous = SetButtonPicturePathCheck(&ImageListPath);
      picture.Attach(FramedRedBitmap());
      DlgSetButtonBitmap(this, &picture, kButton6);
      SetButtonPicturePathCheck(previous);
    }
    DlgMakeHyperlinkLabel(this, kLink);
    DlgMakeHyperlink(this, kWeb, L"https://example.org/kestrova");
    SetLinkOpener(&PrintOpen);
    for (UINT code : {L_DRAG_LABEL_BEGIN, L_DRAG_LABEL_STEP, L_DRAG_LABEL_END})
      AddMessageHandler(Hooks(), LWM_NOTIFY_BASE + code, &PrintNotify, INT_PTR(code));
  }
  void OnShown() override {
    PrintItem("button", kButton);
    if (GetDlgItem(Window(), kButton6)) PrintItem("button6", kButton6);
    PrintItem("link", kLink);
    PrintItem("web", kWeb);
    PrintItem("drag", kDrag);
    printf("ready\n");
    fflush(stdout);
  }
  void OnCommand(UINT id, UINT code) override {
    if (id == kLink || id == kDrag) {
      printf("command %u %u\n", id, code);
      fflush(stdout);
    }
    LDialog::OnCommand(id, code);
  }

 private:
  void PrintItem(const char* name, UINT id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(Window(), int(id)), &r);
    printf("item %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
};

}  // namespace

int wmain() {
  LinkLabelsDialog dialog;
  LDialog::RunModalTemplateDlu(&dialog, nullptr, 150, 100);
  return 0;
}
