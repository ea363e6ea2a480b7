/*
 * Turns keys, mouse points and clipboard content into edits of a text layout, and paints the
 * selection and the caret. The selection lies between anchor and caret, both unit indices into the
 * layout's text; an anchor of -1 means there is none. An edit replaces the selected range in the
 * layout, puts the caret behind the new text and ends in FinishEdit, which lays the text out again
 * before it reads the caret's place and notifies the owner. Key handling and painting lay out
 * first, because lines, segments and caret places are read from the layout.
 */
#include "ui/text/LTextEdit.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>

#include "gen/LRichText.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LWindow.h"

namespace flat = Gdiplus::DllExports;

namespace {

constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT kBlinkMs = 500;

bool IsSpaceOrFeed(wchar_t c) { return c == L' ' || c == L'\n'; }

// A unit that belongs to the character before it: a combining accent or
// mark, or a variation selector. The caret never stops in front of one, so
// that an accented letter typed as two units moves and deletes as one.
bool IsCombiningUnit(wchar_t c) {
  // Only marks that fit in one UTF-16 unit are tested here; surrogate pairs are left to
  // IsModifierPair.
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// The skin tone modifiers U+1F3FB..U+1F3FF (a surrogate pair) belong to the
// emoji before them.
bool IsModifierPair(const wchar_t* text, int index, int length) {
  // The first test keeps the read of the second unit inside the text.
  return index + 1 < length && text[index] == 0xD83C && text[index + 1] >= 0xDFFB && text[index + 1] <= 0xDFFF;
}

// Units of the marks that follow a character at index (0 when none).
int MarkUnitsAt(const wchar_t* text, int index, int length) {
  // Marks can be stacked and mixed, so the walk goes on until a unit is neither kind: one accent
  // followed by one skin tone pair gives 1 + 2 = 3.
  int i = index;
  while (i < length) {
    if (IsCombiningUnit(text[i]))
      ++i;
    else if (IsModifierPair(text, i, length))
      i += 2;
    else
      break;
  }
  return i - index;
}

// Line ends of outside text become line feeds, the layout's only break.
void NormaliseLineEnds(LString* text) {
  if (!text->buffer) return;
  // Works in place, since out never runs ahead of i. A CR before an LF is dropped and a lone CR
  // becomes an LF: "a\r\nb\rc" with 6 units ends as "a\nb\nc" with 5.
  int out = 0;
  for (int i = 0; i < text->length; ++i) {
    wchar_t c = text->buffer[i];
    if (c == L'\r') {
      if (i + 1 < text->length && text->buffer[i + 1] == L'\n') continue;
      c = L'\n';
    }
    text->buffer[out++] = c;
  }
  text->buffer[out] = 0;
  text->length = out;
}

}  // namespace

LTextEdit::LTextEdit(LTextLayout* layout) : layout_(layout) {
  // This window is never shown. It carries the blink timer and is the window Copy opens the
  // clipboard with. If it can't be made, no timer runs and the caret doesn't blink.
  timerWindow_ = CreateWindowExW(0, L"button", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr);
  if (timerWindow_) {
    // The timer callback is static and is handed only the window, so it finds its object through
    // the user data.
    SetWindowLongPtrW(timerWindow_, GWLP_USERDATA, LONG_PTR(this));
    SetTimer(timerWindow_, kBlinkTimer, kBlinkMs, OnBlinkTimer);
  }
}

LTextEdit::~LTextEdit() {
  if (timerWindow_) {
    KillTimer(timerWindow_, kBlinkTimer);
    // KillTimer does not take back a WM_TIMER that is already queued. With the pointer cleared, a
    // late callback returns before it touches this object.
    SetWindowLongPtrW(timerWindow_, GWLP_USERDATA, 0);
    DestroyWindow(timerWindow_);
  }
}

void CALLBACK LTextEdit::OnBlinkTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  // The timer rests while Blink notifies the owner, so it can't fire again if the handler pumps
  // messages. The next 500 ms count from the end of that call.
  KillTimer(window, id);
  LTextEdit* edit = reinterpret_cast<LTextEdit*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!edit) return;
  edit->Blink();
  SetTimer(window, kBlinkTimer, kBlinkMs, OnBlinkTimer);
}

