/*
 * Checks the smoothing filters from the plan up: first the box radii and weights that approximate
 * a Gaussian, then the alpha-only filter, the four-byte filter and the three-byte one. A filter
 * test builds a plan from a radius or strength, then hands it to the filter with a destination and
 * a source; negative strengths blur and positive ones sharpen. Expected pixels come from tables,
 * from hashes or from a second filter run over the same picture, so changing how a picture is made
 * invalidates the tables and hashes that rest on it.
 */
#include "image/LSmoothingPlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "LImageTestSupport.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

// The test images of smoothing_reference.py, which works out every expected
// value below from the formulas with plain window sums.
uint8_t TestByte(int x, int y, int c, int seed) {
  // The product term is (x * y) % 7, then times 40. At x = 1, y = 1, c = 0, seed = 0 the sum is 37
  // + 91 + 40 = 168; with c = 2 it is 274, which wraps to 18.
  return static_cast<uint8_t>((x * 37 + y * 91 + c * 53 + seed * 29 + (x * y) % 7 * 40) % 256);
}

// A nonzero clearEvery zeroes the alpha on diagonals: with 5, the pixels (0,0), (5,0) and (4,1)
// become transparent while their colours stay. Zero turns this off, and the test in front of the
// modulo also prevents a division by zero.
bool MakeTestImage(LImage& image, int w, int h, int seed, int clearEvery = 0) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !image.GetBits()) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + 4 * x;
      for (int c = 0; c < 4; ++c) p[c] = TestByte(x, y, c, seed);
      if (clearEvery && (x + y) % clearEvery == 0) p[3] = 0;
    }
  return true;
}

// Copies the four bytes into a word, which avoids an aliased pointer read. On a little-endian
// machine byte 0 is the lowest, so the word reads 0xAARRGGBB, the order used in kSmoothed.
uint32_t PixelAt(LImage& image, int x, int y) {
  uint32_t v;
  memcpy(&v, image.GetBits() + y * image.stride0 + 4 * x, 4);
  return v;
}

// One expected plan. radii and weights must each hold count entries, since the checks index both
// up to count.
struct PlanCase {
  bool allBoxes;
  double radius;
  int count;
  std::vector<int> radii, weights;
};

// In each row the last box has the requested radius, rounded up: 2.5 ends in 3. The weights times
// their box widths, 2r + 1, add up to slightly less than 65536. For radius 10 without allBoxes
// that is 4857 * 5 + 2507 * 9 + 1157 * 13 + 173 * 21 = 65522.
const PlanCase kPlans[] = {
    {false, 1, 1, {1}, {21845}},
    {false, 2.5, 2, {2, 3}, {13058, 34}},
    {false, 10, 4, {2, 4, 6, 10}, {4857, 2507, 1157, 173}},
    {true, 10, 6, {2, 3, 4, 5, 7, 10}, {3568, 1841, 1287, 1108, 586, 105}},
    {true, 3, 2, {2, 3}, {12813, 209}},
    {false, 300, 10, {2, 4, 6, 10, 18, 31, 55, 96, 170, 300}, {6, 6, 10, 22, 36, 63, 95, 111, 64, 8}},
    {true, 40, 10, {2, 3, 4, 5, 7, 10, 14, 20, 28, 40}, {255, 179, 175, 267, 404, 475, 497, 375, 172, 34}},
};

