/*
 * Turns ordinary push buttons into owner-drawn ones and paints them in dark or light colours.
 * ThemePushButton subclasses the control, saves its kind in a window property and hooks
 * WM_DRAWITEM on the window; DrawThemedPushButton then builds an LButtonPaint from the draw item,
 * picks a painter and runs it. ThemedPushButtonProc keeps up what the owner-drawn style loses, the
 * default mark and the checked state, and feeds the hot tracking. The state lives in window
 * properties, user-data bits and two globals, where the next paint finds it.
 */
#include "ui/theme/LThemedButton.h"

#include <commctrl.h>

#include <algorithm>

#include "gen/LSystemInfo.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/theme/LButtonPaint.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

// The one button under the mouse, or null. TrackHotButton alone changes it, and clears it on
// destroy so that no dead handle stays.
HWND g_hotButton = nullptr;
int g_dropZoneWidth = 0;

// The original kind of a themed push button (its style's type + 1), kept
// because BS_OWNERDRAW replaces it in the style.
constexpr wchar_t kKindProperty[] = L"PushKind";

constexpr COLORREF kHotFrame = 0x00B8F5;

bool IsPushKind(DWORD type) {
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_COMMANDLINK || type == BS_DEFCOMMANDLINK;
}

bool IsDefaultKind(DWORD type) { return type == BS_DEFPUSHBUTTON || type == BS_DEFCOMMANDLINK; }

// The cap keeps a bright channel within a byte: 250 * 1.05 is 262.5 and becomes 255.
BYTE ScaleChannel(BYTE c, double factor) { return static_cast<BYTE>(std::min(255.0, c * factor)); }

COLORREF ScaleColour(COLORREF colour, double factor) {
  return RGB(ScaleChannel(GetRValue(colour), factor), ScaleChannel(GetGValue(colour), factor),
             ScaleChannel(GetBValue(colour), factor));
}

void FillFace(HDC dc, const RECT& r, const LButtonFace& face) {
  if (face.top == face.bottom)
    FillRectSolid(face.top, dc, r);
  else
    FillRectGradient(r, face.bottom, dc, face.top, true);
}

// An owner-drawn button keeps no check state of its own, so it lives as a bit in the user data;
// the xor leaves the other bits alone.
void TogglePushLikeCheck(HWND button) {
  const LONG_PTR data = GetWindowLongPtrW(button, GWLP_USERDATA);
  SetWindowLongPtrW(button, GWLP_USERDATA, data ^ L_BUTTON_CHECKED_BIT);
}

// BS_PUSHLIKE (0x1000) with the two low type bits of BS_AUTOCHECKBOX (3). The test still holds
// after theming: BS_OWNERDRAW is 0xB and has those low bits too, and the push-like bit lies
// outside the type mask.
bool IsPushLikeCheck(HWND button) { return (GetWindowLongPtrW(button, GWL_STYLE) & 0x1003) == 0x1003; }

}  // namespace

// --- Pure choices ---

LButtonPainter ChoosePushButtonPainter(DWORD style, LONG_PTR userData, bool hasText) {
  // The command-link mark comes from the user data because ThemePushButton has replaced the type
  // bits in the style. With both image bits set the bitmap wins here, while
  // ChooseIconButtonPainter lets the icon win.
  if (userData & L_BUTTON_COMMAND_LINK_BIT) return LButtonPainter::kCommandLink;
  if (style & BS_BITMAP) return hasText ? LButtonPainter::kImageAndText : LButtonPainter::kImage;
  if (!(style & BS_ICON)) return LButtonPainter::kText;
  return hasText ? LButtonPainter::kIconAndText : LButtonPainter::kIcon;
}

LButtonPainter ChooseIconButtonPainter(DWORD style, bool hasText) {
  if (style & BS_ICON) return hasText ? LButtonPainter::kIconAndText : LButtonPainter::kIcon;
  if (style & BS_BITMAP) return hasText ? LButtonPainter::kImageAndText : LButtonPainter::kImage;
  return LButtonPainter::kText;
}

