// A control that shows a bitmap over its parent's background. What exists so
// far is its painting; setting the bitmap and its placement come with the
// rest of the control.
#pragma once

#include <windows.h>

#include "ui/draw/LCustomWindow.h"

class LBitmapControl : public LCustomWindowGdi {
 public:
  LBitmapControl() = default;
  // Deletes the scaled copy; the bitmap itself stays its owner's.
  ~LBitmapControl() override;

  void Draw(LGdiDrawContext* context) override { Paint(context); }
  // The parent's background, then the bitmap at the control's size (a
  // scaled copy, kept while the control's size stays), opaque or with
  // 0xC0C0C0 as the transparent colour.
  void Paint(LGdiDrawContext* context);

  HBITMAP bitmap = nullptr;
  bool transparent = false;
  HBITMAP ScaledCopy() const { return scaled_; }

 private:
  HBITMAP scaled_ = nullptr;
  int scaledWidth_ = 0;
  int scaledHeight_ = 0;
};
