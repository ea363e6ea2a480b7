/*
 * Checks pixel routines against values worked out by hand or by a second implementation: greying,
 * inverting, drawing white shapes with GDI+, freeing a list of images, and tone curves. The shape
 * tests share a fixture that gives each one a running GDI+ session and a cleared image. The curve
 * tests cover the order and comparison of points, then the interpolation, whose single-precision
 * rounding is part of the expected result.
 */
#include "image/LPixelRoutines.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

TEST(PixelRoutines, GreyPixels) {
  struct Case {
    uint8_t b, g, r;
    uint8_t grey;
  };
  const Case cases[] = {
      {255, 255, 255, 255},  // the weights sum to 256: white stays white
      {0, 0, 255, 75},       // 76 x 255 >> 8 = 19,380 >> 8
      {255, 0, 0, 24},       // 25 x 255 >> 8
      {0, 255, 0, 154},      // 155 x 255 >> 8
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The alpha of 99 differs from the 4 already in the output, which shows that it is copied and
    // not left.
    const uint8_t bgra[4] = {c.b, c.g, c.r, 99};
    uint8_t out[4] = {1, 2, 3, 4};
    GreyPixelBgra(out, bgra);
    EXPECT_EQ(out[0], c.grey) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(out[1], c.grey);
    EXPECT_EQ(out[2], c.grey);
    EXPECT_EQ(out[3], 99);
    // The same colour in R, G, B, A order.
    const uint8_t rgba[4] = {c.r, c.g, c.b, 42};
    // The weights must follow the colours, not the byte positions: pure blue is still 24 here,
    // where reading the bytes as BGRA would give 75.
    GreyPixelRgba(out, rgba);
    EXPECT_EQ(out[0], c.grey);
    EXPECT_EQ(out[2], c.grey);
    EXPECT_EQ(out[3], 42);
    uint8_t three[4] = {1, 2, 3, 77};
    EXPECT_EQ(GreyPixel24(three, bgra), c.grey);
    EXPECT_EQ(three[1], c.grey);
    EXPECT_EQ(three[3], 77) << "a three-byte pixel writes three bytes";
  }
}

// Fills the padding too. Equal arguments give equal bytes, which the in-place test relies on for
// its untouched copy.
void Fill(LImage& image, int format, int width, int height, uint32_t seed) {
  ASSERT_TRUE(image.Allocate(format, width, height));
  uint8_t* bits = image.GetBits();
  for (uint32_t i = 0; i < image.GetDataSize(); ++i) bits[i] = uint8_t(seed + i * 37u);
}

TEST(PixelRoutines, InvertImageRgb) {
  struct Case {
    int destinationFormat, sourceFormat;
    const char* what;
  };
  const Case cases[] = {
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32, "32-bit, one format"},
      {L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_RGBA32, "32-bit RGBA"},
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, "from 24-bit, pixel by pixel"},
  };
  for (const Case& c : cases) {
    LImage source, destination;
    Fill(source, c.sourceFormat, 5, 3, 11);
    // The destination starts with other bytes than the source, so a routine that wrote nothing
    // would not pass.
    Fill(destination, c.destinationFormat, 5, 3, 0);
    ASSERT_TRUE(InvertImageRgb(destination, source)) << c.what;
    LPixelIterator in, out;
    ASSERT_TRUE(in.AttachForRead(source, 0));
    ASSERT_TRUE(out.AttachForRead(destination, 0));
    for (; !in.AtEnd(); in.Next(), out.Next()) {
      const uint32_t expected = in.Read() ^ 0xFFFFFFu;
      ASSERT_EQ(out.Read() & 0xFFFFFFu, expected & 0xFFFFFFu) << c.what << " at " << in.index;
      // A 24-bit source has no alpha to keep, so the top byte is compared only between equal
      // formats.
      if (c.sourceFormat == c.destinationFormat) {
        ASSERT_EQ(out.Read() >> 24, in.Read() >> 24) << "alpha kept";
      }
    }
  }
  // In place: inverting twice gives the picture back.
  LImage image, copy;
  Fill(image, L_PIXEL_FORMAT_BGRA32, 4, 4, 3);
  Fill(copy, L_PIXEL_FORMAT_BGRA32, 4, 4, 3);
  ASSERT_TRUE(InvertImageRgb(image, image));
  // Without this check, a routine that does nothing would pass the double inversion.
  EXPECT_NE(memcmp(image.GetBits(), copy.GetBits(), copy.GetDataSize()), 0);
  ASSERT_TRUE(InvertImageRgb(image, image));
  EXPECT_EQ(memcmp(image.GetBits(), copy.GetBits(), copy.GetDataSize()), 0);

  LImage other, empty;
  Fill(other, L_PIXEL_FORMAT_BGRA32, 4, 5, 0);
  EXPECT_FALSE(InvertImageRgb(other, image)) << "sizes differ";
  EXPECT_FALSE(InvertImageRgb(empty, image)) << "invalid destination";
  EXPECT_FALSE(InvertImageRgb(image, empty)) << "invalid source";
}

