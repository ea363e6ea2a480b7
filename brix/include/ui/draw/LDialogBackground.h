// Dialog background painters: a solid colour, a brush, a picture or a
// gradient painted behind a dialog and behind its static texts, check boxes
// and buttons, through the dialog's erase and control-colour messages, so
// that they show one continuous pattern. The pattern is painted once per
// client size into a cached pattern brush.
#pragma once

#include <windows.h>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawSurface.h"
#include "ui/window/LWindow.h"

class LBitmap;
class LGdiDrawContext;

enum : int32_t {
  L_BACKGROUND_SOLID = 1,          // colour 1
  L_BACKGROUND_BRUSH = 2,          // the brush
  L_BACKGROUND_PICTURE = 3,        // the picture stretched to the area
  L_BACKGROUND_GRADIENT_H = 4,     // colour 1 at the left to colour 2 at the right
  L_BACKGROUND_GRADIENT_V = 5,     // colour 1 at the top to colour 2 at the bottom
  L_BACKGROUND_TRANSPARENT = 6,    // nothing is painted
  L_BACKGROUND_PARENT_STATIC = 7,  // the brush the parent gives its static controls
};

class LDialogBackground : public LDrawSurface {
 public:
  LDialogBackground() = default;
  ~LDialogBackground() override = default;
  LDialogBackground(const LDialogBackground&) = delete;
  LDialogBackground& operator=(const LDialogBackground&) = delete;

  // Paints the background into rect of a DC; the gradients span the dialog's
  // whole client rectangle. Other kinds than those above paint nothing.
  virtual void PaintBackground(LWindow* dialog, HDC dc, const RECT& rect);

  // Deletes the dialog's whole hook list (when the dialog is destroyed) and
  // forgets the dialog.
  void Detach(LWindow* dialog);
  // Drops the cached pattern and has the whole dialog erased again, so that
  // the next erase paints a new one.
  void Refresh();

  // Hook callbacks; the first user value is the painter. Erasing answers 1;
  // the control colours answer the pattern brush, aligned with the dialog.
  static INT_PTR OnEraseBackground(LWindow* dialog, const LMessageParams* params, INT_PTR* user);
  static INT_PTR OnCtlColor(LWindow* dialog, const LMessageParams* params, INT_PTR* user);

  // The surface's width and height are the size of the cached pattern.
  LBitmap* picture = nullptr;  // not owned
  LBrush* brush = nullptr;     // not owned
  LGdiObject pattern;          // the cached pattern brush; empty until the first erase
  int32_t fillKind = 0;
  COLORREF colour1 = 0;
  COLORREF colour2 = 0;
  LWindow* dialog = nullptr;  // not owned

 protected:
  // For painters that draw over the background: their PaintBackground calls
  // this, which paints this class's background and then DrawOverlay with a
  // plain-GDI context on the DC whose paint rectangle is rect.
  void PaintWithOverlay(LWindow* dialog, HDC dc, const RECT& rect);
  virtual void DrawOverlay(LGdiDrawContext* /*context*/) {}
};

// Hooks the dialog's erase message and its static, dialog and button colour
// messages, in that order, with the painter as user value; the painter's
// dialog becomes this one. False when a hook could not be added.
bool AttachPatternBackground(LDialogBackground* painter, LWindow* dialog);
