/*
 * Shows one line of text in a static control centred in a grey panel. SetText stores the text and
 * runs LayoutContent, which measures it, sizes the control to fit and hides it when the text is
 * empty or too wide. DialogProc supplies the colours from brushes made in CreateIn and owned by
 * the panel.
 */
#include "panels/ANCanvasHintBar.h"

#include <cwchar>

namespace {

constexpr COLORREF kBarGrey = RGB(75, 75, 75);
constexpr COLORREF kTipYellow = RGB(255, 251, 187);

}  // namespace

ANCanvasHintBar::ANCanvasHintBar() : LScrollPanel(false) {}

ANCanvasHintBar::~ANCanvasHintBar() {
  if (background_) DeleteObject(background_);
  if (textBackground_) DeleteObject(textBackground_);
  if (font_) DeleteObject(font_);
}

bool ANCanvasHintBar::CreateIn(LWindow* parent) {
  if (!Create(parent)) return false;
  background_ = CreateSolidBrush(kBarGrey);
  textBackground_ = CreateSolidBrush(kTipYellow);
  NONCLIENTMETRICSW metrics = {};
  // SystemParametersInfoW needs the structure's size filled in before the call.
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW face = metrics.lfMessageFont;
  face.lfWeight = FW_NORMAL;
  face.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  font_ = CreateFontIndirectW(&face);
  HWND text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_RIGHT | SS_NOPREFIX, 0, 0, 10, 10, Window(),
                              reinterpret_cast<HMENU>(UINT_PTR(kTextId)), nullptr, nullptr);
  if (text && font_) SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return true;
}

void ANCanvasHintBar::SetText(const wchar_t* text) {
  if (!text) text = L"";
  if (wcscmp(text, text_.Text()) == 0) return;
  text_.Assign(text);
  HWND control = GetDlgItem(Window(), kTextId);
  if (!control) return;
  // Hidden while text and size disagree; LayoutContent shows it again if the text fits.
  ShowWindow(control, SW_HIDE);
  SetWindowTextW(control, text);
  RECT client;
  GetClientRect(Window(), &client);
  LayoutContent(0, 0, client.right, client.bottom);
}

void ANCanvasHintBar::LayoutContent(int x, int y, int width, int height) {
  HWND control = GetDlgItem(Window(), kTextId);
  if (!control) return;
  if (!text_.Text()[0]) {
    ShowWindow(control, SW_HIDE);
    return;
  }
  HDC dc = GetDC(control);
  SIZE size = {0, 0};
  if (dc) {
    // The text must be measured in the font the control draws with, and the old font goes back
    // before the DC is released.
    HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32W(dc, text_.Text(), int(wcslen(text_.Text())), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
  }
  // Seven horizontal dialog units, turned into pixels, widen the control beyond the bare text.
  RECT units = {0, 0, 7, 0};
  MapDialogRect(Window(), &units);
  const int w = size.cx + units.right, h = size.cy;
  // With width 400 and w 300 the control starts 50 pixels in. The division drops the fraction, so
  // w 401 still gives x and is shown, while 402 gives x - 1 and is hidden.
  const int left = x + (width - w) / 2;
  if (left < x) {
    ShowWindow(control, SW_HIDE);
    return;
  }
  MoveWindow(control, left, y + (height - h) / 2, w, h, TRUE);
  ShowWindow(control, SW_SHOW);
}

INT_PTR ANCanvasHintBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORDLG:
      if (background_) return reinterpret_cast<INT_PTR>(background_);
      break;
    case WM_CTLCOLORSTATIC:
      if (textBackground_) {
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        // The text background has to match the brush, or the characters would stand in boxes of
        // another colour.
        SetBkColor(reinterpret_cast<HDC>(wParam), kTipYellow);
        return reinterpret_cast<INT_PTR>(textBackground_);
      }
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(Window(), &r);
      if (background_) FillRect(reinterpret_cast<HDC>(wParam), &r, background_);
      // A dialog procedure passes this message's result through DWLP_MSGRESULT; the colour
      // messages above return their brush directly.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, 1);
      return TRUE;
    }
    default: break;
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}