TEST(SmoothingPlan, BoxesAndWeightsFollowTheGaussian) {
  for (const PlanCase& c : kPlans) {
    ANSmoothingPlan plan;
    // The radius goes in negated, as a blur strength. The boxes follow its magnitude, while
    // plan.strength keeps the sign.
    BuildSmoothingPlan(c.allBoxes, -c.radius, &plan);
    EXPECT_EQ(plan.strength, -c.radius);
    // A wrong count has to end the test here, because the loop below reads c.count entries from
    // both sides.
    ASSERT_EQ(plan.count, c.count) << c.radius;
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ(plan.radii[k], c.radii[k]) << c.radius << " box " << k;
      EXPECT_EQ(plan.weights[k], c.weights[k]) << c.radius << " box " << k;
    }
    // The alpha plan takes a whole radius and has no allBoxes choice, so just the rows for 1, 10
    // and 300 can be compared with it; 2.5 would be cut to 2 by the cast.
    if (c.allBoxes || c.radius != int(c.radius)) continue;
    ANAlphaSmoothingPlan alpha;
    InitAlphaSmoothingPlan(static_cast<uint32_t>(c.radius), &alpha);
    ASSERT_EQ(alpha.count, c.count) << c.radius;
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ(alpha.radii[k], c.radii[k]) << c.radius << " box " << k;
      EXPECT_EQ(alpha.weights[k], c.weights[k]) << c.radius << " box " << k;
    }
  }
  // Below one pixel every radius gives the one box of radius 1, however small.
  for (double r : {0.3, 1e-300, 5e-324}) {
    ANSmoothingPlan small;
    BuildSmoothingPlan(false, r, &small);
    EXPECT_EQ(small.count, 1) << r;
    EXPECT_EQ(small.radii[0], 1) << r;
    // A box of radius 1 covers three pixels, and 3 * 21845 = 65535.
    EXPECT_EQ(small.weights[0], 21845) << r;
  }
  ANSmoothingPlan untouched;
  // The 7 is a marker. Strength 0 makes BuildSmoothingPlan leave the count alone, so a caller
  // can't rely on it to reset a plan used before.
  untouched.count = 7;
  BuildSmoothingPlan(true, 0, &untouched);
  EXPECT_EQ(untouched.count, 7);
}

// From 50^2.5 on, a plan from ceil(r^0.4) boxes would need more than its 50;
// such radii are built as the largest that fits.
TEST(SmoothingPlan, RadiiBeyondTheBoxesAreClamped) {
  // The guard follows both plans in memory, so a write past the end of alpha's arrays would land
  // in it and change the pattern checked at the end.
  struct Guarded {
    ANSmoothingPlan plan;
    ANAlphaSmoothingPlan alpha;
    uint8_t guard[4096];
  };
  std::vector<Guarded> holder(1);
  Guarded& g = holder[0];
  memset(g.guard, 0xA5, sizeof(g.guard));
  ANSmoothingPlan largest;
  // The plan at the radius limit is the reference: each larger radius must give the same count,
  // radii and weights.
  BuildSmoothingPlan(false, kLargestSmoothingRadius, &largest);
  ASSERT_LE(largest.count, kSmoothingBoxes);
  // 50^2.5 is about 17677.67, so 17678 is the first whole radius beyond it. 1e300 fits no integer
  // type, so it has to be clamped before any conversion to one.
  for (double r : {17678.0, 1e6, 1e300}) {
    BuildSmoothingPlan(false, r, &g.plan);
    ASSERT_LE(g.plan.count, kSmoothingBoxes) << r;
    ASSERT_EQ(g.plan.count, largest.count) << r;
    EXPECT_EQ(memcmp(g.plan.radii, largest.radii, sizeof(largest.radii)), 0) << r;
    EXPECT_EQ(memcmp(g.plan.weights, largest.weights, sizeof(largest.weights)), 0) << r;
    // Clamping affects the boxes alone; the strength stays as it was asked for.
    EXPECT_EQ(g.plan.strength, r);
  }
  // 4000000000 fits a uint32_t but is above the int maximum of 2147483647, so passing it through a
  // signed int before the clamp would not keep its value.
  InitAlphaSmoothingPlan(4000000000u, &g.alpha);
  EXPECT_EQ(g.alpha.count, largest.count);
  EXPECT_EQ(g.alpha.radii[g.alpha.count - 1], largest.radii[largest.count - 1]);
  for (uint8_t b : g.guard) ASSERT_EQ(b, 0xA5);
}

