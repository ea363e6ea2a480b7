// Drawing with plain GDI on a context's DC: fills, frames, lines, shapes,
// gradients, texts and their measures, bitmaps, icons, and a 32-bit DIB
// buffer for areas that must come out opaque on glass. Every temporary GDI
// object is deleted before an operation returns. Rectangles are x, y, width,
// height unless named LTRB; texts are drawn in the DC's selected font,
// never with prefix characters.
#pragma once

#include <windows.h>

class LBrush;
class LImage;
class LGdiDrawContext;
class LString;

// Fills, frames and shapes. Those answering bool report GDI's failure.
bool FillRectBrush(int y, int x, LGdiDrawContext* context, const LBrush* brush, int width, int height);
// A one-pixel frame inside the rectangle.
bool FrameRectBrush(int y, int x, LGdiDrawContext* context, const LBrush* brush, int width, int height);
// GradientFillGdi of the rectangle: vertical (top to bottom) for GradientRectGdi
// and GradientRectLtrbGdi, horizontal for GradientRectGdiOther.
bool GradientRectGdi(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, int x, int y, int width, int height);
bool GradientRectGdiOther(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, int x, int y, int width,
                          int height);
bool GradientRectLtrbGdi(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, const RECT& rect);
// The window's client rectangle from colour1 at the left (top) to colour2 at
// the right (bottom), drawn on dc; filled with colour1 when GradientFill
// fails. An empty client width (height) draws nothing and answers true.
bool GradientFillClientH(HWND window, HDC dc, COLORREF colour1, COLORREF colour2);
bool GradientFillClientV(HWND window, HDC dc, COLORREF colour1, COLORREF colour2);
// With the selected pen; the end point itself is not drawn.
bool DrawLine(LGdiDrawContext* context, int x1, int y1, int x2, int y2);
// The closed outline (left, top) (right, top) (right, bottom) (left, bottom)
// with the selected pen.
bool DrawPolyline5(LGdiDrawContext* context, int left, int top, int right, int bottom);
// Filled with the brush and outlined with the selected pen.
bool FillTriangle(const LBrush* brush, LGdiDrawContext* context, int x1, int y1, int x2, int y2, int x3, int y3);
bool DrawEllipseWithBrush(const LBrush* brush, LGdiDrawContext* context, int left, int top, int right, int bottom);
// Select a stock pen; answer the object they replaced.
HGDIOBJ SelectWhitePen(LGdiDrawContext* context);
HGDIOBJ SelectBlackPen(LGdiDrawContext* context);

// Texts. The DrawText family answers the drawn text's height, 0 on failure.
bool DrawTextAt(LGdiDrawContext* context, const wchar_t* text, int x, int y);
int DrawTextWrapped(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
int DrawTextWrappedCentred(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
// At x = 0 on a transparent background; the background mode is restored.
int DrawTextWrappedCentredTransparent(LGdiDrawContext* context, const wchar_t* text, int y, int width, int height);
int DrawTextWrappedRight(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
// One line centred both ways.
int DrawTextCentredLine(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
int DrawTextEllipsis(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
int DrawTextEllipsisTransparent(LGdiDrawContext* context, const wchar_t* text, int x, int y, int width, int height);
// Word-wrapped; a word wider than the width is split over several lines
// instead of running past the rectangle.
int DrawTextBreakingWords(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
int DrawTextBreakingWordsCentred(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height);
// The width DrawText needs for the text wrapped to the width (more than the
// width when a word does not fit), with the italic allowance of
// LGdiDrawContext::MeasureTextWidthGdi.
int MeasureWrappedWidthGdi(int width, LGdiDrawContext* context, const wchar_t* text);
// Length of the longest prefix whose wrapped width fits the width, at least 1
// (0 for an empty text); the prefix is copied into result (when not null).
int FitTextPrefix(LGdiDrawContext* context, LString* result, const wchar_t* text, int width);

// Bitmaps, images and icons. False when nothing could be drawn.
// The whole bitmap stretched into the rectangle with halftone sampling.
bool DrawBitmapStretched(LGdiDrawContext* context, HBITMAP bitmap, int x, int y, int width, int height);
// The whole bitmap stretched into the rectangle (LTRB) with the DC's mode.
bool DrawBitmapToRect(HDC dc, HBITMAP bitmap, const RECT& rect);
// A 32-bit bitmap with premultiplied per-pixel alpha blended into the rectangle.
bool DrawBitmapAlpha(LGdiDrawContext* context, HBITMAP bitmap, int x, int y, int width, int height);
// The image at (0, 0), at most maxWidth x maxHeight of it. An image without
// pixels draws nothing (false).
bool DrawImageAtOrigin(LImage& image, LGdiDrawContext* context, int maxWidth, int maxHeight);
// At the icon's own size.
bool DrawIconAt(LGdiDrawContext* context, HICON icon, int x, int y);

// A 32-bit top-down DIB section that stands in for a DC while an area is
// drawn, then is copied to it.
struct LDibBuffer {
  HDC target = nullptr;
  HDC* dcVariable = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  HBITMAP section = nullptr;
  HGDIOBJ previous = nullptr;
};

// Puts a memory DC compatible with dc into *dcVariable (null when it cannot
// be made), with a width x height DIB section selected. False when the DC or
// the section could not be made; EndDibBuffer is still due.
bool BeginDibBuffer(HDC dc, HDC* dcVariable, LDibBuffer* buffer, int x, int y, int width, int height);
// Alpha 255 on every pixel (GDI drawing leaves alpha 0).
bool MakeDibBufferOpaque(LDibBuffer* buffer);
// Copies the buffer to the target at (x, y), frees it and puts the target
// back into the caller's DC variable. False when there was nothing to copy
// or the copy failed.
bool EndDibBuffer(LDibBuffer* buffer);
