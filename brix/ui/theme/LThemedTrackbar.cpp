/*
 * Draws a dialog's trackbar dark, in a new or a classic look chosen by a switch. ThemeTrackbar
 * adds hooks to the parent window: the custom-draw hook paints channel and thumb in place of the
 * control, the colour hook darkens its ground, and the scroll hook repaints the channel and moves
 * the thumb to a click. The new look fills the channel up to the thumb, so the channel must be
 * repainted whenever the position changes; the scroll hook does this for user moves and the
 * subclass for positions set by message. The switch answers are cached and shared by all
 * trackbars.
 */
#include "ui/theme/LThemedTrackbar.h"

#include <commctrl.h>

#include <cmath>
#include <new>

#include "LThemedDrawing.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "product/SVarTest.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialog.h"
#include "ui/window/LDialogDrawing.h"

namespace {

using themed_drawing::FillDisabledOverlay;

constexpr LRESULT kNotifyItemDraw = CDRF_NOTIFYITEMDRAW;
constexpr UINT kSetPosNotify = 0x422;  // TBM_SETPOSNOTIFY
constexpr COLORREF kChannelOutline = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kChannelLight = RGB(0x7D, 0x7D, 0x7D);

int g_newStyle = -1;       // -1: not asked yet
int g_clickPosition = -1;  // -1: not asked yet

bool AskSwitch(int* cache, const wchar_t* code) {
  // A negative cache means not asked, so SVarIsOn runs once per switch until
  // ForgetTrackbarSwitches resets it.
  if (*cache < 0) *cache = SVarIsOn(code) ? 1 : 0;
  return *cache == 1;
}

bool IsVertical(HWND trackbar) { return (GetWindowLongPtrW(trackbar, GWL_STYLE) & TBS_VERT) != 0; }

RECT ThumbRect(HWND trackbar) {
  RECT r = {};
  SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

// The channel as the control lies: a vertical trackbar reports it turned.
RECT ChannelRect(HWND trackbar) {
  RECT r = {};
  SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&r));
  // Swaps the axes: a reported left 8, top 20, right 192, bottom 24 becomes left 20, top 8, right
  // 24, bottom 192.
  if (IsVertical(trackbar)) r = {r.top, r.left, r.bottom, r.right};
  return r;
}

void InvalidateChannel(HWND trackbar) {
  const RECT channel = ChannelRect(trackbar);
  InvalidateRect(trackbar, &channel, FALSE);
}

// 1.833 average characters of the trackbar's font, in pixels.
int ClassicUnit(HWND trackbar) {
  int average = 0, line = 0;
  themed_drawing::WindowFontMetrics(trackbar, &average, &line);
  // The fraction is cut off: an average width of 6 gives 10.998 and so 10.
  return static_cast<int>(1.833 * average);
}
int TextLine(HWND trackbar) {
  int average = 0, line = 0;
  themed_drawing::WindowFontMetrics(trackbar, &average, &line);
  return line;
}

// ---- The new look.

void DrawNewChannel(HWND trackbar, HDC dc, const RECT& item) {
  LDrawContext context;
  context.SetDc(dc);
  context.BindGdiplus();
  const float w = float(item.right - item.left), h = float(item.bottom - item.top);
  // Half the shorter side as radius makes the ends full half circles.
  context.FillRoundedRect(L_DARK_FIELD, float(item.left), float(item.top), w, h, (w < h ? w : h) / 2);
  const RECT thumb = ThumbRect(trackbar);
  // The accent runs from the channel's left end to the thumb's centre, or on a vertical trackbar
  // from the centre down to the bottom. A channel from 10 to 110 with its thumb at 55 to 65 is
  // filled from 10 to 60.
  RECT accent = item;
  if (IsVertical(trackbar))
    accent.top = (thumb.top + thumb.bottom) / 2;
  else
    accent.right = (thumb.left + thumb.right) / 2;
  const float aw = float(accent.right - accent.left), ah = float(accent.bottom - accent.top);
  if (aw > 0 && ah > 0)
    context.FillRoundedRect(L_DARK_ACCENT, float(accent.left), float(accent.top), aw, ah, (aw < ah ? aw : ah) / 2);
  // The GDI+ binding ends before the overlay is drawn on the same device context, so the overlay
  // lands on top of the finished channel.
  context.ReleaseGdiplus();
  if (!IsWindowEnabled(trackbar)) FillDisabledOverlay(dc, item);
}

