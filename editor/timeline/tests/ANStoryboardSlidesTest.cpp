#include "ANStoryboardSlides.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gen/LCancelCheck.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

ANPoint SlidePoint(double x, double y) {
  ANPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// Answers "cancelled" from the given call on (never with -1).
class SlideCancel : public LNeverCancel {
 public:
  explicit SlideCancel(int cancelAt = -1) : cancelAt_(cancelAt) {}
  bool IsCancelled() override { return cancelAt_ >= 0 && calls_++ >= cancelAt_; }

 private:
  int cancelAt_;
  int calls_ = 0;
};

// A composition of `count` rectangles; object i has position keys at the
// given times with x = 100 x (key index + 1) + i.
struct SlideFixture {
  ANComposition composition{L"c", 5000, 16, 9, 25};
  std::vector<std::wstring> steps;

  SlideFixture(int count, std::vector<double> keyTimes, int32_t duration = 5000) {
    composition.SetDuration(duration);
    for (int i = 0; i < count; ++i) {
      wchar_t name[16];
      swprintf(name, 16, L"o%d", i);
      ANObject* o = new ANObjectRectangle(name, SlidePoint(i, 0));
      o->duration = duration;
      composition.AppendObject(o);
      for (size_t k = 0; k < keyTimes.size(); ++k)
        Position(o)->track.AddKey(keyTimes[k], SlidePoint(100.0 * double(k + 1) + i, 0));
    }
  }
  static ANPropertyPoint* Position(ANObject* o) { return o->GetTransform()->GetPosition(); }
  ANObject* Object(int i) const {
    ANObject* o = composition.FirstObject();
    while (i-- > 0) o = o->NextObject();
    return o;
  }
  std::vector<double> Slides() {
    std::vector<double> times;
    CollectSlideTimes(&composition, &times);
    return times;
  }
  // The x of object i's position key at t, or -1 without one.
  double KeyX(int i, double t) const {
    auto* k = Position(Object(i))->track.FindKey(t);
    return k ? k->value.x : -1;
  }
  ANStoryboardSlideEdit Edit(LCancelCheck& cancel) {
    ANStoryboardSlideEdit e(&composition, cancel);
    e.announce = [this](const wchar_t* name) { steps.push_back(name); };
    return e;
  }
};

TEST(ANStoryboardSlidesTest, SlideListTakesKeysOfEverySlidePropertyOnceAndNoneAfterTheEnd) {
  SlideFixture f(2, {0, 2000});
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 2000}));
  // A key after the end makes no slide; one exactly at the end does.
  f.Position(f.Object(1))->track.AddKey(6000, SlidePoint(1, 1));
  f.Object(0)->GetTransform()->GetOpacity()->track.AddKey(3000, 0.5);
  f.Object(1)->GetStrokeWidth()->track.AddKey(5000, 2);
  f.Object(0)->GetFillColor()->track.AddKey(1000.0000000000001, ANColor{1, 0, 0});
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 1000.0000000000001, 2000, 3000, 5000}));
  // Keys of properties that make no slide (volume) are not read.
  f.Object(0)->GetVolume()->track.AddKey(4000, 0.5);
  EXPECT_EQ(f.Slides().size(), 5u);
  // Reading never adds properties to an object.
  ANComposition empty{L"e", 5000, 16, 9, 25};
  ANObject* bare = new ANObjectRectangle(L"bare", SlidePoint(0, 0));
  empty.AppendObject(bare);
  const bool hadPath = ANPropertyNode::FindById(bare, 87) != nullptr;
  std::vector<double> none;
  CollectSlideTimes(&empty, &none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ANPropertyNode::FindById(bare, 87) != nullptr, hadPath);
  // No composition, or one under 1 ms: no slides.
  CollectSlideTimes(nullptr, &none);
  EXPECT_TRUE(none.empty());
  f.composition.duration = 0;
  EXPECT_TRUE(f.Slides().empty());
}

TEST(ANStoryboardSlidesTest, SlideTimeLabels) {
  const struct {
    double ms;
    const wchar_t* text;
  } cases[] = {
      {0, L"0:00:00.000"},
      {2000, L"0:00:02.000"},
      {59999.9, L"0:00:59.999"},  // whole milliseconds: never rounded up to a minute
      {3723456, L"1:02:03.456"},
  };
  for (const auto& c : cases) {
    wchar_t text[64];
    FormatSlideTime(c.ms, text, 64);
    EXPECT_STREQ(text, c.text) << c.ms;
  }
}