void LTextEdit::Blink() {
  caretHidden = !caretHidden;
  NotifyCaret();
}

// ---------------------------------------------------------------------------
// Notifications

void LTextEdit::Notify(int code) {
  // SendMessageW returns only after the owner has handled the message, and the handler may read
  // this object. Callers must therefore have caret, anchor and layout in their final state first.
  // A negative code turns that notification off.
  if (!owner || code < 0 || !owner->Window()) return;
  SendMessageW(owner->Window(), LWM_NOTIFY_BASE + UINT(code), 0, 0);
}

void LTextEdit::NotifyCaret() { Notify(caretChangedCode); }

void LTextEdit::NotifyText() { Notify(textChangedCode); }

// ---------------------------------------------------------------------------
// Positions

int LTextEdit::Clamp(int index) const {
  const int length = layout_->Length();
  return index < 0 ? 0 : index > length ? length : index;
}

int LTextEdit::PreviousIndex(int index) const {
  const int length = layout_->Length();
  if (index > length) index = length;
  if (index <= 0) return 0;
  const wchar_t* text = layout_->Text();
  // Back over one character with its marks: the units walked forward from a
  // base character must end at index.
  int i = index;
  // Each pass steps back one unit, or two over a surrogate pair, and stops at the first place that
  // holds no mark. With "a", "e" and a combining accent, index 3 goes to 2, which is the accent,
  // then to 1, which is returned.
  for (;;) {
    if (i >= 2 && text[i - 1] >= 0xDC00 && text[i - 1] <= 0xDFFF && text[i - 2] >= 0xD800 && text[i - 2] <= 0xDBFF)
      i -= 2;
    else
      --i;
    if (i <= 0) return 0;
    if (!IsCombiningUnit(text[i]) && !IsModifierPair(text, i, length)) return i;
  }
}

int LTextEdit::NextIndex(int index) const {
  const int length = layout_->Length();
  if (index >= length) return length;
  // The marks are added to the character's own units, so the result never falls between a letter
  // and its accent.
  const int next = index + layout_->CharUnits(index);
  return next + MarkUnitsAt(layout_->Text(), next, length);
}

void LTextEdit::GetSelection(int* start, int* end) const {
  // Selecting backwards leaves the anchor behind the caret, so the ends are sorted: anchor 7 and
  // caret 3 give 3 to 7.
  const int a = anchor == -1 ? caret : Clamp(anchor);
  const int c = Clamp(caret);
  *start = a < c ? a : c;
  *end = a < c ? c : a;
}

// Segments end after a space that precedes a word, so segment starts are
// word starts.
int LTextEdit::WordStart(int index) const {
  const wchar_t* text = layout_->Text();
  int i = Clamp(index);
  // Passes are meant to move back by at least one unit; the guard ends the loop even if the
  // layout's segments don't allow that.
  for (int guard = layout_->Length() + 2; guard > 0; --guard) {
    const int s = layout_->GetSegmentAt(i);
    if (s < 0) return i;
    const LTextSegment& segment = layout_->Segment(s);
    // Already at a segment's start: step back one character, so that a repeated Ctrl+Left reaches
    // the word before.
    if (i <= segment.start) {
      if (i == 0) return 0;
      i = PreviousIndex(i);
      continue;
    }
    // A segment with no space or feed before it continues a word begun in an earlier segment, so
    // the search goes on there. In "one two", index 6 lies in the segment starting at 4, and the
    // space at 3 makes 4 the answer.
    if (segment.start == 0 || IsSpaceOrFeed(text[segment.start - 1])) return segment.start;
    i = segment.start - 1;
  }
  return i;
}

int LTextEdit::WordEnd(int index) const {
  const wchar_t* text = layout_->Text();
  const int length = layout_->Length();
  int i = Clamp(index);
  for (int guard = length + 2; guard > 0; --guard) {
    const int s = layout_->GetSegmentAt(i);
    if (s < 0) return i;
    const LTextSegment& segment = layout_->Segment(s);
    if (i >= segment.end) {
      if (i >= length) return length;
      i = NextIndex(i);
      continue;
    }
    // The end lies behind the word's trailing space, so from 0 in "one two" the caret lands on 4,
    // where the next word starts. It also stops in front of a line feed. The length test comes
    // first, as it keeps text[segment.end] within the text.
    if (segment.end >= length || text[segment.end - 1] == L' ' || text[segment.end] == L'\n') return segment.end;
    i = segment.end;
  }
  return i;
}

