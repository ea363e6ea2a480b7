// Key operations over a whole property tree.
#include <type_traits>

#include "model/ANPropertyTree.h"

namespace {
// True when the track holds that very key.
template <class Track>
bool TrackHolds(const Track& track, const ANKeyBase* key) {
  // Keys are compared by address through their common base, so a different key with the same time
  // and value does not match.
  for (const auto* k = track.keys; k; k = k->next)
    if (static_cast<const ANKeyBase*>(k) == key) return true;
  return false;
}
}  // namespace

// Yields null for a null key or one that no visited track holds. The callers below use that null
// to return false without touching any track.
ANProperty* ANPropertyNode::FindKeyOwner(ANNode* node, const ANKeyBase* key) {
  if (!key) return nullptr;
  ANProperty* owner = nullptr;
  AnyValueProperty(node, [&](ANProperty* p) {
    bool held = false;
    VisitKeyTrack(p, [&](auto& track) { held = TrackHolds(track, key); });
    if (held) owner = p;
    return held;
  });
  return owner;
}

bool ANPropertyNode::MoveKeyInTree(ANNode* node, ANKeyBase* key, double time) {
  ANProperty* owner = FindKeyOwner(node, key);
  return owner && ANProperty::MoveKey(owner, key, time);
}

bool ANPropertyNode::RemoveKeyInTree(ANNode* node, ANKeyBase* key) {
  ANProperty* owner = FindKeyOwner(node, key);
  if (!owner) return false;
  bool removed = false;
  VisitKeyTrack(owner, [&](auto& track) {
    using Key = typename std::remove_reference_t<decltype(track)>::Key;
    // The downcast is sound only because FindKeyOwner found this very key in this track, which
    // fixes its value type.
    removed = track.RemoveKey(static_cast<Key*>(key));
  });
  return removed;
}

bool ANPropertyNode::CollectKeys(ANNode* node, ANKeyRef** list) {
  // New refs go after whatever the list already holds, so one list can gather the keys of several
  // trees.
  ANKeyRef** tail = list;
  while (*tail) tail = &(*tail)->next;
  bool ok = true;
  AnyValueProperty(node, [&](ANProperty* p) {
    VisitKeyTrack(p, [&](auto& track) {
      for (auto* k = track.keys; k && ok; k = k->next) {
        ANKeyRef* ref = new ANKeyRef;
        if (!ref) {
          ok = false;
          break;
        }
        ref->key = k;
        ref->owner = p;
        *tail = ref;
        tail = &ref->next;
      }
    });
    // After a failed allocation no more keys are added. The refs appended so far stay in the list,
    // so the caller still has to release them when the result is false.
    return !ok;
  });
  return ok;
}

bool ANPropertyNode::SetKeyAutoHandlesInTree(ANNode* node, ANKeyBase* key, int mode) {
  ANProperty* owner = FindKeyOwner(node, key);
  if (!owner) return false;
  bool done = false;
  VisitKeyTrack(owner, [&](auto& track) {
    using Key = typename std::remove_reference_t<decltype(track)>::Key;
    done = SetKeyAutoMode(track, static_cast<Key*>(key), mode);
  });
  return done;
}
