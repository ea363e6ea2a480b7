/*
 * Keeps the adjustable values of the particle effects, writes them as name=value text joined by
 * '&', reads them back, compares them and hands out parameters by index. The shared base carries
 * rate, lifetime, colour, scale, opacity and random size; a kind with parameters of its own builds
 * its text and comparison on the base's helpers. Settings start from constructor defaults, and
 * ParseText overwrites what the text names, though flags and a few other values fall back to fixed
 * ones when absent. Clearing, removing and moving keys works on the list from GetKeyedParams, so a
 * kind joins in by extending that list. Fireworks and Fire also own heap data, a point array and a
 * linked list of stops, which their copy constructors duplicate and their destructors free.
 */
#include "effects/ANParticleSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/ANEffectCatalogue.h"
#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// Largest difference at which two random-size bounds still count as equal in MatchesBase.
constexpr double kRangeTolerance = 2.220446049250313e-16;  // 2^-52
// Most burst points a text may ask for; a larger count gets the default circle instead of an array
// sized by the text.
constexpr uint32_t kMaxShapePoints = 10000;
// White reads the same with red in the low or the high byte, so it suits either colour order.
constexpr uint32_t kWhite = 0xFFFFFF;

// The built-in flame gradient, colours as 0xAARRGGBB.
const ANGradientStop kFlameStops[] = {
    {0xFF1CA8FF, 0.0f}, {0xFFFFD900, 0.4f}, {0xFFFF8352, 0.52f}, {0xFFF73D0A, 0.65f}, {0xFF020303, 1.0f},
};

// An entry missing from the map leaves the parameter as it was, so fresh settings keep their
// constructor default.
void ReadParticleParam(const LStringMapA& map, const char* name, ANEffectParam* param) {
  if (const LStringA* value = map.Find(name)) param->ParseText(value->Text());
}

// Puts '&' before the name, so the text must already hold a first entry. When the value cannot be
// written nothing is appended here, but what earlier calls appended stays in the text.
bool AppendParticleParam(LStringA* text, const char* name, const ANEffectParam& param) {
  LStringA value;
  if (!param.WriteText(&value)) return false;
  text->AppendFormat("&%s=%U", name, value.Text());
  return true;
}

// The leading unsigned decimal of a text; false when it does not start with
// a digit or does not fit 32 bits.
bool ReadUnsigned(const char* text, uint32_t* out) {
  // Signs, blanks, empty and null texts are refused here, so "-1" answers false and out keeps its
  // value. Whatever follows the digits is ignored: "12ab" gives 12.
  if (!text || *text < '0' || *text > '9') return false;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + uint64_t(*text - '0');
    // Checked after each digit, so v is below 2^32 before the next multiplication and cannot
    // overflow 64 bits. "4294967295" passes and "4294967296" fails.
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = uint32_t(v);
  return true;
}

// Hexadecimal digits of either case up to the first other byte.
uint32_t ReadHex(const char* text) {
  // A text that does not start with a hexadecimal digit gives 0. A "0x" prefix is not understood:
  // "0xFF" stops at the x and also gives 0.
  uint32_t v = 0;
  for (;; ++text) {
    const char c = *text;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return v;
    // Each digit moves the earlier ones up four bits, so past eight digits the first ones drop out
    // at the top: "1FF1CA8FF" gives 0xFF1CA8FF.
    v = (v << 4) | uint32_t(d);
  }
}

