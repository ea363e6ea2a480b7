/*
 * Holds the editing, comparing and text handling of effect settings, and the table that turns
 * settings into frame filters. A switch keeps its keys in a linked list in time order, which the
 * edits relink in place. A settings object of several parameters passes each operation on to its
 * parameters, and its named form joins their texts into one parameter string. When a filter is
 * wanted, the settings' kind picks the maker installed for that id. The readers at the end take
 * plain values from a parsed parameter string.
 */
#include "effects/ANEffectSettings.h"

#include <cstdlib>
#include <cstring>

#include "gen/LParamText.h"
#include "gen/LString.h"
#include "model/ANKeyText.h"

namespace {
using BoolKey = ANKey<bool>;
constexpr double kSplitTolerance = 1e-7;
constexpr int kMakerSlots = 1015;
// Ids run from 0 to kMakerSlots inclusive, hence the extra element; an entry stays null until a
// maker is installed.
ANVideoFilterMaker gMakers[kMakerSlots + 1] = {};
}  // namespace

ANEffectBoolParam::ANEffectBoolParam(const ANEffectBoolParam& other) : ANParamNode(other.kind) {
  track.CopyFrom(other.track);
}

bool ANEffectBoolParam::Equals(const ANParamNode* other) const {
  const ANEffectBoolParam* p = dynamic_cast<const ANEffectBoolParam*>(other);
  if (!p || p->kind != kind) return false;
  // Only two tracks without keys compare their constants. If just one has keys, the loop below
  // does not run and the final test answers false, as it does when one list is longer.
  if (!track.HasKeys() && !p->track.HasKeys()) return track.value == p->track.value;
  const BoolKey* a = track.keys;
  const BoolKey* b = p->track.keys;
  for (; a && b; a = a->next, b = b->next)
    if (!NearlyEqualDouble(a->time, b->time) || a->value != b->value) return false;
  return !a && !b;
}

bool ANEffectBoolParam::IsActive() const {
  if (!track.HasKeys()) return track.value;
  for (const BoolKey* k = track.keys; k; k = k->next)
    if (k->value) return true;
  return false;
}

bool ANEffectBoolParam::RemoveKey(ANKeyBase* key) { return track.RemoveKey(static_cast<BoolKey*>(key)); }

bool ANEffectBoolParam::MoveKey(ANKeyBase* key, double t) { return track.MoveKey(static_cast<BoolKey*>(key), t); }

bool ANEffectBoolParam::WriteText(LStringA* text) const { return WriteKeyText(track, text); }

void ANEffectBoolParam::ParseText(const char* text) {
  if (text && *text) ParseKeyText(text, &track);
}

bool ANEffectBoolParam::GetKeyTimeRange(double* first, double* last) const {
  if (!track.HasKeys()) return false;
  *first = track.keys->time;
  *last = track.LastKey()->time;
  // A single key, or keys at nearly the same time, span no range. Both outputs have been written
  // by then, so callers must go by the result.
  return *last > *first && !NearlyEqualDouble(*last, *first);
}

void ANEffectBoolParam::ReverseKeys() {
  if (!track.HasKeys()) return;
  // Walk the keys backwards by building the reversed value list first.
  BoolKey* reversed = nullptr;
  while (BoolKey* k = track.keys) {
    track.keys = k->next;
    k->next = reversed;
    reversed = k;
  }
  // reversed holds tk..t1; each keeps its value and takes the time 1 - t of
  // the key before it in this order (the first takes 0).
  double time = 0;
  // For keys (0.2, on) and (0.6, off) the reversed list starts with off, which takes 0 and passes
  // on 1 - 0.6 = 0.4; on then takes 0.4. The next time must be worked out before k->time is
  // overwritten.
  for (BoolKey* k = reversed; k; k = k->next) {
    const double nextTime = 1 - k->time;
    k->time = time;
    k->flags = 0;
    k->prevHandleTime = k->nextHandleTime = 0;
    k->prevHandleValue = k->nextHandleValue = false;
    time = nextTime;
  }
  track.keys = reversed;
}

void TrimSwitchTrack(bool keepBefore, double x, ANBoolKeyTrack* track) {
  if (!track || !track->HasKeys()) return;
  // The ends are pinned and the value at x is read before any key goes, because each depends on
  // keys the loop may delete.
  track->SetKey(0, track->ValueAt(0));
  track->SetKey(1, track->ValueAt(1));
  const bool v = track->ValueAt(x);
  // Walking the links rather than the keys lets the head be removed like any other key. With keys
  // at 0, 0.5 and 1 and x = 0.3, keeping the part before drops 0.5 and 1, while keeping the part
  // after drops only 0.
  BoolKey** link = &track->keys;
  while (*link) {
    BoolKey* k = *link;
    if (keepBefore ? k->time >= x : k->time <= x) {
      *link = k->next;
      delete k;
    } else if (keepBefore) {
      link = &k->next;
    } else {
      // Keys are in time order, so the first one past x ends the part to be removed.
      break;
    }
  }
  track->SetKey(x, v);
}

