// The curve editor: the view the timeline panel shows in place of its key
// tracks. It draws the composition's current property of one object as
// value against time on the ruler's time axis (number, point, colour and
// integer parameter tracks; a message for text, path and gradient
// properties), and edits it with the mouse: a click selects a key (Shift
// adds) or adds one on empty graph, a drag moves the selected keys in time
// and value or one control point, the right button opens the key menu.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ANKeyMenuContext.h"
#include "model/ANKey.h"
#include "model/ANValueTypes.h"
#include "ui/draw/LCustomWindow.h"

class ANComposition;
class ANObject;
class ANProperty;
class ANTimelineRuler;
class LTimeRuler;

// The value components the curve editor draws of a value type: x and y of a
// point, red, green and blue of a colour, the one number otherwise.
template <class V>
struct ANCurveComponents;
template <>
struct ANCurveComponents<double> {
  static constexpr int kCount = 1;
  static double Get(const double& v, int) { return v; }
  static void Set(double* v, int, double x) { *v = x; }
};
template <>
struct ANCurveComponents<int32_t> {
  static constexpr int kCount = 1;
  static double Get(const int32_t& v, int) { return v; }
  static void Set(int32_t* v, int, double x) { *v = int32_t(x); }
};
template <>
struct ANCurveComponents<ANPoint> {
  static constexpr int kCount = 2;
  static double Get(const ANPoint& v, int c) { return c ? v.y : v.x; }
  static void Set(ANPoint* v, int c, double x) { (c ? v->y : v->x) = x; }
};
template <>
struct ANCurveComponents<ANColor> {
  static constexpr int kCount = 3;
  static double Get(const ANColor& v, int c) { return c == 0 ? v.red : c == 1 ? v.green : v.blue; }
  static void Set(ANColor* v, int c, double x) { (c == 0 ? v->red : c == 1 ? v->green : v->blue) = x; }
};

// The value axis of a track: from the value at time 0 widened by every key
// value and both handle ends of every key; an empty span becomes 1 wide
// about the value, a span under 0.0001 is widened to it, then 10 % of the
// span is added on each side.
struct ANCurveRange {
  double minimum = 0;
  double maximum = 0;
};
// The last three steps, on the range of the values.
ANCurveRange FinishCurveRange(ANCurveRange range);
template <class V>
ANCurveRange CurveValueRange(const ANKeyTrack<V>& track) {
  using C = ANCurveComponents<V>;
  const V start = track.ValueAt(0);
  ANCurveRange r{C::Get(start, 0), C::Get(start, 0)};
  auto widen = [&](double v) {
    if (v < r.minimum) r.minimum = v;
    if (v > r.maximum) r.maximum = v;
  };
  for (int c = 1; c < C::kCount; ++c) widen(C::Get(start, c));
  for (const ANKey<V>* k = track.keys; k; k = k->next)
    for (int c = 0; c < C::kCount; ++c) {
      const double v = C::Get(k->value, c);
      widen(v);
      widen(v + C::Get(k->prevHandleValue, c));
      widen(v + C::Get(k->nextHandleValue, c));
    }
  return FinishCurveRange(r);
}

// The value grid of a window height over a span: the step, 0 when the
// height leaves no room for a line (30 pixels a line).
double CurveGridStep(double span, int height);
// A grid label: "%lf" without trailing zeros and then without a trailing
// point (the first character always stays).
void FormatCurveLabel(double value, wchar_t* text64);

// The curve editor's coordinates: the ruler's time axis shifted by the left
// margin, and the value range over the window's height.
struct ANCurveMapping {
  const LTimeRuler* ruler = nullptr;
  int margin = 0;
  int height = 0;
  double minimum = 0;
  double maximum = 1;

  // The ruler's x of the time rounded half away from zero, plus the margin.
  double TimeToScreenX(double t) const;
  // height - height x (v - minimum) / span, rounded half away from zero.
  int ValueToY(double v) const;
  // The ruler's time at x - margin, and the value at y; (0, 0) for a window
  // of height 0.
  void ScreenToGraph(int x, int y, double* t, double* v) const;
};

