/*
 * Turns formatted text into one filled outline path whose box starts at (0, 0), optionally frozen
 * at a moment of a letter animation. BuildTextOutline makes a TextLayout for one call; its Run
 * cuts the text into lines at breaks, LayoutTextLine cuts a line into runs at format changes, and
 * LayoutRun draws each run through DrawPiece with either the plain or the Uniscribe outliner. The
 * pen position, the selected font, the change cursor and the letter counts live in the layout and
 * only move forward, so text must be laid out from first to last. Run then stacks and aligns the
 * finished lines.
 */
#include "render/ANTextOutline.h"

#include <usp10.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LRichText.h"
#include "model/ANObjectText.h"
#include "ui/draw/LGraphicsPath.h"

// Decides what the animations count as a letter: whatever is not a tab, line feed, carriage return
// or plain space, so a no-break space (160) counts as one.
bool IsTextSpace(wchar_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Grows from 0 to peak over the first 0.7 of t, then settles to 1; both curves are flat where they
// meet, so there is no jerk. With peak 1.5, t = 0.35 gives u = 0.5 and 1.5 x 0.125 x 2.5 = 0.47, t
// = 0.7 gives 1.5, t = 0.85 gives 1.25 and t = 1 gives 1.
double PopInScale(double t, double peak) {
  const double c = t < 0 ? 0 : (t > 1 ? 1 : t);
  if (c <= 0.7) {
    const double u = c * 1.4285715;
    return peak * u * u * u * (4 - 3 * u);
  }
  const double g = (c - 0.7) * 3.3333333;
  return 1 + (peak - 1) * (1 - g * g * (3 - 2 * g));
}

// Copies text while it fits, one unit being kept for the terminator, and returns how many source
// units were used; written can be larger, as a tab becomes several spaces. The caller passes the
// same column again to go on with the rest.
int FillRunBuffer(const wchar_t* text, int count, wchar_t* buffer, int capacity, int* column, int* written) {
  int out = 0;
  int used = 0;
  const int room = capacity - 1;
  while (used < count) {
    const wchar_t c = text[used];
    if (c == 9) {
      // Spaces up to the next stop, at least one: if stops were 8 apart, column 3 would give 5 and
      // column 8 would give 8.
      const int spaces = AN_TEXT_TAB_STOP - *column % AN_TEXT_TAB_STOP;
      if (out + spaces > room) break;
      for (int i = 0; i < spaces; ++i) buffer[out++] = L' ';
      *column += spaces;
    } else {
      if (out >= room) break;
      buffer[out++] = c;
      ++*column;
    }
    ++used;
  }
  if (capacity > 0) buffer[out < room ? out : (room > 0 ? room : 0)] = 0;
  *written = out;
  return used;
}

// Walks the polyline until the running length reaches the distance. For (0,0), (3,4), (3,14) and
// distance 8, the first segment ends at 5, so t = (8 - 5) / 10 = 0.3 on the second and the point
// is (3, 7), with tangent (0, 1), normal (1, 0) and 90 degrees. Past the end it returns false and
// leaves position untouched.
bool PointAtDistance(const LPointF* points, int count, ANPathPosition* position, float distance) {
  if (!points || count < 2) return false;
  float total = 0;
  for (int i = 1; i < count; ++i) {
    const float dx = points[i].x - points[i - 1].x;
    const float dy = points[i].y - points[i - 1].y;
    const float d = std::sqrt(dx * dx + dy * dy);
    total += d;
    // Repeated points give a segment of no length, which has no direction and would divide by zero
    // below.
    if (total < distance || d <= 0) continue;
    const float t = (distance - (total - d)) / d;
    position->x = points[i - 1].x + t * dx;
    position->y = points[i - 1].y + t * dy;
    position->tangentX = dx / d;
    position->tangentY = dy / d;
    position->normalX = dy / d;
    position->normalY = -dx / d;
    // Directions run from -180 up to, not including, 180.
    const float degrees = std::atan2(dy, dx) * 57.29578f;
    position->degrees = degrees >= 180 ? degrees - 360 : degrees;
    return true;
  }
  return false;
}

namespace {

// Outlines come out with y pointing down.
MAT2 FlipMatrix(double scale) {
  // 16.16 fixed point: the low word is always a positive fraction and the high word is rounded
  // down, so -0.5 becomes value -1 with fract 0x8000.
  auto fixed = [](double v) {
    const long f = std::lround(v * 65536);
    FIXED out;
    out.fract = static_cast<WORD>(f & 0xFFFF);
    out.value = static_cast<short>(f >> 16);
    return out;
  };
  MAT2 m;
  m.eM11 = fixed(scale);
  m.eM12 = fixed(0);
  m.eM21 = fixed(0);
  m.eM22 = fixed(-scale);
  return m;
}

// The format state of a run as the text's changes set it.
struct LTextRunFormat {
  int32_t font = 0;
  int32_t size = 0;
  int32_t colour = 0;
  uint8_t bold = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
};

// A line is drawn with its baseline at y = 0 and its start at x = 0. Its width doubles as the pen
// position while runs are added, and its height is that of its tallest run; Run moves the path
// into place only when all widths are known.
struct TextLine {
  TextLine* next = nullptr;
  LGraphicsPath path;
  float width = 0;
  float height = 0;
};

class TextLayout;
// Lays out one line of the text, from start for length characters, into the
// layout's current line: split into runs at the text's format changes, each
// applied to the layout's format state and font before its run.
void LayoutTextLine(TextLayout& layout, int start, int length);

// Owns the lines, the font and the screen DC, and keeps a reference to the text, which must
// outlive it. The counters and the change cursor are never reset, so one object serves a single
// Run.
class TextLayout {
 public:
  TextLayout(const LRichText& text, const ANTextFont& font, int32_t animation, double v1, double v2, double v3)
      : text_(text),
        animation_(animation) {
    values_[0] = v1;
    values_[1] = v2;
    values_[2] = v3;
    // Zeroing the whole structure keeps the face name terminated after the copy and lets
    // ApplyChangesAt compare fonts byte by byte.
    memset(&logFont_, 0, sizeof logFont_);
    // A negative height asks GDI for the character height without internal leading; a positive one
    // would mean the cell height.
    logFont_.lfHeight = -static_cast<LONG>(font.size);
    logFont_.lfWeight = (font.style & 1) ? FW_BOLD : FW_NORMAL;
    logFont_.lfItalic = (font.style & 2) ? 1 : 0;
    logFont_.lfUnderline = (font.style & AN_TEXT_STYLE_UNDERLINE) ? 1 : 0;
    logFont_.lfCharSet = DEFAULT_CHARSET;
    logFont_.lfOutPrecision = OUT_TT_PRECIS;
    logFont_.lfQuality = ANTIALIASED_QUALITY;
    wcsncpy(logFont_.lfFaceName, font.face, LF_FACESIZE - 1);
    change_ = text.GetChanges();
  }

  ~TextLayout() {
    while (lines_) {
      TextLine* next = lines_->next;
      delete lines_;
      lines_ = next;
    }
    // The old font goes back into the DC first, since a font must not be deleted while it is
    // selected.
    if (dc_) {
      if (previousFont_) SelectObject(dc_, previousFont_);
      ReleaseDC(nullptr, dc_);
    }
    if (font_) DeleteObject(font_);
  }

  bool Run(LGraphicsPath* path, int32_t alignment);

 private:
  bool NewLine();
  void ApplyChangesAt(uint32_t position);
  friend void LayoutTextLine(TextLayout& layout, int start, int length);
  void LayoutRun(const wchar_t* chars, int count);
  float DrawPiece(const wchar_t* chars, int count, float x, const MAT2& matrix, wchar_t follow = 0);
  int Advance(wchar_t c);

  const LRichText& text_;
  int32_t animation_;
  double values_[3];
  LOGFONTW logFont_;
  HFONT font_ = nullptr;
  HGDIOBJ previousFont_ = nullptr;
  HDC dc_ = nullptr;
  LTextRunFormat format_;
  // The next change not yet applied; null once all are.
  const LRichTextChange* change_ = nullptr;
  TextLine* lines_ = nullptr;
  TextLine* line_ = nullptr;
  // Letters passed so far over all runs and lines, set against total_, the letters of the whole
  // text.
  int shown_ = 0;
  int total_ = 0;
  TEXTMETRICW metrics_ = {};
  float lineHeight_ = 0;
  // The unit after the piece in the buffer when a run goes on in the next
  // piece, so that the piece's last letter still kerns with it; 0 otherwise.
  wchar_t follow_ = 0;
};

bool TextLayout::NewLine() {
  TextLine* line = new (std::nothrow) TextLine;
  if (!line) return false;
  if (line_)
    line_->next = line;
  else
    lines_ = line;
  line_ = line;
  return true;
}

// Applies every change up to the position (the walk only moves forward) and
// makes the font again when one of its values changed.
void TextLayout::ApplyChangesAt(uint32_t position) {
  bool changed = false;
  for (; change_ && change_->position <= position; change_ = change_->next) {
    const int32_t v = change_->value;
    switch (change_->kind) {
      case LRT_FONT: format_.font = v; break;
      case LRT_SIZE: format_.size = v; break;
      case LRT_COLOR: format_.colour = v; break;
      case LRT_BOLD: format_.bold = v != 0; break;
      case LRT_ITALIC: format_.italic = v != 0; break;
      case LRT_UNDERLINE: format_.underline = v != 0; break;
      // Continues the outer loop, so a change of another kind is stepped over without marking the
      // font for renewal.
      default: continue;
    }
    changed = true;
  }
  if (!changed) return;
  LOGFONTW wanted = logFont_;
  const wchar_t* face = text_.GetFontName(format_.font);
  // A run without a face or size of its own keeps the object's.
  if (face[0]) {
    memset(wanted.lfFaceName, 0, sizeof wanted.lfFaceName);
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  }
  // The stored size is twice the height: 48 gives -24.
  if (format_.size > 0) wanted.lfHeight = static_cast<LONG>(format_.size * -0.5);
  // Weight, italic and underline come from the format state alone, unlike face and size, which
  // stay as they are when the run names none.
  wanted.lfWeight = format_.bold ? FW_BOLD : FW_NORMAL;
  wanted.lfItalic = format_.italic;
  wanted.lfUnderline = format_.underline;
  // A change of colour alone, for instance, ends here with the current font kept.
  if (memcmp(&wanted, &logFont_, sizeof wanted) == 0 && font_) return;
  HFONT font = CreateFontIndirectW(&wanted);
  if (!font) return;
  logFont_ = wanted;
  // The new font is selected before the old one is deleted. When creation fails, the old font and
  // its description both stay, so they still match.
  SelectObject(dc_, font);
  if (font_) DeleteObject(font_);
  font_ = font;
}

// A letter of a complex script is measured by shaping it into a path that is thrown away; others
// use the plain advance without kerning.
int TextLayout::Advance(wchar_t c) {
  if (ScriptIsComplex(&c, 1, SIC_COMPLEX) == S_OK) {
    LGraphicsPath scratch;
    MAT2 m = FlipMatrix(1);
    return static_cast<int>(AddShapedRunOutline(dc_, &scratch, &c, 1, 0, m));
  }
  return GetGlyphAdvance(dc_, c, 0, nullptr, 0);
}

// One piece of a run at the pen x: its glyphs and bars; the advance.
float TextLayout::DrawPiece(const wchar_t* chars, int count, float x, const MAT2& matrix, wchar_t follow) {
  if (count <= 0) return 0;
  LGraphicsPath& path = line_->path;
  float advance;
  if (ScriptIsComplex(chars, count, SIC_COMPLEX) == S_OK)
    advance = static_cast<float>(AddShapedRunOutline(dc_, &path, chars, count, x, matrix));
  else
    advance = static_cast<float>(AddPlainRunOutline(dc_, &path, chars, count, x, matrix, follow));
  // Uses the metrics LayoutRun read for the current font, so it must have run first. The bars span
  // just this piece, and starting them at minus the ascent puts them on the baseline at y = 0.
  if (metrics_.tmUnderlined || metrics_.tmStruckOut) {
    LTextLineMetrics bars;
    bars.size = metrics_.tmHeight - metrics_.tmInternalLeading;
    bars.ascent = metrics_.tmAscent;
    bars.descent = metrics_.tmDescent;
    bars.underline = metrics_.tmUnderlined != 0;
    bars.strikeout = metrics_.tmStruckOut != 0;
    AddUnderlineStrikeout(bars, &path, advance, LPointF{x, -static_cast<float>(metrics_.tmAscent)}, dc_,
                          IsFirstSubpathPositive(path));
  }
  return advance;
}

void TextLayout::LayoutRun(const wchar_t* chars, int count) {
  if (total_ == 0 || !line_) return;
  GetTextMetricsW(dc_, &metrics_);
  lineHeight_ = static_cast<float>(metrics_.tmAscent + metrics_.tmDescent);
  // Done before the animation is looked at, so a run that draws nothing yet, or an empty one,
  // still gives its line height.
  if (lineHeight_ > line_->height) line_->height = lineHeight_;
  const MAT2 plain = FlipMatrix(1);
  int nonSpace = 0;
  for (int i = 0; i < count; ++i)
    if (!IsTextSpace(chars[i])) ++nonSpace;
  switch (animation_) {
    case AN_TEXT_ANIMATION_NONE:
      line_->width += DrawPiece(chars, count, line_->width, plain, follow_);
      shown_ += nonSpace;
      break;
    case AN_TEXT_ANIMATION_SPACING:
      // The extra space follows the last letter too and so counts in the width used for alignment.
      for (int i = 0; i < count; ++i)
        line_->width += DrawPiece(chars + i, 1, line_->width, plain) + static_cast<float>(values_[0]);
      break;
    case AN_TEXT_ANIMATION_TYPEWRITER: {
      // The fraction comes from project data: one that is not a number or
      // lies outside 0..1 is held to the range before it becomes a count
      // (below 0 draws the whole run, as a negative count always did).
      const double wanted = total_ * values_[0];
      const int target = wanted >= 0 ? static_cast<int>(std::min(wanted, static_cast<double>(total_))) : -1;
      // Letters still to show after earlier runs. With 8 letters at 0.5 the target is 4: a first
      // run of 3 is drawn whole, the next draws 1, and later runs find 0 and add neither outline
      // nor width.
      const int shown = target - shown_;
      if (shown == 0) break;
      int n = count, drawn = nonSpace;
      if (shown > 0 && shown < count) {
        // The shortest prefix holding that many letters.
        n = 0;
        drawn = 0;
        while (n < count && drawn < shown)
          if (!IsTextSpace(chars[n++])) ++drawn;
      }
      line_->width += DrawPiece(chars, n, line_->width, plain, n == count ? follow_ : 0);
      shown_ += drawn;
      break;
    }
    case AN_TEXT_ANIMATION_WAVE: {
      if (count == 0) break;
      const double peak = values_[2];
      const float w1 = static_cast<float>(Advance(chars[0]));
      // The left edge of the first letter at full peak, centred in its cell: width 20 and peak 1.5
      // give -5. The figure has no area, so it widens the box without being visible.
      const float reserveX = static_cast<float>((0.5 - 0.5 * peak) * w1);
      // A figure as tall as the tallest letter grows, so the outline's box
      // does not jump while the wave passes.
      line_->path.StartFigure();
      line_->path.AddLineXY(reserveX, static_cast<float>(-lineHeight_ * peak), reserveX, 0);
      line_->path.CloseFigure();
      // Sets how far the letters' starts lie apart. With 5 letters and values_[1] = 2.5, spread is
      // 1 and n is 4; at values_[0] = 0.5 the first letter has t = 1 and the last t = 0. At
      // values_[0] = 1 the last letter reaches t = 1.
      const double spread = total_ / (2 * values_[1]);
      const double n = total_ <= 1 ? 1 : total_ - 1;
      for (int i = 0; i < count; ++i) {
        const double t = (n - shown_ * spread) / n + (spread + 1) * values_[0] - 1;
        if (!IsTextSpace(chars[i])) ++shown_;
        const double s = PopInScale(t, peak);
        const float w = static_cast<float>(Advance(chars[i]));
        // Centred in its cell; a letter scaled to nothing has no outline.
        if (s > 1.0 / 65536)
          DrawPiece(chars + i, 1, line_->width + static_cast<float>((0.5 - 0.5 * s) * w), FlipMatrix(s));
        // The pen moves by the full-size advance whatever the scale, so letters grow in place
        // without pushing their neighbours.
        line_->width += w;
      }
      break;
    }
    default: break;
  }
}

void LayoutTextLine(TextLayout& layout, int start, int length) {
  const wchar_t* text = layout.text_.GetText();
  wchar_t buffer[AN_TEXT_RUN_UNITS];
  int runStart = start;
  const int end = start + length;
  auto layoutRun = [&](int from, int to, bool always) {
    // Columns count from the start of the run, so tab stops begin anew after a format change.
    int column = 0;
    // A run longer than the buffer is laid out piece by piece, the pen and
    // the tab stops going on from one piece to the next.
    do {
      int written = 0;
      const int used = FillRunBuffer(text + from, to - from, buffer, AN_TEXT_RUN_UNITS, &column, &written);
      // A tab is never cut short, so the next piece starts with its first space.
      layout.follow_ = from + used < to ? (text[from + used] == 9 ? L' ' : text[from + used]) : 0;
      if (written > 0 || always) layout.LayoutRun(buffer, written);
      layout.follow_ = 0;
      from += used;
      // Nothing was taken, as with an empty run, so going on would loop for ever.
      if (used == 0) break;
    } while (from < to);
  };
  for (int i = start; i < end; ++i) {
    // The run so far must be drawn before the change replaces the font. Changes at 0 and 4 in a
    // line of 10 give the runs 0 to 4 and 4 to 10.
    if (layout.change_ && layout.change_->position <= static_cast<uint32_t>(i)) {
      if (i > runStart) layoutRun(runStart, i, false);
      runStart = i;
      layout.ApplyChangesAt(static_cast<uint32_t>(i));
    }
  }
  // Also called for an empty line, so that a blank line gets the height of the current font.
  layoutRun(runStart, end, true);
}

// Returns false when a GDI object or a line cannot be made, or when no outline results, as for
// text of spaces alone. Points already in path count in the final box and move with it.
bool TextLayout::Run(LGraphicsPath* path, int32_t alignment) {
  font_ = CreateFontIndirectW(&logFont_);
  if (!font_) return false;
  path->SetFillMode(true);
  dc_ = GetDC(nullptr);
  if (!dc_) return false;
  previousFont_ = SelectObject(dc_, font_);
  const wchar_t* text = text_.GetText();
  const int length = text_.GetLength();
  int end = 0;
  while (end < length && text[end]) ++end;
  // Counted over the whole text before any layout, because the animations place each letter
  // relative to the total.
  for (int i = 0; i < end; ++i)
    if (!IsTextSpace(text[i])) ++total_;
  if (!NewLine()) return false;
  int start = 0, count = 0;
  bool afterBreak = false;
  wchar_t lastBreak = 0;
  float widest = 0;
  for (int i = 0; i < end; ++i) {
    const wchar_t c = text[i];
    if (c != 13 && c != 10) {
      ++count;
      // After a break start still points at the break itself; the first ordinary character moves
      // it to the new line.
      if (text[start] == 13 || text[start] == 10) {
        start = i;
        count = 1;
      }
      afterBreak = false;
      continue;
    }
    // CR LF and LF CR are one break.
    if (!(afterBreak && c != lastBreak)) {
      LayoutTextLine(*this, start, count);
      if (line_->width > widest) widest = line_->width;
      lastBreak = c;
      start = i;
      count = 0;
      afterBreak = true;
      if (!NewLine()) return false;
    }
    // Break characters belong to no line, so changes on them are applied here, in time for a blank
    // line that follows to take its height from the right font.
    ApplyChangesAt(static_cast<uint32_t>(i));
  }
  // After a final break the last line stays empty with height 0, so it adds nothing.
  if (!afterBreak && count > 0) {
    LayoutTextLine(*this, start, count);
    if (line_->width > widest) widest = line_->width;
  }
  float y = 0;
  for (TextLine* line = lines_; line; line = line->next) {
    const float x = alignment == 1 ? (widest - line->width) / 2 : (alignment == 2 ? widest - line->width : 0);
    // Added before the test for points, so blank lines keep their room. Heights of 30 and 40 put
    // the baselines at 30 and 70.
    y += line->height;
    if (line->path.GetPointCount() == 0) continue;
    line->path.Translate(x, y);
    path->AddPath(line->path, false);
  }
  if (path->GetPointCount() == 0) return false;
  const LRectF box = path->GetFlatBounds();
  // Moves the top-left corner of the outline's box to (0, 0), so side bearings and the space above
  // the letters vanish.
  path->Translate(-box.left, -box.top);
  return path->GetLastStatus() == 0;
}

}  // namespace

// Returns the advance in unscaled units: the matrix sizes the glyphs but not their spacing. A null
// character or a glyph that fails ends the run, and the advance covers those before it.
int AddPlainRunOutline(HDC dc, LGraphicsPath* path, const wchar_t* chars, int count, float x, const MAT2& matrix,
                       wchar_t follow) {
  // One character alone has no pair to kern with (the animations draw letter by letter).
  int pairCount = count > 1 || follow ? static_cast<int>(GetKerningPairsW(dc, 0, nullptr)) : 0;
  // The first call only asks for the number of pairs. When memory runs out the run is drawn
  // without kerning.
  KERNINGPAIR* pairs = pairCount > 0 ? new (std::nothrow) KERNINGPAIR[pairCount] : nullptr;
  if (pairs) pairCount = static_cast<int>(GetKerningPairsW(dc, static_cast<DWORD>(pairCount), pairs));
  if (!pairs) pairCount = 0;
  int advance = 0;
  for (int i = 0; i < count && chars[i]; ++i) {
    const wchar_t c = chars[i];
    if (c == 13 || c == 10) continue;
    if (!AddGlyphOutline(dc, c, path, x + advance, 0, matrix, GGO_NATIVE | GGO_UNHINTED)) break;
    const wchar_t next = i + 1 < count ? chars[i + 1] : follow;
    advance += GetGlyphAdvance(dc, c, next, pairs, pairCount);
  }
  delete[] pairs;
  return advance;
}

// Uniscribe splits the run into items, then turns each into glyph indices with advances and
// offsets. A failure keeps the outlines already added and returns the advance up to there.
int AddShapedRunOutline(HDC dc, LGraphicsPath* path, const wchar_t* chars, int count, float x, const MAT2& matrix) {
  if (count <= 0) return 0;
  SCRIPT_DIGITSUBSTITUTE substitute;
  SCRIPT_CONTROL control = {};
  SCRIPT_STATE state = {};
  if (ScriptRecordDigitSubstitution(LOCALE_USER_DEFAULT, &substitute) == S_OK)
    ScriptApplyDigitSubstitution(&substitute, &control, &state);
  const int room = 2 * count + 16;
  // One entry more than the limit passed to ScriptItemize, for the closing item it appends.
  SCRIPT_ITEM* items = new (std::nothrow) SCRIPT_ITEM[room + 1];
  BYTE* levels = new (std::nothrow) BYTE[room];
  int* order = new (std::nothrow) int[room];
  WORD* glyphs = new (std::nothrow) WORD[room];
  WORD* clusters = new (std::nothrow) WORD[count];
  SCRIPT_VISATTR* visual = new (std::nothrow) SCRIPT_VISATTR[room];
  int* advances = new (std::nothrow) int[room];
  GOFFSET* offsets = new (std::nothrow) GOFFSET[room];
  int total = 0;
  int itemCount = 0;
  if (items && levels && order && glyphs && clusters && visual && advances && offsets &&
      ScriptItemize(chars, count, room, &control, &state, items, &itemCount) == S_OK) {
    // The closing item marks the end, so each length is the next start minus its own: items at 0
    // and 6 of 10 characters are 6 and 4 long.
    items[itemCount].iCharPos = count;
    for (int i = 0; i < itemCount; ++i) levels[i] = static_cast<BYTE>(items[i].a.s.uBidiLevel);
    ScriptLayout(itemCount, levels, nullptr, order);
    SCRIPT_CACHE cache = nullptr;
    bool stop = false;
    for (int k = 0; k < itemCount && !stop; ++k) {
      SCRIPT_ITEM& item = items[order[k]];
      const int from = item.iCharPos, length = items[order[k] + 1].iCharPos - from;
      int glyphCount = 0;
      ABC abc;
      if (ScriptShape(dc, &cache, chars + from, length, room, &item.a, glyphs, clusters, visual, &glyphCount) != S_OK ||
          ScriptPlace(dc, &cache, glyphs, glyphCount, visual, &item.a, advances, offsets, &abc) != S_OK)
        break;
      for (int g = 0; g < glyphCount; ++g) {
        // ScriptShape returns glyph indices, not characters, hence GGO_GLYPH_INDEX.
        if (!AddGlyphOutline(dc, glyphs[g], path, x + offsets[g].du + total, static_cast<float>(offsets[g].dv), matrix,
                             GGO_GLYPH_INDEX | GGO_NATIVE | GGO_UNHINTED)) {
          stop = true;
          break;
        }
        total += advances[g];
      }
    }
    ScriptFreeCache(&cache);
  }
  delete[] items;
  delete[] levels;
  delete[] order;
  delete[] glyphs;
  delete[] clusters;
  delete[] visual;
  delete[] advances;
  delete[] offsets;
  return total;
}

// What the values mean depends on the animation: value1 is the extra spacing, the fraction typed
// or the wave's progress; value2 and value3 are read by the wave alone, as the divisor of its
// spread, which must not be 0, and its peak scale.
bool BuildTextOutline(const LRichText& text, LGraphicsPath* path, const ANTextFont& font, int32_t alignment,
                      int32_t animation, double value1, double value2, double value3) {
  if (!path) return false;
  TextLayout layout(text, font, animation, value1, value2, value3);
  return layout.Run(path, alignment);
}