void DrawNewThumb(HWND trackbar, HDC dc) {
  const RECT t = ThumbRect(trackbar);
  const RECT c = ChannelRect(trackbar);
  float diameter, cx, cy;
  if (IsVertical(trackbar)) {
    // The thumb's size along its travel gives the diameter, while the other axis is centred on the
    // channel, so the circle sits on the line even if the thumb rectangle does not. A size of 11
    // gives radii of 5 and about 3.3.
    diameter = float(t.bottom - t.top);
    cx = (c.left + c.right) / 2.0f;
    cy = t.top + diameter / 2;
  } else {
    diameter = float(t.right - t.left);
    cx = t.left + diameter / 2;
    cy = (c.top + c.bottom) / 2.0f;
  }
  LDrawContext context;
  context.SetDc(dc);
  context.BindGdiplus();
  const LBrush white(L_DARK_TEXT), accent(L_DARK_ACCENT);
  context.FillCircle(white, cx, cy, (diameter - 1) / 2);
  context.FillCircle(accent, cx, cy, (diameter - 1) / 3);
  context.ReleaseGdiplus();
}

// ---- The classic look.

void DrawClassicChannel(HWND trackbar, HDC dc, RECT item) {
  // Half a unit is taken off both ends of the channel; a unit of 10 shortens it by 5 at each end.
  const int u = ClassicUnit(trackbar) / 2;
  const bool vertical = IsVertical(trackbar);
  if (vertical) {
    item.top += u;
    item.bottom -= u;
    item.right -= 1;
  } else {
    item.left += u;
    item.right -= u;
    item.bottom -= 1;
  }
  // A short channel may have nothing left after the inset.
  if (item.right <= item.left || item.bottom <= item.top) return;
  FillRectGradient(item, L_DARK_BACKGROUND, dc, L_DARK_FIELD, !vertical);
  const RECT outline = {item.left - 1, item.top - 1, item.right + 1, item.bottom + 1};
  FrameRectPen(kChannelOutline, outline, dc);
  // The light lines replace the dark outline at the bottom and right, which makes the channel look
  // sunken.
  DrawLinePen(kChannelLight, dc, outline.left, outline.bottom, outline.right + 1, outline.bottom);
  DrawLinePen(kChannelLight, dc, outline.right, outline.top, outline.right, outline.bottom + 1);
  if (!IsWindowEnabled(trackbar)) {
    RECT grey = item;
    if (vertical)
      grey.bottom += 1;
    else
      grey.right += 1;
    FillDisabledOverlay(dc, grey);
  }
}

// The thumb picture (decoded once at 44 x 52) and the small thumb icon, from
// the program's resources; either may be missing.
LImage* ThumbPicture() {
  static LImage* picture = nullptr;
  static bool tried = false;
  // One attempt is made for the whole run, and a failure is remembered too, so a missing resource
  // is not searched for at every paint. The picture stays owned here; callers must not delete it.
  if (tried) return picture;
  tried = true;
  const HRSRC resource = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(316), MAKEINTRESOURCEW(10));
  if (!resource) return nullptr;
  LImage decoded;
  if (!LImage::LoadFromResource(&decoded, L_IMAGE_MEMORY_PNG, resource)) return nullptr;
  auto* scaled = new (std::nothrow) LImage;
  if (scaled && LImage::ScaleTo(decoded, *scaled, 44, 52, false, 1) == L_DONE) {
    picture = scaled;
  } else {
    delete scaled;
  }
  return picture;
}

HICON ThumbIcon() {
  static HICON icon = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    icon = LoadGlyphIcon(GetModuleHandleW(nullptr), 315, 11, 13);
  }
  return icon;
}

