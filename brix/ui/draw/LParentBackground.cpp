/*
 * Reports false without painting, so the caller must fill the background.
 */
#include "ui/draw/LParentBackground.h"

bool FillWithParentBackground(LGdiDrawContext* context, HWND control) {
  (void)context, (void)control;
  return false;
}
