/*
 * Draws a horizontal level meter with one bar per channel beside a labelled dB scale, and shows a
 * level in a tip while the mouse is over the bars. OnSize works out the tick positions and a
 * colour for each pixel column; the next Draw turns those colours into a bitmap one pixel high,
 * which DrawBars stretches to each bar's height. LevelToX is the shared mapping from dB to pixels,
 * so ticks, colours, bars and repaint areas agree. SetLevels stores new levels and repaints just
 * the part that changed where it can.
 */
#include "ui/dialogs/LLevelMeter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LNumbers.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"

namespace {

constexpr COLORREF kBandFill = 0x414141;
constexpr COLORREF kBandFrame = 0x343434;
constexpr COLORREF kMeterBackground = 0x2C2C2C;
constexpr COLORREF kBackgroundDisabled = 0x424242;

int ClampByte(double value) {
  const int v = static_cast<int>(value);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// An opaque text call with no text fills the rectangle with the background colour, which saves
// creating a brush.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void FrameSolid(HDC dc, const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  FillSolid(dc, {rect.left, rect.top, rect.right, rect.top + 1}, colour);
  FillSolid(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
  FillSolid(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
  FillSolid(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

}  // namespace

LLevelMeter::LLevelMeter()
    : lowestLevel(ToLevelByte(-48)),
      highestLevel(ToLevelByte(12)),
      tickStep(ToLevelByte(3)),
      redThreshold(ToLevelByte(-6)),
      pen(new (std::nothrow) LPen(1, 0xA0A0A0)),
      font(MakeClearTypeFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)))) {
  levels[0] = -127;
}

LLevelMeter::~LLevelMeter() {
  FreeStrip();
  delete[] columnColours;
  delete pen;
  if (font) DeleteObject(font);
}

// Maps linearly and limits the result to 0..width. For -48 to 12 dB over 600 pixels, -6 dB gives
// 42 * 600 / 60 = 420. The maximum gives width itself, one past the last column, so callers that
// need a column must limit it further.
int LLevelMeter::LevelToX(int dB, int width, int minimum, int maximum) {
  if (maximum <= minimum || width <= 0) return 0;
  const int above = std::max(dB - minimum, 0);
  if (above >= maximum - minimum) return width;
  return static_cast<int>(static_cast<long long>(above) * width / (maximum - minimum));
}

// With characters 7 pixels wide on average, bars wider than 315 pixels get a tick every 3 dB,
// wider than 163 every 6, and narrower ones every 12.
int LLevelMeter::ScaleStepFor(int barsWidth, float averageCharWidth) {
  if (barsWidth > 45.0f * averageCharWidth) return 3;
  if (barsWidth > 23.3f * averageCharWidth) return 6;
  return 12;
}

// From -48 to 12 dB in steps of 3 over 600 pixels this gives 21 ticks at 0, 30, 60 and so on. The
// last would be at 600 and is moved to 599 to stay inside the bars. Never writes more than
// capacity entries.
int LLevelMeter::TickPositions(int width, int minimum, int maximum, int step, int* ticks, int capacity) {
  if (step <= 0 || maximum < minimum || width <= 0) return 0;
  int count = 0;
  for (int level = minimum; level <= maximum && count < capacity; level += step)
    ticks[count++] = std::min(LevelToX(level, width, minimum, maximum), width - 1);
  return count;
}

// Columns from the threshold on are plain red; those before it run through two gradient segments
// of equal width. With the threshold at column 420, column 315 is halfway through the second
// segment.
COLORREF LLevelMeter::ColumnColour(int column, int barsWidth) const {
  const int threshold = LevelToX(redThreshold, barsWidth);
  if (column >= threshold) return red;
  // With a range of -48 to 12 and a threshold of 24, the scaling is 60 / 72, so column 540 takes
  // the colour of column 450 and the gradient stops short of its end.
  double c = column;
  // A threshold above the range: the gradient spans the columns the range
  // would have up to the threshold.
  if (redThreshold > highestLevel && redThreshold > lowestLevel)
    c = c * (highestLevel - lowestLevel) / (redThreshold - lowestLevel);
  const double half = threshold / 2.0;
  // A meter a column or two wide has no gradient to speak of; its first
  // colour avoids a division by zero.
  const LLevelMeterSegment& segment = (c > half && half > 0) ? segments[1] : segments[0];
  const double fraction = half <= 0 ? 0.0 : c > half ? (c - half) / half : c / half;
  return RGB(ClampByte(segment.start[0] + fraction * segment.slope[0]),
             ClampByte(segment.start[1] + fraction * segment.slope[1]),
             ClampByte(segment.start[2] + fraction * segment.slope[2]));
}

// Takes the louder of the first two channels; further channels do not count.
int LLevelMeter::TipLevel() const {
  if (channelCount <= 0) return -127;
  if (channelCount == 1) return levels[0];
  return std::max(levels[0], levels[1]);
}

void LLevelMeter::FormatTip(int level, wchar_t* text, size_t size) {
  if (!text || !size) return;
  if (level == kSilence)
    swprintf(text, size, L"Current level: --dB");
  else
    swprintf(text, size, L"Current level: %ddB", level);
}

int LLevelMeter::BarsWidth() const {
  const int left = CharsToPixelsX(1.5f), right = CharsToPixelsX(0.5f);
  return std::max(width - left - right, 0);
}

// Bars and scale each take half the height. With an odd height the lower one gets the extra row:
// 41 splits into 20 and 21.
RECT LLevelMeter::BarsRect() const {
  const int left = CharsToPixelsX(1.5f), half = height / 2;
  const int bars = BarsWidth();
  if (scaleBelow) return {left, 0, left + bars, half};
  return {left, half, left + bars, height};
}

RECT LLevelMeter::ScaleRect() const {
  const int half = height / 2;
  if (scaleBelow) return {0, half, width, height};
  return {0, 0, width, half};
}

void LLevelMeter::SetLevels(const int8_t* newLevels, int count) {
  count = std::max(0, std::min(count, kMaxChannels));
  if (!newLevels) count = 0;
  if (count == channelCount && memcmp(levels, newLevels ? newLevels : levels, size_t(count)) == 0) return;
  // A different number of channels changes the height of every bar, so the whole meter is
  // repainted.
  if (count != channelCount) {
    channelCount = count;
    if (count) memcpy(levels, newLevels, size_t(count));
    if (Window()) InvalidateRect(Window(), nullptr, FALSE);
    return;
  }
  // The pixels that change lie between the old and new end of each bar, so one range over both
  // sets of levels covers all channels. It must be taken before the old levels are overwritten.
  int lowest = 127, highest = -128;
  for (int i = 0; i < count; ++i) {
    lowest = std::min({lowest, int(levels[i]), int(newLevels[i])});
    highest = std::max({highest, int(levels[i]), int(newLevels[i])});
  }
  memcpy(levels, newLevels, size_t(count));
  if (!Window()) return;
  RECT band = BarsRect();
  const int bars = BarsWidth();
  const int left = band.left;
  // On a 600 pixel meter from -48 to 12 dB, a move from -20 to -10 repaints columns 279 to 381.
  // The spare pixels cover the extra column DrawBars adds to each bar.
  band.left = left + LevelToX(lowest, bars) - 1;
  band.right = std::min(left + LevelToX(highest, bars) + 2, int(band.right));
  InvalidateRect(Window(), &band, FALSE);
}

void LLevelMeter::Attach(LWindow* owner, UINT id) {
  LCustomWindowGdi::Attach(owner, id);
  OnSize();
}

void LLevelMeter::OnSize() {
  const int bars = BarsWidth();
  const float averageChar = CharsToPixelsX(100.0f) / 100.0f;
  tickStep = static_cast<int8_t>(ScaleStepFor(bars, averageChar));
  tickCount = TickPositions(bars, lowestLevel, highestLevel, tickStep, ticks, int(sizeof ticks / sizeof ticks[0]));
  delete[] columnColours;
  // If this allocation fails, columnCount becomes 0, no strip is built and the meter shows its
  // empty band and scale.
  columnColours = bars ? new (std::nothrow) COLORREF[size_t(bars)] : nullptr;
  columnCount = columnColours ? bars : 0;
  for (int c = 0; c < columnCount; ++c) columnColours[c] = ColumnColour(c, bars);
  // The bitmap needs a device context to match, so building it waits for the next Draw.
  rebuild_ = true;
  if (Window()) InvalidateRect(Window(), nullptr, FALSE);
}

void LLevelMeter::FreeStrip() {
  if (stripDc_) {
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(stripDc_, stripOld_);
    DeleteDC(stripDc_);
  }
  if (stripBitmap_) DeleteObject(stripBitmap_);
  stripDc_ = nullptr;
  stripBitmap_ = nullptr;
  stripOld_ = nullptr;
}

void LLevelMeter::RebuildStrip(HDC reference) {
  FreeStrip();
  // Cleared before anything can fail, so a failed build is not tried again until the next OnSize.
  rebuild_ = false;
  if (!columnCount) return;
  stripDc_ = CreateCompatibleDC(reference);
  // Made from the reference context, because a new memory context holds a monochrome bitmap and
  // would yield another.
  stripBitmap_ = stripDc_ ? CreateCompatibleBitmap(reference, columnCount, 1) : nullptr;
  if (!stripBitmap_) {
    FreeStrip();
    return;
  }
  stripOld_ = SelectObject(stripDc_, stripBitmap_);
  for (int c = 0; c < columnCount; ++c) SetPixelV(stripDc_, c, 0, columnColours[c]);
}

void LLevelMeter::DrawScale(HDC dc) {
  const RECT scale = ScaleRect();
  const RECT bars = BarsRect();
  // Ticks along the edge next to the bars, labels beyond them.
  const int tickTop = scaleBelow ? scale.top : scale.bottom - 2;
  const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, alternateColours ? 0x505050 : 0xCDCDCD);
  const COLORREF tickColour = 0xA0A0A0;
  for (int i = 0; i < tickCount; ++i) {
    const int x = bars.left + ticks[i];
    FillSolid(dc, {x, tickTop, x + 2, tickTop + 2}, tickColour);
    wchar_t label[16];
    const int level = lowestLevel + i * tickStep;
    swprintf(label, 16, L"%d", level);
    SIZE size = {};
    GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
    const bool last = i == tickCount - 1;
    // Labels are centred on their ticks except the last, which ends at its tick's right edge. For
    // a label 20 wide at x = 100 the left is 91, or 82 if it is the last.
    const int textLeft = last ? x + 2 - size.cx : x + 1 - size.cx / 2;
    const int textTop = scaleBelow ? scale.top + 2 : scale.bottom - 2 - size.cy;
    TextOutW(dc, textLeft, textTop, label, int(wcslen(label)));
  }
  if (oldFont) SelectObject(dc, oldFont);
}

