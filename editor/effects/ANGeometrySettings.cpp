/*
 * Holds the values behind the geometry effects: creates the settings object for an effect id,
 * copies and compares it, and converts it to and from a parameter string. GetParam exposes the
 * animated parameters by index, so that shared code can walk them; whatever is left out of it,
 * such as flags, path modes and the zoom switch, has to be handled by each class itself. Two
 * methods do real arithmetic for the filters: RotationAngleAt picks the direction of a turn
 * between two keys, and ANZoomSettings::AdjustFrameSize derives the output size from the zoom
 * region.
 */
#include "effects/ANGeometrySettings.h"

#include <cmath>

#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// A name with an empty or absent value leaves the parameter as it is.
void ReadGeometryParam(const LStringMapA& map, const char* name, ANParamNode* param) {
  const char* value = map.GetText(name, "");
  if (*value) param->ParseText(value);
}

bool Matches(const ANEffectParam& a, const ANEffectParam& b) { return a.Equals(&b); }

}  // namespace

// Returns a new object on each call, and null for an id that is not a geometry effect, so callers
// have to check.
ANParamNode* CreateGeometryEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_ROTATION:
      return new ANRotationSettings;
    case AN_FX_SCALE:
      return new ANScaleSettings;
    case AN_FX_POSITION:
      return new ANPositionSettings;
    case AN_FX_CROP:
      return new ANCropSettings;
    case AN_FX_BORDER:
      return new ANBorderSettings;
    case AN_FX_ZOOM:
      return new ANZoomSettings;
    case AN_FX_MOTION:
      return new ANMotionSettings;
    default:
      return nullptr;
  }
}

// No filter class is named here: the object passes itself on, and the maker for the effect casts
// it back to its concrete class.
bool ANGeometrySettingsBase::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                               const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// Stops at the first empty slot, so parameters behind a null one are not looked at.
bool ANGeometrySettingsBase::AnyParamActive() const {
  for (int i = 0; i < GetParamCount(); ++i) {
    const ANParamNode* p = GetParamAt(i);
    if (!p) break;
    if (p->IsActive()) return true;
  }
  return false;
}

// --- Rotation ----------------------------------------------------------------------

ANRotationSettings::ANRotationSettings() : ANGeometrySettingsBase(AN_FX_ROTATION) {}

// Lists the fields by hand, as the other copy constructors here do. A field missing from the list
// would silently get its default in the copy.
ANRotationSettings::ANRotationSettings(const ANRotationSettings& o)
    : ANGeometrySettingsBase(o.kind), x(o.x), y(o.y), z(o.z), xpath(o.xpath), ypath(o.ypath), zpath(o.zpath) {}

// The path modes are plain integers outside GetParam, so they are compared here. A null or an
// object of another class is unequal.
bool ANRotationSettings::Equals(const ANParamNode* other) const {
  const ANRotationSettings* o = dynamic_cast<const ANRotationSettings*>(other);
  return o && ANEffectSettings::Equals(other) && xpath == o->xpath && ypath == o->ypath && zpath == o->zpath;
}

// The chain ends at the first step that fails, so after false the text may be incomplete. The
// names must match those ParseText reads.
bool ANRotationSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "x=%U", x) && AppendParamText(text, "&y=%U", y) &&
         AppendParamText(text, "&z=%U", z) &&
         text->AppendFormat("&xpath=%i&ypath=%i&zpath=%i", xpath, ypath, zpath) >= 0;
}

// Null reads as an empty string. Absent angles keep their current values, while absent path modes
// go back to 0.
void ANRotationSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "x", &x);
  ReadGeometryParam(map, "y", &y);
  ReadGeometryParam(map, "z", &z);
  xpath = map.GetInt("xpath", 0);
  ypath = map.GetInt("ypath", 0);
  zpath = map.GetInt("zpath", 0);
}

ANParamNode* ANRotationSettings::GetParam(int index) {
  ANParamNode* params[] = {&x, &y, &z};
  return index >= 0 && index < 3 ? params[index] : nullptr;
}