// The number of name=value entries a parameter text can hold: no count read
// from a text may ask for more items than the text has entries.
uint32_t CountEntries(const char* text) {
  // Starts at 1 because entries outnumber their separators by one: "a=1&b=2" has one '&' and
  // counts 2. An empty text also counts 1, which is harmless for an upper bound.
  uint32_t n = 1;
  for (; *text; ++text)
    if (*text == '&') ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared base

ANParticleSettings::ANParticleSettings(int32_t effectId, int32_t rate, int32_t lifetime, double scaleDefault,
                                       double opacityDefault, double sizeMin, double sizeMax)
    : ANEffectSettings(effectId),
      r(0, 255, 0, 255, effectId),
      g(0, 0, 0, 255, effectId),
      b(0, 0, 0, 255, effectId),
      scale(0, scaleDefault, 0, 1, effectId),
      opacity(0, opacityDefault, 0, 1, effectId),
      pf(rate),
      lt(lifetime),
      sizeMinimum(sizeMin),
      sizeMaximum(sizeMax) {
  // The choices matter only while the single colour is off. They stay white unless a kind's
  // constructor or the text replaces them.
  for (uint32_t& c : colours) c = kWhite;
}

// The base class is built anew from the effect id and the fields are copied one by one, so a field
// added to this class must be added here too.
ANParticleSettings::ANParticleSettings(const ANParticleSettings& o)
    : ANEffectSettings(o.kind),
      r(o.r),
      g(o.g),
      b(o.b),
      scale(o.scale),
      opacity(o.opacity),
      pf(o.pf),
      lt(o.lt),
      usedefaultcolor(o.usedefaultcolor),
      randsize(o.randsize),
      sizeMinimum(o.sizeMinimum),
      sizeMaximum(o.sizeMaximum) {
  memcpy(colours, o.colours, sizeof colours);
}

// Compares only the values in use: the r, g and b channels with the single colour on, else the six
// choices; the scale with random size off, else the two bounds. Settings that differ just in a
// value not in use therefore match. With compareColours false the colour flag is left out as well.
bool ANParticleSettings::MatchesBase(const ANParticleSettings& o, bool compareColours) const {
  if (o.kind != kind || pf != o.pf || lt != o.lt) return false;
  if (compareColours) {
    if (usedefaultcolor != o.usedefaultcolor) return false;
    if (usedefaultcolor) {
      if (!r.MatchesValue(o.r) || !g.MatchesValue(o.g) || !b.MatchesValue(o.b)) return false;
    } else if (memcmp(colours, o.colours, sizeof colours) != 0) {
      return false;
    }
  }
  if (randsize != o.randsize) return false;
  if (!randsize && !scale.MatchesValue(o.scale)) return false;
  if (randsize && (std::fabs(sizeMinimum - o.sizeMinimum) > kRangeTolerance ||
                   std::fabs(sizeMaximum - o.sizeMaximum) > kRangeTolerance))
    return false;
  return opacity.MatchesValue(o.opacity);
}

bool ANParticleSettings::Equals(const ANParamNode* other) const {
  // The cast gives null both for a null other and for a node that is not particle settings. The
  // kind check in MatchesBase then tells apart effects that share this class.
  const ANParticleSettings* o = dynamic_cast<const ANParticleSettings*>(other);
  return o && MatchesBase(*o, true);
}

// The range is fixed and not taken from the keys present, so it is 0 to 1 even when no parameter
// has a key.
bool ANParticleSettings::GetKeyTimeRange(double* first, double* last) const {
  *first = 0;
  *last = 1;
  return true;
}

// Fills out from the start and returns the count. An override calls this first and appends from
// that count on. The callers below pass arrays of 12 and nothing checks the bound, so no kind may
// list more; Snowflakes comes closest with 5 + 6 = 11.
int ANParticleSettings::GetKeyedParams(ANEffectParam** out) {
  out[0] = &r;
  out[1] = &g;
  out[2] = &b;
  out[3] = &scale;
  out[4] = &opacity;
  return 5;
}

void ANParticleSettings::ClearKeys() {
  ANEffectParam* params[12];
  const int n = GetKeyedParams(params);
  for (int i = 0; i < n; ++i) params[i]->ClearKeys();
}

// Nothing here tells which parameter holds the key, so they are asked in turn until one accepts
// it. False means that no listed parameter had it.
bool ANParticleSettings::RemoveKey(ANKeyBase* key) {
  ANEffectParam* params[12];
  const int n = GetKeyedParams(params);
  for (int i = 0; i < n; ++i)
    if (params[i]->RemoveKey(key)) return true;
  return false;
}

bool ANParticleSettings::MoveKey(ANKeyBase* key, double t) {
  ANEffectParam* params[12];
  const int n = GetKeyedParams(params);
  for (int i = 0; i < n; ++i)
    if (params[i]->MoveKey(key, t)) return true;
  return false;
}

// The order belongs to each kind and is no shared numbering: opacity is 4 here, 6 in Balloons and
// 2 in Snowflakes. An index outside the list gives null.
ANParamNode* ANParticleSettings::GetParam(int index) {
  ANParamNode* params[] = {&r, &g, &b, &scale, &opacity};
  return index >= 0 && index < 5 ? params[index] : nullptr;
}

// The pointer leads straight into the settings, so a value written through it skips the limit that
// ReadRateAndLifetime puts on the rate. The particle system limits the rate again when it steps.
int32_t* ANParticleSettings::GetStoredInteger(int index) {
  if (index == 0) return &pf;
  if (index == 1) return &lt;
  return nullptr;
}

bool ANParticleSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                           const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// Gives a COLORREF with red in the low byte. Fractions are cut off and just the low eight bits of
// a channel are kept, so a channel must stay within 0 to 255. The Pixie Dust default of 242, 212,
// 111 becomes 0x6FD4F2.
uint32_t ANParticleSettings::SingleColourAt(double t) const {
  const uint32_t red = uint32_t(int(r.track.ValueAt(t))) & 0xFF;
  const uint32_t green = uint32_t(int(g.track.ValueAt(t))) & 0xFF;
  const uint32_t blue = uint32_t(int(b.track.ValueAt(t))) & 0xFF;
  return red | (green << 8) | (blue << 16);
}

// Must run before a kind appends its own entries, because it starts the text with pf and
// everything after begins with '&'. On false the text is left partly written and is not to be
// used.
bool ANParticleSettings::WriteBaseText(LStringA* text, bool withColours) const {
  text->Format("pf=%d&lt=%d&randsize=%i", pf, lt, randsize ? 1 : 0);
  if (!AppendParticleParam(text, "r", r) || !AppendParticleParam(text, "g", g) || !AppendParticleParam(text, "b", b) ||
      !AppendParticleParam(text, "scale", scale) || !AppendParticleParam(text, "opacity", opacity))
    return false;
  text->AppendFormat("&usedefaultcolor=%d", usedefaultcolor ? 1 : 0);
  if (withColours)
    for (int i = 0; i < 6; ++i) text->AppendFormat("&c%d=%d", i, int32_t(colours[i]));
  return true;
}

bool ANParticleSettings::WriteText(LStringA* text) const { return WriteBaseText(text, true); }

void ANParticleSettings::ReadRateAndLifetime(const LStringMapA& map) {
  // A text without pf keeps the present rate, but that too is then brought into 0 to
  // kMaxParticleRate.
  const int rate = map.GetInt("pf", pf);
  pf = rate < 0 ? 0 : rate > kMaxParticleRate ? kMaxParticleRate : rate;
  lt = map.GetInt("lt", lt);
}

void ANParticleSettings::ReadBase(const LStringMapA& map) {
  ReadRateAndLifetime(map);
  ReadParticleParam(map, "r", &r);
  ReadParticleParam(map, "g", &g);
  ReadParticleParam(map, "b", &b);
  ReadParticleParam(map, "scale", &scale);
  ReadParticleParam(map, "opacity", &opacity);
  randsize = ReadParamFlag(map, "randsize", false);
  for (int i = 0; i < 6; ++i) {
    char name[8];
    snprintf(name, sizeof name, "c%d", i);
    uint32_t colour = 0;
    // A missing choice is read as "255", which is pure red in a COLORREF, so it does not keep its
    // earlier colour. An entry that is there but is no valid number does leave the old choice in
    // place.
    if (ReadUnsigned(map.GetText(name, "255"), &colour)) colours[i] = colour;
  }
  // On for exactly "1" and for nothing else, so a text without the entry switches to the six
  // choices, whatever the flag was before.
  usedefaultcolor = strcmp(map.GetText("usedefaultcolor", ""), "1") == 0;
}

// A null text is read like an empty one: the parameters keep their values, while the flags go off
// and the choices turn red as in ReadBase.
void ANParticleSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadBase(map);
}