int LTextEdit::LineStart(int index) const {
  const int s = layout_->GetSegmentAt(index);
  if (s < 0) return index;
  const int line = layout_->Segment(s).line;
  if (line < 0 || line >= layout_->LineCount()) return index;
  // Home and End go by laid-out lines, through the line's first and last segment. Where the layout
  // has no line for the index, the index comes back unchanged and the caret stays.
  const int first = layout_->Line(line).firstSegment;
  return first >= 0 && first < layout_->SegmentCount() ? layout_->Segment(first).start : index;
}

int LTextEdit::LineEnd(int index) const {
  const int s = layout_->GetSegmentAt(index);
  if (s < 0) return index;
  const int line = layout_->Segment(s).line;
  if (line < 0 || line >= layout_->LineCount()) return index;
  const int last = layout_->Line(line).lastSegment;
  return last >= 0 && last < layout_->SegmentCount() ? layout_->Segment(last).end : index;
}

int LTextEdit::VerticalTarget(int index, int direction) {
  const int s = layout_->GetSegmentAt(index);
  if (s < 0) return index;
  const int target = layout_->Segment(s).line + direction;
  // Above the first line or below the last there is no target, and the caret stays where it is.
  if (target < 0 || target >= layout_->LineCount()) return index;
  const LTextLine& line = layout_->Line(target);
  if (line.firstSegment < 0 || line.firstSegment >= layout_->SegmentCount()) return index;
  int at = line.firstSegment;
  // Takes the last segment that begins at or left of caretX, which is measured from the left edge
  // of the text area, as the layout's own x values are.
  for (int i = line.firstSegment + 1; i <= line.lastSegment && i < layout_->SegmentCount(); ++i)
    if (line.xOffset + layout_->Segment(i).x <= caretX) at = i;
  const LTextSegment& segment = layout_->Segment(at);
  float d = caretX - (line.xOffset + segment.x);
  int i = segment.start;
  while (i < segment.end && d > 0) {
    const float w = layout_->MeasureAt(segment, i);
    // A character is passed once caretX lies at least 0.7 of its width into it. With a width of
    // 10, a distance of 6 stops in front of it, while 8 goes behind it.
    if (d - 0.7f * w < 0) break;
    d -= w;
    i = NextIndex(i);
  }
  return i;
}

// ---------------------------------------------------------------------------
// Caret and selection

void LTextEdit::DropCapturedPending() {
  // Forgets the format waiting for the next typed text, because it was chosen for the caret's old
  // place.
  pendingCaptured = false;
  pendingRequested = false;
}

void LTextEdit::MoveCaret(int index, bool extend, bool keepX) {
  // The anchor must be set before the caret moves, since a new selection starts at the old caret.
  // A selection already open keeps its anchor and only its other end moves.
  if (!extend)
    anchor = -1;
  else if (anchor == -1)
    anchor = caret;
  const int moved = Clamp(index);
  if (moved != caret && active) DropCapturedPending();
  caret = moved;
  // Up and Down keep the old x, so the caret finds its column again after crossing a shorter line.
  if (!keepX) RememberCaretX();
  caretHidden = false;
  NotifyCaret();
}

void LTextEdit::OnMouse(bool extend, float x, float y) {
  int index = layout_->HitTest(x - left, y - top);
  if (index < 0) index = 0;
  index = Clamp(index);
  // A point over an accent places the caret after the letter it marks.
  index += MarkUnitsAt(layout_->Text(), index, layout_->Length());
  const bool hadSelection = HasSelection();
  if (extend) {
    if (anchor == -1) anchor = caret;
  } else {
    anchor = -1;
  }
  // A click on the caret's own place with nothing selected keeps the pending format.
  if (active && (index != caret || hadSelection || HasSelection())) DropCapturedPending();
  caret = index;
  // This is the x of the pointer, not of the caret, so a following Up or Down aims below or above
  // the point clicked.
  caretX = x - left;
  caretHidden = false;
  NotifyCaret();
}

