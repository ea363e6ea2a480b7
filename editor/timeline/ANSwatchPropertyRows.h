// The property lines without typed values: colours and gradients show a
// swatch that opens the colour picker or the fill dialog, and a small
// remove-fill button; they switch a shape's or a text's fill kind (solid,
// gradient, no fill) and hide themselves when that kind makes them
// meaningless. Path and text lines show their caption and key buttons only;
// a click on the caption puts the canvas into path or text editing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ANPropertyRow.h"
#include "model/ANValueTypes.h"

class ANPropertyColor;
class ANPropertyGradient;

// The fill dialog the swatches open: the kind (0 solid, 1 gradient, 3 no
// fill), the colour and the gradient in and out; true on OK. The
// application installs it; without one a swatch that needs it does nothing.
using ANTimelineFillDialog = bool (*)(HWND owner, int32_t* kind, ANColor* colour, ANGradient* gradient);
void SetTimelineFillDialog(ANTimelineFillDialog run);

// The effects whose colour lines are never hidden and line up with their
// number parameters.
bool IsAlignedColourEffect(int32_t effectId);

class ANColorPropertyRow : public ANPropertyRow {
 public:
  enum Handler { kFillHandler, kOutlineHandler };
  // Fill of a shape ("Fill Solid"): marks no fill and has the remove
  // button; text colour and effect colours: the remove button; outline
  // ("Outline"): neither.
  ANColorPropertyRow(ANPropertyOwnerRow* owner, ANPropertyColor* property, const wchar_t* caption, Handler handler,
                     bool marksNoFill, bool hasRemoveButton);
  void Layout(int x, int y) override;
  void Paint(HDC dc) override;
  bool OnClick(int x, int y) override;
  bool Refresh() override;
  bool HasKeyButtons() const override;
  bool IsHidden() const override;
  bool ShowsNoFillMarker() const { return marker_; }
  const RECT& SwatchBox() const { return swatch_; }
  const RECT& RemoveBox() const { return remove_; }

 private:
  void OnSwatch();
  ANPropertyColor* color_;
  Handler handler_;
  bool marksNoFill_, hasRemove_;
  bool marker_ = false;
  RECT swatch_ = {0, 0, 0, 0};
  RECT remove_ = {0, 0, 0, 0};
};

class ANGradientPropertyRow : public ANPropertyRow {
 public:
  ANGradientPropertyRow(ANPropertyOwnerRow* owner, ANPropertyGradient* property, const wchar_t* caption);
  void Layout(int x, int y) override;
  void Paint(HDC dc) override;
  bool OnClick(int x, int y) override;
  bool IsHidden() const override;
  const RECT& SwatchBox() const { return swatch_; }

 private:
  ANPropertyGradient* gradient_;
  RECT swatch_ = {0, 0, 0, 0};
  RECT remove_ = {0, 0, 0, 0};
};

// "Path" (a shape's path, a mask's outline) and "Source Text".
class ANPathPropertyRow : public ANPropertyRow {
 public:
  ANPathPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property);
  void Layout(int x, int y) override;
};

class ANTextPropertyRow : public ANPropertyRow {
 public:
  ANTextPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property);
  void Layout(int x, int y) override;
};