// Mode 1 turns the shorter way between two keys and mode 2 the longer way; other modes follow the
// numbers as they stand. Results may leave 0..360, which is harmless for a rotation.
double ANRotationSettings::RotationAngleAt(double t, int pathMode, const ANEffectParam& param) const {
  const ANKeyTrack<double>& track = param.track;
  if (pathMode != 1 && pathMode != 2) return track.ValueAt(t);
  if (!HasKeys() || !track.HasKeys()) return track.value;
  const ANKey<double>* before = nullptr;
  const ANKey<double>* k = track.keys;
  // Relies on keys in ascending time. A key exactly at t counts as the one before, so k is the
  // first key later than t.
  for (; k && k->time <= t; k = k->next) before = k;
  // Outside the keys the nearest one holds: the first value before it, the last value after it.
  if (!before) return track.keys->value;
  if (!k) return before->value;
  ANKey<double> p, n;
  // The values are changed below, so this works on copies and leaves the track's own keys alone.
  p.CopyFields(*before);
  n.CopyFields(*k);
  const double span = std::fabs(n.value - p.value);
  if (pathMode == 1) {
    // At 180 or less the plain path is already the shorter one.
    if (span <= 180) return InterpolateKeys(p, n, t);
    // Shifting both ends by half a turn moves the jump at 360 out of the way. From 350 to 10 they
    // become 170 and 190, and taking 180 off again gives -10 to 10: a turn of 20 degrees instead
    // of 340.
    p.value = std::fmod(p.value + 180, 360);
    n.value = std::fmod(n.value + 180, 360);
    return InterpolateKeys(p, n, t) - 180;
  }
  if (span >= 180) return InterpolateKeys(p, n, t);
  // Adds a full turn to the smaller end to force the long way: 10 to 50 becomes 370 to 50, 320
  // degrees backwards, and 50 to 10 becomes 50 to 370. Equal keys, such as 30 and 30, make one
  // full turn to 390.
  if (n.value > p.value)
    p.value += 360;
  else
    n.value += 360;
  return InterpolateKeys(p, n, t);
}

// --- Scale -------------------------------------------------------------------------

ANScaleSettings::ANScaleSettings() : ANGeometrySettingsBase(AN_FX_SCALE) {}

ANScaleSettings::ANScaleSettings(const ANScaleSettings& o)
    : ANGeometrySettingsBase(o.kind),
      x(o.x),
      y(o.y),
      lockaspect(o.lockaspect),
      originx(o.originx),
      originy(o.originy),
      offsetx(o.offsetx),
      offsety(o.offsety) {}

// Only lockaspect is compared by hand, being the one field that GetParam does not list.
bool ANScaleSettings::Equals(const ANParamNode* other) const {
  const ANScaleSettings* o = dynamic_cast<const ANScaleSettings*>(other);
  return o && ANEffectSettings::Equals(other) && lockaspect == o->lockaspect;
}

bool ANScaleSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "x=%U", x) && AppendParamText(text, "&y=%U", y) &&
         text->AppendFormat("&lockaspect=%i", int(lockaspect)) >= 0 && AppendParamText(text, "&originx=%U", originx) &&
         AppendParamText(text, "&originy=%U", originy) && AppendParamText(text, "&offsetx=%U", offsetx) &&
         AppendParamText(text, "&offsety=%U", offsety);
}

// An absent lockaspect reads as on, whatever the object held before; absent parameters stay as
// they are.
void ANScaleSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "x", &x);
  ReadGeometryParam(map, "y", &y);
  lockaspect = ReadParamFlag(map, "lockaspect", true) ? 1 : 0;
  ReadGeometryParam(map, "originx", &originx);
  ReadGeometryParam(map, "originy", &originy);
  ReadGeometryParam(map, "offsetx", &offsetx);
  ReadGeometryParam(map, "offsety", &offsety);
}

ANParamNode* ANScaleSettings::GetParam(int index) {
  ANParamNode* params[] = {&x, &y, &originx, &originy, &offsetx, &offsety};
  return index >= 0 && index < 6 ? params[index] : nullptr;
}

// Covers the field that has no keys, so the time is ignored. A target of another class is left
// unchanged.
void ANScaleSettings::CopyStaticFields(ANParamNode* other, double) {
  if (ANScaleSettings* o = dynamic_cast<ANScaleSettings*>(other)) o->lockaspect = lockaspect;
}