// Pressed is tested first, so it beats hot and disabled; a disabled OK button gets the common
// pressed face. Two equal colours make FillFace fill flat, two unlike ones give a gradient.
LButtonFace DarkButtonFace(bool okButton, bool disabled, bool hot, bool pressed) {
  if (pressed) {
    if (okButton && !disabled) return {L_DARK_OK_PRESSED, L_DARK_OK_PRESSED};
    return {L_DARK_TRACK, L_DARK_BACKGROUND};
  }
  if (disabled) return {L_DARK_TRACK, L_DARK_TRACK};
  if (okButton) return hot ? LButtonFace{L_DARK_ACCENT, L_DARK_ACCENT} : LButtonFace{L_DARK_OK_FACE, L_DARK_OK_FACE};
  return hot ? LButtonFace{0x6E6E6E, L_DARK_HOT_FRAME} : LButtonFace{L_DARK_LIGHT_LINE, L_DARK_LIGHT_LINE};
}

// With a button face of 240 per channel the top is 252 and the bottom 208. Pressed drops the
// gradient for the flat top colour.
LButtonFace PlainButtonFace(COLORREF buttonFace, bool pressed) {
  const COLORREF top = ScaleColour(buttonFace, 1.05);
  if (pressed) return {top, top};
  return {top, ScaleColour(buttonFace, 0.87)};
}

// Each round swaps the last three characters for two dots, so the text loses one: "Settings"
// becomes "Setti..", then "Sett..". It stops at three characters even if that is still too wide,
// so the loop ends whatever measure returns.
void ShortenButtonText(std::wstring& text, int width, LTextMeasure measure, void* context) {
  while (text.size() > 3 && measure(text, context) > width) text.replace(text.size() - 3, 3, L"..");
}

int DropZoneWidth() { return g_dropZoneWidth; }

// The first nonzero width stays for the whole run, so later windows with another font get the same
// one; a zero result is tried again on the next call.
void SetDropZoneWidthOnce(HWND window) {
  if (g_dropZoneWidth == 0) g_dropZoneWidth = DlgUnitsToPixelsX(window, 11);
}

// --- Hot tracking ---

HWND ThemedHotButton() { return g_hotButton; }

void TrackHotButton(HWND button, UINT message) {
  if (message == WM_MOUSEMOVE) {
    if (g_hotButton == button) return;
    if (g_hotButton) InvalidateRect(g_hotButton, nullptr, FALSE);
    g_hotButton = button;
    InvalidateRect(button, nullptr, FALSE);
    // Windows sends WM_MOUSELEAVE only on request and once per request, so it is asked for each
    // time a button becomes hot.
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button, 0};
    TrackMouseEvent(&track);
  } else if (message == WM_MOUSELEAVE) {
    // The leave of a button may arrive after the next one became hot: it
    // clears only its own mark.
    InvalidateRect(button, nullptr, FALSE);
    if (g_hotButton == button) g_hotButton = nullptr;
  } else if (message == WM_DESTROY && g_hotButton == button) {
    g_hotButton = nullptr;
  }
}

bool IsButtonOwnerDark(HWND button) { return DrawsDark(button, L_BUTTON_PARENT_PROPERTY); }

// --- Painting ---

LButtonPaint::LButtonPaint(const DRAWITEMSTRUCT& item) : item_(item) {
  button = item.hwndItem;
  dc = item.hDC;
  rect = item.rcItem;
  style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
  data = GetWindowLongPtrW(button, GWLP_USERDATA);
  dark = IsButtonOwnerDark(button);
  disabled = (item.itemState & ODS_DISABLED) != 0;
  // A checked push-like button looks held down even with no mouse on it.
  pressed = (data & L_BUTTON_CHECKED_BIT) || (item.itemState & ODS_SELECTED);
  hot = g_hotButton == button;
  borderFrame = GetPropW(button, L_BUTTON_BORDER_FRAME_PROPERTY) != nullptr;
  drop = GetPropW(button, L_BUTTON_DROP_COMMAND_PROPERTY) ? g_dropZoneWidth : 0;
  wchar_t buffer[260] = {};
  GetWindowTextW(button, buffer, 260);
  text = buffer;
  font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
}

