// Styled text laid out without a Windows edit control: a rich-text document
// broken into lines inside a width, aligned, measured character by character
// in the font of its run, answering where an index sits and which index lies
// under a point, edited through its own operations and drawn onto a drawing
// context.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LRichText.h"
#include "ui/draw/LFontSpec.h"

class LDrawContext;

// The format of a character as callers hand it in and get it back.
struct LTextFormat {
  wchar_t face[260] = {};
  int32_t halfPoints = 24;
  int32_t bold = 0;
  int32_t italic = 0;
  int32_t underline = 0;
  COLORREF colour = 0;
  int32_t align = 1;      // 0 left, 1 centre, 2 right
  int32_t lineAlign = 1;  // 0 top, 1 middle, 2 bottom
};

// The six attributes a run is drawn with (table indexes into the document).
struct LTextRunFormat {
  int32_t face = 0;
  int32_t halfPoints = 24;
  int32_t bold = 0;
  int32_t italic = 0;
  int32_t underline = 0;
  int32_t colour = 0;

  bool operator==(const LTextRunFormat& o) const {
    return face == o.face && halfPoints == o.halfPoints && bold == o.bold && italic == o.italic &&
           underline == o.underline && colour == o.colour;
  }
};

// A piece of one line in one format.
struct LTextSegment {
  LTextRunFormat format;
  int32_t start = 0;  // first character index
  int32_t end = 0;    // exclusive
  float x = 0;        // from the start of its line
  float y = 0;        // the top of its line
  float ascent = 0;   // of its font
  int32_t line = 0;
};

struct LTextLine {
  float width = 0;
  float bottom = 0;   // from the top of the text
  float ascent = 0;   // the largest font ascent on the line
  float xOffset = 0;  // from the alignment
  int32_t firstSegment = 0;
  int32_t lastSegment = -1;
};

// How a layout measures: one character (one unit or a surrogate pair) at a
// time in a font, and the font's ascent and descent. The layout's own
// measurer works through GDI+ on a shared 1 x 1 picture; tests hand in fixed
// widths.
class LTextMeasurer {
 public:
  virtual ~LTextMeasurer() = default;
  // Width and height of the character of units (1 or 2) units in the font;
  // false (outputs 0) when it cannot be measured.
  virtual bool MeasureChar(const LFontSpec& font, const wchar_t* text, int units, float* width, float* height) = 0;
  virtual float FontAscent(const LFontSpec& font) = 0;
  virtual float FontDescent(const LFontSpec& font) = 0;
};

// The measurer every layout uses unless it is handed another: GDI+
// MeasureString in the typographic format, one character alone, on one
// drawing context over a 1 x 1 picture made on first use and kept for the
// process. Widths are remembered per font and character, since a keystroke
// lays the whole text out again; SetCaching(false) measures every time
// (the same figures, for comparison).
class LGdiplusTextMeasurer : public LTextMeasurer {
 public:
  LGdiplusTextMeasurer();
  ~LGdiplusTextMeasurer() override;
  LGdiplusTextMeasurer(const LGdiplusTextMeasurer&) = delete;
  LGdiplusTextMeasurer& operator=(const LGdiplusTextMeasurer&) = delete;

  bool MeasureChar(const LFontSpec& font, const wchar_t* text, int units, float* width, float* height) override;
  float FontAscent(const LFontSpec& font) override;
  float FontDescent(const LFontSpec& font) override;

  void SetCaching(bool on);
  // GDI+ measurements made since the measurer was made.
  int64_t MeasureCalls() const { return calls_; }

  // The process's shared measurer.
  static LGdiplusTextMeasurer* Shared();

 private:
  struct Cache;
  bool SelectFont(const LFontSpec& font);
  float PointsToPixels();
  Cache* cache_ = nullptr;
  int64_t calls_ = 0;
};

// Composes nothing new: when the syllable before an insertion point ends in a
// compound final consonant whose second part is the initial consonant of the
// first inserted syllable, answers the previous syllable with the final
// reduced to its first part; otherwise answers it unchanged.
wchar_t ComposeHangulSyllable(wchar_t previous, wchar_t inserted);

class LTextLayout {
 public:
  LTextLayout();
  LTextLayout(const LTextLayout&) = delete;
  LTextLayout& operator=(const LTextLayout&) = delete;