// Reports 0 by 0 whatever size came in. ANScaleFilter takes its output size from the format it is
// given, not from here.
void ANScaleSettings::AdjustFrameSize(int* width, int* height) const { *width = *height = 0; }

// --- Position ----------------------------------------------------------------------

ANPositionSettings::ANPositionSettings() : ANGeometrySettingsBase(AN_FX_POSITION) {}

ANPositionSettings::ANPositionSettings(const ANPositionSettings& o)
    : ANGeometrySettingsBase(o.kind), x(o.x), y(o.y), adaptAR(o.adaptAR) {}

bool ANPositionSettings::Equals(const ANParamNode* other) const {
  const ANPositionSettings* o = dynamic_cast<const ANPositionSettings*>(other);
  return o && ANEffectSettings::Equals(other) && adaptAR == o->adaptAR;
}

bool ANPositionSettings::WriteText(LStringA* text) const {
  LStringA value;
  // The text of y is made first so that it can go into one format call together with the flag.
  return text->Assign("") && AppendParamText(text, "x=%U", x) && y.WriteText(&value) &&
         text->AppendFormat("&y=%U&adaptAR=%i", value.Text(), adaptAR ? 1 : 0) >= 0;
}

void ANPositionSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "x", &x);
  ReadGeometryParam(map, "y", &y);
  // Unlike the scale's lockaspect, this flag is off when absent.
  adaptAR = ReadParamFlag(map, "adaptAR", false) ? 1 : 0;
}

ANParamNode* ANPositionSettings::GetParam(int index) {
  ANParamNode* params[] = {&x, &y};
  return index >= 0 && index < 2 ? params[index] : nullptr;
}

void ANPositionSettings::AdjustFrameSize(int* width, int* height) const { *width = *height = 0; }

// --- Crop --------------------------------------------------------------------------

ANCropSettings::ANCropSettings() : ANGeometrySettingsBase(AN_FX_CROP) {}

ANCropSettings::ANCropSettings(const ANCropSettings& o)
    : ANGeometrySettingsBase(o.kind), x1(o.x1), y1(o.y1), x2(o.x2), y2(o.y2), restraint2(o.restraint2) {}

// restraint2 is kept, compared and written as a plain integer; the crop filters do not read it.
bool ANCropSettings::Equals(const ANParamNode* other) const {
  const ANCropSettings* o = dynamic_cast<const ANCropSettings*>(other);
  return o && ANEffectSettings::Equals(other) && restraint2 == o->restraint2;
}

bool ANCropSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "x1=%U", x1) && AppendParamText(text, "&y1=%U", y1) &&
         AppendParamText(text, "&x2=%U", x2) && AppendParamText(text, "&y2=%U", y2) &&
         text->AppendFormat("&restraint2=%i", restraint2) >= 0;
}

// Edges are stored as they come, even reversed or out of range; CropRegionAt clamps and orders
// them when a frame is made.
void ANCropSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "x1", &x1);
  ReadGeometryParam(map, "y1", &y1);
  ReadGeometryParam(map, "x2", &x2);
  ReadGeometryParam(map, "y2", &y2);
  restraint2 = map.GetInt("restraint2", 0);
}

ANParamNode* ANCropSettings::GetParam(int index) {
  ANParamNode* params[] = {&x1, &y1, &x2, &y2};
  return index >= 0 && index < 4 ? params[index] : nullptr;
}

void ANCropSettings::CopyStaticFields(ANParamNode* other, double) {
  if (ANCropSettings* o = dynamic_cast<ANCropSettings*>(other)) o->restraint2 = restraint2;
}

// --- Border ------------------------------------------------------------------------

ANBorderSettings::ANBorderSettings() : ANGeometrySettingsBase(AN_FX_BORDER) {}

ANBorderSettings::ANBorderSettings(const ANBorderSettings& o)
    : ANGeometrySettingsBase(o.kind), w(o.w), r(o.r), g(o.g), b(o.b) {}

bool ANBorderSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "w=%U", w) && AppendParamText(text, "&r=%U", r) &&
         AppendParamText(text, "&g=%U", g) && AppendParamText(text, "&b=%U", b);
}

void ANBorderSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "w", &w);
  ReadGeometryParam(map, "r", &r);
  ReadGeometryParam(map, "g", &g);
  ReadGeometryParam(map, "b", &b);
}

// These four parameters are the whole state of a border, so no field needs separate treatment as
// in the classes with flags.
ANParamNode* ANBorderSettings::GetParam(int index) {
  ANParamNode* params[] = {&w, &r, &g, &b};
  return index >= 0 && index < 4 ? params[index] : nullptr;
}

// --- Zoom --------------------------------------------------------------------------

ANZoomSettings::ANZoomSettings() : ANGeometrySettingsBase(AN_FX_ZOOM) {}

// extra goes along with copies, here and in CopyStaticFields, but Equals does not compare it and
// WriteText does not write it.
ANZoomSettings::ANZoomSettings(const ANZoomSettings& o)
    : ANGeometrySettingsBase(o.kind),
      x1(o.x1),
      y1(o.y1),
      x2(o.x2),
      y2(o.y2),
      zoomSwitch(o.zoomSwitch),
      restraint2(o.restraint2),
      maintainaspect(o.maintainaspect),
      extra(o.extra) {}

// Compares the kind, the edges and the switch one by one instead of calling the base class.
bool ANZoomSettings::Equals(const ANParamNode* other) const {
  const ANZoomSettings* o = dynamic_cast<const ANZoomSettings*>(other);
  return o && o->kind == kind && restraint2 == o->restraint2 && maintainaspect == o->maintainaspect &&
         Matches(x1, o->x1) && Matches(y1, o->y1) && Matches(x2, o->x2) && Matches(y2, o->y2) &&
         zoomSwitch.Equals(&o->zoomSwitch);
}

// GetParam does not list zoomSwitch, so a walk over the parameters misses it. This method and the
// key methods below therefore add it by hand.
bool ANZoomSettings::IsActive() const { return AnyParamActive() || zoomSwitch.IsActive(); }

bool ANZoomSettings::HasKeys() const { return ANEffectSettings::HasKeys() || zoomSwitch.HasKeys(); }

void ANZoomSettings::ClearKeys() {
  ANEffectSettings::ClearKeys();
  zoomSwitch.ClearKeys();
}

void ANZoomSettings::TrimKeys(double t, bool keepBefore) {
  ANEffectSettings::TrimKeys(t, keepBefore);
  zoomSwitch.TrimKeys(t, keepBefore);
}

// The switch's keys have to move by the same dt as those of the edges, or the two would drift
// apart in time.
void ANZoomSettings::ShiftKeys(double dt) {
  ANEffectSettings::ShiftKeys(dt);
  zoomSwitch.ShiftKeys(dt);
}

void ANZoomSettings::ScaleKeyTimes(double factor) {
  ANEffectSettings::ScaleKeyTimes(factor);
  zoomSwitch.ScaleKeyTimes(factor);
}

// The switch is written as zoomSwitch2, the name ParseText looks for first.
bool ANZoomSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "x1=%U", x1) && AppendParamText(text, "&y1=%U", y1) &&
         AppendParamText(text, "&x2=%U", x2) && AppendParamText(text, "&y2=%U", y2) &&
         text->AppendFormat("&restraint2=%i&maintainaspect=%i", restraint2, maintainaspect ? 1 : 0) >= 0 &&
         AppendParamText(text, "&zoomSwitch2=%U", zoomSwitch);
}

void ANZoomSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "x1", &x1);
  ReadGeometryParam(map, "y1", &y1);
  ReadGeometryParam(map, "x2", &x2);
  ReadGeometryParam(map, "y2", &y2);
  restraint2 = map.GetInt("restraint2", 0);
  maintainaspect = ReadParamFlag(map, "maintainaspect", false) ? 1 : 0;
  // The switch is read under the name it is written with; texts that carry
  // only the shorter name keep working.
  ReadGeometryParam(map, map.FindNode("zoomSwitch2") ? "zoomSwitch2" : "zoomSwitch", &zoomSwitch);
}

// Adding the switch to this list would make the key methods above treat it twice, since they
// already handle it by hand.
ANParamNode* ANZoomSettings::GetParam(int index) {
  ANParamNode* params[] = {&x1, &y1, &x2, &y2};
  return index >= 0 && index < 4 ? params[index] : nullptr;
}

