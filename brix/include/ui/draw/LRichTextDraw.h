// Drawing styled text (LRichText) whose runs a layout has already placed.
#pragma once

#include <windows.h>

#include <cstdint>

class LDrawContext;
class LRichText;

// One run of a laid-out document: a range of its text in one font, size,
// style and colour, placed relative to its line.
struct LRichTextRun {
  uint32_t start = 0;      // first unit in the document's text
  uint32_t count = 0;      // units
  int32_t line = 0;        // index into the layout's lines
  float x = 0, y = 0;      // offset from the line's origin
  int32_t font = 0;        // index into the document's font table
  int32_t halfPoints = 0;  // size in half points
  int32_t colour = 0;      // index into the document's colour table
  uint32_t style = 0;      // L_FONT_BOLD, L_FONT_ITALIC, L_FONT_UNDERLINE
};

// A line's offset from the drawing rectangle's top left corner.
struct LRichTextLine {
  float x = 0, y = 0;
};

struct LRichTextLayout {
  const LRichTextRun* runs = nullptr;
  int runCount = 0;
  const LRichTextLine* lines = nullptr;
  int lineCount = 0;
  float scale = 1.0f;  // sizes are multiplied by it
};

// Draws each run whose range is not empty and starts inside the text (cut at
// the text's end) in its font at half its size in points times the layout's
// scale, in its colour, at the rectangle's origin plus its line's and its own
// offsets. Runs of a line the layout does not have are left out. Answers the
// number of runs drawn.
int DrawRichTextRuns(LDrawContext* context, const LRichText& document, const LRichTextLayout& layout, const RECT& rect);
