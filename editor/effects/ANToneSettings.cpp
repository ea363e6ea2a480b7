/*
 * Keeps four tone curves as sorted control points, each with a 256-entry table derived from them
 * by a smooth spline. Points arrive one at a time through AddPoint or all together from a text;
 * either way they are clamped to 0..255, ordered by x and drawn into the table segment by segment.
 * The points are the real state: comparing and writing use them alone, and the table has to be
 * rebuilt after they change.
 */
#include "effects/ANToneSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

namespace {

int32_t ClampToneByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Knot spacing of the centripetal form: the square root of the distance.
// Coinciding points are given a spacing of 1 so that the parameter still
// moves and no weight divides by zero.
double KnotSpacing(const ANCurvePoint& a, const ANCurvePoint& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double d = std::sqrt(std::sqrt(dx * dx + dy * dy));
  return d > 0 ? d : 1.0;
}

// Gives a at ta and b at tb, and runs on in a straight line outside that span. ta and tb must
// differ.
double Lerp(double a, double b, double ta, double tb, double t) { return (tb - t) / (tb - ta) * a + (t - ta) / (tb - ta) * b; }

// The spline can swing past its control points, so the rounded value is clamped before it is used
// as an index or stored.
int32_t RoundSample(double v) { return ClampToneByte(int32_t(RoundFloat(float(v)))); }

// The order gives curves[0..3] their meaning, and the names prefix every key in the text.
const char* const kChannelNames[4] = {"rgb", "red", "green", "blue"};

}  // namespace

ANColorCurve::ANColorCurve() : points{{0, 0}, {255, 255}} {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

// Leaves a curve with no points and a table that changes nothing. That is not the default curve of
// IsDefault, which has two end points.
void ANColorCurve::Reset() {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
  points.clear();
}

void ANColorCurve::AddPoint(int32_t x, int32_t y) {
  const ANCurvePoint p{ClampToneByte(x), ClampToneByte(y)};
  // upper_bound places a new point after those of equal x, so points sharing an x stay in the
  // order they were added.
  auto at = std::upper_bound(points.begin(), points.end(), p,
                             [](const ANCurvePoint& a, const ANCurvePoint& b) { return a.x < b.x; });
  points.insert(at, p);
  BuildCurveTable(this);
}

// The tables need no comparison, as they are derived from the points.
bool ANColorCurve::SameAs(const ANColorCurve& other) const {
  if (points.size() != other.points.size()) return false;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].x != other.points[i].x || points[i].y != other.points[i].y) return false;
  return true;
}

// Only the exact two corner points count; a third point on the diagonal makes the curve
// non-default.
bool ANColorCurve::IsDefault() const {
  return points.size() == 2 && points[0].x == 0 && points[0].y == 0 && points[1].x == 255 && points[1].y == 255;
}

void DrawCurveSegment(const ANCurvePoint& p0, const ANCurvePoint& p1, ANColorCurve* curve, const ANCurvePoint& p2,
                      const ANCurvePoint& p3) {
  if (p2.x < p1.x) return;
  const double t0 = 0;
  // The knots increase strictly because a spacing is above 0, so none of the divisions in Lerp
  // meets a zero.
  const double t1 = t0 + KnotSpacing(p0, p1);
  const double t2 = t1 + KnotSpacing(p1, p2);
  const double t3 = t2 + KnotSpacing(p2, p3);
  const int samples = p2.x - p1.x + 1;
  uint8_t* table = curve->table;
  int previous = -1;
  for (int i = 0; i < samples; ++i) {
    // Points of equal x give a single sample, which would divide 0 by 0; it is taken at t1, the
    // first point. The next segment, or the closing fill in BuildCurveTable, then overwrites that
    // entry with the later point's y.
    const double t = samples == 1 ? t1 : t1 + (t2 - t1) * i / (samples - 1);
    double xy[2];
    for (int k = 0; k < 2; ++k) {
      const double v0 = k ? p0.y : p0.x, v1 = k ? p1.y : p1.x, v2 = k ? p2.y : p2.x, v3 = k ? p3.y : p3.x;
      // Repeated interpolation over the four points gives a Catmull-Rom spline that passes through
      // p1 at t1 and p2 at t2; p0 and p3 only shape the tangents.
      const double a1 = Lerp(v0, v1, t0, t1, t), a2 = Lerp(v1, v2, t1, t2, t), a3 = Lerp(v2, v3, t2, t3, t);
      const double b1 = Lerp(a1, a2, t0, t2, t), b2 = Lerp(a2, a3, t1, t3, t);
      xy[k] = Lerp(b1, b2, t1, t2, t);
    }
    const int x = RoundSample(xy[0]);
    const int y = RoundSample(xy[1]);
    // The samples are even in t, not in x, so neighbours may land on the same entry, which is then
    // averaged, or leave entries between them.
    if (x == previous) {
      table[x] = uint8_t((y + table[x]) / 2);
    } else {
      table[x] = uint8_t(y);
      if (previous >= 0) {
        // Skipped entries get the mean of both ends: with 40 at 10 and 50 at 13, entries 11 and 12
        // become 45.
        const int fill = (table[previous] + table[x]) >> 1;
        const int lo = previous < x ? previous : x, hi = previous < x ? x : previous;
        for (int j = lo + 1; j < hi; ++j) table[j] = uint8_t(fill);
      }
    }
    previous = x;
  }
}

