// The height of the caption and menu bands that the custom window frame draws
// inside a window's client area.
#pragma once

class LWindow;

// No window carries the custom caption toolbar yet, so no client area has
// such bands: always 0. Callers that skip the bands already ask here.
inline int GetCaptionToolbarHeight(const LWindow* /*window*/) { return 0; }
