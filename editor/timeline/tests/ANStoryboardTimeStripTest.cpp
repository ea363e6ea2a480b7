#include "ANStoryboardTimeStrip.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

struct StripListener : ANStoryboardListener {
  int pages = 0;
  int times = 0;
  void OnStoryboardPageChanged() override { ++pages; }
  void OnStoryboardTimeChanged() override { ++times; }
};

// A strip 1,000 pixels wide with five slides to a page over a composition
// whose one object has position keys at the given times. Without a window a
// character is 6 pixels: the gap between slides is 9, a slide 200.
struct StripFixture {
  ANComposition composition{L"c", 5000, 16, 9, 25};
  ANStoryboardTimeStrip strip{nullptr};
  StripListener listener;

  StripFixture(std::vector<double> keys, int32_t duration) {
    composition.SetDuration(duration);
    ANObject* o = new ANObjectRectangle(L"o", ANPoint{0, 0});
    o->duration = duration;
    composition.AppendObject(o);
    for (double t : keys) o->GetTransform()->GetPosition()->track.AddKey(t, ANPoint{t, 0});
    strip.width = 1000;
    strip.SetSlidesPerPage(5);
    strip.SetListener(&listener);
    strip.BuildSlideList(&composition, false);
  }
};

TEST(ANStoryboardTimeStripTest, CursorAndTimeMapOntoTheSlidesOfThePage) {
  StripFixture f({0, 2000}, 5000);
  ASSERT_EQ(f.strip.SlideCount(), 2);
  const struct {
    double time;
    int x;
  } cases[] = {
      {0, 0},       // the first slide's start
      {1000, 100},  // half way through the first slide
      {2000, 209},  // the second slide starts after the gap
      {3500, 309},  // half way through the second (2,000 to the end)
      {5000, 409},  // the composition's end
  };
  for (const auto& c : cases) {
    f.strip.SetTime(false, c.time);
    EXPECT_EQ(f.strip.CursorX(), c.x) << c.time;
    f.strip.SetCursorX(c.x, true);
    EXPECT_NEAR(f.strip.Time(), c.time, 0.01) << c.x;
  }
  EXPECT_EQ(f.listener.times, 5);
  // Right of the last slide the time holds at the end.
  f.strip.SetCursorX(900, false);
  EXPECT_DOUBLE_EQ(f.strip.Time(), 5000);
}

TEST(ANStoryboardTimeStripTest, NavigationGoesFromSlideToSlide) {
  StripFixture f({0, 2000}, 5000);
  const struct {
    double time;
    double after;
  } starts[] = {{0, 2000}, {1000, 2000}, {2000, 2000}, {4000, 2000}};
  for (const auto& c : starts) {
    f.strip.SetTime(false, c.time);
    EXPECT_DOUBLE_EQ(f.strip.GetSlideStartAfter(), c.after) << c.time;
  }
  f.strip.SetTime(false, 0);
  f.strip.StepForward();
  EXPECT_DOUBLE_EQ(f.strip.Time(), 2000);
  f.strip.StepForward();
  EXPECT_DOUBLE_EQ(f.strip.Time(), 5000);
  f.strip.SetTime(false, 3500);
  f.strip.StepBack();
  EXPECT_DOUBLE_EQ(f.strip.Time(), 2000);
  f.strip.StepBack();
  EXPECT_DOUBLE_EQ(f.strip.Time(), 0);
  EXPECT_EQ(f.listener.times, 4);

  // Without slides the start after is the strip's own time.
  StripFixture bare({}, 5000);
  bare.strip.SetTime(false, 700);
  EXPECT_DOUBLE_EQ(bare.strip.GetSlideStartAfter(), 700);
}

TEST(ANStoryboardTimeStripTest, PagesFollowTheTimeAndEndOnTheLastPage) {
  std::vector<double> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(1000.0 * i);
  StripFixture f(keys, 12000);
  ASSERT_EQ(f.strip.SlideCount(), 12);
  f.strip.SetTime(true, 8500);
  EXPECT_EQ(f.strip.FirstVisible(), 4);  // slide 8 is the last of the page
  f.strip.SetTime(true, 2500);
  EXPECT_EQ(f.strip.FirstVisible(), 2);
  f.strip.GoToEnd();
  EXPECT_EQ(f.strip.FirstVisible(), 8);  // the last slides and the add cell
  EXPECT_DOUBLE_EQ(f.strip.Time(), 12000);
  // Paging holds to the slides and the add cell.
  EXPECT_FALSE(f.strip.SetFirstVisible(20));
  EXPECT_TRUE(f.strip.SetFirstVisible(-3));
  EXPECT_EQ(f.strip.FirstVisible(), 0);
}

}  // namespace
