/*
 * Breaks a formatted text into lines and segments, draws them, answers hit and caret queries, and
 * edits the text. The characters and their format changes live in document_; Layout walks them
 * with the format in force, asks the measurer for sizes and fills segments_ and lines_, which
 * drawing and queries then read. Edits alter document_ and leave those arrays stale, so Layout
 * must run again before positions are asked for; Draw runs it itself. Layout also works out which
 * vertical band changed, comparing old and new lines when a single text edit was noted since the
 * last pass.
 */
#include "ui/text/LTextLayout.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"

namespace {

constexpr int kAttributeKinds = 6;  // face, size, colour, bold, italic, underline

// An unlisted kind reads as underline here, whereas SetRunValue ignores it; callers pass only
// kinds below kAttributeKinds.
int32_t RunValue(const LTextRunFormat& run, int kind) {
  switch (kind) {
    case LRT_FONT: return run.face;
    case LRT_SIZE: return run.halfPoints;
    case LRT_COLOR: return run.colour;
    case LRT_BOLD: return run.bold;
    case LRT_ITALIC: return run.italic;
    default: return run.underline;
  }
}

// An unlisted kind leaves the run as it was, so changes the layout does not draw can be replayed
// harmlessly.
void SetRunValue(LTextRunFormat* run, int kind, int32_t value) {
  switch (kind) {
    case LRT_FONT: run->face = value; break;
    case LRT_SIZE: run->halfPoints = value; break;
    case LRT_COLOR: run->colour = value; break;
    case LRT_BOLD: run->bold = value; break;
    case LRT_ITALIC: run->italic = value; break;
    case LRT_UNDERLINE: run->underline = value; break;
    default: break;
  }
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Compound finals (index in the final table) split by the next initial.
struct LTextLayoutHangulRow {
  int initial;
  int final;
  // Subtracted from the syllable's code to leave the first consonant of the compound final: {9, 3,
  // 2} takes final 3 to final 1.
  int decrease;
};
constexpr LTextLayoutHangulRow kHangulRows[] = {
    {9, 3, 2},  {12, 5, 1},  {18, 6, 2},  {0, 9, 1},   {6, 10, 2}, {7, 11, 3},
    {9, 12, 4}, {16, 13, 5}, {17, 14, 6}, {18, 15, 7}, {9, 18, 1},
};

}  // namespace

// Takes the second consonant off the previous syllable's compound final when the inserted syllable
// begins with it; otherwise previous comes back unchanged. Each initial spans 588 codes (21 vowels
// by 28 finals). For 0xAC03 followed by 0xC0AC, final is 3 and initial is 5292 / 588 = 9, so the
// first row applies and the result is 0xAC01.
wchar_t ComposeHangulSyllable(wchar_t previous, wchar_t inserted) {
  if (previous < 0xAC00 || inserted < 0xAC00 || previous > 0xD7A3 || inserted > 0xD7A3) return previous;
  const int initial = (inserted - 0xAC00) / 588;
  const int final = ((previous - 0xAC00) % 588) % 28;
  for (const LTextLayoutHangulRow& row : kHangulRows)
    if (row.initial == initial && row.final == final) return wchar_t(previous - row.decrease);
  return previous;
}

// ---------------------------------------------------------------------------
// Layout

LTextLayout::LTextLayout() {
  // Entry 0 of the font and colour tables must exist: it is the fallback when a font or colour
  // cannot be added.
  document_.SetFontName(0, L"Arial");
  document_.SetColor(0, 0x000000);
  // Position 0 carries one change of each drawn kind. ReplaceText keeps them there by clearing and
  // shifting from position 1 on.
  for (int kind = 0; kind < kAttributeKinds; ++kind) document_.InsertChange(0, kind, RunValue(LTextRunFormat(), kind));
}

LTextLayout::~LTextLayout() {
  delete[] segments_;
  delete[] lines_;
}

// A measurer set from outside is borrowed: the destructor does not free it, so it must stay alive
// while the layout uses it.
LTextMeasurer* LTextLayout::Measurer() const { return measurer_ ? measurer_ : LGdiplusTextMeasurer::Shared(); }

// Sizes are kept in half points, so 25 at scale 2 gives 25 * 0.5 * 2 = 25 points. Measuring and
// drawing both take their font from here, which keeps them in step.
LFontSpec LTextLayout::FontOf(const LTextRunFormat& run) const {
  LFontSpec spec;
  uint32_t style = 0;
  if (run.bold) style |= L_FONT_BOLD;
  if (run.italic) style |= L_FONT_ITALIC;
  if (run.underline) style |= L_FONT_UNDERLINE;
  spec.Init(L_FONT_UNIT_POINT, document_.GetFontName(run.face), float(run.halfPoints) * 0.5f * scale, style, 1.0f);
  return spec;
}

// Replays the changes up to and including position, the last one of each kind winning. Stopping at
// the first later change relies on the list being sorted by position.
LTextRunFormat LTextLayout::RunFormatAt(int position) const {
  LTextRunFormat run;
  for (const LRichTextChange* c = document_.GetChanges(); c; c = c->next) {
    if (int64_t(c->position) > int64_t(position)) break;
    SetRunValue(&run, c->kind, c->value);
  }
  return run;
}

// Gives 2 for a surrogate pair, 1 for another character or an unpaired half, and 0 outside the
// text. Loops that step by it move on as long as their index is inside the text.
int LTextLayout::CharUnits(int index) const {
  const int length = Length();
  if (index < 0 || index >= length) return 0;
  const wchar_t* text = Text();
  return IsHighSurrogate(text[index]) && index + 1 < length && IsLowSurrogate(text[index + 1]) ? 2 : 1;
}

// The result is negative when the line is wider than the width: a line of 120 centred in 100
// starts at -10.
float LTextLayout::AlignOffset(float width, float lineWidth) const {
  if (align == 1) return (width - lineWidth) / 2;
  if (align == 2) return width - lineWidth;
  return 0;
}

// Growing replaces the array, so pointers into segments_ do not outlive a call. On a failed
// allocation the old segments stay and null is returned.
LTextSegment* LTextLayout::AddSegment() {
  if (segmentCount_ >= segmentCapacity_) {
    int room = segmentCapacity_ ? segmentCapacity_ * 2 : 16;
    LTextSegment* grown = new (std::nothrow) LTextSegment[room];
    if (!grown) return nullptr;
    for (int i = 0; i < segmentCount_; ++i) grown[i] = segments_[i];
    delete[] segments_;
    segments_ = grown;
    segmentCapacity_ = room;
  }
  LTextSegment* s = &segments_[segmentCount_++];
  *s = LTextSegment();
  return s;
}

// A failed allocation leaves the capacity as it was, so callers must check lineCapacity_ before
// they write a line.
void LTextLayout::EnsureLines(int count) {
  if (count <= lineCapacity_) return;
  int room = lineCapacity_ ? lineCapacity_ * 2 : 8;
  if (room < count) room = count;
  LTextLine* grown = new (std::nothrow) LTextLine[room];
  if (!grown) return;
  for (int i = 0; i < lineCount_; ++i) grown[i] = lines_[i];
  delete[] lines_;
  lines_ = grown;
  lineCapacity_ = room;
}

// Needs only the last line's bottom, so a new height takes no new line breaking. Text taller than
// the box starts above it: a bottom of 140 centred in 100 gives -20.
void LTextLayout::PlaceVertically(float height) {
  const float bottom = lineCount_ > 0 ? lines_[lineCount_ - 1].bottom : 0;
  if (lineAlign == 1)
    verticalOffset_ = (height - bottom) / 2;
  else if (lineAlign == 2)
    verticalOffset_ = height - bottom;
  else
    verticalOffset_ = 0;
}

// Gives an empty text one line without segments, as high as the font at position 0, so that
// GetCaretPos has an xOffset to read.
void LTextLayout::LayoutEmpty(float width) {
  LTextMeasurer* measurer = Measurer();
  current_ = RunFormatAt(0);
  const LFontSpec font = FontOf(current_);
  const float ascent = measurer->FontAscent(font);
  const float descent = measurer->FontDescent(font);
  segmentCount_ = 0;
  lineCount_ = 0;
  EnsureLines(1);
  if (lineCapacity_ < 1) return;
  LTextLine& line = lines_[0];
  line = LTextLine();
  line.ascent = ascent;
  line.bottom = ascent + descent;
  line.xOffset = AlignOffset(width, 0);
  lineCount_ = 1;
}

// A line's place in the text and on the page, kept from one pass to the next.
struct LTextLayout::LineSpan {
  // Text range from the first segment's start to the last segment's end; both are 0 for a line
  // without segments.
  int start, end;
  float width, bottom, xOffset;
};

// The running state of one layout pass.
struct LTextLayout::Pass {
  LTextLayout* layout;
  float width;
  float x = 0;       // current line width
  float y = 0;       // current line top
  float ascent = 0;  // current line ascent
  float height = 0;  // current line height
  // Equals segmentCount_ while the current line has no closed segment yet.
  int firstSegment = 0;
  int segStart = 0;  // the open segment's first index
  float segX = 0;
  // Ascent of the font in force, not of the line. Close stores it so that Draw can set mixed sizes
  // on one baseline.
  float fontAscent = 0;
  // The remembered word break of the current line.
  bool hasBreak = false;
  int breakIndex = 0;
  // The line's totals as they stood at the break. They are written when the line is cut there, so
  // that a taller word carried down does not heighten the line it left.
  float breakX = 0, breakAscent = 0, breakHeight = 0;
  int breakSegment = 0;
  // Greatest character height after the break, which becomes the starting height of the next line
  // when that text is carried down.
  float heightSinceBreak = 0;

