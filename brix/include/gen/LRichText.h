// Styled text: one plain UTF-16 text plus position-ordered formatting changes
// (font, size, colour, bold, italic, underline and a few more), each lasting
// until the next change of the same kind, with font-name and colour tables.
// Stored and exchanged as RTF.
#pragma once

#include <cstdint>

#include "gen/LString.h"

// Change kinds and the RTF control word each is written as.
enum LRichTextKind : int32_t {
  LRT_FONT = 0,       // f: font index
  LRT_SIZE = 1,       // fs: size in half points
  LRT_COLOR = 2,      // cf: colour index
  LRT_BOLD = 3,       // b (switch)
  LRT_ITALIC = 4,     // i (switch)
  LRT_UNDERLINE = 5,  // ul (switch)
  LRT_HL = 6,         // hl (switch)
  LRT_PICT = 7,
  LRT_PICW = 8,
  LRT_PICH = 9,
  LRT_PICWGOAL = 10,
  LRT_PICHGOAL = 11,
  LRT_HIGHLIGHT = 12,
  LRT_KIND_COUNT = 13
};

struct LRichTextChange {
  LRichTextChange* next;
  int32_t kind;
  uint32_t position;  // index of the first character it applies to
  int32_t value;
};

// Table indexes from this on are refused by the table setters, so the RTF
// reader keeps at most this many fonts and colours.
constexpr int L_RICH_TEXT_MAX_FONTS = 32768;

class LRichText {
 public:
  LRichText() = default;
  // Deep copies; a copy that runs out of memory is left incomplete.
  LRichText(const LRichText& other);
  LRichText& operator=(const LRichText& other);
  ~LRichText();

  // Everything empty.
  void Clear();
  // Deep copy of text, changes and both tables; false when out of memory.
  bool Assign(const LRichText& other);
  // Takes the other's text, changes and tables, leaving it empty.
  void MoveFrom(LRichText& other);

  // The text ("" when there is none) and its length.
  const wchar_t* GetText() const { return text.Text(); }
  int GetLength() const { return text.length; }
  // The name, "" for an index out of range or an empty entry.
  const wchar_t* GetFontName(int index) const;
  int GetFontCount() const { return fontCount_; }
  uint32_t GetColor(int index) const;
  int GetColorCount() const { return colorCount_; }
  const LRichTextChange* GetChanges() const { return changes_; }

  // Appends a change at the current end of the text.
  bool AddChange(int32_t kind, int32_t value);
  // Inserts a change after every change whose position is not greater.
  bool InsertChange(uint32_t position, int32_t kind, int32_t value);
  // Grows the table to index + 1 (new entries empty; the room doubles, so
  // filling a table entry by entry stays linear) and stores a copy of the
  // name cut at 259 units; false for a negative or too large index.
  bool SetFontName(int index, const wchar_t* name);
  // The index of an equal name (ordinal) or of a newly appended copy; -1 when
  // out of memory.
  int AddFont(const wchar_t* name);
  // Colours are 0x00BBGGRR.
  bool SetColor(int index, uint32_t color);
  int AddColor(uint32_t color);

  void RemoveChangesOfKind(int32_t kind);
  // Moves every change at from or after it by delta (an edit that inserted or
  // removed text there), not below 0. The order stays sorted as long as no
  // moved change passes one before from: a removal shifts back by at most the
  // removed count, after the changes inside the removed range are gone.
  void ShiftChanges(uint32_t from, int64_t delta);
  // Removes the changes with from <= position < to and re-adds, at to, the
  // last removed value of each kind so that the formatting after the range
  // is unchanged (not when to is 0xFFFFFFFF or past the text).
  void ClearChangesInRange(uint32_t from, uint32_t to);

  // Texts, font tables, colour tables and changes equal.
  bool Equals(const LRichText& other) const;

  // Writes the document as RTF into target (replacing it); false when out of
  // memory.
  bool WriteRtf(LStringA* target) const;

  LString text;

 private:
  LRichTextChange* changes_ = nullptr;
  LRichTextChange* lastChange_ = nullptr;  // appending needs no walk
  wchar_t** fonts_ = nullptr;  // owned 260-unit names, entries may be null
  int fontCount_ = 0;
  int fontCapacity_ = 0;
  uint32_t* colors_ = nullptr;
  int colorCount_ = 0;
  int colorCapacity_ = 0;
};

// Walks a document's text position by position with the changes that take
// effect there.
class LRichTextIterator {
 public:
  // At position 0 with the whole text.
  void Begin(const LRichText& document);
  // At from, up to to, with the changes before from skipped.
  void BeginRange(const LRichText& document, uint32_t from, uint32_t to);
  // The next change at or before the current position (moving past it), or null.
  const LRichTextChange* NextChange();
  // Reads the unit at the current position; false at the end.
  bool Load();
  // Moves to the next position.
  void Advance() { ++position; }

  const LRichTextChange* next = nullptr;
  const wchar_t* text = nullptr;
  wchar_t unit[2] = {0, 0};  // the current unit as a one-character text
  bool isAscii = false;       // the unit is below 128
  uint32_t position = 0;
  uint32_t end = 0;
};

// Appends the text and changes of UTF-8 or 8-bit RTF to the document. True
// when the whole input was consumed; false on the first syntax failure (an
// unbalanced '}', a control word of 30 letters or more, a backslash at the
// end, a bad hexadecimal digit, groups nested too deep), keeping what was
// read before. The fonts take table indexes in the order the input defines
// them (a table numbered 0, 1, 2... keeps its numbers), so a number far
// beyond the fonts defined takes one entry; \f of a number the table does
// not define keeps the number. NUL units are dropped and every paragraph
// break is one LF, so that whatever is read is written back the same.
bool ParseRtf(const char* rtf, LRichText* document);
// The Windows code page of an RTF character set number, 0 when unknown.
int RtfCharsetToCodePage(int charset);
