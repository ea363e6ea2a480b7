// Small drawing routines of the renderer, the canvas and the dialogs: the
// shared round pen style, an inset frame, an ellipse outline, and holders of
// heap-kept GDI objects.
#pragma once

#include <windows.h>

#include "ui/draw/LPenStyle.h"

class LGdiDrawContext;
class LGdiObject;

// One style for the whole process, made on the first call and destroyed at
// exit. Every call sets round start and end caps (2), a round dash cap (1)
// and a round join (2), so text outlines are stroked round whatever an
// earlier caller changed. Call from one thread (the drawing thread).
LPenStyle* GetRoundPenStyle();

// The closed outline (left + 1, top + 1) (right - 2, top + 1)
// (right - 2, bottom - 2) (left + 1, bottom - 2) with a solid one-pixel pen of
// 0x00B8F5 (red 245, green 184, blue 0); the DC's pen is restored. False when
// GDI refuses.
bool DrawInsetFrame(HDC dc, int left, int top, int right, int bottom);

// The one-pixel outline, in colour, of the ellipse in the rectangle from
// (x, y) to (x + width, y + height), each coordinate rounded half away from
// zero; the inside is left as it was. The DC's pen is restored.
bool DrawEllipseOutline(LGdiDrawContext* context, float x, float y, float width, float height, COLORREF colour);

// A GDI object kept on the heap in its holder: deleting the holder deletes
// the object. The replacer deletes the old holder (if any) and stores the new.
void DeleteGdiObjectHolder(LGdiObject* holder);
void ReplaceGdiObjectHolder(LGdiObject** slot, LGdiObject* holder);
