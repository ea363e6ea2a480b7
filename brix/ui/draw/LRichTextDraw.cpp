/*
 * Draws the laid-out runs of a rich text document one by one, each with its own font and colour,
 * at its line's position within the rectangle. It returns how many runs were drawn, and leaves the
 * context with the last run's font.
 */
#include "ui/draw/LRichTextDraw.h"

#include "gen/LRichText.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontSpec.h"

int DrawRichTextRuns(LDrawContext* context, const LRichText& document, const LRichTextLayout& layout,
                     const RECT& rect) {
  const uint32_t length = uint32_t(document.GetLength());
  int drawn = 0;
  for (int i = 0; i < layout.runCount; ++i) {
    const LRichTextRun& run = layout.runs[i];
    if (run.count == 0 || run.start >= length || run.line < 0 || run.line >= layout.lineCount) continue;
    // Subtracting avoids the overflow that start + count could have: length 10, start 8 and count
    // 5 give 2.
    const uint32_t count = run.count < length - run.start ? run.count : length - run.start;
    LFontSpec spec;
    const uint32_t style = run.style & (L_FONT_BOLD | L_FONT_ITALIC | L_FONT_UNDERLINE);
    // 24 half points at scale 1.5 make 18 points.
    spec.Init(L_FONT_UNIT_POINT, document.GetFontName(run.font), float(run.halfPoints) * 0.5f * layout.scale, style,
              1.0f);
    context->SetFont(spec);
    const LBrush brush(COLORREF(document.GetColor(run.colour)));
    const LRichTextLine& line = layout.lines[run.line];
    const LPointF at = {float(rect.left) + line.x + run.x, float(rect.top) + line.y + run.y};
    context->DrawTextRun(document.GetText() + run.start, int(count), at, brush);
    ++drawn;
  }
  return drawn;
}
