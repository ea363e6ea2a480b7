// Widget layout boxes: built with their builders over a container of leaf
// widgets, placed, and the widgets' bounds and visible flags read back. The
// grid's own sharing rules are the dialog boxes' (their tests); these cases
// are about the link to the widgets.
#include "ui/widgets/LWidgetLayoutBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KWidgetHostTestWidgets.h"

namespace {

// The owner: a container that measures 6 pixels to the character (or
// nothing, as a host without a window).
class KLayoutOwner : public LWidgetContainer {
 public:
  explicit KLayoutOwner(int pixelsPerChar = 6) : LWidgetContainer(GetDesktopWidget(), 0), perChar_(pixelsPerChar) {}
  // The tests keep only plain pointers to the leaves and free none themselves; the owner deletes
  // its children when it goes.
  ~KLayoutOwner() override { DeleteChildren(); }
  int ScaleX(float chars) override { return int(chars * float(perChar_)); }
  int ScaleY(float lines) override { return int(lines * 13.0f); }
  void InvalidateArea(const LWidgetRect&) override {}
  void Invalidate() override {}

  KHostTestLeaf* Add(int id) { return AddHostTestLeaf(this, id, {}, nullptr); }
  // Gives "left,top widthxheight" with the edges cut to whole pixels: left 260, right 300, top 0,
  // bottom 20 reads "260,0 40x20". An unknown id gives "none", so a lost widget shows up as a text
  // mismatch and not as a null access.
  std::string BoundsOf(int id) {
    LWidget* w = FindChild(id);
    if (!w) return "none";
    return std::to_string(int(w->left)) + "," + std::to_string(int(w->top)) + " " +
           std::to_string(int(w->right - w->left)) + "x" + std::to_string(int(w->bottom - w->top));
  }

 private:
  int perChar_;
};

LLayoutItemSpec Fixed(int width, int height) { return LLayoutItemSpec::Make(width, height); }

TEST(LWidgetLayoutBox, BuildersPlaceTheWidgetsOfTheirIds) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the box and the
    // owner come in as arguments.
    void (*build)(LWidgetLayoutBox*, LWidgetContainer*);
    int width, height;
    std::vector<std::pair<int, std::string>> expected;
  };
  const Case cases[] = {
      {"a row with a filler between: the filler takes the spare width",
       [](LWidgetLayoutBox* box, LWidgetContainer*) {
         box->AddWidget(1, Fixed(60, 20));
         // The widgets need 60 + 40 of the 300 pixels, so the filler takes 200 and widget 2 starts
         // at 60 + 200 = 260.
         box->AddFill();
         box->AddWidget(2, Fixed(40, 20));
       },
       300,
       20,
       {{1, "0,0 60x20"}, {2, "260,0 40x20"}}},
      {"a row gap puts what follows below it",
       [](LWidgetLayoutBox* box, LWidgetContainer*) {
         box->AddWidget(1, Fixed(60, 20));
         // Widget 2 starts at 20 + 7 = 27. The box gets exactly 20 + 7 + 20 = 47 pixels of height,
         // so no spare height can blur the gap.
         box->AddRowGap(7);
         box->AddWidget(2, Fixed(60, 20));
       },
       60,
       47,
       {{1, "0,0 60x20"}, {2, "0,27 60x20"}}},
      {"a new row with its own widgets and gaps",
       [](LWidgetLayoutBox* box, LWidgetContainer*) {
         box->AddWidget(1, Fixed(50, 20));
         // The rows share their columns: widget 1 makes the first one 50 wide, so widget 3 starts
         // at 50 + 5 = 55 and not at 30 + 5, although widget 2 is only 30 wide.
         LWidgetLayoutRow* row = box->NewRow();
         row->AddWidget(2, Fixed(30, 10));
         row->AddGap(5);
         row->AddWidget(3, Fixed(30, 10));
       },
       100,
       30,
       {{1, "0,0 50x20"}, {2, "0,20 30x10"}, {3, "55,20 30x10"}}},
      {"a nested box inside a row, placed in its cell",
       [](LWidgetLayoutBox* box, LWidgetContainer* owner) {
         box->AddWidget(1, Fixed(40, 30));
         // The inner box needs two rows of 10 in a cell 30 high and is centred there: it starts at
         // (30 - 20) / 2 = 5, which puts widget 3 at 15.
         LWidgetLayoutBox* inner = box->AddBox(owner);
         inner->AddWidget(2, Fixed(20, 10));
         inner->BeginRow();
         inner->AddWidget(3, Fixed(20, 10));
       },
       60,
       30,
       {{1, "0,0 40x30"}, {2, "40,5 20x10"}, {3, "40,15 20x10"}}},
      {"a row's nested box",
       [](LWidgetLayoutBox* box, LWidgetContainer*) {
         LWidgetLayoutRow* row = box->NewRow();
         row->AddWidget(1, Fixed(10, 10));
         // No owner is passed here, unlike in the case before, and widgets 2 and 3 must still be
         // found and placed.
         LWidgetLayoutBox* inner = row->AddBox();
         inner->AddWidget(2, Fixed(10, 10));
         inner->AddWidget(3, Fixed(10, 10));
       },
       30,
       10,
       {{1, "0,0 10x10"}, {2, "10,0 10x10"}, {3, "20,0 10x10"}}},
  };
  for (const Case& c : cases) {
    KLayoutOwner owner;
    // Each case gets all three leaves, also those that build with two; only the ids listed in
    // expected are checked.
    for (int id = 1; id <= 3; ++id) owner.Add(id);
    LWidgetLayoutBox box(&owner);
    c.build(&box, &owner);
    box.Finish();
    box.Place(nullptr, 0, 0, c.width, c.height);
    for (const auto& e : c.expected) EXPECT_EQ(owner.BoundsOf(e.first), e.second) << c.what << ": widget " << e.first;
  }
}

