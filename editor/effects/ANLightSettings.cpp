/*
 * Holds the starting values, text form, indexed access and comparison of five effects' parameters,
 * and makes their settings objects from an effect id. The text is a list of name=value pairs
 * joined by ampersands: WriteParams appends each parameter's own text URL-encoded after its
 * prefix, and ParseParams finds the values again by name in a map. Both work from prefix tables
 * that WriteText and ParseText each spell out, so the two tables of a class must agree. Lens Flare
 * differs in keeping a list of pointers to its own members for the key operations and in storing
 * its colour as one hexadecimal number.
 */
#include "effects/ANLightSettings.h"

#include <cstdio>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LParamText.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// Appends prefix and the parameter's own text URL-encoded.
bool AppendLightParam(LStringA* text, const char* prefix, const ANParamNode& param) {
  // The parameter writes into a string of its own first, because only the value may be encoded: an
  // ampersand or equals sign inside it must not be read as a separator of the outer list.
  LStringA value;
  if (!param.WriteText(&value)) return false;
  return text->Append(prefix) && AppendUrlEncodedBytes(text, value.Text(), value.length);
}

// One row of a class's text table. The prefix carries the separator as well as the name, so the
// first row simply has no ampersand and the writing loop needs no special case. The pointer is
// const so that the const WriteText can fill the table.
struct NamedParam {
  const char* prefix;  // what stands before the value in the text
  const ANParamNode* param;
};

template <size_t N>
bool WriteParams(LStringA* text, const NamedParam (&params)[N]) {
  // Whatever text held before is dropped, so this can only begin a text, not continue one. On a
  // later failure the parameters already written stay in it, and the caller has to go by the false
  // result.
  if (!text->Assign("")) return false;
  for (const NamedParam& p : params)
    if (!AppendLightParam(text, p.prefix, *p.param)) return false;
  return true;
}

// The name of a prefix: what follows its ampersand, up to the equals sign.
template <size_t N>
void ParseParams(const LStringMapA& map, const NamedParam (&params)[N]) {
  for (const NamedParam& p : params) {
    // "&fg=" gives the name "fg", and "bg=", which has no ampersand to skip, gives "bg".
    const char* begin = p.prefix[0] == '&' ? p.prefix + 1 : p.prefix;
    // Zero-filled, with at most 31 characters copied, so the name is terminated whatever the
    // prefix. A longer name would be cut and looked up in its cut form.
    char name[32] = {};
    for (int i = 0; i < 31 && begin[i] && begin[i] != '='; ++i) name[i] = begin[i];
    // The tables here are built by the non-const ParseText methods from their own members, which
    // makes casting the const away valid. A parameter whose name is absent is not skipped: it is
    // given an empty string to parse.
    const_cast<ANParamNode*>(p.param)->ParseText(map.GetText(name, ""));
  }
}

}  // namespace

// Stops at the first active parameter. A null from GetParamAt ends the search early, so
// GetParamCount and the bound in each GetParam have to agree.
bool ANLightSettingsBase::IsActive() const {
  for (int i = 0; i < GetParamCount(); ++i) {
    const ANParamNode* p = GetParamAt(i);
    if (!p) break;
    if (p->IsActive()) return true;
  }
  return false;
}

// --- Green Screen ------------------------------------------------------------

ANGreenScreenSettings::ANGreenScreenSettings()
    : ANLightSettingsBase(AN_FX_GREEN_SCREEN),
      bg(0, 9, 0, 254, 0),
      fg(1, 10, 1, 255, 0),
      fe(0, 0, 0, 100, 0),
      r(0, 0, 0, 255, 0),
      g(0, 255, 0, 255, 0),
      b(0, 0, 0, 255, 0),
      enabled(true, 0) {}

// The base is built anew from the id and the members are copied one by one, so a new field needs a
// line here. A forgotten plain field such as mode would compile and fall back to its initial 2 in
// the copy.
ANGreenScreenSettings::ANGreenScreenSettings(const ANGreenScreenSettings& other)
    : ANLightSettingsBase(other.kind),
      bg(other.bg),
      fg(other.fg),
      fe(other.fe),
      r(other.r),
      g(other.g),
      b(other.b),
      enabled(other.enabled),
      mode(other.mode) {}

bool ANGreenScreenSettings::Equals(const ANParamNode* other) const {
  // The cast gives null both for a null pointer and for a settings object of another class, so
  // either compares unequal before mode is read.
  const ANGreenScreenSettings* o = dynamic_cast<const ANGreenScreenSettings*>(other);
  return o && o->mode == mode && ANEffectSettings::Equals(other);
}

