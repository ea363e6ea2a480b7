/*
 * Keeps copied nodes in a linked list of entries that the clipboard owns, and leaves them there
 * when pasting, so one copy can be pasted many times. Copying a single object may store some of
 * its properties beside it; whether values or objects are pasted is decided at paste time, from
 * the entries and the current selection. Objects are stored in reverse and return to composition
 * order when copies are made. Objects that show a composition point to it directly, so its id can
 * be recorded and the pointer later looked up again in a project.
 */
#include "model/ANClipboard.h"

#include <cfloat>

#include "model/ANModelHooks.h"
#include "model/ANNotifyTarget.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace {
bool IsValueEntry(const ANNode* node) {
  return ANNode::IsValueProperty(node) || node->type == AN_TYPE_PROPERTY_GRADIENT;
}

bool HasSelectedKey(ANNode* property) {
  bool any = false;
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k && !any; k = k->next) any = (k->flags & AN_KEY_SELECTED) != 0;
  });
  return any;
}

void Notify(ANNotifyTarget* owner, int code, const void* parameter, intptr_t count) {
  if (owner) owner->NotifyParent(code, parameter, count);
}

// The object's own property of that id, created with its defaults when the
// object's kind has it: the transform values for every object, the volume
// for objects with sound, the drawing values of shapes and texts.
ANPropertyNode* GetOrCreateOwnProperty(ANObject* o, int32_t id) {
  const bool drawn = o->type == AN_TYPE_OBJECT_SHAPE || o->type == AN_TYPE_OBJECT_TEXT;
  ANTransform* t = (id >= anprop::kAnchor && id <= anprop::kOpacity) ? o->GetTransform() : nullptr;
  switch (id) {
    case anprop::kAnchor: return t ? t->GetAnchor() : nullptr;
    case anprop::kPosition: return t ? t->GetPosition() : nullptr;
    case anprop::kScale: return t ? t->GetScale() : nullptr;
    case anprop::kRotation: return t ? t->GetRotation() : nullptr;
    case anprop::kOpacity: return t ? t->GetOpacity() : nullptr;
    case anprop::kVolume: return o->HasAudio() ? o->GetVolume() : nullptr;
    case anprop::kText: return o->type == AN_TYPE_OBJECT_TEXT ? o->GetText() : nullptr;
    case anprop::kShapePath: return o->type == AN_TYPE_OBJECT_SHAPE ? o->GetShapePath() : nullptr;
    case anprop::kFillColor: return drawn ? o->GetFillColor() : nullptr;
    case anprop::kStrokeColor: return drawn ? o->GetStrokeColor() : nullptr;
    case anprop::kStrokeWidth: return drawn ? o->GetStrokeWidth() : nullptr;
    case anprop::kFillGradient: return drawn ? o->GetFillGradient() : nullptr;
    default:
      return (id >= anprop::kTextAnimation && id <= anprop::kMaximumSpacing && o->type == AN_TYPE_OBJECT_TEXT)
                 ? o->GetTextAnimationValue(id)
                 : nullptr;
  }
}

// The node of that id in the object, made when missing: the object's own
// property, else a default mask that holds it, else the first default effect
// (of the types that keep parameter nodes) that holds it. Null when none does.
ANPropertyNode* FindOrAddTarget(ANObject* o, int32_t id) {
  // An existing node wins, so a paste writes into it and adds no second mask or effect.
  if (ANPropertyNode* found = ANPropertyNode::FindById(o, id)) return found;
  if (ANPropertyNode* own = GetOrCreateOwnProperty(o, id)) return own;
  ANMask* mask = new ANMask;
  if (!mask) return nullptr;
  // The results are dropped: the getters are called to put the values in place for the search by
  // id below.
  mask->GetPath();
  mask->GetFeather();
  mask->GetOpacity();
  mask->GetExpansion();
  ANPropertyNode* inMask = ANPropertyNode::FindById(mask, id);
  // Once appended, the mask belongs to the object's list and inMask points into it; otherwise it
  // is deleted here.
  ANMaskList* masks = inMask ? o->GetMasks() : nullptr;
  if (masks) {
    ANPropertyNode::AppendChild(mask, &masks->children);
    return inMask;
  }
  delete mask;
  ANEffectList* effects = nullptr;
  for (int32_t type = 0; type <= 124; ++type) {
    if (!EffectHasParameterNodes(type)) continue;
    // Each trial effect is deleted unless it holds the id and the object gives an effect list, so
    // the lowest matching type wins.
    ANEffect* effect = MakeEffectNode(nullptr, type);
    ANPropertyNode* inEffect = effect ? ANPropertyNode::FindById(effect, id) : nullptr;
    if (inEffect && (effects = o->GetEffects()) != nullptr) {
      ANPropertyNode::AppendChild(effect, &effects->children);
      return inEffect;
    }
    delete effect;
  }
  return nullptr;
}

