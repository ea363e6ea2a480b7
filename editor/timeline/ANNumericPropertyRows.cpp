/*
 * Shows the numeric properties of an object as text labels that can be typed into or dragged.
 * Refresh formats the value at the object's time, BeginEdit fills the request for an edit box, and
 * ApplyText and ApplyDrag work out a new value and hand it to a Change...Parameter function only
 * if it differs. The flag passed there is false for typing and true for a drag. The opacity, sound
 * and effect rows share the flow of the number row and replace its formatting or conversion steps.
 */
#include "ANNumericPropertyRows.h"

#include <cmath>
#include <cstdio>

#include "ANPropertyEdits.h"
#include "ANPropertyOwnerRow.h"
#include "ANPropertyValues.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// Every edit box of a number is 20 dialog units wide.
int EditWidth(const ANPropertyOwnerRow* owner) { return owner->Metrics().DlgX(20); }

void FillRequest(ANValueEditRequest* request, const wchar_t* text, double minimum, double maximum, int width) {
  // wcsncpy writes no terminator when the text has 63 or more characters, so the last one is set
  // by hand. The buffer must hold at least 64.
  wcsncpy(request->text, text, 63);
  request->text[63] = 0;
  request->minimum = minimum;
  request->maximum = maximum;
  request->width = width;
}

}  // namespace

// Points.

ANPointPropertyRow::ANPointPropertyRow(ANPropertyOwnerRow* owner, ANPropertyPoint* property, const wchar_t* caption)
    : ANPropertyRow(owner, property, caption, 3, 0), point_(property) {
  // Placeholders until the first Refresh puts in the real values.
  SetLabelText(0, L"0.0");
  SetLabelText(1, L"0.0");
}

void ANPointPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  const ANTimelineRowMetrics& m = owner_->Metrics();
  // The second label is placed from the right edge of the first, so the base layout has to run
  // before this.
  PlaceLabel(1, labels_[0].box.right + m.DlgX(4) + m.X(1.75), labels_[0].box.top);
}

bool ANPointPropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  const ANPoint v = point_->ValueAt(ObjectTime());
  wchar_t text[48];
  FormatOneDecimal(v.x * point_->factor, text, 48);
  bool changed = SetLabelText(0, text);
  FormatOneDecimal(v.y * point_->factor, text, 48);
  // The |= makes sure the second label is set even when the first has already changed; a
  // short-circuiting || would skip it.
  changed |= SetLabelText(1, text);
  return changed;
}

bool ANPointPropertyRow::BeginEdit(int id, ANValueEditRequest* request) {
  if (!FindLabel(id)) return false;
  const ANPoint v = point_->ValueAt(ObjectTime());
  wchar_t text[48];
  FormatOneDecimal((id == labels_[0].id ? v.x : v.y) * point_->factor, text, 48);
  // Text and limits are both in display units, the stored value times the factor. With a factor of
  // 100, a stored 0.5 is edited as 50.0 and a range of 0..1 becomes 0..100.
  FillRequest(request, text, point_->minimum * point_->factor, point_->maximum * point_->factor, EditWidth(owner_));
  return true;
}

bool ANPointPropertyRow::ApplyText(int id, const wchar_t* text) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const ANPoint v = point_->ValueAt(t);
  const bool x = id == labels_[0].id;
  // The number parser also gets the component's present value in display units. The helper takes
  // the whole point, since the edit changes one component but stores both.
  const ANPoint p = TypedPointComponent(v, x, ParseEditNumber(text, (x ? v.x : v.y) * point_->factor),
                                        point_->factor, point_->minimum, point_->maximum);
  // An unchanged point is not passed on, so confirming the box without a change makes no edit.
  if (!p.Equals(v)) ChangePointParameter(*owner_, false, t, p, point_);
  return true;
}

