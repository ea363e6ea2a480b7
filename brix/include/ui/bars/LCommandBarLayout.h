// The command bar's geometry without a window: its metrics, the widths,
// shrinking and places of the tabs, the help area, the "Beta" badge and the
// share strip, separator pruning, the toolbar's two button groups with the
// overflow cut-off, and the shapes inside a painted button or the Menu tab.
// Every length comes from the caller (an LCommandBarUnits and measured text
// widths), so the rules run in tests with made-up metrics; LCommandBar's
// paint drives them with its own window's units and font.
#pragma once

#include <cstdint>

// The length units the bar lays itself out in: dialog units of the owner
// window and characters and lines of the bar's window.
class LCommandBarUnits {
 public:
  virtual ~LCommandBarUnits() = default;
  virtual int DluX(int units) const = 0;
  virtual int DluY(int units) const = 0;
  virtual int Chars(float characters) const = 0;
  virtual int Lines(float lines) const = 0;
};

// Pixel metrics of a bar, remade whenever the bar is placed.
struct LCommandBarMetrics {
  int tabRowHeight = 0;    // DLU-Y 16
  int tabTop = 0;          // DLU-Y 1
  int tabBottom = 0;       // DLU-Y 16 less DLU-Y 1
  int minTabTextBox = 0;   // DLU-X 37
  int tabGap = 0;          // DLU-X 2
  int iconSize = 0;        // DLU-Y 15
  int toolbarHeight = 0;   // DLU-Y 15 plus DLU-Y 16
  int separatorWidth = 0;  // DLU-X 5
  int overflowWidth = 0;   // DLU-X 11
  int minButtonWidth = 0;  // DLU-X 40
};

LCommandBarMetrics ComputeCommandBarMetrics(const LCommandBarUnits& units);
// The tab row height when it is shown, plus the toolbar height.
int CommandBarHeight(const LCommandBarMetrics& metrics, bool tabRowShown);

// ---- The tab row ----

// One tab as the layout sees it. fullWidth is the unshrunk width
// (CommandBarMenuTabWidth or CommandBarTabWidth), textWidth the label's width
// in the bar's font; shrink and x are written by the layout.
struct LCommandBarTabBox {
  int fullWidth = 0;
  int textWidth = 0;
  bool hidden = false;
  int shrink = 0;
  int x = 0;
  int Width() const { return fullWidth - shrink; }
};

// The Menu tab: icon, margins, the width of "Menu" and one pixel.
int CommandBarMenuTabWidth(const LCommandBarUnits& units, int menuTextWidth);
// Any other tab: a margin of 0.4 characters each side around the larger of
// the text width + 8 and the minimum text box.
int CommandBarTabWidth(const LCommandBarUnits& units, const LCommandBarMetrics& metrics, int textWidth);
// The sum of the widths of the shown tabs with one gap between two of them.
int CommandBarTotalTabsWidth(const LCommandBarTabBox* tabs, int count, int tabGap);
// Narrows the tabs, from the last towards tab 1, until their right end (the
// total width + the gap before the first tab) is at or left of the limit or
// no tab can give more: each narrows to no less than its text
// width + 8, the Menu tab (index 0) never. Every shrink is reset first.
void ShrinkCommandBarTabs(LCommandBarTabBox* tabs, int count, int limit, int tabGap);
// The x of each shown tab: the gap before the first, then width + gap.
void PlaceCommandBarTabs(LCommandBarTabBox* tabs, int count, int tabGap);
// The tab that shows as selected: the one asked when it is shown, else the
// next shown tab after it, else the nearest shown tab before it; -1 when none
// is shown or the index is outside the list.
int CommandBarVisibleSelection(const LCommandBarTabBox* tabs, int count, int selected);
// Right end of the tab row: the help icon, the help-menu arrow, the share
// strip and the "Beta" badge, all measured from the bar's width.
struct LCommandBarHelpArea {
  int limit = 0;  // where the help area begins; tabs end left of it
  int iconX = 0, iconY = 0, iconSize = 0;
  int arrowX = 0, arrowY = 0, arrowWidth = 0, arrowHeight = 0;
  int stripRight = 0, stripTop = 0;
};
LCommandBarHelpArea LayoutCommandBarHelpArea(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                             int barWidth);

