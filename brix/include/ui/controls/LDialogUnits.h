// Dialog units: lengths of dialog layouts given in the units of the window's
// dialog font (4 horizontal units to an average character, 8 vertical units
// to a line), turned into pixels with MapDialogRect on the window concerned.
// Fractional character and line counts are multiplied by 4 and 8 and
// truncated toward zero before the conversion.
#pragma once

#include <windows.h>

// MapDialogRect of a rectangle whose right (bottom) edge is the length; 0
// when the window is not a dialog.
int DlgUnitsToPixelsX(HWND window, int units);
int DlgUnitsToPixelsY(HWND window, int units);
// Characters and lines of the dialog font.
int CharsToPixelsX(HWND window, float characters);
int LinesToPixelsY(HWND window, float lines);