bool ANPointPropertyRow::ApplyDrag(int id, int pixels) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  // The value is read anew on each call, so the pixels count from the present value and not from
  // the one at the press.
  const ANPoint v = point_->ValueAt(t);
  const ANPoint p =
      DraggedPointComponent(v, id == labels_[0].id, pixels, point_->factor, point_->minimum, point_->maximum);
  if (!p.Equals(v)) ChangePointParameter(*owner_, true, t, p, point_);
  return true;
}

// Scale.

ANScalePropertyRow::ANScalePropertyRow(ANPropertyOwnerRow* owner, ANPropertyPoint* property, ANTransform* transform)
    : ANPropertyRow(owner, property, L"Scale", 4, 0), scale_(property), transform_(transform), constrain_(0, 595, 594) {
  // The row has just two value labels; the proportions button is a toggle of its own, placed,
  // painted and hit-tested separately.
  labelCount_ = 2;
  SetLabelText(0, L"100.0%");
  SetLabelText(1, L"100.0%");
}

void ANScalePropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  const ANTimelineRowMetrics& m = owner_->Metrics();
  // The caption is as wide as its text; the toggle follows it.
  captionBox_.right = captionBox_.left + owner_->TextWidth(caption_) + m.DlgX(4);
  // The caption box ends one DlgX(4) after the text and the toggle starts one further on. With a
  // text 30 wide and DlgX(4) = 6, the box ends at 36 and the toggle starts at 42 from the
  // caption's left.
  constrain_.Place(captionBox_.left + owner_->TextWidth(caption_) + 2 * m.DlgX(4), y + 1 + m.Y(0.2),
                   int(m.Y(1.3714286)), m.Y(0.6));
  PlaceLabel(1, labels_[0].box.right + m.DlgX(4), labels_[0].box.top);
}

void ANScalePropertyRow::Paint(HDC dc) {
  ANPropertyRow::Paint(dc);
  constrain_.Paint(dc);
}

bool ANScalePropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  const ANPoint v = scale_->ValueAt(ObjectTime());
  wchar_t text[48];
  FormatScalePercent(v.x, text, 48);
  bool changed = SetLabelText(0, text);
  FormatScalePercent(v.y, text, 48);
  changed |= SetLabelText(1, text);
  // Without a transform the constraint counts as off, and OnClick ignores the toggle.
  const bool on = transform_ && transform_->constrain;
  constrain_.SetState(on ? 1 : 0);
  constrain_.SetTip(on ? L"Click to disable constrained proportions so that width and height may be scaled "
                         L"independently"
                       : L"Click to enable constrained proportions");
  return changed;
}

bool ANScalePropertyRow::BeginEdit(int id, ANValueEditRequest* request) {
  if (!FindLabel(id)) return false;
  const ANPoint v = scale_->ValueAt(ObjectTime());
  wchar_t text[48];
  // Scale is stored as a ratio and edited in percent, so 1.25 appears as 125.0 and the limits are
  // multiplied by 100 as well.
  FormatOneDecimal((id == labels_[0].id ? v.x : v.y) * 100, text, 48);
  FillRequest(request, text, scale_->minimum * 100, scale_->maximum * 100, EditWidth(owner_));
  return true;
}

// The common end of typing and dragging: it compares with the value at the current time and starts
// an edit only when the point differs.
void ANScalePropertyRow::Apply(const ANPoint& p, bool drag) {
  const double t = ObjectTime();
  if (!p.Equals(scale_->ValueAt(t))) ChangePointParameter(*owner_, drag, t, p, scale_);
}

bool ANScalePropertyRow::ApplyText(int id, const wchar_t* text) {
  if (!FindLabel(id)) return false;
  const ANPoint v = scale_->ValueAt(ObjectTime());
  const bool x = id == labels_[0].id;
  // The constraint goes to the helper together with the full point, because a constrained edit
  // concerns both components.
  Apply(TypedScaleComponent(v, x, ParseEditNumber(text, (x ? v.x : v.y) * 100), transform_ && transform_->constrain,
                            scale_->minimum, scale_->maximum),
        false);
  return true;
}

