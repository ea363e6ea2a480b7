/*
 * Timeline rows for colours and gradients, each with a swatch and a remove button, and plainer
 * rows for paths and texts. Layout places the boxes that Paint draws and OnClick tests, so it has
 * to run before both. A swatch click reads the value at the object's time, opens the colour picker
 * or the fill dialog and, unless that was cancelled, writes the result to the property. The fill
 * kind is kept on the object, not in a row, and decides whether the colour row or the gradient row
 * of a fill is visible.
 */
#include "ANSwatchPropertyRows.h"

#include <algorithm>

#include "ANPropertyEdits.h"
#include "ANPropertyOwnerRow.h"
#include "ANTimelineRuler.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

namespace {

// Null until SetTimelineFillDialog is called; until then a click on a fill swatch changes nothing.
ANTimelineFillDialog g_fillDialog = nullptr;

// RunFillFor acts on these three kinds only; another kind coming back from the dialog changes
// nothing.
constexpr int32_t kFillSolid = 0, kFillGradient = 1, kFillNone = 3;
constexpr int32_t kEditFill = 16;

// The fill kind of a shape or a text; -1 for other objects.
int32_t FillKindOf(ANObject* o) {
  if (!o) return -1;
  if (o->type == AN_TYPE_OBJECT_SHAPE) return static_cast<ANObjectShape*>(o)->fillKind;
  if (o->type == AN_TYPE_OBJECT_TEXT) return static_cast<ANObjectText*>(o)->fillKind;
  return -1;
}

// Objects that are neither shape nor text are left alone, matching the -1 of FillKindOf.
void SetFillKind(ANObject* o, int32_t kind) {
  if (o && o->type == AN_TYPE_OBJECT_SHAPE) static_cast<ANObjectShape*>(o)->fillKind = kind;
  if (o && o->type == AN_TYPE_OBJECT_TEXT) static_cast<ANObjectText*>(o)->fillKind = kind;
}

void SetEditMode(ANPropertyOwnerRow* owner, int32_t mode) {
  if (owner->Composition() && owner->Object()) owner->Composition()->SetEditMode(owner->Object(), mode);
}

// The "Change color" of a swatch that opened the colour picker: a key at t
// on an animated colour, else the static colour.
void StoreChosenColour(ANPropertyOwnerRow* owner, ANPropertyColor* property, double t, const ANColor& colour,
                       int32_t mode) {
  owner->NotifyEdit(5001, reinterpret_cast<WPARAM>(L"Change color"), 0);
  if (property->HasKeys())
    property->SetKey(t, colour);
  else
    property->track.value = colour;
  SetEditMode(owner, mode);
  if (owner->Composition()) owner->Composition()->editProperty = property;
}

void FillSwatch(HDC dc, const RECT& box, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
  FrameRect(dc, &box, HBRUSH(GetStockObject(BLACK_BRUSH)));
}

void PaintGradientSwatch(HDC dc, const RECT& box, const ANGradient& g) {
  const int w = box.right - box.left;
  for (int i = 0; i < w; ++i) {
    // The first column is at 0 and the last at 1; a swatch one pixel wide takes 0 rather than
    // dividing by zero.
    const float at = w > 1 ? float(i) / float(w - 1) : 0;
    // The colour of the stops around the position, mixed linearly.
    const ANGradientColorStop* before = nullptr;
    const ANGradientColorStop* after = nullptr;
    // The whole list is searched, so the stops need not be sorted. Of several stops at one
    // position the later in the list wins.
    for (const ANGradientColorStop* s = g.stops; s; s = s->next) {
      if (s->position <= at && (!before || s->position >= before->position)) before = s;
      if (s->position >= at && (!after || s->position <= after->position)) after = s;
    }
    // Left of the first stop or right of the last, the nearest stop gives the colour on both
    // sides.
    if (!before) before = after;
    if (!after) after = before;
    ANColor c;
    if (before && after) {
      const float span = after->position - before->position;
      // With stops at 0.2 and 0.6 a column at 0.3 gets f = 0.25, a quarter of the way to the
      // second colour. On a stop both sides are the same one, the span is 0 and its own colour is
      // used.
      const double f = span > 0 ? (at - before->position) / span : 0;
      c.red = before->color.red + (after->color.red - before->color.red) * f;
      c.green = before->color.green + (after->color.green - before->color.green) * f;
      c.blue = before->color.blue + (after->color.blue - before->color.blue) * f;
    }
    const RECT column = {box.left + i, box.top, box.left + i + 1, box.bottom};
    HBRUSH brush = CreateSolidBrush(c.ToColorRef());
    FillRect(dc, &column, brush);
    DeleteObject(brush);
  }
  FrameRect(dc, &box, HBRUSH(GetStockObject(BLACK_BRUSH)));
}

void PaintRemoveButton(HDC dc, const RECT& box) {
  // An empty box is how Layout says that the row has no remove button.
  if (box.right <= box.left) return;
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(200, 200, 200));
  HGDIOBJ old = SelectObject(dc, pen);
  // The cross keeps a quarter of the box free on each side, at least 2 pixels: a box 20 wide gets
  // a margin of 5.
  const int m = std::max(2, int(box.right - box.left) / 4);
  MoveToEx(dc, box.left + m, box.top + m, nullptr);
  LineTo(dc, box.right - m, box.bottom - m);
  MoveToEx(dc, box.right - m, box.top + m, nullptr);
  LineTo(dc, box.left + m, box.bottom - m);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Right and bottom are exclusive, so the zero box of an absent button can never be hit.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The fill dialog of a shape or a text and what its answer makes of the
// object: solid (the colour line), gradient (the gradient line) or no fill.
void RunFillFor(ANPropertyOwnerRow* owner, ANPropertyColor* colourLine, ANPropertyGradient* gradientLine) {
  ANObject* o = owner->Object();
  const int32_t kind0 = FillKindOf(o);
  if (kind0 < 0 || !g_fillDialog) return;
  ANPropertyColor* fillColour = o->GetFillColor();
  ANPropertyGradient* fillGradient = o->GetFillGradient();
  // Each row passes only its own line; the other is taken from the object, because the dialog may
  // switch between solid and gradient.
  if (!colourLine) colourLine = fillColour;
  if (!gradientLine) gradientLine = fillGradient;
  if (!colourLine || !gradientLine) return;
  // Property times count from the object's start: a cursor at 1500 on an object starting at 500
  // gives 1000.
  const double t = double((owner->Ruler() ? owner->Ruler()->Cursor() : 0) - o->start);
  // The dialog works on copies, so cancelling it leaves the object as it was.
  int32_t kind = kind0;
  ANColor colour = colourLine->ValueAt(t);
  ANGradient gradient = gradientLine->ValueAt(t);
  if (!g_fillDialog(owner->HostWindow(), &kind, &colour, &gradient)) return;
  // The fill kind is not set here but handed over as a callback, so that it changes as part of the
  // parameter edit.
  auto inside = [&](int32_t k) {
    return [owner, o, k]() {
      SetFillKind(o, k);
      SetEditMode(owner, kEditFill);
    };
  };
  if (kind == kFillGradient) {
    if (owner->Composition()) owner->Composition()->editProperty = gradientLine;
    ChangeGradientParameter(*owner, t, gradient, gradientLine, inside(kFillGradient));
  } else if (kind == kFillSolid || kind == kFillNone) {
    ChangeColorParameter(*owner, false, t, colour, colourLine, inside(kind));
  }
}

// The remove-fill button of a shape's or a text's fill lines: no fill, the
// fill colour current and applied again at t (within the one undo step).
// False for other objects.
bool RemoveFill(ANPropertyOwnerRow* owner, double t) {
  ANObject* o = owner->Object();
  // This check also covers a missing object, so o may be used below.
  if (FillKindOf(o) < 0) return false;
  owner->NotifyEdit(5001, reinterpret_cast<WPARAM>(L"Change an object parameter"), 0);
  SetFillKind(o, kFillNone);
  SetEditMode(owner, kEditFill);
  if (ANPropertyColor* fill = o->GetFillColor()) {
    if (owner->Composition()) owner->Composition()->editProperty = fill;
    ChangeColorParameter(*owner, true, t, fill->track.value, fill);
  }
  owner->NotifyEdit(5006, 0, 0);
  return true;
}

}  // namespace

