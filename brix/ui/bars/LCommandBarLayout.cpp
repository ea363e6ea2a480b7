// The command bar's layout and painting: first the window-free rules of
// LCommandBarLayout.h, then LCommandBar's members that run them with the
// bar's window, font and drawing context on every paint.
#include "ui/bars/LCommandBarLayout.h"

#include "gen/LSystemInfo.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"
#include "ui/window/LWindow.h"

#include <algorithm>
#include <cwchar>
#include <new>

// Tab sizes come from vertical dialog units except for widths. The icon size is vertical too, so
// one number serves for both sides of a square picture. tabBottom leaves the same margin below the
// tabs as tabTop leaves above them: with a row of 26 and a tabTop of 2 it is 24.
LCommandBarMetrics ComputeCommandBarMetrics(const LCommandBarUnits& units) {
  LCommandBarMetrics m;
  m.tabRowHeight = units.DluY(16);
  m.tabTop = units.DluY(1);
  m.tabBottom = m.tabRowHeight - m.tabTop;
  m.minTabTextBox = units.DluX(37);
  m.tabGap = units.DluX(2);
  m.iconSize = units.DluY(15);
  m.toolbarHeight = m.iconSize + m.tabRowHeight;
  m.separatorWidth = units.DluX(5);
  m.overflowWidth = units.DluX(11);
  m.minButtonWidth = units.DluX(40);
  return m;
}

// A hidden tab row gives its height back entirely, so the bar is then just as high as its toolbar.
int CommandBarHeight(const LCommandBarMetrics& metrics, bool tabRowShown) {
  return (tabRowShown ? metrics.tabRowHeight : 0) + metrics.toolbarHeight;
}

int CommandBarMenuTabWidth(const LCommandBarUnits& units, int menuTextWidth) {
  return units.Chars(2.6f) + 2 * units.Chars(1.5f) + 3 * units.Chars(1.0f) + menuTextWidth + 1;
}

// The 0.4 character inset on both sides is the one DrawPlainTab takes off its text rectangle. With
// an inset of 3 and a minimum box of 65, a text of 50 gives 6 + 65 = 71, and a text of 80 gives 6
// + 88 = 94.
int CommandBarTabWidth(const LCommandBarUnits& units, const LCommandBarMetrics& metrics, int textWidth) {
  return 2 * units.Chars(0.4f) + std::max(textWidth + 8, metrics.minTabTextBox);
}

// Counts the gaps between shown tabs but not the one before the first tab. Callers that need the
// right end of the row add one more tabGap, because PlaceCommandBarTabs starts that far in.
int CommandBarTotalTabsWidth(const LCommandBarTabBox* tabs, int count, int tabGap) {
  int total = 0;
  bool first = true;
  for (int i = 0; i < count; i++) {
    if (tabs[i].hidden) continue;
    // The gap goes between two shown tabs: a hidden last tab adds none.
    if (!first) total += tabGap;
    total += tabs[i].Width();
    first = false;
  }
  return total;
}

// Takes the excess from the last tab first and works leftwards, using up one tab's slack before
// touching the next. Tab 0, the Menu tab, keeps its full width. With a total of 210, a gap of 4
// and a limit of 200 the excess is 14: a last tab with 13 to spare gives 13 and its left neighbour
// gives 1.
void ShrinkCommandBarTabs(LCommandBarTabBox* tabs, int count, int limit, int tabGap) {
  // Old shrinks are cleared before the total is taken, so a repeated call starts from full widths,
  // and tabs the loop below doesn't reach end with 0.
  for (int i = 0; i < count; i++) tabs[i].shrink = 0;
  // The tabs start one gap in, so their right end is the total + a gap;
  // that end, not the total alone, must stay left of the help area.
  int excess = CommandBarTotalTabsWidth(tabs, count, tabGap) + tabGap - limit;
  for (int i = count - 1; i >= 1 && excess > 0; i--) {
    LCommandBarTabBox& tab = tabs[i];
    if (tab.hidden) continue;
    // A tab may lose its side insets and the padding up to the minimum box, but not its text or
    // the 8 pixels around it. A tab 71 wide with a text of 50 can give 13. Once the slack of the
    // tabs is used up, what is left of the excess stays and the row runs past the limit.
    const int most = std::max(0, tab.fullWidth - tab.textWidth - 8);
    tab.shrink = std::min(excess, most);
    excess -= tab.shrink;
  }
}

// Run this after ShrinkCommandBarTabs, since the positions add up the widths as they then stand. A
// hidden tab takes no room and keeps whatever x it had.
void PlaceCommandBarTabs(LCommandBarTabBox* tabs, int count, int tabGap) {
  int x = tabGap;
  for (int i = 0; i < count; i++) {
    if (tabs[i].hidden) continue;
    tabs[i].x = x;
    x += tabs[i].Width() + tabGap;
  }
}

// Looks at the selected tab, then to its right, and only then to its left. With four tabs, 2
// selected and both 2 and 3 hidden, the answer is 1. An index out of range or a row with no shown
// tab gives -1.
int CommandBarVisibleSelection(const LCommandBarTabBox* tabs, int count, int selected) {
  if (selected < 0 || selected >= count) return -1;
  for (int i = selected; i < count; i++)
    if (!tabs[i].hidden) return i;
  for (int i = selected - 1; i >= 0; i--)
    if (!tabs[i].hidden) return i;
  return -1;
}

LCommandBarHelpArea LayoutCommandBarHelpArea(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                             int barWidth) {
  // The row is worked out from the right edge inwards: arrow, half a character, icon, half a
  // character, then the limit for the tabs. With a bar of 800, half = 4, an arrow of 11 and an
  // icon of 20, limit is 761, the icon starts at 765 and the arrow at 789, so it ends exactly at
  // 800. The share strip ends at 757.
  LCommandBarHelpArea area;
  const int half = units.Chars(0.5f);
  const int icon = units.Lines(1.25f);
  area.limit = barWidth - half - half - units.Chars(1.5f) - icon;
  area.iconSize = icon;
  area.iconX = area.limit + half;
  area.iconY = (metrics.tabRowHeight - icon) / 2;
  area.arrowX = area.iconX + icon + half;
  area.arrowY = area.iconY;
  area.arrowWidth = units.Chars(1.5f);
  area.arrowHeight = icon;
  area.stripRight = area.limit - half;
  area.stripTop = area.iconY;
  return area;
}

LCommandBarBadge PlaceCommandBarBadge(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                      int betaTextWidth, int stripLeft, int tabsRight) {
  // The badge sits half a character left of the share strip and is two pixels clear of the tab's
  // top and height on both ends. It may touch the tabs (x equal to tabsRight) but not overlap
  // them. The rectangle is filled in even when shown is false, so callers must test shown.
  LCommandBarBadge badge;
  badge.width = betaTextWidth + units.Chars(2.0f);
  badge.height = metrics.tabBottom - 4;
  badge.y = metrics.tabTop + 2;
  badge.x = stripLeft - badge.width - units.Chars(0.5f);
  badge.shown = badge.x >= tabsRight;
  return badge;
}

