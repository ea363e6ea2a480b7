/*
 * Mirrors the object's mask list as child rows and turns clicks on them into changes of the masks.
 * SyncRows() goes from model to view: rows first, then selection, then the eye. In the other
 * direction a child's request reaches OnRowNotify(), which calls SelectRow(), while the eye
 * arrives as a command in OnChildCommand(). The list is looked up again on each use and not
 * stored, so no pointer to it can go stale.
 */
#include "ANTimelineMasksGroup.h"

#include <cmath>
#include <new>

#include "ANTimelineMaskRow.h"
#include "model/ANMask.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"

ANTimelineMasksGroup::ANTimelineMasksGroup(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                                           const ANTimelineRowMetrics* metrics)
    : ANTimelineGroupRow(object, composition, ruler, metrics, L"Masks", kEyeCommand) {}

ANMaskList* ANTimelineMasksGroup::List() const {
  ANPropertyNode* found = object_ ? ANPropertyNode::FindById(object_, anprop::kMaskList) : nullptr;
  // The type is checked before the cast because the lookup goes by id alone.
  return found && found->type == AN_TYPE_PROPERTY_MASK_LIST ? static_cast<ANMaskList*>(found) : nullptr;
}

void ANTimelineMasksGroup::SyncRows(bool repaintNow) {
  ANMaskList* list = List();
  // Without a list the first node is null, so MatchRows() deletes all rows.
  MatchRows(
      list ? list->children : nullptr, AN_TYPE_PROPERTY_MASK,
      [](ANPropertyOwnerRow* r) -> ANNode* { return static_cast<ANTimelineMaskRow*>(r)->Mask(); },
      [this](ANNode* n) -> ANPropertyOwnerRow* {
        return new (std::nothrow) ANTimelineMaskRow(object_, composition_, ruler_, metrics_, static_cast<ANMask*>(n));
      });
  RefreshSelection();
  UpdateEye();
  if (repaintNow) Repaint();
}

void ANTimelineMasksGroup::RefreshSelection() {
  for (ANTimelineRow* r = children_; r; r = r->next) {
    ANMask* mask = static_cast<ANTimelineMaskRow*>(r)->Mask();
    r->SetSelected(mask && mask->selected);
  }
  // The group counts as selected only while this object's masks are being edited and all of them
  // are selected; the test of list->children keeps an empty list from counting.
  ANMaskList* list = List();
  SetSelected(composition_ && composition_->editTarget == object_ && composition_->editMode == 4 && list &&
              list->children && list->AreAllSelected());
}

void ANTimelineMasksGroup::UpdateEye() {
  ANMaskList* list = List();
  // One enabled mask is enough to light the eye, so with 1 of 3 enabled a click disables them all
  // and the next click enables them all.
  const bool any = list && list->HasEnabledMask();
  eye_.SetState(any ? 1 : 0);
  eye_.SetTip(any ? L"Disable masks" : L"Enable masks");
}

void ANTimelineMasksGroup::CollectSnapTimes(std::vector<int32_t>* times) const {
  ANMaskList* list = List();
  if (!list || !object_) return;
  for (ANMask* m = list->First(); m; m = static_cast<ANMask*>(m->next))
    for (ANNode* p : {static_cast<ANNode*>(m->GetPath()), static_cast<ANNode*>(m->GetFeather()),
                      static_cast<ANNode*>(m->GetOpacity()), static_cast<ANNode*>(m->GetExpansion())})
      VisitKeyTrack(p, [&](auto& track) {
        // Key times count from the object's start: a key at 250.4 in an object starting at 1000
        // gives 1250.
        for (auto* k = track.keys; k; k = k->next) times->push_back(int32_t(std::lround(k->time)) + object_->start);
      });
}

bool ANTimelineMasksGroup::OnChildCommand(UINT id) {
  if (id != kEyeCommand) return false;
  ANMaskList* list = List();
  // The command is this group's own, so it counts as handled even with nothing to change.
  if (!list) return true;
  // Read once before the loop, because the loop changes the very flags it is derived from.
  const bool any = list->HasEnabledMask();
  Notify(5001, reinterpret_cast<WPARAM>(any ? L"Disable masks" : L"Enable masks"), 0);
  for (ANMask* m = list->First(); m; m = static_cast<ANMask*>(m->next)) m->enabled = any ? 0 : 1;
  UpdateEye();
  Notify(5002, reinterpret_cast<WPARAM>(object_), 0);
  Notify(5006, 0, 0);
  return true;
}

void ANTimelineMasksGroup::SelectRow(ANTimelineRow* row) {
  ANMaskList* list = List();
  if (!composition_ || !object_ || !list) return;
  bool announced = false;
  if (row == this) {
    if (list->DeselectAllVertices()) {
      Notify(5001, reinterpret_cast<WPARAM>(L"Remove vertex selection"), 0);
      announced = true;
    }
    if (!IsSelected()) {
      if (!announced) Notify(5001, reinterpret_cast<WPARAM>(L"Select masks"), 0);
      composition_->DeselectAllKeys();
      composition_->SetEditMode(object_, 4);
      list->SelectAll();
      Notify(5006, 1, 0);
      Notify(5021, 0, 0);
    }
    Notify(5006, 1, 0);
    return;
  }
  // Any row other than the group itself is cast to a mask row, so callers may pass only this group
  // or one of its children.
  ANMask* mask = static_cast<ANTimelineMaskRow*>(row)->Mask();
  if (!mask) return;
  ANPropertyShapePath* path = mask->GetPath();
  if (path && path->GetFirstSelectedVertex() >= 0) {
    Notify(5001, reinterpret_cast<WPARAM>(L"Remove vertex selection"), 0);
    list->DeselectAllVertices();
    announced = true;
  }
  if (composition_->editTarget == object_ && composition_->editMode == 4 && mask->selected) {
    // A click on the only selected mask has nothing to select; if others are selected too, the
    // code goes on to SelectChild() for this one.
    bool other = false;
    for (ANMask* m = list->First(); m; m = static_cast<ANMask*>(m->next)) other = other || (m != mask && m->selected);
    if (!other) return;
  }
  if (!announced) Notify(5001, reinterpret_cast<WPARAM>(L"Select a mask"), 0);
  composition_->SetEditMode(object_, 4);
  ANPropertyNode::SelectChild(list, mask);
  Notify(5006, 1, 0);
  Notify(5021, 0, 0);
}

LRESULT ANTimelineMasksGroup::OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  if (code == kRequestSelect) {
    SelectRow(reinterpret_cast<ANTimelineRow*>(wParam));
    return 1;
  }
  // The child's own parameters are replaced: the group goes up as the source, with 3 as the kind
  // of drag.
  if (code == kStartDrag) return Notify(kStartDrag, reinterpret_cast<WPARAM>(this), 3);
  return Notify(code, wParam, lParam);
}