// ---------------------------------------------------------------------------
// Balloons

ANBalloonsSettings::ANBalloonsSettings()
    : ANParticleSettings(AN_FX_BALLOONS, 5, 3000, 1, 0.9, 0, 1),
      wa(0, 4, 0, 10, AN_FX_BALLOONS),
      wf(0, 1, 0, 10, AN_FX_BALLOONS) {
  // Pure red, as the low byte of a COLORREF is red.
  for (uint32_t& c : colours) c = 0x0000FF;
}

ANBalloonsSettings::ANBalloonsSettings(const ANBalloonsSettings& o)
    : ANParticleSettings(o), wa(o.wa), wf(o.wf), ftb(o.ftb) {}

bool ANBalloonsSettings::Equals(const ANParamNode* other) const {
  const ANBalloonsSettings* o = dynamic_cast<const ANBalloonsSettings*>(other);
  return o && MatchesBase(*o, true) && ftb == o->ftb && wa.MatchesValue(o->wa) && wf.MatchesValue(o->wf);
}

bool ANBalloonsSettings::WriteText(LStringA* text) const {
  if (!WriteBaseText(text, true) || !AppendParticleParam(text, "wa", wa) || !AppendParticleParam(text, "wf", wf))
    return false;
  text->AppendFormat("&ftb=%d", ftb ? 1 : 0);
  return true;
}

void ANBalloonsSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadBase(map);
  ReadParticleParam(map, "wa", &wa);
  ReadParticleParam(map, "wf", &wf);
  ftb = ReadParamFlag(map, "ftb", false);
}

ANParamNode* ANBalloonsSettings::GetParam(int index) {
  ANParamNode* params[] = {&r, &g, &b, &wa, &wf, &scale, &opacity};
  return index >= 0 && index < 7 ? params[index] : nullptr;
}

// The base fills slots 0 to 4 and returns 5, so wa lands in 5, wf in 6 and the count is 7.
int ANBalloonsSettings::GetKeyedParams(ANEffectParam** out) {
  const int n = ANParticleSettings::GetKeyedParams(out);
  out[n] = &wa;
  out[n + 1] = &wf;
  return n + 2;
}

// ---------------------------------------------------------------------------
// Snowflakes

ANSnowflakesSettings::ANSnowflakesSettings()
    : ANParticleSettings(AN_FX_SNOWFLAKES, 5, 3000, 1, 1, 0, 1),
      sf(0, 1.7, 0, 5, AN_FX_SNOWFLAKES),
      sa(0, 10, 0, 15, AN_FX_SNOWFLAKES),
      ss(0, 0.2, 0, 1, AN_FX_SNOWFLAKES),
      ssv(0, 0.2, 0, 0.5, AN_FX_SNOWFLAKES),
      gl(0, 0, 0, 40, AN_FX_SNOWFLAKES),
      dv(0, 0.25, 0, 0.8, AN_FX_SNOWFLAKES) {}

ANSnowflakesSettings::ANSnowflakesSettings(const ANSnowflakesSettings& o)
    : ANParticleSettings(o), sf(o.sf), sa(o.sa), ss(o.ss), ssv(o.ssv), gl(o.gl), dv(o.dv) {}

bool ANSnowflakesSettings::Equals(const ANParamNode* other) const {
  const ANSnowflakesSettings* o = dynamic_cast<const ANSnowflakesSettings*>(other);
  // MatchesBase passes over the scale while random size is on, so it is compared here in either
  // case.
  return o && MatchesBase(*o, true) && scale.MatchesValue(o->scale) && sf.MatchesValue(o->sf) &&
         sa.MatchesValue(o->sa) && ss.MatchesValue(o->ss) && gl.MatchesValue(o->gl) && dv.MatchesValue(o->dv) &&
         ssv.MatchesValue(o->ssv);
}

