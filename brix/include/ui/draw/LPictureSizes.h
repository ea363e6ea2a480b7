// Pictures at the size of the display's scaling.
//
// A bitmap picture is stored at its size for 96 dpi under its id, and for
// larger displays (125, 150 and 200 percent) as further bitmaps named
// "B<id>_<height>" (tools/render-pictures.py makes them). The loader takes
// the smallest stored render at least as tall as the picture at the
// screen's dpi, so that a picture is never stretched up where a sharper
// render exists.
#pragma once

#include <windows.h>

// The screen's dots per inch (LOGPIXELSY); 96 when there is no screen.
int ScreenDpi();
// The pixels a picture of `size` pixels at 96 dpi takes at `dpi`.
int ScaledPictureSize(int size, int dpi);
// The height of the render to load for a picture of `size` pixels at 96 dpi
// on a `dpi` display, out of the stored heights (ascending; the first is
// `size` itself): the smallest at least the scaled size, else the largest.
int ChooseRenderHeight(int size, int dpi, const int* stored, int count);
// The bitmap resource `id` as a DIB section at the render for the screen's
// dpi (picture of `size` pixels at 96 dpi); the 96-dpi picture when no
// larger render is stored. Null when the picture is missing.
HBITMAP LoadBitmapForDpi(HMODULE module, int id, int size);
HBITMAP LoadBitmapForDpiAt(HMODULE module, int id, int size, int dpi);

// Glyph icons (the arrows, checks and triangles of the themed controls) are
// stored as icons holding a render for every scaling; a control draws its
// glyph at the glyph's 96-dpi size scaled to the screen and loads the icon
// at that size, which picks the render stored for it.
//
// The pixels a glyph of `size` pixels at 96 dpi is drawn at on this screen.
// The screen's dpi is read once: a running program keeps the dpi it started
// with.
int GlyphPixels(int size);
// The icon resource `id` as a DIB section of `width` x `height` pixels at
// 96 dpi scaled to `dpi` (the render stored at that size, else the nearest
// stretched). Null when the icon is missing.
HICON LoadGlyphIconAt(HMODULE module, int id, int width, int height, int dpi);
HICON LoadGlyphIcon(HMODULE module, int id, int width, int height);
