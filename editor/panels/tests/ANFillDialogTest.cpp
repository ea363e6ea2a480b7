// The fill dialog's conversions between the project's gradient stops and
// the stop bar's, and the start point a change of gradient type gives.
#include <gtest/gtest.h>

#include "panels/ANFillDialog.h"

namespace {

TEST(ANFillDialogTest, StopsToBarAndBackTable) {
  struct Case {
    int count;
    float positions[4];
    uint32_t colours[4];  // COLORREF: red in the low byte
  } cases[] = {
      {2, {0.0f, 1.0f}, {0x0000FF, 0xFF0000}},
      {3, {0.8f, 0.2f, 0.5f}, {0x00FF00, 0x0000FF, 0xFFFFFF}},  // unsorted in, sorted out
      {1, {0.4f}, {0x123456}},
      {4, {1.0f, 0.0f, 0.5f, 0.5f}, {0x1, 0x2, 0x3, 0x4}},       // equal positions keep an order
  };
  for (const Case& c : cases) {
    ANGradient in;
    in.ClearStops();
    for (int i = 0; i < c.count; ++i) in.AppendStop(ANColor::FromColorRef(c.colours[i]), c.positions[i]);
    LGradientStopBar bar;
    StopsToBar(in, &bar);
    ASSERT_EQ(bar.StopCount(), c.count);
    ASSERT_NE(bar.Selected(), nullptr);
    // The first converted stop is the one selected.
    EXPECT_EQ(bar.Selected()->position, c.positions[0]);
    EXPECT_EQ(bar.Selected()->colour.colour, COLORREF(c.colours[0]));
    EXPECT_EQ(bar.Selected()->colour.alpha, 255);
    ANGradient out;
    StopsFromBar(bar, &out);
    ASSERT_EQ(out.StopCount(), c.count);
    float last = -1;
    int matched = 0;
    for (const ANGradientColorStop* s = out.stops; s; s = s->next) {
      EXPECT_GE(s->position, last);
      last = s->position;
      for (int i = 0; i < c.count; ++i)
        if (c.positions[i] == s->position && c.colours[i] == s->color.ToColorRef()) {
          ++matched;
          break;
        }
    }
    EXPECT_EQ(matched, c.count);
  }
}

TEST(ANFillDialogTest, StopsToBarKeepsASelection) {
  LGradientStopBar bar;
  LGradientStopBarStop* kept = bar.AddStop(0.3f, LColourAlpha{0x00FF00, 255});
  bar.Select(kept);
  ANGradient g;  // black at 0, white at 1
  StopsToBar(g, &bar);
  EXPECT_EQ(bar.StopCount(), 3);
  EXPECT_EQ(bar.Selected(), kept);
}

TEST(ANFillDialogTest, GradientTypeMovesTheStartPoint) {
  ANGradient g;
  g.toX = 0.9f;
  g.toY = 0.1f;
  SetGradientType(&g, AN_GRADIENT_TYPE_RADIAL);
  EXPECT_EQ(g.type, AN_GRADIENT_TYPE_RADIAL);
  EXPECT_EQ(g.fromX, 0.5f);
  EXPECT_EQ(g.fromY, 0.5f);
  SetGradientType(&g, AN_GRADIENT_TYPE_LINEAR);
  EXPECT_EQ(g.fromX, 0.0f);
  EXPECT_EQ(g.fromY, 0.5f);
  EXPECT_EQ(g.toX, 0.9f);  // the end point stays
  EXPECT_EQ(g.toY, 0.1f);
}

}  // namespace