// The wish for the icons counts only while the strip is hidden. Once shown, it stays until the
// tabs reach it, whatever wanted says by then.
bool CommandBarShareStripShown(bool shown, bool wanted, int stripLeft, int tabsRight) {
  if (shown) return stripLeft >= tabsRight;
  return wanted && stripLeft >= tabsRight;
}

// ---- Toolbar ----

int CommandBarSlotWidth(const LCommandBarSlot& slot, const LCommandBarUnits& units, const LCommandBarMetrics& metrics) {
  // Lines are tested first, so a slot flagged as a line gets the separator width whatever its
  // other flags are.
  if (slot.separator || slot.marker) return metrics.separatorWidth;
  if (slot.overflow) return metrics.overflowWidth;
  const int width = std::max(metrics.minButtonWidth, units.Chars(2.0f) + slot.captionWidth);
  // The extra 1.875 characters are the arrow part that PaintButton keeps clear of a split button's
  // picture and caption. The minimum width applies before the arrow part is added, so a split
  // button is always wider than a plain one with the same caption.
  return slot.split ? width + units.Chars(1.875f) : width;
}

namespace {

bool IsLine(const LCommandBarSlot& slot) { return slot.separator || slot.marker; }
// The overflow button does not count as a visible button, so it cannot justify a separator beside
// it.
bool IsVisibleButton(const LCommandBarSlot& slot) { return !IsLine(slot) && !slot.overflow && !slot.hidden; }

// Places slots [from, to) from right to left ending at right (exclusive of
// the start x itself: each x is the running x less the width). Answers the
// left end of the group.
int PlaceLeftwards(LCommandBarSlot* slots, int from, int to, int right, int top, int height,
                   const LCommandBarUnits& units, const LCommandBarMetrics& metrics) {
  int x = right;
  // Walking from the last slot keeps the slots in their reading order on screen. With right at 799
  // and widths of 60 and 50, the second slot lands at 749 and the first at 689. Hidden slots and
  // the overflow slot are passed over and keep their old place.
  for (int i = to - 1; i >= from; i--) {
    LCommandBarSlot& slot = slots[i];
    if (slot.hidden || slot.overflow) continue;
    slot.width = CommandBarSlotWidth(slot, units, metrics);
    x -= slot.width;
    slot.x = x;
    slot.y = top;
    slot.height = height;
  }
  return x;
}

// Places the slot without looking at its hidden flag. LayoutCommandBarToolbar relies on that, as
// it needs the position before it knows whether the button will show.
void PlaceOverflow(LCommandBarSlot* slot, int right, int top, int height, const LCommandBarMetrics& metrics) {
  slot->width = metrics.overflowWidth;
  slot->x = right - slot->width;
  slot->y = top;
  slot->height = height;
}

}  // namespace

// Reads the hidden flags of the buttons and rewrites those of separators and markers, so the
// buttons' flags must be settled first. In "separator, button, separator, marker" the first pass
// hides the second separator, which has no button before the marker, and the second pass hides the
// first one, which leads the group.
void PruneCommandBarSeparators(LCommandBarSlot* slots, int count) {
  // From the right: a separator shows only with a visible button between it
  // and the next line to its right, so none trails a group or doubles.
  bool buttonSince = false;
  for (int i = count - 1; i >= 0; i--) {
    LCommandBarSlot& slot = slots[i];
    if (slot.marker) {
      // A marker stays shown even beside an empty group. The layout compares its x with the right
      // group, and a hidden slot would be skipped there and keep an outdated x.
      slot.hidden = false;
      buttonSince = false;
    } else if (slot.separator) {
      // The flag is set afresh rather than only raised, so a separator hidden on an earlier paint
      // comes back when its buttons do.
      slot.hidden = !buttonSince;
      if (!slot.hidden) buttonSince = false;
    } else if (IsVisibleButton(slot)) {
      buttonSince = true;
    }
  }
  // From the left: a shown separator with no visible button between it and
  // the start of its group leads the group.
  buttonSince = false;
  // buttonSince is not cleared at a separator in this pass. The first pass has already made sure
  // that a button follows each separator left showing, so only leading ones remain to be found.
  for (int i = 0; i < count; i++) {
    LCommandBarSlot& slot = slots[i];
    if (slot.marker) {
      buttonSince = false;
    } else if (slot.separator) {
      if (!slot.hidden && !buttonSince) slot.hidden = true;
    } else if (IsVisibleButton(slot)) {
      buttonSince = true;
    }
  }
}

// Places both groups, tests whether they collide and only then decides on the overflow button.
// Example with buttons of 100, a marker of 8 and an overflow button of 18: three left buttons put
// the marker at 300. In a bar of 350, a right button of 80 starts at 269, so the overflow button
// shows at 251, the second left button (ending at 200) fits and the third (ending at 300) does
// not. In a bar of 400 the right button starts at 319 and everything fits.
bool LayoutCommandBarToolbar(LCommandBarSlot* slots, int count, const LCommandBarUnits& units,
                             const LCommandBarMetrics& metrics, const LCommandBarToolbarBox& box) {
  int overflow = -1;
  int marker = -1;
  for (int i = 0; i < count; i++) {
    slots[i].fits = false;
    if (slots[i].overflow) {
      // The overflow button starts hidden on each run, so the answer of an earlier layout does not
      // carry over. If several slots carry the flag, the first is the one that may be shown.
      slots[i].hidden = true;
      if (overflow < 0) overflow = i;
    }
    if (slots[i].marker && marker < 0) marker = i;
  }
  // Must come before the slots are placed, because a separator hidden here takes no width.
  PruneCommandBarSeparators(slots, count);

  // The left group, up to and including the first marker.
  const int leftEnd = marker >= 0 ? marker + 1 : count;
  int x = 0;
  for (int i = 0; i < leftEnd; i++) {
    LCommandBarSlot& slot = slots[i];
    if (slot.hidden || slot.overflow) continue;
    slot.width = CommandBarSlotWidth(slot, units, metrics);
    slot.x = x;
    slot.y = box.toolbarTop;
    slot.height = box.toolbarHeight - 2;
    x += slot.width;
  }
  // The right group, and the overflow button placed as if shown at its left.
  const int right = box.barWidth - 1;
  int groupLeft = PlaceLeftwards(slots, leftEnd, count, right, box.toolbarTop, box.toolbarHeight, units, metrics);
  if (overflow >= 0) PlaceOverflow(&slots[overflow], groupLeft, box.toolbarTop, box.toolbarHeight, metrics);

  bool overflowShown = false;
  // Without a marker the limit is the bar's own width and the overflow button stays hidden, since
  // the collision test below needs both groups.
  int limit = box.barWidth;
  if (marker >= 0) {
    int first = -1;
    // The overflow slot is still hidden at this point, so it cannot be mistaken for the first
    // button of the right group.
    for (int i = marker + 1; i < count && first < 0; i++)
      if (!slots[i].hidden) first = i;
    // All of the right group hidden: its left end is where the overflow
    // button (placed as if shown) or, without one, the bar's edge begins.
    const int groupStart = first >= 0 ? slots[first].x : overflow >= 0 ? slots[overflow].x : right;
    // The test uses the marker's left edge, which is where the last left button ends. The marker
    // itself may therefore run into the right group without bringing up the overflow button.
    if (slots[marker].x >= groupStart && overflow >= 0) {
      overflowShown = true;
      slots[overflow].hidden = false;
      groupLeft = PlaceLeftwards(slots, leftEnd, count, right, box.toolbarTop, box.toolbarHeight, units, metrics);
      PlaceOverflow(&slots[overflow], groupLeft, box.toolbarTop, box.toolbarHeight, metrics);
    }
    // Left-group buttons must end before the right group: its first shown
    // button, or the overflow button once it shows. (The overflow button's
    // place is not kept free while it is hidden: that would cut a button off
    // without offering it anywhere.)
    limit = overflowShown ? slots[overflow].x : groupStart;
  }

  for (int i = 0; i < count; i++) {
    LCommandBarSlot& slot = slots[i];
    if (slot.hidden) continue;
    // A left-group button fits while it ends at or before the right group's
    // left end (its x + width is the first pixel after it).
    slot.fits = i >= leftEnd || slot.x + slot.width <= limit;
  }
  return overflowShown;
}

