/*
 * Draws and measures text on a context's DC with GDI. Apart from DrawTextAt, which goes to
 * TextOutW, text passes through DrawTextNoPrefix to DrawTextAligned. The functions that break
 * words measure first: a wrapped width above the box means that a word is too wide, so BreakWords
 * cuts the text with FitTextPrefix and the joined pieces are laid out instead. Measured widths
 * carry an allowance for italic overhang, and a result of 0 stands for failure as well as for no
 * text.
 */
#include "ui/draw/LGdiDraw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LString.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"

namespace {

const int kAlignedStackUnits = 260;
const int kMeasureExtent = 0x7FFF;

// Every text of these operations goes through here: DT_NOPREFIX always, and
// nothing without a DC.
int DrawTextNoPrefix(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format) {
  if (!dc) return 0;
  return DrawTextAligned(dc, text, length, rect, format | DT_NOPREFIX);
}

// Text of the DrawText family; the rectangle is x, y, width, height.
int DrawTextInBox(LGdiDrawContext* context, const wchar_t* text, int x, int y, int width, int height, UINT format) {
  RECT rect = {x, y, x + width, y + height};
  return DrawTextNoPrefix(context->Dc(), text, -1, &rect, format);
}

// Rounds a sixth of the height up, so 12 gives 2 and 13 gives 3, as room for slanted glyphs that
// lean past their advance widths. The height is that of the whole measured text: three lines of 16
// give (48 + 5) / 6 = 8.
int ItalicAllowance(HDC dc, int textHeight) {
  LOGFONTW font;
  HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
  if (!current || GetObjectW(current, sizeof(font), &font) != sizeof(font) || !font.lfItalic) return 0;
  return (textHeight + 5) / 6;
}

// Wrapped width of the first length units of the text.
int MeasureWrappedPrefix(LGdiDrawContext* context, const wchar_t* text, int length, int width) {
  RECT rect = {0, 0, width, kMeasureExtent};
  // With DT_WORDBREAK, DT_CALCRECT widens the rectangle when a single word does not fit, and that
  // is how a result above width reveals such a word.
  const int height = DrawTextNoPrefix(context->Dc(), text, length, &rect, DT_CALCRECT | DT_WORDBREAK);
  if (height == 0) return 0;
  return rect.right - rect.left + ItalicAllowance(context->Dc(), height);
}

// The text cut into consecutive longest prefixes that fit the width, joined
// with single spaces, so that DrawText can wrap inside words that are too
// wide. False when the memory for it is lacking.
bool BreakWords(LGdiDrawContext* context, const wchar_t* text, int width, LString* broken) {
  // The worst case is one unit to a piece: 5 units then need 5 + 4 spaces, within the 11 asked
  // for.
  if (!broken->InitCapacity(static_cast<int>(wcslen(text)) * 2 + 1)) return false;
  LString piece;
  const wchar_t* rest = text;
  for (;;) {
    // FitTextPrefix returns at least 1 while text remains, so the loop moves on and ends at the
    // terminator. It returns its count even when Reserve fails, hence the comparison with the
    // stored length.
    const int n = FitTextPrefix(context, &piece, rest, width);
    if (n == 0) break;
    if (piece.length != n) return false;
    if (!broken->IsEmpty() && !broken->AppendChar(L' ')) return false;
    if (!broken->AppendString(piece)) return false;
    rest += n;
  }
  return true;
}

int DrawBreakingWords(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height, UINT format) {
  if (MeasureWrappedWidthGdi(width, context, text) <= width)
    return DrawTextInBox(context, text, x, y, width, height, format);
  LString broken;
  if (!BreakWords(context, text, width, &broken)) return 0;
  return DrawTextInBox(context, broken.Text(), x, y, width, height, format);
}

// Runs a draw with the DC's background transparent, then restores the mode.
template <typename Draw>
int WithTransparentBackground(HDC dc, Draw draw) {
  const int previous = SetBkMode(dc, TRANSPARENT);
  const int result = draw();
  if (previous) SetBkMode(dc, previous);
  return result;
}

}  // namespace

