/*
 * Derives the slide list from the key times of the objects' slide properties, and edits slides by
 * writing, moving and removing those keys. Duplicating, deleting and resizing a slide each become
 * a series of time shifts: TimesAfter picks the times, MoveTime runs one shift, ApplyToAllObjects
 * takes it to each object and ApplyToObject to the single tracks. The shifts must run in an order
 * that keeps a moved key from landing on one still waiting to move. They also alter the durations
 * on the way, so the edits read the old length first and set the final one last.
 */
#include "ANStoryboardSlides.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LNumbers.h"
#include "model/ANFileTags.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// The slide properties in the order the slide list reads them.
constexpr int32_t kSlideTransformIds[] = {anprop::kPosition, anprop::kAnchor, anprop::kScale, anprop::kRotation,
                                          anprop::kOpacity};
constexpr int32_t kSlideObjectIds[] = {anprop::kShapePath, anprop::kFillColor, anprop::kFillGradient,
                                       anprop::kStrokeColor, anprop::kStrokeWidth};

// A slide property the object has, or null; never adds one.
ANNode* FindSlideProperty(ANObject* object, int32_t id) {
  // Transform properties are looked up under the object's transform, the others directly under the
  // object.
  for (int32_t t : kSlideTransformIds)
    if (t == id) {
      ANTransform* transform = FindTransform(object);
      return transform ? ANPropertyNode::FindById(transform, id) : nullptr;
    }
  return ANPropertyNode::FindById(object, id);
}

// The key at exactly t, made with the track's value there when missing
// (automatic handles when the track's flag word asks for them); the handles
// of it and its neighbours refreshed either way. Null when out of memory.
template <class V>
ANKey<V>* EnsureSlideKey(ANKeyTrack<V>& track, double t) {
  ANKey<V>* key = track.FindKey(t);
  if (!key) {
    key = track.AddKey(t, track.ValueAt(t));
    if (!key) return nullptr;
    if (track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
  }
  ANKeyList::RefreshHandles(key, track);
  return key;
}

// The track gets a key at T with its value at S (read first: the new key
// may bend the curve); with move its key at S goes.
template <class V>
void CopySlideKey(ANKeyTrack<V>& track, double T, double S, bool move) {
  const V value = track.ValueAt(S);
  ANKey<V>* key = EnsureSlideKey(track, T);
  // Leaving here keeps the key at S, so a failed allocation does not lose it.
  if (!key) return;
  key->value = value;
  // EnsureSlideKey refreshed the handles for the value the key had then; they have to be worked
  // out again for the copied one.
  ANKeyList::RefreshHandles(key, track);
  // T and S must differ when moving, or this would remove the key just written.
  if (move) track.RemoveKeyAt(S);
}

// CopySlideKey for a property that has a key at S; others are left alone.
void CopySlideKeyIfKeyed(ANNode* property, double T, double S, bool move) {
  VisitKeyTrack(property, [&](auto& track) {
    if (track.FindKey(S)) CopySlideKey(track, T, S, move);
  });
}

}  // namespace

// Replaces the contents of times with the sorted, distinct key times up to and including the
// composition's end. With a duration of 3000, keys at 1000, 0, 1000, 3000 and 5000 give 0, 1000,
// 3000. The list is left empty for a null composition or a duration under 1.
void CollectSlideTimes(ANComposition* composition, std::vector<double>* times) {
  times->clear();
  if (!composition || composition->duration < 1) return;
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject()) {
    for (int32_t id : kSlideTransformIds)
      VisitKeyTrack(FindSlideProperty(o, id), [&](auto& track) {
        for (auto* k = track.keys; k; k = k->next) times->push_back(k->time);
      });
    for (int32_t id : kSlideObjectIds)
      VisitKeyTrack(FindSlideProperty(o, id), [&](auto& track) {
        for (auto* k = track.keys; k; k = k->next) times->push_back(k->time);
      });
  }
  const double end = composition->duration;
  std::vector<double> kept;
  for (double t : *times) {
    if (t > end) continue;
    bool seen = false;
    // Times that differ only by rounding count as one slide; the first one met is kept.
    for (double k : kept)
      if (NearlyEqualDouble(k, t)) {
        seen = true;
        break;
      }
    if (!seen) kept.push_back(t);
  }
  std::sort(kept.begin(), kept.end());
  times->swap(kept);
}

// Fractions of a millisecond are cut off: 3723456 ms is 1 hour, 2 minutes and 3.456 seconds,
// written "1:02:03.456". The size counts wide characters, not bytes.
void FormatSlideTime(double ms, wchar_t* out, int size) {
  const int64_t t = int64_t(ms);
  const int64_t hours = t / 3600000;
  const int64_t minutes = (t % 3600000) / 60000;
  const double seconds = double(t % 60000) / 1000.0;
  swprintf(out, size_t(size), L"%d:%02d:%06.3f", int(hours), int(minutes), seconds);
}