bool ANScalePropertyRow::ApplyDrag(int id, int pixels) {
  if (!FindLabel(id)) return false;
  const ANPoint v = scale_->ValueAt(ObjectTime());
  Apply(DraggedScaleComponent(v, id == labels_[0].id, pixels, transform_ && transform_->constrain, scale_->minimum,
                              scale_->maximum),
        true);
  return true;
}

bool ANScalePropertyRow::OnClick(int x, int y) {
  if (!constrain_.Contains(x, y) || !transform_) return false;
  // The undo step is sent before the flag flips. Refresh then brings the toggle's picture and tip
  // in line with the flag before the row is repainted.
  owner_->NotifyEdit(5001, reinterpret_cast<WPARAM>(L"Toggle constrain proportions"), 0);
  transform_->constrain = transform_->constrain ? 0 : 1;
  Refresh();
  owner_->Repaint();
  return true;
}

// Rotation.

ANRotationPropertyRow::ANRotationPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property)
    : ANPropertyRow(owner, property, L"Rotation", 3, 0), rotation_(property) {
  SetLabelText(0, L"0x");
  SetLabelText(1, L"+0.0\u00b0");
}

bool ANRotationPropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  const double v = rotation_->ValueAt(ObjectTime());
  wchar_t text[48];
  FormatRotationTurns(v, text, 48);
  // One angle is spread over two labels, whole turns and the remaining degrees: 800 degrees with
  // two turns leaves 800 - 720 = 80.
  bool changed = SetLabelText(0, text);
  FormatRotationDegrees(v, text, 48);
  changed |= SetLabelText(1, text);
  return changed;
}

bool ANRotationPropertyRow::BeginEdit(int id, ANValueEditRequest* request) {
  if (!FindLabel(id)) return false;
  const double v = rotation_->ValueAt(ObjectTime());
  const int n = RotationTurns(v);
  wchar_t text[48];
  if (id == labels_[0].id) {
    swprintf(text, 48, L"%d", n);
    // The turns box allows only whole turns that fit into the maximum, the same number in both
    // directions. A maximum of 1000 degrees gives 2.77, cut to 2, so the box accepts -2..2.
    const double turns = std::trunc(rotation_->maximum / 360);
    FillRequest(request, text, -turns, turns, owner_->Metrics().Y(1.3));
  } else {
    FormatOneDecimal(v - n * 360.0, text, 48);
    FillRequest(request, text, rotation_->minimum, rotation_->maximum, EditWidth(owner_));
  }
  return true;
}

bool ANRotationPropertyRow::ApplyText(int id, const wchar_t* text) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const double v = rotation_->ValueAt(t);
  const bool turns = id == labels_[0].id;
  // The parser gets the part this label shows, not the whole angle. TypedRotation receives the old
  // angle too, so that it can join the typed part with the other one.
  const double shown = turns ? RotationTurns(v) : v - RotationTurns(v) * 360.0;
  const double r = TypedRotation(v, turns, ParseEditNumber(text, shown), rotation_->minimum, rotation_->maximum);
  // Angles pass through multiplications and subtractions, so they are compared with a tolerance
  // and not bit by bit.
  if (!NearlyEqualDouble(r, v)) ChangeNumberParameter(*owner_, false, t, r, rotation_);
  return true;
}

bool ANRotationPropertyRow::ApplyDrag(int id, int pixels) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const double v = rotation_->ValueAt(t);
  const double r = DraggedRotation(v, id == labels_[0].id, pixels, rotation_->minimum, rotation_->maximum);
  if (!NearlyEqualDouble(r, v)) ChangeNumberParameter(*owner_, true, t, r, rotation_);
  return true;
}

// Numbers.

ANNumberPropertyRow::ANNumberPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property,
                                         const wchar_t* caption)
    : ANPropertyRow(owner, property, caption, 2, 0), number_(property) {
  SetLabelText(0, L"0.0");
}