// A mark is hit when the squared distance from the click to its centre
// (rounded half away from zero) is under 9 pixels.
bool IsCurveMarkHit(int x, int y, double markX, double markY);

// A control point dragged by (dt, dv) from (h, u) as it was at the press, on
// a key of value v, in the property's range: its time offset h + dt, its end
// clamped into the range; with Shift a handle within 10 pixels of flat (in
// time or in value) snaps flat. Answers the new time and value offsets.
struct ANControlPointMove {
  double timeOffset;
  double valueOffset;
};
ANControlPointMove MoveControlPoint(double h, double u, double dt, double dv, double v, double minimum, double maximum,
                                    bool shift, const ANCurveMapping& mapping);


class ANCurveEditor : public LBufferedCustomWindowGdi {
 public:
  enum : UINT { kControlId = 304 };

  explicit ANCurveEditor(ANTimelineRuler* ruler);
  ~ANCurveEditor() override;

  // The composition to show (null empties the editor): its edit target when
  // an edit mode of the low five bits is on, else its first selected
  // object, with the composition's current property. The key menu goes.
  void SetSource(ANComposition* composition);
  ANComposition* Composition() const { return composition_; }
  ANObject* Object() const { return object_; }
  ANProperty* Property() const { return property_; }
  const ANCurveRange& Range() const { return range_; }
  // The object's span and the shown property's key times (composition time).
  void CollectSnapTimes(std::vector<int32_t>* times) const;
  int GetLeftMargin() const;
  ANCurveMapping Mapping() const;
  bool IsDragging() const { return !keyDrag_.empty() || handleDrag_.key != nullptr; }

  // The mouse, also for tests that drive the editor without a window.
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  // A menu command: to the key menu's context, then 5006 posted.
  bool RunKeyCommand(UINT id);
  // Shift as the editor reads it (tests set it).
  void SetShiftOverride(int shift) { shiftOverride_ = shift; }
  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  // The value axis from the shown track, unless a drag runs (the axis
  // stays still under the mouse).
  void UpdateRange();
  // Where the notifications go (tests); unset, to the parent window.
  ANKeyNotify notify;
  // Where the shown track's marks lie (client pixels), for the log of the
  // checks.
  void LogMarks();

  void DrawBuffered(LGdiDrawContext* context) override;

 private:
  struct KeyDrag {
    ANKeyBase* key;
    std::shared_ptr<void> snapshot;  // the whole key as it was at the press
  };
  struct HandleDrag {
    ANKeyBase* key = nullptr;
    bool next = false;
    double time = 0;  // the control point at the press
    double value[3] = {0, 0, 0};
  };

  bool ShiftHeld() const;
  void Send(UINT code, WPARAM wParam, LPARAM lParam);
  void RecordStep(const wchar_t* name) { Send(5001, reinterpret_cast<WPARAM>(name), 0); }
  template <class Prop>
  bool HitTestKeys(Prop* property, int x, int y);
  template <class Prop>
  void AddKeyAt(Prop* property, int x);
  template <class Prop>
  void OpenKeyMenu(Prop* property, int x, int y);
  template <class Prop>
  void DragKeys(Prop* property, double dt, double dv);
  template <class Prop>
  void DragHandle(Prop* property, double dt, double dv);
  template <class Prop>
  void PaintGraph(HDC dc, Prop* property);
  void PaintValueGrid(HDC dc);
  void PaintMessage(HDC dc, const wchar_t* text);
  bool IsConstrainedScale() const;

  ANTimelineRuler* ruler_;
  ANCurveRange range_{1.7976931348623157e308, -1.7976931348623157e308};
  ANComposition* composition_ = nullptr;
  ANObject* object_ = nullptr;
  ANProperty* property_ = nullptr;
  int component_ = 0;
  bool stepRecorded_ = false;
  POINT press_ = {0, 0};
  std::vector<KeyDrag> keyDrag_;
  HandleDrag handleDrag_;
  std::unique_ptr<ANKeyMenuContext> keyMenu_;
  int shiftOverride_ = -1;
};