void DrawClassicThumb(HWND trackbar, HDC dc, const NMCUSTOMDRAW& draw) {
  const RECT t = ThumbRect(trackbar);
  // An exact comparison works for a held thumb that also has the focus because the notify hook has
  // already removed the focus bit.
  if (draw.uItemState == CDIS_SELECTED) InvalidateRect(trackbar, nullptr, FALSE);
  const int c = ClassicUnit(trackbar);
  const int line = TextLine(trackbar);
  const RECT& item = draw.rc;
  const int y0 = (item.top + item.bottom) / 2 - 4;
  const int thumbWidth = t.right - t.left;
  // The drawn thumb is no wider than one unit and no taller than a line of text: a thumb 11 wide
  // with a unit of 10 is drawn 10 wide.
  int width = thumbWidth < c ? thumbWidth : c;
  int height = t.bottom - y0 < line ? t.bottom - y0 : line;
  const bool enabled = IsWindowEnabled(trackbar) != FALSE;
  const bool small = thumbWidth < 13;

  LDrawContext context;
  context.SetDc(dc);
  context.BindGdiplus();
  RECT window = {};
  GetClientRect(trackbar, &window);
  if (IsVertical(trackbar)) {
    const int itemHeight = t.bottom - t.top;
    width = itemHeight < c ? itemHeight : c;
    height = line;
    context.Translate(float((item.left + item.right) / 2 - 4), float(t.top));
    if (line > 0) context.Scale(1.0f, float(height) / float(line));
    context.Rotate(-90.0f);
    context.FillRectColour(L_DARK_BACKGROUND, float(c / 2 - thumbWidth / 2 - 2), 0.0f, float(c / 2),
                           float(window.bottom));
  } else {
    const int bandTop = item.top + (item.bottom - item.top) - 4;
    FillRectSolid(L_DARK_BACKGROUND, dc,
                  RECT{window.left, bandTop, window.right, bandTop + (item.bottom - item.top) / 2});
  }
  const float opacity = enabled ? 1.0f : 150.0f / 255.0f;
  // On a vertical trackbar the translation and rotation above have already placed the picture, so
  // it is drawn at the origin.
  const float x = IsVertical(trackbar) ? 0.0f : float(t.left);
  const float y = IsVertical(trackbar) ? 0.0f : float(y0);
  bool drawn = false;
  if (!small) {
    if (LImage* picture = ThumbPicture())
      drawn = context.DrawImageBuffer(*picture, x, y, float(width), float(height), opacity, L_INTERPOLATION_BILINEAR);
  }
  context.ReleaseGdiplus();
  // From here on the fallbacks draw with plain GDI, which is why GDI+ is released first. The icon
  // serves when the thumb is narrower than 13 pixels or the picture is absent or fails to draw.
  if (drawn) return;
  if (const HICON icon = ThumbIcon()) {
    DrawIconEx(dc, t.left, y0, icon, width, height, 0, nullptr, DI_NORMAL);
    return;
  }
  // A program without the thumb pictures still shows where the thumb is.
  RECT plain = t;
  FillRectSolid(enabled ? L_DARK_SECONDARY_TEXT : L_DARK_ACCENT_GREY, dc, plain);
  FrameRectPen(kChannelOutline, plain, dc);
}

// ---- Hooks and the subclass.

INT_PTR Answer(LWindow* window, LRESULT result) {
  // A dialog procedure's own return value only says that the message was handled; the answer the
  // trackbar reads must be stored in DWLP_MSGRESULT.
  if (window && window->Window()) SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, result);
  return 1;
}

INT_PTR OnThemedTrackbarNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(params->lParam);
  // The hook sees notifications from the window's other controls too; returning 0 leaves those
  // alone.
  if (!draw || draw->hdr.idFrom != UINT_PTR(user[0]) || draw->hdr.code != UINT(NM_CUSTOMDRAW)) return 0;
  draw->uItemState &= ~UINT(CDIS_FOCUS);
  const HWND trackbar = draw->hdr.hwndFrom;
  // Without this answer the trackbar would not send the item stages in which channel and thumb are
  // drawn.
  if (draw->dwDrawStage == CDDS_PREPAINT) return Answer(window, kNotifyItemDraw);
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return Answer(window, 0);
  const bool newLook = UseNewTrackbarStyle();
  if (draw->dwItemSpec == TBCD_CHANNEL) {
    if (newLook)
      DrawNewChannel(trackbar, draw->hdc, draw->rc);
    else
      DrawClassicChannel(trackbar, draw->hdc, draw->rc);
    // Keeps the trackbar from painting its own channel over this one.
    return Answer(window, CDRF_SKIPDEFAULT);
  }
  if (draw->dwItemSpec == TBCD_THUMB) {
    if (newLook)
      DrawNewThumb(trackbar, draw->hdc);
    else
      DrawClassicThumb(trackbar, draw->hdc, *draw);
    return Answer(window, CDRF_SKIPDEFAULT);
  }
  return Answer(window, 0);  // tick marks: the trackbar's own
}

INT_PTR OnThemedTrackbarColour(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND control = reinterpret_cast<HWND>(params->lParam);
  if (!control || UINT(GetDlgCtrlID(control)) != UINT(user[0])) return 0;
  return DarkControlColourHook(window, params, user);
}