bool ANSnowflakesSettings::WriteText(LStringA* text) const {
  text->Format("pf=%d&lt=%d&b=", pf, lt);
  return AppendParticleParam(text, "scale", scale) && AppendParticleParam(text, "opacity", opacity) &&
         AppendParticleParam(text, "sf", sf) && AppendParticleParam(text, "sa", sa) &&
         AppendParticleParam(text, "ss", ss) && AppendParticleParam(text, "gl", gl) &&
         AppendParticleParam(text, "dv", dv) && AppendParticleParam(text, "ssv", ssv);
}

// Takes in the rate, the lifetime and the parameters listed here. Colours and the random-size flag
// are not read, so they stay as they were.
void ANSnowflakesSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadRateAndLifetime(map);
  ReadParticleParam(map, "scale", &scale);
  ReadParticleParam(map, "opacity", &opacity);
  ReadParticleParam(map, "sf", &sf);
  ReadParticleParam(map, "sa", &sa);
  ReadParticleParam(map, "ss", &ss);
  ReadParticleParam(map, "gl", &gl);
  ReadParticleParam(map, "dv", &dv);
  ReadParticleParam(map, "ssv", &ssv);
}

ANParamNode* ANSnowflakesSettings::GetParam(int index) {
  ANParamNode* params[] = {&ss, &scale, &opacity, &ssv, &sf, &sa, &gl, &dv};
  return index >= 0 && index < 8 ? params[index] : nullptr;
}

int ANSnowflakesSettings::GetKeyedParams(ANEffectParam** out) {
  const int n = ANParticleSettings::GetKeyedParams(out);
  ANEffectParam* own[] = {&sf, &sa, &ss, &ssv, &gl, &dv};
  for (int i = 0; i < 6; ++i) out[n + i] = own[i];
  return n + 6;
}

// ---------------------------------------------------------------------------
// Snow

ANSnowSettings::ANSnowSettings()
    : ANParticleSettings(AN_FX_SNOW, 25, 2300, 0.5, 1, 0, 1),
      dv(0, 0.25, 0, 0.7, AN_FX_SNOW),
      f(0, 0, 0, 1, AN_FX_SNOW),
      g2(0, 0, 0, 70, AN_FX_SNOW) {}

ANSnowSettings::ANSnowSettings(const ANSnowSettings& o) : ANParticleSettings(o), dv(o.dv), f(o.f), g2(o.g2) {}

bool ANSnowSettings::Equals(const ANParamNode* other) const {
  const ANSnowSettings* o = dynamic_cast<const ANSnowSettings*>(other);
  // Colours are left out of the comparison, just as they are left out of the text.
  return o && MatchesBase(*o, false) && dv.MatchesValue(o->dv) && f.MatchesValue(o->f) && g2.MatchesValue(o->g2);
}

// The member g2 goes out under the name "g". This does not clash with the green channel, because
// Snow writes no colours.
bool ANSnowSettings::WriteText(LStringA* text) const {
  text->Format("pf=%d&lt=%d", pf, lt);
  return AppendParticleParam(text, "scale", scale) && AppendParticleParam(text, "opacity", opacity) &&
         AppendParticleParam(text, "dv", dv) && AppendParticleParam(text, "f", f) && AppendParticleParam(text, "g", g2);
}

void ANSnowSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  // ReadBase must not be used here: it would read the "g" entry as the green channel, while in a
  // Snow text it holds g2.
  ReadRateAndLifetime(map);
  ReadParticleParam(map, "scale", &scale);
  ReadParticleParam(map, "opacity", &opacity);
  ReadParticleParam(map, "dv", &dv);
  ReadParticleParam(map, "f", &f);
  ReadParticleParam(map, "g", &g2);
}

ANParamNode* ANSnowSettings::GetParam(int index) {
  ANParamNode* params[] = {&scale, &opacity, &dv, &f, &g2};
  return index >= 0 && index < 5 ? params[index] : nullptr;
}

int ANSnowSettings::GetKeyedParams(ANEffectParam** out) {
  const int n = ANParticleSettings::GetKeyedParams(out);
  out[n] = &dv;
  out[n + 1] = &f;
  out[n + 2] = &g2;
  return n + 3;
}

// ---------------------------------------------------------------------------
// Pixie Dust

ANPixieDustSettings::ANPixieDustSettings()
    : ANParticleSettings(AN_FX_PIXIE_DUST, 20, 3000, 0.8, 0.9, 0, 1),
      speed(0, 0.8, 0, 5, AN_FX_PIXIE_DUST),
      x(0, 0.5, 0, 1, AN_FX_PIXIE_DUST),
      y(0, 0.5, 0, 1, AN_FX_PIXIE_DUST),
      pulseintensity(0, 0, 0, 1, AN_FX_PIXIE_DUST),
      pulsecount(0, 10, 0, 50, AN_FX_PIXIE_DUST) {
  // The base started these channels at 255, 0 and 0. The value and the default are replaced
  // together so that the two still agree.
  r.track.value = r.defaultValue = 242;
  g.track.value = g.defaultValue = 212;
  b.track.value = b.defaultValue = 111;
}

