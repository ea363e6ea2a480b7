// The settings of Color Curves: four user-drawn curves (all channels, red,
// green, blue), each a list of control points and the 256-entry table the
// points give.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/ANEffectSettings.h"

struct ANCurvePoint {
  int32_t x;
  int32_t y;
};

// A curve: points in 0..255, sorted by x (a new point goes after every
// point whose x is lower than or equal to its own), and the lookup table
// computed from them. A new curve has (0, 0), (255, 255) and the identity.
class ANColorCurve {
 public:
  ANColorCurve();

  // The identity table and no points.
  void Reset();
  // Adds the point (both limited to 0..255) and recomputes the table.
  void AddPoint(int32_t x, int32_t y);
  // The same points in the same order.
  bool SameAs(const ANColorCurve& other) const;
  // The points (0, 0) and (255, 255).
  bool IsDefault() const;

  uint8_t table[256];
  std::vector<ANCurvePoint> points;
};

// Recomputes the table from the points: with two or more, a centripetal
// Catmull-Rom curve through them (end points mirrored to give the first and
// last segment a neighbour), flat before the first and after the last point.
// Fewer than two points leave the table as it is.
void BuildCurveTable(ANColorCurve* curve);
// Draws the curve between p1 and p2 (p0 and p3 the neighbours) into the
// table: x2 - x1 + 1 samples, each rounded and limited to 0..255; nothing
// when x2 < x1.
void DrawCurveSegment(const ANCurvePoint& p0, const ANCurvePoint& p1, ANColorCurve* curve, const ANCurvePoint& p2,
                      const ANCurvePoint& p3);

class ANColorCurvesSettings : public ANEffectSettings {
 public:
  ANColorCurvesSettings();
  // Copies the curves; the copy has no holders and no next node.
  ANColorCurvesSettings(const ANColorCurvesSettings& other);
  ANColorCurvesSettings& operator=(const ANColorCurvesSettings&) = delete;

  // Same kind and every curve with the same points in order.
  bool Equals(const ANParamNode* other) const override;
  bool IsTimeVarying() const override { return false; }
  bool WriteText(LStringA* text) const override;
  // Every curve is reset, then takes the points the text lists. A channel's
  // count is bounded by the number of entries the text holds.
  void ParseText(const char* text) override;
  // Copies the four curves into other (a Color Curves settings object).
  void CopyStaticFields(ANParamNode* other, double t) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // In the order of the text: all channels, red, green, blue.
  ANColorCurve curves[4];
};

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateToneEffectSettings(int32_t effectId);
