/*
 * Puts LPenStyle settings on real GDI+ pens and reads them back, so the mapping is checked against
 * what GDI+ holds. Apply does the whole round for one style: it creates a pen, styles it, reads it
 * and deletes it. The remaining tests look at the style object alone, mainly at who owns the dash
 * array after Init, a copy, an assignment or a move. The fixture starts GDI+ because no pen can be
 * created without it.
 */
#include "ui/draw/LPenStyle.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <vector>

namespace flat = Gdiplus::DllExports;

namespace {

class PenStyle : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// What a GDI+ pen reports after the style was applied to it.
struct PenReadBack {
  int startCap = -1, endCap = -1, dashCap = -1, join = -1, dash = -1;
  float miter = -1, offset = -1;
  std::vector<float> pattern;
};

// The status of ApplyPenStyle goes out through a pointer because the result is the read-back. For
// the same reason the pen's creation is checked with EXPECT: gtest's ASSERT macros work only in
// functions that return void.
PenReadBack Apply(const LPenStyle& style, LPenStyleOrder order, int* status) {
  PenReadBack r;
  Gdiplus::GpPen* pen = nullptr;
  EXPECT_EQ(flat::GdipCreatePen1(0xFF000000, 2.0f, Gdiplus::UnitWorld, &pen), Gdiplus::Ok);
  *status = ApplyPenStyle(pen, style, order);
  Gdiplus::LineCap cap;
  flat::GdipGetPenStartCap(pen, &cap);
  r.startCap = cap;
  flat::GdipGetPenEndCap(pen, &cap);
  r.endCap = cap;
  Gdiplus::DashCap dashCap;
  flat::GdipGetPenDashCap197819(pen, &dashCap);
  r.dashCap = dashCap;
  Gdiplus::LineJoin join;
  flat::GdipGetPenLineJoin(pen, &join);
  r.join = join;
  Gdiplus::DashStyle dash;
  flat::GdipGetPenDashStyle(pen, &dash);
  r.dash = dash;
  flat::GdipGetPenMiterLimit(pen, &r.miter);
  flat::GdipGetPenDashOffset(pen, &r.offset);
  // Other dash styles leave the pattern empty. GDI+ wants the caller to supply the array, so the
  // count is asked for first.
  if (dash == Gdiplus::DashStyleCustom) {
    INT count = 0;
    flat::GdipGetPenDashCount(pen, &count);
    r.pattern.resize(size_t(count));
    if (count > 0) flat::GdipGetPenDashArray(pen, r.pattern.data(), count);
  }
  flat::GdipDeletePen(pen);
  return r;
}

TEST_F(PenStyle, DefaultsAndInit) {
  const LPenStyle fresh;
  EXPECT_EQ(fresh.startCap, 0);
  EXPECT_EQ(fresh.dashStyle, L_DASH_SOLID);
  EXPECT_EQ(fresh.dashArray, nullptr);
  EXPECT_EQ(fresh.miterLimit, 10.0f);
  EXPECT_EQ(fresh.dashOffset, 0.0f);

  // The style is given a pattern, dash cap and offset first, so that Init has something to clear.
  LPenStyle style;
  const float pattern[2] = {3, 1};
  ASSERT_TRUE(style.SetDashPattern(pattern, 2));
  style.dashCap = 2;
  style.dashOffset = 4;
  style.Init(2, 3, 1, 4.5f, L_DASH_DOT);
  EXPECT_EQ(style.startCap, 2);
  EXPECT_EQ(style.endCap, 3);
  EXPECT_EQ(style.lineJoin, 1);
  EXPECT_EQ(style.miterLimit, 4.5f);
  EXPECT_EQ(style.dashStyle, L_DASH_DOT);
  EXPECT_EQ(style.dashCap, 0);  // Init clears the dash cap, pattern and offset
  EXPECT_EQ(style.dashArray, nullptr);
  EXPECT_EQ(style.dashCount, 0);
  EXPECT_EQ(style.dashOffset, 0.0f);
}

TEST_F(PenStyle, MapsOntoGdiplusPenSettings) {
  // The first five numbers go into the style, the last five are the GDI+ values expected. Dash
  // caps cannot simply be cast: GDI+ numbers round 2 and triangle 3, while the style uses 1 and 2.
  struct Row {
    int startCap, endCap, dashCap, join, dash;
    int wantStart, wantEnd, wantDashCap, wantJoin, wantDash;
  } rows[] = {
      {0, 0, 0, 0, 0, Gdiplus::LineCapFlat, Gdiplus::LineCapFlat, Gdiplus::DashCapFlat, Gdiplus::LineJoinMiter,
       Gdiplus::DashStyleSolid},
      {1, 2, 1, 1, 1, Gdiplus::LineCapSquare, Gdiplus::LineCapRound, Gdiplus::DashCapRound, Gdiplus::LineJoinBevel,
       Gdiplus::DashStyleDash},
      {3, 1, 2, 2, 2, Gdiplus::LineCapTriangle, Gdiplus::LineCapSquare, Gdiplus::DashCapTriangle,
       Gdiplus::LineJoinRound, Gdiplus::DashStyleDot},
      {2, 3, 0, 3, 3, Gdiplus::LineCapRound, Gdiplus::LineCapTriangle, Gdiplus::DashCapFlat,
       Gdiplus::LineJoinMiterClipped, Gdiplus::DashStyleDashDot},
      {0, 0, 0, 0, 4, Gdiplus::LineCapFlat, Gdiplus::LineCapFlat, Gdiplus::DashCapFlat, Gdiplus::LineJoinMiter,
       Gdiplus::DashStyleDashDotDot},
      // Values out of range fall back to flat, miter and solid (the GDI+
      // numbers themselves would be anchors or other styles).
      {4, 0x11, 3, 4, 6, Gdiplus::LineCapFlat, Gdiplus::LineCapFlat, Gdiplus::DashCapFlat, Gdiplus::LineJoinMiter,
       Gdiplus::DashStyleSolid},
      {-1, -1, -1, -1, -1, Gdiplus::LineCapFlat, Gdiplus::LineCapFlat, Gdiplus::DashCapFlat, Gdiplus::LineJoinMiter,
       Gdiplus::DashStyleSolid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "caps " << row.startCap << "/" << row.endCap << " dash " << row.dash);
    LPenStyle style;
    style.startCap = row.startCap;
    style.endCap = row.endCap;
    style.dashCap = row.dashCap;
    style.lineJoin = row.join;
    style.dashStyle = row.dash;
    // Neither value is what a new GDI+ pen has (miter limit 10, offset 0), so reading them back
    // proves they were set.
    style.miterLimit = 3.0f;
    style.dashOffset = 1.5f;
    // Starts at a value other than Ok, so the check for 0 needs a real result.
    int status = -1;
    const PenReadBack pen = Apply(style, L_PEN_STYLE_FOR_DRAWING, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pen.startCap, row.wantStart);
    EXPECT_EQ(pen.endCap, row.wantEnd);
    EXPECT_EQ(pen.dashCap, row.wantDashCap);
    EXPECT_EQ(pen.join, row.wantJoin);
    EXPECT_EQ(pen.dash, row.wantDash);
    EXPECT_EQ(pen.miter, 3.0f);
    EXPECT_EQ(pen.offset, 1.5f);
  }
}

TEST_F(PenStyle, CustomPatternAndTheWideningOrder) {
  LPenStyle style;
  const float pattern[3] = {4, 2, 1};
  // Setting a pattern also switches the dash style to custom; the test does not set it.
  ASSERT_TRUE(style.SetDashPattern(pattern, 3));
  EXPECT_EQ(style.dashStyle, L_DASH_CUSTOM);
  style.dashOffset = 2.0f;
  style.miterLimit = 6.0f;

  int status = -1;
  PenReadBack pen = Apply(style, L_PEN_STYLE_FOR_DRAWING, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pen.dash, Gdiplus::DashStyleCustom);
  EXPECT_EQ(pen.pattern, std::vector<float>({4, 2, 1}));
  EXPECT_EQ(pen.offset, 2.0f);
  EXPECT_EQ(pen.miter, 6.0f);

  // Widening keeps the pen's own dash offset.
  pen = Apply(style, L_PEN_STYLE_FOR_WIDENING, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pen.dash, Gdiplus::DashStyleCustom);
  EXPECT_EQ(pen.pattern, std::vector<float>({4, 2, 1}));
  // The style asks for 2, but the pen still has the 0 it was created with. The miter limit is
  // applied in both orders.
  EXPECT_EQ(pen.offset, 0.0f);
  EXPECT_EQ(pen.miter, 6.0f);

  // A pattern given to a non-custom style is not used.
  style.dashStyle = L_DASH_DASH;
  // The style still holds its three numbers here; dashStyle alone decides whether they reach the
  // pen.
  pen = Apply(style, L_PEN_STYLE_FOR_DRAWING, &status);
  EXPECT_EQ(pen.dash, Gdiplus::DashStyleDash);

  // An empty pattern frees the array.
  EXPECT_TRUE(style.SetDashPattern(nullptr, 0));
  // Clearing the pattern succeeds but leaves the style custom, now with no array and a count of 0.
  // A negative count is refused and stores nothing.
  EXPECT_EQ(style.dashArray, nullptr);
  EXPECT_EQ(style.dashCount, 0);
  EXPECT_EQ(style.dashStyle, L_DASH_CUSTOM);
  EXPECT_FALSE(style.SetDashPattern(pattern, -1));
  EXPECT_EQ(style.dashArray, nullptr);
}

// The refusal is reported as a GDI+ status, the same kind of result that is 0 on success.
TEST_F(PenStyle, NullPenIsRefused) { EXPECT_EQ(ApplyPenStyle(nullptr, LPenStyle()), Gdiplus::InvalidParameter); }

TEST_F(PenStyle, CopiesOwnTheirPattern) {
  LPenStyle original;
  const float pattern[2] = {5, 3};
  ASSERT_TRUE(original.SetDashPattern(pattern, 2));
  original.startCap = 2;
  original.miterLimit = 7;

  LPenStyle copy(original);
  ASSERT_NE(copy.dashArray, nullptr);
  EXPECT_NE(copy.dashArray, original.dashArray);
  // Writing through the original's array must not reach the copy, which a shared pointer would
  // allow. The 99 stays in the original and is looked for again at the end.
  original.dashArray[0] = 99;
  EXPECT_EQ(copy.dashArray[0], 5.0f);
  EXPECT_EQ(copy.dashCount, 2);
  EXPECT_EQ(copy.startCap, 2);
  EXPECT_EQ(copy.miterLimit, 7.0f);

  LPenStyle assigned;
  assigned = copy;
  EXPECT_NE(assigned.dashArray, copy.dashArray);
  EXPECT_EQ(assigned.dashArray[1], 3.0f);
  // An assignment that freed its own array before copying would lose the pattern here.
  assigned = assigned;  // self-assignment keeps the pattern
  ASSERT_NE(assigned.dashArray, nullptr);
  EXPECT_EQ(assigned.dashArray[0], 5.0f);
  assigned = LPenStyle();  // assigning a style without pattern drops it
  EXPECT_EQ(assigned.dashArray, nullptr);
  EXPECT_EQ(assigned.dashCount, 0);

  // A move hands over the array itself: the address is unchanged and the source is left with null
  // and 0, so only one of the two frees it.
  const float* moved = copy.dashArray;
  LPenStyle taken(std::move(copy));
  EXPECT_EQ(taken.dashArray, moved);
  EXPECT_EQ(copy.dashArray, nullptr);
  EXPECT_EQ(copy.dashCount, 0);

  // The three copies come from the chain made before the original was changed and hold 5; the
  // fourth is copied from the original and holds 99. When push_back moves the vector to new
  // storage, each element must keep an array of its own.
  std::vector<LPenStyle> styles(3, taken);  // as the project model keeps them
  styles.push_back(original);
  EXPECT_EQ(styles[2].dashArray[0], 5.0f);
  EXPECT_EQ(styles[3].dashArray[0], 99.0f);
}

}  // namespace
