/*
 * Gives static controls, group boxes and etched lines a dark look by making them owner-drawn and
 * painting them here. The Theme functions change the control's style and register a hook or a
 * window procedure, and the actual drawing happens later, when WM_DRAWITEM or WM_PAINT arrives. A
 * static's state is split: text flags and background live in window properties on the control,
 * while its two colours live in the draw hook's user values. The setters for brush and colours
 * therefore work only after ThemeStaticControl has succeeded for that id.
 */
#include "ui/theme/LThemedStatic.h"
#include "ui/theme/LThemedEdit.h"

#include <string>

#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBrush.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

constexpr wchar_t kFlags[] = L"flags";
constexpr wchar_t kBackgroundColor[] = L"BackgroundColor";
constexpr wchar_t kBackgroundHatch[] = L"BackgroundHatch";
constexpr wchar_t kBackgroundStyle[] = L"BackgroundStyle";
constexpr wchar_t kStaticDialogParent[] = L"DialogParent";

// Plain integers are stored in the property slots, so there is no handle behind them to free.
// Reading back cannot tell a stored 0 from a missing property.
HANDLE AsProperty(UINT_PTR value) { return reinterpret_cast<HANDLE>(value); }
UINT_PTR FromProperty(HWND control, const wchar_t* name) { return reinterpret_cast<UINT_PTR>(GetPropW(control, name)); }

// Keeps the description of the brush, not its handle; DrawThemedStatic builds a fresh brush from
// it at each draw. An empty LBrush leaves the structure zeroed, which is stored as solid black.
void StoreBrush(HWND control, const LBrush& background) {
  LOGBRUSH brush = {};
  if (background.Get()) GetObjectW(background.Get(), sizeof brush, &brush);
  SetPropW(control, kBackgroundColor, AsProperty(brush.lbColor));
  SetPropW(control, kBackgroundHatch, AsProperty(static_cast<UINT_PTR>(brush.lbHatch)));
  SetPropW(control, kBackgroundStyle, AsProperty(brush.lbStyle));
}

// Text beyond 259 characters is cut, since the buffer also holds the terminator.
std::wstring StaticControlText(HWND control) {
  wchar_t buffer[260] = {};
  GetWindowTextW(control, buffer, 260);
  return buffer;
}

// The frame is painted before WM_PAINT goes on to the previous procedure. ThemeGroupBox has made
// the box BS_OWNERDRAW by then, so the standard button code draws no frame of its own over it.
// HTTRANSPARENT lets mouse input reach the controls that lie under the box.
LRESULT CALLBACK ThemedGroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      if (const LWindow* owner = ThemedOwnerOf(box, kStaticDialogParent)) PaintThemedGroupBox(box, owner->Window());
      break;
    case WM_ERASEBKGND: return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_DESTROY: RemovePropW(box, kStaticDialogParent); return ThemedProcDestroy(box, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(box, message, wParam, lParam);
}

// A static the themer drew: its window has the draw hook for its id.
bool IsThemedStatic(LWindow* window, HWND control) {
  if (!control) return false;
  const UINT id = static_cast<UINT>(GetDlgCtrlID(control));
  for (const MessageHook* hook = *window->Hooks(); hook; hook = hook->next)
    if (hook->message == WM_DRAWITEM && hook->callback == &DrawThemedStatic && HookIsForControl(hook->user, id))
      return true;
  return false;
}

}  // namespace

