// The row of one object in the timeline's tree. Its header shows the expand
// toggle, the object's name and the visibility, mute, solo, lock and parent
// buttons, and in the track area the object's bar over its time span.
// Expanded, it shows the object's property lines, the effects group and the
// masks group. Dragging the bar moves, trims and slides the selected
// objects in time; the row feeds the rubber band and the snap targets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ANObjectTiming.h"
#include "ANPropertyOwnerRow.h"

class ANTimelineEffectsGroup;
class ANTimelineMasksGroup;
class ANTimelineObjectTree;
class ANWaveformRow;

class ANTimelineObjectRow : public ANPropertyOwnerRow {
 public:
  enum : UINT {
    kVisibility = 200, kMute = 201, kSolo = 202, kLock = 203, kParentMenu = 204, kParentDrag = 205,
    kParentEntry = 8000,
  };

  ANTimelineObjectRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                      const ANTimelineRowMetrics* metrics, ANTimelineObjectTree* tree);
  ~ANTimelineObjectRow() override;

  ANTimelineEffectsGroup* EffectsGroup() const { return effects_; }
  ANTimelineMasksGroup* MasksGroup() const { return masks_; }
  // The waveform block of an object that carries sound, else null.
  ANWaveformRow* SoundBlock() const { return sound_; }

  // Re-reads the row from its object: lines, groups, caption, buttons,
  // selection; repaints (at once or deferred).
  void UpdateRow(bool repaintNow);
  // The groups rebuild their child rows from the object.
  void SyncGroupRows();
  void SetGroupsCollapsed(bool on);
  // Bar start, bar end and the object's key times (composition time).
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  // Pixels from the row's top to the group (0 when absent or empty).
  int GroupOffset(const ANTimelineRow* group) const;
  // The lines of the band: (property, line) for every visible line.
  void CollectBandLines(std::vector<std::pair<ANProperty*, int>>* lines) const;
  // The band over the object's keys.
  bool ApplyBand() override;
  // The band given as a rectangle in row pixels, and the row's width.
  bool ApplyBandRect(const RECT& band, int width);

  // The record of the row (container 4 of chunk 107): 110, 111, then 113
  // and 116 for groups with items.
  bool SaveRowState(LSdfWriter& writer) const;
  bool LoadRowChunk(LSdfChunk& chunk);

  // A sound object: not muted. Another object with sound: not both hidden
  // and muted. Any other: not hidden.
  static bool CanBeSoloed(ANObject* object);
  // The bar's hit mode at x (row pixels), see HitTestBarAt.
  int HitTestBar(int x) const;
  // Bar start and end x (row pixels, not clamped).
  int BarStartX() const;
  int BarEndX() const;
  int DragMode() const { return dragMode_; }

  // ANTimelineRow.
  void CreateChildren() override;
  void DestroyChildren() override;
  bool OnChildCommand(UINT id) override;
  void LayoutChildren(int x, int y, int width, int height) override;
  int ChildrenHeight() const override;
  void PaintBackground(HDC dc, int width, int height) override;
  void PaintContent(HDC dc, int width, int height) override;
  bool OnPress(int x, int y) override;
  void OnContextPress(int x, int y) override;
  void OnHover(int x, int y) override;
  void OnRowMouseLeave() override;
  void Rename(const wchar_t* text) override;
  COLORREF LabelColour() const override;
  bool IsInCaption(int x, int y) const override;
  ANTimelineRow* ChildRowAt(int y, int* top) override;
  void PaintChildRows(HDC dc, int width) override;
  int ToggleCount() const override { return 5; }
  ANImageToggle* ToggleAt(int i) override;
  LRESULT OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) override;
  void RefreshChildren() override;

 private:
  bool HasEffects() const;
  bool HasMasks() const;
  int SoundBlockHeight() const;
  void ToggleFlag(uint32_t bit, const wchar_t* step);
  void ShowParentMenu();
  void AssignParent(ANObject* parent);
  void BarDragStep(int x);

  ANTimelineObjectTree* tree_;
  ANImageToggle visibility_, mute_, solo_, lock_, parent_;
  ANTimelineEffectsGroup* effects_ = nullptr;
  ANTimelineMasksGroup* masks_ = nullptr;
  ANWaveformRow* sound_ = nullptr;
  bool missingFile_ = false;
  // The bar drag.
  int dragMode_ = 0;
  bool dragAnnounced_ = false;
  int32_t pressTime_ = 0;
  int32_t lastTime_ = 0;
  std::vector<ANObjectTiming> timings_;
  std::vector<int32_t> snapTimes_;
  bool barPressed_ = false;
};
