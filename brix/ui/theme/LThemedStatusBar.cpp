/*
 * Gives a status bar dark painting by subclassing it and keeping its texts as owner-drawn data.
 * SetThemedStatusText hands the control a heap copy of the text; DrawThemedStatusPart, or
 * PaintTexts when no theme opens or the program runs under Wine, asks the control for it again and
 * draws it. The control is thus the one place that remembers the buffers, which are freed on
 * replacement and at WM_DESTROY. The window procedure reaches its frame through the bar's user
 * data, so that must be set before the subclass goes in.
 */
#include "ui/theme/LThemedStatusBar.h"

#include <commctrl.h>

#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

// Counts the closing zero, so a part keeps at most 259 units of text.
constexpr int kStatusTextUnits = 260;
// One vertically centred line, as a static with SS_CENTERIMAGE.
constexpr DWORD kPartTextStyle = 0x50000200;

// The status bar's own theme binding, made at its first message and kept to
// the end of the program.
LThemeApi& StatusThemeApi() {
  static LThemeApi api;
  return api;
}

LWindow* FrameOf(HWND statusBar) { return reinterpret_cast<LWindow*>(GetWindowLongPtrW(statusBar, GWLP_USERDATA)); }

int PartCount(HWND statusBar) { return static_cast<int>(SendMessageW(statusBar, SB_GETPARTS, 0, 0)); }

// The buffer that is the part's owner-drawn data; null for a part that holds
// a plain text or none.
wchar_t* PartBuffer(HWND statusBar, int part) {
  // The high word of this answer is the part's drawing type. It must be tested first: for an
  // owner-drawn part SB_GETTEXTW returns the stored value and copies nothing, while for a plain
  // part it would copy characters to the null destination given here.
  const LRESULT kind = SendMessageW(statusBar, SB_GETTEXTLENGTHW, WPARAM(part), 0);
  if (!(HIWORD(kind) & SBT_OWNERDRAW)) return nullptr;
  return reinterpret_cast<wchar_t*>(SendMessageW(statusBar, SB_GETTEXTW, WPARAM(part), 0));
}

void DrawPartText(HDC dc, const RECT& rect, const wchar_t* text) {
  if (text && text[0]) DrawStaticText(text, dc, rect, L_DARK_SECONDARY_TEXT, kPartTextStyle);
}

void PaintTexts(HWND statusBar) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(statusBar, &ps);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(statusBar, WM_GETFONT, 0, 0)));
  const int parts = PartCount(statusBar);
  for (int i = 0; i < parts; ++i) {
    const wchar_t* text = PartBuffer(statusBar, i);
    if (!text) continue;
    RECT r = {};
    SendMessageW(statusBar, SB_GETRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
    r.left += 1;
    DrawPartText(dc, r, text);
  }
  // The bar's font is deselected before EndPaint gives the device context back.
  SelectObject(dc, oldFont);
  EndPaint(statusBar, &ps);
}

// One-pixel separators at each part's right edge, below the client's top.
void DrawSeparators(HWND statusBar) {
  int edges[256] = {};
  const int parts = static_cast<int>(SendMessageW(statusBar, SB_GETPARTS, 256, reinterpret_cast<LPARAM>(edges)));
  if (parts <= 1) return;
  RECT client = {};
  GetClientRect(statusBar, &client);
  const HDC dc = GetDC(statusBar);
  if (!dc) return;
  // An edge of 100 gives a line over x 99 to 100, the part's last pixel column. The second bound
  // keeps the index inside the array if the bar reports more parts than it holds.
  for (int i = 0; i < parts && i < 256; ++i) {
    // A part that reaches the right end (-1) gives the last pixel column.
    const int x = edges[i] < 0 ? client.right : edges[i];
    const RECT line = {x - 1, client.top + 1, x, client.bottom};
    if (IsWindows7OrLater())
      FillRectSolid(L_DARK_FIELD, dc, line);
    else
      FillRectGradient(line, RGB(0x20, 0x20, 0x20), dc, RGB(0x40, 0x40, 0x40), true);
  }
  ReleaseDC(statusBar, dc);
}

// Needs a bar that still answers messages, and owner-drawn data that came from new[], as
// SetThemedStatusText makes it.
void FreePartBuffers(HWND statusBar) {
  const int parts = PartCount(statusBar);
  for (int i = 0; i < parts; ++i) {
    wchar_t* buffer = PartBuffer(statusBar, i);
    if (!buffer) continue;
    // The part forgets the buffer before it goes.
    SendMessageW(statusBar, SB_SETTEXTW, WPARAM(i) | SBT_OWNERDRAW, 0);
    delete[] buffer;
  }
}

}  // namespace