// Expected alphas for radii 2 and 6 on an 11 x 7 picture, read at y * 11 + x. Each fifth entry is
// 0: those pixels were transparent in the source and must remain so, although their neighbours are
// not. The zeros line up because 11 leaves 1 when divided by 5, so the index and x + y have the
// same remainder.
const std::vector<int> kAlphas[] = {
    {0,  104, 91,  68, 39, 0,  99,  98, 62, 70, 0,   86,  106, 68, 74, 0,  71, 94,  73,  63, 0,  55,  82,  85, 67, 0,
     59, 71,  75,  84, 0,  81, 77,  82, 81, 0,  72,  59,  71,  66, 0,  68, 76, 77,  109, 0,  77, 83,  59,  81, 0,  98,
     91, 76,  102, 0,  99, 72, 104, 58, 0,  87, 103, 114, 69,  0,  99, 95, 96, 108, 0,   84, 90, 137, 130, 0,  108},
    {0,  98, 84, 72, 54, 0,  91, 87, 64, 70, 0,  82,  93, 70, 75, 0,  70, 84,  75,  68, 0,  60,  80,  82, 71, 0,
     62, 71, 76, 83, 0,  78, 70, 85, 85, 0,  79, 59,  75, 75, 0,  78, 72, 74,  102, 0,  82, 87,  58,  85, 0,  94,
     91, 71, 92, 0,  94, 78, 98, 58, 0,  84, 95, 105, 70, 0,  98, 90, 91, 104, 0,   89, 85, 115, 119, 0,  101},
};

TEST(SmoothAlpha, MatchesTheWindowSumsAndKeepsColour) {
  const uint32_t radii[] = {2, 6};
  for (int i = 0; i < 2; ++i) {
    LImage source, destination;
    // Seed 1 and clearEvery 5 belong to kAlphas; changing either calls for new tables.
    ASSERT_TRUE(MakeTestImage(source, 11, 7, 1, 5));
    ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 11, 7));
    ANAlphaSmoothingPlan plan;
    InitAlphaSmoothingPlan(radii[i], &plan);
    ktest::CancelAfter never(1 << 30);
    ASSERT_EQ(SmoothAlpha(&plan, never, destination, source), L_DONE);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) {
        const uint8_t* s = source.GetBits() + y * source.stride0 + 4 * x;
        const uint8_t* d = destination.GetBits() + y * destination.stride0 + 4 * x;
        // The destination was allocated without being filled, so matching colour bytes show that
        // the filter copies them along with writing the alpha.
        EXPECT_EQ(memcmp(s, d, 3), 0) << x << "," << y;
        EXPECT_EQ(d[3], kAlphas[i][y * 11 + x]) << "radius " << radii[i] << " at " << x << "," << y;
      }
  }
}

TEST(SmoothAlpha, UniformLinesKeepTheirValueAtTheEnds) {
  for (uint32_t radius : {1u, 3u, 9u, 40u}) {
    ANAlphaSmoothingPlan plan;
    InitAlphaSmoothingPlan(radius, &plan);
    // Short lines matter most here: at count 1 and radius 40 nearly all of each window lies past
    // the ends, and the value still has to hold.
    for (int count : {1, 2, 5, 30}) {
      // The 7s in the output mark bytes that were not written. The line filter must touch one byte
      // in four, the alpha at 4 * j + 3.
      std::vector<uint8_t> line(size_t(count) * 4, 200), out(size_t(count) * 4, 7);
      SmoothAlphaLine(&plan, line.data(), out.data(), count);
      for (int j = 0; j < count; ++j) {
        // The result may fall a little, since the weights add up to just under 65536, but it may
        // not rise above the input. With radius 10's total of 65522, 200 becomes about 199.96
        // before rounding.
        EXPECT_GE(out[4 * j + 3], 195) << radius << " " << count << " " << j;
        EXPECT_LE(out[4 * j + 3], 200) << radius << " " << count << " " << j;
        EXPECT_EQ(out[4 * j], 7);  // colour bytes are not written
      }
    }
  }
}