void SetTimelineFillDialog(ANTimelineFillDialog run) { g_fillDialog = run; }

// For these effect ids the colour row's swatch stands 32 dialog units further right, and the row
// stays visible on an object with a gradient fill.
bool IsAlignedColourEffect(int32_t id) {
  switch (id) {
    case 31: case 32: case 37: case 82: case 92: case 93: case 114: case 115: return true;
    default: return false;
  }
}

// Colours.

ANColorPropertyRow::ANColorPropertyRow(ANPropertyOwnerRow* owner, ANPropertyColor* property, const wchar_t* caption,
                                       Handler handler, bool marksNoFill, bool hasRemoveButton)
    : ANPropertyRow(owner, property, caption, 3, 0),
      color_(property),
      handler_(handler),
      marksNoFill_(marksNoFill),
      hasRemove_(hasRemoveButton) {
  labelCount_ = 0;
  marker_ = marksNoFill_ && hasRemove_ && FillKindOf(owner->Object()) == kFillNone;
}

bool ANColorPropertyRow::HasKeyButtons() const { return color_ && color_->flag != 0; }

bool ANColorPropertyRow::IsHidden() const {
  if (!color_) return true;
  // The outline has its own colour whatever the fill is, so this comes before the test of the fill
  // kind.
  if (handler_ == kOutlineHandler) return false;
  if (IsAlignedColourEffect(owner_->EffectId())) return false;
  return FillKindOf(owner_->Object()) == kFillGradient;
}

void ANColorPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  const ANTimelineRowMetrics& m = owner_->Metrics();
  const int h = m.BaseHeight() - m.DlgY(4) / 2, c = y + (m.BaseHeight() - m.Y(0.9)) / 2;
  const int sx = ValueColumn() + (IsAlignedColourEffect(owner_->EffectId()) ? m.DlgX(32) : 0);
  swatch_ = RECT{sx, c, sx + m.DlgX(16), c + h};
  // The caption ends 4 units before the swatch, but its box never gets a negative width.
  captionBox_.right = std::max(int(captionBox_.left), sx - m.DlgX(4));
  const int effect = owner_->EffectId();
  // The button is a square of the swatch's height. The three effects excluded here get the empty
  // box, which is neither painted nor hit.
  if (hasRemove_ && effect != 31 && effect != 32 && effect != 37)
    remove_ = RECT{swatch_.right + m.DlgX(4), c, swatch_.right + m.DlgX(4) + h, c + h};
  else
    remove_ = RECT{0, 0, 0, 0};
}

bool ANColorPropertyRow::Refresh() {
  ANPropertyRow::Refresh();
  // The gradient row or the fill dialog can change the object's fill kind too, so the mark is read
  // again instead of being kept.
  marker_ = marksNoFill_ && hasRemove_ && FillKindOf(owner_->Object()) == kFillNone;
  return false;
}

void ANColorPropertyRow::Paint(HDC dc) {
  ANPropertyRow::Paint(dc);
  FillSwatch(dc, swatch_, color_->ValueAt(ObjectTime()).ToColorRef());
  if (marker_) {
    // No fill: a red stroke across the swatch.
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(230, 30, 30));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, swatch_.left + 1, swatch_.bottom - 2, nullptr);
    LineTo(dc, swatch_.right - 2, swatch_.top + 1);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  PaintRemoveButton(dc, remove_);
}

// The road depends on the property. An outline colour uses the picker on any object, and so does
// an effect's colour on a shape or text. The object's own fill colour opens the fill dialog, which
// can also change the kind. Images and videos use the picker with ChangeColorParameter, and other
// objects ignore the click. A cancelled picker returns before anything is announced or written.
void ANColorPropertyRow::OnSwatch() {
  ANObject* o = owner_->Object();
  if (!o) return;
  const double t = ObjectTime();
  if (handler_ == kOutlineHandler) {
    ANColor colour = color_->ValueAt(t);
    if (!owner_->PickColour(&colour)) return;
    StoreChosenColour(owner_, color_, t, colour, kEditFill);
    owner_->NotifyEdit(5006, 0, 0);
    return;
  }
  if (o->type == AN_TYPE_OBJECT_SHAPE || o->type == AN_TYPE_OBJECT_TEXT) {
    if (color_ != o->GetFillColor()) {
      // An effect's colour on a shape or a text: the colour picker.
      ANColor colour = color_->ValueAt(t);
      if (!owner_->PickColour(&colour)) return;
      StoreChosenColour(owner_, color_, t, colour, 1);
      owner_->NotifyEdit(5003, reinterpret_cast<WPARAM>(o), 0);
      owner_->NotifyEdit(5006, 0, 0);
      return;
    }
    RunFillFor(owner_, color_, nullptr);
    return;
  }
  if (o->type == AN_TYPE_OBJECT_IMAGE || o->type == AN_TYPE_OBJECT_VIDEO) {
    ANColor colour = color_->ValueAt(t);
    if (!owner_->PickColour(&colour)) return;
    SetEditMode(owner_, 1);
    ChangeColorParameter(*owner_, false, t, colour, color_);
  }
}