LCommandBarButtonFace ComputeCommandBarButtonFace(int x, int y, int width, int height, int iconSize, int bitmapWidth,
                                                  int bitmapHeight, int captionHeight, int captionGap, int arrowWidth) {
  // The picture is scaled to iconSize in height and keeps its proportions. The division is done in
  // double because integers would lose it: an icon size of 24 for a bitmap 32 wide and 48 high
  // gives 16, while 24 / 48 in integers is 0. A height of zero, as when there is no picture, gives
  // width 0 instead of a division by zero.
  LCommandBarButtonFace face;
  face.pictureWidth = bitmapHeight > 0 ? static_cast<int>(static_cast<double>(iconSize) / bitmapHeight * bitmapWidth)
                                       : 0;
  // The arrow part is taken off before centring, which moves the picture left by half of it. At x
  // = 100 with a width of 70, an arrow part of 14 and a picture of 24, the picture starts at 100 +
  // 28 - 12 = 116.
  const int centring = width - arrowWidth;
  face.pictureX = x + centring / 2 - face.pictureWidth / 2;
  face.captionTop = y + height - captionGap - captionHeight;
  face.pictureY = y + (face.captionTop - iconSize - y - 5) / 2 + 5;
  return face;
}

LCommandBarMenuTabFace ComputeCommandBarMenuTabFace(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                                    int tabX, int menuTextWidth) {
  LCommandBarMenuTabFace face;
  const int iconBox = units.Chars(2.6f);
  face.iconWidth = iconBox - 1;
  face.iconX = tabX + units.Chars(1.5f) + 1;
  // The three bars and two gaps together fill about three quarters of the icon box. For a box of
  // 19, s is 13.5, a bar is 3 thick, the gap is (13 - 9) / 2 = 2 and the step is 5. The height is
  // added up again from the rounded parts (13 here), so the centring uses what is really drawn.
  const double s = 0.75 * (iconBox - 1);
  face.barThickness = static_cast<int>(s * 2 / 9);
  const int gap = (static_cast<int>(s) - 3 * face.barThickness) / 2;
  face.barStep = face.barThickness + gap;
  const int iconHeight = 3 * face.barThickness + 2 * gap;
  const int tabHeight = metrics.tabBottom;
  face.iconTop = metrics.tabTop + (tabHeight - iconHeight) / 2;
  face.textX = face.iconX + face.iconWidth + units.Chars(1.0f);
  const int half = units.Chars(0.5f);
  face.triangleHalfWidth = half;
  face.triangleHeight = (2 * half + 1) / 2;
  // Half the triangle's height is taken off the tab's middle line to centre it. With half = 4,
  // tabTop = 2 and tabBottom = 24, the triangle is 4 high and runs from 12 to 16 around the middle
  // at 14.
  face.triangleTop = tabHeight / 2 + metrics.tabTop - (2 * half + 1) / 4;
  face.triangleCentreX = face.textX + menuTextWidth + units.Chars(1.0f) + half;
  return face;
}

// ---- The bar's own layout and painting ----

namespace {

constexpr COLORREF kWhite = 0xffffff;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kToolbarFace = 0x4b4b4b;
constexpr COLORREF kToolbarGradientEnd = 0x414141;
constexpr COLORREF kDimmedTabText = 0xcdcdcd;
constexpr COLORREF kDimmedCaption = 0xa0a0a0;
constexpr COLORREF kArrowColour = 0xcdcdcd;
constexpr COLORREF kHelpFrame = 0x707070;

// The bar's units: dialog units of the owner window, characters and lines
// of the bar's own window.
class LCommandBarPaintUnits : public LCommandBarUnits {
 public:
  // The owner's window is read once here, so an object of this class is meant to live for one call
  // on the stack. It keeps a plain pointer to the bar and owns neither the bar nor the window.
  explicit LCommandBarPaintUnits(const LCommandBar* bar)
      : bar_(bar),
        owner_(bar->Owner() ? bar->Owner()->Window() : nullptr) {}
  int DluX(int units) const override { return DlgUnitsToPixelsX(owner_, units); }
  int DluY(int units) const override { return DlgUnitsToPixelsY(owner_, units); }
  int Chars(float characters) const override { return bar_->CharsToPixelsX(characters); }
  int Lines(float lines) const override { return bar_->LinesToPixelsY(lines); }

 private:
  const LCommandBar* bar_;
  HWND owner_;
};

// A solid pen selected into a DC for one drawing, deleted afterwards.
class LCommandBarPaintPen {
 public:
  // If the pen can't be created, nothing is selected and the drawing that follows uses the pen
  // already in the DC.
  LCommandBarPaintPen(HDC dc, COLORREF colour) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)) {
    previous_ = pen_ ? SelectObject(dc_, pen_) : nullptr;
  }
  ~LCommandBarPaintPen() {
    // The old pen goes back first, because a GDI pen must not be deleted while it is selected into
    // a DC.
    if (previous_) SelectObject(dc_, previous_);
    if (pen_) DeleteObject(pen_);
  }
  // A copy would restore and delete the same pen a second time, so copying is ruled out.
  LCommandBarPaintPen(const LCommandBarPaintPen&) = delete;
  LCommandBarPaintPen& operator=(const LCommandBarPaintPen&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ previous_ = nullptr;
};

void LineWithPen(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  // A missing pen means no line at all. The pen stays the caller's and is only borrowed for the
  // drawing.
  if (!pen) return;
  const HGDIOBJ previous = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  // LineTo leaves out its end point, so a line drawn to x = width covers the pixels up to width -
  // 1.
  LineTo(dc, x2, y2);
  SelectObject(dc, previous);
}