void LTextEdit::SelectAll() {
  anchor = 0;
  caret = layout_->Length();
  caretHidden = false;
  NotifyCaret();
}

void LTextEdit::SetPendingColour(COLORREF colour) {
  // The format at the caret is taken once and then only its colour changes. A second colour chosen
  // before typing builds on the same captured format.
  if (!pendingCaptured) {
    pending = layout_->GetFormatAt(Clamp(caret));
    pendingCaptured = true;
  }
  pendingRequested = true;
  pendingApplied = false;
  pending.colour = colour;
}

void LTextEdit::Relayout() { layout_->Layout(right - left, bottom - top); }

// ---------------------------------------------------------------------------
// Editing

void LTextEdit::InsertText(const wchar_t* text) {
  if (!text) text = L"";
  // The new text replaces the selection: with 2 to 5 selected, "ab" removes 3 units at 2 and
  // leaves the caret at 4. Empty or null text just removes the selection.
  if (anchor == -1) anchor = caret;
  int start = 0, end = 0;
  GetSelection(&start, &end);
  const int inserted = int(wcslen(text));
  const bool changes = inserted > 0 || end > start;
  if (changes) layout_->ReplaceText(end - start, start, text);
  // The pending format covers just the inserted units and is used up here. Text typed later gets
  // it from pending again only after a new SetPendingColour.
  if (inserted > 0 && (pendingCaptured || (pendingRequested && !pendingApplied))) {
    layout_->ApplyFormat(start, pending, start + inserted);
    pendingCaptured = false;
    pendingApplied = true;
  }
  anchor = -1;
  caret = start + inserted;
  // Only a real change of the text is reported as one.
  FinishEdit(changes);
}

void LTextEdit::RememberCaretX() {
  float x = 0, y = 0;
  layout_->GetCaretPos(caret, &x, &y);
  caretX = x;
}

void LTextEdit::FinishEdit(bool changed) {
  caretHidden = false;
  // The layout must be renewed before the caret's x is read from it, and both before the owner
  // hears of the change. The text notification goes out ahead of the caret's.
  Relayout();
  RememberCaretX();
  if (changed) NotifyText();
  NotifyCaret();
}

void LTextEdit::InsertRichText(const LRichText& document) {
  if (anchor == -1) anchor = caret;
  int start = 0, end = 0;
  GetSelection(&start, &end);
  const int inserted = document.GetLength();
  const bool changes = inserted > 0 || end > start;
  if (changes) layout_->InsertRichText(start, end - start, document);
  anchor = -1;
  caret = start + inserted;
  // Rich text brings its own formats, so the captured one is not applied to it.
  pendingCaptured = false;
  FinishEdit(changes);
}

int LTextEdit::Delete(bool backwards) {
  if (anchor == -1) anchor = caret;
  anchor = Clamp(anchor);
  caret = Clamp(caret);
  // With nothing selected, the range is widened to one character with its marks, so Backspace
  // behind an accented letter of two units removes both. At the start of the text, or at its end
  // going forwards, the range stays empty and 0 is returned.
  if (anchor == caret) caret = backwards ? PreviousIndex(caret) : NextIndex(caret);
  int start = 0, end = 0;
  GetSelection(&start, &end);
  const int removed = end - start;
  if (removed > 0) layout_->ReplaceText(removed, start, nullptr);
  anchor = -1;
  caret = start;
  if (active) DropCapturedPending();
  FinishEdit(removed > 0);
  return removed;
}

