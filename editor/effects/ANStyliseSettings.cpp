/*
 * Holds the settings objects of four picture effects and turns them into text and back. Old Film
 * and Noise are themselves the first entry in their own parameter list, so they call the base
 * class by name to reach their own track; Cartoon and Noise Reduction hold their parameters only
 * as members. Writing gathers each parameter's text and joins the texts under fixed names; parsing
 * splits a text into a map and hands the values out by name. The name tables, parameter arrays and
 * GetParam share one order and must change together.
 */
#include "effects/ANStyliseSettings.h"

#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// name=value pairs joined by '&', each value URL-encoded.
bool JoinNamed(LStringA* text, const char* const* names, const LStringA* values, int count) {
  // The text is emptied first, so whatever the caller had in it is replaced, not extended.
  if (!text->Assign("")) return false;
  // The separator goes before every pair but the first: the values 10, 20 and 30 under the Noise
  // names give intensity=10&saturation=20&coverage=30. Encoding keeps an '&' or '=' inside a value
  // from being read as part of the pair syntax.
  for (int i = 0; i < count; ++i) text->AppendFormat("%s%s=%U", i ? "&" : "", names[i], values[i].Text());
  return true;
}

// The texts of the parameters joined under their names.
bool WriteNamed(LStringA* text, const char* const* names, const ANParamNode* const* params, int count) {
  // These six slots are the limit for count; the callers pass 3 and 2.
  LStringA values[6];
  // A parameter that fails to write ends the call before JoinNamed runs, so the caller's text
  // still has its old content.
  for (int i = 0; i < count; ++i)
    if (!params[i]->WriteText(&values[i])) return false;
  return JoinNamed(text, names, values, count);
}

// Hands each parameter the value of its name ("" when absent, which leaves
// the parameter as it is).
void ParseNamed(const LStringMapA& map, const char* const* names, ANParamNode* const* params, int count) {
  // Names and parameters are walked in step, so entry i of both must mean the same parameter. The
  // lookup is by name, so the order of the pairs in the text does not matter.
  for (int i = 0; i < count; ++i) params[i]->ParseText(map.GetText(names[i], ""));
}

// Removing or moving a key stops at the first parameter that holds it.
template <class F>
bool FirstThat(ANParamNode* settings, F f) {
  // For Old Film, GetParam(0) is the settings object itself, so f must not call the object's own
  // override on it, or the search would start again without end.
  for (int i = 0; i < settings->GetParamCount(); ++i)
    if (f(settings->GetParam(i))) return true;
  return false;
}

bool AnyActive(ANEffectSettings* settings) {
  for (int i = 0; i < settings->GetParamCount(); ++i)
    if (settings->GetParam(i)->IsActive()) return true;
  return false;
}

// Reports 0..1 and true even when no parameter has a key, because the effects that use it change
// from frame to frame without keys.
bool WholeSpan(double* first, double* last) {
  *first = 0;
  *last = 1;
  return true;
}

// Each table follows the order of its class's GetParam. The names are also the keys of written
// texts, so renaming one makes existing texts lose that value when parsed.
const char* const kOldFilmNames[] = {"enable", "shake", "flicker", "spots", "lines", "monochrome"};
const char* const kNoiseNames[] = {"intensity", "saturation", "coverage"};
const char* const kCartoonNames[] = {"cc", "et", "br"};
const char* const kNoiseReductionNames[] = {"strength", "smoothing"};

}  // namespace

// --- Old Film ------------------------------------------------------------------

ANOldFilmSettings::ANOldFilmSettings()
    : ANEffectBoolParam(true, AN_FX_OLD_FILM),
      shake(true, 0),
      flicker(true, 0),
      spots(true, 0),
      lines(true, 0),
      monochrome(true, 0) {}

ANOldFilmSettings::ANOldFilmSettings(const ANOldFilmSettings& other)
    : ANEffectBoolParam(other),
      shake(other.shake),
      flicker(other.flicker),
      spots(other.spots),
      lines(other.lines),
      monochrome(other.monochrome) {}

// Index 0 is the object itself, as the "enable" switch; 1 to 5 are the member switches. Any other
// index gives null.
ANParamNode* ANOldFilmSettings::GetParam(int index) {
  ANParamNode* const params[] = {this, &shake, &flicker, &spots, &lines, &monochrome};
  return index >= 0 && index < 6 ? params[index] : nullptr;
}

bool ANOldFilmSettings::Equals(const ANParamNode* other) const {
  // The cast gives null for a null pointer or another type, and both then compare as unequal. The
  // base part is compared by a qualified call, since a virtual one would come back here.
  const ANOldFilmSettings* o = dynamic_cast<const ANOldFilmSettings*>(other);
  return o && ANEffectBoolParam::Equals(o) && shake.Equals(&o->shake) && flicker.Equals(&o->flicker) &&
         spots.Equals(&o->spots) && lines.Equals(&o->lines) && monochrome.Equals(&o->monochrome);
}

