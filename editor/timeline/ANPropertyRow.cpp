/*
 * Lays out, paints and hit-tests one property line, asking the owner row for metrics, ruler,
 * object and composition at each call. SetFirstId must run before labels are looked up by id, and
 * Layout before painting or LabelAt, since both read the boxes it stores. A label's box is as wide
 * as its text was at the last Layout, so a changed text needs another Layout to fit.
 */
#include "ANPropertyRow.h"

#include <algorithm>
#include <cwchar>

#include "ANPropertyOwnerRow.h"
#include "ANTimelineRuler.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

ANPropertyRow::ANPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property, const wchar_t* caption, int idCount,
                             int editMode)
    : owner_(owner), property_(property), idCount_(std::max(idCount, 1)), editMode_(editMode) {
  caption_[0] = 0;
  if (caption) wcsncpy(caption_, caption, 259);
  caption_[259] = 0;
  // The caption takes the first id and labels_ holds three: an idCount of 3 gives 2 labels, and 6
  // gives min(5, 3) = 3.
  labelCount_ = std::min(idCount_ - 1, 3);
}

void ANPropertyRow::SetFirstId(int id) {
  firstId_ = id;
  for (int i = 0; i < labelCount_; ++i) labels_[i].id = id + 1 + i;
}

const ANValueLabel* ANPropertyRow::FindLabel(int id) const {
  for (int i = 0; i < labelCount_; ++i)
    if (labels_[i].id == id) return &labels_[i];
  return nullptr;
}

// Right and bottom edges are excluded, so labels that touch, as Layout places them, do not share a
// pixel column.
int ANPropertyRow::LabelAt(int x, int y) const {
  for (int i = 0; i < labelCount_; ++i) {
    const RECT& r = labels_[i].box;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return labels_[i].id;
  }
  return 0;
}

double ANPropertyRow::ObjectTime() const {
  const ANTimelineRuler* ruler = owner_->Ruler();
  const ANObject* object = owner_->Object();
  // A missing ruler or object counts as 0. Cursor 1500 with a start of 1000 gives 500; before the
  // object's start the result is negative.
  return double((ruler ? ruler->Cursor() : 0) - (object ? object->start : 0));
}

bool ANPropertyRow::IsCurrent() const {
  const ANComposition* c = owner_->Composition();
  return c && property_ && c->editProperty == property_;
}

bool ANPropertyRow::SetLabelText(int index, const wchar_t* text) {
  // Only the 47 characters that can be stored are compared, so a difference beyond them does not
  // count as a change.
  if (index < 0 || index >= labelCount_ || wcsncmp(labels_[index].text, text, 47) == 0) return false;
  wcsncpy(labels_[index].text, text, 47);
  labels_[index].text[47] = 0;
  return true;
}

// Updates the key buttons only and touches no label, hence the constant false.
bool ANPropertyRow::Refresh() {
  const ANObject* object = owner_->Object();
  const ANTimelineRuler* ruler = owner_->Ruler();
  const ANComposition* c = owner_->Composition();
  if (ruler)
    keys_.UpdateState(GetKeyButtonState(property_, object ? object->start : 0, ruler->Cursor(),
                                        c ? c->format.frameRate : 0));
  return false;
}

int ANPropertyRow::LineLeft(int x) const {
  return x + owner_->Metrics().DlgX(4) * (owner_->IndentLevel() + 1);
}

int ANPropertyRow::ValueColumn() const { return owner_->Metrics().X(42.5) - owner_->Metrics().X(14.5); }

void ANPropertyRow::PlaceLabel(int index, int x, int top) {
  const ANTimelineRowMetrics& m = owner_->Metrics();
  const int w = owner_->TextWidth(labels_[index].text) + 2;
  labels_[index].box = RECT{x, top, x + w, top + m.Y(0.9) + 2};
}

void ANPropertyRow::Layout(int x, int y) {
  const ANTimelineRowMetrics& m = owner_->Metrics();
  const int h = m.BaseHeight(), s = m.Y(0.9), gap = m.Y(0.7);
  const int left = LineLeft(x);
  const int top = y + (h - s) / 2;
  keys_.SetShown(HasKeyButtons());
  keys_.Place(left, top, s, gap);
  const int captionLeft = HasKeyButtons() ? left + m.Y(4.1) + gap : left;
  // A deep indent can push the caption's left past the value column; the max then gives an empty
  // box, not an inverted one.
  captionBox_ = RECT{captionLeft, y + 1, std::max(captionLeft, ValueColumn() - m.DlgX(4)), y + h};
  int vx = ValueColumn();
  for (int i = 0; i < labelCount_; ++i) {
    PlaceLabel(i, vx, top - 1);
    // Each label starts where the one before ends, so a wider first text moves the rest.
    vx = labels_[i].box.right;
  }
}

void ANPropertyRow::PaintCaption(HDC dc) {
  const ANTimelineRowMetrics& m = owner_->Metrics();
  if (IsCurrent()) {
    RECT band = captionBox_;
    band.bottom -= 1;
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  HGDIOBJ old = SelectObject(dc, ANTimelineRowLabelFont(m.Y(0.9)));
  SetBkMode(dc, TRANSPARENT);
  // The dark copy goes one pixel to the right, then the light one over it one pixel up and left,
  // which leaves a shadow.
  RECT box = captionBox_;
  box.left += 1;
  SetTextColor(dc, RGB(48, 48, 48));
  DrawTextW(dc, caption_, -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  OffsetRect(&box, -1, -1);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextW(dc, caption_, -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

void ANPropertyRow::PaintLabels(HDC dc) {
  HGDIOBJ old = SelectObject(dc, ANTimelineRowLabelFont(owner_->Metrics().Y(0.9)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(103, 193, 207));  // the link colour of drag labels
  for (int i = 0; i < labelCount_; ++i) {
    if (owner_->EditedLabel() == labels_[i].id) continue;  // the inline editor lies over it
    RECT box = labels_[i].box;
    DrawTextW(dc, labels_[i].text, -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(dc, old);
}

void ANPropertyRow::Paint(HDC dc) {
  keys_.Paint(dc);
  PaintCaption(dc);
  PaintLabels(dc);
}
