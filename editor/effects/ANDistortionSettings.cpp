/*
 * Holds the state of the eight distortion effects and turns it into text and back, copies and
 * compares it, and hands it to the maker of the frame filter. CreateDistortionEffectSettings makes
 * an object with its defaults, ParseText fills it from a parameter text, and CreateVideoFilter
 * passes the object itself to MakeEffectVideoFilter. Waves, Ripple and Raindrops share one base
 * class that reaches their numbers by place, while the other effects name their parameters
 * directly. Where the object is itself the enabled switch, calls to the switch's own part are
 * qualified with ANEffectBoolParam, because a plain virtual call would come back to the whole
 * object.
 */
#include "effects/ANDistortionSettings.h"

#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// AppendParamText for a switch that is the settings object itself (its own
// WriteText writes the whole settings).
bool AppendSwitch(LStringA* text, const char* format, const ANEffectBoolParam& param) {
  LStringA value;
  // The qualified call skips virtual dispatch. A plain param.WriteText would enter the WriteText
  // that called this function, and the two would call each other without end.
  if (!param.ANEffectBoolParam::WriteText(&value)) return false;
  text->AppendFormat(format, value.IsEmpty() ? "" : value.Text());
  return true;
}

// A name that is absent from the map still reaches ParseText, as an empty text, so the parameter
// is not skipped and decides itself what an empty text means.
void ParseParam(const LStringMapA& map, const char* name, ANParamNode* param) {
  param->ParseText(map.GetText(name, ""));
}

// Names whose parts cannot be decoded are left out; the rest is read.
void ParseMap(LStringMapA* map, const char* text) { ParseParamStringA(map, text ? text : ""); }

// The order must match the list in ANWavesSettings::Number, since writing and parsing pair
// names_[i] with Number(i). Swapping two names here alone would load one parameter's text into
// another. The settings keep only a pointer to this array, which works because it lives as long as
// the program.
const char* const kWavesNames[] = {"horizontalwavecount", "horizontalwaveamplitude", "verticalwavecount",
                                   "verticalwaveamplitude", "speed"};
const char* const kRippleNames[] = {"intensity"};
const char* const kRaindropsNames[] = {"dropspersec"};

}  // namespace

// CreateEffectSettings takes null to mean that the id belongs to another family and goes on to ask
// the next one. A failed allocation looks the same to it.
ANParamNode* CreateDistortionEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_WAVES: return new (std::nothrow) ANWavesSettings;
    case AN_FX_RIPPLE: return new (std::nothrow) ANRippleSettings;
    case AN_FX_RAINDROPS: return new (std::nothrow) ANRaindropsSettings;
    case AN_FX_MIRROR: return new (std::nothrow) ANMirrorSettings;
    case AN_FX_FLIP: return new (std::nothrow) ANFlipSettings;
    case AN_FX_TILES: return new (std::nothrow) ANTilesSettings;
    case AN_FX_FISHEYE: return new (std::nothrow) ANFisheyeSettings;
    case AN_FX_VIEW_360: return new (std::nothrow) ANView360Settings;
    default: return nullptr;
  }
}

// --- Waves, Ripple, Raindrops ---------------------------------------------

ANParamNode* ANSelfAnimatingSettings::GetParam(int index) {
  if (index == 0) return this;
  // Places are shifted by one because the switch takes 0. For Waves, with five numbers, index 1 is
  // Number(0), index 5 is Number(4), the speed, and index 6 gives null.
  return index > 0 && index <= count_ ? Number(index - 1) : nullptr;
}

bool ANSelfAnimatingSettings::Equals(const ANParamNode* other) const {
  const ANSelfAnimatingSettings* o = dynamic_cast<const ANSelfAnimatingSettings*>(other);
  // The counts are compared before the loop, so that i is a valid place in both objects.
  if (!o || o->kind != kind || o->count_ != count_ || !ANEffectBoolParam::Equals(o)) return false;
  for (int i = 0; i < count_; ++i)
    if (!Number(i)->Equals(o->Number(i))) return false;
  return true;
}