// Four horizontal dialog units are one average character of the dialog font. Without a parent or a
// result the DC's font is asked, and 6 pixels is the last resort, so the result is positive.
int LButtonPaint::AverageChar() const {
  const HWND owner = GetParent(button);
  const int fromDialog = owner ? DlgUnitsToPixelsX(owner, 4) : 0;
  if (fromDialog > 0) return fromDialog;
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  return metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 6;
}

// Measures the font now selected in the DC, so painters select theirs first.
int LButtonPaint::LineHeight() const {
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  return metrics.tmHeight;
}

void LButtonPaint::FrameStep() {
  if (IsRectEmpty(&rect)) return;
  const bool okButton = item_.CtlID == IDOK;
  if (rect.bottom > rect.top) {
    if (dark)
      FillFace(dc, rect, DarkButtonFace(okButton, disabled, hot, pressed));
    else
      FillFace(dc, rect, PlainButtonFace(GetSysColor(COLOR_BTNFACE), pressed));
  }
  if (!dark) {
    RECT edge = rect;
    DrawEdge(dc, &edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    FrameRectPen(pressed ? 0xD1D1D1 : 0x878281, rect, dc);
  }
  // In dark mode an ordinary button gets the line frame even when hot, and shows hot by its face
  // alone. The hot frame is for dark buttons with the border-frame property and for light ones.
  if (dark && !borderFrame) {
    FrameRectPen(L_DARK_LINE, rect, dc);
  } else if (hot) {
    FrameRectPen(kHotFrame, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, dc);
  }
}

// Returns false without painting when no theme opens, and FaceAndFrame then falls back to
// FrameStep. Open sets theme only if DrawThemeBackground is bound, so that call needs no null
// test, unlike the optional entries.
bool LButtonPaint::VisualStylesFace() {
  if (!IsWindowsVistaOrLater()) return false;
  LThemeApi& api = ButtonThemeApi;
  api.Open(button, L"BUTTON");
  if (!api.theme) return false;
  // Pressed beats hot, and both beat the border-frame look. State 0 marks here that no face is
  // drawn: an idle border-frame button shows just its parent's background.
  int state = 1;
  if (pressed)
    state = 3;
  else if (hot)
    state = 2;
  else if (borderFrame)
    state = 0;
  if (state == 0) {
    if (api.DrawThemeParentBackground) api.DrawThemeParentBackground(button, dc, &rect);
  } else {
    if (api.IsThemeBackgroundPartiallyTransparent && api.IsThemeBackgroundPartiallyTransparent(api.theme, 1, state) &&
        api.DrawThemeParentBackground)
      api.DrawThemeParentBackground(button, dc, &rect);
    api.DrawThemeBackground(api.theme, dc, 1, state, &rect, nullptr);
  }
  api.Close();
  return true;
}

// Also leaves the DC with a transparent background mode and the text colour, which the text
// drawing after it relies on.
void LButtonPaint::FaceAndFrame() {
  if (dark) {
    FrameStep();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? L_DARK_DISABLED_TEXT : L_DARK_TEXT);
    return;
  }
  if (!VisualStylesFace()) FrameStep();
  if (item_.itemState & ODS_FOCUS) {
    RECT focus = rect;
    InflateRect(&focus, -2, -2);
    // DrawFocusRect works by xor, so it must follow a fresh face; a second call would rub it out.
    DrawFocusRect(dc, &focus);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
}

namespace {

int MeasureInDc(const std::wstring& text, void* context) {
  SIZE size = {};
  GetTextExtentPoint32W(static_cast<HDC>(context), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The icon's size: twice its hotspot (the centre of an icon).
SIZE IconSize(HICON icon) {
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return SIZE{0, 0};
  // GetIconInfo makes new bitmaps that the caller must delete, or every paint would leak them.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return SIZE{static_cast<LONG>(info.xHotspot * 2), static_cast<LONG>(info.yHotspot * 2)};
}

SIZE ButtonBitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

void DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y, UINT flags) {
  const SIZE size = ButtonBitmapSize(bitmap);
  DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, x, y, size.cx, size.cy, DST_BITMAP | flags);
}

}  // namespace

// Shortens a copy, so text stays whole. The caller must have selected the font, since both
// measuring and drawing use the DC's.
void LButtonPaint::DrawShortText(RECT box, UINT format) {
  if (text.empty()) return;
  std::wstring shown = text;
  ShortenButtonText(shown, rect.right - 4, &MeasureInDc, dc);
  if (item_.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &box, format);
}

void LButtonPaint::TextPainter() {
  FaceAndFrame();
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  RECT box = rect;
  // The text starts at the top of the box, so half the spare height is added: a 24 pixel button
  // with a 16 pixel line starts 4 down.
  box.top += (rect.bottom - rect.top - LineHeight()) / 2;
  box.right -= drop;
  const DWORD align = style & (BS_LEFT | BS_RIGHT);
  // BS_CENTER is both bits together, so it matches neither test and centres, as does a style with
  // no alignment bit.
  const UINT format = align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
  DrawShortText(box, format);
  if (previous) SelectObject(dc, previous);
}

void LButtonPaint::IconPainter() {
  FaceAndFrame();
  const HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  if (!icon) return;
  const SIZE size = IconSize(icon);
  // The icon is centred in what the drop zone leaves: width 80, icon 16 and drop 20 give an offset
  // of 22.
  const int x = rect.left + (rect.right - rect.left - size.cx - drop) / 2;
  const int y = rect.top + (rect.bottom - rect.top - size.cy) / 2;
  UINT flags = DSS_NORMAL;
  // With the disabled-images property the icon is drawn as it is, even when disabled. Otherwise a
  // dark button prefers the bitmap look, and DSS_DISABLED serves when there is none or the button
  // is light.
  if (!GetPropW(button, L_BUTTON_DISABLED_IMAGES_PROPERTY) && disabled) {
    const HBITMAP look = ButtonIconDisabledLook(button);
    if (dark && look) {
      DrawBitmapAt(dc, look, x, y, DSS_NORMAL);
      return;
    }
    flags = DSS_DISABLED;
  }
  DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, size.cx, size.cy, DST_ICON | flags);
}