// T is the time written to or cleared, S the source time, which only the copy mode reads here.
// Removing touches properties the object already has and leaves everything else as it is.
void ANStoryboardSlideEdit::ApplyToObject(ANObject* object, ANSlideKeyMode mode, bool move, double T, double S) {
  if (mode == kSlideKeysRemove) {
    for (int32_t id : kSlideTransformIds)
      VisitKeyTrack(FindSlideProperty(object, id), [&](auto& track) { track.RemoveKeyAt(T); });
    for (int32_t id : kSlideObjectIds)
      VisitKeyTrack(FindSlideProperty(object, id), [&](auto& track) { track.RemoveKeyAt(T); });
    return;
  }
  ANTransform* transform = object->GetTransform();
  ANPropertyPoint* position = transform ? transform->GetPosition() : nullptr;
  ANPropertyPoint* scale = transform ? transform->GetScale() : nullptr;
  ANPropertyNumber* rotation = transform ? transform->GetRotation() : nullptr;
  // Shapes and objects that already have an outline get its keys: a path
  // made here for a picture or a text would be an empty outline with keys.
  ANNode* pathNode =
      object->type == AN_TYPE_OBJECT_SHAPE ? object->GetShapePath() : FindSlideProperty(object, anprop::kShapePath);
  ANPropertyShapePath* path = pathNode && pathNode->type == AN_TYPE_PROPERTY_SHAPE_PATH
                                  ? static_cast<ANPropertyShapePath*>(pathNode)
                                  : nullptr;
  // Adding fixes the object's present position, scale, rotation and outline at T; anchor, opacity,
  // fill and stroke get no key.
  if (mode == kSlideKeysAdd) {
    ANKey<ANPoint>* positionKey = position ? EnsureSlideKey(position->track, T) : nullptr;
    if (scale) EnsureSlideKey(scale->track, T);
    if (rotation) EnsureSlideKey(rotation->track, T);
    if (path) EnsureSlideKey(path->track, T);
    if (positionKey && !(positionKey->flags & AN_KEY_SELECTED)) composition_->SelectOnlyKey(positionKey);
    return;
  }
  if (endStep_) {
    // The composition's end is no slide: only the keys that lie there move
    // with it, and none are made.
    for (ANNode* p : {static_cast<ANNode*>(position), static_cast<ANNode*>(scale), static_cast<ANNode*>(rotation),
                      static_cast<ANNode*>(path)})
      CopySlideKeyIfKeyed(p, T, S, move);
  } else {
    // These four get a key at T even if none lies at S, taking the track's value there, so the
    // slide keeps its look where the object was between keys.
    if (position) CopySlideKey(position->track, T, S, move);
    if (scale) CopySlideKey(scale->track, T, S, move);
    if (rotation) CopySlideKey(rotation->track, T, S, move);
    if (path) CopySlideKey(path->track, T, S, move);
  }
  // Anchor, opacity and the paint properties are carried along only where they have a key at S.
  for (int32_t id : {anprop::kAnchor, anprop::kOpacity}) CopySlideKeyIfKeyed(FindSlideProperty(object, id), T, S, move);
  for (int32_t id : {anprop::kFillColor, anprop::kFillGradient, anprop::kStrokeColor, anprop::kStrokeWidth})
    CopySlideKeyIfKeyed(FindSlideProperty(object, id), T, S, move);
}

// Returns false on cancel, with the objects before that point already changed; callers then stop
// without setting the final durations. No composition counts as done.
bool ANStoryboardSlideEdit::ApplyToAllObjects(ANSlideKeyMode mode, bool undo, bool move, bool notify, double T,
                                              double S) {
  if (!composition_) return true;
  // DuplicateSlide writes the copy in its last step, so the composition ends up standing at the
  // new slide.
  if (mode != kSlideKeysRemove) composition_->currentTime = T;
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) {
    if (cancel_.IsCancelled()) return false;
    // One gesture, one undo step: the whole edit goes back at once.
    if (undo && !announced_) {
      announced_ = true;
      if (announce) announce(L"Add animation key");
    }
    ApplyToObject(o, mode, move, T, S);
    // A copy past the end stretches the durations to reach it. When adding, S is the slide's
    // length, so AddFirstSlide with T = 0 and S = 1000 gives a duration of 1000.
    if (mode == kSlideKeysCopy && (T > o->duration || T > composition_->duration)) {
      o->duration = int32_t(T);
      composition_->SetDuration(int32_t(T));
    } else if (mode != kSlideKeysRemove && move) {
      o->duration = int32_t(T + S);
      composition_->SetDuration(int32_t(T + S));
    }
    if (notify && objectChanged) objectChanged(o);
  }
  return true;
}