bool ANSelfAnimatingSettings::HasKeys() const {
  if (ANEffectBoolParam::HasKeys()) return true;
  for (int i = 0; i < count_; ++i)
    if (Number(i)->HasKeys()) return true;
  return false;
}

// The range does not depend on keys: neither the switch nor the numbers are asked, and the answer
// is true even when HasKeys is false. Both pointers must be valid.
bool ANSelfAnimatingSettings::GetKeyTimeRange(double* first, double* last) const {
  *first = 0;
  *last = 1;
  return true;
}

void ANSelfAnimatingSettings::ClearKeys() {
  ANEffectBoolParam::ClearKeys();
  for (int i = 0; i < count_; ++i) Number(i)->ClearKeys();
}

// The switch is asked first, then the numbers in order, and the search ends at the first one that
// accepts the key. False means that none of them did.
bool ANSelfAnimatingSettings::RemoveKey(ANKeyBase* key) {
  if (ANEffectBoolParam::RemoveKey(key)) return true;
  for (int i = 0; i < count_; ++i)
    if (Number(i)->RemoveKey(key)) return true;
  return false;
}

// Searches in the same order as RemoveKey; the time t is passed on unchanged.
bool ANSelfAnimatingSettings::MoveKey(ANKeyBase* key, double t) {
  if (ANEffectBoolParam::MoveKey(key, t)) return true;
  for (int i = 0; i < count_; ++i)
    if (Number(i)->MoveKey(key, t)) return true;
  return false;
}

void ANSelfAnimatingSettings::ReverseKeys() {
  ANEffectBoolParam::ReverseKeys();
  for (int i = 0; i < count_; ++i) Number(i)->ReverseKeys();
}

// The text is emptied first, so earlier content is lost. On failure it keeps the parts written so
// far, so a caller must not use it after false.
bool ANSelfAnimatingSettings::WriteText(LStringA* text) const {
  text->Assign("");
  if (!AppendSwitch(text, "enabled=%U", *this)) return false;
  for (int i = 0; i < count_; ++i) {
    LStringA format;
    // The format is made in two steps: the doubled per cent sign survives the first, so the name
    // "speed" gives "&speed=%U", which AppendParamText then fills with the value.
    format.Format("&%s=%%U", names_[i]);
    if (!AppendParamText(text, format.Text(), *Number(i))) return false;
  }
  return true;
}

void ANSelfAnimatingSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  // Only the switch's own part may be parsed here; an unqualified ParseText would call this method
  // again.
  ANEffectBoolParam::ParseText(map.GetText("enabled", ""));
  for (int i = 0; i < count_; ++i) ParseParam(map, names_[i], Number(i));
}

// One override serves all three effects, as the object is passed on under their common base class.
bool ANSelfAnimatingSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                                const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// The count must equal the length of both the name array and the list in Number, because neither
// is checked against it. A larger count would make the loops of the base class read past their
// ends.
ANWavesSettings::ANWavesSettings() : ANSelfAnimatingSettings(AN_FX_WAVES, kWavesNames, 5) {}

// The place is not checked; the base class keeps it within 0..4. The list is built anew in each
// call from this object's members, so a copied object yields its own parameters and not those of
// its source.
ANEffectParam* ANWavesSettings::Number(int i) {
  ANEffectParam* const list[] = {&horizontalWaveCount, &horizontalWaveAmplitude, &verticalWaveCount,
                                 &verticalWaveAmplitude, &speed};
  return list[i];
}

ANRippleSettings::ANRippleSettings() : ANSelfAnimatingSettings(AN_FX_RIPPLE, kRippleNames, 1) {}

// The place can be ignored because the count is 1, so the base class asks for 0 alone.
ANEffectParam* ANRippleSettings::Number(int) { return &intensity; }

ANRaindropsSettings::ANRaindropsSettings() : ANSelfAnimatingSettings(AN_FX_RAINDROPS, kRaindropsNames, 1) {}

ANEffectParam* ANRaindropsSettings::Number(int) { return &dropsPerSecond; }

// --- Mirror ---------------------------------------------------------------