void LButtonPaint::ImagePainter(bool withText) {
  FaceAndFrame();
  BUTTON_IMAGELIST list = {};
  const bool hasList = SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)) && list.himl;
  int imageWidth = 0;
  const int height = rect.bottom - rect.top;
  if (hasList) {
    int w = 0, h = 0;
    ImageList_GetIconSize(list.himl, &w, &h);
    imageWidth = w;
    const int x = withText ? rect.left + 5 : rect.left + (rect.right - rect.left - w - drop) / 2;
    ImageList_DrawEx(list.himl, 0, dc, x, rect.top + (height - h) / 2, 0, 0, CLR_NONE, GetSysColor(COLOR_BTNFACE),
                     disabled ? ILD_BLEND50 : ILD_TRANSPARENT);
  } else {
    const HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    const SIZE size = ButtonBitmapSize(bitmap);
    imageWidth = withText ? 0 : size.cx;
    if (bitmap)
      DrawBitmapAt(dc, bitmap, rect.left + (rect.right - rect.left - size.cx - (withText ? 0 : drop)) / 2,
                   rect.top + (height - size.cy) / 2, disabled ? DSS_DISABLED : DSS_NORMAL);
  }
  if (!withText) return;
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  // For an average character of 6 the gap is 9, so with a 16 pixel list image the text starts 9 +
  // 16 + 5 = 30 from the left.
  const int gap = AverageChar() * 3 / 2;
  RECT box = {rect.left + gap + imageWidth + 5, rect.top + (height - LineHeight()) / 2, rect.right - 5, rect.bottom};
  DrawShortText(box, DT_LEFT);
  if (previous) SelectObject(dc, previous);
}

