/*
 * Draws fills, outlines and label text for dialogs with GDI, and trims or measures short strings.
 * The outline helpers build point lists for one shared pen routine, while the text helpers turn
 * static control styles into DrawText flags. Pens and brushes live only for one call, and the DC's
 * text settings are put back after drawing.
 */
#include "ui/window/LDialogDrawing.h"

#include <cwchar>

void FillRectSolid(COLORREF colour, HDC dc, const RECT& rect) {
  const HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void FillRectGradient(const RECT& rect, COLORREF endColour, HDC dc, COLORREF startColour, bool vertical) {
  TRIVERTEX vertices[2] = {};
  const COLORREF colours[2] = {startColour, endColour};
  const LONG xs[2] = {rect.left, rect.right};
  const LONG ys[2] = {rect.top, rect.bottom};
  for (int i = 0; i < 2; ++i) {
    vertices[i].x = xs[i];
    vertices[i].y = ys[i];
    // GradientFill takes 16-bit channels, so the 8-bit value goes into the high byte: 0x80 becomes
    // 0x8000.
    vertices[i].Red = static_cast<COLOR16>(GetRValue(colours[i]) << 8);
    vertices[i].Green = static_cast<COLOR16>(GetGValue(colours[i]) << 8);
    vertices[i].Blue = static_cast<COLOR16>(GetBValue(colours[i]) << 8);
  }
  GRADIENT_RECT area = {0, 1};
  GradientFill(dc, vertices, 2, &area, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

namespace {

// Draws a polyline with a one-pixel solid pen; the last point is not drawn.
void Polyline(COLORREF colour, HDC dc, const POINT* points, int count) {
  const HPEN pen = CreatePen(PS_SOLID, 1, colour);
  if (!pen) return;
  const HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  // The pen must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

void FrameRectPen(COLORREF colour, const RECT& rect, HDC dc) {
  // Right and bottom are exclusive: a rectangle from 0 to 10 is framed in columns 0 and 9. The
  // path ends where it began, so the undrawn last point is coloured already.
  const LONG r = rect.right - 1, b = rect.bottom - 1;
  const POINT points[] = {{rect.left, rect.top}, {r, rect.top}, {r, b}, {rect.left, b}, {rect.left, rect.top}};
  Polyline(colour, dc, points, 5);
}

// Each half leaves out its last point, which is where the other half starts, so the two together
// close the frame without sharing a corner.
void DrawRectHalfFrame(COLORREF colour, const RECT& rect, HDC dc, bool topLeft) {
  const LONG r = rect.right - 1, b = rect.bottom - 1;
  if (topLeft) {
    const POINT points[] = {{rect.left, b}, {rect.left, rect.top}, {r, rect.top}};
    Polyline(colour, dc, points, 3);
  } else {
    const POINT points[] = {{r, rect.top}, {r, b}, {rect.left, b}};
    Polyline(colour, dc, points, 3);
  }
}

void DrawLinePen(COLORREF colour, HDC dc, int x1, int y1, int x2, int y2) {
  const POINT points[] = {{x1, y1}, {x2, y2}};
  Polyline(colour, dc, points, 2);
}

UINT StaticTextFormat(DWORD style) {
  // The ellipsis styles are values of a two-bit field, so they are compared whole; single-bit
  // tests would also match SS_WORDELLIPSIS.
  const DWORD ellipsis = style & SS_ELLIPSISMASK;
  UINT format = DT_LEFT;
  if (ellipsis != SS_ENDELLIPSIS && ellipsis != SS_PATHELLIPSIS) format |= DT_WORDBREAK;
  if (style & SS_RIGHT)
    format |= DT_RIGHT;
  else if (style & SS_CENTER)
    format |= DT_CENTER;
  if (style & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
  if (ellipsis == SS_PATHELLIPSIS) format |= DT_PATH_ELLIPSIS;
  if (ellipsis == SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  return format;
}

void DrawStaticText(const wchar_t* text, HDC dc, const RECT& rect, COLORREF colour, DWORD staticStyle) {
  if (!text || !text[0]) return;
  wchar_t buffer[260];
  // Longer texts are cut to 259 units; wcsncpy adds no terminator then, so it is set by hand.
  wcsncpy(buffer, text, 259);
  buffer[259] = 0;
  RECT area = rect;
  const COLORREF oldColour = SetTextColor(dc, colour);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  DrawTextW(dc, buffer, -1, &area, StaticTextFormat(staticStyle));
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
}

void DrawStaticTextShadowed(HDC dc, const RECT& rect, const wchar_t* text, COLORREF colour, COLORREF shadowColour,
                            DWORD staticStyle) {
  // The shadow goes first, one pixel down and right, so that the text covers it.
  const RECT shadow = {rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
  DrawStaticText(text, dc, shadow, shadowColour, staticStyle);
  DrawStaticText(text, dc, rect, colour, staticStyle);
}

// Gives 2 for a surrogate pair, 1 for any other unit including a lone surrogate, and 0 for no
// text.
int GetFirstCharUnits(const wchar_t* text) {
  if (!text || !text[0]) return 0;
  return (text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) ? 2 : 1;
}

// Turns "2.500" into "2.5" and "3.00" into "3"; "100" has no point and stays whole.
void TrimDecimalZeros(wchar_t* text) {
  if (!text || !wcschr(text, L'.')) return;
  size_t length = wcslen(text);
  while (length > 1 && text[length - 1] == L'0') text[--length] = 0;
  if (length > 1 && text[length - 1] == L'.') text[--length] = 0;
}