void ANStoryboardSlideEdit::SetAllDurations(int32_t ms) {
  if (!composition_) return;
  composition_->SetDuration(ms);
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) o->duration = ms;
}

bool ANStoryboardSlideEdit::AddFirstSlide() { return ApplyToAllObjects(kSlideKeysAdd, true, true, true, 0, 1000); }

// Expects ascending slides and a composition. With slides 0, 1000, 2000, 3000, A = 1000 and an end
// of 3000 the result is 2000, 3000. The end is appended as the exact duration, which lets callers
// recognise it with ==.
std::vector<double> ANStoryboardSlideEdit::TimesAfter(const std::vector<double>& slides, double A) const {
  // A slide at the end itself is the end's step.
  const double D = composition_->duration;
  std::vector<double> times;
  for (double t : slides)
    if (t > A && !NearlyEqualDouble(t, A) && t < D && !NearlyEqualDouble(t, D)) times.push_back(t);
  times.push_back(D);
  return times;
}

// The end flag holds for this one step and is cleared on cancel too, so a later step cannot
// inherit it.
bool ANStoryboardSlideEdit::MoveTime(bool undo, bool move, double T, double S, bool end) {
  endStep_ = end;
  const bool done = ApplyToAllObjects(kSlideKeysCopy, undo, move, false, T, S);
  endStep_ = false;
  return done;
}

// A and E are the slide's start and end. For slides 0, 1000, 2000 in a length of 3000, duplicating
// 1000 to 2000 moves 3000 to 4000, then 2000 to 3000, then copies 1000 to 2000, and the length
// becomes 4000.
bool ANStoryboardSlideEdit::DuplicateSlide(const std::vector<double>& slides, double A, double E) {
  if (!composition_) return true;
  const double L = E - A;
  if (slides.empty()) return ApplyToAllObjects(kSlideKeysAdd, true, true, true, E, L);
  const double D = composition_->duration;
  std::vector<double> times{A};
  for (double t : TimesAfter(slides, A)) times.push_back(t);
  bool first = true;
  // Runs from the end backwards: going forwards, the copy of A would overwrite the next slide's
  // keys before they had moved. Index 0 is A itself, which is copied and stays.
  for (size_t i = times.size(); i-- > 0;) {
    const double t = times[i];
    if (!MoveTime(first, i != 0, t + L, t, i + 1 == times.size())) return false;
    first = false;
  }
  SetAllDurations(int32_t(D + L));
  return true;
}

bool ANStoryboardSlideEdit::DeleteSlide(const std::vector<double>& slides, double A, double E) {
  if (!composition_) return true;
  const double L = E - A;
  const double D = composition_->duration;
  if (!ApplyToAllObjects(kSlideKeysRemove, true, false, false, A, 0)) return false;
  // Earliest first, so each slide moves into a place already freed. The removal above has
  // announced the undo step.
  for (double t : TimesAfter(slides, A))
    if (!MoveTime(false, true, t - L, t, t == D)) return false;
  // Deleting a slide as long as the whole composition would give a length of 0, so that is not
  // set.
  if (D - L > 0) SetAllDurations(int32_t(D - L));
  return true;
}

// Needs a composition and a delta other than 0. Later times move first when shifting right,
// earlier ones first when shifting left, so no step lands on keys that have yet to move.
bool ANStoryboardSlideEdit::MoveTimesAfter(const std::vector<double>& slides, double A, double delta) {
  const double D = composition_->duration;
  std::vector<double> times = TimesAfter(slides, A);
  if (delta > 0) std::reverse(times.begin(), times.end());
  bool first = true;
  for (double t : times) {
    if (!MoveTime(first, true, t + delta, t, t == D)) return false;
    first = false;
  }
  return true;
}

// N is the new length. Changing the slide 1000 to 2000 to N = 1500 gives w = 500, so a slide at
// 2000 goes to 2500 and a length of 3000 becomes 3500. False means cancelled or nothing to change.
bool ANStoryboardSlideEdit::SetSlideDuration(const std::vector<double>& slides, double A, double E, double N) {
  if (!composition_) return false;
  const double L = E - A;
  // At least 1 ms remains, which keeps the next slide from landing on this one's start.
  const double w = std::max(N, 1.0) - L;
  if (w == 0) return false;
  const double D = composition_->duration;
  if (!MoveTimesAfter(slides, A, w)) return false;
  if (D + w > 0) SetAllDurations(int32_t(D + w));
  return true;
}