ANPixieDustSettings::ANPixieDustSettings(const ANPixieDustSettings& o)
    : ANParticleSettings(o),
      speed(o.speed),
      x(o.x),
      y(o.y),
      pulseintensity(o.pulseintensity),
      pulsecount(o.pulsecount) {}

bool ANPixieDustSettings::Equals(const ANParamNode* other) const {
  const ANPixieDustSettings* o = dynamic_cast<const ANPixieDustSettings*>(other);
  return o && MatchesBase(*o, true) && speed.MatchesValue(o->speed) && x.MatchesValue(o->x) &&
         y.MatchesValue(o->y) && pulseintensity.MatchesValue(o->pulseintensity) &&
         pulsecount.MatchesValue(o->pulsecount);
}

bool ANPixieDustSettings::WriteText(LStringA* text) const {
  // The chain appends in this order and stops at the first parameter that cannot be written, so a
  // false result leaves a shortened text.
  return WriteBaseText(text, true) && AppendParticleParam(text, "speed", speed) && AppendParticleParam(text, "x", x) &&
         AppendParticleParam(text, "y", y) && AppendParticleParam(text, "pulseintensity", pulseintensity) &&
         AppendParticleParam(text, "pulsecount", pulsecount);
}

void ANPixieDustSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadBase(map);
  ReadParticleParam(map, "speed", &speed);
  ReadParticleParam(map, "x", &x);
  ReadParticleParam(map, "y", &y);
  ReadParticleParam(map, "pulseintensity", &pulseintensity);
  ReadParticleParam(map, "pulsecount", &pulsecount);
}

ANParamNode* ANPixieDustSettings::GetParam(int index) {
  // The speed comes last here, at index 9, but has slot 5 in GetKeyedParams, so a position in one
  // list must not be used in the other.
  ANParamNode* params[] = {&r, &g, &b, &scale, &opacity, &x, &y, &pulseintensity, &pulsecount, &speed};
  return index >= 0 && index < 10 ? params[index] : nullptr;
}

int ANPixieDustSettings::GetKeyedParams(ANEffectParam** out) {
  const int n = ANParticleSettings::GetKeyedParams(out);
  ANEffectParam* own[] = {&speed, &x, &y, &pulseintensity, &pulsecount};
  for (int i = 0; i < 5; ++i) out[n + i] = own[i];
  return n + 5;
}

// ---------------------------------------------------------------------------
// Fireworks

ANFireworksSettings::ANFireworksSettings()
    : ANParticleSettings(AN_FX_FIREWORKS, 3, 2000, 0.2, 0.9, 0.2, 1),
      fssize(0, 0.25, 0, 1, AN_FX_FIREWORKS),
      grav(0, 100, -500, 500, AN_FX_FIREWORKS),
      trwid(0, 3, 0, 10, AN_FX_FIREWORKS) {
  // New fireworks pick from the six choices and draw their size between 0.2 and 1, so a draw of
  // 0.5 gives 0.2 + 0.8 x 0.5 = 0.6. The single colour and the scale take effect once these flags
  // are turned.
  usedefaultcolor = false;
  randsize = true;
  // COLORREF order: 0xFAB6F4 is red 0xF4, green 0xB6 and blue 0xFA.
  const uint32_t choices[6] = {0xFAB6F4, 0xFAB6CE, 0xFAD8B6, 0xECFAB5, 0x9CCBF7, 0x9C9DF7};
  memcpy(colours, choices, sizeof colours);
  SetDefaultShape();
}

ANFireworksSettings::ANFireworksSettings(const ANFireworksSettings& o)
    : ANParticleSettings(o), fssize(o.fssize), grav(o.grav), trwid(o.trwid), trlen(o.trlen) {
  // Copies the points into an array of this object's own, so that each destructor frees its own.
  // SetShape deletes the old array first, so shape has to be null when this runs.
  SetShape(o.shape, o.shapeCount);
}

ANFireworksSettings::~ANFireworksSettings() { delete[] shape; }

// The old array is freed before points is read, so points must not be this object's own shape. The
// caller keeps its array, as the points are copied. A count of 0 leaves no shape and counts as
// success.
bool ANFireworksSettings::SetShape(const ANShapePoint* points, uint32_t count) {
  delete[] shape;
  shape = nullptr;
  shapeCount = 0;
  if (count == 0) return true;
  shape = new ANShapePoint[count];
  if (!shape) return false;
  // A point beyond -1..1 would send its spark past the burst's reach (half
  // the frame's larger side), and one that is not a number anywhere.
  const auto bounded = [](float v) { return v > 1 ? 1.0f : v < -1 ? -1.0f : v == v ? v : 0.0f; };
  // A coordinate of 1.5 becomes 1 and -3 becomes -1. A NaN fails both range tests and is not equal
  // to itself, so it ends as 0.
  for (uint32_t i = 0; i < count; ++i) shape[i] = {bounded(points[i].x), bounded(points[i].y)};
  // Set after the array is filled; until then the count is 0, so it does not promise points that
  // are not there.
  shapeCount = count;
  return true;
}

