// The row of one mask in an object's "Masks" group: the mask's name (which
// can be renamed) and the lines of its outline, feather, opacity and
// expansion.
#pragma once

#include "ANPropertyOwnerRow.h"

class ANMask;

class ANTimelineMaskRow : public ANPropertyOwnerRow {
 public:
  ANTimelineMaskRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                    const ANTimelineRowMetrics* metrics, ANMask* mask);

  ANMask* Mask() const { return mask_; }
  // The caption follows the mask's name.
  void RefreshChildren() override;
  // "Rename a mask": at most 259 characters into the mask's name; 5006.
  void Rename(const wchar_t* text) override;

 private:
  ANMask* mask_;
};
