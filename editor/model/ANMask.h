// Masks: an object's mask list and its masks, each with a name, an enabled
// and a selected flag and four animatable values (path, feather, opacity,
// expansion). The path is in the object's own space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/ANPropertyTree.h"

class ANMatrix;
class LCancelCheck;
class LGraphicsPath;
class LImage;

class ANMask : public ANPropertyContainer {
 public:
  ANMask();
  // Copies the four properties, the enabled flag and the name; not selected.
  ANMask(const ANMask& other);

  // A mask of that name whose path is the rectangle; null when out of memory.
  static ANMask* CreateWithRectangle(const wchar_t* name, const LRectD& rect);

  ANPropertyShapePath* GetPath();
  ANPropertyNumber* GetFeather();
  ANPropertyNumber* GetOpacity();
  ANPropertyNumber* GetExpansion();
  void SetName(const wchar_t* text);
  // Draws the mask's coverage at the time into the BGRA32 target: opaque
  // black outside, opaque grey of the opacity (0..255) inside, widened or
  // narrowed by the expansion and blurred by the feather. matrix maps the
  // object's space to target pixels; scale is the object's size on the
  // target, (w + h) x 0.00005 for the pixel lengths of its bounds' left and
  // top edges. False when the target is no BGRA32 image, nothing can be
  // drawn on it, or on cancel or a failed blur.
  bool Render(LCancelCheck& cancel, LImage* target, const ANMatrix& matrix, double time,
              double scale);
  // Tags 64 path, 65 feather, 66 opacity, 67 expansion (groups of the
  // value-property chunks), 68 selected, 150 enabled, 149 name; false at the
  // first failed write.
  bool Save(LSdfWriter& writer) const override;
  // The same tags; false for others.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  uint8_t enabled = 1;
  wchar_t name[260];
};

class ANMaskList : public ANPropertyContainer {
 public:
  ANMaskList() : ANPropertyContainer(AN_TYPE_PROPERTY_MASK_LIST, anprop::kMaskList) {}

  ANMask* First() const { return static_cast<ANMask*>(children); }
  bool HasEnabledMask() const;
  bool IsAnimated();
  int GetSelectedIndex() const;
  bool AreAllSelected() const;
  bool SelectAll();
  bool DeselectAllVertices();
  bool SelectedMasksHaveAllVertices();
  bool SelectAllVerticesOfSelected();
  void RemoveSelected();
  bool SelectVertex(int maskIndex, int vertexIndex, bool exclusive);
  // "Mask %ld" with the mask count plus one, in a buffer the next call overwrites.
  const wchar_t* MakeNewMaskName();

 private:
  wchar_t newName_[260];
};

// The outline a mask's fill and band are drawn from when it reaches beyond
// the width x height picture grown by the band's reach (in pixels, under the
// matrix from the object's space): flattened and clipped to that box and
// mapped back into the object's space, fill and band apart. The box grows by
// the reach, at most by the picture's diagonal (then the band follows the
// outline's edges within the box); curves are split at most
// MaskOutlineSplitLimit times in all, chords after that. So the work is
// bounded by the picture, whatever numbers a damaged project holds. False
// when the outline lies within the box (or the matrix cannot be inverted):
// it is drawn as it is.
bool BoundMaskOutline(const LGraphicsPath& path, const ANMatrix& matrix, int width, int height, double reach,
                      LGraphicsPath* fill, LGraphicsPath* band);
size_t MaskOutlineSplitLimit(int width, int height);

// destination = source masked by the coverage: blue, green and red of the
// source, alpha = coverage alpha x coverage red x source alpha / 65025,
// pixel by pixel in row order, cancel asked before each pixel. The three
// images must be BGRA32 images of one size (destination and source may be
// the same image). False when cancelled or when the images do not fit.
bool ApplyMaskCoverage(LImage* destination, LImage* source, LImage* coverage,
                       LCancelCheck& cancel);