bool ANGreenScreenSettings::WriteText(LStringA* text) const {
  const NamedParam params[] = {{"bg=", &bg}, {"&fg=", &fg}, {"&r=", &r},  {"&g=", &g},
                               {"&b=", &b},  {"&fe=", &fe}, {"&enabled=", &enabled}};
  if (!WriteParams(text, params)) return false;
  // mode is a plain integer with no parameter object behind it, so it cannot stand in the table.
  // The longest text, six characters of name, eleven of number and the terminator, takes 18 of the
  // 24 bytes.
  char number[24];
  snprintf(number, sizeof number, "&mode=%d", int(mode));
  return text->Append(number);
}

void ANGreenScreenSettings::ParseText(const char* text) {
  LStringMapA map;
  // A null text is read like an empty one, so the parameters are still parsed and mode still gets
  // its fallback.
  ParseParamStringA(&map, text ? text : "");
  const NamedParam params[] = {{"bg=", &bg}, {"&fg=", &fg}, {"&r=", &r},  {"&g=", &g},
                               {"&b=", &b},  {"&fe=", &fe}, {"&enabled=", &enabled}};
  ParseParams(map, params);
  // Without a mode in the text the value is 2, the same as the field's initial value. Other
  // integers are stored as they come.
  mode = map.GetInt("mode", 2);
}

// Copies from this object into other, not the reverse. A null or an object of another class is
// left alone, and the time plays no part because mode has no keys.
void ANGreenScreenSettings::CopyStaticFields(ANParamNode* other, double) {
  if (ANGreenScreenSettings* o = dynamic_cast<ANGreenScreenSettings*>(other)) o->mode = mode;
}

ANParamNode* ANGreenScreenSettings::GetParam(int index) {
  // This order is neither that of the members nor that of the text: enabled has index 5 and fe
  // index 6. Callers that hold an index depend on it, so new parameters belong at the end.
  ANParamNode* const params[] = {&bg, &fg, &r, &g, &b, &enabled, &fe};
  return index >= 0 && index < 7 ? params[index] : nullptr;
}

// --- Shadow ------------------------------------------------------------------

ANShadowSettings::ANShadowSettings()
    : ANLightSettingsBase(AN_FX_SHADOW),
      angle(0, 45, 0, 360, 0),
      r(0, 0, 0, 255, 0),
      g(0, 0, 0, 255, 0),
      b(0, 0, 0, 255, 0),
      opacity(0, 0.5, 0, 1, 0),
      distance(0, 0, 0, 1, 0),
      blurriness(0, 10, 0, 100, 0) {}

ANShadowSettings::ANShadowSettings(const ANShadowSettings& other)
    : ANLightSettingsBase(other.kind),
      angle(other.angle),
      r(other.r),
      g(other.g),
      b(other.b),
      opacity(other.opacity),
      distance(other.distance),
      blurriness(other.blurriness) {}

bool ANShadowSettings::WriteText(LStringA* text) const {
  const NamedParam params[] = {{"angle=", &angle},       {"&r=", &r},          {"&g=", &g},
                               {"&b=", &b},              {"&opacity=", &opacity}, {"&distance=", &distance},
                               {"&blurriness=", &blurriness}};
  return WriteParams(text, params);
}

void ANShadowSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  // These prefixes repeat those in WriteText. A name changed in one table only would be written
  // under one name and looked up under another, and its value lost on reading.
  const NamedParam params[] = {{"angle=", &angle},       {"&r=", &r},          {"&g=", &g},
                               {"&b=", &b},              {"&opacity=", &opacity}, {"&distance=", &distance},
                               {"&blurriness=", &blurriness}};
  ParseParams(map, params);
}

ANParamNode* ANShadowSettings::GetParam(int index) {
  ANParamNode* const params[] = {&angle, &r, &g, &b, &opacity, &distance, &blurriness};
  // The bound is written apart from the array, so a new parameter means changing the array, this
  // number and GetParamCount together.
  return index >= 0 && index < 7 ? params[index] : nullptr;
}

// --- Vignette ----------------------------------------------------------------

ANVignetteSettings::ANVignetteSettings()
    : ANLightSettingsBase(AN_FX_VIGNETTE),
      w(0, 0.2, 0, 0.5, 0),
      s(0, 0.5, 0, 3, 0),
      r(0, 0, 0, 255, 0),
      g(0, 0, 0, 255, 0),
      b(0, 0, 0, 255, 0) {}