  // Lays the text out for the width and height; cheap when nothing changed
  // and the width moved by less than an eighth of the scale.
  void Layout(float width, float height);
  // Lays out for the rectangle, then draws every non-empty segment on its
  // line's baseline.
  void Draw(LDrawContext* context, const RECT& rect);

  // -1 without lines, 0 for an empty text; a point lands after a character
  // once it is 70 % across it.
  int HitTest(float x, float y);
  // The caret position of the index: x from the left of the layout, y the
  // bottom of its line plus the vertical offset; (0, 0) when no segment
  // holds it.
  void GetCaretPos(int index, float* x, float* y);
  // The segment index holding the character index, -1 for none.
  int GetSegmentAt(int index) const;
  LTextFormat GetFormatAt(int index) const;

  void ApplyFormat(int start, const LTextFormat& format, int end);
  // Replaces count characters at position with text (null: removes them).
  void ReplaceText(int count, int position, const wchar_t* text);
  // Replaces count characters at position with the document's styled text.
  void InsertRichText(int position, int count, const LRichText& document);
  // The styled text of [start, end) as a new document.
  LRichText* CopyRange(int start, int end) const;
  void SetFontSize(float points);
  void SetColour(COLORREF colour);

  // The width of the character at index in the font of its segment (for
  // callers that walk a segment's characters).
  float MeasureAt(const LTextSegment& segment, int index);
  // The font a run is drawn and measured with.
  LFontSpec FontOf(const LTextRunFormat& run) const;
  // The six attributes in effect at the position.
  LTextRunFormat RunFormatAt(int position) const;
  // Units of the character at index: 2 for a surrogate pair, else 1 (0 at
  // the end).
  int CharUnits(int index) const;

  const LRichText& Document() const { return document_; }
  LRichText& Document() { return document_; }
  int Length() const { return document_.GetLength(); }
  const wchar_t* Text() const { return document_.GetText(); }
  int SegmentCount() const { return segmentCount_; }
  const LTextSegment& Segment(int i) const { return segments_[i]; }
  int LineCount() const { return lineCount_; }
  const LTextLine& Line(int i) const { return lines_[i]; }
  float VerticalOffset() const { return verticalOffset_; }
  bool IsDirty() const { return dirty_; }
  void MarkDirty() {
    dirty_ = true;
    wholeChanged_ = true;
  }
  // The band of the text (from its top, before the vertical offset) whose
  // drawing the last Layout changed, for owners that repaint only that:
  // after one text edit, the lines it touched or moved; after anything else
  // (a format, the width, the block's height) the whole text. False when
  // the last Layout changed nothing.
  bool GetChangedBand(float* top, float* bottom) const;

  // Null: the shared GDI+ measurer. Not owned.
  void SetMeasurer(LTextMeasurer* measurer) {
    measurer_ = measurer;
    MarkDirty();
  }
  LTextMeasurer* Measurer() const;

  int32_t align = 1;      // 0 left, 1 centre, 2 right
  int32_t lineAlign = 1;  // 0 top, 1 middle, 2 bottom
  float scale = 1.0f;     // multiplies every font size

 private:
  struct Pass;
  struct LineSpan;
  void NoteTextEdit(int position, int removed, int inserted);
  void FindChangedBand(const LineSpan* before, int beforeCount, float beforeBottom, float beforeOffset);
  void LayoutEmpty(float width);
  void PlaceVertically(float height);
  LTextSegment* AddSegment();
  void EnsureLines(int count);
  float AlignOffset(float width, float lineWidth) const;
  void SetAttributesAt(uint32_t position, const LTextRunFormat& run);

  LRichText document_;
  LTextMeasurer* measurer_ = nullptr;
  bool dirty_ = true;
  LTextSegment* segments_ = nullptr;
  int segmentCount_ = 0;
  int segmentCapacity_ = 0;
  LTextLine* lines_ = nullptr;
  int lineCount_ = 0;
  int lineCapacity_ = 0;
  float lastWidth_ = -1.0f;
  float verticalOffset_ = 0;
  LTextRunFormat current_;
  // What changed since the last layout: one text edit, or the whole.
  bool wholeChanged_ = true;
  bool editNoted_ = false;
  int editStart_ = 0, editRemoved_ = 0, editInserted_ = 0;
  float changedTop_ = 0, changedBottom_ = 0;

 public:
  ~LTextLayout();
};
