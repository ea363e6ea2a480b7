// The "Masks" group under an object row: one row per mask of the object,
// an eye that disables or enables them all, selection of masks (edit mode
// 4) and the start of a masks drag (kind 3).
#pragma once

#include <cstdint>
#include <vector>

#include "ANTimelineGroupRow.h"

class ANMaskList;

class ANTimelineMasksGroup : public ANTimelineGroupRow {
 public:
  enum : UINT { kEyeCommand = 500 };
  ANTimelineMasksGroup(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                       const ANTimelineRowMetrics* metrics);

  void SyncRows(bool repaintNow);
  void RefreshSelection();
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  void RepaintRows() { Repaint(); }
  ANMaskList* List() const;

  // Selects what the row shows (the group itself or a child row).
  void SelectRow(ANTimelineRow* row);

  bool OnChildCommand(UINT id) override;
  LRESULT OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateEye();
};
