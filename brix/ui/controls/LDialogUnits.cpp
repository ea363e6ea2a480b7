/*
 * Converts dialog units and character counts to pixels through MapDialogRect, answering 0 on
 * failure.
 */
#include "ui/controls/LDialogUnits.h"

int DlgUnitsToPixelsX(HWND window, int units) {
  RECT r = {0, 0, units, 0};
  if (!window || !MapDialogRect(window, &r)) return 0;
  return r.right;
}

int DlgUnitsToPixelsY(HWND window, int units) {
  RECT r = {0, 0, 0, units};
  if (!window || !MapDialogRect(window, &r)) return 0;
  return r.bottom;
}

// A character is 4 units wide: 2.5 characters make 10 units.
int CharsToPixelsX(HWND window, float characters) { return DlgUnitsToPixelsX(window, int(characters * 4.0f)); }

int LinesToPixelsY(HWND window, float lines) { return DlgUnitsToPixelsY(window, int(lines * 8.0f)); }
