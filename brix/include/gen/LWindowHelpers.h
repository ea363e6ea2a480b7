// Small window, GDI and COM helpers shared by the interface and media code.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <unknwn.h>

// Invalidates the rectangle (left, top, width, height) of a window without
// erasing the background.
void InvalidateArea(HWND window, int top, int left, int width, int height);
// True only when IsWindowEnabled answers exactly 1.
bool IsWindowEnabledStrict(HWND window);
// Posts the child report "property paste finished" (WM_APP + 200 + 5006) to
// the window's parent.
void PostChildChanged(HWND window);

// Holder replacers: destroy the object in the holder, then store the new one.
void ReplaceWindow(HWND* holder, HWND window);
void ReplaceGdiObject(HGDIOBJ* holder, HGDIOBJ object);
void ReplaceComObject(IUnknown** holder, IUnknown* object);
void ReplaceGdiplusFont(Gdiplus::GpFont** holder, Gdiplus::GpFont* font);

// Releases the holder's object and creates the filter-mapper object in
// process into it; false (holder null) when it cannot be created.
bool CreateDirectShowFilterMapper(IUnknown** holder);
