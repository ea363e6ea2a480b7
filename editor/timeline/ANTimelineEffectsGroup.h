// The "Effects" group under an object row: one row per effect of the
// object, an eye that disables or enables them all, selection of effects
// (edit mode 1) and the start of an effects drag (kind 4).
#pragma once

#include <cstdint>
#include <vector>

#include "ANTimelineGroupRow.h"

class ANEffect;
class ANEffectList;

class ANTimelineEffectsGroup : public ANTimelineGroupRow {
 public:
  enum : UINT { kEyeCommand = 600 };
  ANTimelineEffectsGroup(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                         const ANTimelineRowMetrics* metrics);

  // Rebuilds the child rows from the object's effect list, reusing the row
  // of every effect still there; then the rows, the selection and the eye
  // follow the model.
  void SyncRows(bool repaintNow);
  void RefreshSelection();
  // Expands the group and the row of the selected effect.
  void ExpandForEditTarget();
  // The composition times of every keyed effect parameter.
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  ANEffectList* List() const;

  // Selects what the row shows (the group itself or a child row).
  void SelectRow(ANTimelineRow* row);

  bool OnChildCommand(UINT id) override;
  LRESULT OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) override;
  void OnContextPress(int x, int y) override;

 private:
  void UpdateEye();
};