bool InstallThemedStatusBar(HWND statusBar, LWindow* frame) {
  if (!statusBar || StoredWindowProc(statusBar, L_THEMED_PROC_PROPERTY)) return false;
  // The procedure returns 0 for any message while the frame is null, so the pointer goes in before
  // the subclass and comes out again if that fails. The bar does not own the frame.
  SetWindowLongPtrW(statusBar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  if (ThemeSubclassControl(statusBar, &ThemedStatusBarProc)) return true;
  SetWindowLongPtrW(statusBar, GWLP_USERDATA, 0);
  return false;
}

LRESULT CALLBACK ThemedStatusBarProc(HWND statusBar, UINT message, WPARAM wParam, LPARAM lParam) {
  LThemeApi& api = StatusThemeApi();
  LWindow* frame = FrameOf(statusBar);
  if (!frame) return 0;
  // The frame's hooks see a message first, and a result of 1 ends it here. Painting and erasing
  // bypass them.
  if (message != WM_PAINT && message != WM_ERASEBKGND &&
      DispatchMessageHooks(frame->Hooks(), frame, message, wParam, lParam) == 1)
    return 1;
  switch (message) {
    case WM_PAINT: {
      api.Open(statusBar, L"TAB");
      LRESULT result = 0;
      if (!api.theme || IsRunningUnderWine()) {
        PaintTexts(statusBar);
      } else {
        CallThemedPrevious(statusBar, message, wParam, lParam);
        DrawSeparators(statusBar);
        result = 1;
      }
      api.Close();
      return result;
    }
    case WM_ERASEBKGND: {
      // Before Windows 7 the frame's status-bar picture was stretched over
      // the bar; the frame keeps none, so every system gets the dark ground.
      RECT client = {};
      GetClientRect(statusBar, &client);
      FillRectSolid(L_DARK_FIELD, reinterpret_cast<HDC>(wParam), client);
      return 1;
    }
    case WM_DESTROY:
      // The buffers go first, while the subclass is in place and the parts can be read.
      FreePartBuffers(statusBar);
      return ThemedProcDestroy(statusBar, message, wParam, lParam);
    default:
      return CallThemedPrevious(statusBar, message, wParam, lParam);
  }
}

bool SetThemedStatusText(HWND statusBar, int part, const wchar_t* text) {
  if (!statusBar || part < 0 || part > 255) return false;
  auto* buffer = new (std::nothrow) wchar_t[kStatusTextUnits];
  if (!buffer) return false;
  wcsncpy(buffer, text ? text : L"", kStatusTextUnits - 1);
  buffer[kStatusTextUnits - 1] = 0;
  // The old buffer is fetched before the control forgets it but freed only after the new one is
  // accepted. On failure the part keeps its old text and the new copy is dropped.
  wchar_t* previous = PartBuffer(statusBar, part);
  if (!SendMessageW(statusBar, SB_SETTEXTW, WPARAM(part) | SBT_OWNERDRAW, reinterpret_cast<LPARAM>(buffer))) {
    delete[] buffer;
    return false;
  }
  delete[] previous;
  return true;
}

INT_PTR DrawThemedStatusPart(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  const HWND statusBar = reinterpret_cast<HWND>(user[0]);
  if (!item || !statusBar || item->hwndItem != statusBar) return 0;
  SetBkMode(item->hDC, TRANSPARENT);
  const int part = static_cast<int>(item->itemID);
  RECT r = item->rcItem;
  r.left += 1;
  if (const HICON icon = reinterpret_cast<HICON>(SendMessageW(statusBar, SB_GETICON, WPARAM(part), 0))) {
    ICONINFO info = {};
    // GetIconInfo creates bitmaps that the caller must delete. With a 16-pixel icon the text
    // starts 17 pixels from the part's left edge.
    if (GetIconInfo(icon, &info)) {
      BITMAP mask = {};
      if (info.hbmMask && GetObjectW(info.hbmMask, sizeof mask, &mask)) r.left += mask.bmWidth;
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
    }
  }
  DrawPartText(item->hDC, r, PartBuffer(statusBar, part));
  return 1;
}