// Appends copies of the node (or of its children, for a list) to the list.
void AppendCopies(const ANNode* node, bool childrenOnly, ANNode** list) {
  if (!list) return;
  if (!childrenOnly) {
    if (ANNode* copy = ANNode::Clone(node)) ANPropertyNode::AppendChild(copy, list);
    return;
  }
  for (const ANNode* c = static_cast<const ANPropertyContainer*>(node)->children; c; c = c->next)
    if (ANNode* copy = ANNode::Clone(c)) ANPropertyNode::AppendChild(copy, list);
}

// The earliest time of a key that pasting writes (a selected one) over the
// value-property entries: an unselected key before it must not push the
// pasted keys past the paste time.
double EarliestKeyTime(const ANClipboardEntry* entries) {
  double earliest = DBL_MAX;
  for (const ANClipboardEntry* e = entries; e; e = e->next) {
    if (!IsValueEntry(e->node)) continue;
    VisitKeyTrack(e->node, [&](auto& track) {
      // Only the first selected key of a track counts, which relies on the keys being in time
      // order.
      auto* k = track.keys;
      while (k && !(k->flags & AN_KEY_SELECTED)) k = k->next;
      if (k && k->time < earliest) earliest = k->time;
    });
  }
  return earliest;
}
}  // namespace

// nested_ holds plain pointers to objects in the entries, so its records must go with them.
void ANClipboard::Clear() {
  while (entries) {
    ANClipboardEntry* e = entries;
    entries = e->next;
    delete e->node;
    delete e;
  }
  nested_.SetCount(0);
}

// Takes over the node even on failure, when it is deleted, so callers can pass a fresh clone
// straight in. A null node, as from a failed clone, adds nothing. sourceId is the copied object's
// id, or 0 for a property.
bool ANClipboard::Prepend(ANNode* node, uint32_t sourceId) {
  if (!node) return false;
  ANClipboardEntry* e = new ANClipboardEntry{entries, node, sourceId};
  if (!e) {
    delete node;
    return false;
  }
  entries = e;
  return true;
}

void ANClipboard::Copy(ANComposition* c) {
  Clear();
  if (!c) return;
  // The single object is stored below as well; IsPropertyPaste later chooses between it and these
  // properties. Selected keys take precedence over the edited node.
  if (c->CountSelectedObjects() == 1) {
    ANObject* first = c->GetFirstSelectedObject();
    if (c->HasSelectedKey()) {
      AnyValueProperty(first, [&](ANProperty* p) {
        if (HasSelectedKey(p)) Prepend(ANNode::Clone(p), 0);
        return false;
      });
    } else if (ANPropertyNode* edited = c->GetEditedNode()) {
      Prepend(ANNode::Clone(edited), 0);
    }
  }

  // Clone the selected objects, remembering which clone stands for which.
  LArray<ANObject*> originals, clones;
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected) continue;
    ANObject* clone = static_cast<ANObject*>(ANNode::Clone(o));
    if (!clone) continue;
    // If only the second push fails, originals is one longer than clones. The code below goes by
    // clones.count, so the pairs still match by index.
    if (!originals.PushBack(o) || !clones.PushBack(clone)) {
      delete clone;
      break;
    }
  }
  RepointParentLinks(originals.data, clones.data, clones.count, [&](ANTransform* t) {
    // The parent stays behind: its placement goes into the copy's own.
    ANMatrix m;
    ComposeObjectMatrix(t->parent, c->currentTime, &m);
    t->Rebase(m, c->currentTime);
  });
  // Prepending reverses the order: objects A, B, C are stored as C, B, A, ahead of any property
  // entries.
  for (uint32_t i = 0; i < clones.count; ++i) Prepend(clones[i], originals[i]->objectId);
}