ANVignetteSettings::ANVignetteSettings(const ANVignetteSettings& other)
    : ANLightSettingsBase(other.kind), w(other.w), s(other.s), r(other.r), g(other.g), b(other.b) {}

bool ANVignetteSettings::WriteText(LStringA* text) const {
  const NamedParam params[] = {{"w=", &w}, {"&s=", &s}, {"&r=", &r}, {"&g=", &g}, {"&b=", &b}};
  return WriteParams(text, params);
}

void ANVignetteSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  const NamedParam params[] = {{"w=", &w}, {"&s=", &s}, {"&r=", &r}, {"&g=", &g}, {"&b=", &b}};
  // Values are fetched by name, so the order of the pairs in the text does not matter when
  // reading, only the names do.
  ParseParams(map, params);
}

ANParamNode* ANVignetteSettings::GetParam(int index) {
  ANParamNode* const params[] = {&w, &s, &r, &g, &b};
  return index >= 0 && index < 5 ? params[index] : nullptr;
}

// --- Spotlight ---------------------------------------------------------------

ANSpotlightSettings::ANSpotlightSettings()
    : ANLightSettingsBase(AN_FX_SPOTLIGHT),
      x(0, 0, -100, 100, 0),
      y(0, 0, -100, 100, 0),
      ra(0, 50, 0, 200, 0),
      s(0, 1, 1, 10, 0),
      r(0, 0, 0, 255, 0),
      g(0, 0, 0, 255, 0),
      b(0, 0, 0, 255, 0),
      rx(0, 100, 1, 100, 0),
      ry(0, 100, 1, 100, 0),
      o(1, 1, 0, 1, 0) {}

ANSpotlightSettings::ANSpotlightSettings(const ANSpotlightSettings& other)
    : ANLightSettingsBase(other.kind),
      x(other.x),
      y(other.y),
      ra(other.ra),
      s(other.s),
      r(other.r),
      g(other.g),
      b(other.b),
      rx(other.rx),
      ry(other.ry),
      o(other.o) {}

bool ANSpotlightSettings::WriteText(LStringA* text) const {
  const NamedParam params[] = {{"x=", &x},  {"&y=", &y},   {"&ra=", &ra}, {"&s=", &s},   {"&r=", &r},
                               {"&g=", &g}, {"&b=", &b},   {"&rx=", &rx}, {"&ry=", &ry}, {"&o=", &o}};
  // The first row has no ampersand, so the text starts directly with "x=" and the other nine pairs
  // follow with their separators.
  return WriteParams(text, params);
}

void ANSpotlightSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  const NamedParam params[] = {{"x=", &x},  {"&y=", &y},   {"&ra=", &ra}, {"&s=", &s},   {"&r=", &r},
                               {"&g=", &g}, {"&b=", &b},   {"&rx=", &rx}, {"&ry=", &ry}, {"&o=", &o}};
  ParseParams(map, params);
}

ANParamNode* ANSpotlightSettings::GetParam(int index) {
  // Here the index order is also the order of the text: x is 0, the colour takes 4 to 6 and o is
  // 9.
  ANParamNode* const params[] = {&x, &y, &ra, &s, &r, &g, &b, &rx, &ry, &o};
  return index >= 0 && index < 10 ? params[index] : nullptr;
}

// --- Lens Flare --------------------------------------------------------------

ANLensFlareSettings::ANLensFlareSettings()
    : ANEffectSettings(AN_FX_LENS_FLARE),
      x(0, 0.75, 0, 1, 0),
      y(0, 0.3, 0, 1, 0),
      ss(0, 0.6, 0, 2, 0),
      so(0, 70, 0, 100, 0),
      sfs(0, 2, 0, 2, 0),
      sfc(0, 100, 0, 100, 0),
      sfo(0, 5, 0, 100, 0),
      hfs(0, 0.2, 0, 1, 0),
      hfc(0, 3, 0, 20, 0),
      hfo(0, 20, 0, 100, 0),
      halofs(0, 1, 0, 2, 0),
      fspr(0, 1, 0, 2, 0),
      red(0, 255, 0, 255, 0),
      green(0, 241, 0, 255, 0),
      blue(0, 196, 0, 255, 0),
      bstar(true, 0),
      bstfl(true, 0),
      bhexa(true, 0),
      bhalo(true, 0) {
  // keyed_ has no initial value, so each constructor must fill it before a key operation follows
  // its pointers.
  ListKeyed();
}