INT_PTR OnThemedTrackbarScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const HWND trackbar = reinterpret_cast<HWND>(params->lParam);
  if (!trackbar || UINT(GetDlgCtrlID(trackbar)) != UINT(user[0])) return 0;
  const int code = LOWORD(params->wParam);
  if (code != TB_ENDTRACK && UseNewTrackbarStyle()) InvalidateChannel(trackbar);
  // The page codes come from the Page Up and Page Down keys as well as from clicks on the channel.
  // GetKeyState is negative while the left button is down, which singles out the clicks.
  if ((code != TB_PAGEUP && code != TB_PAGEDOWN) || GetKeyState(VK_LBUTTON) >= 0) return 0;
  POINT cursor = {};
  GetCursorPos(&cursor);
  RECT channel = ChannelRect(trackbar);
  // The cursor is in screen coordinates, so the channel is brought there too. The thumb is used
  // for its width alone and needs no mapping.
  MapWindowPoints(trackbar, nullptr, reinterpret_cast<POINT*>(&channel), 2);
  const RECT thumb = ThumbRect(trackbar);
  const int minimum = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
  const int maximum = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
  const int position = TrackbarClickPosition(cursor.x, channel.left, channel.right, thumb.right - thumb.left, minimum,
                                             maximum);
  SendMessageW(trackbar, kSetPosNotify, TRUE, position);
  if (SendMessageW(trackbar, TBM_GETPOS, 0, 0) != position) {
    // A trackbar without the notifying setter: set the position and report
    // it to the window as the setter would.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    // TB_THUMBPOSITION is not a page code, so if this message comes back to the hook it ends there
    // after the repaint and does not start another jump.
    SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(trackbar));
  }
  return 1;
}

LRESULT CALLBACK ThemedTrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return ThemedProcDestroy(trackbar, message, wParam, lParam);
  // The control takes the new position first, so the repaint finds the thumb in its new place.
  const LRESULT result = CallThemedPrevious(trackbar, message, wParam, lParam);
  if (message == TBM_SETPOS || message == kSetPosNotify) InvalidateChannel(trackbar);
  return result;
}

}  // namespace

bool ThemeTrackbar(LWindow* window, UINT id) {
  const HWND trackbar = ThemerTarget(window, id);
  if (!trackbar) return false;
  SetWindowLongPtrW(trackbar, GWL_STYLE, GetWindowLongPtrW(trackbar, GWL_STYLE) & ~LONG_PTR(TBS_FIXEDLENGTH));
  bool ok = AddThemerHook(window, WM_NOTIFY, &OnThemedTrackbarNotify, id);
  // The call stands before the && so that the hook is added even when an earlier one failed.
  ok = AddThemerHook(window, WM_CTLCOLORSTATIC, &OnThemedTrackbarColour, id) && ok;
  if (UseTrackbarClickToPosition() || UseNewTrackbarStyle())
    ok = AddThemerHook(window, WM_HSCROLL, &OnThemedTrackbarScroll, id) && ok;
  // Only the new look needs the subclass, since its accent depends on the position.
  if (UseNewTrackbarStyle()) ThemeSubclassControl(trackbar, &ThemedTrackbarProc);
  InvalidateRect(trackbar, nullptr, TRUE);
  return ok;
}

bool UseNewTrackbarStyle() { return AskSwitch(&g_newStyle, L"K02a"); }
bool UseTrackbarClickToPosition() { return AskSwitch(&g_clickPosition, L"OQBd"); }

// The next question reads the switches afresh. Hooks and subclasses already installed stay as they
// are.
void ForgetTrackbarSwitches() {
  g_newStyle = -1;
  g_clickPosition = -1;
}

int TrackbarClickPosition(int cursorX, int channelLeft, int channelRight, int thumbWidth, int minimum, int maximum) {
  // The thumb's centre can travel only between half a thumb from either end. For a channel from
  // 100 to 300, a thumb of 20 and a range of 0 to 100, it runs from 110 to 290; a click at 200
  // gives 0.5 and so position 50, and one at 105 gives the minimum.
  const int start = channelLeft + thumbWidth / 2;
  const int end = channelRight - thumbWidth / 2;
  if (maximum < minimum) return minimum;
  // No travel to divide: the end nearer the cursor.
  if (end <= start) return cursorX >= (start + end) / 2 ? maximum : minimum;
  const double f = double(cursorX - start) / double(end - start);
  // Computed in double because the difference of two int limits may not fit an int.
  const double wanted = minimum + f * (double(maximum) - double(minimum));
  if (wanted <= minimum) return minimum;
  if (wanted >= maximum) return maximum;
  return static_cast<int>(std::trunc(wanted));
}