void BuildCurveTable(ANColorCurve* curve) {
  const std::vector<ANCurvePoint>& p = curve->points;
  const size_t n = p.size();
  // One point defines no segment, so the table stays as it was.
  if (n < 2) return;
  // The end segments lack an outer neighbour, so one is mirrored from the inner point: (0,0) and
  // (255,255) give (-255,-255) before and (510,510) after. These lie outside the byte range and
  // serve only as spline inputs.
  const ANCurvePoint before{2 * p[0].x - p[1].x, 2 * p[0].y - p[1].y};
  const ANCurvePoint after{2 * p[n - 1].x - p[n - 2].x, 2 * p[n - 1].y - p[n - 2].y};
  for (size_t i = 0; i + 1 < n; ++i)
    DrawCurveSegment(i == 0 ? before : p[i - 1], p[i], curve, p[i + 1], i + 2 < n ? p[i + 2] : after);
  const uint8_t first = uint8_t(ClampToneByte(p[0].y)), last = uint8_t(ClampToneByte(p[n - 1].y));
  // Outside the points the curve is flat: a first point at (20,30) puts 30 in entries 0 to 19.
  for (int x = 0; x < p[0].x; ++x) curve->table[x] = first;
  for (int x = p[n - 1].x; x < 256; ++x) curve->table[x] = last;
}

ANColorCurvesSettings::ANColorCurvesSettings() : ANEffectSettings(AN_FX_COLOR_CURVES) {}

ANColorCurvesSettings::ANColorCurvesSettings(const ANColorCurvesSettings& other) : ANEffectSettings(other.kind) {
  for (int c = 0; c < 4; ++c) curves[c] = other.curves[c];
}

bool ANColorCurvesSettings::Equals(const ANParamNode* other) const {
  const ANColorCurvesSettings* o = dynamic_cast<const ANColorCurvesSettings*>(other);
  if (!o || o->kind != kind) return false;
  for (int c = 0; c < 4; ++c)
    if (!curves[c].SameAs(o->curves[c])) return false;
  return true;
}

bool ANColorCurvesSettings::WriteText(LStringA* text) const {
  if (!text->Assign("")) return false;
  for (int c = 0; c < 4; ++c) {
    const char* name = kChannelNames[c];
    const ANColorCurve& curve = curves[c];
    // A default first curve writes rgbcount=2&rgbx0=0&rgby0=0&rgbx1=255&rgby1=255, and the other
    // three follow under their own prefixes.
    text->AppendFormat(c == 0 ? "%scount=%d" : "&%scount=%d", name, int(curve.points.size()));
    for (size_t i = 0; i < curve.points.size(); ++i)
      text->AppendFormat("&%sx%d=%d&%sy%d=%d", name, int(i), int(curve.points[i].x), name, int(i),
                         int(curve.points[i].y));
  }
  return true;
}

void ANColorCurvesSettings::ParseText(const char* text) {
  // All curves are cleared first, so a channel the text does not mention ends with no points and
  // an identity table.
  for (ANColorCurve& curve : curves) curve.Reset();
  if (!text) text = "";
  LStringMapA map;
  ParseParamStringA(&map, text);
  // Every point of a real text has entries of its own, so no count can name
  // more points than the text has entries; a larger count is damage.
  int entries = 1;
  for (const char* c = text; *c; ++c)
    if (*c == '&') ++entries;
  char name[32];
  for (int c = 0; c < 4; ++c) {
    FormatStringA(sizeof(name), name, "%scount", kChannelNames[c]);
    int count = map.GetInt(name, 0);
    // A text with 8 separators has 9 entries, so a count of 1000000 is cut to 9. A negative count
    // simply skips the loop.
    if (count > entries) count = entries;
    std::vector<ANCurvePoint>& points = curves[c].points;
    for (int i = 0; i < count; ++i) {
      FormatStringA(sizeof(name), name, "%sx%d", kChannelNames[c], i);
      const int x = map.GetInt(name, 0);
      FormatStringA(sizeof(name), name, "%sy%d", kChannelNames[c], i);
      const int y = map.GetInt(name, 0);
      points.push_back({ClampToneByte(x), ClampToneByte(y)});
    }
    // A stable sort keeps points of equal x in the order they came, as
    // adding them one by one does; the table depends on the final points
    // alone, so one build gives what a build after every point gives.
    std::stable_sort(points.begin(), points.end(),
                     [](const ANCurvePoint& a, const ANCurvePoint& b) { return a.x < b.x; });
    BuildCurveTable(&curves[c]);
  }
}

// Copies from this object into other, and the time is ignored because the curves have no keys.
// Another type, null or the object itself is left alone.
void ANColorCurvesSettings::CopyStaticFields(ANParamNode* other, double) {
  ANColorCurvesSettings* o = dynamic_cast<ANColorCurvesSettings*>(other);
  if (!o || o == this) return;
  for (int c = 0; c < 4; ++c) o->curves[c] = curves[c];
}

bool ANColorCurvesSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                              const LImageInfo& format) const {
  return MakeEffectVideoFilter(*this, out, upstream, format);
}

// Only Color Curves is made here; null stands for any other id and for a failed allocation.
ANParamNode* CreateToneEffectSettings(int32_t effectId) {
  if (effectId == AN_FX_COLOR_CURVES) return new (std::nothrow) ANColorCurvesSettings();
  return nullptr;
}