// Copies the switch's track whole, whatever the time. The test for the object itself keeps the
// track from being copied onto itself.
void ANZoomSettings::CopyStaticFields(ANParamNode* other, double) {
  ANZoomSettings* o = dynamic_cast<ANZoomSettings*>(other);
  if (!o || o == this) return;
  o->restraint2 = restraint2;
  o->maintainaspect = maintainaspect;
  o->extra = extra;
  o->zoomSwitch.track.CopyFrom(zoomSwitch.track);
}

// Shrinks one side so that the frame gets the region's proportions at time 0; the other side stays
// as it was.
void ANZoomSettings::AdjustFrameSize(int* width, int* height) const {
  // 64-bit values, because the products of two sides below can exceed 32 bits.
  const int64_t w = *width, h = *height;
  if (w == 0 || h == 0) return;
  // The filter swaps reversed edges, so the region's extent is what counts.
  const int64_t zw = int64_t(std::fabs(x2.track.ValueAt(0) - x1.track.ValueAt(0)) * double(w) * 0.01 + 0.5);
  // Adding 0.5 rounds to the nearest pixel: 33.36 percent of 1000 is 333.6 and gives 334.
  const int64_t zh = int64_t(std::fabs(y2.track.ValueAt(0) - y1.track.ValueAt(0)) * double(h) * 0.01 + 0.5);
  // A region without width or height draws nothing; a side of 0 would make
  // the frame unusable, so the size stays.
  if (zw == 0 || zh == 0) return;
  // Cross-multiplied test for a region wider in shape than the frame. In 1920 by 1080, the full
  // width and half the height give 1920 by 540, so the height becomes 540; half the width and the
  // full height make the width 960. Both divisions round up, so neither side can become 0.
  if (w * zh < h * zw)
    *height = int((w * zh + zw - 1) / zw);
  else
    *width = int((h * zw + zh - 1) / zh);
}

// --- Motion ------------------------------------------------------------------------

ANMotionSettings::ANMotionSettings() : ANGeometrySettingsBase(AN_FX_MOTION) {}

ANMotionSettings::ANMotionSettings(const ANMotionSettings& o)
    : ANGeometrySettingsBase(o.kind),
      positionx(o.positionx),
      positiony(o.positiony),
      scale(o.scale),
      rotation(o.rotation),
      originx(o.originx),
      originy(o.originy) {}

bool ANMotionSettings::WriteText(LStringA* text) const {
  return text->Assign("") && AppendParamText(text, "positionx=%U", positionx) &&
         AppendParamText(text, "&positiony=%U", positiony) && AppendParamText(text, "&scale=%U", scale) &&
         AppendParamText(text, "&rotation=%U", rotation) && AppendParamText(text, "&originx=%U", originx) &&
         AppendParamText(text, "&originy=%U", originy);
}

void ANMotionSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  ReadGeometryParam(map, "positionx", &positionx);
  ReadGeometryParam(map, "positiony", &positiony);
  ReadGeometryParam(map, "scale", &scale);
  ReadGeometryParam(map, "rotation", &rotation);
  // Texts written before the origin existed read as an origin at 0.
  const char* names[] = {"originx", "originy"};
  // Unlike the parameters above, an absent origin is reset and does not keep its value, so parsing
  // an old text into a used object leaves no stale origin behind.
  ANEffectParam* origins[] = {&originx, &originy};
  for (int i = 0; i < 2; ++i) {
    if (map.FindNode(names[i]))
      ReadGeometryParam(map, names[i], origins[i]);
    else
      origins[i]->ParseText("0.0");
  }
}

// The order matches that of WriteText; an index outside 0 to 5 gives null.
ANParamNode* ANMotionSettings::GetParam(int index) {
  ANParamNode* params[] = {&positionx, &positiony, &scale, &rotation, &originx, &originy};
  return index >= 0 && index < 6 ? params[index] : nullptr;
}

// Reports 0 by 0 as scale and position do; the motion filter draws at the size of the format it is
// given.
void ANMotionSettings::AdjustFrameSize(int* width, int* height) const { *width = *height = 0; }
