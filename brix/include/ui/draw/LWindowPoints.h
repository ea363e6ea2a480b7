// Small window and pointer questions of the drawing code.
#pragma once

#include <windows.h>

// GetClassName (at most 260 units) equals the name, ignoring case.
bool IsWindowClass(HWND window, const wchar_t* className);
// The cursor's position on the screen; false when it cannot be read.
bool GetCursorScreenPos(POINT* point);
// Strictly closer than the distance, computed without overflow for any
// integer points.
bool IsWithinDistance(POINT a, POINT b, int distance);
