// Shows the colour picker as a user meets it, for a script that looks at the
// screen and clicks on the display. Starts from an empty palette and red.
// Once the dialog is shown it opens a window painted in a known colour beside
// it and prints, in client coordinates of the dialog unless said otherwise:
//   shown X Y WIDTH HEIGHT        the dialog's client area on the screen
//   control ID X Y WIDTH HEIGHT   the field, hue slider, eyedropper, OK, hex edit,
//                                 preview and first swatch
//   field SIZE X Y BARX BARWIDTH  the square's side and top-left, the bar's left
//                                 edge and width, in the field
//   target X Y WIDTH HEIGHT R G B the painted window on the screen, its colour
//   ready
// and at the end "result R COLOUR" (the dialog's result and the new colour as
// rrggbb); the exit status is the result.
#include <windows.h>
#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>

#include <cstdio>

#include "../../../window/tests/KShownReport.h"
#include "gen/LSettings.h"
#include "ui/dialogs/LColourPicker.h"

namespace {

constexpr COLORREF kTargetColour = RGB(40, 160, 220);

LRESULT CALLBACK PaintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const HBRUSH brush = CreateSolidBrush(kTargetColour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class PickerShow : public LColourPickerDialog {
 public:
  PickerShow() : LColourPickerDialog(RGB(255, 0, 0)) {}
  HWND target = nullptr;

  void OnShown() override {
    ktest::PrintShown(Window());
    const int ids[] = {2001, 2003, 2039, 1, 2043, 2038, 2045};
    for (int id : ids) {
      RECT rect;
      const HWND item = GetDlgItem(Window(), id);
      GetWindowRect(item, &rect);
      MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&rect), 2);
      printf("control %d %ld %ld %ld %ld\n", id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    Field().ComputeOffsets(Field().width, Field().height);
    const int barX = Field().OffsetX() + Field().Size() + Field().CharsToPixelsX(1.0f);
    printf("field %d %d %d %d %d\n", Field().Size(), Field().OffsetX(), Field().OffsetY(), barX,
           Field().CharsToPixelsX(7.5f));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = &PaintedProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrovaEyedropperTarget";
    RegisterClassW(&wc);
    RECT outer;
    GetWindowRect(Window(), &outer);
    target = CreateWindowExW(0, wc.lpszClassName, L"Kestrova eyedropper target", WS_POPUP | WS_VISIBLE,
                             outer.right + 30, outer.top + 60, 140, 100, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(target);
    SetForegroundWindow(Window());
    printf("target %ld %d %d %d %d %d %d\n", outer.right + 30, int(outer.top + 60), 140, 100, 40, 160, 220);
    printf("ready\n");
    fflush(stdout);
  }
};

}  // namespace

int wmain() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  DeleteSettingsSection(L"ColorPalette");
  DeleteSetting(L"Settings", L"SwatchesFullDoNotWarn");
  DeleteSetting(L"Settings", L"SwatchesFullReplace");
  PickerShow picker;
  const bool ok = picker.RunModal(static_cast<HWND>(nullptr));
  const COLORREF colour = picker.NewColour();
  printf("result %d %02x%02x%02x\n", ok ? 1 : 2, GetRValue(colour), GetGValue(colour), GetBValue(colour));
  fflush(stdout);
  if (picker.target) DestroyWindow(picker.target);
  return ok ? 1 : 2;
}
