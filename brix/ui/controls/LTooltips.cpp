#include "ui/controls/LTooltips.h"

bool AddTooltip(LWindow* window, UINT controlId, const wchar_t* text) {
  (void)window, (void)controlId, (void)text;
  return false;
}

bool DlgAddItemTooltip(LWindow* window, UINT controlId, const wchar_t* text) {
  (void)window, (void)controlId, (void)text;
  return false;
}

bool DlgUpdateTooltipWithShortcut(LWindow* window, UINT controlId, const wchar_t* text, const wchar_t* title) {
  (void)window, (void)controlId, (void)text, (void)title;
  return false;
}