TEST(SmoothAlpha, RefusesOtherFormatsAndSizes) {
  LImage bgra, small, rgb;
  ASSERT_TRUE(MakeTestImage(bgra, 6, 4, 0) && MakeTestImage(small, 5, 4, 0));
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGR24, 6, 4) && rgb.GetBits());
  // A known fill lets the check below tell whether a refused call wrote into this picture.
  memset(rgb.GetBits(), 0x33, size_t(rgb.stride0) * 4);
  ANAlphaSmoothingPlan plan;
  InitAlphaSmoothingPlan(3, &plan);
  EXPECT_EQ(SmoothAlphaQuiet(&plan, rgb, bgra), L_FAILED);
  EXPECT_EQ(SmoothAlphaQuiet(&plan, bgra, rgb), L_FAILED);
  // small differs from bgra in width alone, 5 against 6, so this refusal comes from the size and
  // not the format.
  EXPECT_EQ(SmoothAlphaQuiet(&plan, small, bgra), L_FAILED);
  EXPECT_EQ(rgb.GetBits()[5], 0x33);
  // A refused call must leave its destination as it was. The bytes at (1,1) with seed 0 are 168,
  // 221, 18 and 71, so the word is 0x4712DDA8.
  EXPECT_EQ(PixelAt(small, 1, 1), uint32_t(TestByte(1, 1, 0, 0) | TestByte(1, 1, 1, 0) << 8 |
                                           TestByte(1, 1, 2, 0) << 16 | TestByte(1, 1, 3, 0) << 24));
}

// Expected words for strengths -3, -8, 2 and 7 on a 9 x 6 picture, one picture row to a line, read
// at y * 9 + x. The top byte changes too, so this filter treats alpha like a colour. The many 00
// and FF bytes in the last table are sharpened values held at the ends of the byte range.
const std::vector<uint32_t> kSmoothed[] = {
    {0xA2AC786D, 0xA2A88879, 0x66A48987, 0x6B669F94, 0x6B4F63AA, 0x91655298, 0x7D76685E, 0x97826D6D, 0x43A37C6C,
     0x75BB868B, 0x7A8958A3, 0x84987D74, 0x649A8E76, 0x6658B398, 0x8C777257, 0x4A7C937B, 0x6C538B85, 0x5C6C5CAD,
     0x7C7D5AAD, 0x59A07287, 0x74775C9C, 0x988C7C70, 0x664BA597, 0xA2756E60, 0x5A4B9B8F, 0x806769A0, 0x3A92838E,
     0x99977879, 0x777B50A5, 0x639A8D81, 0x85796B5C, 0x5E5BB88C, 0xAE837C50, 0x775CAB9C, 0xA87D7E76, 0x7A6C5DB9,
     0x68589383, 0x4A917887, 0x797D746C, 0x7E735B90, 0x5D9F9D8B, 0xB4927E6C, 0x807179AD, 0x795C948F, 0x47928298,
     0x8C666A58, 0x745F5AB0, 0x6563AD93, 0x654E948E, 0x55A4AF83, 0xBD9D875B, 0xA388756F, 0xA677624D, 0x887049AA},
    {0x7B917888, 0x7B897C87, 0x78827E89, 0x7B7D7B84, 0x77787F82, 0x76728083, 0x72727E86, 0x74747982, 0x6C747A84,
     0x7A8D7987, 0x7B867C84, 0x79807F86, 0x7C7E7D83, 0x79798181, 0x7A748182, 0x76737F85, 0x7A757A83, 0x73757C86,
     0x77897A86, 0x78837D84, 0x77808086, 0x7B7F7D83, 0x7A7A8182, 0x7A758183, 0x77778086, 0x7B787B83, 0x74767B87,
     0x75837988, 0x767F7D85, 0x757E8186, 0x7A7E8082, 0x7A7A8381, 0x7A768381, 0x78778184, 0x7D787B82, 0x77757A87,
     0x737E7789, 0x767B7B85, 0x757B8086, 0x7B7C8082, 0x7C788381, 0x7D768381, 0x7B788284, 0x80797C83, 0x7A757B89,
     0x737A7A86, 0x75787C83, 0x757B8284, 0x7C7D8181, 0x7E7A8580, 0x80788480, 0x7F7B8384, 0x867B7D83, 0x81777B89},
    {0xED955E1E, 0xFEE4984A, 0x0FF6DB84, 0x2608EFB9, 0x732A01E2, 0x845212F8, 0xDA86340A, 0xEEC8771E, 0x00E4B363,
     0x16FFE6A0, 0x8A210AF1, 0xE8924514, 0x0CF3D087, 0x6F25FEDF, 0xD07F3009, 0x00E8944A, 0x1C00E8AA, 0xB6300BF2,
     0xA43C11F7, 0x01E8C83A, 0x7A2206EE, 0xF6DD8A2F, 0x3209F0B7, 0xD29E440E, 0x1A00E79B, 0xA55411F8, 0x02EAB73C,
     0xF4CB8522, 0x93260CF4, 0x10F7DE8B, 0xCC701D04, 0x3607E9BD, 0xD8A24819, 0x5217FEE6, 0xF6DE8326, 0x913A0EF5,
     0x2A06EED2, 0x04EBC64D, 0xDE84260A, 0x762008EF, 0x17F9D280, 0xF6D39035, 0xBA5A15FC, 0x2508EFC0, 0x05ECC13E,
     0xAC781800, 0xA8570FF6, 0x5E14FBE2, 0x1800E69B, 0x14F7B682, 0xFBDC9866, 0xE8AB5814, 0x9B632001, 0x954213F8},
    {0xFFA12200, 0xFFFFC400, 0x00FFFF84, 0x0000FFFF, 0x7C0000FF, 0x5A0100FF, 0xFF9C0000, 0xFFFF8900, 0x00FFFF3E,
     0x00FFFFCC, 0xB70000FF, 0xFF980000, 0x00FFFF8C, 0xA400FFFF, 0xFF6F0000, 0x00FFA500, 0x0000FFE8, 0xFF0000FF,
     0xCF0000FF, 0x00FFFF00, 0x7C0000FF, 0xFFFF9B00, 0x0900FFCD, 0xFFBE1E00, 0x0000FFBF, 0xE43A00FF, 0x00FFFF00,
     0xFFFF9F00, 0xA00000FF, 0x00FFFFA3, 0xFF6D0000, 0x0000FFEA, 0xFFBE2200, 0x0700FFFF, 0xFFFF7E00, 0x9E0000FF,
     0x0000FFFF, 0x00FFFF04, 0xFF890000, 0x8B0000FF, 0x00FFFF54, 0xFFFFC500, 0xFF2600FF, 0x0000FFFF, 0x00FFFF00,
     0xEB970000, 0xF43200FF, 0x2E00FFFF, 0x0000FFCD, 0x00FFCA71, 0xFFFFCE7A, 0xFFFF2600, 0xA83A0000, 0xA30000FF},
};

