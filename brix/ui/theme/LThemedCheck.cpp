/*
 * Takes over the painting and clicking of check boxes and radio buttons so that they show in dark
 * colours. ThemeCheckControl reads the button's current check, subclasses it and hangs an
 * LThemedCheck on the window; from then on CheckProc keeps hot, pressed and checked there and
 * PaintCheck draws from them. The marks are computed as pixels from plain geometry, kept in global
 * bitmaps that the controls share, and rebuilt when another size is asked for. Since the check
 * then lives in the state and not in Windows, code that sets it must go through DlgSetCheckThemed
 * or SetRadioChecked.
 */
#include "ui/theme/LThemedCheck.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

// The state again under a property, so that a user-data value of another
// kind is never taken for a state.
constexpr wchar_t kStateProperty[] = L"ThemedCheck";
constexpr DWORD kOneLineText = 0x50000200;  // WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE
constexpr DWORD kWrappedText = 0x50000000;  // WS_CHILD | WS_VISIBLE

// A negative value means no override. Otherwise 1 forces the new look and any other value the old
// one.
int g_lookOverride = -1;

bool ReadNewLookSwitch() { return SVarIsOn(L"G2md"); }

struct Drawing {
  HBITMAP bitmap = nullptr;
  // For a mark this is the side of the bitmap. For a radio circle it is the box size asked for,
  // while the bitmap itself is RadioCircleSide(side) wide, so BlendMark, which reads side as the
  // source extent, suits the marks only.
  int side = 0;
};
// One size is cached per drawing. Controls with different fonts replace each other's bitmaps,
// which is why PaintCheck asks for its size again before each use. Index 1 of the circles is the
// hot one.
Drawing g_checkMark, g_radioDot, g_radioCircle[2];
HICON g_checkIcon = nullptr, g_radioIcon = nullptr;
// Remembers the attempt, not the success: an icon that failed to load stays null, and the painting
// falls back to the drawn mark without trying again.
bool g_iconsTried = false;

// The vector must hold width * height pixels, top row first. The caller owns the returned bitmap,
// which is null on failure.
HBITMAP BitmapFromPixels(const std::vector<UINT32>& pixels, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row 0 of the vector is the top row. Rows of
  // 32-bit pixels need no padding, so one memcpy carries the whole image.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) memcpy(bits, pixels.data(), pixels.size() * sizeof(UINT32));
  return bitmap;
}

void MakeMark(Drawing& drawing, int s, std::vector<UINT32> (*pixels)(int)) {
  // A bitmap that could not be made stays null, so the next call tries again even at the same
  // size.
  if (s <= 0 || (drawing.bitmap && drawing.side == s)) return;
  if (drawing.bitmap) DeleteObject(drawing.bitmap);
  drawing.bitmap = BitmapFromPixels(pixels(s), s, s);
  drawing.side = s;
}