void LLevelMeter::DrawBars(HDC dc) {
  const RECT band = BarsRect();
  if (band.right <= band.left || band.bottom <= band.top) return;
  if (enabled) {
    FillSolid(dc, band, kBandFill);
    FrameSolid(dc, band, kBandFrame);
  } else {
    FillSolid(dc, band, alternateColours ? 0x808080 : 0x5C5C5C);
  }
  for (int i = 0; i < tickCount; ++i) {
    const int x = band.left + ticks[i];
    // Drawn before the bars, so a lit bar covers the tick lines.
    FillSolid(dc, {x, band.top + 1, x + 1, band.bottom - 1}, kBandFrame);
  }
  if (!enabled || !stripDc_ || channelCount <= 0) return;
  // Two rows go to the frame. A band 22 high with two channels leaves 20, so each gets 10 less a
  // gap of 1: bars 9 high starting at rows 1 and 12.
  const int inner = band.bottom - band.top - 2;
  const int gap = channelCount < 3 ? 1 : 0;
  const int each = inner / channelCount;
  if (each - gap <= 0) return;
  for (int ch = 0; ch < channelCount; ++ch) {
    const int level = levels[ch];
    // A level at or below the bottom of the scale draws nothing, while any level above it lights
    // at least one column.
    if (level <= lowestLevel) continue;
    const int columns = std::min(LevelToX(level, columnCount) + 1, columnCount);
    const int top = band.top + 1 + ch * each + (ch ? gap : 0);
    const int height = each - gap;
    // Copies the strip's first columns at their own width and stretches only the height, so a
    // column's colour depends on its place and not on the level.
    StretchBlt(dc, band.left, top, columns, height, stripDc_, 0, 0, columns, 1, SRCCOPY);
  }
}

void LLevelMeter::Draw(LGdiDrawContext* context) {
  const HDC dc = context->Dc();
  if (!dc) return;
  if (Window()) enabled = IsWindowEnabled(Window()) != FALSE;
  // Has to come before DrawBars, which draws no levels without the strip.
  if (rebuild_) RebuildStrip(dc);
  const RECT all = {0, 0, width, height};
  FillSolid(dc, all, alternateColours ? GetSysColor(COLOR_3DFACE) : enabled ? kMeterBackground : kBackgroundDisabled);
  DrawScale(dc);
  DrawBars(dc);
}

void LLevelMeter::OnMouseMove(int x, int y) {
  const RECT band = BarsRect();
  const POINT at = {x, y};
  if (!PtInRect(&band, at) || !Window()) {
    tip_.Hide();
    return;
  }
  // The text is made afresh on each mouse move, so a tip under a resting mouse keeps the level it
  // was shown with.
  wchar_t text[64];
  FormatTip(TipLevel(), text, 64);
  POINT screen = {x, y + 20};
  ClientToScreen(Window(), &screen);
  tip_.Show(Owner(), Window(), text, screen.x, screen.y, nullptr);
}

void LLevelMeter::OnMouseLeave() { tip_.Hide(); }