// Properties are pasted when the entries hold one and exactly one object, and either a key is
// selected or the first selected object is not the one copied. An edited node copied from object 7
// is thus pasted onto object 9, but with 7 still selected the paste makes a second object. With
// nothing selected there is no target, so objects are pasted.
bool ANClipboard::IsPropertyPaste(const ANComposition* c) const {
  ANObject* first = c ? c->GetFirstSelectedObject() : nullptr;
  if (!first) return false;
  int objectEntries = 0;
  uint32_t lastId = 0;
  bool selectedKey = false, properties = false;
  for (const ANClipboardEntry* e = entries; e; e = e->next) {
    if (ANNode::IsObject(e->node)) {
      ++objectEntries;
      lastId = e->sourceId;
      continue;
    }
    properties = true;
    if (IsValueEntry(e->node) && HasSelectedKey(e->node)) selectedKey = true;
  }
  return properties && objectEntries == 1 && (selectedKey || lastId != first->objectId);
}

void ANClipboard::PasteProperties(ANObject* objects, double time, ANNotifyTarget* owner) {
  Notify(owner, AN_NOTIFY_UNDO_STEP, L"Paste properties", 0);
  // With no key to paste the constants go to the time itself (not to the
  // time minus the largest double).
  const double earliest = EarliestKeyTime(entries);
  // With selected keys at 5 and 7 and a paste time of 8, the shift is 3 and the keys land at 8 and
  // 10. One shift serves all entries, which keeps the spacing between properties.
  const double shift = earliest == DBL_MAX ? time : time - earliest;
  for (ANObject* o = objects; o; o = o->NextObject()) {
    if (!o->isSelected) continue;
    for (const ANClipboardEntry* e = entries; e; e = e->next) {
      const ANNode* n = e->node;
      bool applied = true;
      switch (n->type) {
        case AN_TYPE_PROPERTY_EFFECT:
        case AN_TYPE_PROPERTY_EFFECT_LIST: {
          ANEffectList* effects = o->GetEffects();
          AppendCopies(n, n->type == AN_TYPE_PROPERTY_EFFECT_LIST, effects ? &effects->children : nullptr);
          break;
        }
        case AN_TYPE_PROPERTY_MASK:
        case AN_TYPE_PROPERTY_MASK_LIST: {
          ANMaskList* masks = o->GetMasks();
          AppendCopies(n, n->type == AN_TYPE_PROPERTY_MASK_LIST, masks ? &masks->children : nullptr);
          break;
        }
        default: {
          if (!IsValueEntry(n)) {
            applied = false;
            break;
          }
          ANPropertyNode* target = FindOrAddTarget(o, static_cast<const ANPropertyNode*>(n)->id);
          if (!target) {
            applied = false;
            break;
          }
          applied = target->type == n->type;
          ANProperty::PasteFrom(target, n, shift);
          break;
        }
      }
      if (applied) Notify(owner, AN_NOTIFY_PROPERTIES_PASTED, o, 0);
    }
  }
  Notify(owner, AN_NOTIFY_PROPERTY_PASTE_DONE, nullptr, 0);
}

// The caller owns the copies in out, also when false is returned. A failed clone is left out and
// the rest go on; a failed push stops at once.
bool ANClipboard::MakeObjectCopies(LArray<ANObject*>* out) const {
  out->SetCount(0);
  // Entries were prepended: walking them backwards gives composition order.
  LArray<ANObject*> originals;
  for (ANClipboardEntry* e = entries; e; e = e->next)
    if (ANNode::IsObject(e->node) && !originals.PushBack(static_cast<ANObject*>(e->node)))
      return false;
  bool ok = true;
  LArray<ANObject*> sources;
  for (uint32_t i = originals.count; i-- > 0;) {
    ANObject* copy = static_cast<ANObject*>(ANNode::Clone(originals[i]));
    if (!copy) {
      ok = false;
      continue;
    }
    copy->isSelected = 1;
    // Both arrays grow only once the clone exists, so sources and out still pair up by index after
    // a failed clone.
    if (!sources.PushBack(originals[i]) || !out->PushBack(copy)) {
      delete copy;
      return false;
    }
  }
  // Nothing is left to do for parents outside the clipboard: Copy already worked their placement
  // into the stored clones.
  RepointParentLinks(sources.data, out->data, out->count, [](ANTransform*) {});
  return ok;
}