void MakeRadioCircles(int s) {
  // Both circles are built together, so the normal one answers for the pair.
  if (s <= 0 || (g_radioCircle[0].bitmap && g_radioCircle[0].side == s)) return;
  const int side = RadioCircleSide(s);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  for (int hot = 0; hot < 2; ++hot) {
    Drawing& drawing = g_radioCircle[hot];
    if (drawing.bitmap) DeleteObject(drawing.bitmap);
    drawing.bitmap = CreateCompatibleBitmap(screen, side, side);
    drawing.side = s;
    if (!drawing.bitmap) continue;
    const HGDIOBJ oldBitmap = SelectObject(memory, drawing.bitmap);
    FillRectSolid(L_DARK_BACKGROUND, memory, RECT{0, 0, side, side});
    const HPEN light = CreatePen(PS_SOLID, 1, L_DARK_LIGHT_LINE);
    const HPEN dark = CreatePen(PS_SOLID, 1, L_DARK_LINE);
    const HBRUSH fill = CreateSolidBrush(hot ? L_DARK_TRACK : L_DARK_FIELD);
    const HGDIOBJ oldPen = SelectObject(memory, light);
    const HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(NULL_BRUSH));
    // The light circle sits one pixel lower than the filled dark one drawn next, which leaves only
    // its lower rim in sight. With s = 13 the light one covers rows 1 to 13 and the dark one rows
    // 0 to 12.
    Ellipse(memory, 0, 1, s, s + 1);
    SelectObject(memory, dark);
    SelectObject(memory, fill);
    Ellipse(memory, 0, 0, s, s);
    // The old pen and brush go back first, because GDI objects must not be deleted while a device
    // context has them selected.
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(light);
    DeleteObject(dark);
    DeleteObject(fill);
    SelectObject(memory, oldBitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void LoadGlyphIcons() {
  if (g_iconsTried) return;
  g_iconsTried = true;
  const HINSTANCE program = GetModuleHandleW(nullptr);
  // Drawn at a size that follows the font; loaded at 16 pixels scaled to
  // the screen, the render nearest the size they are drawn at.
  g_checkIcon = LoadGlyphIcon(program, 307, 16, 16);
  g_radioIcon = LoadGlyphIcon(program, 309, 16, 16);
}

void BlendMark(HDC dc, const Drawing& drawing, int x, int y, int s) {
  if (!drawing.bitmap) return;
  const HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, drawing.bitmap);
  // AC_SRC_ALPHA takes each pixel's own alpha and expects colours already multiplied by it, the
  // form that White produces.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, s, s, memory, 0, 0, drawing.side, drawing.side, blend);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// The dialog background laid over a disabled control at alpha 150.
void DisabledOverlay(HDC dc, const RECT& r) {
  const HDC memory = CreateCompatibleDC(dc);
  // One pixel is enough: AlphaBlend stretches it over the whole rectangle, and with no
  // AC_SRC_ALPHA the constant alpha applies evenly.
  const HBITMAP pixel = CreateCompatibleBitmap(dc, 1, 1);
  const HGDIOBJ old = SelectObject(memory, pixel);
  SetPixel(memory, 0, 0, L_DARK_BACKGROUND);
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, L_DARK_DISABLED_ALPHA, 0};
  AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, 1, 1, blend);
  SelectObject(memory, old);
  DeleteObject(pixel);
  DeleteDC(memory);
}

int BoxSize(HWND control, bool newLook) {
  const HWND owner = GetParent(control);
  // Eight vertical dialog units are the height of one character of the dialog's font, so the new
  // look's box is as high as a line of text. The old look's box is 1.4 average characters wide.
  const int s = CheckBoxSize(newLook, DlgUnitsToPixelsY(owner, 8), CharsToPixelsX(owner, 1.4f));
  // A parent that is not a dialog has no dialog units: the system's size of
  // a check mark.
  return s > 0 ? s : GetSystemMetrics(SM_CYMENUCHECK);
}

std::wstring ControlText(HWND control) {
  // Labels are cut at 259 characters, with one place kept for the terminator.
  wchar_t buffer[260] = {};
  GetWindowTextW(control, buffer, 260);
  return buffer;
}