TEST(SmoothImage, SmoothsAndSharpensLikeTheWindowSums) {
  const double strengths[] = {-3, -8, 2, 7};
  for (int i = 0; i < 4; ++i) {
    LImage source, destination;
    ASSERT_TRUE(MakeTestImage(source, 9, 6, 2));
    ANSmoothingPlan plan;
    // These tables belong to plans made with allBoxes set; without it the same strength can give
    // other boxes, as the two rows for radius 10 in kPlans show.
    PrepareSmoothingPlan(true, strengths[i], &plan);
    LNeverCancel never;
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, 9, 6);
    destination.SetInfo(header);  // gets its pixels from the filter
    ASSERT_EQ(SmoothImage(&plan, never, destination, source), L_DONE) << strengths[i];
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(PixelAt(destination, x, y), kSmoothed[i][y * 9 + x]) << strengths[i] << " at " << x << "," << y;
  }
}

TEST(SmoothImage, CopiesAtStrengthZeroAndStopsWhenAsked) {
  LImage source, destination, rgb;
  // Different seeds make the two pictures differ, so the copy at strength 0 can be seen. A side of
  // 70 is just long enough for a second cancel check at row 64.
  ASSERT_TRUE(MakeTestImage(source, 70, 70, 4) && MakeTestImage(destination, 70, 70, 5));
  ANSmoothingPlan plan;
  PrepareSmoothingPlan(true, 0, &plan);
  LNeverCancel never;
  ASSERT_EQ(SmoothImage(&plan, never, destination, source), L_DONE);
  EXPECT_EQ(memcmp(destination.GetBits(), source.GetBits(), size_t(source.stride0) * 70), 0);

  PrepareSmoothingPlan(true, -2, &plan);
  ktest::CancelAfter rowsOnly(2);  // rows 0 and 64 pass, column 0 stops
  EXPECT_EQ(SmoothImage(&plan, rowsOnly, destination, source), L_CANCELLED);
  // With no checks allowed through, the very first one stops the filter.
  ktest::CancelAfter atOnce(0);
  EXPECT_EQ(SmoothImage(&plan, atOnce, destination, source), L_CANCELLED);

  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGR24, 70, 70));
  // The plan still holds strength -2 and the cancel never fires, so L_FAILED can come only from
  // the three-byte picture, first as destination and then as source.
  EXPECT_EQ(SmoothImage(&plan, never, rgb, source), L_FAILED);
  EXPECT_EQ(SmoothImage(&plan, never, destination, rgb), L_FAILED);
}