void LButtonPaint::IconAndTextPainter() {
  FaceAndFrame();
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  const int m = AverageChar();
  const int height = rect.bottom - rect.top;
  const HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  const SIZE size = icon ? IconSize(icon) : SIZE{0, 0};
  const int x = rect.left + 2 * m;
  const int y = rect.top + (height - size.cy) / 2;
  if (icon) {
    const HBITMAP look = ButtonIconDisabledLook(button);
    if (dark && disabled) {
      if (look) DrawBitmapAt(dc, look, x, y, DSS_NORMAL);
    } else {
      DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, size.cx, size.cy,
                 DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
    }
  }
  RECT box = {x + size.cx + m, rect.top + (height - LineHeight()) / 2, rect.right - m - drop, rect.bottom};
  DrawShortText(box, DT_LEFT);
  if (previous) SelectObject(dc, previous);
}

void LButtonPaint::CommandLinkPainter() {
  if (dark) {
    FillRectSolid(L_DARK_BACKGROUND, dc, rect);
    if (hot) FrameRectPen(kHotFrame, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? L_DARK_DISABLED_TEXT : L_DARK_TEXT);
  } else {
    FaceAndFrame();
  }
  const HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  SIZE size = icon ? IconSize(icon) : SIZE{0, 0};
  if (size.cx <= 0 || size.cy <= 0) size = SIZE{16, 16};
  const int x = rect.left + 10;
  // The icon's lower edge sits on the middle line, leaving the lower half for the note: height 60
  // and icon 16 give y = 14.
  const int y = (rect.top + rect.bottom) / 2 - size.cy;
  if (icon)
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, size.cx, size.cy,
               DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
  // The first line is the caption and the rest the note. "Save\r\nKeeps a copy" splits at 4 and
  // its note starts at 6; without a break substr takes the whole text, and trailing breaks alone
  // give no note.
  const size_t split = text.find_first_of(L"\r\n");
  const std::wstring caption = text.substr(0, split);
  std::wstring note;
  if (split != std::wstring::npos) {
    const size_t start = text.find_first_not_of(L"\r\n", split);
    if (start != std::wstring::npos) note = text.substr(start);
  }
  LOGFONTW logFont = {};
  const HFONT base = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  GetObjectW(base, sizeof logFont, &logFont);
  // A negative lfHeight is a character height and a positive one a cell height, so growing means
  // moving away from zero: -11 becomes -13.
  logFont.lfHeight += logFont.lfHeight < 0 ? -2 : 2;
  logFont.lfWeight = FW_BOLD;
  const HFONT bold = CreateFontIndirectW(&logFont);
  const HGDIOBJ previous = SelectObject(dc, bold ? bold : base);
  const int captionHeight = LineHeight();
  const int textX = rect.left + size.cx + 18;
  const int captionY = y + (size.cy - captionHeight) / 2;
  RECT clip = {textX, captionY, rect.right - 5, captionY + captionHeight};
  ExtTextOutW(dc, textX, captionY, ETO_CLIPPED, &clip, caption.c_str(), static_cast<UINT>(caption.size()), nullptr);
  // Puts the normal font back for the note, which also takes the bold font out of the DC so that
  // it can be deleted below.
  SelectObject(dc, base);
  if (!note.empty()) {
    RECT box = {textX, clip.bottom + 5, rect.right - 5, rect.bottom};
    DrawTextW(dc, note.c_str(), static_cast<int>(note.size()), &box, DT_LEFT | DT_WORDBREAK);
  }
  SelectObject(dc, previous);
  if (bold) DeleteObject(bold);
}