void ANEffectBoolParam::TrimKeys(double t, bool keepBefore) { TrimSwitchTrack(keepBefore, t, &track); }

void ANEffectBoolParam::ShiftKeys(double dt) {
  for (BoolKey* k = track.keys; k; k = k->next) k->time += dt;
}

// The list is not sorted again, so factor must not be negative: that would leave the keys in
// descending order, which the trimming loop cannot work with.
void ANEffectBoolParam::ScaleKeyTimes(double factor) {
  for (BoolKey* k = track.keys; k; k = k->next) {
    k->time *= factor;
    k->prevHandleTime *= factor;
    k->nextHandleTime *= factor;
  }
}

void ANEffectBoolParam::SplitKeys(ANParamNode* other, double t) {
  ANEffectBoolParam* o = dynamic_cast<ANEffectBoolParam*>(other);
  if (!o || o == this) return;
  if (!track.HasKeys()) {
    o->track.CopyFrom(track);
    return;
  }
  // Read now, since the keys after t are about to leave this track.
  const bool v = track.ValueAt(t);
  o->track.DeleteKeys();
  bool atT = false;
  BoolKey** link = &track.keys;
  BoolKey** tail = &o->track.keys;
  while (*link) {
    BoolKey* k = *link;
    // A key within the tolerance of t serves as the boundary for both sides: it stays here and a
    // copy goes to other, so no second key is set beside it.
    if (k->time - t <= kSplitTolerance && t - k->time <= kSplitTolerance) {
      atT = true;
      BoolKey* copy = new BoolKey(*k);
      if (copy) {
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
      }
      link = &k->next;
    } else if (k->time > t) {
      *link = k->next;
      // The key itself changes lists instead of being copied, so other's track owns it from here
      // on. Its next pointer is cleared to keep other's list ended after each move.
      k->next = nullptr;
      *tail = k;
      tail = &k->next;
    } else {
      link = &k->next;
    }
  }
  if (!atT) {
    track.SetKey(t, v);
    o->track.SetKey(t, v);
  }
}

bool ANEffectSettings::Equals(const ANParamNode* other) const {
  const ANEffectSettings* o = dynamic_cast<const ANEffectSettings*>(other);
  if (!o || o->kind != kind || o->GetParamCount() != GetParamCount()) return false;
  for (int i = 0; i < GetParamCount(); ++i) {
    const ANParamNode* a = GetParamAt(i);
    const ANParamNode* b = o->GetParamAt(i);
    if (!a || !b) return !a && !b;
    // A parameter list may contain the settings object itself; comparing that entry would call
    // this method again without end, so it is passed over.
    if (a == this ? !b : !a->Equals(b)) return false;
  }
  return true;
}

bool ANEffectSettings::HasKeys() const {
  for (int i = 0; i < GetParamCount(); ++i) {
    const ANParamNode* p = GetParamAt(i);
    if (!p) break;
    if (p != this && p->HasKeys()) return true;
  }
  return false;
}

// Calls f on each parameter other than the object itself until it answers true.
template <class F>
static bool EachParam(ANEffectSettings* s, F f) {
  for (int i = 0; i < s->GetParamCount(); ++i) {
    ANParamNode* p = s->GetParam(i);
    if (!p) break;
    if (p != s && f(p)) return true;
  }
  return false;
}

void ANEffectSettings::ClearKeys() {
  // The comma expression answers false whatever the call does, so the walk reaches each parameter.
  // The other operations that apply to all parameters use the same form.
  EachParam(this, [](ANParamNode* p) { return p->ClearKeys(), false; });
}
bool ANEffectSettings::RemoveKey(ANKeyBase* key) {
  // The key's owner is not known here, so the parameters are asked in turn and the walk stops at
  // the first that answers true.
  return EachParam(this, [&](ANParamNode* p) { return p->RemoveKey(key); });
}
bool ANEffectSettings::MoveKey(ANKeyBase* key, double t) {
  return EachParam(this, [&](ANParamNode* p) { return p->MoveKey(key, t); });
}
bool ANEffectSettings::WriteText(LStringA* text) const { return text->Assign(""); }
void ANEffectSettings::ReverseKeys() {
  EachParam(this, [](ANParamNode* p) { return p->ReverseKeys(), false; });
}
void ANEffectSettings::TrimKeys(double t, bool keepBefore) {
  EachParam(this, [&](ANParamNode* p) { return p->TrimKeys(t, keepBefore), false; });
}
void ANEffectSettings::ShiftKeys(double dt) {
  EachParam(this, [&](ANParamNode* p) { return p->ShiftKeys(dt), false; });
}
void ANEffectSettings::ScaleKeyTimes(double factor) {
  EachParam(this, [&](ANParamNode* p) { return p->ScaleKeyTimes(factor), false; });
}