bool LTextEdit::OnKeyDown(uint32_t key) {
  const uint32_t vk = key & 0xFFFF;
  const uint32_t mods = key & (L_KEY_ALT | L_KEY_CTRL | L_KEY_SHIFT);
  // AltGr arrives as Ctrl+Alt on Windows, so refusing Alt keeps characters typed with it from
  // acting as Ctrl shortcuts. False tells the caller that the key was not used.
  if (mods & L_KEY_ALT) return false;
  const bool ctrl = (mods & L_KEY_CTRL) != 0;
  const bool shift = (mods & L_KEY_SHIFT) != 0;
  Relayout();
  switch (vk) {
    case VK_TAB:
      if (mods) return false;
      // The first space replaces a selection and the others follow it. The owner gets a text
      // notification for each of the five.
      for (int i = 0; i < 5; ++i) InsertText(L" ");
      return true;
    case VK_RETURN:
      if (mods) return false;
      InsertText(L"\n");
      return true;
    case VK_HOME: MoveCaret(ctrl ? 0 : LineStart(caret), shift, false); return true;
    case VK_END: MoveCaret(ctrl ? layout_->Length() : LineEnd(caret), shift, false); return true;
    case VK_LEFT: MoveCaret(ctrl ? WordStart(caret) : PreviousIndex(caret), shift, false); return true;
    case VK_RIGHT: MoveCaret(ctrl ? WordEnd(caret) : NextIndex(caret), shift, false); return true;
    case VK_UP:
    case VK_DOWN:
      if (ctrl) return false;
      MoveCaret(VerticalTarget(caret, vk == VK_UP ? -1 : 1), shift, true);
      return true;
    case VK_BACK:
      if (shift) return false;
      // Extending the selection to the word's start lets Delete remove it like any other
      // selection.
      if (ctrl) MoveCaret(WordStart(caret), true, false);
      Delete(true);
      return true;
    case VK_DELETE:
      if (mods) return false;
      Delete(false);
      return true;
    default: break;
  }
  // Needs Ctrl alone, so Ctrl+Shift+V, for one, is left to the caller.
  if (mods != L_KEY_CTRL) return false;
  switch (vk) {
    case 'A': SelectAll(); return true;
    case 'C': Copy(); return true;
    case 'X':
      if (HasSelection()) {
        Copy();
        Delete(true);
      }
      return true;
    case 'V': Paste(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Clipboard

void LTextEdit::Copy() {
  if (!HasSelection()) return;
  int start = 0, end = 0;
  GetSelection(&start, &end);
  LRichText* copy = layout_->CopyRange(start, end);
  if (!copy) return;
  LStringA rtf;
  const bool written = copy->WriteRtf(&rtf);
  // Other programs read plain text with CR LF line ends.
  LString plain;
  // Room for the worst case, a text of line feeds only, where each becomes two units, plus the
  // closing zero.
  plain.Reserve(copy->GetLength() * 2 + 1);
  for (const wchar_t* p = copy->GetText(); *p; ++p) {
    if (*p == L'\n') plain.AppendChar(L'\r');
    plain.AppendChar(*p);
  }
  delete copy;
  // Our hidden window owns what we put: a clipboard emptied without an
  // owner refuses new data on Windows.
  if (!OpenClipboard(timerWindow_)) return;
  // Emptying makes the window that opened the clipboard its owner, so it must come before the
  // data. RTF goes in first because programs often take the first format they know.
  EmptyClipboard();
  if (written && rtf.length > 0) SetClipboardRtf(rtf.Text(), rtf.length + 1);
  SetClipboardUnicodeText(plain.Text());
  CloseClipboard();
}

void LTextEdit::Paste() {
  // RTF is preferred as it carries the formats. Plain text is used when there is none or when
  // reading it fails.
  if (IsClipboardRtfAvailable()) {
    LStringA rtf;
    if (GetClipboardRtf(&rtf)) {
      LRichText document;
      ParseRtf(rtf.Text(), &document);
      NormaliseLineEnds(&document.text);
      InsertRichText(document);
      return;
    }
  }
  LString text;
  if (!GetClipboardUnicodeText(&text)) return;
  NormaliseLineEnds(&text);
  InsertText(text.Text());
}

// ---------------------------------------------------------------------------
// Painting

void LTextEdit::Paint(Gdiplus::GpGraphics* graphics) {
  if (!graphics) return;
  Relayout();
  const float offset = layout_->VerticalOffset();
  // From here on, drawing uses the layout's own y values. The same shift is taken back at the end,
  // so the code between must not return early.
  flat::GdipTranslateWorldTransform(graphics, 0, offset, Gdiplus::MatrixOrderPrepend);
  const int length = layout_->Length();
  if (length > 0 && HasSelection()) {
    int start = 0, end = 0;
    GetSelection(&start, &end);
    const int s0 = layout_->GetSegmentAt(start), s1 = layout_->GetSegmentAt(end);
    if (s0 >= 0 && s1 >= 0) {
      const int l0 = layout_->Segment(s0).line, l1 = layout_->Segment(s1).line;
      float x0 = 0, x1 = 0, unused = 0;
      layout_->GetCaretPos(start, &x0, &unused);
      layout_->GetCaretPos(end, &x1, &unused);
      // A line's top is the bottom of the line before, so the bands of neighbouring lines meet
      // without a gap.
      const auto lineTop = [&](int l) { return l > 0 ? layout_->Line(l - 1).bottom : 0.0f; };
      Gdiplus::GpSolidFill* brush = nullptr;
      // COLORREF keeps red in its lowest byte and ARGB keeps blue there, so the channels are put
      // together anew: RGB(255, 0, 0) with alpha 128 gives 0x80FF0000.
      const Gdiplus::ARGB argb = (Gdiplus::ARGB(selectionAlpha) << 24) | (GetRValue(selectionColour) << 16) |
                                 (GetGValue(selectionColour) << 8) | GetBValue(selectionColour);
      if (flat::GdipCreateSolidFill(argb, &brush) == Gdiplus::Ok) {
        const auto fill = [&](float from, float to, int l) {
          if (to <= from) return;
          const float t = lineTop(l);
          flat::GdipFillRectangle(graphics, brush, left + from, top + t, to - from, layout_->Line(l).bottom - t);
        };
        if (l0 == l1) {
          fill(x0, x1, l0);
        } else {
          const LTextLine& first = layout_->Line(l0);
          // The first line is filled from the selection's start to its end, lines between over
          // their full width, and the last one up to the selection's end.
          fill(x0, first.xOffset + first.width, l0);
          for (int l = l0 + 1; l < l1; ++l)
            fill(layout_->Line(l).xOffset, layout_->Line(l).xOffset + layout_->Line(l).width, l);
          fill(layout_->Line(l1).xOffset, x1, l1);
        }
        flat::GdipDeleteBrush(brush);
      }
    }
  }
  if (active && !caretHidden && layout_->LineCount() > 0) {
    float x = 0, y0 = 0, y1 = 0;
    // Empty text has no character to stand at, so the caret takes its place and height from the
    // first line.
    if (length == 0) {
      x = layout_->Line(0).xOffset;
      y1 = layout_->Line(0).bottom;
    } else {
      const int s = layout_->GetSegmentAt(Clamp(caret));
      if (s >= 0) {
        const LTextSegment& segment = layout_->Segment(s);
        float unused = 0;
        layout_->GetCaretPos(Clamp(caret), &x, &unused);
        y0 = segment.y;
        y1 = layout_->Line(segment.line).bottom;
      }
    }
    Gdiplus::GpMatrix* matrix = nullptr;
    float width = 2.0f;
    if (flat::GdipCreateMatrix(&matrix) == Gdiplus::Ok) {
      if (flat::GdipGetWorldTransform(graphics, matrix) == Gdiplus::Ok) {
        Gdiplus::REAL m[6] = {};
        if (flat::GdipGetMatrixElements(matrix, m) == Gdiplus::Ok) {
          // The pen's width is in world units, so it is divided by the scale to keep the caret 2
          // wide on the surface. A plain zoom of 2 gives sqrt(4) = 2 and a width of 1.
          const float scale = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
          if (scale > 0) width = 2.0f / scale;
        }
      }
      flat::GdipDeleteMatrix(matrix);
    }
    Gdiplus::GpPen* pen = nullptr;
    const Gdiplus::ARGB argb = 0xFF000000u | (GetRValue(caretColour) << 16) | (GetGValue(caretColour) << 8) |
                               GetBValue(caretColour);
    // When no segment was found, y0 and y1 are both 0 and no caret is drawn.
    if (y1 > y0 && flat::GdipCreatePen1(argb, width, Gdiplus::UnitWorld, &pen) == Gdiplus::Ok) {
      flat::GdipDrawLine(graphics, pen, left + x, top + y0, left + x, top + y1);
      flat::GdipDeletePen(pen);
    }
  }
  // Gives the graphics back with the transform the caller had set.
  flat::GdipTranslateWorldTransform(graphics, 0, -offset, Gdiplus::MatrixOrderPrepend);
}