// Paints from the back to the front: background, box or circle, mark, label and last the veil of a
// disabled control. The whole client area is filled here because WM_ERASEBKGND does nothing.
void PaintCheck(HWND control, LThemedCheck& state, bool radio) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(control, &paint);
  if (!dc) return;
  const bool newLook = ThemedCheckNewLook();
  const HWND owner = GetParent(control);
  RECT client;
  GetClientRect(control, &client);
  SetBkMode(dc, TRANSPARENT);
  FillRectSolid(L_DARK_BACKGROUND, dc, client);
  const int s = BoxSize(control, newLook);
  const int x = client.left;
  const int y = (client.bottom - client.top - s) / 2;
  const bool disabled = !IsWindowEnabled(control);
  if (!radio) {
    const RECT box = {x, y, x + s, y + s};
    // Pressed wins over hot. A radio button shows only hot, as its circle has no pressed drawing.
    FillRectSolid(state.pressed ? L_DARK_LINE : state.hot ? L_DARK_TRACK : L_DARK_FIELD, dc, box);
    // These two lines lie just outside the box, on its right and lower side, and the next two just
    // inside its upper left corner. The black frame comes last, between them.
    DrawLinePen(L_DARK_LIGHT_LINE, dc, x + s, y, x + s, y + s + 1);
    DrawLinePen(L_DARK_LIGHT_LINE, dc, x, y + s, x + s + 1, y + s);
    DrawLinePen(L_DARK_TRACK, dc, x + 1, y + 1, x + 1, y + s - 1);
    DrawLinePen(L_DARK_TRACK, dc, x + 1, y + 1, x + s - 1, y + 1);
    FrameRectPen(RGB(0, 0, 0), box, dc);
    if (state.checked) {
      LoadGlyphIcons();
      if (newLook) {
        MakeMark(g_checkMark, s, &CheckMarkPixels);
        BlendMark(dc, g_checkMark, x, y, s);
      } else {
        // The old look's glyph is larger than its box, centred on it; the
        // drawn mark stands in for a glyph the program does not carry.
        int m = CharsToPixelsX(owner, 1.87f);
        if (m <= 0) m = s;
        if (g_checkIcon) {
          DrawIconEx(dc, x + (s - m) / 2, y + (s - m) / 2, g_checkIcon, m, m, 0, nullptr, DI_NORMAL);
        } else {
          MakeMark(g_checkMark, m, &CheckMarkPixels);
          BlendMark(dc, g_checkMark, x + (s - m) / 2, y + (s - m) / 2, m);
        }
      }
    }
  } else {
    MakeRadioCircles(s);
    const Drawing& circle = g_radioCircle[state.hot ? 1 : 0];
    if (circle.bitmap) {
      const HDC memory = CreateCompatibleDC(dc);
      const HGDIOBJ old = SelectObject(memory, circle.bitmap);
      BitBlt(dc, x, y, RadioCircleSide(s), RadioCircleSide(s), memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    }
    if (state.checked) {
      LoadGlyphIcons();
      if (!newLook && g_radioIcon) {
        // The icon reaches 3 pixels past the circle's box on the left and top and 4 on the right
        // and bottom: 3 + s + 4 is the s + 7 it is drawn at.
        DrawIconEx(dc, x - 3, y - 3, g_radioIcon, s + 7, s + 7, 0, nullptr, DI_NORMAL);
      } else {
        MakeMark(g_radioDot, s, &RadioDotPixels);
        BlendMark(dc, g_radioDot, x, y, s);
      }
    }
  }

  const std::wstring text = ControlText(control);
  if (!text.empty()) {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    RECT box = client;
    box.left = x + s + (radio ? CharsToPixelsX(owner, 1.0f) : CharsToPixelsX(owner, 1.33f));
    const int available = box.right - box.left;
    // DT_CALCRECT draws nothing and shrinks the rectangle to the text, giving the width and height
    // of the label on one line.
    RECT line = {0, 0, 32767, 32767};
    DrawTextW(dc, text.c_str(), -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    DWORD format = kOneLineText;
    if (radio) {
      // A radio label wraps as soon as it is as wide as the room, whereas a check label of exactly
      // that width still counts as fitting.
      if (line.right - line.left >= available) {
        format = kWrappedText;
        box.top += (line.bottom - line.top - s) / 2;
      }
    } else {
      // A label that does not fit wraps only in a box at least two text
      // lines high.
      const int h = line.bottom - line.top;
      const bool oneLine = client.bottom - client.top < 2 * h || line.right - line.left <= available;
      if (!oneLine) format = kWrappedText;
    }
    // A disabled radio button keeps the normal text colour and is dimmed by the overlay alone; a
    // disabled check box gets both.
    const COLORREF colour = !radio && disabled ? L_DARK_DISABLED_TEXT : L_DARK_TEXT;
    DrawStaticTextShadowed(dc, box, text.c_str(), colour, L_DARK_FIELD, format);
    if (previous) SelectObject(dc, previous);
  }
  if (disabled) DisabledOverlay(dc, RECT{client.left - 1, client.top, client.right, client.bottom});
  EndPaint(control, &paint);
}

void Invalidate(HWND control) { InvalidateRect(control, nullptr, FALSE); }

// The state is changed before the message goes on to the previous procedure. The button notifies
// its parent from there, so a parent handling the click already finds the new check.
LRESULT CheckProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, bool radio) {
  LThemedCheck* state = ThemedCheckOf(control);
  // The last message a window gets, so the state is freed here. User data and properties are
  // cleared first, and ThemedCheckOf answers null from then on.
  if (message == WM_NCDESTROY) {
    if (state) {
      RemovePropW(control, kStateProperty);
      RemovePropW(control, L_THEMED_RADIO_STYLE_PROPERTY);
      SetWindowLongPtrW(control, GWLP_USERDATA, 0);
      delete state;
    }
    return ThemedProcDestroy(control, message, wParam, lParam);
  }
  // Also covers messages that arrive while ThemeCheckControl has subclassed the control but not
  // yet stored the state.
  if (!state) return CallThemedPrevious(control, message, wParam, lParam);
  // Windows reports the second press of a fast pair as a double click. Turned into a plain press,
  // it lets two quick clicks toggle the box twice.
  if (!radio && message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
  switch (message) {
    case WM_PAINT: PaintCheck(control, *state, radio); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_ENABLE: Invalidate(control); break;
    case WM_MOUSEMOVE:
      if (!state->hot) {
        state->hot = true;
        if (radio) state->pressed = false;
        Invalidate(control);
        // Leave tracking ends once WM_MOUSELEAVE has been sent, so it is asked for again each time
        // the control becomes hot.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, control, 0};
        TrackMouseEvent(&track);
      } else {
        RECT client;
        GetClientRect(control, &client);
        // While the button holds the capture, moves outside it arrive too, with negative
        // coordinates. The cast to short keeps the sign: 0xFFFB is -5, not 65531.
        const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!PtInRect(&client, at)) {
          // Dragging off the control gives up the click: with pressed cleared, a later release
          // changes nothing.
          ReleaseCapture();
          state->pressed = false;
          Invalidate(control);
        }
      }
      break;
    case WM_LBUTTONDOWN:
      state->pressed = true;
      if (!radio) Invalidate(control);
      break;
    case WM_LBUTTONUP:
      // A release counts only after a press on this control that was not given up since.
      if (state->pressed) {
        if (radio) {
          state->SetRadioChecked(true);
        } else {
          state->checked = !state->checked;
          Invalidate(control);
        }
      }
      state->pressed = false;
      Invalidate(control);
      break;
    case WM_KEYUP:
      // The space bar clicks the control as the mouse does (the button
      // holds the capture from the key's press to its release).
      if (wParam == VK_SPACE && GetCapture() == control) {
        if (radio)
          state->SetRadioChecked(true);
        else
          state->checked = !state->checked;
        Invalidate(control);
      }
      break;
    case WM_MOUSELEAVE:
      if (state->hot) Invalidate(control);
      state->hot = false;
      if (state->pressed) Invalidate(control);
      state->pressed = false;
      break;
    default: break;
  }
  return CallThemedPrevious(control, message, wParam, lParam);
}

