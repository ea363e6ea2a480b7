// Placeholder for the command bar's layout and painting members until
// LCommandBarLayout.cpp defines them: the file that defines them deletes
// this one. It only computes the metrics and places the left-hand buttons
// in a row so that the bar can be clicked; it draws a plain background.
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

void LCommandBar::CreateLook() {}
void LCommandBar::ReleaseLook() {}

// All sizes derive from the owner window's dialog units; without an owner the conversions get a
// null window. toolbarHeight comes to 15 + 16 vertical units, converted separately.
void LCommandBar::ComputeMetrics() {
  HWND owner = Owner() ? Owner()->Window() : nullptr;
  tabRowHeight = DlgUnitsToPixelsY(owner, 16);
  tabTop = DlgUnitsToPixelsY(owner, 1);
  // Leaves the same gap below a tab as above it.
  tabBottom = tabRowHeight - tabTop;
  minTabWidth = DlgUnitsToPixelsX(owner, 37);
  tabGap = DlgUnitsToPixelsX(owner, 2);
  iconSize = DlgUnitsToPixelsY(owner, 15);
  toolbarHeight = iconSize + tabRowHeight;
}

int LCommandBar::GetTabWidth(HDC dc, int index) const {
  (void)dc;
  return index >= 0 ? minTabWidth : 0;
}

// A gap is counted after each visible tab, the last included, so three visible tabs give 3 *
// (minTabWidth + tabGap).
int LCommandBar::GetTotalTabsWidth(HDC dc) const {
  int total = 0;
  for (int i = 0; i < TabCount(); ++i)
    if (!(tabs_[i].flags & L_CB_TAB_HIDDEN)) total += GetTabWidth(dc, i) + tabGap;
  return total;
}

// Painting also fixes the geometry: tab and button positions are written here, so after a change
// they stay out of date until the next paint.
void LCommandBar::Paint(LGdiDrawContext* context) {
  context->FillRectGdi(0x4b4b4b, 0, 0, width, height);
  tabRowLimit = width;
  int x = tabGap;
  for (int i = 0; i < TabCount(); ++i) {
    tabs_[i].x = x;
    tabs_[i].width = GetTabWidth(context->Dc(), i);
    x += tabs_[i].width + tabGap;
  }
  LayoutToolbar(context);
}

void LCommandBar::DrawTab(LGdiDrawContext* context, int index, const LCommandBarPalette* palette) {
  (void)context, (void)index, (void)palette;
}
void LCommandBar::DrawPlainTab(LGdiDrawContext* context, int index) { (void)context, (void)index; }
void LCommandBar::DrawMenuTabContent(LGdiDrawContext* context, int index) { (void)context, (void)index; }

void LCommandBar::LayoutToolbar(LGdiDrawContext* context) {
  LCommandBarTab* tab = SelectedTabRecord();
  if (!tab) return;
  int x = 0;
  for (int i = 0; i < tab->buttonCount; ++i) {
    LCommandBarButton* button = &tab->buttons[i];
    // The left-hand row ends at the right marker; the marker and what follows it are neither
    // placed nor painted.
    if (button->kind & L_CB_RIGHT_MARKER) break;
    if (button->hidden) continue;
    PlaceButton(button, &x, false, toolbarHeight - 2);
    PaintButton(context, button);
  }
}

// x is the running edge, moved on for the next button. With *x = 100 and w = 40, a leftwards
// button lands at 60 and leaves 60; otherwise it lands at 100 and leaves 140.
void LCommandBar::PlaceButton(LCommandBarButton* button, int* x, bool leftwards, int buttonHeight) {
  HWND owner = Owner() ? Owner()->Window() : nullptr;
  const int w = button->IsReal() ? DlgUnitsToPixelsX(owner, 40) : DlgUnitsToPixelsX(owner, 5);
  button->width = w;
  button->x = leftwards ? *x - w : *x;
  *x = leftwards ? *x - w : *x + w;
  button->y = ToolbarTop();
  button->height = buttonHeight;
}

void LCommandBar::PaintButton(LGdiDrawContext* context, LCommandBarButton* button) {
  // Hidden buttons leave before laidOut is set; a button that is not real draws nothing but is
  // still marked.
  if (button->hidden) return;
  if (button->IsReal())
    context->FillRectGdi(button->dimmed ? 0x404040 : (button->pressed ? 0x202020 : 0x5c5c5c), button->x + 3,
                         button->y + 3, button->width - 6, button->height - 6);
  button->laidOut = true;
}
