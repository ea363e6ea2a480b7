// The two-colour checkerboard behind transparent thumbnails and previews,
// drawn on a plain GDI context (the same cells as
// LDrawContext::FillCheckerboard).
#pragma once

#include <windows.h>

class LGdiDrawContext;

// Fills (0, 0, width, height) with colour a, then every cell (row r, column
// c) with r + c even with colour b, each cell cut at the right and bottom
// edges. A cell size below 1 fills colour a alone.
void FillCheckerboardGdi(LGdiDrawContext* context, int width, int height, int cell, COLORREF a, COLORREF b);