void ANNumberPropertyRow::FormatValue(double v, wchar_t* out, size_t size) const {
  FormatOneDecimal(v * number_->factor, out, size);
}

// The label and the edit box have separate formatters, because some rows show a unit that must not
// be in the box. Plain numbers use the same text for both.
void ANNumberPropertyRow::FormatEdit(double v, wchar_t* out, size_t size) const { FormatValue(v, out, size); }

void ANNumberPropertyRow::EditLimits(double* minimum, double* maximum) const {
  *minimum = number_->minimum * number_->factor;
  *maximum = number_->maximum * number_->factor;
}

double ANNumberPropertyRow::Typed(double v, double typed) const { return TypedNumber(v, typed, number_->factor); }

double ANNumberPropertyRow::Dragged(double v, int pixels) const {
  return DraggedNumber(v, pixels, number_->factor, number_->minimum, number_->maximum);
}

void ANNumberPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  // An offset of 0 keeps the base layout. Otherwise the value moves right and the caption gets the
  // space up to DlgX(4) before it; the max keeps the caption box from turning inside out when the
  // column is narrow.
  if (const int offset = ValueOffset()) {
    PlaceLabel(0, ValueColumn() + offset, labels_[0].box.top);
    captionBox_.right = std::max(int(captionBox_.left), ValueColumn() + offset - owner_->Metrics().DlgX(4));
  }
}

bool ANNumberPropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  wchar_t text[48];
  FormatValue(number_->ValueAt(ObjectTime()), text, 48);
  return SetLabelText(0, text);
}

bool ANNumberPropertyRow::BeginEdit(int id, ANValueEditRequest* request) {
  if (!FindLabel(id)) return false;
  wchar_t text[48];
  FormatEdit(number_->ValueAt(ObjectTime()), text, 48);
  double minimum = 0, maximum = 0;
  EditLimits(&minimum, &maximum);
  FillRequest(request, text, minimum, maximum, EditWidth(owner_));
  return true;
}

bool ANNumberPropertyRow::ApplyText(int id, const wchar_t* text) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const double v = number_->ValueAt(t);
  wchar_t shown[48];
  FormatEdit(v, shown, 48);
  // The present value is taken from the text as the box shows it, so it carries the same rounding.
  // An opacity of 0.456 is shown as 46, and 46 is what the parser gets, not 45.6.
  const double n = Typed(v, ParseEditNumber(text, ParseEditNumber(shown, 0)));
  if (!NearlyEqualDouble(n, v)) ChangeNumberParameter(*owner_, false, t, n, number_);
  return true;
}

bool ANNumberPropertyRow::ApplyDrag(int id, int pixels) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const double v = number_->ValueAt(t);
  const double n = Dragged(v, pixels);
  if (!NearlyEqualDouble(n, v)) ChangeNumberParameter(*owner_, true, t, n, number_);
  return true;
}

ANOpacityPropertyRow::ANOpacityPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property)
    : ANNumberPropertyRow(owner, property, L"Opacity") {
  SetLabelText(0, L"100%");
}

void ANOpacityPropertyRow::FormatValue(double v, wchar_t* out, size_t size) const {
  FormatOpacityPercent(v, out, size);
}

void ANOpacityPropertyRow::FormatEdit(double v, wchar_t* out, size_t size) const {
  // No percent sign, as this text goes into the edit box: a stored 0.5 becomes 50.
  swprintf(out, size, L"%.0lf", v * 100);
}

// The box works in percent, so the limits are fixed here and do not depend on the property's range
// or factor.
void ANOpacityPropertyRow::EditLimits(double* minimum, double* maximum) const {
  *minimum = 0;
  *maximum = 100;
}

double ANOpacityPropertyRow::Typed(double v, double typed) const { return TypedOpacity(v, typed); }
double ANOpacityPropertyRow::Dragged(double v, int pixels) const { return DraggedOpacity(v, pixels); }