// False means that nothing was changed, which includes a control that is themed already. Later
// failures cannot occur once the subclass is in place.
bool ThemeCheckControl(LWindow* window, UINT id, bool radio) {
  const HWND control = ThemerTarget(window, id);
  if (!control || ThemedCheckOf(control)) return false;
  LThemedCheck* state = new (std::nothrow) LThemedCheck(control);
  if (!state) return false;
  // The check the control was created with is what it shows.
  state->checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (!ThemeSubclassControl(control, radio ? &ThemedRadioButtonProc : &ThemedCheckBoxProc)) {
    delete state;
    return false;
  }
  // The owner-drawn type overwrites the button's own type bits: BS_AUTORADIOBUTTON is 9, and 9 |
  // 11 gives 11. The check must therefore be read before this, and a radio button needs the
  // property below to be known as one.
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | BS_OWNERDRAW);
  // The same pointer goes into user data and property, because ThemedCheckOf accepts it only when
  // the two agree.
  SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  SetPropW(control, kStateProperty, state);
  if (radio) SetPropW(control, L_THEMED_RADIO_STYLE_PROPERTY, reinterpret_cast<HANDLE>(BS_AUTORADIOBUTTON));
  const bool newLook = ThemedCheckNewLook();
  const int s = BoxSize(control, newLook);
  LoadGlyphIcons();
  if (radio) {
    MakeRadioCircles(s);
    if (newLook || !g_radioIcon) MakeMark(g_radioDot, s, &RadioDotPixels);
  } else if (newLook) {
    MakeMark(g_checkMark, s, &CheckMarkPixels);
  }
  Invalidate(control);
  return true;
}

