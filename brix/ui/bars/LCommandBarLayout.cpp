// The command bar's layout and painting: first the window-free rules of
// LCommandBarLayout.h, then LCommandBar's members that run them with the
// bar's window, font and drawing context on every paint.
#include "ui/bars/LCommandBarLayout.h"

#include <algorithm>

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

int CommandBarHeight(const LCommandBarMetrics& metrics, bool tabRowShown) {
  return (tabRowShown ? metrics.tabRowHeight : 0) + metrics.toolbarHeight;
}

int CommandBarMenuTabWidth(const LCommandBarUnits& units, int menuTextWidth) {
  return units.Chars(2.6f) + 2 * units.Chars(1.5f) + 3 * units.Chars(1.0f) + menuTextWidth + 1;
}

int CommandBarTabWidth(const LCommandBarUnits& units, const LCommandBarMetrics& metrics, int textWidth) {
  return 2 * units.Chars(0.4f) + std::max(textWidth + 8, metrics.minTabTextBox);
}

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

void ShrinkCommandBarTabs(LCommandBarTabBox* tabs, int count, int limit, int tabGap) {
  for (int i = 0; i < count; i++) tabs[i].shrink = 0;
  int excess = CommandBarTotalTabsWidth(tabs, count, tabGap) - limit;
  for (int i = count - 1; i >= 1 && excess > 0; i--) {
    LCommandBarTabBox& tab = tabs[i];
    if (tab.hidden) continue;
    const int most = std::max(0, tab.fullWidth - tab.textWidth - 8);
    tab.shrink = std::min(excess, most);
    excess -= tab.shrink;
  }
}

void PlaceCommandBarTabs(LCommandBarTabBox* tabs, int count, int tabGap) {
  int x = tabGap;
  for (int i = 0; i < count; i++) {
    if (tabs[i].hidden) continue;
    tabs[i].x = x;
    x += tabs[i].Width() + tabGap;
  }
}

int CommandBarVisibleSelection(const LCommandBarTabBox* tabs, int count, int selected) {
  if (selected < 0 || selected >= count) return -1;
  for (int i = selected; i < count; i++)
    if (!tabs[i].hidden) return i;
  for (int i = selected - 1; i >= 0; i--)
    if (!tabs[i].hidden) return i;
  return -1;
}

int CommandBarHitTestTab(const LCommandBarTabBox* tabs, int count, const LCommandBarMetrics& metrics, int limit, int x,
                         int y) {
  if (x >= limit || y < metrics.tabTop || y > metrics.tabBottom) return -1;
  for (int i = 0; i < count; i++) {
    const LCommandBarTabBox& tab = tabs[i];
    if (!tab.hidden && x >= tab.x && x <= tab.x + tab.Width()) return i;
  }
  return -1;
}

LCommandBarHelpArea LayoutCommandBarHelpArea(const LCommandBarUnits& units, const LCommandBarMetrics& metrics,
                                             int barWidth) {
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
  LCommandBarBadge badge;
  badge.width = betaTextWidth + units.Chars(2.0f);
  badge.height = metrics.tabBottom - 4;
  badge.y = metrics.tabTop + 2;
  badge.x = stripLeft - badge.width - units.Chars(0.5f);
  badge.shown = badge.x >= tabsRight;
  return badge;
}

bool CommandBarShareStripShown(bool shown, bool wanted, int stripLeft, int tabsRight) {
  if (shown) return stripLeft >= tabsRight;
  return wanted && stripLeft >= tabsRight;
}

// ---- Toolbar ----

namespace {

bool IsLine(const LCommandBarSlot& slot) { return slot.separator || slot.marker; }
bool IsVisibleButton(const LCommandBarSlot& slot) { return !IsLine(slot) && !slot.overflow && !slot.hidden; }

int SlotWidth(const LCommandBarSlot& slot, const LCommandBarUnits& units, const LCommandBarMetrics& metrics) {
  if (IsLine(slot)) return metrics.separatorWidth;
  if (slot.overflow) return metrics.overflowWidth;
  const int width = std::max(metrics.minButtonWidth, units.Chars(2.0f) + slot.captionWidth);
  return slot.split ? width + units.Chars(1.875f) : width;
}

// Places slots [from, to) from right to left ending at right (exclusive of
// the start x itself: each x is the running x less the width). Answers the
// left end of the group.
int PlaceLeftwards(LCommandBarSlot* slots, int from, int to, int right, int top, int height,
                   const LCommandBarUnits& units, const LCommandBarMetrics& metrics) {
  int x = right;
  for (int i = to - 1; i >= from; i--) {
    LCommandBarSlot& slot = slots[i];
    if (slot.hidden || slot.overflow) continue;
    slot.width = SlotWidth(slot, units, metrics);
    x -= slot.width;
    slot.x = x;
    slot.y = top;
    slot.height = height;
  }
  return x;
}

void PlaceOverflow(LCommandBarSlot* slot, int right, int top, int height, const LCommandBarMetrics& metrics) {
  slot->width = metrics.overflowWidth;
  slot->x = right - slot->width;
  slot->y = top;
  slot->height = height;
}

}  // namespace

void PruneCommandBarSeparators(LCommandBarSlot* slots, int count) {
  // From the right: a separator shows only with a visible button between it
  // and the next line to its right, so none trails a group or doubles.
  bool buttonSince = false;
  for (int i = count - 1; i >= 0; i--) {
    LCommandBarSlot& slot = slots[i];
    if (slot.marker) {
      slot.hidden = false;
      buttonSince = false;
    } else if (slot.separator) {
      slot.hidden = !buttonSince;
      if (!slot.hidden) buttonSince = false;
    } else if (IsVisibleButton(slot)) {
      buttonSince = true;
    }
  }
  // From the left: a shown separator with no visible button between it and
  // the start of its group leads the group.
  buttonSince = false;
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

bool LayoutCommandBarToolbar(LCommandBarSlot* slots, int count, const LCommandBarUnits& units,
                             const LCommandBarMetrics& metrics, const LCommandBarToolbarBox& box) {
  int overflow = -1;
  int marker = -1;
  for (int i = 0; i < count; i++) {
    slots[i].fits = false;
    if (slots[i].overflow) {
      slots[i].hidden = true;
      if (overflow < 0) overflow = i;
    }
    if (slots[i].marker && marker < 0) marker = i;
  }
  PruneCommandBarSeparators(slots, count);

  // The left group, up to and including the first marker.
  const int leftEnd = marker >= 0 ? marker + 1 : count;
  int x = 0;
  for (int i = 0; i < leftEnd; i++) {
    LCommandBarSlot& slot = slots[i];
    if (slot.hidden || slot.overflow) continue;
    slot.width = SlotWidth(slot, units, metrics);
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
  int limit = box.barWidth;
  if (marker >= 0) {
    int first = -1;
    for (int i = marker + 1; i < count && first < 0; i++)
      if (!slots[i].hidden) first = i;
    // All of the right group hidden: its left end is where the overflow
    // button (placed as if shown) or, without one, the bar's edge begins.
    const int groupStart = first >= 0 ? slots[first].x : overflow >= 0 ? slots[overflow].x : right;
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
  LCommandBarButtonFace face;
  face.pictureWidth = bitmapHeight > 0 ? static_cast<int>(static_cast<double>(iconSize) / bitmapHeight * bitmapWidth)
                                       : 0;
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
  face.triangleTop = tabHeight / 2 + metrics.tabTop - (2 * half + 1) / 4;
  face.triangleCentreX = face.textX + menuTextWidth + units.Chars(1.0f) + half;
  return face;
}