ANSoundVolumePropertyRow::ANSoundVolumePropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property)
    : ANNumberPropertyRow(owner, property, L"Sound") {
  SetLabelText(0, L"+0.00dB");
}

void ANSoundVolumePropertyRow::FormatValue(double v, wchar_t* out, size_t size) const { FormatVolumeDb(v, out, size); }

void ANSoundVolumePropertyRow::FormatEdit(double v, wchar_t* out, size_t size) const {
  // Two decimals without the dB unit of the label, so -3.5 is edited as -3.50.
  swprintf(out, size, L"%.2lf", v);
}

ANEffectNumberPropertyRow::ANEffectNumberPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property,
                                                     const wchar_t* caption)
    : ANNumberPropertyRow(owner, property, caption) {}

// The key buttons depend on the flag of the property; a row without a property has none.
bool ANEffectNumberPropertyRow::HasKeyButtons() const { return number_ && number_->flag != 0; }

void ANEffectNumberPropertyRow::FormatValue(double v, wchar_t* out, size_t size) const {
  FormatEffectNumber(v, number_->minimum, number_->maximum, out, size);
}

// The factor of 1 means that a typed number is in the same unit as the stored one.
double ANEffectNumberPropertyRow::Typed(double v, double typed) const { return TypedNumber(v, typed, 1); }

double ANEffectNumberPropertyRow::Dragged(double v, int pixels) const {
  return DraggedEffectNumber(v, pixels, number_->minimum, number_->maximum);
}

// Read by the number row's Layout, which moves the value this far to the right of the value
// column.
int ANEffectNumberPropertyRow::ValueOffset() const { return owner_->Metrics().DlgX(32); }

// Integer parameters.

ANIntegerParamPropertyRow::ANIntegerParamPropertyRow(ANPropertyOwnerRow* owner, ANPropertyParam* property,
                                                     const wchar_t* caption)
    : ANPropertyRow(owner, property, caption, 2, 1), param_(property) {
  SetLabelText(0, L"0");
}

void ANIntegerParamPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  // The caption box shrinks to its text and the value sits 32 dialog units past the value column,
  // in line with the effect number rows.
  captionBox_.right = captionBox_.left + owner_->TextWidth(caption_) + 2;
  PlaceLabel(0, ValueColumn() + owner_->Metrics().DlgX(32), labels_[0].box.top);
}

bool ANIntegerParamPropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  wchar_t text[48];
  swprintf(text, 48, L"%d", int(param_->ValueAt(ObjectTime())));
  return SetLabelText(0, text);
}

bool ANIntegerParamPropertyRow::BeginEdit(int id, ANValueEditRequest* request) {
  if (!FindLabel(id)) return false;
  wchar_t text[48];
  swprintf(text, 48, L"%d", int(param_->ValueAt(ObjectTime())));
  FillRequest(request, text, param_->minimum, param_->maximum, EditWidth(owner_));
  return true;
}

bool ANIntegerParamPropertyRow::ApplyText(int id, const wchar_t* text) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const int v = param_->ValueAt(t);
  // The old value serves both as the parser's present value and as the input of the conversion.
  // The results are integers, so an exact comparison is enough to detect a change.
  const int d = TypedInteger(v, ParseEditNumber(text, v));
  if (d != v) ChangeIntegerParameter(*owner_, false, t, d, param_);
  return true;
}

bool ANIntegerParamPropertyRow::ApplyDrag(int id, int pixels) {
  if (!FindLabel(id)) return false;
  const double t = ObjectTime();
  const int v = param_->ValueAt(t);
  // The property's range goes into the conversion here, and a drag too short to change the integer
  // starts no edit.
  const int d = DraggedInteger(v, pixels, param_->minimum, param_->maximum);
  if (d != v) ChangeIntegerParameter(*owner_, true, t, d, param_);
  return true;
}
