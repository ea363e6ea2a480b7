/*
 * Lets the general layout classes arrange widgets instead of dialog controls. Items hold an owner
 * container and a user id rather than a widget pointer, and they place, show and query the widget
 * by sending messages to that child. Rows and boxes hand their owner on to the items they make,
 * and the LWindow argument of the base interface goes unused. The makers return null when
 * allocation fails.
 */
#include "ui/widgets/LWidgetLayoutBox.h"

#include <new>

#include "ui/widgets/LWidgetContainer.h"

namespace {

// Width 0 and height 0 that takes extra width: the filler between items.
LLayoutItemSpec FillSpec() { return LLayoutItemSpec::Make(0, 0, 100, 0); }

}  // namespace

// ---------------------------------------------------------------------------
// Items

LWidgetLayoutItem::LWidgetLayoutItem(LWidgetContainer* owner, int userId, const LLayoutItemSpec& spec)
    : LLayoutItem(spec),
      owner_(owner),
      userId_(userId) {}

void LWidgetLayoutItem::Place(LWindow* dialog, int x, int y, int width, int height) {
  (void)dialog;
  if (!owner_) return;
  // The layout's x, y and size become left, top, right and bottom: 10, 20, 100, 30 gives
  // 10,20,110,50. The message carries the address of this local, so the receiver must copy it.
  LWidgetRect rect{float(x), float(y), float(x + width), float(y + height)};
  LWidgetContainer::SendToChild(owner_, userId_, L_WKEY_SET_BOUNDS, reinterpret_cast<intptr_t>(&rect), sizeof rect);
}

void LWidgetLayoutItem::Show(LWindow* dialog, bool visible) {
  (void)dialog;
  if (owner_) LWidgetContainer::SendToChild(owner_, userId_, L_WKEY_SET_VISIBLE, visible ? 1 : 0);
}

bool LWidgetLayoutItem::IsVisibleIn(LWindow* dialog) {
  (void)dialog;
  // Starts as visible, so an item without an owner, or whose widget writes no answer, still counts
  // as shown.
  uint8_t visible = 1;
  if (owner_) LWidgetContainer::SendToChild(owner_, userId_, L_WKEY_GET_VISIBLE, reinterpret_cast<intptr_t>(&visible));
  return visible != 0;
}

void LWidgetLayoutItem::CollectById(int id, LLayoutItemArray* items) {
  if (id == userId_ && items) items->PushBack(this);
}

void LWidgetLayoutItem::CollectIds(LLayoutIdArray* ids) {
  if (ids) ids->PushBack(userId_);
}

LLayoutItem* LWidgetLayoutItem::Clone() const {
  // The copy has the same owner and id, so it steers the same widget as the original; no widget is
  // duplicated.
  auto* copy = new (std::nothrow) LWidgetLayoutItem(owner_, userId_, Spec());
  if (copy) copy->CopyBaseFrom(*this);
  return copy;
}

// ---------------------------------------------------------------------------
// Rows

LLayoutRow* LWidgetLayoutRow::Clone() const {
  // A row that cannot be allocated gives null, but an item that cannot be cloned is skipped, so
  // the copy may hold fewer items than the source.
  auto* copy = new (std::nothrow) LWidgetLayoutRow(owner_);
  if (!copy) return nullptr;
  for (const LLayoutItem* item = First(); item; item = item->Next())
    if (LLayoutItem* clone = item->Clone()) copy->Append(clone);
  return copy;
}

LWidgetLayoutItem* LWidgetLayoutRow::AddWidget(int userId, const LLayoutItemSpec& spec) {
  auto* item = new (std::nothrow) LWidgetLayoutItem(owner_, userId, spec);
  if (!item) return nullptr;
  item->SetFreeStanding(false);
  Append(item);
  return item;
}

LLayoutItem* LWidgetLayoutRow::AddGap(int width) {
  // The gap has a fixed width and no height, so it spaces its neighbours without making the row
  // taller.
  auto* gap = new (std::nothrow) LLayoutSpacer(LLayoutItemSpec::Make(width, 0, 0, 100));
  if (!gap) return nullptr;
  gap->SetFreeStanding(false);
  Append(gap);
  return gap;
}

LWidgetLayoutBox* LWidgetLayoutRow::AddBox() {
  auto* box = new (std::nothrow) LWidgetLayoutBox(owner_);
  if (!box) return nullptr;
  box->SetFreeStanding(false);
  Append(box);
  return box;
}

// ---------------------------------------------------------------------------
// Boxes

LWidgetLayoutBox::LWidgetLayoutBox(LWidgetContainer* owner) : LLayoutBox(nullptr), widgetOwner_(owner) {}

double LWidgetLayoutBox::SizeFactor(LWindow* dialog, int availableWidth) {
  (void)dialog;
  // The scale is the pixel width of one character as the widget owner measures it. Without an
  // owner 0 is passed on.
  return LayoutSizeFactor(widgetOwner_ ? widgetOwner_->ScaleX(1) : 0, availableWidth);
}

LLayoutBox* LWidgetLayoutBox::NewEmpty() const { return new (std::nothrow) LWidgetLayoutBox(widgetOwner_); }

LWidgetLayoutItem* LWidgetLayoutBox::AddWidget(int userId, const LLayoutItemSpec& spec) {
  auto* item = new (std::nothrow) LWidgetLayoutItem(widgetOwner_, userId, spec);
  // The cast relies on AddItem returning the item it was given.
  return item ? static_cast<LWidgetLayoutItem*>(AddItem(item)) : nullptr;
}

LLayoutItem* LWidgetLayoutBox::AddFill() {
  auto* fill = new (std::nothrow) LLayoutSpacer(FillSpec());
  return fill ? AddItem(fill) : nullptr;
}

LWidgetLayoutBox* LWidgetLayoutBox::AddBox(LWidgetContainer* owner) {
  // The inner box gets the owner passed in, which may differ from this box's own;
  // LWidgetLayoutRow::AddBox hands on the row's owner instead.
  auto* box = new (std::nothrow) LWidgetLayoutBox(owner);
  return box ? static_cast<LWidgetLayoutBox*>(AddItem(box)) : nullptr;
}

LLayoutItem* LWidgetLayoutBox::AddRowGap(int height) {
  auto* gap = new (std::nothrow) LLayoutSpacer(LLayoutItemSpec::Make(0, height, 100, 0));
  return gap ? AddOnRowOfItsOwn(gap) : nullptr;
}

LWidgetLayoutRow* LWidgetLayoutBox::NewRow() {
  // Finish runs before the allocation, so it has taken effect even when null is returned.
  Finish();
  auto* row = new (std::nothrow) LWidgetLayoutRow(widgetOwner_);
  if (row) AppendRow(row);
  return row;
}