bool ANFireworksSettings::SetDefaultShape() {
  // The circle's coordinates to four decimals, so that they survive the
  // six-decimal text unchanged.
  ANShapePoint circle[16];
  for (int k = 0; k < 16; ++k) {
    // Sixteen steps of 22.5 degrees make the full circle, starting at (1, 0). For k = 2 the angle
    // is 45 degrees, and the cosine 0.70710678 is rounded to 0.7071.
    const double a = k * 22.5 * 3.14159265358979323846 / 180;
    circle[k].x = float(RoundDouble(std::cos(a) * 10000) / 10000);
    circle[k].y = float(RoundDouble(std::sin(a) * 10000) / 10000);
  }
  return SetShape(circle, 16);
}

bool ANFireworksSettings::Equals(const ANParamNode* other) const {
  const ANFireworksSettings* o = dynamic_cast<const ANFireworksSettings*>(other);
  // The counts must be equal before the loop below, which uses one index for both arrays. Points
  // are compared exactly and in order, so the same outline started at another point does not
  // match.
  if (!o || trlen != o->trlen || shapeCount != o->shapeCount || !MatchesBase(*o, true)) return false;
  for (uint32_t i = 0; i < shapeCount; ++i)
    if (shape[i].x != o->shape[i].x || shape[i].y != o->shape[i].y) return false;
  return fssize.MatchesValue(o->fssize) && grav.MatchesValue(o->grav) && trwid.MatchesValue(o->trwid);
}

bool ANFireworksSettings::WriteText(LStringA* text) const {
  if (!WriteBaseText(text, true) || !AppendParticleParam(text, "fssize", fssize) ||
      !AppendParticleParam(text, "grav", grav) || !AppendParticleParam(text, "trwid", trwid))
    return false;
  // The number of points goes out with the shape entry because ParseText needs it to know which
  // names to look up: s0x, s0y, s1x and so on.
  text->AppendFormat("&trlen=%d&shape=%u", trlen, shapeCount);
  for (uint32_t i = 0; i < shapeCount; ++i)
    text->AppendFormat("&s%ux=%f&s%uy=%f", i, double(shape[i].x), i, double(shape[i].y));
  return true;
}

void ANFireworksSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadBase(map);
  ReadParticleParam(map, "fssize", &fssize);
  ReadParticleParam(map, "grav", &grav);
  ReadParticleParam(map, "trwid", &trwid);
  // Without the entry the trail length becomes 500 and does not keep its present value, unlike the
  // parameters above.
  trlen = map.GetInt("trlen", 500);
  const int n = map.GetInt("shape", 0);
  // The test for less than 1 comes first, so the cast sees only positive numbers. A text with
  // shape=0 or without the entry gives the circle, so an empty shape does not come back from its
  // own text.
  if (n < 1 || uint32_t(n) > kMaxShapePoints) {
    SetDefaultShape();
    return;
  }
  ANShapePoint* points = new ANShapePoint[n];
  if (!points) {
    SetDefaultShape();
    return;
  }
  bool complete = true;
  for (int i = 0; i < n && complete; ++i) {
    char nx[24], ny[24];
    snprintf(nx, sizeof nx, "s%ix", i);
    snprintf(ny, sizeof ny, "s%iy", i);
    // 2 lies outside the valid range of -1 to 1 and so marks a missing coordinate. One missing
    // coordinate ends the loop and the whole shape is replaced by the circle, with no partial
    // shape kept. Other values out of range are limited, so 3 becomes 1.
    const double px = ReadParamDouble(map, nx, 2.0);
    const double py = ReadParamDouble(map, ny, 2.0);
    complete = !NearlyEqualDouble(px, 2.0) && !NearlyEqualDouble(py, 2.0);
    points[i] = {float(std::min(std::max(px, -1.0), 1.0)), float(std::min(std::max(py, -1.0), 1.0))};
  }
  if (complete)
    SetShape(points, uint32_t(n));
  else
    SetDefaultShape();
  // SetShape has made its own copy, so the temporary array is freed on both paths.
  delete[] points;
}

ANParamNode* ANFireworksSettings::GetParam(int index) {
  ANParamNode* params[] = {&r, &g, &b, &scale, &opacity, &fssize, &grav, &trwid};
  return index >= 0 && index < 8 ? params[index] : nullptr;
}

int32_t* ANFireworksSettings::GetStoredInteger(int index) {
  // Index 2 adds the trail length to the rate and lifetime at 0 and 1, for which the base still
  // answers.
  return index == 2 ? &trlen : ANParticleSettings::GetStoredInteger(index);
}

int ANFireworksSettings::GetKeyedParams(ANEffectParam** out) {
  const int n = ANParticleSettings::GetKeyedParams(out);
  out[n] = &fssize;
  return n + 1;
}

// ---------------------------------------------------------------------------
// Petals

ANPetalsSettings::ANPetalsSettings() : ANParticleSettings(AN_FX_PETALS, 5, 5000, 0.5, 0.9, 0, 1) {
  // The base already set red to 255, so the single colour becomes white.
  g.track.value = g.defaultValue = 255;
  b.track.value = b.defaultValue = 255;
}

// ---------------------------------------------------------------------------
// Stars

