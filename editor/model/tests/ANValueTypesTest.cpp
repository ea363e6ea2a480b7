/*
 * Checks the model's small value types through their public calls: colours, points, gradients,
 * bounds, node kinds, vertex arrays and video formats. The tests build values, copy or combine
 * them and compare the results with figures worked out by hand. Gradients are also painted with
 * GDI+ into a bitmap and judged by the red byte of a few pixels, which needs the session held by
 * the fixture. Each test makes its own values, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <windows.h>
#include <objidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include "model/ANNode.h"
#include "model/ANValueTypes.h"
#include "model/ANVertexArray.h"

namespace {

TEST(ANColor, ColorRefConversions) {
  // A COLORREF holds red in its low byte: 0.5 gives 0x80 there, 1.2 is held to 0xFF in green and
  // -0.1 to 0 in blue.
  EXPECT_EQ((ANColor{0.5, 1.2, -0.1}.ToColorRef()), 0x00FF80u);  // 127.5 rounds up
  EXPECT_EQ((ANColor{0.0 / 0.0, 1, 0}.ToColorRef()), 0x00FF00u);  // NaN is 0
  for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x123456u, 0x80FF01u, 0x0A0B0Cu})
    EXPECT_EQ(ANColor::FromColorRef(rgb).ToColorRef(), rgb);
  ANColor c = ANColor::FromColorRef(0x0000FF);
  EXPECT_EQ(c.red, 1);
  EXPECT_EQ(c.blue, 0);
  // Doubles near 0.3 lie about 5.6e-17 apart, so adding 1e-17 gives 0.3 again and both colours
  // hold the same numbers.
  EXPECT_TRUE((ANColor{0.1, 0.2, 0.3}.Equals(ANColor{0.1, 0.2, 0.3 + 1e-17})));
  EXPECT_FALSE((ANColor{0.1, 0.2, 0.3}.Equals(ANColor{0.1, 0.2, 0.3001})));
  EXPECT_TRUE((ANPoint{1, 2}.Equals(ANPoint{1, 2})));
  EXPECT_FALSE((ANPoint{1, 2}.Equals(ANPoint{1, 2.0000001})));
}

TEST(ANGradient, DefaultCopyAssignAndEquals) {
  ANGradient g;
  ASSERT_EQ(g.StopCount(), 2);
  EXPECT_TRUE(g.IsDefault());
  EXPECT_EQ(g.stops->position, 0);
  EXPECT_EQ(g.stops->next->color.red, 1);
  EXPECT_EQ(g.fromY, 0.5f);

  ANGradient h(g);
  // The copy needs a stop list of its own; with a shared one, moving h's stop below would change g
  // too and the two would still be equal.
  EXPECT_NE(h.stops, g.stops);
  EXPECT_TRUE(h.Equals(g));
  h.stops->next->position = 0.75f;
  EXPECT_FALSE(h.Equals(g));
  EXPECT_FALSE(h.IsDefault());
  h.Assign(g);
  EXPECT_TRUE(h.Equals(g));
  ASSERT_TRUE(h.AppendStop(ANColor{1, 0, 0}, 1));
  EXPECT_FALSE(h.Equals(g));  // a different stop count
  // Assign has to carry the type over as well as the stops, and drop the third stop that h gained
  // above.
  g.type = AN_GRADIENT_TYPE_RADIAL;
  h.Assign(g);
  EXPECT_TRUE(h.Equals(g));
  EXPECT_EQ(h.StopCount(), 2);

  ANGradient temp;
  temp.ClearStops();
  temp.AppendStop(ANColor{0, 0, 1}, 0.25f);
  // Kept only to compare addresses: AssignFromTemporary hands over the list itself instead of
  // copying it, and leaves the source null so that the stops have one owner.
  ANGradientColorStop* taken = temp.stops;
  h.AssignFromTemporary(temp);
  EXPECT_EQ(h.stops, taken);
  EXPECT_EQ(temp.stops, nullptr);
}

// Paints a gradient brush into a 64 x 8 bitmap and reads the pixels back.
class GradientBrushTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so nothing paints without
  // GDI+.
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }

  // The red byte along the middle row at the given columns.
  std::vector<int> Paint(const ANGradient& g, int w, int h, std::initializer_list<int> xs) {
    std::vector<int> out;
    Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
    Gdiplus::Brush* brush = nullptr;
    g.GetBrush(&brush, 255, 0, 0, static_cast<float>(w), static_cast<float>(h));
    // The empty result tells the caller that no brush was made, which is why the callers assert
    // the size before they index.
    if (!brush) return out;
    {
      // The inner block ends the Graphics before the brush is deleted and before the pixels are
      // read.
      Gdiplus::Graphics graphics(&bitmap);
      graphics.FillRectangle(brush, 0, 0, w, h);
    }
    delete brush;
    for (int x : xs) {
      Gdiplus::Color c;
      bitmap.GetPixel(x, h / 2, &c);
      out.push_back(c.GetRed());
    }
    return out;
  }

  ktest::GdiplusSession gdiplus_;
};

TEST_F(GradientBrushTest, LinearAndRadialBrushes) {
  ANGradient linear;  // black at the left to white at the right
  // Column 32 of 64 is halfway between black and white, so about 128; the margins leave room for
  // how GDI+ interpolates.
  std::vector<int> row = Paint(linear, 64, 8, {0, 32, 63});
  ASSERT_EQ(row.size(), 3u);
  EXPECT_LT(row[0], 16);
  EXPECT_NEAR(row[1], 128, 16);
  EXPECT_GT(row[2], 240);

  ANGradient radial;  // black at the centre, white towards the rim
  radial.type = AN_GRADIENT_TYPE_RADIAL;
  // The end points are fractions of the painted area: in 64 x 64 the centre is (32, 32) and the
  // rim point (64, 32), so column 2 lies about 30 of 32 pixels out.
  radial.fromX = radial.fromY = 0.5f;
  radial.toX = 1;
  radial.toY = 0.5f;
  row = Paint(radial, 64, 64, {32, 2});
  ASSERT_EQ(row.size(), 2u);
  EXPECT_LT(row[0], 40);
  EXPECT_GT(row[1], 150);

  // Without stops nothing is made and the holder keeps what it had.
  ANGradient empty;
  empty.ClearStops();
  // A marker address that is never dereferenced; it only shows whether GetBrush wrote to the
  // holder.
  Gdiplus::Brush* keep = reinterpret_cast<Gdiplus::Brush*>(0x1);
  empty.GetBrush(&keep, 255, 0, 0, 10, 10);
  EXPECT_EQ(keep, reinterpret_cast<Gdiplus::Brush*>(0x1));
}

TEST(ANValueHelpers, FrameDurationBoundsAndListNodes) {
  EXPECT_EQ(FrameDurationMs(25), 40);
  // A rate of 0 has no duration and gives 0 instead of a division by zero.
  EXPECT_EQ(FrameDurationMs(0), 0);

  LRectD b{0, 0, 0, 0};  // empty
  LRectD a{1, 2, 3, 4};
  // An empty target is replaced, not merged: a merge with the zero box would leave left at 0.
  UnionBounds(a, &b);
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.bottom, 4);
  UnionBounds(LRectD{0, 0, -1, 5}, &b);  // invalid: unchanged
  EXPECT_EQ(b.left, 1);
  // Each side is taken separately: (1, 2, 3, 4) with (-1, 3, 2, 10) gives (-1, 2, 3, 10).
  UnionBounds(LRectD{-1, 3, 2, 10}, &b);
  EXPECT_EQ(b.left, -1);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.right, 3);
  EXPECT_EQ(b.bottom, 10);

  EXPECT_TRUE(NearlyEqual001(1, 1.0099));
  // In doubles 1.01 - 1 comes out slightly above 0.01, so this pair is just outside the tolerance.
  EXPECT_FALSE(NearlyEqual001(1, 1.01));

  ANGradient g;
  EXPECT_EQ(ListNodeAt(g.stops, 1), g.stops->next);
  EXPECT_EQ(ListNodeAt(g.stops, 2), nullptr);
  EXPECT_EQ(ListNodeAt(g.stops, -1), nullptr);
}

TEST(ANNode, KindTestsAndNames) {
  struct Case {
    int32_t type;
    bool object, container, value;
    const wchar_t* name;
  } cases[] = {
      {1, false, false, false, L"Composition"},  {1000, true, false, false, L"Composition"},
      {1003, true, false, false, L"Shape"},      {1004, true, false, false, L"Text"},
      {1006, true, false, false, L"Dummy"},      {1007, false, false, false, L"Invalid"},
      {4, false, false, false, L"Sound"},        {10000, false, false, true, L"Invalid"},
      {10005, false, false, true, L"Invalid"},   {10006, false, true, false, L"Invalid"},
      {10010, false, true, false, L"Invalid"},   {10011, false, false, false, L"Invalid"},
  };
  // The rows sit on both sides of the range ends, such as 1006 and 1007 or 10005 and 10006; the
  // streamed type names the row that failed.
  for (const Case& c : cases) {
    ANNode node(c.type);
    EXPECT_EQ(ANNode::IsObject(&node), c.object) << c.type;
    EXPECT_EQ(ANNode::IsPropertyContainer(&node), c.container) << c.type;
    EXPECT_EQ(ANNode::IsValueProperty(&node), c.value) << c.type;
    EXPECT_STREQ(ANNode::GetKindName(c.type), c.name) << c.type;
  }
}

TEST(ANVertexArray, StorageAndArithmetic) {
  ANVertexArray a, b;
  ASSERT_TRUE(a.Allocate(3));
  EXPECT_EQ(a[2].cn.y, 0);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.Append(ANPoint{double(i), double(-i)}));
  ANVertexArray sum = ANVertexArray::Add(a, b);
  EXPECT_EQ(sum.Count(), 3);  // over the smaller count
  EXPECT_EQ(sum[2].v.x, 2);
  ANVertexArray d = ANVertexArray::Divide(ANVertexArray::Subtract(b, a), 2);
  // Vertex 2 of b is (2, -2), and half of it is (1, -1). Reading cp shows that Append put the
  // control point on the point and that the arithmetic covers control points too.
  EXPECT_EQ(d[2].cp.y, -1);
  EXPECT_TRUE(ANVertexArray::IsEqual(ANVertexArray::Multiply(d, 2), ANVertexArray::Subtract(b, a)));
  ANVertexArray copy(b);
  EXPECT_TRUE(ANVertexArray::IsEqual(copy, b));
  copy[4].v.x += 1e-9;
  EXPECT_FALSE(ANVertexArray::IsEqual(copy, b));
  // Either outcome is accepted for a negative count, a refusal or a success, as long as a success
  // leaves no vertices.
  EXPECT_FALSE(a.Allocate(-1) && a.Count() != 0);
  EXPECT_FALSE(a.Allocate(0x7FFFFFFF));  // refused, not attempted
  EXPECT_EQ(a.Count(), 0);
}

}  // namespace

#include "model/ANVideoFormat.h"

namespace {

TEST(ANVideoFormat, DefaultsAndDescription) {
  ANVideoFormat f;
  EXPECT_EQ(f.frameRate, 30.0);
  EXPECT_EQ(f.nominalRate, 30.0);
  EXPECT_EQ(f.frameFormat.format, -1);
  wchar_t text[260];
  f.Describe(text);
  EXPECT_STREQ(text, L"0 x 0, 30.00 fps, Unsupported");

  // num and den are the pixel aspect, which enters the ratio in brackets: 720 x 576 with 16:15
  // pixels is 11520:8640, so 4:3, though the bare size would be 5:4.
  struct Case {
    int format, w, h, num, den;
    double rate;
    const wchar_t* text;
  } cases[] = {
      {0, 1920, 1080, 1, 1, 29.97, L"1920 x 1080 [16:9], 29.97 fps, RGB"},
      {8, 720, 576, 16, 15, 25, L"720 x 576 [4:3], 25.00 fps, IYUV"},
      {7, 640, 480, 1, 1, 30, L"640 x 480 [4:3], 30.00 fps, YUV"},
      {10, 64, 64, 1, 1, 60, L"64 x 64 [1:1], 60.00 fps, Unsupported"},
  };
  for (const Case& c : cases) {
    LImageInfo info;
    info.InitPlain(c.format, c.w, c.h);
    info.SetPixelAspect(c.num, c.den);
    ANVideoFormat v;
    // Values other than the defaults, to show that InitFromFrameFormat resets both fields;
    // nominalRate returns to 30 whatever rate is passed.
    v.nominalRate = 12;
    v.flag = 1;
    v.InitFromFrameFormat(info, c.rate);
    EXPECT_EQ(v.nominalRate, 30.0);
    EXPECT_EQ(v.flag, 0);
    ANVideoFormat copy;
    copy.Assign(v);
    // Describing the copy instead of v also checks that Assign carries the frame format and the
    // rate.
    copy.Describe(text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
