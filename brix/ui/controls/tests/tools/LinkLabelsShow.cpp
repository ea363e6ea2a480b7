// Shows a plain dialog with a picture button, a link label that reports its
// clicks, a link label with a web address (opened through a recorder, never
// a browser) and a drag label, for a script that takes the screen, clicks
// and drags with xdotool. Prints "item NAME X Y WIDTH HEIGHT" (screen
// pixels) for "button", "link", "web" and "drag", then "ready"; afterwards
// one line per event: "command ID CODE", "open TARGET", "notify CODE WPARAM
// LPARAM". Escape ends it.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "ui/controls/LButtonImages.h"
#include "ui/controls/LControlFactories.h"
#include "ui/dialogs/LColouredLinks.h"
#include "ui/window/LDialog.h"

namespace {

constexpr UINT kButton = 70, kLink = 71, kWeb = 72, kDrag = 73;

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
    DlgMakeHyperlinkLabel(this, kLink);
    DlgMakeHyperlink(this, kWeb, L"https://example.org/kestrova");
    SetLinkOpener(&PrintOpen);
    for (UINT code : {L_DRAG_LABEL_BEGIN, L_DRAG_LABEL_STEP, L_DRAG_LABEL_END})
      AddMessageHandler(Hooks(), LWM_NOTIFY_BASE + code, &PrintNotify, INT_PTR(code));
  }
  void OnShown() override {
    PrintItem("button", kButton);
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