ANStarsSettings::ANStarsSettings()
    : ANParticleSettings(AN_FX_STARS, 2, 10000, 0.1, 0.75, 0.05, 0.3),
      spin(0, 0.5, 0, 1, AN_FX_STARS),
      posx(0, 0, -100, 100, AN_FX_STARS),
      posy(0, 0, -100, 100, AN_FX_STARS),
      sizex(0, 10, 0, 50, AN_FX_STARS),
      sizey(0, 10, 0, 50, AN_FX_STARS) {
  // White here too, with red at 255 from the base.
  g.track.value = g.defaultValue = 255;
  b.track.value = b.defaultValue = 255;
}

ANStarsSettings::ANStarsSettings(const ANStarsSettings& o)
    : ANParticleSettings(o), spin(o.spin), posx(o.posx), posy(o.posy), sizex(o.sizex), sizey(o.sizey) {}

bool ANStarsSettings::Equals(const ANParamNode* other) const {
  const ANStarsSettings* o = dynamic_cast<const ANStarsSettings*>(other);
  return o && MatchesBase(*o, true) && spin.MatchesValue(o->spin) && posx.MatchesValue(o->posx) &&
         posy.MatchesValue(o->posy) && sizex.MatchesValue(o->sizex) && sizey.MatchesValue(o->sizey);
}

bool ANStarsSettings::WriteText(LStringA* text) const {
  return WriteBaseText(text, true) && AppendParticleParam(text, "spin", spin) &&
         AppendParticleParam(text, "posx", posx) && AppendParticleParam(text, "posy", posy) &&
         AppendParticleParam(text, "sizex", sizex) && AppendParticleParam(text, "sizey", sizey);
}

void ANStarsSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadBase(map);
  // ReadBase has just set randsize from its own entry, and that result is the fallback here:
  // "rsize" wins when present, otherwise "randsize" stands. The order of the two calls matters.
  randsize = ReadParamFlag(map, "rsize", randsize);
  ReadParticleParam(map, "spin", &spin);
  ReadParticleParam(map, "posx", &posx);
  ReadParticleParam(map, "posy", &posy);
  ReadParticleParam(map, "sizex", &sizex);
  ReadParticleParam(map, "sizey", &sizey);
}