void LineInColour(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
  LCommandBarPaintPen pen(dc, colour);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

// The rectangle (left, top) - (right, bottom) filled and outlined, the outline
// on its edge pixels.
void FilledFrame(HDC dc, const RECT& rect, COLORREF fill, COLORREF outline) {
  const HBRUSH brush = CreateSolidBrush(fill);
  LCommandBarPaintPen pen(dc, outline);
  const HGDIOBJ previous = brush ? SelectObject(dc, brush) : nullptr;
  // Rectangle leaves out the right and bottom coordinates, so the outline lies on right - 1 and
  // bottom - 1. The brush is put back before it is deleted; the pen follows when its object goes
  // out of scope.
  Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  if (previous) SelectObject(dc, previous);
  if (brush) DeleteObject(brush);
}

// An outline with corners cut by `cut` pixels around (left, top) - (right,
// bottom), in the DC's pen.
void CutCornerOutline(HDC dc, int left, int top, int right, int bottom, int cut) {
  // The ninth point repeats the first because Polyline does not close a figure. For (0, 0) - (20,
  // 16) with a cut of 2, the path runs from (2, 0) to (17, 0), (19, 2), (19, 13) and so on round
  // to (2, 0).
  const POINT points[] = {{left + cut, top},
                          {right - 1 - cut, top},
                          {right - 1, top + cut},
                          {right - 1, bottom - 1 - cut},
                          {right - 1 - cut, bottom - 1},
                          {left + cut, bottom - 1},
                          {left, bottom - 1 - cut},
                          {left, top + cut},
                          {left + cut, top}};
  Polyline(dc, points, 9);
}

// The older look's frame: a vertical gradient inside an outline with
// two-pixel cut corners in the pen given.
void GradientFrame(LGdiDrawContext* context, const RECT& rect, COLORREF top, COLORREF bottom, HPEN pen) {
  // The fill stays one pixel inside, and the outline is drawn after it. With a cut of 2 the
  // slanted edges pass exactly over the corner pixels of the fill, for instance (left + 1, top +
  // 1), so no fill shows outside the frame. With no pen, just the gradient is drawn.
  const RECT inside = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
  context->GradientFillGdi(inside, false, top, bottom);
  if (!pen) return;
  const HGDIOBJ previous = SelectObject(context->Dc(), pen);
  CutCornerOutline(context->Dc(), rect.left, rect.top, rect.right, rect.bottom, 2);
  SelectObject(context->Dc(), previous);
}

// A triangle pointing down of rows 8, 6, 4 and 2 pixels wide.
void DrawSmallArrow(HDC dc, int left, int top) {
  LCommandBarPaintPen pen(dc, kArrowColour);
  for (int row = 0; row < 4; row++) {
    MoveToEx(dc, left + row, top + row, nullptr);
    // The end point is not drawn, so row 0 covers left to left + 7 and row 3 covers left + 3 and
    // left + 4.
    LineTo(dc, left + 8 - row, top + row);
  }
}

void FillTriangleDown(HDC dc, int centreX, int top, int halfWidth, int height, COLORREF fill, COLORREF outline) {
  const HBRUSH brush = CreateSolidBrush(fill);
  LCommandBarPaintPen pen(dc, outline);
  const HGDIOBJ previous = brush ? SelectObject(dc, brush) : nullptr;
  const POINT points[] = {{centreX - halfWidth, top}, {centreX + halfWidth, top}, {centreX, top + height}};
  // Polygon closes the figure itself, so unlike the Polyline calls it needs no repeated first
  // point.
  Polygon(dc, points, 3);
  if (previous) SelectObject(dc, previous);
  if (brush) DeleteObject(brush);
}

// A button picture into the rectangle: 32-bit pictures blend by their own
// alpha, others (a 24-bit bitmap resource has none) are stretched opaque.
void DrawPicture(LGdiDrawContext* context, HBITMAP picture, int x, int y, int width, int height) {
  BITMAP info = {};
  // GetObjectW answers 0 when it can't describe the handle; then nothing is drawn, as the depth
  // that picks the drawing call is unknown.
  if (!GetObjectW(picture, sizeof info, &info)) return;
  if (info.bmBitsPixel == 32)
    DrawBitmapAlpha(context, picture, x, y, width, height);
  else
    DrawBitmapStretched(context, picture, x, y, width, height);
}

int TextWidth(HDC dc, const wchar_t* text) {
  // Measures with the font selected in the DC, so callers select the bar's font first or the
  // widths won't match the drawn text. Null and empty text count as 0, and so does a failed
  // measurement, because size starts at zero.
  if (!text || !*text) return 0;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
  return size.cx;
}

// The owner's metrics and the widths that come with them.
LCommandBarMetrics MetricsOf(const LCommandBar& bar, const LCommandBarUnits& units) {
  // The bar's own fields win over the fresh values, so a change made to them reaches the layout.
  // The separator, overflow and minimum button widths are not overwritten and stay as computed
  // from the units.
  LCommandBarMetrics m = ComputeCommandBarMetrics(units);
  m.tabRowHeight = bar.tabRowHeight;
  m.tabTop = bar.tabTop;
  m.tabBottom = bar.tabBottom;
  m.minTabTextBox = bar.minTabWidth;
  m.tabGap = bar.tabGap;
  m.iconSize = bar.iconSize;
  m.toolbarHeight = bar.toolbarHeight;
  return m;
}

// Selects a font into a DC for a scope.
class LCommandBarPaintFont {
 public:
  // A null font selects nothing and leaves the destructor nothing to restore. The font belongs to
  // the caller and is not deleted here.
  LCommandBarPaintFont(HDC dc, HFONT font) : dc_(dc), previous_(font ? SelectObject(dc, font) : nullptr) {}
  ~LCommandBarPaintFont() {
    if (previous_) SelectObject(dc_, previous_);
  }
  LCommandBarPaintFont(const LCommandBarPaintFont&) = delete;
  LCommandBarPaintFont& operator=(const LCommandBarPaintFont&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace

// Creates the pens and colours that Paint and its helpers use, in a flat or a gradient look
// depending on the system. The handles are overwritten without being freed, so ReleaseLook has to
// run before this is called again.
void LCommandBar::CreateLook() {
  const bool flat = IsWindows8OrLater();
  const COLORREF outerFlat = 0xa0a0a0;
  tabRowBackground = flat ? 0x202020 : 0x303030;
  tabRowPen = CreatePen(PS_SOLID, 1, flat ? 0xa0a0a0 : 0x5c5c5c);
  separatorPen = CreatePen(PS_SOLID, 1, 0xa0a0a0);
  struct Look {
    LCommandBarPalette* palette;
    COLORREF outer, outerOnFlat, inner, top, bottom, flatColour, flatOnFlat;
  };
  // A COLORREF is laid out as 0x00bbggrr, so 0xff8900 is a strong blue with no red in it, and
  // 0x467321 is a green. The columns follow the order of the fields in Look.
  const Look looks[] = {
      {&selectedPalette, 0x5c5c5c, outerFlat, 0x5c5c5c, 0x4b4b4b, 0x4b4b4b, 0x4b4b4b, 0x4b4b4b},
      {&hotPalette, 0xff8900, outerFlat, 0xffbe7d, 0xe38323, 0xffaa55, 0xffaa55, 0xca7919},
      {&menuPalette, 0x376318, outerFlat, 0x889f76, 0x2a7a26, 0x45ca6b, 0x000000, 0x467321},
      {&hotMenuPalette, 0xff8900, outerFlat, 0xffbe7d, 0xe38323, 0xffaa55, 0xffaa55, 0xca7919},
  };
  for (const Look& look : looks) {
    look.palette->outerPen = CreatePen(PS_SOLID, 1, flat ? look.outerOnFlat : look.outer);
    look.palette->innerPen = CreatePen(PS_SOLID, 1, look.inner);
    look.palette->top = look.top;
    look.palette->bottom = look.bottom;
    // DrawTab reads flat on the flat look and top and bottom on the gradient look, but the hovered
    // badge takes hotPalette.flat on both, so flat needs a value either way.
    look.palette->flat = flat ? look.flatOnFlat : look.flatColour;
  }
}

// Handles are cleared after deletion, so a second call does nothing and CreateLook can run again.
// None of these pens may be selected into a DC at that moment.
void LCommandBar::ReleaseLook() {
  for (LCommandBarPalette* palette : {&selectedPalette, &hotPalette, &menuPalette, &hotMenuPalette}) {
    if (palette->outerPen) DeleteObject(palette->outerPen);
    if (palette->innerPen) DeleteObject(palette->innerPen);
    palette->outerPen = palette->innerPen = nullptr;
  }
  if (tabRowPen) DeleteObject(tabRowPen);
  if (separatorPen) DeleteObject(separatorPen);
  tabRowPen = separatorPen = nullptr;
}

// Stores the values that painting and measuring later read from the fields through MetricsOf. It
// must run before the first paint, and again when the dialog units change, or the bar keeps its
// old sizes.
void LCommandBar::ComputeMetrics() {
  const LCommandBarPaintUnits units(this);
  const LCommandBarMetrics m = ComputeCommandBarMetrics(units);
  tabRowHeight = m.tabRowHeight;
  tabTop = m.tabTop;
  tabBottom = m.tabBottom;
  minTabWidth = m.minTabTextBox;
  tabGap = m.tabGap;
  iconSize = m.iconSize;
  toolbarHeight = m.toolbarHeight;
}

// The DC must already hold the bar's font. The shrink subtracted here is the one the last Paint
// stored, so the answer matches the tabs on screen. The Menu tab is never shrunk, and an index out
// of range gives 0.
int LCommandBar::GetTabWidth(HDC dc, int index) const {
  if (index < 0 || index >= TabCount()) return 0;
  const LCommandBarPaintUnits units(this);
  const LCommandBarTab& tab = tabs_[index];
  if (index == 0) return CommandBarMenuTabWidth(units, TextWidth(dc, tab.text));
  return CommandBarTabWidth(units, MetricsOf(*this, units), TextWidth(dc, tab.text)) - tab.textShrink;
}

// Follows the gap rule of CommandBarTotalTabsWidth, but measures the live tabs and their stored
// shrink instead of prepared boxes.
int LCommandBar::GetTotalTabsWidth(HDC dc) const {
  int total = 0;
  bool first = true;
  for (int i = 0; i < TabCount(); i++) {
    if (tabs_[i].flags & L_CB_TAB_HIDDEN) continue;
    if (!first) total += tabGap;
    total += GetTabWidth(dc, i);
    first = false;
  }
  return total;
}

// Lays out and draws in one pass, since the text can be measured only with the DC's font. The tabs
// settle first, because the badge and the share strip show only if the tabs leave them room.
// Positions are stored in the bar's fields on the way, and the toolbar comes after the selection
// has been corrected.
void LCommandBar::Paint(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  const LCommandBarPaintUnits units(this);
  const LCommandBarMetrics m = MetricsOf(*this, units);
  const int count = TabCount();

  if (tabRowShown) context->FillRectGdi(tabRowBackground, 0, 0, width, m.tabRowHeight);
  const LCommandBarHelpArea help = LayoutCommandBarHelpArea(units, m, width);
  tabRowLimit = help.limit;
  // Cleared here and not only in the shrinking step, which is skipped while the tab row is hidden;
  // otherwise GetTabWidth would go on subtracting an old shrink.
  for (int i = 0; i < count; i++) tabs_[i].textShrink = 0;
  if (tabRowShown) LineWithPen(dc, tabRowPen, 0, m.tabRowHeight - 1, width, m.tabRowHeight - 1);

  // Measured with the bar's font on every paint.
  LCommandBarPaintFont selectedFont(dc, font);
  LCommandBarTabBox boxes[64];
  // The array is fixed, so tabs from index 64 on are neither measured nor drawn.
  const int boxCount = count < 64 ? count : 64;
  for (int i = 0; i < boxCount; i++) {
    const int textWidth = TextWidth(dc, tabs_[i].text);
    boxes[i].textWidth = textWidth;
    boxes[i].hidden = (tabs_[i].flags & L_CB_TAB_HIDDEN) != 0;
    boxes[i].fullWidth = i == 0 ? CommandBarMenuTabWidth(units, textWidth) : CommandBarTabWidth(units, m, textWidth);
  }
  // A hidden selected tab gives way to a shown one; the Menu tab is never
  // the selected one.
  if (boxCount > 1 && selectedTab >= 1 && selectedTab < boxCount) {
    // The Menu tab is left out by passing the array from its second box, so indices shift by one
    // both ways: selectedTab 3 goes in as 2, and an answer of 0 becomes tab 1. The change is
    // lasting; the earlier tab is not selected again when it reappears. If no other tab is shown,
    // selectedTab stays as it is.
    const int shown = CommandBarVisibleSelection(boxes + 1, boxCount - 1, selectedTab - 1);
    if (shown >= 0) selectedTab = shown + 1;
  }

  if (tabRowShown) {
    // The order matters: shrinking fixes the widths, placing adds them up, and the copy below
    // hands x and width to the drawing methods, which read them from tabs_.
    ShrinkCommandBarTabs(boxes, boxCount, tabRowLimit, m.tabGap);
    PlaceCommandBarTabs(boxes, boxCount, m.tabGap);
    for (int i = 0; i < boxCount; i++) {
      tabs_[i].textShrink = boxes[i].shrink;
      tabs_[i].x = boxes[i].x;
      tabs_[i].width = boxes[i].Width();
    }
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < boxCount; i++) {
      // Selected is tested before hot, so hovering over the selected tab does not change its
      // colours.
      if (i == selectedTab)
        DrawTab(context, i, &selectedPalette);
      else if (i == hotTab)
        DrawTab(context, i, i == 0 ? &hotMenuPalette : &hotPalette);
      else if (i == 0)
        DrawTab(context, i, &menuPalette);
      else
        DrawPlainTab(context, i);
    }
  }

  // The strip must be positioned before Left() is read below for the badge and for its own
  // visibility.
  shareStrip.SetPosition(help.stripRight, help.stripTop);
  // The added gap is the one before the first tab: a total of 300 with a gap of 4 puts the row's
  // right end at 304.
  const int tabsRight = CommandBarTotalTabsWidth(boxes, boxCount, m.tabGap) + m.tabGap;

  // Reset on each paint, so the badge counts as gone when beta or the tab row is switched off.
  // badgeRect keeps its last value then and means nothing without badgeShown.
  badgeShown = false;
  if (beta && tabRowShown) {
    const LCommandBarBadge badge = PlaceCommandBarBadge(units, m, TextWidth(dc, L"Beta"), shareStrip.Left(), tabsRight);
    badgeRect = {badge.x, badge.y, badge.x + badge.width, badge.y + badge.height};
    badgeShown = badge.shown;
    if (badgeShown) {
      if (hotHelpPart == L_CB_HELP_BETA)
        context->FillRectGdi(hotPalette.flat, badge.x, badge.y, badge.width, badge.height);
      SetTextColor(dc, kWhite);
      RECT text = badgeRect;
      DrawTextW(dc, L"Beta", 4, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }

  const bool stripShown = CommandBarShareStripShown(shareStrip.Shown(), shareIconsWanted, shareStrip.Left(), tabsRight);
  // Called only on a real change, so an ordinary repaint does not touch the strip's state.
  if (stripShown != shareStrip.Shown()) shareStrip.SetShown(stripShown);

  toolbarTopRight = {width, ToolbarTop()};
  toolbarBottomRight = {width, GetBarHeight()};

  helpIconRect = {help.iconX, help.iconY, help.iconX + help.iconSize, help.iconY + help.iconSize};
  helpArrowRect = {help.arrowX, help.arrowY, help.arrowX + help.arrowWidth, help.arrowY + help.arrowHeight};
  if (tabRowShown) {
    const bool iconPressed = pressedHelpPart == L_CB_HELP_ICON && pressedInside;
    // The hover picture needs a pointer over an icon that isn't pressed, and a loaded image;
    // otherwise the plain one is used. While pressed, the plain picture moves one pixel right.
    const LBitmap& image = !iconPressed && hotHelpPart == L_CB_HELP_ICON && helpHoverImage.Handle() ? helpHoverImage
                                                                                                    : helpImage;
    if (image.Handle())
      DrawBitmapAlpha(context, image.Handle(), help.iconX + (iconPressed ? 1 : 0), help.iconY, help.iconSize,
                      help.iconSize);

    // Dragging off the arrow with the button held clears pressedInside, and the pressed look goes
    // with it.
    const bool arrowPressed = pressedHelpPart == L_CB_HELP_ARROW && pressedInside;
    int shift = 0;
    if (hotHelpPart == L_CB_HELP_ARROW || arrowPressed) {
      if (arrowPressed) {
        context->FillRectGdi(kToolbarFace, helpArrowRect.left + 1, helpArrowRect.top + 1, help.arrowWidth - 2,
                             help.arrowHeight - 2);
        shift = 1;
      }
      LCommandBarPaintPen pen(dc, kHelpFrame);
      CutCornerOutline(dc, helpArrowRect.left, helpArrowRect.top, helpArrowRect.right, helpArrowRect.bottom, 1);
    }
    const int half = units.Chars(0.4f), height = units.Lines(0.2f);
    FillTriangleDown(dc, help.arrowX + help.arrowWidth / 2 + shift, help.arrowY + (help.arrowHeight - height) / 2, half,
                     height, kArrowColour, kWhite);
  }

  LayoutToolbar(context);
  if (tabRowShown) shareStrip.Paint(context);
}

void LCommandBar::DrawTab(LGdiDrawContext* context, int index, const LCommandBarPalette* palette) {
  if (index < 0 || index >= TabCount()) return;
  const LCommandBarTab& tab = tabs_[index];
  if (tab.flags & L_CB_TAB_HIDDEN) return;
  HDC dc = context->Dc();
  const int x = tab.x, w = tab.width, top = tabTop, bottom = tabBottom;
  if (IsWindows8OrLater()) {
    // The last two arguments are width and height, so the fill runs down to row tabTop +
    // tabBottom, which ComputeMetrics makes equal to tabRowHeight. It therefore covers the line
    // Paint drew earlier at tabRowHeight - 1, and the tab looks joined to the toolbar.
    context->FillRectGdi(palette->flat, x + 1, top + 1, w - 1, bottom);
    // The outline is open at the bottom. The last point lies at bottom + 1 because Polyline does
    // not draw its final point, so both sides end on the same row.
    const POINT outline[] = {{x, bottom}, {x, top}, {x + w, top}, {x + w, bottom + 1}};
    const HGDIOBJ previous = SelectObject(dc, palette->outerPen);
    Polyline(dc, outline, 4);
    SelectObject(dc, previous);
  } else {
    // Here the value is a bottom edge, not a height. With tabTop = 2 and tabBottom = 24 it is 25,
    // which leaves the row's line at 25 visible under ordinary tabs; the selected tab adds 2 and
    // covers that line.
    const int fillBottom = top + bottom - 1 + (index == selectedTab ? 2 : 0);
    context->GradientFillGdi({x + 1, top + 1, x + w, fillBottom}, false, palette->top, palette->bottom);
    const POINT outline[] = {{x, bottom},      {x, top + 2},     {x + 2, top},
                             {x + w - 2, top}, {x + w, top + 2}, {x + w, bottom + 1}};
    HGDIOBJ previous = SelectObject(dc, palette->outerPen);
    Polyline(dc, outline, 6);
    // previous keeps the pen from before the first selection, so the answer of this call is
    // dropped and the DC still gets its own pen back at the end.
    SelectObject(dc, palette->innerPen);
    MoveToEx(dc, x + 1, top + 2, nullptr);
    LineTo(dc, x + 3, top);
    MoveToEx(dc, x + w - 1, top + 2, nullptr);
    LineTo(dc, x + w - 3, top);
    SelectObject(dc, previous);
    if (index == selectedTab) {
      // These greys are the selected palette's own fill and outline on the gradient look; they
      // must change along with it in CreateLook.
      SetPixel(dc, x + 1, top + 1, 0x4b4b4b);
      SetPixel(dc, x + w - 1, top + 1, 0x4b4b4b);
      SetPixel(dc, x, bottom, 0x5c5c5c);
      SetPixel(dc, x + w, bottom, 0x5c5c5c);
    }
  }
  if (index == 0)
    DrawMenuTabContent(context, index);
  else
    DrawPlainTab(context, index);
}

void LCommandBar::DrawPlainTab(LGdiDrawContext* context, int index) {
  if (index <= 0 || index >= TabCount()) return;
  const LCommandBarTab& tab = tabs_[index];
  if ((tab.flags & L_CB_TAB_HIDDEN) || !tab.text) return;
  HDC dc = context->Dc();
  // With softToolbarTab below 0 the tabs are all bright. Otherwise the tab it names is bright, the
  // others are dimmed, and hovering brightens a dimmed tab unless it is the selected one.
  const bool bright = (index == hotTab && index != selectedTab) || softToolbarTab < 0 || index == softToolbarTab;
  SetTextColor(dc, bright ? kWhite : kDimmedTabText);
  SetBkMode(dc, TRANSPARENT);
  const int inset = CharsToPixelsX(0.4f);
  RECT rect = {tab.x + inset, tabTop + inset, tab.x + tab.width - inset, tabTop + tabBottom - inset};
  DrawTextAligned(dc, tab.text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void LCommandBar::DrawMenuTabContent(LGdiDrawContext* context, int index) {
  if (index != 0 || TabCount() < 1) return;
  const LCommandBarTab& tab = tabs_[0];
  HDC dc = context->Dc();
  const LCommandBarPaintUnits units(this);
  const LCommandBarMetrics m = MetricsOf(*this, units);
  const COLORREF colour = hotTab == 0 ? kBlack : kWhite;
  const wchar_t* text = tab.text ? tab.text : L"Menu";
  // The width is measured from the text that is really drawn, including the fallback, because the
  // triangle's place is derived from it.
  const int textWidth = TextWidth(dc, text);
  const LCommandBarMenuTabFace face = ComputeCommandBarMenuTabFace(units, m, tab.x, textWidth);
  for (int bar = 0; bar < 3; bar++)
    context->FillRectGdi(colour, face.iconX, face.iconTop + bar * face.barStep, face.iconWidth, face.barThickness);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  RECT rect = {face.textX, tabTop + 2, face.textX + textWidth + 1, tabTop + tabBottom - 2};
  DrawTextAligned(dc, text, -1, &rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  FillTriangleDown(dc, face.triangleCentreX, face.triangleTop, face.triangleHalfWidth, face.triangleHeight, colour,
                   colour);
}

void LCommandBar::LayoutToolbar(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  const int top = ToolbarTop(), bottom = GetBarHeight();
  // The background and the bottom line come before the checks below, so the toolbar area is
  // painted even when no tab is selected or the tab has no buttons.
  if (IsWindows8OrLater())
    context->FillRectGdi(kToolbarFace, 0, top, width, toolbarHeight);
  else
    context->GradientFillGdi({0, top, width, bottom}, false, kToolbarFace, kToolbarGradientEnd);
  LineInColour(dc, kBlack, 0, bottom - 1, width, bottom - 1);

  LCommandBarTab* tab = SelectedTabRecord();
  if (!tab || !tab->buttons || tab->buttonCount <= 0) return;
  LCommandBarPaintFont selectedFont(dc, font);
  const HGDIOBJ previousPen = separatorPen ? SelectObject(dc, separatorPen) : nullptr;

  const LCommandBarPaintUnits units(this);
  const LCommandBarMetrics m = MetricsOf(*this, units);
  const int count = tab->buttonCount;
  LCommandBarSlot* slots = new (std::nothrow) LCommandBarSlot[count];
  // If the memory can't be had, the toolbar stays empty for this paint. The pen is put back by
  // hand here, as it has no scope object to do it.
  if (!slots) {
    if (previousPen) SelectObject(dc, previousPen);
    return;
  }
  for (int i = 0; i < count; i++) {
    const LCommandBarButton& button = tab->buttons[i];
    LCommandBarSlot& slot = slots[i];
    slot.separator = (button.kind & L_CB_SEPARATOR) != 0;
    slot.marker = (button.kind & L_CB_RIGHT_MARKER) != 0;
    slot.overflow = button.overflow;
    slot.split = (button.kind & L_CB_SPLIT) != 0;
    // hidden goes in from the button and comes back after the layout. For separators, markers and
    // the overflow button the layout decides it anew on each paint; for ordinary buttons it passes
    // through unchanged.
    slot.hidden = button.hidden;
    slot.captionWidth = button.IsReal() && !button.overflow ? TextWidth(dc, button.caption) : 0;
  }
  LayoutCommandBarToolbar(slots, count, units, m, {width, top, toolbarHeight});
  for (int i = 0; i < count; i++) {
    LCommandBarButton& button = tab->buttons[i];
    const LCommandBarSlot& slot = slots[i];
    button.hidden = slot.hidden;
    button.x = slot.x;
    button.y = slot.y;
    button.width = slot.width;
    button.height = slot.height;
    // PaintButton sets this again for what it draws. A button that is not hidden but still has
    // laidOut false afterwards is one that did not fit or had nothing to show.
    button.laidOut = false;
  }
  // From the last button to the first: what does not fit is left for the
  // overflow menu and forgets its hover, press and tip.
  for (int i = count - 1; i >= 0; i--) {
    LCommandBarButton& button = tab->buttons[i];
    if (button.hidden) continue;
    if (!slots[i].fits) {
      button.hot = button.pressed = button.tipShown = false;
      continue;
    }
    PaintButton(context, &button);
  }
  delete[] slots;
  if (previousPen) SelectObject(dc, previousPen);
}

// Places a single button and moves the running edge *x past it. Leftwards, *x = 399 and a width of
// 60 give x = 339 and *x = 339; rightwards, *x = 100 gives x = 100 and *x = 160. The overflow
// button goes leftwards whatever the flag says.
void LCommandBar::PlaceButton(LCommandBarButton* button, int* x, bool leftwards, int buttonHeight) {
  if (!button || !x) return;
  const LCommandBarPaintUnits units(this);
  const LCommandBarMetrics m = MetricsOf(*this, units);
  LCommandBarSlot slot;
  slot.separator = (button->kind & L_CB_SEPARATOR) != 0;
  slot.marker = (button->kind & L_CB_RIGHT_MARKER) != 0;
  slot.overflow = button->overflow;
  slot.split = (button->kind & L_CB_SPLIT) != 0;
  if (button->IsReal() && !button->overflow && Window()) {
    HDC dc = GetDC(Window());
    if (dc) {
      LCommandBarPaintFont selectedFont(dc, font);
      slot.captionWidth = TextWidth(dc, button->caption);
      ReleaseDC(Window(), dc);
    }
  }
  button->width = CommandBarSlotWidth(slot, units, m);
  button->x = leftwards || button->overflow ? *x - button->width : *x;
  *x = leftwards || button->overflow ? button->x : *x + button->width;
  button->y = ToolbarTop();
  button->height = buttonHeight;
}

namespace {

// The hover, pressed and split-pressed frames of a button.
void HoverFrame(LGdiDrawContext* context, const LCommandBarButton& b) {
  // The flat frame stands 3 pixels inside the button, while the gradient one uses its full
  // rectangle. PaintButton repeats these insets for the split part, so change them together.
  if (IsWindows8OrLater())
    FilledFrame(context->Dc(), {b.x + 3, b.y + 3, b.x + b.width - 3, b.y + b.height - 3}, 0x5c5c5c, 0xa0a0a0);
  else
    GradientFrame(context, {b.x, b.y, b.x + b.width, b.y + b.height}, 0x4b4b4b, 0x393939, b.framePen);
}

void PressedFrame(LGdiDrawContext* context, const LCommandBarButton& b) {
  if (IsWindows8OrLater())
    FilledFrame(context->Dc(), {b.x + 3, b.y + 3, b.x + b.width - 3, b.y + b.height - 3}, 0x404040, 0x202020);
  else
    GradientFrame(context, {b.x, b.y, b.x + b.width, b.y + b.height}, 0x4b4b4b, 0x333333, b.framePen);
}

}  // namespace

void LCommandBar::PaintButton(LGdiDrawContext* context, LCommandBarButton* button) {
  if (!button || button->hidden) return;
  LCommandBarButton& b = *button;
  HDC dc = context->Dc();
  const bool flat = IsWindows8OrLater();

  // Separators and markers are one vertical line in the middle of their slot, 4 pixels short of it
  // at both ends.
  if (!b.IsReal()) {
    const HGDIOBJ previous = separatorPen ? SelectObject(dc, separatorPen) : nullptr;
    MoveToEx(dc, b.x + b.width / 2, b.y + 4, nullptr);
    LineTo(dc, b.x + b.width / 2, b.y + b.height - 4);
    if (previous) SelectObject(dc, previous);
    b.laidOut = true;
    return;
  }

  if (b.overflow) {
    if (b.pressed)
      PressedFrame(context, b);
    else if (b.hot)
      HoverFrame(context, b);
    const int arm = CharsToPixelsX(0.4f), step = CharsToPixelsX(0.5f);
    // The two chevrons together are one step plus one arm wide, and that sum is centred in the
    // button.
    const int left = b.x + (b.width - step - arm) / 2, middle = b.y + b.height / 2;
    // White, then its shade one pixel lower-right in black and two pixels
    // in 0x806060; the shades go down first so the white stays on top.
    const COLORREF colours[] = {kWhite, kBlack, 0x806060};
    for (int pass = 2; pass >= 0; pass--) {
      LCommandBarPaintPen pen(dc, colours[pass]);
      for (int chevron = 0; chevron < 2; chevron++) {
        const int x0 = left + chevron * step + pass, y0 = middle + pass;
        // The last point lies one step further along the slant because Polyline leaves it out, so
        // the lower arm really ends at (x0, y0 + arm) and matches the upper one.
        const POINT arms[] = {{x0, y0 - arm}, {x0 + arm, y0}, {x0 - 1, y0 + arm + 1}};
        Polyline(dc, arms, 3);
      }
    }
    b.laidOut = true;
    return;
  }

  // The picture, loaded once from the resources: a compressed picture kept
  // as RCDATA at icon size, else a bitmap resource.
  if (b.imageId != 0 && !b.picture.Handle()) {
    // A negative id names the same resource as its positive value.
    const int id = b.imageId < 0 ? -b.imageId : b.imageId;
    const wchar_t* name = MAKEINTRESOURCEW(id);
    if (FindResourceW(GetModuleHandleW(nullptr), name, MAKEINTRESOURCEW(10)))  // RT_RCDATA
      b.picture.LoadRcdataImage(name, iconSize, iconSize);
    else
      b.picture.LoadNamed(name);
    if (b.picture.Handle()) b.picture.MakeDimmed(&b.dimmedPicture);
  }
  const HBITMAP picture = b.picture.Handle();
  if (b.imageId != 0 && !picture && !b.caption[0]) return;  // nothing to show: not laid out

  int bitmapWidth = 0, bitmapHeight = 0;
  if (picture) GetBitmapSize(picture, &bitmapWidth, &bitmapHeight);
  const bool split = (b.kind & L_CB_SPLIT) != 0, dropDown = (b.kind & L_CB_DROPDOWN) != 0;
  const int arrowPart = CharsToPixelsX(1.875f);
  const int captionHeight = b.caption[0] ? context->MeasureWrappedHeight(b.caption, b.width) : 0;
  // Split and drop-down buttons both have the picture moved left to make room for the arrow,
  // though only split ones were given extra width for it in CommandBarSlotWidth.
  const LCommandBarButtonFace face = ComputeCommandBarButtonFace(b.x, b.y, b.width, b.height, iconSize, bitmapWidth,
                                                                 bitmapHeight, captionHeight, LinesToPixelsY(0.25f),
                                                                 split || dropDown ? arrowPart : 0);
  const bool down = b.pressed || b.checked;
  const int frameRight = flat ? b.x + b.width - 3 : b.x + b.width - 1;
  const int arrowLeft = frameRight - CharsToPixelsX(1.375f), arrowTop = b.y + (b.height - 4) / 2;
  // The drop-down arrow stands beside the picture, not at the button's edge. With x = 100, a width
  // of 70, an arrow part of 14 and a picture of 24, the picture ends at 140 and the arrow starts
  // at 146, or 147 while pressed.
  const int dropLeft = b.x + b.width / 2 + face.pictureWidth / 2 - (b.pressed ? 0 : 1);
  COLORREF captionColour = kWhite;

  // A dimmed button gets no frame, even if it is hot, pressed or checked.
  if (b.dimmed) {
    if (b.dimmedPicture)
      DrawPicture(context, b.dimmedPicture, face.pictureX, face.pictureY, face.pictureWidth, iconSize);
    if (split)
      DrawSmallArrow(dc, arrowLeft, arrowTop);
    else if (dropDown)
      DrawSmallArrow(dc, dropLeft, arrowTop);
    captionColour = kDimmedCaption;
  } else {
    // The order sets the priority: pressed or checked beats hover, and hover beats a pressed
    // arrow. The arrow's own frame therefore shows only when neither applies.
    if (down) {
      PressedFrame(context, b);
    } else if (b.hot) {
      HoverFrame(context, b);
    } else if (b.arrowPressed) {
      HoverFrame(context, b);
      // The divider lies 1.375 + 0.5 characters left of the frame's right edge, the same place as
      // the hover line further down, so the line does not jump between the two states.
      const int divider = frameRight - CharsToPixelsX(1.375f) - CharsToPixelsX(0.5f);
      const int frameTop = flat ? b.y + 3 : b.y, frameBottom = flat ? b.y + b.height - 3 : b.y + b.height;
      if (flat)
        FilledFrame(dc, {divider, frameTop, frameRight, frameBottom}, 0x404040, 0x202020);
      else
        GradientFrame(context, {divider, frameTop, frameRight + 1, frameBottom}, 0x646464, 0x333333, b.framePen);
      LineWithPen(dc, b.framePen, divider, frameTop, divider, frameBottom);
    }
    if (picture)
      DrawPicture(context, picture, face.pictureX + (down ? 1 : 0), face.pictureY, face.pictureWidth, iconSize);
    if (split) {
      DrawSmallArrow(dc, arrowLeft, arrowTop);
      if (b.hot) {
        const int frameTop = flat ? b.y + 3 : b.y, frameBottom = flat ? b.y + b.height - 3 : b.y + b.height;
        LineInColour(dc, 0xa0a0a0, arrowLeft - CharsToPixelsX(0.5f), frameTop, arrowLeft - CharsToPixelsX(0.5f),
                     frameBottom + 1);
      }
    } else if (dropDown) {
      DrawSmallArrow(dc, dropLeft, arrowTop + (b.pressed ? 1 : 0));
    }
  }

  if (b.caption[0]) {
    SetTextColor(dc, captionColour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextWrappedCentred(face.captionTop, b.x + (down ? 1 : 0), context, b.caption, b.width - (split ? arrowPart : 0),
                           captionHeight);
  }
  // The DC is shared with the buttons painted after this one, so the text colour does not stay at
  // the caption's.
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  b.laidOut = true;
}
