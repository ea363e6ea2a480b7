// Small services kept with the composition model: the canvas hint, the list
// of recently used aspect ratios and the style record that text runs apply
// their formatting changes to.
#pragma once

#include <cstdint>

#include "gen/LArray.h"
#include "media/LMediaFormat.h"

class ANComposition;
class ANObject;
class LString;

// The canvas's hint for the object under the pointer (object may be null).
bool MakeCanvasHint(LString* text, ANObject* object, const ANComposition* composition);

// Up to five ratios, most recent first, also kept in the settings section
// "RecentAspectRatiosList" as "AspectRatio0" .. "AspectRatio4" ("%i:%i").
struct ANRecentAspectRatios {
  LRational items[5];
  int count;
};
const ANRecentAspectRatios& GetRecentAspectRatios();
// Clears the list and reads the values in order, stopping at the first one
// that is empty or not a ratio.
void LoadRecentAspectRatios();
// Puts the ratio first (reduced): an equal entry moves to the front, a new
// one pushes the oldest out of a full list; writes the list back.
void AddRecentAspectRatio(LRational ratio);
// a:b equals c:d when a x d = b x c with no zero term on either side, or
// when both sides have a zero term.
bool AspectRatiosEqual(LRational a, LRational b);

// The style of a text run while walking its formatting changes.
struct ANTextRunStyle {
  int32_t fontIndex = 0;
  int32_t sizePixels = 0;
  int32_t color = 0;
  uint8_t bold = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
};
// Kind 0 font index, 1 size in pixels, 2 colour, 3 bold, 4 italic, 5
// underline (stored as 0 or 1); other kinds change nothing.
void ApplyTextStyleChange(ANTextRunStyle* style, int32_t value, int32_t kind);

// The bytes of a resource of the program's own file (of the given type,
// e.g. RT_RCDATA); false with an empty array when there is no such resource.
bool LoadResourceBytes(const wchar_t* type, int id, LArray<uint8_t>* out);
