// Small plain-GDI drawing helpers that the themed controls of dialogs share.
// Colours are COLORREF values; rectangles are left, top, right, bottom with
// right and bottom outside.
#pragma once

#include <windows.h>

#include <cstddef>

// Fills the rectangle with a temporary solid brush.
void FillRectSolid(COLORREF colour, HDC dc, const RECT& rect);
// From the start colour at the top-left to the end colour at the
// bottom-right, top to bottom when vertical, else left to right.
void FillRectGradient(const RECT& rect, COLORREF endColour, HDC dc, COLORREF startColour, bool vertical);
// A one-pixel outline on the rectangle's inner edge.
void FrameRectPen(COLORREF colour, const RECT& rect, HDC dc);
// One half of a three-dimensional border: the left and top edges (topLeft)
// or the right and bottom edges; the two halves make the outline of
// FrameRectPen without drawing a pixel twice.
void DrawRectHalfFrame(COLORREF colour, const RECT& rect, HDC dc, bool topLeft);
// A one-pixel line; the end point is not drawn.
void DrawLinePen(COLORREF colour, HDC dc, int x1, int y1, int x2, int y2);
// The DrawText flags of a static control's style: word breaks unless it
// ends in an ellipsis, its alignment, single centred line for
// SS_CENTERIMAGE, the ellipsis and SS_NOPREFIX.
UINT StaticTextFormat(DWORD staticStyle);
// Draws a text (at most 259 units; nothing for an empty one) in the colour
// with a transparent background and the flags of the static style.
void DrawStaticText(const wchar_t* text, HDC dc, const RECT& rect, COLORREF colour, DWORD staticStyle);
// The text in the shadow colour one pixel right and down, then in its colour.
void DrawStaticTextShadowed(HDC dc, const RECT& rect, const wchar_t* text, COLORREF colour, COLORREF shadowColour,
                            DWORD staticStyle);
// UTF-16 units of the first character: 2 for a surrogate pair, 1 otherwise,
// 0 for an empty text.
int GetFirstCharUnits(const wchar_t* text);
// Cuts the zeros after a decimal point at the end of a number's text, then
// the point when nothing follows it ("12.500" gives "12.5", "0.000" gives
// "0"); a text without a point is left as it is.
void TrimDecimalZeros(wchar_t* text);