bool ANOldFilmSettings::GetKeyTimeRange(double* first, double* last) const { return WholeSpan(first, last); }

void ANOldFilmSettings::ClearKeys() {
  ANEffectBoolParam::ClearKeys();
  // Starts at 1 because GetParam(0) is this object: calling ClearKeys on it through the pointer
  // would enter this override again and never end. The qualified call above has already handled
  // its own track.
  for (int i = 1; i < 6; ++i) GetParam(i)->ClearKeys();
}

bool ANOldFilmSettings::RemoveKey(ANKeyBase* key) {
  // The object's own track is reached through the base class by name, the members through their
  // virtual method. The first parameter that accepts the key ends the search.
  return FirstThat(this, [&](ANParamNode* p) {
    return p == this ? ANEffectBoolParam::RemoveKey(key) : p->RemoveKey(key);
  });
}

bool ANOldFilmSettings::MoveKey(ANKeyBase* key, double t) {
  return FirstThat(this, [&](ANParamNode* p) {
    return p == this ? ANEffectBoolParam::MoveKey(key, t) : p->MoveKey(key, t);
  });
}

void ANOldFilmSettings::ReverseKeys() {
  ANEffectBoolParam::ReverseKeys();
  for (int i = 1; i < 6; ++i) GetParam(i)->ReverseKeys();
}

bool ANOldFilmSettings::WriteText(LStringA* text) const {
  LStringA values[6];
  // The own switch goes into slot 0 by a qualified call, since the virtual WriteText would
  // recurse. The members follow in slots 1 to 5, matching the name table.
  if (!ANEffectBoolParam::WriteText(&values[0])) return false;
  const ANParamNode* const others[] = {&shake, &flicker, &spots, &lines, &monochrome};
  for (int i = 0; i < 5; ++i)
    if (!others[i]->WriteText(&values[i + 1])) return false;
  return JoinNamed(text, kOldFilmNames, values, 6);
}

void ANOldFilmSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  // The presence of "enable" alone tells the two forms apart, so an empty or null text also takes
  // this branch and sets the five member switches to the fixed values below.
  if (!map.Find("enable")) {
    ANEffectBoolParam::ParseText(text);
    shake.track.value = true;
    flicker.track.value = true;
    spots.track.value = false;
    lines.track.value = false;
    monochrome.track.value = false;
    return;
  }
  ANEffectBoolParam::ParseText(map.GetText("enable", ""));
  ANParamNode* const others[] = {&shake, &flicker, &spots, &lines, &monochrome};
  // The table is entered at its second name because "enable" was handed to the base class just
  // above.
  ParseNamed(map, kOldFilmNames + 1, others, 5);
  // ParseNamed leaves an absent switch as it is, but monochrome is the exception: a text with
  // "enable" and no "monochrome" turns it on, whatever it was before.
  if (!map.Find("monochrome")) monochrome.track.value = true;
}

bool ANOldFilmSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                          const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Noise -----------------------------------------------------------------------

ANNoiseSettings::ANNoiseSettings()
    : ANEffectParam(0, 25, 0, 100, AN_FX_NOISE), saturation(0, 0, 0, 100, 0), coverage(0, 100, 0, 100, 0) {}

ANNoiseSettings::ANNoiseSettings(const ANNoiseSettings& other)
    : ANEffectParam(other), saturation(other.saturation), coverage(other.coverage) {}

ANParamNode* ANNoiseSettings::GetParam(int index) {
  ANParamNode* const params[] = {this, &saturation, &coverage};
  return index >= 0 && index < 3 ? params[index] : nullptr;
}

bool ANNoiseSettings::Equals(const ANParamNode* other) const {
  const ANNoiseSettings* o = dynamic_cast<const ANNoiseSettings*>(other);
  return o && ANEffectParam::Equals(o) && saturation.Equals(&o->saturation) && coverage.Equals(&o->coverage);
}

bool ANNoiseSettings::GetKeyTimeRange(double* first, double* last) const { return WholeSpan(first, last); }

void ANNoiseSettings::ClearKeys() {
  ANEffectParam::ClearKeys();
  saturation.ClearKeys();
  coverage.ClearKeys();
}

bool ANNoiseSettings::RemoveKey(ANKeyBase* key) {
  // The chain stops at the first track that takes the key, so the later ones are not asked. The
  // qualified first call keeps the override from calling itself.
  return ANEffectParam::RemoveKey(key) || saturation.RemoveKey(key) || coverage.RemoveKey(key);
}