// Each channel drops by 50, wrapping modulo 256, then is raised by 75 and scaled by 105/256. So
// 200 becomes 150, then 225, then 92, while 0 wraps to 206 and ends at 115. The largest result is
// 135, so the cast to BYTE loses nothing.
COLORREF DisabledStaticTextColour(COLORREF colour) {
  auto channel = [](int c) { return static_cast<BYTE>(((((c - 50) % 256 + 256) % 256) + 75) * 105 / 256); };
  return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

// Same scaling without the drop of 50, so nothing wraps: 0 gives 30 and 255 gives 135.
COLORREF DisabledStaticShadowColour(COLORREF colour) {
  auto channel = [](int c) { return static_cast<BYTE>((c + 75) * 105 / 256); };
  return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

INT_PTR DrawThemedStatic(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  // Hooks for several controls share the window's list, so 0 is returned for a draw item that
  // belongs to another id.
  if (!item || !HookIsForControl(user, item->CtlID)) return 0;
  const HWND control = item->hwndItem;
  const std::wstring text = StaticControlText(control);
  // A missing property reads as 0: a solid black brush.
  LOGBRUSH logBrush = {};
  logBrush.lbStyle = static_cast<UINT>(FromProperty(control, kBackgroundStyle));
  logBrush.lbColor = static_cast<COLORREF>(FromProperty(control, kBackgroundColor));
  logBrush.lbHatch = static_cast<ULONG_PTR>(FromProperty(control, kBackgroundHatch));
  if (const HBRUSH brush = CreateBrushIndirect(&logBrush)) {
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
  }
  // Slots 1 and 2 follow the order in which ThemeStaticControl and ThemeStaticSetColours pass text
  // and shadow after the id.
  COLORREF colour = static_cast<COLORREF>(user[1]);
  COLORREF shadow = static_cast<COLORREF>(user[2]);
  if ((item->itemState & ODS_DISABLED) || !IsWindowEnabled(control)) {
    colour = DisabledStaticTextColour(colour);
    shadow = DisabledStaticShadowColour(shadow);
  }
  const DWORD style = static_cast<DWORD>(FromProperty(control, kFlags));
  DrawStaticTextShadowed(item->hDC, item->rcItem, text.c_str(), colour, shadow, style);
  return 1;
}

INT_PTR DrawThemedEtchedLine(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  if (!item || !HookIsForControl(user, item->CtlID)) return 0;
  const RECT& r = item->rcItem;
  // Below the line the frame shows the dialog's background.
  FillRectSolid(L_DARK_BACKGROUND, item->hDC, RECT{r.left, r.top + 2, r.right, r.bottom});
  SetBkMode(item->hDC, TRANSPARENT);
  DrawLinePen(L_DARK_LINE, item->hDC, r.left, r.top, r.right, r.top);
  DrawLinePen(L_DARK_LIGHT_LINE, item->hDC, r.left, r.top + 1, r.right, r.top + 1);
  return 1;
}

void PaintThemedGroupBox(HWND box, HWND dialog) {
  const HDC dc = GetDC(box);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  RECT rect;
  GetClientRect(box, &rect);
  if (!(GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) {
    // An opaque box in a dialog that clips its children: nothing else
    // paints its inside. It is filled with the dialog's background around
    // the controls that lie on it.
    const int saved = SaveDC(dc);
    for (HWND sibling = GetWindow(box, GW_HWNDFIRST); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
      if (sibling == box || !IsWindowVisible(sibling)) continue;
      RECT other;
      GetWindowRect(sibling, &other);
      // Sibling rectangles come in screen coordinates, but the clip region of this DC needs them
      // relative to the box.
      MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&other), 2);
      ExcludeClipRect(dc, other.left, other.top, other.right, other.bottom);
    }
    FillRectSolid(L_DARK_BACKGROUND, dc, rect);
    // Drops the sibling exclusions again, so that the frame and caption below are drawn unclipped
    // by them.
    RestoreDC(dc, saved);
  }
  const std::wstring text = StaticControlText(box);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
  // The font must be selected before measuring, or the caption's size would be that of the DC's
  // default font.
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  int w = 0, h = 0;
  if (!text.empty()) {
    RECT line = {0, 0, 32767, 32767};
    DrawTextW(dc, text.c_str(), -1, &line, DT_CALCRECT | DT_SINGLELINE);
    w = line.right - line.left;
    // The height is measured by wrapping within the single-line width found just above.
    RECT wrapped = {0, 0, w, 32767};
    DrawTextW(dc, text.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    h = wrapped.bottom - wrapped.top;
  }
  // The frame's top edge runs through the middle of the caption. With h = 16 and a client top of
  // 0, the light frame starts at 9 and the dark one at 8, and the band covers 0 to 16. Without
  // text h and w are 0, so the band is empty and the frame stays unbroken.
  rect.top += h / 2 + 1;
  FrameRectPen(L_DARK_LIGHT_LINE, rect, dc);
  rect.top -= 1;
  rect.left += 1;
  rect.right -= 1;
  rect.bottom -= 1;
  FrameRectPen(L_DARK_LINE, rect, dc);
  RECT band;
  band.top = rect.top - h / 2;
  band.bottom = band.top + h;
  band.left = rect.left + DlgUnitsToPixelsX(dialog, 4);
  band.right = band.left + w;
  // Wipes the piece of frame behind the caption, so this has to come after both frames and before
  // the text.
  FillRectSolid(L_DARK_BACKGROUND, dc, band);
  DrawStaticTextShadowed(dc, band, text.c_str(), L_DARK_SECONDARY_TEXT, L_DARK_FIELD, WS_CHILD | WS_VISIBLE);
  if (previous) SelectObject(dc, previous);
  ReleaseDC(box, dc);
}

bool ThemeStaticControl(LWindow* window, UINT id, LStylePair textStyle, COLORREF text, const LBrush& background,
                        COLORREF shadow) {
  const HWND control = ThemerTarget(window, id);
  if (!control) return false;
  // The text style now carries the drawing flags; the control keeps only
  // what says how it behaves: clicks (SS_NOTIFY), shown and enabled.
  const DWORD old = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  SetWindowLongPtrW(control, GWL_STYLE,
                    static_cast<LONG_PTR>(WS_CHILD | SS_OWNERDRAW | (old & (SS_NOTIFY | WS_VISIBLE | WS_DISABLED))));
  SetPropW(control, kFlags, AsProperty(textStyle.style));
  StoreBrush(control, background);
  // Removing any earlier hook for this id first means that theming the same control again replaces
  // its colours instead of adding a second hook.
  RemoveMessageHandler(window->Hooks(), WM_DRAWITEM, &DrawThemedStatic, static_cast<INT_PTR>(id));
  if (!AddMessageHandler(window->Hooks(), WM_DRAWITEM, &DrawThemedStatic, id, static_cast<INT_PTR>(text),
                         static_cast<INT_PTR>(shadow)))
    return false;
  // A client edge is drawn dark by the themed edit procedure.
  if (textStyle.exStyle & WS_EX_CLIENTEDGE) ThemeSubclassControl(control, &ThemedEditProc);
  InvalidateRect(control, nullptr, TRUE);
  return true;
}

// The colours sit in the hook itself, so changing them means removing the hook and adding a new
// one. Flags and background are properties and stay as they are.
bool ThemeStaticSetColours(LWindow* window, UINT id, COLORREF text, COLORREF shadow) {
  const HWND control = ThemerTarget(window, id);
  if (!IsThemedStatic(window, control)) return false;
  RemoveMessageHandler(window->Hooks(), WM_DRAWITEM, &DrawThemedStatic, static_cast<INT_PTR>(id));
  const bool added = AddMessageHandler(window->Hooks(), WM_DRAWITEM, &DrawThemedStatic, id, static_cast<INT_PTR>(text),
                                       static_cast<INT_PTR>(shadow)) != nullptr;
  InvalidateRect(control, nullptr, FALSE);
  return added;
}

bool ThemeStaticSetBrush(LWindow* window, UINT id, const LBrush& background) {
  const HWND control = ThemerTarget(window, id);
  if (!IsThemedStatic(window, control)) return false;
  RemovePropW(control, kBackgroundColor);
  RemovePropW(control, kBackgroundHatch);
  RemovePropW(control, kBackgroundStyle);
  StoreBrush(control, background);
  // No erase is requested, because DrawThemedStatic fills the whole item rectangle itself.
  InvalidateRect(control, nullptr, FALSE);
  return true;
}

// The brush goes first, and if that fails the colours are left untouched. A failure in the second
// step leaves the new brush in place.
bool ThemeStaticSetBrushAndColours(LWindow* window, UINT id, COLORREF text, const LBrush& background, COLORREF shadow) {
  return ThemeStaticSetBrush(window, id, background) && ThemeStaticSetColours(window, id, text, shadow);
}

// The owner property doubles as the mark of a themed box: a second call finds it and returns
// false, so the procedure is not installed twice. It holds a plain pointer to the window, which
// ThemedGroupBoxProc removes on WM_DESTROY.
bool ThemeGroupBox(LWindow* window, UINT id) {
  const HWND box = ThemerTarget(window, id);
  if (!box || GetPropW(box, kStaticDialogParent)) return false;
  if (!ThemeSubclassControl(box, &ThemedGroupBoxProc)) return false;
  const LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE);
  // The button type is a number in the low bits, not a set of flags. BS_GROUPBOX is 7; clearing
  // 0x4 leaves 3, and adding BS_OWNERDRAW (0xB) gives exactly 0xB. Without the clearing it would
  // be 0xF.
  SetWindowLongPtrW(box, GWL_STYLE, (style & ~LONG_PTR(0x4)) | BS_OWNERDRAW);
  SetPropW(box, kStaticDialogParent, window);
  InvalidateRect(box, nullptr, TRUE);
  return true;
}

bool ThemeEtchedLine(LWindow* window, UINT id) {
  const HWND line = ThemerTarget(window, id);
  if (!line) return false;
  const LONG_PTR style = GetWindowLongPtrW(line, GWL_STYLE);
  // Clears the bits of SS_ETCHEDHORZ (0x10) and SS_ETCHEDFRAME (0x12), which would otherwise mix
  // with SS_OWNERDRAW (0xD) into a different static type.
  SetWindowLongPtrW(line, GWL_STYLE, (style & ~LONG_PTR(0x12)) | SS_OWNERDRAW);
  if (!AddThemerHook(window, WM_DRAWITEM, &DrawThemedEtchedLine, id)) return false;
  InvalidateRect(line, nullptr, TRUE);
  return true;
}
