// The fill tool: a shape takes the fill of the drawing-tool settings;
// other kinds are refused with the notification the main window shows.
// Kept apart from the canvas window so that a table can check every kind.
#pragma once

#include <windows.h>

#include "canvas/ANDrawingToolSettings.h"

class ANObject;

// The notification the canvas sends after the fill: 5006 (1, the fill
// colour or gradient property set, or 0) after a shape's fill changed,
// 5054 (the text) for an image or a video, 5032 (the kind's name) for any
// other kind; code 0 for no object.
struct ANFillOutcome {
  UINT code = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

extern const wchar_t kFillImageMessage[];

// A shape's fill kind becomes the settings' kind. Solid (0): the static
// fill colour becomes the settings' colour and the static opacity the
// settings' opacity; gradient (1): the static fill gradient and the
// opacity; any other kind changes the fill kind alone. Keys on those
// properties stay and still govern the picture. Other kinds change nothing.
ANFillOutcome ApplyFill(ANObject* object, const ANDrawingToolSettings& settings);
