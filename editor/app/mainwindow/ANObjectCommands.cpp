/*
 * Runs the editor's object commands on the active composition: delete, clipboard, selection,
 * effects, masks, blending, rotation and nesting, plus the menus that offer them. A command checks
 * the composition and its selection, asks the host for an undo step, changes the model, then has
 * the host refresh, so a refused step leaves the objects as they were. The menu builders write a
 * flat list of items and submenu markers, which BuildCommandPopupMenu turns into a Windows menu.
 * The free functions at the end list effects, move objects through the system clipboard, split
 * quoted lists and keep the state of the drawing tool windows.
 */
#include "mainwindow/ANObjectCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "gen/LNumbers.h"
#include "model/ANClipboard.h"
#include "model/ANClipboardTransfer.h"
#include "model/ANModelHooks.h"
#include "model/ANNotifyTarget.h"
#include "model/ANProject.h"
#include "ui/theme/LClipboard.h"

namespace {

// The video types the menus leave out: the Creative items reach them.
const int kCreativeEffects[] = {82, 115, 93, 98, 92, 84, 83, 114, 12};

// Relies on the audio types being numbered without gaps between these two constants; a new audio
// type outside them would be treated as a video effect in this code.
bool IsAudioEffectType(int type) { return type >= AN_FX_AMPLIFY && type <= AN_FX_NORMALIZE; }

// Effect numbers have gaps, so the menu loops run over a whole range and use this to skip the
// holes. A type needs both to be known to the project and to have a name that is not empty.
bool EffectTypeExists(int type) { return IsProjectEffectType(type) && GetEffectName(type)[0] != 0; }

// Gives null when the object has no such node or when the node under that id is of another type.
// The type test is what makes the cast valid, so callers have to handle null.
ANEffectList* FindEffects(ANObject* object) {
  ANPropertyNode* node = ANPropertyNode::FindById(object, anprop::kEffectList);
  return node && node->type == AN_TYPE_PROPERTY_EFFECT_LIST ? static_cast<ANEffectList*>(node) : nullptr;
}

ANMaskList* FindMasks(ANObject* object) {
  ANPropertyNode* node = ANPropertyNode::FindById(object, anprop::kMaskList);
  return node && node->type == AN_TYPE_PROPERTY_MASK_LIST ? static_cast<ANMaskList*>(node) : nullptr;
}

// An effect list that is present but has no children counts as no effects.
bool HasEffects(ANObject* object) {
  ANEffectList* list = FindEffects(object);
  return list && list->children;
}

bool IsSound(const ANObject* object) { return object->type == AN_TYPE_OBJECT_SOUND; }

// The cached images of an object are the frame cache's; it drops them all.
void DropCachedImages(ANObject*) { ClearEditorFrameCache(1); }

// The count is in characters, not bytes. The text goes through a "%ls" format because it may be a
// name typed by the user, whose percent signs must not be read as format codes.
void CopyText(wchar_t* to, size_t count, const wchar_t* from) { swprintf(to, count, L"%ls", from); }

// The kind is left at its default, which BuildPopup has to see as kItem. A key of 0 means that no
// shortcut letter is shown.
void AddItem(ANCommandMenu* menu, UINT command, const wchar_t* text, wchar_t key = 0, bool enabled = true,
             bool checked = false) {
  ANCommandMenuItem item;
  item.command = command;
  CopyText(item.text, 160, text);
  item.key = key;
  item.enabled = enabled;
  item.checked = checked;
  menu->PushBack(item);
}

// Submenus are not nested data: a kSubmenu marker opens one, the items that follow belong to it,
// and a kSubmenuEnd marker closes it. A builder that adds the first must add the second, or the
// rest of the menu ends up inside the submenu.
void AddMarker(ANCommandMenu* menu, ANCommandMenuItem::Kind kind, const wchar_t* text = L"") {
  ANCommandMenuItem item;
  item.kind = kind;
  CopyText(item.text, 160, text);
  menu->PushBack(item);
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything. The walk stops
// at the first selected object that passes.
bool SelectionHas(ANComposition* c, bool (*test)(ANObject*)) {
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (o->isSelected && test(o)) return true;
  return false;
}

}  // namespace

// Null both without a project and when the project has no active composition, so one test in each
// command covers both cases.
ANComposition* ANObjectCommands::Active() const { return project_ ? project_->active : nullptr; }

// Tests for a composition, then for objects, then for a selection, and shows the message of the
// first test that fails. After true, callers may use Active() and its first selected object
// without testing them again.
bool ANObjectCommands::NeedSelection(UINT noProjectCommand, const wchar_t* noProject, UINT noObjectCommand,
                                     const wchar_t* noObject, UINT noSelectionCommand, const wchar_t* noSelection) {
  ANComposition* c = Active();
  if (!c) {
    // A command of 0 means there is no tip for this case, and noProject is then the tool's name
    // for the disabled box: BuildFlipMenu passes 0 and "Flip".
    if (noProjectCommand)
      host_->HostTip(noProjectCommand, noProject);
    else
      host_->HostToolDisabledBox(noProject);
    return false;
  }
  if (!c->objects) {
    host_->HostTip(noObjectCommand, noObject);
    return false;
  }
  if (!c->HasSelectedObject()) {
    host_->HostTip(noSelectionCommand, noSelection);
    return false;
  }
  return true;
}

// Removes one kind of thing per call, the most specific first: selected keys, then the masks under
// edit, then effects under edit, then whole objects. With a key and its object both selected, the
// first Delete takes the key and leaves the object for a later one. Delete and Cut share this
// order.
bool ANObjectCommands::RemoveSelectionParts(ANComposition* c) {
  if (c->HasSelectedKey()) {
    if (!host_->HostUndoStep(L"Remove animation keys")) return false;
    c->RemoveSelectedKeys();
    host_->HostRefreshPanels(false, nullptr);
    return true;
  }
  ANObject* target = c->editTarget;
  if (c->editMode == kEditModeMasks && target) {
    if (!host_->HostUndoStep(L"Remove masks")) return false;
    if (ANMaskList* masks = FindMasks(target)) masks->DeleteChildren();
    c->editProperty = nullptr;  // it may have been one of the masks' values
    // Leaving mask mode lets the next Delete go on to the objects instead of coming back to this
    // branch.
    c->SetEditMode(target, kEditModeNone);
    host_->HostRefreshObject(target, 5003);
    return true;
  }
  // The test for effects matters: in effect mode with an empty list, control falls through and the
  // selected objects are removed instead.
  if (c->editMode == kEditModeEffects && target && HasEffects(target)) {
    ANEffectList* list = FindEffects(target);
    // Looked up before the undo step, because the step's name depends on whether one effect or the
    // whole list goes.
    ANEffect* selected = GetSelectedEffectNode(list);
    if (!host_->HostUndoStep(selected ? L"Remove Effect" : L"Remove Effects")) return false;
    if (selected)
      RemoveEffectNode(list, selected);
    else
      list->DeleteChildren();
    c->editProperty = nullptr;
    host_->HostRefreshObject(target, 5003);
    return true;
  }
  if (!c->GetFirstSelectedObject()) return false;
  if (!host_->HostUndoStep(L"Remove objects")) return false;
  c->RemoveSelectedObjects();
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// Does its own checks instead of calling NeedSelection, which would turn away a selected key that
// has no selected object. True means that something was removed.
bool ANObjectCommands::DeleteSelection() {
  ANComposition* c = Active();
  if (!c) {
    host_->HostToolDisabledBox(L"Delete");
    return false;
  }
  if (!c->objects) {
    host_->HostTip(2032, L"There is nothing to delete");
    return false;
  }
  // Keys and the parts under edit can be selected without a selected object.
  if (!c->HasSelectedObject() && !c->HasSelectedKey() && !c->editTarget) {
    host_->HostTip(2032, L"Select an object to use the Delete tool");
    return false;
  }
  // The canvas's own gesture selection (vertices) comes first once the
  // canvas exists; the model's steps follow.
  return RemoveSelectionParts(c);
}

// Shows no message when nothing is selected, unlike Cut and Duplicate; the caller gets only the
// result.
bool ANObjectCommands::CopySelection() {
  ANComposition* c = Active();
  if (!c || !c->HasSelectedObject()) return false;
  clipboard_->Copy(c);
  return !clipboard_->IsEmpty();
}

bool ANObjectCommands::CutSelection() {
  if (!NeedSelection(2015, L"There is nothing to cut", 2015, L"There is nothing to cut", 2015,
                     L"There is nothing to cut"))
    return false;
  ANComposition* c = Active();
  // The copy is taken before the removal, while the objects are still in the composition. If the
  // host then refuses the undo step, the objects stay and the clipboard keeps the copy.
  clipboard_->Copy(c);
  return RemoveSelectionParts(c);
}

namespace {
// Announces the clipboard's undo step through the host.
class ANObjectCommandsPasteTarget : public ANNotifyTarget {
 public:
  // The host is borrowed, not owned, and must outlive this object.
  explicit ANObjectCommandsPasteTarget(ANObjectCommandHost* host) : host_(host) {}
  // For the undo code the parameter is the step's name as wide text. Other codes are ignored.
  void NotifyParent(int code, const void* parameter, intptr_t) override {
    if (code == AN_NOTIFY_UNDO_STEP) host_->HostUndoStep(static_cast<const wchar_t*>(parameter));
  }

 private:
  ANObjectCommandHost* host_;
};
}  // namespace

bool ANObjectCommands::PasteClipboard() {
  ANComposition* c = Active();
  if (!c) return false;
  if (clipboard_->IsEmpty()) {
    host_->HostTip(2017, L"There is nothing to paste");
    return false;
  }
  // The target lives on the stack for this one call, so Paste must be finished with it when it
  // returns. No undo step is asked for here, because Paste announces its own through the target.
  ANObjectCommandsPasteTarget target(host_);
  if (!clipboard_->Paste(c, &target)) return false;
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// Goes through the clipboard, so whatever was copied before is replaced.
bool ANObjectCommands::DuplicateSelection() {
  if (!NeedSelection(2016, L"There is nothing to duplicate", 2016, L"There is nothing to duplicate", 2016,
                     L"There is nothing to duplicate"))
    return false;
  clipboard_->Copy(Active());
  return PasteClipboard();
}

// What gets selected depends on the edit mode: the vertices of the shape path, the vertices of the
// selected masks, or else all objects. In the first two cases the command does nothing, without a
// message, when the vertices are already selected.
bool ANObjectCommands::SelectAll() {
  ANComposition* c = Active();
  if (!c) {
    host_->HostToolDisabledBox(L"Select All");
    return false;
  }
  if (!c->objects) {
    host_->HostTip(2020, L"There is nothing to select");
    return false;
  }
  // Every object selected with nothing under edit: the edit modes are not
  // looked at.
  bool every = true;
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (!o->isSelected) every = false;
  if (every) {
    host_->HostTip(2020, L"All objects are already selected");
    return false;
  }
  ANObject* target = c->editTarget;
  if (c->editMode == kEditModeShapePath && target && target->type == AN_TYPE_OBJECT_SHAPE) {
    ANPropertyShapePath* path = target->GetShapePath();
    if (!path || path->AreAllVerticesSelected()) return false;
    if (!host_->HostUndoStep(L"Select all shape vertices")) return false;
    path->SelectAllVertices();
  } else if (c->editMode == kEditModeMasks && target) {
    ANMaskList* masks = FindMasks(target);
    if (!masks || masks->SelectedMasksHaveAllVertices()) return false;
    if (!host_->HostUndoStep(L"Select all mask vertices")) return false;
    masks->SelectAllVerticesOfSelected();
  } else {
    if (!host_->HostUndoStep(L"Select all objects")) return false;
    // Selecting all objects ends any editing of a single one, so target, mode and property are
    // cleared together and none is left pointing into an object no longer under edit.
    c->editTarget = nullptr;
    c->editMode = kEditModeNone;
    c->editProperty = nullptr;
    for (ANObject* o = c->objects; o; o = o->NextObject()) o->isSelected = 1;
  }
  host_->HostRefreshPanels(true, nullptr);
  return true;
}

// Works on the first selected object alone, however many are selected. BuildFlipMenu ticks its
// items from the same object, so the ticks match what the command will change.
bool ANObjectCommands::FlipSelection(bool horizontal) {
  ANComposition* c = Active();
  ANObject* first = c ? c->GetFirstSelectedObject() : nullptr;
  if (!first) return false;
  if (!host_->HostUndoStep(horizontal ? L"Flip Horizontal" : L"Flip Vertical")) return false;
  // Exclusive or toggles just the one bit: flipping twice the same way restores the object, and
  // the other direction is untouched.
  first->flipFlags ^= horizontal ? AN_FLIP_HORIZONTAL : AN_FLIP_VERTICAL;
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// Adds one new effect of this type to each selected object that can take it. With a single object
// selected the new effect is also opened for editing; with several, the edit state is left alone.
bool ANObjectCommands::ApplyEffect(int type) {
  if (!EffectTypeExists(type)) return false;
  ANComposition* c = Active();
  if (!c || !c->HasSelectedObject()) return false;
  const bool audio = IsAudioEffectType(type);
  // Only objects that can take the effect count: no step, and a failed use,
  // when none can.
  LArray<ANObject*> takers;
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected) continue;
    // An audio effect needs an object with audio; a video effect goes on anything but a sound
    // object. A video with a sound track can therefore take both kinds.
    if (audio ? !o->HasAudio() : IsSound(o)) continue;
    if (!takers.PushBack(o)) return false;
  }
  const wchar_t* internal = EffectInternalName(type);
  if (takers.count == 0) {
    host_->HostFailedUse(internal);
    return false;
  }
  if (!host_->HostUndoStep(L"Add effect")) return false;
  // Counts the whole selection, not the takers. With an image and a sound selected, a video effect
  // has one taker but this is still false, so the effect is added without opening it for editing.
  const bool single = c->CountSelectedObjects() == 1;
  for (uint32_t i = 0; i < takers.count; ++i) {
    ANObject* o = takers[i];
    ANEffectList* list = o->GetEffects();
    ANEffect* effect = list ? MakeEffectNode(nullptr, type) : nullptr;
    if (!effect) return true;  // the step is recorded; nothing more is done
    // Appended at the end of the list first and selected afterwards, as the selection is made
    // within the list that holds the effect.
    ANPropertyNode::AppendChild(effect, &list->children);
    SelectEffectNode(list, effect);
    if (single) {
      c->editProperty = nullptr;  // the new effect is what is edited
      c->SetEditMode(o, kEditModeEffects);
      host_->HostRefreshObject(o, 5004);
      host_->HostCountUsage(internal);
      return true;
    }
    DropCachedImages(o);
  }
  host_->HostCountUsage(internal);
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// which: 0 all, 1 video, 2 sound.
bool ANObjectCommands::RemoveEffectsWhere(const wchar_t* stepName, int which) {
  ANComposition* c = Active();
  if (!c) return false;
  bool changed = false;
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected) continue;
    ANEffectList* list = FindEffects(o);
    if (!list || !list->children) continue;
    // For "all" a list with children is enough. Otherwise the loop stops at the first effect of
    // the wanted kind, so an object without one is skipped and causes no undo step.
    bool has = which == 0;
    for (ANNode* n = list->children; n && !has; n = n->next) {
      const bool audioNode = IsAudioEffectType(static_cast<ANEffect*>(n)->effectId);
      has = which == 2 ? audioNode : !audioNode;
    }
    if (!has) continue;
    // The step is asked for once, just before the first change. A refusal can thus only come while
    // nothing has been altered, and a selection with nothing to remove leaves no empty step.
    if (!changed && !host_->HostUndoStep(stepName)) return false;
    changed = true;
    // The leading :: is needed for the video case: inside this class the plain name finds the
    // member function, which takes no list, and hides the free one.
    if (which == 0)
      list->DeleteChildren();
    else if (which == 1)
      ::RemoveVideoEffects(list);
    else
      RemoveAudioEffects(list);
    c->editProperty = nullptr;  // it may have been an effect or one of its values
    DropCachedImages(o);
  }
  if (changed) host_->HostRefreshPanels(false, nullptr);
  return changed;
}

bool ANObjectCommands::RemoveAllEffects() { return RemoveEffectsWhere(L"Remove all effects", 0); }
bool ANObjectCommands::RemoveVideoEffects() { return RemoveEffectsWhere(L"Remove video effects", 1); }
bool ANObjectCommands::RemoveSoundEffects() { return RemoveEffectsWhere(L"Remove sound effects", 2); }

// The new mask is a rectangle as large as the object's bounds at the current time. Without a
// selected object, the object under edit is used.
bool ANObjectCommands::AddMask() {
  ANComposition* c = Active();
  ANObject* target = c ? c->GetFirstSelectedObject() : nullptr;
  if (c && !target && c->editMode != kEditModeNone) target = c->editTarget;
  if (!target) {
    // Called for its message alone; the command has already failed at this point.
    NeedSelection(2051, L"Create a new project to use the Mask tool", 2025, L"Add a new object to use the Mask tool",
                  2027, L"Select an object to use the Mask tool");
    return false;
  }
  // Object times count from the object's own start, so 5000 on the composition's clock is 2000 for
  // an object that starts at 3000.
  const double t = c->currentTime - target->start;
  ANMaskList* masks = target->GetMasks();
  if (!masks) return false;
  ANMask* mask = ANMask::CreateWithRectangle(masks->MakeNewMaskName(), target->GetBoundsAt(t));
  if (!mask) return false;
  // The mask is made before the step is asked for, so a failed creation records nothing. Until it
  // is appended the mask belongs to this function, which must delete it if the step is refused.
  if (!host_->HostUndoStep(L"Add a mask")) {
    delete mask;
    return false;
  }
  ANPropertyNode::AppendChild(mask, &masks->children);
  // Leaves the new mask as the one selected mask, whatever was selected before.
  for (ANNode* m = masks->children; m; m = m->next) static_cast<ANMask*>(m)->selected = m == mask;
  c->editProperty = nullptr;  // the new mask is what is edited
  c->SetEditMode(target, kEditModeMasks);
  host_->HostRefreshObject(target, 5007);
  return true;
}

bool ANObjectCommands::RemoveAllMasks() {
  ANComposition* c = Active();
  if (!c) return false;
  ANObject* target = c->GetFirstSelectedObject();
  if (!target && c->editMode != kEditModeNone) target = c->editTarget;
  ANMaskList* masks = target ? FindMasks(target) : nullptr;
  if (!masks || !masks->children) return false;
  if (!host_->HostUndoStep(L"Remove all masks")) return false;
  masks->DeleteChildren();
  c->editProperty = nullptr;  // it may have been one of the masks' values
  // The edit mode is reset only if this object was the one under edit; another object's editing
  // goes on undisturbed.
  if (c->editTarget == target) c->SetEditMode(target, kEditModeNone);
  DropCachedImages(target);
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// The range 0 to 19 is wider than the blending menu, which lists some of these modes.
bool ANObjectCommands::SetBlendingMode(int mode) {
  ANComposition* c = Active();
  if (!c || mode < 0 || mode > 19) return false;
  // A first pass looks for a real difference, so choosing the mode that is already set records no
  // step. Sound objects are passed over in both loops.
  bool changes = false;
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (o->isSelected && !IsSound(o) && o->blendMode != mode) changes = true;
  if (!changes) return false;
  if (!host_->HostUndoStep(L"Change blending mode")) return false;
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (o->isSelected && !IsSound(o)) o->blendMode = mode;
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

bool ANObjectCommands::RenameSelectedObject(const wchar_t* name) {
  ANComposition* c = Active();
  if (!c || c->CountSelectedObjects() != 1 || !name) return false;
  while (*name >= 1 && *name <= 32) ++name;
  // Leading characters 1 to 32 have been skipped by now, so a name made of blanks alone is
  // refused. Trailing blanks stay: "  Box " becomes "Box ".
  if (!*name) return false;
  ANObject* object = c->GetFirstSelectedObject();
  if (wcscmp(object->name, name) == 0) return false;
  if (!host_->HostUndoStep(L"Rename an object")) return false;
  object->SetName(name);
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

bool ANObjectCommands::ChangeObjectSpeed(ANObject* object, double speed) {
  // Zero is refused both as the new and as the present speed. The finite test comes first because
  // a NaN would slip through the comparisons that follow.
  if (!object || !std::isfinite(speed) || speed == 0 || object->speed == 0) return false;
  // 0x1p-52 is the spacing of doubles just above 1; a smaller difference counts as the same speed
  // and records no step.
  if (std::fabs(speed - object->speed) <= 0x1p-52) return false;
  if (!host_->HostUndoStep(L"Change object speed")) return false;
  if (!object->SetSpeed(speed)) return false;
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

bool ANObjectCommands::ChangeObjectDuration(ANObject* object, int32_t ms) {
  if (!object) return false;
  // The request is first turned into a duration the object may have, and that is what gets
  // compared. A request that comes back as the present duration is therefore no change.
  const int32_t duration = object->AllowedDuration(ms);
  if (duration == object->duration) return false;
  if (!host_->HostUndoStep(L"Change object duration")) return false;
  object->duration = duration;
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

bool ANObjectCommands::RotateSelection(double degrees) {
  ANComposition* c = Active();
  if (!c || degrees == 0 || !std::isfinite(degrees)) return false;
  // The objects that turn: selected, not locked, and not carried by a
  // selected parent.
  LArray<ANObject*> turning;
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected || (o->flags & AN_OBJECT_LOCKED)) continue;
    ANObject* parent = c->FindParentObject(o);
    // A child follows its parent's rotation, so turning both would turn the child twice: by 180
    // degrees for a command of 90.
    if (parent && parent->isSelected) continue;
    // The list is complete before the undo step, so running out of memory or finding nothing to
    // turn leaves the project untouched.
    if (!turning.PushBack(o)) return false;
  }
  if (turning.count == 0) return false;
  if (!host_->HostUndoStep(L"Rotate an object")) return false;
  for (uint32_t i = 0; i < turning.count; ++i) {
    ANObject* o = turning[i];
    ANTransform* transform = o->GetTransform();
    ANPropertyNumber* rotation = transform ? transform->GetRotation() : nullptr;
    if (!rotation) continue;
    const double t = c->currentTime - o->start;
    // Worked out before any key is set, since a key changes what ValueAt gives. A constant 10
    // turned by 90 at t = 2000 gives 100; if the host allows animation, the key at 0 holds 10 and
    // the one at 2000 holds 100.
    const double value = rotation->ValueAt(t) + degrees;
    // Turned at a later time, a constant rotation may become animated: it
    // keeps its value at 0 and gets the new one at t.
    if (!rotation->HasKeys() && !NearlyEqualDouble(t, 0) && host_->HostEnableAnimation())
      rotation->SetKey(0, rotation->track.value);
    // Tested again because the step above may just have added the first key. With keys the new
    // value becomes a key at t; without them it replaces the constant.
    if (rotation->HasKeys()) {
      ANKeyBase* key = rotation->SetKey(t, value);
      if (key && !(key->flags & AN_KEY_SELECTED)) c->SelectOnlyKey(key);
    } else {
      rotation->track.value = value;
    }
    c->editProperty = rotation;
  }
  host_->HostRefreshPanels(false, nullptr);
  return true;
}

// Counts all media items, not just compositions, because the menu ids are 3000 plus that same
// position. Gives null for a position past the end or one that holds other media. Call it only
// with a project set.
ANComposition* ANObjectCommands::CompositionAtPosition(int n) const {
  int position = 0;
  for (ANMediaItem* item = project_->items; item; item = item->NextItem(), ++position)
    if (position == n) return item->type == AN_TYPE_MEDIA_COMPOSITION ? static_cast<ANComposition*>(item) : nullptr;
  return nullptr;
}

bool ANObjectCommands::AddNestedComposition(ANComposition* composition) {
  ANComposition* c = Active();
  // A composition that already contains the active one is refused: nesting it would make the two
  // contain each other and drawing would have no end.
  if (!c || !composition || composition->ContainsComposition(c)) return false;
  ANObject* object = composition->CreateObject();
  if (!object) return false;
  if (!host_->HostUndoStep(L"Add new objects to composition")) {
    delete object;
    return false;
  }
  c->ClearSelection();
  object->isSelected = 1;
  // New objects go to the head of the list. The object belongs to this function until it is linked
  // in here, which is why the refusal above deletes it.
  object->next = c->objects;
  c->objects = object;
  host_->HostRefreshObject(object, 5007);
  return true;
}

// Goes through the compositions in the order of the media list and wraps round. With A, B and C
// and C active, nothing follows C, so the first one, A, is taken.
bool ANObjectCommands::SwitchToNextComposition() {
  ANComposition* c = Active();
  if (!c) return false;
  ANComposition* first = nullptr;
  ANComposition* next = nullptr;
  bool passed = false;
  for (ANMediaItem* item = project_->items; item; item = item->NextItem()) {
    if (item->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    ANComposition* composition = static_cast<ANComposition*>(item);
    if (!first) first = composition;
    // Tested before the active composition sets passed, so that the active one is not picked as
    // its own successor.
    if (passed && !next) next = composition;
    if (composition == c) passed = true;
  }
  if (!next) next = first;
  // With a single composition the wrap comes back to the active one, and there is nothing to
  // switch to.
  if (!next || next == c) return false;
  if (!host_->HostUndoStep(L"Switch active composition")) return false;
  project_->SetActiveComposition(next);
  host_->HostRefreshAll();
  return true;
}

bool ANObjectCommands::AddParentObject() {
  ANComposition* c = Active();
  if (!c) {
    host_->HostToolDisabledBox(L"Parent");
    return false;
  }
  // Composition coordinates have their origin at the centre of the frame.
  const ANPoint centre{0, 0};
  ANObjectDummy* parent = new (std::nothrow) ANObjectDummy(centre);
  if (!parent) return false;
  // As in AddNestedComposition, the object is made first and deleted if the host refuses the step.
  if (!host_->HostUndoStep(L"Add a parent object")) {
    delete parent;
    return false;
  }
  parent->duration = c->duration;
  parent->next = c->objects;
  c->objects = parent;
  c->SetEditMode(parent, kEditModeNone);
  host_->HostRefreshObject(parent, 5007);
  return true;
}

// Can be built without a composition. The Creative items add effects to selected objects, so they
// are greyed out when nothing is selected.
void ANObjectCommands::BuildAddObjectMenu(ANCommandMenu* menu, bool addLineItem) const {
  ANComposition* c = Active();
  AddItem(menu, 2005, L"Rectangle", L'A');
  AddItem(menu, 2006, L"Ellipse", L'J');
  AddItem(menu, 2007, L"Custom Shape", L'M');
  if (addLineItem) AddItem(menu, 2073, L"Line", L'L');
  AddItem(menu, 2076, L"Poly Line", L'K');
  AddItem(menu, 2077, L"Bezier Curve", L'Z');
  AddItem(menu, 2024, L"Parent");
  AddItem(menu, 2347, L"Sketch");
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  const bool selected = c && c->HasSelectedObject();
  AddMarker(menu, ANCommandMenuItem::kSubmenu, L"Creative");
  AddItem(menu, 2368, L"Raindrops", 0, selected);
  AddItem(menu, 2365, L"Snow", 0, selected);
  AddItem(menu, 2366, L"Snowflakes", 0, selected);
  AddMarker(menu, ANCommandMenuItem::kSubmenuEnd);
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddItem(menu, 2033, L"Clipart Image");
  AddItem(menu, 2034, L"Clipart Sound");
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddMarker(menu, ANCommandMenuItem::kSubmenu, L"Nested Composition");
  AppendCompositionItems(menu);
  AddMarker(menu, ANCommandMenuItem::kSubmenuEnd);
}

// Lists compositions among the first ten media items that can be nested in the active one. Without
// an active composition a greyed placeholder is shown instead.
void ANObjectCommands::AppendCompositionItems(ANCommandMenu* menu) const {
  ANComposition* c = Active();
  bool listed = false;
  bool more = false;
  if (c) {
    int position = 0;
    for (ANMediaItem* item = project_->items; item; item = item->NextItem(), ++position) {
      if (position == 10) {
        more = true;
        break;
      }
      if (item->type != AN_TYPE_MEDIA_COMPOSITION) continue;
      ANComposition* composition = static_cast<ANComposition*>(item);
      if (composition->ContainsComposition(c)) continue;
      // The id carries the position in the media list, for CompositionAtPosition to look up. With
      // an image, a composition, a sound and a composition, the items get 3001 and 3003.
      AddItem(menu, 3000 + position, composition->name);
      listed = true;
    }
  }
  if (!listed)
    AddItem(menu, 3000, L"No compositions available", 0, false);
  else if (more)
    AddItem(menu, 3500, L"View More...");
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddItem(menu, 2009, L"Create new composition...\tCtrl+N");
}

bool ANObjectCommands::BuildFlipMenu(ANCommandMenu* menu) {
  if (!NeedSelection(0, L"Flip", 2371, L"Add an object to use the flip tool", 2371,
                     L"Select an object to use the Flip tool"))
    return false;
  ANObject* first = Active()->GetFirstSelectedObject();
  AddItem(menu, 2372, L"Flip Horizontal", 0, true, (first->flipFlags & AN_FLIP_HORIZONTAL) != 0);
  AddItem(menu, 2373, L"Flip Vertical", 0, true, (first->flipFlags & AN_FLIP_VERTICAL) != 0);
  return true;
}

namespace {
// The two ranges do not meet: the last video type tried by the menus, 124, gives 2624, and audio
// type 1001 gives 2626. A video type above 124 would run into the audio ids.
UINT EffectCommand(int type) {
  // The command ids of the effect items (the same table as the menus'):
  // video types 2500 + type, audio types 2625 + (type - 1000).
  return IsAudioEffectType(type) ? UINT(2625 + (type - 1000)) : UINT(2500 + type);
}
}  // namespace

bool ANObjectCommands::BuildEffectMenu(ANCommandMenu* menu) {
  if (!NeedSelection(2051, L"Create a new project to use the Effect tool", 2025,
                     L"Add a new object to use the Effect tool", 2030, L"Select an object to use the Effect tool"))
    return false;
  ANComposition* c = Active();
  // Effects that no selected object can take stay in the menu but greyed out. These tests match
  // the ones ApplyEffect uses to choose its objects.
  const bool visual = SelectionHas(c, [](ANObject* o) { return !IsSound(o); });
  const bool sound = SelectionHas(c, [](ANObject* o) { return o->HasAudio(); });
  const bool effects = SelectionHas(c, HasEffects);
  LArray<int> video;
  ListMenuVideoEffects(&video);
  AddMarker(menu, ANCommandMenuItem::kSubmenu, L"Video");
  // Type 6 has its own label here instead of its catalogue name; BuildVideoEffectMenu has to use
  // the same one.
  for (uint32_t i = 0; i < video.count; ++i)
    AddItem(menu, EffectCommand(video[i]), video[i] == 6 ? L"Brightness" : GetEffectName(video[i]), 0, visual);
  AddMarker(menu, ANCommandMenuItem::kSubmenuEnd);
  AddMarker(menu, ANCommandMenuItem::kSubmenu, L"Sound");
  for (int type = 1001; type <= 1014; ++type)
    if (EffectTypeExists(type)) AddItem(menu, EffectCommand(type), GetEffectName(type), 0, sound);
  AddMarker(menu, ANCommandMenuItem::kSubmenuEnd);
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddItem(menu, 2021, L"Remove All Effects", 0, effects);
  return true;
}

bool ANObjectCommands::BuildVideoEffectMenu(ANCommandMenu* menu) {
  if (!NeedSelection(2051, L"Create a new project to use the Effect tool", 2025,
                     L"Add a new object to use the Effect tool", 2030, L"Select an object to use the Effect tool"))
    return false;
  ANComposition* c = Active();
  // Checked before anything is added, so a refusal leaves the caller's menu as it was. It also
  // means the effect items below need no enabled test.
  if (!SelectionHas(c, [](ANObject* o) { return !IsSound(o); })) {
    host_->HostTip(2348, L"Select a shape, image or video to add Effects");
    return false;
  }
  LArray<int> video;
  ListMenuVideoEffects(&video);
  for (uint32_t i = 0; i < video.count; ++i)
    AddItem(menu, EffectCommand(video[i]), video[i] == 6 ? L"Brightness" : GetEffectName(video[i]));
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddItem(menu, 2026, L"Remove Effects", 0, SelectionHas(c, HasEffects));
  return true;
}

bool ANObjectCommands::BuildSoundEffectMenu(ANCommandMenu* menu) {
  if (!NeedSelection(2051, L"Create a new project to use the Effect tool", 2025,
                     L"Add a new object to use the Effect tool", 2030, L"Select an object to use the Effect tool"))
    return false;
  ANComposition* c = Active();
  // Looks at the first selected object only, so a silent object in front gets the tip even if a
  // later one has audio.
  if (!c->GetFirstSelectedObject()->HasAudio()) {
    host_->HostTip(2349, L"Select audio to add Sound Effects");
    return false;
  }
  const bool sound = SelectionHas(c, [](ANObject* o) { return o->HasAudio(); });
  for (int type = 1001; type <= 1014; ++type)
    if (EffectTypeExists(type)) AddItem(menu, EffectCommand(type), GetEffectName(type), 0, sound);
  AddMarker(menu, ANCommandMenuItem::kSeparator);
  AddItem(menu, 2031, L"Remove Sound Effects", 0, SelectionHas(c, HasEffects));
  return true;
}

// The tick shows the mode of the first selected object. If its mode is not in the table, no item
// is ticked.
bool ANObjectCommands::BuildBlendingMenu(ANCommandMenu* menu) {
  if (!NeedSelection(2051, L"Create a new project to use the Blending Mode tool", 2025,
                     L"Add a new object to use the Blending Mode tool", 2053,
                     L"Select an object to use the Blending Mode tool"))
    return false;
  ANObject* first = Active()->GetFirstSelectedObject();
  if (IsSound(first)) {
    host_->HostTip(2053, L"Select an image, video or shape object to use the Blending Mode tool");
    return false;
  }
  static const struct {
    int mode;
    const wchar_t* text;
  } kModes[] = {{0, L"Normal"},        {1, L"Dissolve"},          {2, L"Dancing Dissolve"},
                {3, L"Darken"},        {4, L"Multiply"},          {8, L"Lighten"},
                {9, L"Screen"},        {11, L"Overlay"},          {16, L"Stencil Alpha"},
                {17, L"Stencil Luma"}, {18, L"Silhouette Alpha"}, {19, L"Silhouette Luma"}};
  for (const auto& m : kModes) {
    // The id is 3200 plus the mode, so Screen, mode 9, is 3209. The numbers have gaps, which is
    // why the table stores each mode instead of using the index.
    AddItem(menu, 3200 + m.mode, m.text, 0, true, first->blendMode == m.mode);
    menu->data[menu->count - 1].radio = true;
  }
  return true;
}

void ANObjectCommands::BuildDrawingToolsMenu(ANCommandMenu* menu, bool pencilItem, bool drawItem,
                                             bool pennavoName) const {
  ANComposition* c = Active();
  ANObject* only = c && c->CountSelectedObjects() == 1 ? c->GetFirstSelectedObject() : nullptr;
  // Stays 0 unless exactly one object is selected, which greys out both Fill and Eraser. The types
  // tested below must agree with CheckFillTool and CheckEraserTool.
  const int32_t kind = only ? only->type : 0;
  if (pencilItem) AddItem(menu, 2072, L"Pencil", L'P');
  AddItem(menu, 2074, L"Fill", L'F', kind == AN_TYPE_OBJECT_SHAPE);
  AddItem(menu, 2075, L"Eraser", L'E',
          kind == AN_TYPE_OBJECT_SHAPE || kind == AN_TYPE_OBJECT_IMAGE || kind == AN_TYPE_OBJECT_VIDEO);
  if (drawItem) {
    AddMarker(menu, ANCommandMenuItem::kSeparator);
    AddItem(menu, 2069, pennavoName ? L"Draw using Pennavo..." : L"Drawing Program...");
  }
}

// Repeats the menu's conditions for the tool itself and gives a reason for each refusal, where the
// menu can only grey out its item.
bool ANObjectCommands::CheckEraserTool() {
  if (!NeedSelection(0, L"Eraser", 2075, L"There is nothing to erase", 2075,
                     L"Select an image, video or shape object to use the eraser tool"))
    return false;
  ANComposition* c = Active();
  if (c->CountSelectedObjects() > 1) {
    host_->HostTip(2075, L"Select a single object to use the Eraser tool");
    return false;
  }
  const int32_t kind = c->GetFirstSelectedObject()->type;
  if (kind != AN_TYPE_OBJECT_SHAPE && kind != AN_TYPE_OBJECT_IMAGE && kind != AN_TYPE_OBJECT_VIDEO) {
    host_->HostTip(2075, L"The Eraser Tool is only available for image, video or shape objects");
    return false;
  }
  return true;
}

bool ANObjectCommands::CheckFillTool() {
  if (!NeedSelection(0, L"Fill", 2074, L"There is nothing to fill", 2074,
                     L"Select a shape object to use the fill tool"))
    return false;
  ANComposition* c = Active();
  if (c->CountSelectedObjects() > 1) {
    host_->HostTip(2074, L"Select a single object to use the Fill tool");
    return false;
  }
  if (c->GetFirstSelectedObject()->type != AN_TYPE_OBJECT_SHAPE) {
    host_->HostTip(2074, L"The Fill Tool is only available for shape objects");
    return false;
  }
  return true;
}

// With a pencil or line window present, the size of the tools changes; otherwise the stroke width
// of the first selected object does.
void ANObjectCommands::ChangeBrushSize(ANToolWindows* tools, bool increase) {
  ANComposition* c = Active();
  if (!c) return;
  if (tools->pencil.present || tools->line.present) {
    for (ANToolWindowRecord* w : {&tools->pencil, &tools->line, &tools->eraser}) {
      if (!w->present) continue;
      // Each window keeps its own size within 1 to 100, so one can stand at its limit while the
      // others still move.
      if (increase ? w->size < 100 : w->size > 1) w->size += increase ? 1 : -1;
    }
    // The shared brush size follows the pencil if it is present, else the line. The outer test
    // makes sure that one of them is.
    tools->brushSize = tools->pencil.present ? tools->pencil.size : tools->line.size;
    return;
  }
  ANObject* first = c->GetFirstSelectedObject();
  ANPropertyNumber* width = first ? first->GetStrokeWidth() : nullptr;
  if (!width) return;
  // The width is kept in units of 0.002.
  const long units = std::lround(width->track.value * 500) + (increase ? 1 : -1);
  if (units < 0) return;
  width->track.value = double(units) * 0.002;
  tools->brushSize = int(units);
}

// The size is remembered even when there is no object to give it to; it uses the same 0.002 unit
// as ChangeBrushSize.
void ANObjectCommands::TakeLineWidth(ANToolWindows* tools, int size) {
  tools->brushSize = size;
  ANComposition* c = Active();
  ANObject* first = c ? c->GetFirstSelectedObject() : nullptr;
  if (ANPropertyNumber* width = first ? first->GetStrokeWidth() : nullptr) width->track.value = size * 0.002;
}

// Keeps the order of the type numbers except for the green screen, which is held back in the loop
// and added last.
void ListMenuVideoEffects(LArray<int>* out) {
  for (int type = 1; type <= 124; ++type) {
    if (!EffectTypeExists(type) || type == AN_FX_GREEN_SCREEN) continue;
    if (std::find(std::begin(kCreativeEffects), std::end(kCreativeEffects), type) != std::end(kCreativeEffects))
      continue;
    out->PushBack(type);
  }
  if (EffectTypeExists(AN_FX_GREEN_SCREEN)) out->PushBack(AN_FX_GREEN_SCREEN);
}

// Gives a comma-separated list of file names, empty for effects that need none. The text is
// static, so callers must not free or change it.
const wchar_t* EffectResourceFiles(int effectType) {
  if (effectType == AN_FX_BALLOONS) return L"balloon.png";
  if (effectType == AN_FX_SNOWFLAKES) {
    static wchar_t list[33 * 20] = L"";
    if (!list[0]) {
      size_t at = 0;
      // Each round writes 45 characters, plus a comma from the second on: 505 in all, well within
      // the 660 of the buffer. The list is built on the first call and reused afterwards.
      for (int n = 1; n <= 11; ++n)
        at += size_t(swprintf(list + at, 33 * 20 - at, L"%lsflake%02d.png,flake%02d-dof1.png,flake%02d-dof2.png",
                              n == 1 ? L"" : L",", n, n, n));
    }
    return list;
  }
  return L"";
}

// The command's distance from 2360 is the index into kCreativeEffects: 2360 gives 82, 2365 gives
// 84 and 2368 gives 12. The order of that table is thus part of the menu's meaning, and a new
// entry needs this range widened. Other commands give 0.
int CreativeCommandEffect(UINT command) {
  if (command < 2360 || command > 2368) return 0;
  return kCreativeEffects[command - 2360];
}

// Finds the largest size of the given ratio that fits into 1280 by 720, and gives that full size
// for a ratio that is not positive.
void ExternalDrawingSize(int numerator, int denominator, int* width, int* height) {
  if (numerator <= 0 || denominator <= 0) {
    *width = 1280;
    *height = 720;
    return;
  }
  // Tries the full width first. A 21:9 ratio gives a height of 548, which fits; 4:3 gives 960,
  // which does not, so the height becomes 720 and the width 960. The products are 64-bit because
  // large ratio terms would overflow an int.
  const int64_t h = int64_t(1280) * denominator / numerator;
  if (h <= 720) {
    *width = 1280;
    *height = int(h);
  } else {
    *height = 720;
    *width = int(int64_t(720) * numerator / denominator);
  }
}

void MakeExternalDrawingSvg(int width, int height, LArray<char>* out) {
  char text[1024];
  // The text names the height before the width, so the arguments come in that order. It stays well
  // under 1024 characters, so n is the true length, and the terminator is not copied.
  const int n = snprintf(text, sizeof text,
                         "<?xml version=\"1.0\" standalone=\"no\"?>\r\n"
                         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\r\n"
                         "<svg height=\"%i\" transform=\"translate(0.5,0.5)\" version=\"1.1\" width=\"%i\" "
                         "xmlns=\"http://www.w3.org/2000/svg\" xmlns:qorvel=\"http://ns.qorvel.com/pennavo/\" "
                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n"
                         "<g style='stroke-width:1'><g opacity=\"1.000\"></g></g></svg>\r\n",
                         height, width);
  out->Assign(text, n > 0 ? uint32_t(n) : 0);
}

// Splits at commas, where a field that begins with a quote may itself contain commas and doubled
// quotes. The text "a,""b""",c gives the fields a,"b" and c. Null text gives no fields and
// succeeds. On failure the fields added so far remain, so the caller has to call FreeQuotedList
// either way.
bool SplitQuotedList(const wchar_t* text, LArray<wchar_t*>* fields) {
  if (!text) return true;
  const size_t length = wcslen(text);
  size_t i = 0;
  while (i <= length) {
    // No field can be longer than the whole text, so a buffer of this size needs no checks while
    // it is filled.
    wchar_t* field = new (std::nothrow) wchar_t[length + 1];
    if (!field) return false;
    size_t n = 0;
    // A quote counts only as the first character of a field; one after a blank or in the middle of
    // a word is kept as plain text.
    if (text[i] == L'"') {
      ++i;
      while (i < length) {
        if (text[i] == L'"') {
          // Looking one ahead is within bounds, because i is below length and the last place it
          // can reach is the terminator.
          if (text[i + 1] == L'"') {
            field[n++] = L'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field[n++] = text[i++];
      }
      while (i < length && text[i] != L',') ++i;  // text after the closing quote is dropped
    } else {
      while (i < length && text[i] != L',') field[n++] = text[i++];
    }
    field[n] = 0;
    ++i;  // past the comma (or the end)
    // Empty fields are dropped without an error, so "a,,b" gives two fields. Once PushBack has
    // succeeded the buffer belongs to the list; otherwise it is freed here, and only a failed
    // PushBack ends the split.
    if (n == 0 || !fields->PushBack(field)) {
      delete[] field;
      if (n != 0) return false;
    }
  }
  return true;
}

// Setting the count to 0 drops the freed pointers, so the list can be filled again or freed twice
// without harm.
void FreeQuotedList(LArray<wchar_t*>* fields) {
  for (uint32_t i = 0; i < fields->count; ++i) delete[](*fields)[i];
  fields->SetCount(0);
}

namespace {
// Reads the flat list through a position shared by all levels: a nested call uses up its items and
// its end marker, and the outer loop goes on right after them. An end marker at the top level is
// ignored.
HMENU BuildPopup(const ANCommandMenu& menu, uint32_t* at, bool nested) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return nullptr;
  while (*at < menu.count) {
    const ANCommandMenuItem& item = menu[(*at)++];
    if (item.kind == ANCommandMenuItem::kSubmenuEnd && nested) break;
    if (item.kind == ANCommandMenuItem::kSeparator) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    } else if (item.kind == ANCommandMenuItem::kSubmenu) {
      HMENU sub = BuildPopup(menu, at, true);
      // Once attached, the submenu is destroyed along with its parent by DestroyMenu.
      if (sub) AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item.text);
    } else if (item.kind == ANCommandMenuItem::kItem) {
      // Has room for the item's text of up to 159 characters, the tab and the shortcut letter.
      wchar_t text[200];
      if (item.key)
        swprintf(text, 200, L"%ls\t%lc", item.text, item.key);
      else
        swprintf(text, 200, L"%ls", item.text);
      UINT flags = MF_STRING | (item.enabled ? 0 : MF_GRAYED) | (item.checked ? MF_CHECKED : 0);
      AppendMenuW(popup, flags, item.command, text);
      // The range is this one command, so the item gets the round mark without clearing the mark
      // of any other.
      if (item.radio && item.checked) CheckMenuRadioItem(popup, item.command, item.command, item.command, MF_BYCOMMAND);
    }
  }
  return popup;
}

UINT ObjectsClipboardFormat() {
  // Registered on first use and kept; Windows gives the same id to every program that registers
  // the same name.
  static const UINT format = RegisterClipboardFormatW(AN_CLIPBOARD_FORMAT_NAME);
  return format;
}
}  // namespace

// Returns the clipboard's sequence number after the write, or 0 on failure. Passed on as
// ownSequence, it lets TakeObjectsFromSystemClipboard recognise this program's own data.
DWORD PutObjectsOnSystemClipboard(HWND owner, const ANClipboard& clipboard) {
  LArray<uint8_t> bytes;
  // The bytes are made before the clipboard is opened, so a failure there leaves its old content
  // alone and other programs are not kept waiting.
  if (!WriteClipboardObjects(clipboard, &bytes) || !OpenClipboard(owner)) return 0;
  EmptyClipboard();
  const bool put = SetClipboardBytes(ObjectsClipboardFormat(), bytes.data, bytes.count);
  CloseClipboard();
  return put ? GetClipboardSequenceNumber() : 0;
}

// False means that the clipboard gave nothing new, and covers a missing format, unreadable data
// and data this program put there itself.
bool TakeObjectsFromSystemClipboard(ANProject* project, ANClipboard* clipboard, DWORD ownSequence) {
  if (!IsClipboardFormatAvailable(ObjectsClipboardFormat())) return false;
  // An equal number means nothing has changed the system clipboard since the own write. A value of
  // 0 means there was no such write, and the data is read.
  if (ownSequence && GetClipboardSequenceNumber() == ownSequence) return false;
  size_t count = 0;
  unsigned char* bytes = GetClipboardBytes(ObjectsClipboardFormat(), AN_CLIPBOARD_MAX_BYTES, &count);
  if (!bytes) return false;
  const bool read = ReadClipboardObjects(bytes, count, project, clipboard);
  delete[] bytes;
  return read;
}

// The caller owns the menu and has to destroy it. Null means that Windows could not create it.
HMENU BuildCommandPopupMenu(const ANCommandMenu& menu) {
  uint32_t at = 0;
  return BuildPopup(menu, &at, false);
}

// Starts a fresh record for the tool, carrying over the settings the user chose earlier, and
// copies its sizes to the shared values. An unknown tool gives null and changes nothing.
ANToolWindowRecord* RenewToolWindow(ANToolWindows* tools, int tool, bool blackDefault) {
  ANToolWindowRecord* record = tool == kToolPencil   ? &tools->pencil
                               : tool == kToolLine   ? &tools->line
                               : tool == kToolEraser ? &tools->eraser
                               : tool == kToolFill   ? &tools->fill
                                                     : nullptr;
  if (!record) return nullptr;
  // Hides all four windows, since one tool is in use at a time. The chosen tool's own flag is then
  // replaced with the rest of its record.
  for (ANToolWindowRecord* w : {&tools->pencil, &tools->line, &tools->eraser, &tools->fill}) w->visible = false;
  // Copied because the record is overwritten below. Present is carried over unchanged, so on first
  // use the defaults apply and marking the window present is left to the caller.
  const ANToolWindowRecord previous = *record;
  ANToolWindowRecord made;
  made.present = previous.present;
  if (previous.present) {
    made.size = previous.size;
    made.secondSize = previous.secondSize;
  }
  if (tool == kToolPencil || tool == kToolLine) {
    // An earlier colour wins over both defaults. COLORREF holds red in its lowest byte, so 0xFF00
    // is full green.
    made.colour = previous.present ? previous.colour : blackDefault ? COLORREF(0) : COLORREF(0xFF00);
    tools->drawingColour = made.colour;
  } else if (tool == kToolFill) {
    // The fill colour stays in its own record; drawingColour belongs to the pencil and the line.
    made.fillType = previous.present ? previous.fillType : 1;
    made.colour = previous.present ? previous.colour : COLORREF(0x8000);
    made.tolerance = previous.present ? previous.tolerance : 1.0;
  }
  *record = made;
  tools->brushSize = made.size;
  tools->secondSize = made.secondSize;
  return record;
}

// Scales the offsets with the font, so the window keeps its place beside the button at other text
// sizes. With a character width of 8 and a line height of 16 the offsets are 10 across, and 10
// plus 20 plus the command bar down, each added to the button's position.
POINT PlaceToolWindow(const RECT& mainWindow, int averageCharWidth, int lineHeight, int commandBarHeight,
                      POINT button) {
  POINT at;
  at.x = mainWindow.left + LONG(std::lround(1.25 * averageCharWidth)) + button.x;
  at.y = mainWindow.top + LONG(std::lround(0.625 * lineHeight)) + commandBarHeight +
         LONG(std::lround(10.0 * lineHeight / 8)) + button.y;
  return at;
}

// The two numberings differ: mode 0 becomes 3, mode 2 becomes 1, and any other value becomes 0.
int CanvasFillType(int fillWindowMode) {
  if (fillWindowMode == 0) return 3;
  if (fillWindowMode == 2) return 1;
  return 0;
}