// With a zone of 20 and a right edge of 100, the separator is at x = 80 and the triangle runs from
// 85 to 95, its tip 5 below the middle.
void LButtonPaint::DropArrowPainter() {
  const int w = g_dropZoneWidth;
  if (w <= 0) return;
  const int h = rect.bottom - rect.top;
  const int x0 = rect.right - w;
  const int cx = x0 + w / 2;
  if (pressed || hot || !borderFrame)
    DrawLinePen(disabled ? 0xC8C8C8 : 0x808080, dc, x0, rect.top + w / 5, x0, rect.top + h - w / 5);
  COLORREF colour = disabled ? 0x808080 : 0x000000;
  if (dark) colour = disabled ? L_DARK_DISABLED_TEXT : L_DARK_SECONDARY_TEXT;
  const POINT corners[3] = {{cx - w / 4, rect.top + h / 2},
                            {cx + w / 4, rect.top + h / 2},
                            {cx, rect.top + h / 2 + w / 4}};
  const HBRUSH brush = CreateSolidBrush(colour);
  const HPEN pen = CreatePen(PS_SOLID, 1, colour);
  const HGDIOBJ oldBrush = SelectObject(dc, brush);
  const HGDIOBJ oldPen = SelectObject(dc, pen);
  Polygon(dc, corners, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void LButtonPaint::Run(LButtonPainter painter) {
  switch (painter) {
    case LButtonPainter::kText: TextPainter(); break;
    case LButtonPainter::kIcon: IconPainter(); break;
    case LButtonPainter::kIconAndText: IconAndTextPainter(); break;
    case LButtonPainter::kImage: ImagePainter(false); break;
    case LButtonPainter::kImageAndText: ImagePainter(true); break;
    case LButtonPainter::kCommandLink: CommandLinkPainter(); break;
  }
}

// --- Themed push buttons ---

INT_PTR DrawThemedPushButton(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  if (!item || item->CtlType != ODT_BUTTON || !HookIsForControl(user, item->CtlID)) return 0;
  LButtonPaint paint(*item);
  paint.Run(ChoosePushButtonPainter(paint.style, paint.data, !paint.text.empty()));
  return 1;
}

LRESULT CALLBACK ThemedPushButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool defPush = GetPropW(button, L_BUTTON_DEFPUSH_PROPERTY) == reinterpret_cast<HANDLE>(1);
  // A missing property reads as 0 and wraps to 0xFFFFFFFF, which matches no kind.
  const DWORD kind = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(GetPropW(button, kKindProperty))) - 1;
  switch (message) {
    case WM_GETDLGCODE:
      if (!defPush) break;
      // Only the dialog's default button takes Enter; another push button
      // says it can become the default (the dialog manager moves the
      // default to it when it gets the focus), and a push-like check
      // button is a button like a check box.
      if (!IsPushKind(kind)) return DLGC_BUTTON;
      return DLGC_BUTTON | (GetPropW(button, L_BUTTON_IS_DEFAULT_PROPERTY) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE:
      if (!defPush) break;
      // The dialog manager moves the default look with BM_SETSTYLE; the
      // owner-drawn style stays and the default is remembered instead.
      if (IsPushKind(kind)) {
        const bool wasDefault = GetPropW(button, L_BUTTON_IS_DEFAULT_PROPERTY) != nullptr;
        const bool isDefault = IsDefaultKind(static_cast<DWORD>(wParam) & BS_TYPEMASK);
        if (isDefault)
          SetPropW(button, L_BUTTON_IS_DEFAULT_PROPERTY, reinterpret_cast<HANDLE>(1));
        else
          RemovePropW(button, L_BUTTON_IS_DEFAULT_PROPERTY);
        if (isDefault != wasDefault && LOWORD(lParam)) InvalidateRect(button, nullptr, FALSE);
      }
      // Not passed on: the system would write the new type over BS_OWNERDRAW and take the drawing
      // back.
      return 0;
    // The painters fill the button themselves, so erasing first would only flicker.
    case WM_ERASEBKGND: return 0;
    case WM_LBUTTONUP:
      // Toggled before the message goes on, because the system's button drops the capture and
      // notifies its parent while handling it; the parent then finds the new state. A release
      // outside the button doesn't count.
      if (IsPushLikeCheck(button) && GetCapture() == button) {
        RECT client;
        GetClientRect(button, &client);
        const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&client, at)) TogglePushLikeCheck(button);
      }
      break;
    case WM_KEYUP:
      // A button holds the capture while the space bar is down, so the capture test leaves out a
      // press that was cancelled.
      if (wParam == VK_SPACE && GetFocus() == button && IsPushLikeCheck(button) && GetCapture() == button)
        TogglePushLikeCheck(button);
      break;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE: TrackHotButton(button, message); break;
    case WM_DESTROY:
      TrackHotButton(button, message);
      RemovePropW(button, L_BUTTON_PARENT_PROPERTY);
      RemovePropW(button, L_BUTTON_DEFPUSH_PROPERTY);
      RemovePropW(button, L_BUTTON_IS_DEFAULT_PROPERTY);
      RemovePropW(button, kKindProperty);
      return ThemedProcDestroy(button, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(button, message, wParam, lParam);
}

bool ThemePushButton(LWindow* window, UINT id) {
  const HWND button = ThemerTarget(window, id);
  if (!button) return false;
  // An already themed button is left alone: its type is now BS_OWNERDRAW, and a second pass would
  // save that as its kind.
  if (GetPropW(button, L_BUTTON_DEFPUSH_PROPERTY)) return true;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
  const DWORD kind = style & BS_TYPEMASK;
  if (!ThemeSubclassControl(button, &ThemedPushButtonProc)) return false;
  SetPropW(button, L_BUTTON_PARENT_PROPERTY, window);
  // BS_PUSHBUTTON is 0 and a zero property reads the same as a missing one, hence the + 1.
  SetPropW(button, kKindProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(kind) + 1));
  if (IsDefaultKind(kind)) SetPropW(button, L_BUTTON_IS_DEFAULT_PROPERTY, reinterpret_cast<HANDLE>(1));
  LONG_PTR data = GetWindowLongPtrW(button, GWLP_USERDATA);
  if ((style & 3) == 3) data &= ~L_BUTTON_CHECKED_BIT;
  // Both command-link types, 0xE and 0xF, become a user-data bit that ChoosePushButtonPainter
  // reads. BS_ICON is added when the style names no image.
  if ((style & 0xE) == 0xE) {
    data |= L_BUTTON_COMMAND_LINK_BIT;
    style &= ~DWORD(0xE);
    if (!(style & (BS_ICON | BS_BITMAP))) style |= BS_ICON;
  }
  SetWindowLongPtrW(button, GWLP_USERDATA, data);
  // The kind is kept in the property above: the type bits become owner-drawn
  // alone (or-ed onto a split button's 0xC they would make 0xF, a command
  // link, which the system draws as nothing).
  SetWindowLongPtrW(button, GWL_STYLE, static_cast<LONG_PTR>((style & ~DWORD(BS_TYPEMASK)) | BS_OWNERDRAW));
  AddThemerHook(window, WM_DRAWITEM, &DrawThemedPushButton, id);
  // Set last: until then ThemedPushButtonProc lets WM_GETDLGCODE and BM_SETSTYLE through to the
  // previous procedure.
  SetPropW(button, L_BUTTON_DEFPUSH_PROPERTY, reinterpret_cast<HANDLE>(1));
  InvalidateRect(button, nullptr, FALSE);
  return true;
}
