#include "model/ANProperty.h"

#include <type_traits>

bool ANProperty::HasKeys(const ANNode* property) {
  bool has = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) { has = track.HasKeys(); });
  return has;
}

bool ANProperty::MoveKey(ANNode* property, ANKeyBase* key, double t) {
  if (!property || property->type == AN_TYPE_PROPERTY_PARAM) return false;
  bool moved = false;
  VisitKeyTrack(property, [&](auto& track) {
    using Key = typename std::remove_reference_t<decltype(track)>::Key;
    moved = track.MoveKey(static_cast<Key*>(key), t);
  });
  return moved;
}

void ANProperty::PasteFrom(ANNode* target, const ANNode* source, double t0) {
  if (!target || !source || target->type != source->type) return;
  VisitKeyTrack(target, [&](auto& to) {
    using Track = std::remove_reference_t<decltype(to)>;
    // Same type code, so the source holds the same kind of track.
    const Track* from = nullptr;
    VisitKeyTrack(const_cast<ANNode*>(source), [&](auto& s) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(s)>, Track>) from = &s;
    });
    if (!from) return;
    if (!from->HasKeys()) {
      if (to.HasKeys())
        to.SetKey(t0, from->value);
      else
        to.value = from->value;
      return;
    }
    for (const auto* k = from->keys; k; k = k->next) {
      if (!(k->flags & AN_KEY_SELECTED)) continue;
      auto* key = to.SetKey(t0 + k->time, k->value);
      if (!key) continue;
      key->prevHandleTime = k->prevHandleTime;
      key->prevHandleValue = k->prevHandleValue;
      key->nextHandleTime = k->nextHandleTime;
      key->nextHandleValue = k->nextHandleValue;
    }
  });
}

void ANProperty::CollectKeys(ANNode* property, ANKeyRef** list) {
  ANProperty* owner = static_cast<ANProperty*>(property);
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k; k = k->next) {
      ANKeyRef* ref = new ANKeyRef;
      if (!ref) return;
      ref->key = k;
      ref->owner = owner;
      ref->next = *list;
      *list = ref;
    }
  });
}

bool ANProperty::CollectKeyTimesMs(const ANNode* property, int offset, ANKeyMsNode** list) {
  if (property && property->type == AN_TYPE_PROPERTY_PARAM) return true;
  bool ok = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) {
    for (auto* k = track.keys; k && ok; k = k->next) {
      ANKeyMsNode* n = new ANKeyMsNode;
      if (!n) {
        ok = false;
        return;
      }
      n->ms = static_cast<int>(RoundDouble(k->time)) + offset;
      n->next = *list;
      *list = n;
    }
  });
  return ok;
}

bool GetKeyTimes(const ANNode* property, ANKeyTimeNode** list) {
  DeleteNodeList(*list);
  bool ok = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) {
    ANKeyTimeNode** tail = list;
    for (auto* k = track.keys; k; k = k->next) {
      ANKeyTimeNode* n = new ANKeyTimeNode;
      if (!n) {
        ok = false;
        return;
      }
      n->time = k->time;
      n->next = nullptr;
      *tail = n;
      tail = &n->next;
    }
  });
  return ok;
}

void ANPropertyPoint::SetValueAt(double t, const ANPoint& p) {
  if (track.HasKeys())
    track.SetKey(t, p);
  else
    track.value = p;
}

void ANPropertyColor::ToByteTracks(const ANPropertyColor& color, ANKeyTrack<double>* red,
                                   ANKeyTrack<double>* green, ANKeyTrack<double>* blue) {
  if (!color.track.HasKeys()) {
    red->value = color.track.value.red * 255;
    green->value = color.track.value.green * 255;
    blue->value = color.track.value.blue * 255;
    return;
  }
  for (const auto* k = color.track.keys; k; k = k->next) {
    red->SetKey(k->time, k->value.red * 255);
    green->SetKey(k->time, k->value.green * 255);
    blue->SetKey(k->time, k->value.blue * 255);
  }
}

bool ANKeyRef::IsSelected() const { return key && (key->flags & AN_KEY_SELECTED); }

ANProperty* ANKeyRef::FindOwner(const ANKeyRef* list, const ANKeyBase* key) {
  for (const ANKeyRef* r = list; r; r = r->next)
    if (r->key == key) return r->owner;
  return nullptr;
}

void ANKeyRef::ApplyEase() {
  if (!owner) return;
  switch (owner->type) {
    case AN_TYPE_PROPERTY_NUMBER:
    case AN_TYPE_PROPERTY_POINT:
    case AN_TYPE_PROPERTY_COLOR:
    case AN_TYPE_PROPERTY_GRADIENT:
      VisitKeyTrack(owner, [&](auto& track) {
        using Key = typename std::remove_reference_t<decltype(track)>::Key;
        Key* k = static_cast<Key*>(key);
        if (track.Contains(k)) SetEaseHandles(track, k);
      });
      break;
    default:
      break;
  }
}

void ANKeyRef::DeleteList(ANKeyRef** list) { DeleteNodeList(*list); }