// Coverage of a pixel by a shape, from 4 x 4 samples.
template <typename Inside>
BYTE Coverage(int px, int py, Inside inside) {
  // The samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions. Eight hits
  // of 16 give 127, and all 16 give 255.
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(px + (sx + 0.5f) / 4.0f, py + (sy + 0.5f) / 4.0f)) ++hits;
  return static_cast<BYTE>(hits * 255 / 16);
}

float SegmentDistance(float x, float y, float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = dx * dx + dy * dy;
  // t is where the point falls along the segment, and length is the squared length. Clamping t to
  // 0..1 measures past the ends from the end point, which rounds the strokes: for (0,0)-(4,0) and
  // the point (6,0), t is 1.5, becomes 1, and the distance is 2. A segment of no length is treated
  // as its first point.
  float t = length > 0 ? ((x - x1) * dx + (y - y1) * dy) / length : 0;
  t = std::max(0.0f, std::min(1.0f, t));
  const float ex = x1 + t * dx - x, ey = y1 + t * dy - y;
  return std::sqrt(ex * ex + ey * ey);
}

// White multiplied by its alpha has the same value in all four bytes: alpha 0x80 gives 0x80808080.
UINT32 White(BYTE alpha) { return UINT32(alpha) * 0x01010101u; }

}  // namespace

// --- Pure geometry ---

bool ThemedCheckNewLook() {
  if (g_lookOverride >= 0) return g_lookOverride == 1;
  // The switch is read once per run, so a later change to it is not seen. The override is looked
  // at on every call.
  static const bool fromSwitch = ReadNewLookSwitch();
  return fromSwitch;
}

void SetThemedCheckLookForTests(int look) { g_lookOverride = look; }

int CheckBoxSize(bool newLook, int lineHeight, int averageChars14) { return newLook ? lineHeight : averageChars14; }

LCheckMarkStrokes CheckMarkStrokes(int s) {
  const float f = static_cast<float>(s);
  // A short stroke down to a corner and a long one up from it. For s = 20 the points are (3, 9),
  // (8, 15) and (17, 3), and the stroke is 2.5 wide.
  return {0.15f * f, 0.45f * f, 0.4f * f, 0.75f * f, 0.85f * f, 0.15f * f, f / 8.0f};
}

// Leaves a dot about half as wide as the box. For s = 13, half rounds to 7 and the inset is (13 -
// 7) / 2 = 3, so the dot is 7 pixels across.
int RadioDotInset(int s) { return (s - static_cast<int>(std::lround(s / 2.0))) / 2; }

std::vector<UINT32> CheckMarkPixels(int s) {
  std::vector<UINT32> pixels(s > 0 ? size_t(s) * size_t(s) : 0, 0);
  const LCheckMarkStrokes k = CheckMarkStrokes(s);
  const float half = k.width / 2.0f;
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x)
      pixels[size_t(y) * s + x] = White(Coverage(x, y, [&](float fx, float fy) {
        // Both strokes are tested in one go, so the corner where they overlap is counted once and
        // gets no brighter edge.
        return SegmentDistance(fx, fy, k.x1, k.y1, k.x2, k.y2) <= half ||
               SegmentDistance(fx, fy, k.x3, k.y3, k.x2, k.y2) <= half;
      }));
  return pixels;
}