ANParamNode* ANStarsSettings::GetParam(int index) {
  ANParamNode* params[] = {&r, &g, &b, &scale, &opacity, &spin, &posx, &posy, &sizex, &sizey};
  return index >= 0 && index < 10 ? params[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Fire

ANFireSettings::ANFireSettings()
    : ANParticleSettings(AN_FX_FIRE, 250, 650, 0.9, 1, 0, 1),
      cstren(0, 0.9, 0, 2, AN_FX_FIRE),
      posx(0, 0.5, 0, 1, AN_FX_FIRE),
      posy(0, 0.85, 0, 1, AN_FX_FIRE),
      hoffset(0, 0.2, 0, 1, AN_FX_FIRE),
      vvelocity(0, 0.5, 0, 1, AN_FX_FIRE) {
  // This also sets r, g and b from the first stop 0xFF1CA8FF, which makes them 28, 168 and 255.
  SetDefaultGradient();
}

ANFireSettings::ANFireSettings(const ANFireSettings& o)
    : ANParticleSettings(o),
      cstren(o.cstren),
      posx(o.posx),
      posy(o.posy),
      hoffset(o.hoffset),
      vvelocity(o.vvelocity) {
  // Duplicates the list and then sets r, g and b from the first stop, so keys that the base copied
  // on these channels are dropped when there is a gradient.
  SetStops(o.stops);
}

ANFireSettings::~ANFireSettings() { FreeStops(); }

void ANFireSettings::FreeStops() {
  // The head moves on before the stop is deleted, because its next cannot be read afterwards. The
  // list ends up null, so a second call does nothing.
  while (ANGradientStop* s = stops) {
    stops = s->next;
    delete s;
  }
}

// Keeps the single colour in step with the gradient, so it has to run after each change of the
// stops. Keys on the three channels are cleared and their values replaced. With no stops the
// channels stay as they are.
void ANFireSettings::TakeColourFromFirstStop() {
  if (!stops) return;
  ANEffectParam* channels[] = {&r, &g, &b};
  for (int i = 0; i < 3; ++i) {
    channels[i]->track.ClearKeys(0);
    // Stops hold 0xAARRGGBB, so the shifts 16, 8 and 0 pick red, green and blue; the alpha is not
    // used.
    channels[i]->track.value = (stops->colour >> (16 - 8 * i)) & 0xFF;
  }
}

// The present stops are freed first, so list must not be this object's own. The stops are copied
// and the caller keeps its list. A null list leaves an empty gradient.
bool ANFireSettings::SetStops(const ANGradientStop* list) {
  FreeStops();
  // Points at the link to fill next, first the head and then the next of the last copy. This keeps
  // the order and needs no special case for the first stop.
  ANGradientStop** tail = &stops;
  for (; list; list = list->next) {
    ANGradientStop* copy = new ANGradientStop(list->colour, list->position);
    if (!copy) return false;
    *tail = copy;
    tail = &copy->next;
  }
  TakeColourFromFirstStop();
  return true;
}

bool ANFireSettings::SetDefaultGradient() {
  // The shared table is constant and its stops are not linked, so a local copy is chained up. It
  // may vanish on return because SetStops copies it.
  ANGradientStop flame[5] = {kFlameStops[0], kFlameStops[1], kFlameStops[2], kFlameStops[3], kFlameStops[4]};
  for (int i = 0; i < 4; ++i) flame[i].next = &flame[i + 1];
  return SetStops(flame);
}

int ANFireSettings::StopCount() const {
  int n = 0;
  for (const ANGradientStop* s = stops; s; s = s->next) ++n;
  return n;
}

bool ANFireSettings::Equals(const ANParamNode* other) const {
  const ANFireSettings* o = dynamic_cast<const ANFireSettings*>(other);
  if (!o || !MatchesBase(*o, true)) return false;
  const ANGradientStop* a = stops;
  const ANGradientStop* c = o->stops;
  for (; a && c; a = a->next, c = c->next)
    if (ANGradientStop::Differs(*a, *c)) return false;
  // The loop ends with the shorter list, so both must have run out here. Otherwise a gradient
  // would match a longer one that begins with the same stops.
  return !a && !c && cstren.MatchesValue(o->cstren) && posx.MatchesValue(o->posx) && posy.MatchesValue(o->posy) &&
         hoffset.MatchesValue(o->hoffset) && vvelocity.MatchesValue(o->vvelocity);
}

bool ANFireSettings::WriteText(LStringA* text) const {
  // The six colour choices are left out, and ParseText does not read them for Fire either.
  if (!WriteBaseText(text, false)) return false;
  uint32_t i = 0;
  for (const ANGradientStop* s = stops; s; s = s->next, ++i)
    text->AppendFormat("&gm%uc=%x&gm%up=%f", i, s->colour, i, double(s->position));
  // Comes after the stops because the walk over the list is what counts them. Entries are looked
  // up by name, so the order does not matter on reading.
  text->AppendFormat("&gmsize=%u", i);
  return AppendParticleParam(text, "cstren", cstren) && AppendParticleParam(text, "posx", posx) &&
         AppendParticleParam(text, "posy", posy) && AppendParticleParam(text, "hoffset", hoffset) &&
         AppendParticleParam(text, "vvelocity", vvelocity);
}

void ANFireSettings::ParseText(const char* text) {
  if (!text) text = "";
  LStringMapA map;
  ParseParamStringA(&map, text);
  // ReadBase is not used: the r, g and b entries of the text are passed over, since these channels
  // follow the first stop of the gradient.
  ReadRateAndLifetime(map);
  ReadParticleParam(map, "scale", &scale);
  ReadParticleParam(map, "opacity", &opacity);
  // Written with every Fire text; without it random size would be lost on
  // reading.
  randsize = ReadParamFlag(map, "randsize", false);
  uint32_t n = ReadGmSize(map);
  const uint32_t entries = CountEntries(text);
  // For "pf=9&gmsize=4000000000" the count drops from four billion to 2, the number of entries in
  // that text.
  if (n > entries) n = entries;
  FreeStops();
  ANGradientStop** tail = &stops;
  for (uint32_t i = 0; i < n; ++i) {
    char nc[24], np[24];
    snprintf(nc, sizeof nc, "gm%uc", i);
    snprintf(np, sizeof np, "gm%up", i);
    const char* c = map.GetText(nc, "");
    // A stop without a colour entry becomes opaque black. One whose entry has no hexadecimal
    // digits becomes 0, which also has no alpha.
    const uint32_t colour = *c ? ReadHex(c) : 0xFF000000u;
    const double position = ReadParamDouble(map, np, 0);
    ANGradientStop* stop = new ANGradientStop(colour, float(position < 0 ? 0 : position > 1 ? 1 : position));
    if (!stop) break;
    *tail = stop;
    tail = &stop->next;
  }
  // SetDefaultGradient sets r, g and b itself through SetStops. Stops read from the text were
  // linked by hand above, so they need the separate call.
  if (!stops)
    SetDefaultGradient();
  else
    TakeColourFromFirstStop();
  // An absent flag means on for Fire, while ReadBase takes it as off.
  usedefaultcolor = ReadParamFlag(map, "usedefaultcolor", true);
  ReadParticleParam(map, "cstren", &cstren);
  ReadParticleParam(map, "posx", &posx);
  ReadParticleParam(map, "posy", &posy);
  ReadParticleParam(map, "hoffset", &hoffset);
  ReadParticleParam(map, "vvelocity", &vvelocity);
}

ANParamNode* ANFireSettings::GetParam(int index) {
  ANParamNode* params[] = {&scale, &opacity, &cstren, &posx, &posy, &hoffset, &vvelocity};
  return index >= 0 && index < 7 ? params[index] : nullptr;
}

// ---------------------------------------------------------------------------

ANParamNode* CreateParticleEffectSettings(int32_t effectId) {
  // Makes a new object with its constructor's defaults and hands it to the caller. Any id that is
  // not a particle effect gives null, so the result must be checked. A new kind needs a case here.
  switch (effectId) {
    case AN_FX_BALLOONS: return new ANBalloonsSettings;
    case AN_FX_SNOWFLAKES: return new ANSnowflakesSettings;
    case AN_FX_SNOW: return new ANSnowSettings;
    case AN_FX_PIXIE_DUST: return new ANPixieDustSettings;
    case AN_FX_FIREWORKS: return new ANFireworksSettings;
    case AN_FX_PETALS: return new ANPetalsSettings;
    case AN_FX_STARS: return new ANStarsSettings;
    case AN_FX_FIRE: return new ANFireSettings;
    default: return nullptr;
  }
}