// Gives each test a zeroed 20 by 20 image, so any pixel that is not 0 was drawn. The session is
// declared before the image and therefore outlives it. A failed ASSERT in SetUp skips the test
// body.
class WhiteShapes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Started());
    ASSERT_TRUE(image_.Allocate(L_PIXEL_FORMAT_BGRA32, 20, 20));
    memset(image_.GetBits(), 0, image_.GetDataSize());
  }
  // There is no bounds check: x and y must stay within 0 to 19.
  uint32_t At(int x, int y) { return *reinterpret_cast<uint32_t*>(image_.GetBits() + y * image_.stride0 + x * 4); }

  ktest::GdiplusSession gdiplus_;
  LImage image_;
};

TEST_F(WhiteShapes, PolygonIsFilledOpaqueWhite) {
  // The right and bottom edges are excluded: the box from 4 to 12 fills columns 4 to 11 and rows 4
  // to 9, so (12, 7) and (8, 10) stay 0.
  const LPointF box[4] = {{4, 4}, {12, 4}, {12, 10}, {4, 10}};
  ASSERT_TRUE(FillPolygonWhite(image_, box, 4));
  EXPECT_EQ(At(4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At(11, 9), 0xFFFFFFFFu);
  EXPECT_EQ(At(8, 7), 0xFFFFFFFFu);
  EXPECT_EQ(At(12, 7), 0u);
  EXPECT_EQ(At(8, 10), 0u);
  EXPECT_EQ(At(3, 3), 0u);
  // A triangle: the figure is closed back to its first point.
  const LPointF triangle[3] = {{0, 19}, {19, 19}, {0, 12}};
  // The long side falls from (0, 12) to (19, 19) and is at about 18.6 by x 18, which leaves (18,
  // 13) outside. Both points checked lie clear of the box drawn before.
  ASSERT_TRUE(FillPolygonWhite(image_, triangle, 3));
  EXPECT_EQ(At(1, 18), 0xFFFFFFFFu);
  EXPECT_EQ(At(18, 13), 0u);
  // A single point encloses nothing and is refused.
  EXPECT_FALSE(FillPolygonWhite(image_, box, 1));
}

TEST_F(WhiteShapes, PolylineIsStrokedOnePixelAndLeftOpen) {
  // Three sides of a square: the fourth is not drawn.
  const LPointF line[4] = {{2.5f, 2.5f}, {15.5f, 2.5f}, {15.5f, 15.5f}, {2.5f, 15.5f}};
  ASSERT_TRUE(DrawPolylineWhite(image_, line, 4));
  // The stroke lands on the pixel row (column) at either side of the half
  // coordinate, depending on the pixel offset the system's GDI+ applies to
  // strokes; one of the two is white, and nothing beyond them is touched.
  const auto across = [&](int x0, int y0, int dx, int dy) {
    // Reads four pixels across a stroke, from one before the given point to two after it:
    // across(8, 2, 0, 1) takes rows 1 to 4 of column 8. A dot is untouched, # is opaque white and
    // + is anything else, so ".++." accepts a stroke shared between both pixels.
    std::string s;
    for (int i = -1; i <= 2; ++i)
      s += At(x0 + i * dx, y0 + i * dy) == 0 ? '.' : (At(x0 + i * dx, y0 + i * dy) == 0xFFFFFFFFu ? '#' : '+');
    return s;
  };
  for (const std::string& band : {across(8, 2, 0, 1), across(15, 8, 1, 0), across(8, 15, 0, 1)}) {
    EXPECT_TRUE(band == ".#.." || band == "..#." || band == ".++.") << band;
  }
  // The closing side would run down x 2.5, between the first and last points.
  EXPECT_EQ(across(2, 8, 1, 0), "....") << "left open";
  EXPECT_EQ(At(8, 8), 0u) << "not filled";
  EXPECT_FALSE(DrawPolylineWhite(image_, nullptr, 4));
}

TEST(PixelRoutines, FreeImageNodeListDeletesImagesAndNodes) {
  LImageNode* head = nullptr;
  // Each node goes in front of the last, so head->next is the middle one of three.
  for (int i = 0; i < 3; ++i) {
    auto* node = new LImageNode;
    node->image = new LImage;
    ASSERT_TRUE(node->image->Allocate(L_PIXEL_FORMAT_BGRA32, 8, 8));
    node->next = head;
    head = node;
  }
  delete head->next->image;  // a node without an image
  // The pointer is cleared because the list would otherwise delete the same image again.
  head->next->image = nullptr;
  // The list head is passed by reference and comes back null.
  FreeImageNodeList(head);  // the guarded heap reports anything left
  EXPECT_EQ(head, nullptr);
}

// --- tone curves ---------------------------------------------------------------

TEST(CurvePoints, AddPointKeepsAscendingXAndInsertionOrder) {
  // A new curve already holds (0, 0) and (255, 255), so five additions make seven points.
  LCurve curve;
  curve.AddPoint(128, 10);
  const LCurvePoint& second = curve.AddPoint(128, 20);
  EXPECT_EQ(second.y, 20);
  curve.AddPoint(0, 5);    // after the existing (0, 0)
  curve.AddPoint(300, 1);  // past the end
  curve.AddPoint(-4, 2);   // before everything
  // A point goes after those with the same x, and an x outside 0 to 255 is kept as given, not
  // clamped.
  const int expected[][2] = {{-4, 2}, {0, 0}, {0, 5}, {128, 10}, {128, 20}, {255, 255}, {300, 1}};
  ASSERT_EQ(curve.points.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(curve.points[i].x, expected[i][0]) << i;
    EXPECT_EQ(curve.points[i].y, expected[i][1]) << i;
  }
  EXPECT_TRUE(curve.IsIdentity()) << "adding points leaves the table alone";
}

TEST(CurvePoints, Equals) {
  LCurve a, b;
  EXPECT_TRUE(a.Equals(b));
  a.AddPoint(100, 50);
  EXPECT_FALSE(a.Equals(b)) << "counts differ";
  b.AddPoint(100, 50);
  EXPECT_TRUE(a.Equals(b));
  b.AddPoint(200, 50);
  // Comparing only as far as the shorter list would wrongly find these equal, so both directions
  // are tried.
  EXPECT_FALSE(a.Equals(b)) << "the shorter list begins the longer one";
  EXPECT_FALSE(b.Equals(a));
  a.AddPoint(200, 51);
  EXPECT_FALSE(a.Equals(b)) << "y differs";
  memset(b.table, 0, 256);
  // Now only the tables differ, since b's was just zeroed.
  a.points = b.points;
  EXPECT_TRUE(a.Equals(b)) << "tables are not compared";
}

// The pyramid written out with the five differences kept in single precision.
double ReferenceCatmullRom(const double k[4], const double p[4], double at) {
  // Three levels of blending: a1 to a3 join neighbouring points, b1 and b2 join those, and the
  // last line joins b1 and b2 between the middle knots. At t = k[1] the result is p[1], apart from
  // rounding. The knots must be distinct, as their differences are divisors.
  const long double t = at, t0 = k[0], t1 = k[1], t2 = k[2], t3 = k[3];
  const long double t3t = float(t3 - t), t3t1 = float(t3 - t1), t1t0 = float(t1 - t0), tt0 = float(t - t0),
                    t2t0 = float(t2 - t0);
  const long double a1 = ((t1 - t) * p[0] + tt0 * p[1]) / t1t0;
  const long double a2 = ((t2 - t) * p[1] + (t - t1) * p[2]) / (t2 - t1);
  const long double a3 = (t3t * p[2] + (t - t2) * p[3]) / (t3 - t2);
  const long double b1 = ((t2 - t) * a1 + tt0 * a2) / t2t0;
  const long double b2 = (t3t * a2 + (t - t1) * a3) / t3t1;
  return double(((t2 - t) * b1 + (t - t1) * b2) / (t2 - t1));
}

TEST(CurvePoints, CatmullRomKeepsItsSinglePrecisionDifferences) {
  // Knots whose differences are not whole in single precision.
  const double knots[4] = {0, 5.1234567891, 14.987654321, 23.3333333333};
  const double values[4] = {0, 64, 192, 255};
  // The values run from the second knot to the third, both ends included, which is the stretch the
  // curve is interpolated over.
  for (double t : {5.1234567891, 7.0, 10.0, 13.3, 14.987654321}) {
    const double expected = ReferenceCatmullRom(knots, values, t);
    EXPECT_NEAR(CatmullRomAt(knots, values, t), expected, 1e-9) << "t " << t;
  }
  // The rounding shows: a full-precision pyramid lands elsewhere.
  const double full = [&] {
    const double t = 10.0, *k = knots, *p = values;
    const double a1 = ((k[1] - t) * p[0] + (t - k[0]) * p[1]) / (k[1] - k[0]);
    const double a2 = ((k[2] - t) * p[1] + (t - k[1]) * p[2]) / (k[2] - k[1]);
    const double a3 = ((k[3] - t) * p[2] + (t - k[2]) * p[3]) / (k[3] - k[2]);
    const double b1 = ((k[2] - t) * a1 + (t - k[0]) * a2) / (k[2] - k[0]);
    const double b2 = ((k[3] - t) * a2 + (t - k[1]) * a3) / (k[3] - k[1]);
    return ((k[2] - t) * b1 + (t - k[1]) * b2) / (k[2] - k[1]);
  }();
  // The same 1e-9 serves as the tolerance above, so that check is fine enough to tell the two
  // roundings apart at t 10.
  EXPECT_GT(std::abs(CatmullRomAt(knots, values, 10.0) - full), 1e-9);
}

}  // namespace