  // Closes the open segment at end (when it holds characters, or always).
  void Close(int end, bool evenEmpty) {
    if (end <= segStart && !evenEmpty) return;
    LTextSegment* s = layout->AddSegment();
    if (!s) return;
    s->format = layout->current_;
    s->start = segStart;
    s->end = end;
    s->x = segX;
    s->y = y;
    s->ascent = fontAscent;
    s->line = layout->lineCount_;
    // The next segment opens at the line width reached so far, so Close must run after x includes
    // the segment's last character and before it includes the next one.
    segStart = end;
    segX = x;
  }

  // The totals are parameters because a line may end at an earlier break. Its segments must be
  // closed first: raising lineCount_ here gives later ones the next line's number.
  void WriteLine(float lineWidth, float lineAscent, float lineHeight, int lastSegment) {
    layout->EnsureLines(layout->lineCount_ + 1);
    if (layout->lineCount_ >= layout->lineCapacity_) return;
    LTextLine& line = layout->lines_[layout->lineCount_++];
    line.width = lineWidth;
    line.bottom = y + lineHeight;
    line.ascent = lineAscent;
    line.xOffset = layout->AlignOffset(width, lineWidth);
    line.firstSegment = firstSegment;
    line.lastSegment = lastSegment;
  }

  // Leaves y to the caller, which adds the finished line's height. The ascent starts from the open
  // font because a line can begin in the middle of a span.
  void StartLine(int at) {
    x = 0;
    ascent = fontAscent;
    height = 0;
    hasBreak = false;
    heightSinceBreak = 0;
    firstSegment = layout->segmentCount_;
    segStart = at;
    segX = 0;
  }
};

// An empty text gets one bare line, an unchanged text at nearly the same width is only placed
// vertically, and anything else is broken into lines afresh. Each path also settles the changed
// band, so GetChangedBand speaks of the latest call.
void LTextLayout::Layout(float width, float height) {
  // A negative or NaN width (a window not sized yet, a bad division) is no
  // width: every character takes a line of its own, as one wider than the
  // width does. The line loop only moves on when its first character fits.
  if (!(width >= 0)) width = 0;
  const int length = Length();
  if (length == 0) {
    LayoutEmpty(width);
    lastWidth_ = width;
    PlaceVertically(height);
    dirty_ = false;
    wholeChanged_ = true;
    FindChangedBand(nullptr, 0, 0, 0);
    return;
  }
  // lastWidth_ stays as it was on this path, so small width changes add up until they pass the
  // threshold.
  if (!dirty_ && std::fabs(width - lastWidth_) < 0.125f * scale) {
    const float offset = verticalOffset_;
    PlaceVertically(height);
    // A new height can move centred or bottom-aligned text although its lines stay the same.
    if (offset != verticalOffset_) {
      wholeChanged_ = true;
      FindChangedBand(nullptr, 0, 0, 0);
    } else {
      // An empty band makes GetChangedBand return false.
      changedBottom_ = changedTop_;
    }
    return;
  }
  if (std::fabs(width - lastWidth_) >= 0.125f * scale) wholeChanged_ = true;
  // The lines as they were, to tell which ones this pass changes.
  std::vector<LineSpan> before;
  const float beforeOffset = verticalOffset_;
  const float beforeBottom = lineCount_ > 0 ? lines_[lineCount_ - 1].bottom : 0;
  // Must come before the counts are reset, because the pass refills the same arrays. Without a
  // single noted edit the whole text is reported and no copy is needed.
  if (!wholeChanged_ && editNoted_) {
    before.resize(size_t(lineCount_));
    for (int i = 0; i < lineCount_; ++i) {
      const LTextLine& line = lines_[i];
      const bool hasSegments = line.firstSegment <= line.lastSegment && line.lastSegment < segmentCount_;
      before[size_t(i)] = {hasSegments ? segments_[line.firstSegment].start : 0,
                           hasSegments ? segments_[line.lastSegment].end : 0, line.width, line.bottom, line.xOffset};
    }
  }
  lastWidth_ = width;
  LTextMeasurer* measurer = Measurer();
  const wchar_t* text = Text();
  segmentCount_ = 0;
  lineCount_ = 0;
  current_ = LTextRunFormat();

  Pass pass{this, width};
  LFontSpec font;
  const LRichTextChange* change = document_.GetChanges();
  int pos = 0;
  bool endedWithFeed = false;
  while (pos < length) {
    // Changes at the same position take effect together and open one span.
    while (change && int64_t(change->position) <= pos) {
      SetRunValue(&current_, change->kind, change->value);
      change = change->next;
    }
    // Changes of kinds the layout does not draw do not split spans.
    while (change && change->kind >= kAttributeKinds) change = change->next;
    // The next change now lies past pos, so the span holds at least one character and the outer
    // loop moves on. Changes at or past the text end cut nothing.
    const int spanEnd = change && int64_t(change->position) < length ? int(change->position) : length;
    font = FontOf(current_);
    pass.fontAscent = measurer->FontAscent(font);
    // The ascent is only raised, so a smaller font later in the line does not lift the baseline a
    // larger one set.
    if (pass.fontAscent > pass.ascent) pass.ascent = pass.fontAscent;
    pass.segStart = pos;
    pass.segX = pass.x;

    int i = pos;
    while (i < spanEnd) {
      const wchar_t c = text[i];
      const int units = CharUnits(i);
      float w = 0, h = 0;
      if (c == L'\n') {
        // A line feed ends its line and belongs to no segment; an empty line
        // takes the height of its font.
        if (pass.height == 0) {
          measurer->MeasureChar(font, L" ", 1, &w, &h);
          pass.height = h;
        }
        // An empty segment is forced only when the line has none yet; through it GetSegmentAt can
        // find an empty line for the caret.
        pass.Close(i, pass.firstSegment == segmentCount_);
        pass.WriteLine(pass.x, pass.ascent, pass.height, segmentCount_ - 1);
        pass.y += pass.height;
        pass.StartLine(i + 1);
        ++i;
        endedWithFeed = i == length;
        continue;
      }
      measurer->MeasureChar(font, text + i, units, &w, &h);
      // The first character of a line is taken however wide it is, or the loop would stand still.
      // With characters 10 wide, a width of 25 takes two to a line and a width of 5 takes one.
      const bool fits = pass.x + (pass.x == 0 ? 0 : w) <= width;
      if (fits) {
        if (h > pass.height) pass.height = h;
        if (h > pass.heightSinceBreak) pass.heightSinceBreak = h;
        pass.x += w;
        const int next = i + units;
        // The break falls after the last of several spaces, so spaces stay at the end of the line
        // they follow. Closing the segment here lets whole segments move down later.
        if (c == L' ' && next < length && text[next] != L' ' && text[next] != L'\n') {
          pass.Close(next, false);
          pass.hasBreak = true;
          pass.breakIndex = next;
          pass.breakX = pass.x;
          pass.breakAscent = pass.ascent;
          pass.breakHeight = pass.height;
          // Index of the first segment that will follow the break; it does not exist yet.
          pass.breakSegment = segmentCount_;
          pass.heightSinceBreak = 0;
        }
        i = next;
        continue;
      }
      // With characters 10 wide, "aa bbb" at width 50 has its break at index 3 and breakX 30. The
      // last b would reach 60, so the line is written 30 wide, "bb" moves from x 30 to 0, and the
      // next line goes on at x 20. When the break is at i itself nothing needs carrying, and the
      // plain cut below serves.
      if (pass.hasBreak && pass.breakIndex != i) {
        // The line ends at the word break; what follows it moves down.
        pass.Close(i, false);
        pass.WriteLine(pass.breakX, pass.breakAscent, pass.breakHeight, pass.breakSegment - 1);
        const float lineHeight = pass.breakHeight;
        const float carriedHeight = pass.heightSinceBreak;
        float carriedAscent = pass.fontAscent;
        // These segments were closed with the old line's number and position, so both are moved to
        // the next line.
        for (int s = pass.breakSegment; s < segmentCount_; ++s) {
          LTextSegment& moved = segments_[s];
          moved.x -= pass.breakX;
          moved.y += lineHeight;
          moved.line += 1;
          if (moved.ascent > carriedAscent) carriedAscent = moved.ascent;
        }
        const float carriedX = pass.x - pass.breakX;
        pass.y += lineHeight;
        pass.StartLine(i);
        // StartLine has just pointed past the carried segments; they belong to the new line, so
        // its first segment is set back to them.
        pass.firstSegment = pass.breakSegment;
        pass.x = carriedX;
        pass.segX = carriedX;
        pass.ascent = carriedAscent;
        pass.height = carriedHeight;
        continue;  // the current character is taken again
      }
      // The line ends before the current character.
      pass.Close(i, false);
      pass.WriteLine(pass.x, pass.ascent, pass.height, segmentCount_ - 1);
      pass.y += pass.height;
      pass.StartLine(i);
    }
    // A format change closes the segment too, so each segment has a single format.
    pass.Close(spanEnd, false);
    pos = spanEnd;
  }
  if (endedWithFeed) {
    // One more, empty line at the text end, so that the caret can stand on
    // it, in the format of the previous line's last segment.
    const LTextLine& before = lines_[lineCount_ - 1];
    // The height is the distance between neighbouring bottoms; the first line's top is 0.
    const float beforeHeight = before.bottom - (lineCount_ > 1 ? lines_[lineCount_ - 2].bottom : 0);
    if (before.lastSegment >= 0 && before.lastSegment < segmentCount_) current_ = segments_[before.lastSegment].format;
    pass.fontAscent = before.ascent;
    pass.segStart = length;
    pass.segX = 0;
    pass.Close(length, true);
    pass.WriteLine(0, before.ascent, beforeHeight, segmentCount_ - 1);
  } else {
    pass.WriteLine(pass.x, pass.ascent, pass.height, segmentCount_ - 1);
  }
  PlaceVertically(height);
  dirty_ = false;
  FindChangedBand(before.empty() ? nullptr : before.data(), int(before.size()), beforeBottom, beforeOffset);
}

void LTextLayout::Draw(LDrawContext* context, const RECT& rect) {
  // Costs little when text and width are unchanged, as the lines are then kept.
  Layout(float(rect.right - rect.left), float(rect.bottom - rect.top));
  if (Length() == 0) return;
  const wchar_t* text = Text();
  // Neighbouring segments mostly share their format (a span is cut at every
  // word): the font and brush are made again only when it changes.
  LTextRunFormat drawn;
  bool hasFont = false;
  COLORREF colour = COLORREF(document_.GetColor(0));
  LBrush* brush = nullptr;
  // Lines wholly outside what the context can show draw nothing: they are
  // passed over (a long text in a small window draws its visible part).
  float visibleTop = -1e30f, visibleBottom = 1e30f;
  Gdiplus::RectF visible;
  // Without a graphics object, or when the query fails, the wide bounds stay and no line is passed
  // over.
  if (context->Graphics() &&
      Gdiplus::DllExports::GdipGetVisibleClipBounds(context->Graphics(), &visible) == Gdiplus::Ok) {
    visibleTop = visible.Y;
    visibleBottom = visible.Y + visible.Height;
  }
  const float textTop = float(rect.top) + verticalOffset_;
  for (int i = 0; i < segmentCount_; ++i) {
    const LTextSegment& s = segments_[i];
    // Skips the empty segments kept for the caret and those whose line could not be stored.
    if (s.end <= s.start || s.line < 0 || s.line >= lineCount_) continue;
    const LTextLine& line = lines_[s.line];
    // A margin of a line's height keeps glyphs that reach past their line.
    const float lineHeight = line.bottom - s.y;
    if (textTop + line.bottom + lineHeight < visibleTop || textTop + s.y - lineHeight > visibleBottom) continue;
    if (!hasFont || !(drawn == s.format)) {
      context->SetFont(FontOf(s.format));
      drawn = s.format;
      hasFont = true;
    }
    const COLORREF wanted = COLORREF(document_.GetColor(s.format.colour));
    if (!brush || wanted != colour) {
      delete brush;
      brush = new LBrush(wanted);
      colour = wanted;
    }
    // The difference of ascents lowers a smaller font to the line's baseline: ascents of 32 and 16
    // put the small run 16 below the line's top.
    const LPointF at = {float(rect.left) + line.xOffset + s.x,
                        float(rect.top) + verticalOffset_ + s.y + (line.ascent - s.ascent)};
    context->DrawTextRun(text + s.start, s.end - s.start, at, *brush);
  }
  delete brush;
}

// ---------------------------------------------------------------------------
// Queries

float LTextLayout::MeasureAt(const LTextSegment& segment, int index) {
  const int units = CharUnits(index);
  if (units == 0) return 0;
  float w = 0, h = 0;
  Measurer()->MeasureChar(FontOf(segment.format), Text() + index, units, &w, &h);
  return w;
}

// Returns -1 before the first layout. A point above the text falls on the first line and one below
// it on the last.
int LTextLayout::HitTest(float x, float y) {
  if (lineCount_ == 0) return -1;
  if (Length() == 0) return 0;
  int lineIndex = lineCount_ - 1;
  for (int i = 0; i < lineCount_; ++i) {
    if (lines_[i].bottom > y - verticalOffset_) {
      lineIndex = i;
      break;
    }
  }
  const LTextLine& line = lines_[lineIndex];
  int s = line.firstSegment;
  if (s < 0 || s >= segmentCount_) return 0;
  while (s + 1 < segmentCount_ && segments_[s + 1].line == lineIndex && line.xOffset + segments_[s + 1].x <= x) ++s;
  const LTextSegment& segment = segments_[s];
  float d = x - (line.xOffset + segment.x);
  int index = segment.start;
  while (index < segment.end && d > 0) {
    const float w = MeasureAt(segment, index);
    // The index passes a character once the point is beyond 70 percent of its width: in one 10
    // wide, 6 stays before it and 8 lands after it.
    if (d - 0.7f * w < 0) break;
    d -= w;
    index += CharUnits(index);
  }
  return index;
}

// An index where two segments touch belongs to the second, so at a wrapped line it means the start
// of the next one. In "abc\ndef" the segments are 0 to 3 and 4 to 7, so index 3 stays on the first
// line. Past the last segment the result is -1.
int LTextLayout::GetSegmentAt(int index) const {
  for (int i = 0; i < segmentCount_; ++i) {
    if (segments_[i].end < index) continue;
    if (segments_[i].end == index && i + 1 < segmentCount_ && segments_[i + 1].start == index) return i + 1;
    return i;
  }
  return -1;
}

// Gives the character's left edge and the bottom of its line, relative to the layout box. Both
// stay 0 when no segment holds the index.
void LTextLayout::GetCaretPos(int index, float* x, float* y) {
  *x = 0;
  *y = 0;
  if (Length() == 0) {
    if (lineCount_ > 0) *x = lines_[0].xOffset;
    return;
  }
  const int s = GetSegmentAt(index);
  if (s < 0) return;
  const LTextSegment& segment = segments_[s];
  if (segment.line < 0 || segment.line >= lineCount_) return;
  const LTextLine& line = lines_[segment.line];
  float offset = 0;
  for (int i = segment.start; i < index && i < segment.end;) {
    offset += MeasureAt(segment, i);
    i += CharUnits(i);
  }
  *x = line.xOffset + segment.x + offset;
  *y = line.bottom + verticalOffset_;
}

// Reads the segments of the last layout; for -1, or when no segment is found, it takes the format
// at position 0.
LTextFormat LTextLayout::GetFormatAt(int index) const {
  const int s = index == -1 ? -1 : GetSegmentAt(index);
  const LTextRunFormat run = s >= 0 ? segments_[s].format : RunFormatAt(0);
  LTextFormat format;
  const wchar_t* face = document_.GetFontName(run.face);
  wcsncpy(format.face, face, 259);
  // wcsncpy writes no terminator when the name fills all 259 places.
  format.face[259] = 0;
  format.halfPoints = run.halfPoints;
  format.bold = run.bold;
  format.italic = run.italic;
  format.underline = run.underline;
  format.colour = COLORREF(document_.GetColor(run.colour));
  format.align = align;
  format.lineAlign = lineAlign;
  return format;
}

// ---------------------------------------------------------------------------
// Editing

void LTextLayout::SetAttributesAt(uint32_t position, const LTextRunFormat& run) {
  for (int kind = 0; kind < kAttributeKinds; ++kind) document_.InsertChange(position, kind, RunValue(run, kind));
}

// Alignment applies to the whole text whatever the range, and is set even when the range is empty.
void LTextLayout::ApplyFormat(int start, const LTextFormat& format, int end) {
  align = format.align;
  lineAlign = format.lineAlign;
  MarkDirty();
  const int length = Length();
  if (start < 0) start = 0;
  if (end > length) end = length;
  LTextRunFormat run;
  run.face = document_.AddFont(format.face);
  if (run.face < 0) run.face = 0;
  run.halfPoints = format.halfPoints;
  run.bold = format.bold;
  run.italic = format.italic;
  run.underline = format.underline;
  run.colour = document_.AddColor(format.colour);
  if (run.colour < 0) run.colour = 0;
  // Covering the whole text drops older changes at any position, then sets position 0 anew. An
  // empty text can be given its format this way when end is 0 or more.
  if (start == 0 && end >= length) {
    for (int kind = 0; kind < kAttributeKinds; ++kind) document_.RemoveChangesOfKind(kind);
    SetAttributesAt(0, run);
    return;
  }
  if (start >= end) return;
  // Must be read before the range is cleared, because the text from end on may take its format
  // from a change inside the range.
  const LTextRunFormat after = RunFormatAt(end);
  document_.ClearChangesInRange(uint32_t(start), uint32_t(end));
  SetAttributesAt(uint32_t(start), run);
  if (end < length) {
    // The text after the range keeps its format.
    const LTextRunFormat now = RunFormatAt(end);
    for (int kind = 0; kind < kAttributeKinds; ++kind)
      if (RunValue(now, kind) != RunValue(after, kind))
        document_.InsertChange(uint32_t(end), kind, RunValue(after, kind));
  }
}

// Out-of-range arguments are clamped and a null text only removes. Inserted text continues the
// format before it: with a change at 5, inserting three characters there moves the change to 8.
void LTextLayout::ReplaceText(int count, int position, const wchar_t* text) {
  const int length = Length();
  if (position < 0) position = 0;
  if (position > length) position = length;
  if (count < 0) count = 0;
  if (count > length - position) count = length - position;
  const int inserted = text ? int(wcslen(text)) : 0;
  const uint32_t from = uint32_t(position > 1 ? position : 1);
  // Clearing comes before shifting; otherwise, when 4 characters are removed at 10, a change at 11
  // would slide to 7, ahead of the edit.
  if (count > 0) document_.ClearChangesInRange(from, uint32_t(position + count));
  // Changes from the edit on move with the text behind it; the six at
  // position 0 stay there. (Removing the first character brings a change at
  // 1 down to 0; a replacement keeps it behind the new text.)
  if (inserted != count) document_.ShiftChanges(from, int64_t(inserted) - count);

  const wchar_t* old = Text();
  const int total = length - count + inserted;
  LString result;
  if (!result.InitCapacity(total + 1)) return;
  wchar_t* out = result.buffer;
  if (position > 0) std::memcpy(out, old, sizeof(wchar_t) * position);
  int editStart = position;
  if (inserted > 0 && length > 0 && position > 0) {
    // Inserting can also alter the character before the position, so the noted edit must then
    // start one earlier.
    out[position - 1] = ComposeHangulSyllable(old[position - 1], text[0]);
    if (out[position - 1] != old[position - 1]) editStart = position - 1;
  }
  if (inserted > 0) std::memcpy(out + position, text, sizeof(wchar_t) * inserted);
  if (length - position - count > 0)
    std::memcpy(out + position + inserted, old + position + count, sizeof(wchar_t) * (length - position - count));
  out[total] = 0;
  result.length = total;
  // The move comes last, because old is still read while the new text is being built.
  result.MoveTo(&document_.text);
  // If the character before 5 was altered by inserting one, this notes 1 removed and 2 inserted at
  // 4.
  NoteTextEdit(editStart, count + (position - editStart), inserted + (position - editStart));
  dirty_ = true;
}

// Only one edit can be compared with the old lines. A second one before the next layout has
// positions in a different text, so the whole text then counts as changed.
void LTextLayout::NoteTextEdit(int position, int removed, int inserted) {
  if (editNoted_ || wholeChanged_) {
    wholeChanged_ = true;
    return;
  }
  editNoted_ = true;
  editStart_ = position;
  editRemoved_ = removed;
  editInserted_ = inserted;
}

// The band is measured from the top of the text, without verticalOffset_.
bool LTextLayout::GetChangedBand(float* top, float* bottom) const {
  *top = changedTop_;
  *bottom = changedBottom_;
  return changedBottom_ > changedTop_;
}


// Starts with the whole text as the answer, old or new, whichever is taller, and narrows it only
// for a single edit that kept the line count and vertical offset.
void LTextLayout::FindChangedBand(const LineSpan* before, int beforeCount, float beforeBottom, float beforeOffset) {
  const float afterBottom = lineCount_ > 0 ? lines_[lineCount_ - 1].bottom : 0;
  const float whole = (afterBottom > beforeBottom ? afterBottom : beforeBottom) + 1;
  changedTop_ = 0;
  changedBottom_ = whole;
  const bool one = editNoted_ && !wholeChanged_;
  // The notes are spent here, so that later edits are compared with this layout.
  editNoted_ = false;
  wholeChanged_ = false;
  if (!one || !before || beforeCount != lineCount_ || beforeOffset != verticalOffset_ || Length() == 0) return;
  const int editEnd = editStart_ + editInserted_;
  const int delta = editInserted_ - editRemoved_;
  // Carries an index of the old text into the new one, or gives -1 for a removed one. Replacing 2
  // characters at 5 by 5 others takes 4 to 4, 6 to -1 and 7 to 10.
  const auto moved = [&](int index) {
    if (index < editStart_) return index;
    if (index >= editStart_ + editRemoved_) return index + delta;
    return -1;
  };
  int first = -1, last = -1;
  for (int i = 0; i < lineCount_; ++i) {
    const LTextLine& line = lines_[i];
    const bool hasSegments = line.firstSegment <= line.lastSegment;
    const int start = hasSegments ? segments_[line.firstSegment].start : 0;
    const int end = hasSegments ? segments_[line.lastSegment].end : 0;
    const LineSpan& old = before[i];
    // Checked apart from the line's measures, because a character replaced by one of equal width
    // changes the glyphs and nothing else.
    const bool touched = start <= editEnd && end >= editStart_;
    const bool same = moved(old.start) == start && moved(old.end) == end && old.width == line.width &&
                      old.bottom == line.bottom && old.xOffset == line.xOffset;
    if (touched || !same) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) {
    changedBottom_ = changedTop_;
    return;
  }
  // Runs from the bottom of the line above to the last changed line, taking in unchanged lines
  // between.
  changedTop_ = first > 0 ? lines_[first - 1].bottom : 0;
  changedBottom_ = lines_[last].bottom;
}

void LTextLayout::InsertRichText(int position, int count, const LRichText& document) {
  const int length = Length();
  if (position < 0) position = 0;
  if (position > length) position = length;
  ReplaceText(count, position, document.GetText());
  const int inserted = document.GetLength();
  const int after = position + inserted;
  // Read before the inserted changes go in and written back behind them, so that their format does
  // not run on into the text that follows.
  const LTextRunFormat following = RunFormatAt(after);
  for (const LRichTextChange* c = document.GetChanges(); c; c = c->next) {
    if (c->kind < 0 || c->kind >= kAttributeKinds) continue;
    if (int64_t(c->position) > inserted) continue;
    int32_t value = c->value;
    if (c->kind == LRT_FONT) {
      // Font and colour values are indices into the other document's tables, so they are added
      // here and replaced by this document's own.
      value = document_.AddFont(document.GetFontName(value));
      if (value < 0) value = 0;
    } else if (c->kind == LRT_COLOR) {
      value = document_.AddColor(document.GetColor(value));
      if (value < 0) value = 0;
    }
    document_.InsertChange(uint32_t(position) + c->position, c->kind, value);
  }
  if (after < Length()) SetAttributesAt(uint32_t(after), following);
  MarkDirty();
}

// The caller owns the returned document, which is null when it could not be allocated. A reversed
// range is treated as empty.
LRichText* LTextLayout::CopyRange(int start, int end) const {
  const int length = Length();
  if (start < 0) start = 0;
  if (end > length) end = length;
  if (end < start) end = start;
  LRichText* copy = new (std::nothrow) LRichText();
  if (!copy) return nullptr;
  // The tables are copied whole, so the indices in the copied changes stay valid as they are.
  for (int i = 0; i < document_.GetFontCount(); ++i) copy->SetFontName(i, document_.GetFontName(i));
  for (int i = 0; i < document_.GetColorCount(); ++i) copy->SetColor(i, document_.GetColor(i));
  if (copy->text.InitCapacity(end - start + 1)) {
    std::memcpy(copy->text.buffer, Text() + start, sizeof(wchar_t) * (end - start));
    copy->text.buffer[end - start] = 0;
    copy->text.length = end - start;
  }
  // Changes at or before start are not copied one by one; their combined effect is written at
  // position 0 instead.
  const LTextRunFormat first = RunFormatAt(start);
  for (int kind = 0; kind < kAttributeKinds; ++kind) copy->InsertChange(0, kind, RunValue(first, kind));
  for (const LRichTextChange* c = document_.GetChanges(); c; c = c->next) {
    if (int64_t(c->position) <= start || int64_t(c->position) >= end) continue;
    if (c->kind < 0 || c->kind >= kAttributeKinds) continue;
    copy->InsertChange(c->position - uint32_t(start), c->kind, c->value);
  }
  return copy;
}

void LTextLayout::SetFontSize(float points) {
  document_.RemoveChangesOfKind(LRT_SIZE);
  // Rounded to half points: 10.3 becomes 21, which is 10.5 points. As the other sizes were
  // removed, this one holds for the whole text.
  document_.InsertChange(0, LRT_SIZE, int32_t(std::lround(points * 2)));
  MarkDirty();
}

void LTextLayout::SetColour(COLORREF colour) {
  document_.RemoveChangesOfKind(LRT_COLOR);
  int index = document_.AddColor(colour);
  document_.InsertChange(0, LRT_COLOR, index < 0 ? 0 : index);
  MarkDirty();
}
