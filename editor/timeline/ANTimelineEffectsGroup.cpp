/*
 * Keeps one child row per effect of an object and turns clicks on them into changes of the
 * composition's edit mode and of the effects' selected and enabled flags. The effect list is
 * looked up afresh for each operation, so the model stays the only source of truth. Rows are
 * matched to it first, then selection and eye are refreshed from it. Requests from child rows
 * arrive through the notify handler, which answers selection itself and passes the rest to the
 * parent.
 */
#include "ANTimelineEffectsGroup.h"

#include <cmath>
#include <new>

#include "ANTimelineEffectRow.h"
#include "effects/ANEffectFactory.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"

ANTimelineEffectsGroup::ANTimelineEffectsGroup(ANObject* object, ANComposition* composition,
                                               ANTimelineRuler* ruler, const ANTimelineRowMetrics* metrics)
    : ANTimelineGroupRow(object, composition, ruler, metrics, L"Effects", kEyeCommand) {}

// Answers null without an object, without the property, or when the node found has another type;
// callers must allow for that.
ANEffectList* ANTimelineEffectsGroup::List() const {
  ANPropertyNode* found = object_ ? ANPropertyNode::FindById(object_, anprop::kEffectList) : nullptr;
  return found && found->type == AN_TYPE_PROPERTY_EFFECT_LIST ? static_cast<ANEffectList*>(found) : nullptr;
}

void ANTimelineEffectsGroup::SyncRows(bool repaintNow) {
  ANEffectList* list = List();
  // Rows are paired with effects through the first callback, and the second makes a row for an
  // effect. This has to precede the selection refresh, which walks the child rows.
  MatchRows(
      list ? list->children : nullptr, AN_TYPE_PROPERTY_EFFECT,
      [](ANPropertyOwnerRow* r) -> ANNode* { return static_cast<ANTimelineEffectRow*>(r)->Effect(); },
      [this](ANNode* n) -> ANPropertyOwnerRow* {
        return new (std::nothrow) ANTimelineEffectRow(object_, composition_, ruler_, metrics_, static_cast<ANEffect*>(n));
      });
  RefreshSelection();
  UpdateEye();
  if (repaintNow) Repaint();
}

// A row is selected when its effect is; the group itself is selected only while this object is
// edited in mode 1 with no single effect chosen. The extra test for null keeps a row without an
// effect from matching "nothing selected".
void ANTimelineEffectsGroup::RefreshSelection() {
  ANEffectList* list = List();
  ANEffect* selected = list ? GetSelectedEffectNode(list) : nullptr;
  for (ANTimelineRow* r = children_; r; r = r->next)
    r->SetSelected(static_cast<ANTimelineEffectRow*>(r)->Effect() == selected && selected);
  SetSelected(composition_ && composition_->editTarget == object_ && composition_->editMode == 1 && !selected);
}

void ANTimelineEffectsGroup::UpdateEye() {
  const bool any = HasEnabledEffect(List());
  eye_.SetState(any ? 1 : 0);
  eye_.SetTip(any ? L"Disable effects" : L"Enable effects");
}

void ANTimelineEffectsGroup::ExpandForEditTarget() {
  SetCollapsed(false);
  ANEffectList* list = List();
  ANEffect* selected = list ? GetSelectedEffectNode(list) : nullptr;
  for (ANTimelineRow* r = children_; r; r = r->next)
    if (static_cast<ANTimelineEffectRow*>(r)->Effect() == selected) r->SetCollapsed(false);
}

void ANTimelineEffectsGroup::CollectSnapTimes(std::vector<int32_t>* times) const {
  ANEffectList* list = List();
  if (!list || !object_) return;
  for (ANNode* e = list->children; e; e = e->next) {
    if (e->type != AN_TYPE_PROPERTY_EFFECT) continue;
    for (ANNode* p = static_cast<ANEffect*>(e)->children; p; p = p->next)
      VisitKeyTrack(p, [&](auto& track) {
        // Key times count from the object's start, so the start is added after rounding: a key at
        // 499.6 in an object starting at 2000 gives 2500. Disabled effects contribute too.
        for (auto* k = track.keys; k; k = k->next) times->push_back(int32_t(std::lround(k->time)) + object_->start);
      });
  }
}

// One switch for the whole list: if at least one effect is on, all go off, otherwise all go on.
// With one of three enabled, the first click disables it and the second enables all three. The
// state is read once before the loop, since the loop changes it.
bool ANTimelineEffectsGroup::OnChildCommand(UINT id) {
  if (id != kEyeCommand) return false;
  ANEffectList* list = List();
  // The command still counts as handled when there is no list.
  if (!list) return true;
  const bool any = HasEnabledEffect(list);
  Notify(5001, reinterpret_cast<WPARAM>(any ? L"Disable video effects" : L"Enable video effects"), 0);
  for (ANNode* e = list->children; e; e = e->next)
    if (e->type == AN_TYPE_PROPERTY_EFFECT) static_cast<ANEffect*>(e)->enabled = any ? 0 : 1;
  UpdateEye();
  Notify(5002, reinterpret_cast<WPARAM>(object_), 0);
  Notify(5006, 0, 0);
  return true;
}

void ANTimelineEffectsGroup::SelectRow(ANTimelineRow* row) {
  if (!composition_ || !object_) return;
  if (row == this) {
    // The group itself: every effect of the object is edited.
    if (!IsSelected()) {
      Notify(5001, reinterpret_cast<WPARAM>(L"Select effects"), 0);
      composition_->DeselectAllKeys();
      // With no effect flagged, the group rather than one of its rows shows as selected.
      if (ANEffectList* list = List())
        for (ANNode* e = list->children; e; e = e->next) static_cast<ANPropertyNode*>(e)->selected = 0;
      composition_->SetEditMode(object_, 1);
    }
    Notify(5006, 1, 0);
    return;
  }
  // Any row other than the group is taken to be an effect row, so callers may pass only this group
  // or its children.
  ANEffect* effect = static_cast<ANTimelineEffectRow*>(row)->Effect();
  ANEffectList* list = List();
  if (!list || !effect) return;
  // Choosing the effect already being edited sends no notifications and leaves the state alone.
  if (composition_->editTarget == object_ && composition_->editMode == 1 && GetSelectedEffectNode(list) == effect)
    return;
  Notify(5001, reinterpret_cast<WPARAM>(L"Select an effect"), 0);
  composition_->SetEditMode(object_, 1);
  SelectEffectNode(list, effect);
  Notify(5006, 1, 0);
}

LRESULT ANTimelineEffectsGroup::OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  if (code == kRequestSelect) {
    SelectRow(reinterpret_cast<ANTimelineRow*>(wParam));
    return 1;
  }
  // The parent receives the group instead of the dragged row, with drag kind 4, the one for
  // effects.
  if (code == kStartDrag) return Notify(kStartDrag, reinterpret_cast<WPARAM>(this), 4);
  return Notify(code, wParam, lParam);
}

// Only a press on the caption part of the group's own line selects; presses over the time area or
// the child rows are ignored here.
void ANTimelineEffectsGroup::OnContextPress(int x, int y) {
  // The effect menu belongs to the object and effect menus, which offer
  // their items from the object row's menu for now.
  if (x < CaptionWidth() && y < BaseHeight()) RequestSelect();
}