// True for a property paste, whether or not a target was found, and for an object paste that
// inserts at least one object.
bool ANClipboard::Paste(ANComposition* c, ANNotifyTarget* owner) {
  if (!c) return false;
  if (IsPropertyPaste(c)) {
    PasteProperties(c->objects, c->currentTime, owner);
    return true;
  }
  LArray<ANObject*> made;
  MakeObjectCopies(&made);
  // A composition must not show itself, directly or through others.
  for (uint32_t i = 0; i < made.count; ++i) {
    ANObject* o = made[i];
    const ANComposition* nested = o->type == AN_TYPE_OBJECT_COMPOSITION
                                      ? static_cast<ANObjectComposition*>(o)->composition
                                      : nullptr;
    if (!nested || !nested->ContainsComposition(c)) continue;
    // Copies parented to the one left out keep their place without it.
    ANTransform* gone = FindTransform(o);
    // This must run before the delete, while gone is still valid. Copies left out in earlier
    // rounds are null by now, hence the check.
    for (uint32_t j = 0; j < made.count; ++j) {
      ANTransform* t = j != i && made[j] ? FindTransform(made[j]) : nullptr;
      if (t && gone && t->parent == gone) t->SetParent(nullptr, c->currentTime);
    }
    delete o;
    made[i] = nullptr;  // never looked at again
  }
  uint32_t kept = 0;
  // Closes the gaps in place: kept never passes i, so A, null, C becomes A, C.
  for (uint32_t i = 0; i < made.count; ++i)
    if (made[i]) made[kept++] = made[i];
  made.SetCount(kept);
  // Leaves before the undo step and the selection change, so a paste with nothing to insert does
  // not touch the composition.
  if (made.count == 0) return false;
  Notify(owner, AN_NOTIFY_UNDO_STEP, L"Paste objects", 0);
  // The copies are already marked selected but not linked in yet, so they alone end up selected.
  c->ClearSelection();
  // Going backwards keeps the order while each copy goes to the head: A, B pasted before X gives
  // A, B, X, and made[0] starts the inserted run.
  for (uint32_t i = made.count; i-- > 0;) {
    made[i]->next = c->objects;
    c->objects = made[i];
  }
  Notify(owner, AN_NOTIFY_OBJECTS_INSERTED, made[0], static_cast<intptr_t>(made.count));
  return true;
}

void ANClipboard::RemoveReferencesTo(const ANMediaItem* item) {
  if (!item) return;
  // link is the address of the pointer that leads to the current entry, so the first entry is
  // unlinked like the others. After a removal it stays put, as it then leads to the next entry.
  ANClipboardEntry** link = &entries;
  while (*link) {
    ANClipboardEntry* e = *link;
    bool drop = false;
    if (e->node->type == AN_TYPE_MEDIA_COMPOSITION)
      drop = static_cast<ANComposition*>(e->node)->UsesMediaItem(item);
    else if (ANNode::IsObject(e->node))
      drop = ObjectShowsItem(static_cast<ANObject*>(e->node), item);
    if (!drop) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    for (uint32_t i = 0; i < nested_.count; ++i)
      if (nested_[i].object == e->node) nested_[i].object = nullptr;
    delete e->node;
    delete e;
  }
}

// Covers object entries and the direct objects of composition entries; deeper levels are not
// followed. The id is 0 when no composition is shown. False means a record could not be stored and
// the list is incomplete.
bool ANClipboard::RecordNestedCompositions() {
  nested_.SetCount(0);
  auto note = [&](ANObject* o) {
    if (o->type != AN_TYPE_OBJECT_COMPOSITION) return true;
    ANObjectComposition* co = static_cast<ANObjectComposition*>(o);
    return nested_.PushBack(NestedLink{co, co->composition ? co->composition->itemId : 0});
  };
  for (ANClipboardEntry* e = entries; e; e = e->next) {
    if (ANNode::IsObject(e->node) && !note(static_cast<ANObject*>(e->node))) return false;
    if (e->node->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    for (ANObject* o = static_cast<ANComposition*>(e->node)->objects; o; o = o->NextObject())
      if (!note(o)) return false;
  }
  return true;
}

// An object whose id is not found gets a null composition, as do all recorded ones when the
// project is null. The records are used up, so another relink needs RecordNestedCompositions
// first.
void ANClipboard::RelinkNestedComposition(ANProject* project) {
  for (uint32_t i = 0; i < nested_.count; ++i) {
    ANObjectComposition* o = nested_[i].object;
    if (!o) continue;
    ANComposition* found = nullptr;
    for (ANMediaItem* m = project ? project->items : nullptr; m && !found; m = m->NextItem())
      if (m->type == AN_TYPE_MEDIA_COMPOSITION && m->itemId == nested_[i].compositionId)
        found = static_cast<ANComposition*>(m);
    o->composition = found;
  }
  nested_.SetCount(0);
}