bool ANEffectSettings::GetKeyTimeRange(double* first, double* last) const {
  bool any = false;
  // Ranges 0.2 to 0.5 and 0.4 to 0.9 merge to 0.2 to 0.9. The first range found is taken as it is,
  // so the caller's initial values never count, and they stay untouched when no parameter has a
  // range.
  EachParam(const_cast<ANEffectSettings*>(this), [&](ANParamNode* p) {
    double a = 0, b = 0;
    if (!p->IsTimeVarying() || !p->IsActive() || !p->GetKeyTimeRange(&a, &b)) return false;
    if (!any || a < *first) *first = a;
    if (!any || b > *last) *last = b;
    any = true;
    return false;
  });
  return any;
}

bool ANNamedParamSettings::WriteText(LStringA* text) const {
  if (!text->Assign("")) return false;
  const char* const* names = ParamNames();
  // GetParamAt is used without a null test, so a derived class must supply a parameter and a name
  // for each index below its count. A failure midway leaves the pairs written so far in text.
  for (int i = 0; i < GetParamCount(); ++i) {
    LStringA value;
    if (!GetParamAt(i)->WriteText(&value)) return false;
    text->AppendFormat("%s%s=%U", i ? "&" : "", names[i], value.Text());
  }
  return true;
}

void ANNamedParamSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  const char* const* names = ParamNames();
  for (int i = 0; i < GetParamCount(); ++i) {
    const char* value = map.GetText(names[i], "");
    if (*value) GetParam(i)->ParseText(value);
  }
}

bool ANOneParamEffect::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                         const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

bool ANSwitchEffect::GetKeyTimeRange(double* first, double* last) const {
  // A self-animating effect covers the whole span whatever its keys say.
  if (!selfAnimating) return ANEffectBoolParam::GetKeyTimeRange(first, last);
  *first = 0;
  *last = 1;
  return true;
}

bool ANSwitchEffect::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                       const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// The table has no lock, so makers must be installed before other threads start building filters.
ANVideoFilterMaker SetVideoFilterMaker(int32_t effectId, ANVideoFilterMaker maker) {
  if (effectId < 0 || effectId > kMakerSlots) return nullptr;
  const ANVideoFilterMaker previous = gMakers[effectId];
  gMakers[effectId] = maker;
  return previous;
}

bool MakeEffectVideoFilter(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                           const LImageInfo& format) {
  if (!out || settings.kind < 0 || settings.kind > kMakerSlots || !gMakers[settings.kind]) return false;
  return gMakers[settings.kind](settings, out, upstream, format);
}

namespace {
// The value cut to 259 bytes, "" when absent.
void CopyValue(const LStringMapA& map, const char* name, char (&buffer)[260]) {
  const char* text = map.GetText(name, "");
  size_t n = strlen(text);
  if (n > 259) n = 259;
  memcpy(buffer, text, n);
  buffer[n] = 0;
}
}  // namespace

bool ReadParamFlag(const LStringMapA& map, const char* name, bool defaultValue) {
  char buffer[260];
  CopyValue(map, name, buffer);
  // Only the first byte counts: "10" is true, while "true" and "0" are false.
  return buffer[0] ? buffer[0] == '1' : defaultValue;
}

double ReadParamDouble(const LStringMapA& map, const char* name, double defaultValue) {
  char buffer[260];
  CopyValue(map, name, buffer);
  // The default stands in only for an absent or empty value; a text without a leading number gives
  // 0 instead.
  if (!buffer[0]) return defaultValue;
  double v = 0;
  ReadNumberPrefix(buffer, sizeof buffer - 1, &v);
  return v;
}

uint32_t ReadGmSize(const LStringMapA& map) {
  char buffer[260];
  CopyValue(map, "gmsize", buffer);
  // Unsigned bytes keep characters above 127 from comparing as negative and being skipped as
  // blanks.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer);
  if (!*p || *p == '-') return 0;
  while (*p && *p <= 32) ++p;
  if (*p == '-') return 0;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow; "4294967296" stops here, and " 12px" gives 12.
    if (value > 4294967295u) return 4294967295u;
  }
  return static_cast<uint32_t>(value);
}

bool AppendParamText(LStringA* text, const char* format, const ANParamNode& param) {
  LStringA value;
  // The value is written first, so a failure leaves text without a half-made entry.
  if (!param.WriteText(&value)) return false;
  text->AppendFormat(format, value.IsEmpty() ? "" : value.Text());
  return true;
}
