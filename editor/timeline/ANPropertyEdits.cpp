/*
 * Writes values and keys into a property's track and reports the change to the host row as
 * numbered notifications. The typed Change functions feed one template, which decides between the
 * track's static value and a key at the given object time. The key button functions instead match
 * keys to the cursor by frame time, so a key slightly off a frame still counts as lying on it.
 * Where an undo step is recorded, it goes out before the track is touched, and the notification
 * that ends the edit follows the change.
 */
#include "ANPropertyEdits.h"

#include <cmath>
#include <type_traits>

#include "gen/LDataRoutines.h"
#include "gen/LNumbers.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

namespace {

bool (*g_ask)(HWND owner) = nullptr;

const wchar_t kChangeStep[] = L"Change an object parameter";

// Leaves no old handles on a key before RefreshHandles runs over it.
template <class V>
void ZeroHandles(ANKey<V>* key) {
  key->prevHandleTime = key->nextHandleTime = 0;
  key->prevHandleValue = key->nextHandleValue = ANValueOps<V>::Zero();
}

// The sequence for a value set at object time t: undo step, the question,
// the current property, then the static value or the key at t.
template <class V>
void ChangeTrackValue(ANPropertyEditHost& host, bool recordStep, bool drag, double t, const V& value,
                      ANProperty* property, ANKeyTrack<V>& track, const std::function<void()>& insideStep = nullptr) {
  ANComposition* composition = host.EditComposition();
  ANObject* object = host.EditObject();
  // The step is announced ahead of insideStep and of the first write, so the state at that moment
  // is still the old one.
  if (recordStep) host.NotifyEdit(5001, reinterpret_cast<WPARAM>(kChangeStep), 0);
  if (insideStep) insideStep();
  // The question comes last in the condition, because asking it uses up the one prompt of the run.
  // Example: a static 10 is set to 50 at t = 2000. A yes gives keys 10 at 0 and 50 at 2000; a no
  // makes the static value 50 for the whole object.
  if (!track.HasKeys() && !NearlyEqualDouble(t, 0) && host.DecideEnableAnimation()) {
    if (ANKey<V>* first = track.AddKey(0, track.value)) {
      if (track.userdata & AN_TRACK_AUTO_HANDLES) first->flags |= AN_KEY_AUTO_HANDLES;
      ANKeyList::RefreshHandles(first, track);
    }
  }
  if (composition) composition->editProperty = property;
  // Tested again because the block above may just have given the track its first key. A static
  // change ends here with 5003 and touches no selection.
  if (!track.HasKeys()) {
    track.value = value;
    host.NotifyEdit(5003, reinterpret_cast<WPARAM>(object), 0);
    return;
  }
  ANKey<V>* key = track.FindKey(t);
  // An existing key's own flag decides; where there is no key yet, the track's setting does.
  const bool automatic = ((key ? key->flags : track.userdata) & AN_KEY_AUTO_HANDLES) != 0;
  const bool keepHandles = key && !automatic;
  ANKey<V> saved;
  // Handles set by hand are copied out before SetKey and put back afterwards, so a new value does
  // not cost the key its curve shape.
  if (keepHandles) saved.CopyFields(*key);
  key = track.SetKey(t, value);
  if (!key) return;
  if (keepHandles) {
    key->prevHandleTime = saved.prevHandleTime;
    key->prevHandleValue = saved.prevHandleValue;
    key->nextHandleTime = saved.nextHandleTime;
    key->nextHandleValue = saved.nextHandleValue;
  } else {
    ZeroHandles(key);
  }
  // The mode is set before the refresh, so RefreshHandles sees the key in its final state.
  ANKeyBase::SetAutoHandles(key, automatic);
  ANKeyList::RefreshHandles(key, track);
  if (composition) {
    composition->DeselectAllVertices();
    composition->DeselectAllKeys();
    composition->SelectOnlyKey(key);
  }
  host.NotifyEdit(5002, reinterpret_cast<WPARAM>(object), 0);
  host.NotifyEdit(drag ? 5005 : 5006, 0, 0);
}

}  // namespace

void SetTimelineAnimationQuestion(bool (*ask)(HWND owner)) { g_ask = ask; }

bool AskTimelineEnableAnimation(HWND owner) {
  // Once this check says no, the mouse capture stays where it is and the box is not called.
  if (!IsFirstAnimationPrompt()) return false;
  if (GetCapture()) ReleaseCapture();  // the box takes the clicks that answer it
  return g_ask && g_ask(owner);
}

void ChangePointParameter(ANPropertyEditHost& host, bool drag, double t, const ANPoint& value,
                          ANPropertyPoint* property) {
  // A null property is ignored without any notification, here and in the typed variants below.
  if (property) ChangeTrackValue(host, !drag, drag, t, value, property, property->track);
}

void ChangeNumberParameter(ANPropertyEditHost& host, bool drag, double t, double value, ANPropertyNumber* property) {
  if (property) ChangeTrackValue(host, !drag, drag, t, value, property, property->track);
}

void ChangeColorParameter(ANPropertyEditHost& host, bool drag, double t, const ANColor& value,
                          ANPropertyColor* property, const std::function<void()>& insideStep) {
  if (property) ChangeTrackValue(host, !drag, drag, t, value, property, property->track, insideStep);
}

void ChangeGradientParameter(ANPropertyEditHost& host, double t, const ANGradient& value,
                             ANPropertyGradient* property, const std::function<void()>& insideStep) {
  if (property) ChangeTrackValue(host, true, false, t, value, property, property->track, insideStep);
}