struct LCommandBarBadge {
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false;
};
// The "Beta" badge left of the share strip's left edge; not shown when it
// would reach into the tabs (its left below tabsRight).
LCommandBarBadge PlaceCommandBarBadge(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                      int betaTextWidth, int stripLeft, int tabsRight);
// The share strip's shown state after a paint: a shown strip whose left edge
// lies left of the tabs' end hides; a hidden one the user still wants shows
// again once its left edge is at or right of the tabs' end.
bool CommandBarShareStripShown(bool shown, bool wanted, int stripLeft, int tabsRight);

// ---- The toolbar row ----

// One toolbar button as the layout sees it. hidden of separators and of the
// overflow button is rewritten by the layout; x, y, width, height and fits
// are written for every placed button.
struct LCommandBarSlot {
  bool separator = false;  // a separator line
  bool marker = false;     // the right-group marker (drawn like a separator)
  bool overflow = false;   // the overflow button
  bool split = false;      // a split button: the arrow part widens it
  bool hidden = false;
  int captionWidth = 0;  // the caption's single-line width in the bar's font
  int x = 0, y = 0, width = 0, height = 0;
  bool fits = false;  // placed and clear of the right group: it may be painted
};

struct LCommandBarToolbarBox {
  int barWidth = 0;
  int toolbarTop = 0;
  int toolbarHeight = 0;
};

// A separator or marker: DLU-X 5; the overflow button DLU-X 11; any other
// the larger of DLU-X 40 and 2 characters + the caption, plus the arrow part
// (1.875 characters) of a split button.
int CommandBarSlotWidth(const LCommandBarSlot& slot, const LCommandBarUnits& units, const LCommandBarMetrics& metrics);

// Hides the separators that would lead, trail or double within a group (the
// marker splits the groups and is never hidden); shows the others. The
// overflow button and hidden buttons do not count as visible.
void PruneCommandBarSeparators(LCommandBarSlot* slots, int count);
// The whole toolbar pass: the overflow button hidden, the separators pruned,
// the left group (up to and including the first marker) placed from x = 0
// rightwards at toolbar height - 2, the right group from barWidth - 1
// leftwards at toolbar height. When the left group reaches the right group,
// the overflow button shows at the right group's left end; left-group
// buttons that would run into the right group (or, without a marker, past the
// bar) do not fit. Answers whether the overflow button is shown.
bool LayoutCommandBarToolbar(LCommandBarSlot* slots, int count, const LCommandBarUnits& units,
                             const LCommandBarMetrics& metrics, const LCommandBarToolbarBox& box);

// Where a button's picture and caption go inside its rectangle.
struct LCommandBarButtonFace {
  int pictureX = 0, pictureY = 0, pictureWidth = 0;
  int captionTop = 0;
};
// bitmapWidth/bitmapHeight: the picture's size (0 without one; it is drawn
// iconSize high with its width scaled alike); arrowWidth: the part taken off
// the centring width by a drop-down or split arrow (0 for other buttons).
LCommandBarButtonFace ComputeCommandBarButtonFace(int x, int y, int width, int height, int iconSize, int bitmapWidth,
                                                  int bitmapHeight, int captionHeight, int captionGap, int arrowWidth);

// The three-bar icon, the label and the triangle of the Menu tab.
struct LCommandBarMenuTabFace {
  int iconX = 0, iconTop = 0, iconWidth = 0;
  int barThickness = 0, barStep = 0;  // each bar barThickness high, barStep apart
  int textX = 0;
  int triangleCentreX = 0, triangleTop = 0, triangleHalfWidth = 0, triangleHeight = 0;
};
LCommandBarMenuTabFace ComputeCommandBarMenuTabFace(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                                    int tabX, int menuTextWidth);