ANLensFlareSettings::ANLensFlareSettings(const ANLensFlareSettings& other)
    : ANEffectSettings(other.kind),
      x(other.x),
      y(other.y),
      ss(other.ss),
      so(other.so),
      sfs(other.sfs),
      sfc(other.sfc),
      sfo(other.sfo),
      hfs(other.hfs),
      hfc(other.hfc),
      hfo(other.hfo),
      halofs(other.halofs),
      fspr(other.fspr),
      red(other.red),
      green(other.green),
      blue(other.blue),
      bstar(other.bstar),
      bstfl(other.bstfl),
      bhexa(other.bhexa),
      bhalo(other.bhalo) {
  // The list is built again rather than copied: the pointers in other.keyed_ lead to the members
  // of other, and the copy would then edit the keys of the original or outlive them.
  ListKeyed();
}

void ANLensFlareSettings::ListKeyed() {
  // sfc, hfc and the three colour parts are left out, so indices differ from those of GetParam:
  // sfo is 5 here but 6 there. The length must match both keyed_ and the loop below.
  ANParamNode* const keyed[14] = {&x, &y, &ss, &so, &sfs, &sfo, &hfs, &hfo, &halofs, &fspr, &bstar, &bstfl, &bhexa,
                                  &bhalo};
  for (int i = 0; i < 14; ++i) keyed_[i] = keyed[i];
}

bool ANLensFlareSettings::Equals(const ANParamNode* other) const {
  const ANLensFlareSettings* o = dynamic_cast<const ANLensFlareSettings*>(other);
  if (!o || o->kind != kind) return false;
  // The two arrays are compared index by index, so they must list the same members in the same
  // order. All nineteen are named here because red, green and blue cannot be reached through
  // GetParam.
  const ANParamNode* mine[] = {&x,    &y,      &ss,   &so,  &sfs,   &sfc,  &sfo,  &hfs,   &hfc,  &hfo,
                               &halofs, &fspr, &red, &green, &blue, &bstar, &bstfl, &bhexa, &bhalo};
  const ANParamNode* theirs[] = {&o->x,    &o->y,    &o->ss,  &o->so,   &o->sfs,  &o->sfc,   &o->sfo,
                                 &o->hfs,  &o->hfc,  &o->hfo, &o->halofs, &o->fspr, &o->red, &o->green,
                                 &o->blue, &o->bstar, &o->bstfl, &o->bhexa, &o->bhalo};
  for (size_t i = 0; i < sizeof mine / sizeof mine[0]; ++i)
    if (!mine[i]->Equals(theirs[i])) return false;
  return true;
}

// Asks only the listed parameters, so keys on the two counts or on the colour do not make the
// effect vary over time.
bool ANLensFlareSettings::IsTimeVarying() const {
  for (const ANParamNode* p : keyed_)
    if (p->HasKeys()) return true;
  return false;
}

void ANLensFlareSettings::ClearKeys() {
  for (ANParamNode* p : keyed_) p->ClearKeys();
}

// Offers the key to one parameter after another until one reports that it removed it. False means
// that none of the fourteen did.
bool ANLensFlareSettings::RemoveKey(ANKeyBase* key) {
  for (ANParamNode* p : keyed_)
    if (p->RemoveKey(key)) return true;
  return false;
}

// Works like RemoveKey: the first parameter that accepts the move ends the search, and the rest
// are not asked.
bool ANLensFlareSettings::MoveKey(ANKeyBase* key, double t) {
  for (ANParamNode* p : keyed_)
    if (p->MoveKey(key, t)) return true;
  return false;
}

void ANLensFlareSettings::TrimKeys(double t, bool keepBefore) {
  for (ANParamNode* p : keyed_) p->TrimKeys(t, keepBefore);
}

void ANLensFlareSettings::ShiftKeys(double dt) {
  for (ANParamNode* p : keyed_) p->ShiftKeys(dt);
}

void ANLensFlareSettings::ScaleKeyTimes(double factor) {
  for (ANParamNode* p : keyed_) p->ScaleKeyTimes(factor);
}

uint32_t ANLensFlareSettings::ColourValue() const {
  // Truncates toward zero and then keeps the low eight bits, so 241.9 gives 241, while values out
  // of range wrap: 256 gives 0 and -1 gives 255. Without the mask one channel would spill into the
  // next.
  auto byte = [](double v) { return uint32_t(int32_t(v)) & 0xFF; };
  // The starting colour 255, 241, 196 gives 16773572, which is FFF1C4 in hexadecimal.
  return (byte(red.track.value) * 256 + byte(green.track.value)) * 256 + byte(blue.track.value);
}

