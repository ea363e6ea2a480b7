// The composite layout items: a wrapper around one item, a collapsible
// label/field pair and an alternative between two items.
#include <new>

#include "ui/draw/LLayoutBox.h"

namespace {

bool Matches(LLayoutItem* item, int id) { return item && item->GetId() == id; }

// The part itself when its id matches, else what it finds inside.
LLayoutItem* FindIn(LLayoutItem* part, int id) {
  if (!part) return nullptr;
  // The part's own id is tested here because FindById of the composites below looks only at what
  // they contain, not at themselves.
  if (Matches(part, id)) return part;
  return part->FindById(id);
}

// Distance from the start of a cell to an item in it: 1 centres, 2 moves it to the far edge, other
// values leave it at the start. A size of 40 in a cell of 100 gives 30, 60 and 0. Callers pass
// only sizes smaller than the cell, so the result is not negative.
int Offset(int cell, int size, int align) {
  if (align == 1) return (cell - size) >> 1;
  if (align == 2) return cell - size;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrapper

LLayoutWrapper::LLayoutWrapper() : LLayoutItem(LLayoutItemSpec::Make(0, 0, 100, 100, 1, 1)) {}

LLayoutWrapper::~LLayoutWrapper() { delete inner_; }

// Takes ownership in every case. The first item stays; a later one is deleted at once, so the
// caller must not use its pointer after the call.
void LLayoutWrapper::SetInner(LLayoutItem* inner) {
  if (!inner) return;
  if (inner_) {
    delete inner;
    return;
  }
  inner_ = inner;
  // The wrapper now measures and fits the item. A free-standing pair or alternative would do this
  // again by itself in Place.
  inner_->SetFreeStanding(false);
}

// Takes over the inner size except where a kept width or height is set. The callers have checked
// that there is an inner item.
void LLayoutWrapper::CopyInner() {
  if (!keepWidth_) Spec().width = inner_->Spec().width;
  if (!keepHeight_) Spec().height = inner_->Spec().height;
}

void LLayoutWrapper::Measure() {
  if (!inner_) return;
  if (inner_->Visible()) {
    inner_->Measure();
    CopyInner();
  } else {
    // A hidden inner item takes up no space.
    Spec().width = Spec().height = 0;
  }
  // Passes the inner item's threshold up, so a size-dependent item inside the wrapper still has
  // its switching point seen outside.
  SetThreshold(inner_->Threshold());
}

void LLayoutWrapper::MeasureFor(double sizeFactor) {
  if (!inner_) return;
  if (inner_->Visible()) {
    inner_->MeasureFor(sizeFactor);
    CopyInner();
  } else {
    Spec().width = Spec().height = 0;
  }
  SetThreshold(inner_->Threshold());
}

void LLayoutWrapper::FitWidth(int width) {
  if (!inner_) return;
  inner_->FitWidth(width);
  // Fitting to a width can change the height, so the height is read again here; the measured width
  // stays.
  if (!keepHeight_ && inner_->Visible()) Spec().height = inner_->Spec().height;
}

void LLayoutWrapper::Place(LWindow* dialog, int x, int y, int width, int height) {
  if (!inner_ || !inner_->Visible()) return;
  const LLayoutItemSpec& spec = inner_->Spec();
  // Only an item that does not stretch and is smaller than the cell keeps its own size and is
  // aligned. With x 10, a cell of 100, an item of 40 and hAlign 1, it goes to x 40 with width 40.
  // Otherwise it gets the full cell width, even if that is less than it asked for. The height
  // follows the same rule.
  if (spec.hStretch == 0 && spec.width < width) {
    x += Offset(width, spec.width, spec.hAlign);
    width = spec.width;
  }
  if (spec.vStretch == 0 && spec.height < height) {
    y += Offset(height, spec.height, spec.vAlign);
    height = spec.height;
  }
  inner_->Place(dialog, x, y, width, height);
}

void LLayoutWrapper::Show(LWindow* dialog, bool visible) {
  if (inner_) inner_->Show(dialog, visible);
}

bool LLayoutWrapper::IsVisibleIn(LWindow* dialog) { return inner_ && inner_->IsVisibleIn(dialog); }

LLayoutItem* LLayoutWrapper::FindById(int id) { return FindIn(inner_, id); }

void LLayoutWrapper::CollectById(int id, LLayoutItemArray* items) {
  if (inner_) inner_->CollectById(id, items);
}

void LLayoutWrapper::CollectIds(LLayoutIdArray* ids) {
  if (inner_) inner_->CollectIds(ids);
}

LLayoutItem* LLayoutWrapper::Clone() const {
  auto* copy = new (std::nothrow) LLayoutWrapper();
  if (!copy) return nullptr;
  copy->CopyBaseFrom(*this);
  copy->keepWidth_ = keepWidth_;
  copy->keepHeight_ = keepHeight_;
  // If the inner clone fails, SetInner ignores the null and the copy stays empty.
  if (inner_) copy->SetInner(inner_->Clone());
  return copy;
}

// ---------------------------------------------------------------------------
// Collapsible pair

LLayoutCollapsiblePair::LLayoutCollapsiblePair(double threshold) : inner_(nullptr), pairThreshold_(threshold) {
  // The pair measures and places its box itself.
  inner_.SetFreeStanding(false);
}

LLayoutCollapsiblePair::~LLayoutCollapsiblePair() {
  // Once built, the inner box holds the parts (and deletes them with it).
  if (built_) return;
  // Before the first build no box holds the parts, so the pair deletes whichever have been set.
  delete label_;
  delete field_;
  delete alternate_;
}

// Fills an empty slot and takes ownership. True means the slot was newly filled and the caller
// should build; a part for an occupied slot is deleted, and the first one stays.
bool LLayoutCollapsiblePair::TakePart(LLayoutItem** slot, LLayoutItem* part) {
  if (!part) return false;
  if (*slot) {
    delete part;
    return false;
  }
  *slot = part;
  part->SetFreeStanding(false);
  return true;
}

void LLayoutCollapsiblePair::SetLabel(LLayoutItem* label) {
  if (TakePart(&label_, label)) Build();
}

void LLayoutCollapsiblePair::SetField(LLayoutItem* field) {
  if (TakePart(&field_, field)) Build();
}

void LLayoutCollapsiblePair::SetAlternate(LLayoutItem* alternate) {
  if (TakePart(&alternate_, alternate)) Build();
}

// Runs after each new part, so parts can come in any order. Nothing is laid out until Ready()
// holds, and an alternate item that arrives later causes a rebuild with the same parts.
void LLayoutCollapsiblePair::Build() {
  if (!Ready()) return;
  if (built_) {
    // The parts are used again below, so both boxes must let go of them first. The main box also
    // has to release the alternate's box before that is deleted, or it would keep a dangling
    // pointer.
    inner_.ReleaseItems();
    if (alternateBox_) {
      alternateBox_->ReleaseItems();
      delete alternateBox_;
      alternateBox_ = nullptr;
    }
  }
  // Column 0 the label; column 1 the field, after the alternate item when
  // there is one.
  inner_.BeginRow();
  inner_.AddItem(label_);
  if (alternate_) alternateBox_ = new (std::nothrow) LLayoutBox(nullptr);
  if (alternateBox_) {
    alternateBox_->AddItem(alternate_);
    alternateBox_->AddItem(field_);
    alternateBox_->Finish();
    inner_.AddItem(alternateBox_);
  } else {
    inner_.AddItem(field_);
  }
  inner_.EndRow();
  built_ = true;
  ApplyColumnFlags();
}

// A wide pair shows both columns. A narrow one shows a single column: the field when collapsed,
// the label when not.
void LLayoutCollapsiblePair::ApplyColumnFlags() {
  inner_.SetColumnVisible(0, !(narrow_ && collapsed_));
  inner_.SetColumnVisible(1, !(narrow_ && !collapsed_));
}

// Changes only the column flags. Sizes and the alternate item follow at the next MeasureFor and
// Place.
void LLayoutCollapsiblePair::SetCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  ApplyColumnFlags();
}

void LLayoutCollapsiblePair::MeasureFor(double sizeFactor) {
  if (!Ready()) return;
  measured_ = true;
  // The threshold itself counts as narrow: with 0.5, a factor of 0.5 is narrow and 0.6 is wide.
  // The flags are set before the box is measured, so that its size matches the visible columns.
  narrow_ = pairThreshold_ >= sizeFactor;
  ApplyColumnFlags();
  // The alternate item stands in for the label, so it appears only while the label's column is
  // hidden.
  if (alternate_) alternate_->SetVisible(narrow_ && collapsed_);
  inner_.MeasureFor(sizeFactor);
  const LLayoutItemSpec& spec = inner_.Spec();
  Spec().width = spec.width;
  Spec().height = spec.height;
  Spec().hStretch = spec.hStretch;
  Spec().vStretch = spec.vStretch;
  // While wide, the pair reports the factor at which it would turn narrow; once narrow, it reports
  // the current factor.
  SetThreshold(narrow_ ? sizeFactor : pairThreshold_);
}

void LLayoutCollapsiblePair::FitWidth(int width) {
  if (!Ready()) return;
  inner_.FitWidth(width);
  Spec().height = inner_.Spec().height;
}

void LLayoutCollapsiblePair::Place(LWindow* dialog, int x, int y, int width, int height) {
  if (!Ready()) return;
  // A free-standing pair has no parent that measured it, so it chooses its layout for the given
  // width and fits itself before placing.
  if (IsFreeStanding()) {
    MeasureToFit(dialog, width);
    FitWidth(width);
  }
  ApplyColumnFlags();
  if (alternate_) {
    const bool shown = narrow_ && collapsed_;
    alternate_->SetVisible(shown);
    alternate_->Show(dialog, shown);
  }
  inner_.Place(dialog, x, y, width, height);
}

void LLayoutCollapsiblePair::Show(LWindow* dialog, bool visible) {
  // Through the box, so that the part of a hidden column and an alternate
  // item that is not in use stay hidden.
  if (Ready()) inner_.Show(dialog, visible);
}

// Either the label or the field is enough; the alternate item does not count.
bool LLayoutCollapsiblePair::IsVisibleIn(LWindow* dialog) {
  return (label_ && label_->IsVisibleIn(dialog)) || (field_ && field_->IsVisibleIn(dialog));
}

// Searches the parts directly instead of the box, so it also works before the pair is built and
// finds parts in a hidden column.
LLayoutItem* LLayoutCollapsiblePair::FindById(int id) {
  if (LLayoutItem* found = FindIn(label_, id)) return found;
  if (LLayoutItem* found = FindIn(field_, id)) return found;
  return FindIn(alternate_, id);
}

void LLayoutCollapsiblePair::CollectById(int id, LLayoutItemArray* items) {
  for (LLayoutItem* part : {label_, field_, alternate_})
    if (part) part->CollectById(id, items);
}

void LLayoutCollapsiblePair::CollectIds(LLayoutIdArray* ids) {
  for (LLayoutItem* part : {label_, field_, alternate_})
    if (part) part->CollectIds(ids);
}

LLayoutItem* LLayoutCollapsiblePair::Clone() const {
  auto* copy = new (std::nothrow) LLayoutCollapsiblePair(pairThreshold_);
  if (!copy) return nullptr;
  copy->CopyBaseFrom(*this);
  // Going through the setters makes the copy build its own box around the cloned parts. The
  // collapsed and narrow states are not copied here.
  if (label_) copy->SetLabel(label_->Clone());
  if (field_) copy->SetField(field_->Clone());
  if (alternate_) copy->SetAlternate(alternate_->Clone());
  return copy;
}

// ---------------------------------------------------------------------------
// Alternative

LLayoutAlternative::LLayoutAlternative(double threshold) : altThreshold_(threshold) {}

// Both items belong to the alternative, whichever of them is in use.
LLayoutAlternative::~LLayoutAlternative() {
  delete first_;
  delete second_;
}

// Takes ownership as the wrapper does: the first item stays, and a later one is deleted.
void LLayoutAlternative::SetFirst(LLayoutItem* first) {
  if (!first) return;
  if (first_) {
    delete first;
    return;
  }
  first_ = first;
  first_->SetFreeStanding(false);
}

void LLayoutAlternative::SetSecond(LLayoutItem* second) {
  if (!second) return;
  if (second_) {
    delete second;
    return;
  }
  second_ = second;
  second_->SetFreeStanding(false);
}

void LLayoutAlternative::MeasureFor(double sizeFactor) {
  if (!Ready()) return;
  measured_ = true;
  // FitWidth, Place and Show work on the item chosen here, so measuring has to come before them.
  usesSecond_ = altThreshold_ >= sizeFactor;
  LLayoutItem* chosen = Chosen();
  LLayoutItemSpec& spec = Spec();
  if (chosen->Visible()) {
    chosen->MeasureFor(sizeFactor);
    spec.width = chosen->Spec().width;
    spec.height = chosen->Spec().height;
    // The stretch is copied along with the size because the two items may stretch differently, as
    // the choice can change with each measure.
    spec.hStretch = chosen->Spec().hStretch;
    spec.vStretch = chosen->Spec().vStretch;
  } else {
    spec.width = spec.height = spec.hStretch = spec.vStretch = 0;
  }
  // With the second item in use, the lower of its threshold and the current factor is reported: at
  // a factor of 0.3, a threshold of 0.1 gives 0.1 and one of 0.5 gives 0.3.
  if (usesSecond_) {
    const double second = second_->Threshold();
    SetThreshold(second < sizeFactor ? second : sizeFactor);
  } else {
    const double first = first_->Threshold();
    // Reports the nearest switching point below the current factor. With an own threshold of 0.3
    // and a factor of 1.0, a first item at 0.6 gives 0.6, while one at 0.2 gives 0.3.
    SetThreshold(first > altThreshold_ && first < sizeFactor ? first : altThreshold_);
  }
}

void LLayoutAlternative::FitWidth(int width) {
  if (!Ready()) return;
  LLayoutItem* chosen = Chosen();
  chosen->FitWidth(width);
  if (chosen->Visible()) Spec().height = chosen->Spec().height;
}

void LLayoutAlternative::Place(LWindow* dialog, int x, int y, int width, int height) {
  if (!Ready()) return;
  if (IsFreeStanding()) {
    // Without a parent to measure it, the alternative makes its choice here from the given width,
    // before Chosen() is read.
    MeasureToFit(dialog, width);
    FitWidth(width);
  }
  LLayoutItem* chosen = Chosen();
  if (chosen->Visible()) chosen->Place(dialog, x, y, width, height);
}

void LLayoutAlternative::Show(LWindow* dialog, bool visible) {
  // Both items can name the same controls, as in the button row, so only the chosen one is told to
  // show or hide.
  if (Ready()) Chosen()->Show(dialog, visible);
}

bool LLayoutAlternative::IsVisibleIn(LWindow* dialog) { return Ready() && Chosen()->IsVisibleIn(dialog); }

// Looks only in the chosen item, so an id used in both yields the one in use. CollectById goes
// through both, which lets a caller reach each version of a control.
LLayoutItem* LLayoutAlternative::FindById(int id) { return Ready() ? FindIn(Chosen(), id) : nullptr; }

void LLayoutAlternative::CollectById(int id, LLayoutItemArray* items) {
  if (first_) first_->CollectById(id, items);
  if (second_) second_->CollectById(id, items);
}

void LLayoutAlternative::CollectIds(LLayoutIdArray* ids) {
  if (first_) first_->CollectIds(ids);
  if (second_) second_->CollectIds(ids);
}

LLayoutItem* LLayoutAlternative::Clone() const {
  auto* copy = new (std::nothrow) LLayoutAlternative(altThreshold_);
  if (!copy) return nullptr;
  copy->CopyBaseFrom(*this);
  // Both items are cloned, but not which one is in use; the copy chooses when it is measured.
  if (first_) copy->SetFirst(first_->Clone());
  if (second_) copy->SetSecond(second_->Clone());
  return copy;
}
