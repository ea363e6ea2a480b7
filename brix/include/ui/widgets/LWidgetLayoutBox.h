// Layout boxes for widgets: the grid layout of ui/draw/LLayoutBox.h with
// widgets of a container, named by user id, as its items instead of dialog
// controls. Measuring, fitting, column sharing, stacking and the responsive
// size factor are those of the dialog boxes; only the link to the items
// differs: placing an item sets its widget's bounds, showing it sets the
// widget's visible flag.
//
// A widget dialog builds one root box over its host and places it into the
// host's rectangle from its LayoutContent; each placed widget repaints its
// old and new area. Sizes are pixels the dialog computes with ScaleX and
// ScaleY. The window argument of the item operations is not used (null).
#pragma once

#include "ui/draw/LLayoutBox.h"

class LWidgetContainer;
class LWidgetLayoutBox;

// One widget of the owner container, by user id.
class LWidgetLayoutItem : public LLayoutItem {
 public:
  LWidgetLayoutItem(LWidgetContainer* owner, int userId, const LLayoutItemSpec& spec);

  // Sets the widget's bounds to (x, y, x + width, y + height).
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  // Sets the widget's visible flag.
  void Show(LWindow* dialog, bool visible) override;
  // The widget's visible flag; true when no child has the user id.
  bool IsVisibleIn(LWindow* dialog) override;
  LLayoutItem* FindById(int id) override { return id == userId_ ? this : nullptr; }
  int GetId() const override { return userId_; }
  void CollectById(int id, LLayoutItemArray* items) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

  LWidgetContainer* Owner() const { return owner_; }
  int UserId() const { return userId_; }

 private:
  LWidgetContainer* owner_;
  int userId_;
};

// A row of a widget box, with the builders that add to that row.
class LWidgetLayoutRow : public LLayoutRow {
 public:
  explicit LWidgetLayoutRow(LWidgetContainer* owner) : LLayoutRow(nullptr), owner_(owner) {}
  LLayoutRow* Clone() const override;

  // A widget item with those sizes and weights; null when out of memory.
  LWidgetLayoutItem* AddWidget(int userId, const LLayoutItemSpec& spec);
  // A spacer of the width that stretches vertically (weight 100).
  LLayoutItem* AddGap(int width);
  // A nested box on the same owner.
  LWidgetLayoutBox* AddBox();

  LWidgetContainer* Owner() const { return owner_; }

 private:
  LWidgetContainer* owner_;
};

class LWidgetLayoutBox : public LLayoutBox {
 public:
  // An empty box: spec 0 x 0, stretch 100 both ways, centred, threshold 2.0.
  explicit LWidgetLayoutBox(LWidgetContainer* owner);

  // The size factor of the width with the owner's character width
  // (ScaleX (1)); 0.3 without an owner or when it measures 0.
  double SizeFactor(LWindow* dialog, int availableWidth) override;

  // ---- Builders. Each answers what it added (null when out of memory).
  // Appends a widget item to the open row (opening one).
  LWidgetLayoutItem* AddWidget(int userId, const LLayoutItemSpec& spec);
  // Appends a spacer of 0 x 0 that takes extra width (weight 100).
  LLayoutItem* AddFill();
  // Appends a nested widget box on the owner given.
  LWidgetLayoutBox* AddBox(LWidgetContainer* owner);
  // Closes the open row, then adds a row of its own holding one spacer of
  // the height that takes extra width.
  LLayoutItem* AddRowGap(int height);
  // Closes the open row and appends a new empty row, answered for its own
  // builders; items added to the box later go to a row after it.
  LWidgetLayoutRow* NewRow();

  LWidgetContainer* WidgetOwner() const { return widgetOwner_; }

 protected:
  LLayoutBox* NewEmpty() const override;

 private:
  LWidgetContainer* widgetOwner_;
};