bool ANColorPropertyRow::OnClick(int x, int y) {
  // A hidden row may still hold the boxes of an earlier layout, so it must refuse clicks itself.
  if (IsHidden()) return false;
  if (Inside(swatch_, x, y)) {
    OnSwatch();
    return true;
  }
  if (!Inside(remove_, x, y)) return false;
  // The mark is set at once, without waiting for the next Refresh. The click counts as handled
  // even when the object has no fill to remove.
  if (RemoveFill(owner_, ObjectTime())) marker_ = marksNoFill_ && hasRemove_;
  return true;
}

// Gradients.

ANGradientPropertyRow::ANGradientPropertyRow(ANPropertyOwnerRow* owner, ANPropertyGradient* property,
                                             const wchar_t* caption)
    : ANPropertyRow(owner, property, caption, 3, 0), gradient_(property) {
  labelCount_ = 0;
}

bool ANGradientPropertyRow::IsHidden() const {
  if (!gradient_) return true;
  ANObject* o = owner_->Object();
  const int32_t kind = FillKindOf(o);
  // With no fill a shape hides this row, while a text keeps it beside the colour row. Objects
  // without a fill kind show it whenever there is a gradient.
  if (o && o->type == AN_TYPE_OBJECT_SHAPE) return kind == kFillSolid || kind == kFillNone;
  if (o && o->type == AN_TYPE_OBJECT_TEXT) return kind == kFillSolid;
  return false;
}

void ANGradientPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  const ANTimelineRowMetrics& m = owner_->Metrics();
  // The same geometry as the colour row without its effect offset, so the swatch stays in its
  // column when a fill changes between solid and gradient.
  const int h = m.BaseHeight() - m.DlgY(4) / 2, c = y + (m.BaseHeight() - m.Y(0.9)) / 2;
  const int sx = ValueColumn();
  swatch_ = RECT{sx, c, sx + m.DlgX(16), c + h};
  captionBox_.right = std::max(int(captionBox_.left), sx - m.DlgX(4));
  remove_ = RECT{swatch_.right + m.DlgX(4), c, swatch_.right + m.DlgX(4) + h, c + h};
}

void ANGradientPropertyRow::Paint(HDC dc) {
  ANPropertyRow::Paint(dc);
  PaintGradientSwatch(dc, swatch_, gradient_->ValueAt(ObjectTime()));
  PaintRemoveButton(dc, remove_);
}

bool ANGradientPropertyRow::OnClick(int x, int y) {
  if (IsHidden()) return false;
  if (Inside(swatch_, x, y)) {
    // The null colour line makes RunFillFor use the object's own fill colour, so the dialog can
    // turn the gradient into a solid fill.
    RunFillFor(owner_, nullptr, gradient_);
    return true;
  }
  if (!Inside(remove_, x, y)) return false;
  RemoveFill(owner_, ObjectTime());
  return true;
}

// Paths and texts.

ANPathPropertyRow::ANPathPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property)
    : ANPropertyRow(owner, property, L"Path", 1, 2) {}

void ANPathPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  // There is no swatch here, so the caption may run up to 4 units before the value column.
  captionBox_.right = std::max(int(captionBox_.left), ValueColumn() - owner_->Metrics().DlgX(4));
}

ANTextPropertyRow::ANTextPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property)
    : ANPropertyRow(owner, property, L"Source Text", 1, 8) {}

void ANTextPropertyRow::Layout(int x, int y) {
  ANPropertyRow::Layout(x, y);
  // The box follows the measured caption instead of the value column, ending 2 pixels past the
  // text.
  captionBox_.right = captionBox_.left + owner_->TextWidth(caption_) + 2;
}