// Each row: an edit on two objects with position keys at 0 ms (x 100, 101)
// and 2,000 ms (x 200, 201) in a 5,000 ms composition, and what it leaves.
TEST(ANStoryboardSlidesTest, SlideEditsMoveEveryObjectsKeysAndTheDuration) {
  struct Row {
    const char* name;
    std::function<bool(ANStoryboardSlideEdit&, const std::vector<double>&)> edit;
    std::vector<double> slides;
    int32_t duration;
    // Object 1's position x at these key times (-1: no key there).
    std::vector<std::pair<double, double>> keys;
  };
  const Row rows[] = {
      {"duplicate the first slide: its keys are copied after it and the later keys move back",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.DuplicateSlide(s, 0, 2000); },
       {0, 2000, 4000},
       7000,
       {{0, 101}, {2000, 101}, {4000, 201}, {7000, -1}}},
      {"duplicate the last slide: the copy runs to the new end",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.DuplicateSlide(s, 2000, 5000); },
       {0, 2000, 5000},
       8000,
       {{0, 101}, {2000, 201}, {5000, 201}, {8000, -1}}},
      {"delete the first slide: the keys at its end come to 0",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.DeleteSlide(s, 0, 2000); },
       {0},
       3000,
       {{0, 201}, {2000, -1}, {3000, -1}}},
      {"delete the last slide: the composition ends where it began",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.DeleteSlide(s, 2000, 5000); },
       {0},
       2000,
       {{0, 101}, {2000, -1}}},
      {"lengthen the first slide: the later keys and the end move back",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.SetSlideDuration(s, 0, 2000, 3000); },
       {0, 3000},
       6000,
       {{0, 101}, {3000, 201}, {2000, -1}}},
      {"shorten the first slide: the later keys and the end move forward",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.SetSlideDuration(s, 0, 2000, 500); },
       {0, 500},
       3500,
       {{0, 101}, {500, 201}, {2000, -1}}},
      {"a length under 1 ms counts as 1 ms",
       [](ANStoryboardSlideEdit& e, const std::vector<double>& s) { return e.SetSlideDuration(s, 0, 2000, -40); },
       {0, 1},
       3001,
       {{0, 101}, {1, 201}}},
  };
  for (const Row& row : rows) {
    SlideFixture f(2, {0, 2000});
    SlideCancel never;
    ANStoryboardSlideEdit e = f.Edit(never);
    EXPECT_TRUE(row.edit(e, f.Slides())) << row.name;
    EXPECT_EQ(f.Slides(), row.slides) << row.name;
    EXPECT_EQ(f.composition.duration, row.duration) << row.name;
    for (ANObject* o = f.composition.FirstObject(); o; o = o->NextObject())
      EXPECT_EQ(o->duration, row.duration) << row.name;
    for (const auto& k : row.keys) EXPECT_EQ(f.KeyX(1, k.first), k.second) << row.name << " at " << k.first;
    // One gesture, one undo step, named as every slide edit is.
    EXPECT_EQ(f.steps, (std::vector<std::wstring>{L"Add animation key"})) << row.name;
  }
}

TEST(ANStoryboardSlidesTest, FirstSlidePutsKeysAtZeroOnEveryObjectAndMakesASecondLong) {
  SlideFixture f(3, {});
  SlideCancel never;
  std::vector<ANObject*> told;
  ANStoryboardSlideEdit e = f.Edit(never);
  e.objectChanged = [&](ANObject* o) { told.push_back(o); };
  EXPECT_TRUE(f.Slides().empty());
  EXPECT_TRUE(e.AddFirstSlide());
  EXPECT_EQ(f.Slides(), (std::vector<double>{0}));
  EXPECT_EQ(f.composition.duration, 1000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.Object(i)->duration, 1000);
    // The key holds the value the object had.
    EXPECT_EQ(f.KeyX(i, 0), double(i));
    EXPECT_NE(f.Object(i)->GetTransform()->GetScale()->track.FindKey(0), nullptr);
    EXPECT_NE(f.Object(i)->GetTransform()->GetRotation()->track.FindKey(0), nullptr);
    EXPECT_NE(f.Object(i)->GetShapePath()->track.FindKey(0), nullptr);
    // Opacity and colours get keys only where they have one to copy.
    EXPECT_FALSE(f.Object(i)->GetTransform()->GetOpacity()->HasKeys());
  }
  EXPECT_EQ(told.size(), 3u);
  EXPECT_EQ(f.steps.size(), 1u);
  // The position key of the last object is the one selected.
  EXPECT_TRUE(f.SlideFixture::Position(f.Object(2))->track.FindKey(0)->flags & AN_KEY_SELECTED);
}