TEST(LWidgetLayoutBox, ANewBoxIsEmptyStretchingAndCentred) {
  KLayoutOwner owner;
  LWidgetLayoutBox box(&owner);
  const LLayoutItemSpec& spec = box.Spec();
  EXPECT_EQ(spec.width, 0);
  EXPECT_EQ(spec.height, 0);
  EXPECT_EQ(spec.hStretch, 100);
  EXPECT_EQ(spec.vStretch, 100);
  EXPECT_EQ(spec.hAlign, 1);
  EXPECT_EQ(spec.vAlign, 1);
  EXPECT_EQ(box.Threshold(), 2.0);
  EXPECT_FALSE(box.HasItems());
  EXPECT_EQ(box.WidgetOwner(), &owner);
}

TEST(LWidgetLayoutBox, TheSizeFactorCountsTheOwnersCharacters) {
  struct Case {
    int pixelsPerChar;
    int width;
    double factor;
  };
  // The factor goes by width / pixelsPerChar and steps up just past a limit: 180 / 6 = 30
  // characters still gives 0.3 and 186 / 6 = 31 gives 0.6; likewise 125 characters give 1.25 and
  // 126 give 1.5. An owner that measures 0 must give 0.3 whatever the width.
  const Case cases[] = {
      {6, 180, 0.3},  {6, 186, 0.6}, {6, 600, 1.0},
      {6, 750, 1.25}, {6, 756, 1.5}, {0, 5000, 0.3},  // no window to measure
  };
  for (const Case& c : cases) {
    KLayoutOwner owner(c.pixelsPerChar);
    LWidgetLayoutBox box(&owner);
    EXPECT_EQ(box.SizeFactor(nullptr, c.width), c.factor) << c.pixelsPerChar << " " << c.width;
  }
  // A box without an owner has nothing to measure with and answers like one whose owner measures
  // 0.
  LWidgetLayoutBox ownerless(nullptr);
  EXPECT_EQ(ownerless.SizeFactor(nullptr, 5000), 0.3);
}

TEST(LWidgetLayoutBox, ItemsShowAndAskTheirWidgets) {
  KLayoutOwner owner;
  KHostTestLeaf* leaf = owner.Add(1);
  LWidgetLayoutBox box(&owner);
  LWidgetLayoutItem* item = box.AddWidget(1, Fixed(10, 10));
  // The owner has no leaf 99, yet an item is added for it all the same.
  LWidgetLayoutItem* missing = box.AddWidget(99, Fixed(10, 10));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsVisibleIn(nullptr));
  // The flag is checked on the leaf itself as well as through the item, which shows that the item
  // keeps no visible state of its own that could drift from the widget's.
  item->Show(nullptr, false);
  EXPECT_EQ(leaf->visible, 0);
  EXPECT_FALSE(item->IsVisibleIn(nullptr));
  item->Show(nullptr, true);
  EXPECT_EQ(leaf->visible, 1);
  // No widget of the id: visible, and placing it changes nothing.
  EXPECT_TRUE(missing->IsVisibleIn(nullptr));
  missing->Place(nullptr, 1, 2, 3, 4);
  box.Finish();
  EXPECT_EQ(box.FindById(1), item);
  EXPECT_EQ(item->GetId(), 1);
  // The ids come from the items and not from the widgets found, so 99 is listed too, in the order
  // of adding.
  LLayoutIdArray ids;
  box.CollectIds(&ids);
  ASSERT_EQ(ids.count, 2u);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 99);
}

TEST(LWidgetLayoutBox, AClonePlacesTheSameWidgets) {
  KLayoutOwner owner;
  owner.Add(1);
  owner.Add(2);
  LWidgetLayoutBox box(&owner);
  // A value other than a new box's 2.0, so that a clone that merely started afresh would fail the
  // check below.
  box.SetThreshold(0.6);
  box.AddWidget(1, Fixed(20, 10));
  box.AddFill();
  box.NewRow()->AddWidget(2, Fixed(30, 10));
  std::unique_ptr<LLayoutItem> copy(box.Clone());
  ASSERT_NE(copy, nullptr);
  // Clone hands back the base type; the owner and the threshold can only be read through the box
  // type.
  auto* clone = dynamic_cast<LWidgetLayoutBox*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->WidgetOwner(), &owner);
  EXPECT_EQ(clone->Threshold(), 0.6);
  // Only the clone is placed, so the bounds read below can come from nothing but its items. From
  // the origin 5,5 the second row starts at 5 + 10 = 15.
  clone->Place(nullptr, 5, 5, 100, 20);
  EXPECT_EQ(owner.BoundsOf(1), "5,5 20x10");
  EXPECT_EQ(owner.BoundsOf(2), "5,15 30x10");
}

}  // namespace