std::vector<UINT32> RadioDotPixels(int s) {
  std::vector<UINT32> pixels(s > 0 ? size_t(s) * size_t(s) : 0, 0);
  const int a = RadioDotInset(s);
  const float c = s / 2.0f, r = (s - 2 * a) / 2.0f;
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x)
      pixels[size_t(y) * s + x] = White(
          Coverage(x, y, [&](float fx, float fy) { return (fx - c) * (fx - c) + (fy - c) * (fy - c) <= r * r; }));
  return pixels;
}

// --- State and themers ---

void LThemedCheck::SetRadioChecked(bool check) {
  checked = check;
  InvalidateRect(window, nullptr, FALSE);
  // Only checking walks the group. The calls made below pass false and return here, so the
  // recursion is one level deep.
  if (!check) return;
  const HWND dialog = GetParent(window);
  HWND first = nullptr;
  for (HWND item = window;;) {
    item = GetNextDlgGroupItem(dialog, item, TRUE);
    // The group is a ring, walked backwards until it returns to this button. Remembering the first
    // item also ends a ring that never comes back to it.
    if (!item || item == window || item == first) break;
    if (!first) first = item;
    wchar_t className[16] = {};
    GetClassNameW(item, className, 16);
    if (_wcsicmp(className, L"Button") != 0 ||
        GetPropW(item, L_THEMED_RADIO_STYLE_PROPERTY) != reinterpret_cast<HANDLE>(BS_AUTORADIOBUTTON))
      continue;
    LThemedCheck* other = ThemedCheckOf(item);
    if (!other) break;
    other->SetRadioChecked(false);
  }
}

LThemedCheck* ThemedCheckOf(HWND control) {
  if (!control) return nullptr;
  auto* state = reinterpret_cast<LThemedCheck*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  // The user data is only compared here, never followed, until the property has confirmed it.
  return state && GetPropW(control, kStateProperty) == state ? state : nullptr;
}

LRESULT CALLBACK ThemedCheckBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  return CheckProc(control, message, wParam, lParam, false);
}

LRESULT CALLBACK ThemedRadioButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  return CheckProc(control, message, wParam, lParam, true);
}

bool ThemeCheckBox(LWindow* window, UINT id) { return ThemeCheckControl(window, id, false); }

bool ThemeRadioButton(LWindow* window, UINT id) { return ThemeCheckControl(window, id, true); }

// Returns 1 when the check was set and 0 when the window or the control is missing or Windows
// refuses.
UINT DlgSetCheckThemed(LWindow* window, UINT id, bool checked) {
  if (!window || !window->Window()) return 0;
  const HWND button = GetDlgItem(window->Window(), static_cast<int>(id));
  if (!button) return 0;
  if (window->Themed()) {
    if (LThemedCheck* state = ThemedCheckOf(button)) {
      // Sets this control alone. Unlike SetRadioChecked it does not clear the other radio buttons
      // of the group, so a caller switching a group must uncheck the old one itself.
      state->checked = checked;
      Invalidate(button);
      return 1;
    }
    // A push-like button keeps its check as one bit of its user data, whose other bits are left as
    // they are. It then goes on to CheckDlgButton, so Windows holds the check as well.
    if (GetWindowLongPtrW(button, GWL_STYLE) & BS_PUSHLIKE) {
      const LONG_PTR data = GetWindowLongPtrW(button, GWLP_USERDATA);
      SetWindowLongPtrW(button, GWLP_USERDATA,
                        checked ? (data | L_BUTTON_CHECKED_BIT) : (data & ~L_BUTTON_CHECKED_BIT));
      Invalidate(button);
    }
  }
  // A button without a themed state (a standard one in a dark window too)
  // keeps its check in Windows.
  return CheckDlgButton(window->Window(), static_cast<int>(id), checked ? BST_CHECKED : BST_UNCHECKED) ? 1 : 0;
}