TEST(ANStoryboardSlidesTest, DuplicateCopiesKeyedOpacityAndColoursOnlyWhereKeyed) {
  SlideFixture f(2, {0, 2000});
  ANPropertyNumber* opacity = f.Object(0)->GetTransform()->GetOpacity();
  opacity->track.AddKey(0, 0.25);
  ANPropertyColor* fill = f.Object(1)->GetFillColor();
  fill->track.AddKey(2000, ANColor{0, 0, 1});
  SlideCancel never;
  ANStoryboardSlideEdit e = f.Edit(never);
  ASSERT_TRUE(e.DuplicateSlide(f.Slides(), 0, 2000));
  ASSERT_NE(opacity->track.FindKey(2000), nullptr);
  EXPECT_DOUBLE_EQ(opacity->track.FindKey(2000)->value, 0.25);
  EXPECT_EQ(opacity->track.KeyCount(), 2);
  // The colour's key at 2,000 moved to 4,000; none was made at 2,000.
  EXPECT_EQ(fill->track.KeyCount(), 1);
  ASSERT_NE(fill->track.FindKey(4000), nullptr);
  EXPECT_DOUBLE_EQ(fill->track.FindKey(4000)->value.blue, 1);
  // Object 0 has no colour keys: it gets none.
  EXPECT_FALSE(f.Object(0)->GetFillColor()->HasKeys());
}

// Keys at the composition's end (a zero-length slide there) move with the
// end: the last pose is never dropped, and the end gets no made-up keys.
TEST(ANStoryboardSlidesTest, KeysAtTheEndMoveWithTheEnd) {
  SlideFixture f(2, {0, 5000});
  SlideCancel never;
  ANStoryboardSlideEdit e = f.Edit(never);
  ASSERT_EQ(f.Slides(), (std::vector<double>{0, 5000}));
  ASSERT_TRUE(e.DuplicateSlide(f.Slides(), 0, 5000));
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 5000, 10000}));
  EXPECT_EQ(f.composition.duration, 10000);
  EXPECT_EQ(f.KeyX(1, 5000), 101);
  EXPECT_EQ(f.KeyX(1, 10000), 201);
  // Scale had no key at the end: none is made at the new one.
  EXPECT_EQ(f.Object(1)->GetTransform()->GetScale()->track.FindKey(10000), nullptr);
  ASSERT_TRUE(e.SetSlideDuration(f.Slides(), 0, 5000, 1000));
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 1000, 6000}));
  EXPECT_EQ(f.KeyX(1, 6000), 201);
  ASSERT_TRUE(e.DeleteSlide(f.Slides(), 0, 1000));
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 5000}));
  EXPECT_EQ(f.KeyX(1, 0), 101);
  EXPECT_EQ(f.KeyX(1, 5000), 201);
}

TEST(ANStoryboardSlidesTest, AnUnchangedLengthChangesNothingAndACancelStopsBetweenObjects) {
  SlideFixture f(2, {0, 2000});
  SlideCancel never;
  ANStoryboardSlideEdit same = f.Edit(never);
  EXPECT_FALSE(same.SetSlideDuration(f.Slides(), 0, 2000, 2000));
  EXPECT_EQ(f.Slides(), (std::vector<double>{0, 2000}));
  EXPECT_EQ(f.composition.duration, 5000);
  EXPECT_TRUE(f.steps.empty());

  // Cancelled before the second object: the first one's keys moved, the
  // undo step was announced before anything changed.
  SlideCancel second(1);
  ANStoryboardSlideEdit e = f.Edit(second);
  EXPECT_FALSE(e.DeleteSlide(f.Slides(), 0, 2000));
  EXPECT_EQ(f.KeyX(0, 0), -1);
  EXPECT_EQ(f.KeyX(1, 0), 101);
  EXPECT_EQ(f.steps.size(), 1u);
}

}  // namespace