// The three-byte passes give the colour bytes of the four-byte passes over
// the same colours, for blurs and sharpenings, mixed and unmixed, and a
// refusal for other formats.
TEST(SmoothImage24, GivesTheColoursOfTheFourBytePasses) {
  const int w = 23, h = 9;
  LImage four, three, fourOut, threeOut;
  ASSERT_TRUE(four.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) && three.Allocate(L_PIXEL_FORMAT_BGR24, w, h));
  ASSERT_TRUE(fourOut.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) && threeOut.Allocate(L_PIXEL_FORMAT_BGR24, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        // The x * y * c term makes the three colours vary differently across the picture, so
        // swapped or shifted channels show up.
        const uint8_t v = uint8_t((x * 37 + y * 91 + c * 53 + x * y * c) % 256);
        // Alpha is a constant 255 and is left out of the comparison, as the three-byte picture has
        // none.
        four.GetBits()[y * four.stride0 + 4 * x + c] = c == 3 ? 255 : v;
        if (c < 3) three.GetBits()[y * three.stride0 + 3 * x + c] = v;
      }
  for (double strength : {-12.5, -3.0, -1.0, 2.0, 7.5, 0.0}) {
    ANSmoothingPlan a, b;
    // Each filter gets its own plan of the same strength, so nothing one does to its plan can
    // reach the other.
    PrepareSmoothingPlan(false, strength, &a);
    PrepareSmoothingPlan(false, strength, &b);
    LNeverCancel never;
    ASSERT_EQ(SmoothImage(&a, never, fourOut, four), L_DONE);
    ASSERT_EQ(SmoothImage24(&b, never, threeOut, three), L_DONE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(threeOut.GetBits()[y * threeOut.stride0 + 3 * x + c],
                    fourOut.GetBits()[y * fourOut.stride0 + 4 * x + c])
              << strength << " at " << x << "," << y << " byte " << c;
  }
  ANSmoothingPlan plan;
  PrepareSmoothingPlan(false, -2, &plan);
  LNeverCancel never;
  // Both pictures match in size and format, yet are refused, because this filter takes three-byte
  // pixels only.
  EXPECT_EQ(SmoothImage24(&plan, never, fourOut, four), L_FAILED);
}

// The effect's blurs and sharpenings on noise pictures, pinned by a hash of
// every byte: wide and tall pictures, radii inside and beyond the picture,
// mixed (below 6) and unmixed strengths, on each vector path.
TEST(SmoothImage, PinnedOnNoisePictures) {
  // The hashes belong to noise made with seed 7. Strength -150 reaches past the 61 rows of the
  // wide picture but stays within its 203 columns, and the last two cases have a side of a single
  // pixel.
  const struct Case {
    int w, h;
    double strength;
    uint64_t hash;
  } cases[] = {
      {203, 61, -12.5, 0xce591a2a1d5aed18}, {203, 61, -3, 0xb7269b6814009952},  {203, 61, -1, 0x4e936043cd745a2},
      {203, 61, -0.4, 0x270085a63a69336b},  {203, 61, -40, 0xea4529fdcc70d6e},  {203, 61, -150, 0x37a978cea7f6ad8f},
      {203, 61, 2, 0xf0c03bb5dc1e6ac0},     {203, 61, 7.5, 0xfcfc828c8526dd9c}, {203, 61, 0.5, 0x9a482157a98e4ed4},
      {9, 130, -12.5, 0xa64162fd2ab9825a},  {9, 130, 20, 0x8883073d90a927d9},   {1, 37, -5, 0xc0dc0258a54ae77f},
      {37, 1, -5, 0x5140c74619a2b5fe},
  };
  image_test::FeatureSets features;
  for (const LProcessorFeatures& set : features.Sets())
    for (const Case& c : cases) {
      // The Use call inside the trace also selects the feature set, so it must run before
      // SmoothImage and can't be dropped along with the message.
      SCOPED_TRACE(image_test::FeatureSets::Use(set));
      LImage source, destination;
      ASSERT_TRUE(image_test::MakeNoisePicture(source, L_PIXEL_FORMAT_BGRA32, c.w, c.h, 7));
      ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, c.w, c.h));
      ANSmoothingPlan plan;
      PrepareSmoothingPlan(false, c.strength, &plan);
      LNeverCancel never;
      ASSERT_EQ(SmoothImage(&plan, never, destination, source), L_DONE);
      // A case has one hash for all feature sets, so the vector paths must agree with each other
      // to the last bit.
      EXPECT_EQ(image_test::PixelHash(destination), c.hash)
          << c.w << "x" << c.h << " strength " << c.strength << std::hex << " got 0x"
          << image_test::PixelHash(destination);
    }
}

