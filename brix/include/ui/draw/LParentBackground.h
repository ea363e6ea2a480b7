// Painting a control with its parent's background. Not built yet: until it
// is, the call paints nothing and answers false, so the control keeps
// whatever its own drawing gives.
#pragma once

#include <windows.h>

class LGdiDrawContext;

// Fills the control's client area on the context with what its parent shows
// behind it.
bool FillWithParentBackground(LGdiDrawContext* context, HWND control);