bool ANNoiseSettings::MoveKey(ANKeyBase* key, double t) {
  return ANEffectParam::MoveKey(key, t) || saturation.MoveKey(key, t) || coverage.MoveKey(key, t);
}

void ANNoiseSettings::ReverseKeys() {
  ANEffectParam::ReverseKeys();
  saturation.ReverseKeys();
  coverage.ReverseKeys();
}

bool ANNoiseSettings::WriteText(LStringA* text) const {
  LStringA values[3];
  // Values are gathered in the order of kNoiseNames, and a failure in one of them returns before
  // text is changed.
  if (!ANEffectParam::WriteText(&values[0]) || !saturation.WriteText(&values[1]) || !coverage.WriteText(&values[2]))
    return false;
  return JoinNamed(text, kNoiseNames, values, 3);
}

void ANNoiseSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  // Only "saturation" decides the form. Without it the whole text goes to the intensity track, and
  // saturation and coverage keep their present values.
  if (!map.Find("saturation")) {
    ANEffectParam::ParseText(text);
    return;
  }
  ANEffectParam::ParseText(map.GetText("intensity", ""));
  ANParamNode* const others[] = {&saturation, &coverage};
  ParseNamed(map, kNoiseNames + 1, others, 2);
}

bool ANNoiseSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                        const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Cartoon -----------------------------------------------------------------------

ANCartoonSettings::ANCartoonSettings()
    : ANEffectSettings(AN_FX_CARTOON), cc(0, 11, 1, 64, 0), et(0, 58, 1, 256, 0), br(0, 5, 0, 8, 0) {}

// The base is built from the kind alone, unlike Old Film and Noise, which copy their base whole
// because it carries a track. A parameter added to the class must be added to this list too.
ANCartoonSettings::ANCartoonSettings(const ANCartoonSettings& other)
    : ANEffectSettings(other.kind), cc(other.cc), et(other.et), br(other.br) {}

ANParamNode* ANCartoonSettings::GetParam(int index) {
  ANParamNode* const params[] = {&cc, &et, &br};
  return index >= 0 && index < 3 ? params[index] : nullptr;
}

// GetParam is not const, hence the cast; AnyActive only asks each parameter for its state.
bool ANCartoonSettings::IsActive() const { return AnyActive(const_cast<ANCartoonSettings*>(this)); }

bool ANCartoonSettings::WriteText(LStringA* text) const {
  const ANParamNode* const params[] = {&cc, &et, &br};
  return WriteNamed(text, kCartoonNames, params, 3);
}

// There is no older form here: each parameter is looked up by name, and a text without any of the
// names, such as an empty one, leaves all three as they were.
void ANCartoonSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ANParamNode* const params[] = {&cc, &et, &br};
  ParseNamed(map, kCartoonNames, params, 3);
}

bool ANCartoonSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                          const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Noise Reduction -----------------------------------------------------------------

ANNoiseReductionSettings::ANNoiseReductionSettings()
    : ANEffectSettings(AN_FX_NOISE_REDUCTION), strength(0, 0.5, 0, 1, 0), smoothing(0, 0.5, 0, 1, 0) {}

ANNoiseReductionSettings::ANNoiseReductionSettings(const ANNoiseReductionSettings& other)
    : ANEffectSettings(other.kind), strength(other.strength), smoothing(other.smoothing) {}

ANParamNode* ANNoiseReductionSettings::GetParam(int index) {
  ANParamNode* const params[] = {&strength, &smoothing};
  return index >= 0 && index < 2 ? params[index] : nullptr;
}

// One active parameter out of the two is enough.
bool ANNoiseReductionSettings::IsActive() const { return AnyActive(const_cast<ANNoiseReductionSettings*>(this)); }

bool ANNoiseReductionSettings::WriteText(LStringA* text) const {
  const ANParamNode* const params[] = {&strength, &smoothing};
  return WriteNamed(text, kNoiseReductionNames, params, 2);
}

void ANNoiseReductionSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ANParamNode* const params[] = {&strength, &smoothing};
  ParseNamed(map, kNoiseReductionNames, params, 2);
}

bool ANNoiseReductionSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                                 const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// The nothrow form makes a failed allocation come back as null, so a caller has to check the
// result for both an unknown id and lack of memory.
ANParamNode* CreateStyliseEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_OLD_FILM:
      return new (std::nothrow) ANOldFilmSettings();
    case AN_FX_NOISE:
      return new (std::nothrow) ANNoiseSettings();
    case AN_FX_CARTOON:
      return new (std::nothrow) ANCartoonSettings();
    case AN_FX_NOISE_REDUCTION:
      return new (std::nothrow) ANNoiseReductionSettings();
    default:
      return nullptr;
  }
}