// The vector passes, with AVX2 (strips of eight lines) and without, give the
// bytes of the line filters: pictures narrower, shorter and longer than the
// boxes and around the strips' eight lines, plans of one to ten boxes, blurs
// and sharpenings mixed and unmixed, and a picture filtered in place.
TEST(SmoothImage, VectorPassesMatchTheLineFilters) {
  // Strength -0.4 gives the single box of radius 1. Strengths below 6 in magnitude take the mixed
  // path, the others the unmixed one.
  const struct Plan {
    bool allBoxes;
    double strength;
  } plans[] = {{false, -12.5}, {false, -1},  {false, -0.4}, {false, 3},
               {false, 7.5},   {false, -60}, {true, -40},   {true, 9}};
  // Used for both width and height, the 11 sizes give 121 pictures, or 968 comparisons over the 8
  // plans for each feature set. 8, 9, 16 and 17 fall on and just past whole strips of eight lines.
  const int sizes[] = {1, 2, 3, 5, 8, 9, 16, 17, 33, 90, 131};
  image_test::FeatureSets features;
  for (const LProcessorFeatures& set : features.Sets())
    for (const Plan& p : plans)
      for (int w : sizes)
        for (int h : sizes) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " strength " + std::to_string(p.strength) + " " +
                       image_test::FeatureSets::Use(set));
          LImage source, vector, lines;
          ASSERT_TRUE(image_test::MakeNoisePicture(source, L_PIXEL_FORMAT_BGRA32, w, h, uint32_t(w * 100 + h)));
          ASSERT_TRUE(vector.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) && lines.Allocate(L_PIXEL_FORMAT_BGRA32, w, h));
          ANSmoothingPlan a, b;
          PrepareSmoothingPlan(p.allBoxes, p.strength, &a);
          PrepareSmoothingPlan(p.allBoxes, p.strength, &b);
          LNeverCancel never;
          ASSERT_EQ(SmoothImage(&a, never, vector, source), L_DONE);
          // The line filters supply the expected bytes, so this test needs no stored table and a
          // mismatch shows a difference between the two routes.
          ASSERT_EQ(SmoothImageByLines(&b, never, lines, source), L_DONE);
          // Rows are compared over w * 4 bytes, which leaves out any padding at the end of a row.
          for (int y = 0; y < h; ++y)
            ASSERT_EQ(memcmp(vector.GetBits() + y * vector.stride0, lines.GetBits() + y * lines.stride0, size_t(w) * 4),
                      0)
                << "row " << y;
          // The in-place check runs for one size per plan and feature set; 33 x 17 is one past a
          // multiple of eight both ways.
          if (w != 33 || h != 17) continue;
          // This overwrites source, so it has to come after both other runs, and lines still holds
          // the expected result. Using plan a again also requires that a run leaves its plan fit
          // for another.
          ASSERT_EQ(SmoothImage(&a, never, source, source), L_DONE);
          for (int y = 0; y < h; ++y)
            ASSERT_EQ(memcmp(source.GetBits() + y * source.stride0, lines.GetBits() + y * lines.stride0, size_t(w) * 4),
                      0)
                << "in place, row " << y;
        }
}

}  // namespace