ANMirrorSettings::ANMirrorSettings(const ANMirrorSettings& other)
    : ANEffectSettings(other.kind),
      enabled(other.enabled),
      mirrorDirection(other.mirrorDirection) {}

// The direction is a plain field that GetParam does not offer, so the base comparison cannot know
// it and it is compared here.
bool ANMirrorSettings::Equals(const ANParamNode* other) const {
  const ANMirrorSettings* o = dynamic_cast<const ANMirrorSettings*>(other);
  return o && ANEffectSettings::Equals(o) && o->mirrorDirection == mirrorDirection;
}

// Hands over the direction alone and leaves the other object's switch as it is. A node of another
// class is left unchanged, and the time is not used because the direction has no keys.
void ANMirrorSettings::CopyStaticFields(ANParamNode* other, double) {
  if (ANMirrorSettings* o = dynamic_cast<ANMirrorSettings*>(other)) o->mirrorDirection = mirrorDirection;
}

bool ANMirrorSettings::WriteText(LStringA* text) const {
  text->Assign("");
  if (!AppendParamText(text, "enabled=%U", enabled)) return false;
  text->AppendFormat("&mirrordirection=%i", mirrorDirection);
  return true;
}

void ANMirrorSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  ParseParam(map, "enabled", &enabled);
  // A missing direction becomes 0, left onto right. The number is kept as read, without a limit to
  // 0..3.
  mirrorDirection = map.GetInt("mirrordirection", 0);
}

bool ANMirrorSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                         const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Flip -----------------------------------------------------------------

ANFlipSettings::ANFlipSettings(const ANFlipSettings& other)
    : ANEffectSettings(other.kind),
      horizontal(other.horizontal),
      vertical(other.vertical) {}

void ANFlipSettings::CopyStaticFields(ANParamNode* other, double) {
  ANFlipSettings* o = dynamic_cast<ANFlipSettings*>(other);
  // A Flip copied to itself stops here, before a track would be told to copy from itself.
  if (!o || o == this) return;
  // Whole tracks are copied, unlike in Mirror and Tiles, which hand over just their plain field.
  o->horizontal.track.CopyFrom(horizontal.track);
  o->vertical.track.CopyFrom(vertical.track);
}

bool ANFlipSettings::WriteText(LStringA* text) const {
  text->Assign("");
  // The second name carries the "&" that joins the pairs, so the order of the two calls matters;
  // if the first fails, the second is not made.
  return AppendParamText(text, "horzflip=%U", horizontal) && AppendParamText(text, "&vertflip=%U", vertical);
}

void ANFlipSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  ParseParam(map, "horzflip", &horizontal);
  ParseParam(map, "vertflip", &vertical);
}

ANParamNode* ANFlipSettings::GetParam(int index) {
  if (index == 0) return &horizontal;
  return index == 1 ? &vertical : nullptr;
}

bool ANFlipSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                       const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Tiles ----------------------------------------------------------------

ANTilesSettings::ANTilesSettings(const ANTilesSettings& other)
    : ANEffectSettings(other.kind),
      c(other.c),
      p(other.p),
      s(other.s) {}

bool ANTilesSettings::Equals(const ANParamNode* other) const {
  const ANTilesSettings* o = dynamic_cast<const ANTilesSettings*>(other);
  // As with the direction of Mirror, s lies outside the parameters and needs its own comparison.
  return o && ANEffectSettings::Equals(o) && o->s == s;
}

bool ANTilesSettings::IsActive() const { return c.IsActive() || p.IsActive(); }

void ANTilesSettings::CopyStaticFields(ANParamNode* other, double) {
  if (ANTilesSettings* o = dynamic_cast<ANTilesSettings*>(other)) o->s = s;
}

bool ANTilesSettings::WriteText(LStringA* text) const {
  text->Assign("");
  if (!AppendParamText(text, "c=%U", c) || !AppendParamText(text, "&p=%U", p)) return false;
  text->AppendFormat("&s=%d", s);
  return true;
}

void ANTilesSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  ParseParam(map, "c", &c);
  ParseParam(map, "p", &p);
  // Without an entry s returns to 0 and does not keep its former value, so parsing replaces the
  // object's state.
  s = map.GetInt("s", 0);
}

ANParamNode* ANTilesSettings::GetParam(int index) {
  if (index == 0) return &c;
  return index == 1 ? &p : nullptr;
}

bool ANTilesSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                        const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- Fisheye --------------------------------------------------------------

ANFisheyeSettings::ANFisheyeSettings(const ANFisheyeSettings& other)
    : ANEffectSettings(other.kind),
      strength(other.strength),
      scale(other.scale) {}

bool ANFisheyeSettings::WriteText(LStringA* text) const {
  text->Assign("");
  return AppendParamText(text, "strength=%U", strength) && AppendParamText(text, "&scale=%U", scale);
}

void ANFisheyeSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  ParseParam(map, "strength", &strength);
  ParseParam(map, "scale", &scale);
}

ANParamNode* ANFisheyeSettings::GetParam(int index) {
  if (index == 0) return &strength;
  return index == 1 ? &scale : nullptr;
}

bool ANFisheyeSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                          const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// --- View in 360 ----------------------------------------------------------

ANView360Settings::ANView360Settings(const ANView360Settings& other)
    : ANEffectBoolParam(other),
      horizontal(other.horizontal),
      vertical(other.vertical) {}

bool ANView360Settings::Equals(const ANParamNode* other) const {
  const ANView360Settings* o = dynamic_cast<const ANView360Settings*>(other);
  // The call on the switch's part is qualified; the virtual Equals would lead back here.
  return o && o->kind == kind && horizontal.Equals(&o->horizontal) && vertical.Equals(&o->vertical) &&
         ANEffectBoolParam::Equals(o);
}

bool ANView360Settings::HasKeys() const {
  return ANEffectBoolParam::HasKeys() || horizontal.HasKeys() || vertical.HasKeys();
}

void ANView360Settings::ClearKeys() {
  ANEffectBoolParam::ClearKeys();
  horizontal.ClearKeys();
  vertical.ClearKeys();
}

void ANView360Settings::ReverseKeys() {
  horizontal.ReverseKeys();
  vertical.ReverseKeys();
  ANEffectBoolParam::ReverseKeys();
}

// The switch and both angles must be trimmed, shifted and scaled alike. If one were left out, its
// keys would no longer line up in time with those of the other two.
void ANView360Settings::TrimKeys(double t, bool keepBefore) {
  ANEffectBoolParam::TrimKeys(t, keepBefore);
  horizontal.TrimKeys(t, keepBefore);
  vertical.TrimKeys(t, keepBefore);
}

void ANView360Settings::ShiftKeys(double dt) {
  ANEffectBoolParam::ShiftKeys(dt);
  horizontal.ShiftKeys(dt);
  vertical.ShiftKeys(dt);
}

void ANView360Settings::ScaleKeyTimes(double factor) {
  ANEffectBoolParam::ScaleKeyTimes(factor);
  horizontal.ScaleKeyTimes(factor);
  vertical.ScaleKeyTimes(factor);
}

bool ANView360Settings::WriteText(LStringA* text) const {
  text->Assign("");
  return AppendSwitch(text, "enabled=%U", *this) && AppendParamText(text, "&horizontal=%U", horizontal) &&
         AppendParamText(text, "&vertical=%U", vertical);
}

void ANView360Settings::ParseText(const char* text) {
  LStringMapA map;
  ParseMap(&map, text);
  ANEffectBoolParam::ParseText(map.GetText("enabled", ""));
  ParseParam(map, "horizontal", &horizontal);
  ParseParam(map, "vertical", &vertical);
}

ANParamNode* ANView360Settings::GetParam(int index) {
  switch (index) {
    // Index 0 is the object itself, so code that walks the parameters and descends into each must
    // not descend here, or it would meet the same three again without end.
    case 0: return this;
    case 1: return &horizontal;
    case 2: return &vertical;
    default: return nullptr;
  }
}

bool ANView360Settings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                          const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}