void ChangeIntegerParameter(ANPropertyEditHost& host, bool drag, double t, int32_t value, ANPropertyParam* property) {
  if (property) ChangeTrackValue(host, !drag, drag, t, value, property, property->track);
}

int32_t KeyFrameTime(const ANKeyBase* key, int32_t objectStart, double rate) {
  // Example at 25 frames a second: start 1000 and key time 45.9 give 1045, which snaps to the
  // frame at 1040. With a rate of 0 the result stays 1045.
  const double ms = double(objectStart) + std::trunc(key->time);
  return rate > 0 ? SnapTimeToFrameMs(ms, rate) : int32_t(ms);
}

// The cursor is compared as it is given, so it has to be a frame time itself to meet a key. With
// keys on 0 and 1000 and the cursor on 1000, keyAtCursor and hasPrevious are set and hasNext is
// not. A property without a key track leaves the whole state false.
ANKeyButtonState GetKeyButtonState(ANProperty* property, int32_t objectStart, int32_t cursor, double rate) {
  ANKeyButtonState state;
  VisitKeyTrack(property, [&](auto& track) {
    state.animated = track.HasKeys();
    for (auto* k = track.keys; k; k = k->next) {
      const int32_t frame = KeyFrameTime(k, objectStart, rate);
      if (frame == cursor) state.keyAtCursor = true;
      if (frame < cursor) state.hasPrevious = true;
      if (frame > cursor) state.hasNext = true;
    }
  });
  return state;
}

bool FindPreviousKeyFrame(ANProperty* property, int32_t objectStart, int32_t cursor, double rate, int32_t* frame) {
  bool found = false;
  VisitKeyTrack(property, [&](auto& track) {
    // The keys are in time order: the last one before the cursor wins.
    for (auto* k = track.keys; k; k = k->next) {
      const int32_t f = KeyFrameTime(k, objectStart, rate);
      if (f < cursor) {
        *frame = f;
        // The caller's frame is written just in this branch, so it keeps its value when the
        // function returns false.
        found = true;
      }
    }
  });
  return found;
}

bool FindNextKeyFrame(ANProperty* property, int32_t objectStart, int32_t cursor, double rate, int32_t* frame) {
  bool found = false;
  VisitKeyTrack(property, [&](auto& track) {
    // In time order the first key past the cursor is the nearest, so the search ends there.
    for (auto* k = track.keys; k && !found; k = k->next) {
      const int32_t f = KeyFrameTime(k, objectStart, rate);
      if (f > cursor) {
        *frame = f;
        found = true;
      }
    }
  });
  return found;
}

bool ToggleKeyAtCursor(ANPropertyEditHost& host, ANProperty* property, int32_t cursor, double rate) {
  ANComposition* composition = host.EditComposition();
  ANObject* object = host.EditObject();
  const int32_t start = object ? object->start : 0;
  const double t = double(cursor - start);
  const bool known = VisitKeyTrack(property, [&](auto& track) {
    using Key = std::remove_pointer_t<decltype(track.keys)>;
    const auto value = track.ValueAt(t);  // read before anything changes
    bool onFrame = false;
    // Matching goes by frame, not by exact time: with start 0 and 25 frames a second, a key at
    // 1003 is found from a cursor on 1000 and removed, instead of getting a neighbour at 1000.
    for (Key* k = track.keys; k && !onFrame; k = k->next) onFrame = KeyFrameTime(k, start, rate) == cursor;
    if (onFrame) {
      host.NotifyEdit(5001, reinterpret_cast<WPARAM>(L"Remove animation key"), 0);
      host.NotifyEdit(5002, reinterpret_cast<WPARAM>(object), 0);
      for (Key* k = track.keys; k;) {
        // The successor is read first because RemoveKey takes k out of the list. The walk goes on
        // after a hit, since several keys can share a frame.
        Key* next = k->next;
        if (KeyFrameTime(k, start, rate) == cursor) track.RemoveKey(k);
        k = next;
      }
      // Without this the property would jump back to whatever static value the track held under
      // its keys.
      if (!track.HasKeys()) track.value = value;
    } else {
      host.NotifyEdit(5001, reinterpret_cast<WPARAM>(L"Add animation key"), 0);
      host.NotifyEdit(5002, reinterpret_cast<WPARAM>(object), 0);
      Key* key = track.SetKey(t, value);
      if (key) {
        if (composition) {
          composition->DeselectAllVertices();
          composition->DeselectAllKeys();
          composition->SelectOnlyKey(key);
        }
        if (track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
        ANKeyList::RefreshHandles(key, track);
      }
    }
  });
  // The visitor did not run, so nothing has been announced or changed at this point.
  if (!known) return false;
  if (composition && object) {
    composition->SetEditMode(object, composition->editMode);
    composition->editProperty = property;
  }
  host.NotifyEdit(5006, 0, 0);
  return true;
}

ANKeyBase* EnsureKeyAt(ANProperty* property, double t) {
  ANKeyBase* found = nullptr;
  VisitKeyTrack(property, [&](auto& track) {
    auto* key = track.FindKey(t);
    if (!key) {
      // The new key takes the value the track already has at t.
      key = track.AddKey(t, track.ValueAt(t));
      // This leaves the visitor alone; found is still null and becomes the result.
      if (!key) return;
      if (track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
    }
    ANKeyList::RefreshHandles(key, track);
    found = key;
  });
  return found;
}