bool ANLensFlareSettings::WriteText(LStringA* text) const {
  const NamedParam numbers[] = {{"x=", &x},       {"&y=", &y},     {"&ss=", &ss},   {"&so=", &so},
                                {"&sfs=", &sfs},  {"&sfc=", &sfc}, {"&sfo=", &sfo}, {"&hfs=", &hfs},
                                {"&hfc=", &hfc},  {"&hfo=", &hfo}, {"&halofs=", &halofs}, {"&fspr=", &fspr}};
  if (!WriteParams(text, numbers)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  char hex[9];
  int n = 0;
  uint32_t v = ColourValue();
  // Digits come out lowest first and are appended backwards below. The body runs at least once, so
  // black is written as "0". There are no leading zeros: a pure blue of 255 is "FF". Three bytes
  // make at most six digits, so hex has room.
  do {
    hex[n++] = kHex[v & 15];
    v >>= 4;
  } while (v);
  if (!text->Append("&col=")) return false;
  while (n > 0)
    if (!text->AppendChar(hex[--n])) return false;
  // The switches follow the colour one by one through AppendLightParam, because a second
  // WriteParams call would clear the text written so far.
  return AppendLightParam(text, "&bstar=", bstar) && AppendLightParam(text, "&bstfl=", bstfl) &&
         AppendLightParam(text, "&bhexa=", bhexa) && AppendLightParam(text, "&bhalo=", bhalo);
}

void ANLensFlareSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  const NamedParam params[] = {{"x=", &x},       {"&y=", &y},     {"&ss=", &ss},   {"&so=", &so},
                               {"&sfs=", &sfs},  {"&sfc=", &sfc}, {"&sfo=", &sfo}, {"&hfs=", &hfs},
                               {"&hfc=", &hfc},  {"&hfo=", &hfo}, {"&halofs=", &halofs}, {"&fspr=", &fspr},
                               {"&bstar=", &bstar}, {"&bstfl=", &bstfl}, {"&bhexa=", &bhexa}, {"&bhalo=", &bhalo}};
  ParseParams(map, params);
  // Hexadecimal digits of either case up to the first other character.
  uint32_t colour = 0;
  // Without a col in the text the colour becomes black, not the starting colour of the
  // constructor.
  for (const char* p = map.GetText("col", "0"); *p; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    // Each digit moves the earlier ones up by four bits. Only the low 24 bits are used below, so
    // of a longer number just the last six digits count.
    colour = colour * 16 + uint32_t(digit);
  }
  // Only the constant of each track is set, which is also what ColourValue reads. For FFF1C4 the
  // parts are 255, 241 and 196.
  red.track.value = (colour >> 16) & 0xFF;
  green.track.value = (colour >> 8) & 0xFF;
  blue.track.value = colour & 0xFF;
}

ANParamNode* ANLensFlareSettings::GetParam(int index) {
  // red, green and blue have no index, so code that goes through the parameters by number does not
  // meet the colour.
  ANParamNode* const params[] = {&x,   &y,   &ss,  &so,     &sfs,  &sfc,   &sfo,   &hfs,
                                 &hfc, &hfo, &halofs, &fspr, &bstar, &bstfl, &bhexa, &bhalo};
  return index >= 0 && index < 16 ? params[index] : nullptr;
}

// --- Filters -----------------------------------------------------------------

bool ANGreenScreenSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                              const LImageInfo& format) const {
  // In each of these overrides *this has the class's own static type, which one shared body in the
  // base class would not pass on.
  return MakeEffectVideoFilter(*this, out, upstream, format);
}
bool ANShadowSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                         const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}
bool ANVignetteSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                           const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}
bool ANSpotlightSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                            const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}
bool ANLensFlareSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                            const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// Each case has to make the class whose constructor hands the same id to its base, since copies
// take their kind from there.
ANParamNode* CreateLightEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_GREEN_SCREEN:
      return new (std::nothrow) ANGreenScreenSettings();
    case AN_FX_SHADOW:
      return new (std::nothrow) ANShadowSettings();
    case AN_FX_VIGNETTE:
      return new (std::nothrow) ANVignetteSettings();
    case AN_FX_SPOTLIGHT:
      return new (std::nothrow) ANSpotlightSettings();
    case AN_FX_LENS_FLARE:
      return new (std::nothrow) ANLensFlareSettings();
    default:
      return nullptr;
  }
}