bool DrawTextAt(LGdiDrawContext* context, const wchar_t* text, int x, int y) {
  if (!text) return false;
  const size_t units = wcslen(text);
  // The same aligned copy that DrawTextAligned makes for DrawText.
  if ((reinterpret_cast<uintptr_t>(text) & 1) == 0) return TextOutW(context->Dc(), x, y, text, static_cast<int>(units));
  wchar_t stack[kAlignedStackUnits];
  // Up to 259 units fit on the stack. No terminator is copied, since TextOutW is given the count.
  wchar_t* copy = units < kAlignedStackUnits ? stack : static_cast<wchar_t*>(malloc((units + 1) * sizeof(wchar_t)));
  if (!copy) return false;
  memcpy(copy, text, units * sizeof(wchar_t));
  const bool done = TextOutW(context->Dc(), x, y, copy, static_cast<int>(units)) != 0;
  if (copy != stack) free(copy);
  return done;
}

// Here y comes before x, while DrawTextAt takes x first; both are int, so the compiler does not
// notice a swap.
int DrawTextWrapped(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawTextInBox(context, text, x, y, width, height, DT_WORDBREAK);
}

int DrawTextWrappedCentred(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawTextInBox(context, text, x, y, width, height, DT_WORDBREAK | DT_CENTER);
}

int DrawTextWrappedCentredTransparent(LGdiDrawContext* context, const wchar_t* text, int y, int width, int height) {
  return WithTransparentBackground(context->Dc(),
                                   [&] { return DrawTextWrappedCentred(y, 0, context, text, width, height); });
}

int DrawTextWrappedRight(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawTextInBox(context, text, x, y, width, height, DT_WORDBREAK | DT_RIGHT);
}

// DT_VCENTER takes effect only together with DT_SINGLELINE, so line breaks in the text do not
// start new lines here.
int DrawTextCentredLine(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawTextInBox(context, text, x, y, width, height, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

int DrawTextEllipsis(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawTextInBox(context, text, x, y, width, height, DT_END_ELLIPSIS);
}

int DrawTextEllipsisTransparent(LGdiDrawContext* context, const wchar_t* text, int x, int y, int width, int height) {
  return WithTransparentBackground(context->Dc(), [&] { return DrawTextEllipsis(y, x, context, text, width, height); });
}

int DrawTextBreakingWords(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawBreakingWords(y, x, context, text, width, height, DT_WORDBREAK);
}

int DrawTextBreakingWordsCentred(int y, int x, LGdiDrawContext* context, const wchar_t* text, int width, int height) {
  return DrawBreakingWords(y, x, context, text, width, height, DT_WORDBREAK | DT_CENTER);
}

int LGdiDrawContext::MeasureTextWidthGdi(const wchar_t* text) {
  RECT rect = {0, 0, kMeasureExtent, kMeasureExtent};
  const int height = DrawTextNoPrefix(dc_, text, -1, &rect, DT_CALCRECT);
  if (height == 0) return 0;
  return rect.right - rect.left + ItalicAllowance(dc_, height);
}

int MeasureWrappedWidthGdi(int width, LGdiDrawContext* context, const wchar_t* text) {
  return MeasureWrappedPrefix(context, text, -1, width);
}

int LGdiDrawContext::MeasureWrappedHeight(const wchar_t* text, int width) {
  // Declared outside the branch because text may point into its buffer until the last measurement.
  LString broken;
  if (MeasureWrappedWidthGdi(width, this, text) > width) {
    if (!BreakWords(this, text, width, &broken)) return 0;
    text = broken.Text();
  }
  RECT rect = {0, 0, width, kMeasureExtent};
  if (DrawTextNoPrefix(dc_, text, -1, &rect, DT_CALCRECT | DT_WORDBREAK) == 0) return 0;
  return rect.bottom - rect.top;
}

int FitTextPrefix(LGdiDrawContext* context, LString* result, const wchar_t* text, int width) {
  const int n = text ? static_cast<int>(wcslen(text)) : 0;
  int count = 0;
  if (n > 0) {
    // The binary search relies on longer prefixes not being narrower. A prefix fits when its
    // wrapped result stays within width, so it may span several lines. With n = 10 and a limit of
    // 4, mid runs through 5, 2, 3 and 4 and leaves hi at 4.
    int lo = 1, hi = n;
    while (hi >= lo) {
      const int mid = (lo + hi) / 2;
      if (MeasureWrappedPrefix(context, text, mid, width) > width)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    // Even a unit wider than the box counts as one, so that a caller looping over the rest makes
    // progress.
    count = hi > 0 ? hi : 1;
  }
  if (result && result->Reserve(count + 1)) {
    if (count > 0) memcpy(result->buffer, text, count * sizeof(wchar_t));
    result->buffer[count] = 0;
    result->UpdateLength();
  }
  return count;
}
