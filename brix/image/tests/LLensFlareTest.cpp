/*
 * Tests the lens flare from the bottom up: angle arithmetic, then the alpha of single sprites,
 * then whole flares drawn into small frames. ANLensFlare gets its settings through Prepare, which
 * redraws just the sprites whose inputs changed, and Render then puts the parts on the frame, so
 * the rendering tests call them in that order. Values carries a full set of settings from which a
 * test changes the few it is about. Frames are compared with SamePixels, or with ChangedBox where
 * the place of the drawing matters.
 */
#include "image/LLensFlare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LLensFlareExpected.h"
#include "gen/LCancelCheck.h"
#include "image/LPixelFormat.h"

namespace {

// Alpha is the last of a pixel's four bytes, so this suits 32-bit images only. The coordinates are
// not checked. The cast is there to call GetBits on a const image, and the pixel is only read.
uint8_t AlphaAt(const LImage& image, int x, int y) {
  return const_cast<LImage&>(image).GetBits()[size_t(y) * image.stride0 + size_t(x) * 4 + 3];
}

// The fill value has blue in its lowest byte and alpha in its highest: 0x01020304 puts 0x04 first
// in memory.
bool MakeImage(LImage& image, int w, int h, uint32_t bgra) {
  return image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) && image.Fill(bgra) == L_DONE;
}

// Compares width x 4 bytes of each row, so padding at the row ends and unequal strides do not
// count as differences.
bool SamePixels(LImage& a, LImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (memcmp(a.GetBits() + size_t(y) * a.stride0, b.GetBits() + size_t(y) * b.stride0, size_t(a.width) * 4))
      return false;
  return true;
}

// The smallest box around the pixels that differ: {left, top, right, bottom}
// (exclusive); left = -1 when none differ.
void ChangedBox(LImage& a, LImage& b, int box[4]) {
  // When nothing differs the other three entries stay unset, so a caller must test box[0] before
  // using them.
  box[0] = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!memcmp(a.GetBits() + size_t(y) * a.stride0 + x * 4, b.GetBits() + size_t(y) * b.stride0 + x * 4, 4))
        continue;
      // The first differing pixel seeds the box, and the lines below widen it. A single change at
      // (5, 7) ends as {5, 7, 6, 8}.
      if (box[0] < 0) {
        box[0] = box[2] = x;
        box[1] = box[3] = y;
      }
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x + 1);
      box[3] = std::max(box[3], y + 1);
    }
}

// Normalised angles lie above 0 and up to 360, so 0 itself becomes 360. The distance is the
// shorter way round: 10 and 350 are 20 apart, not 340.
TEST(LLensFlare, AngleHelpers) {
  struct Case {
    double v, expected;
  } normal[] = {{0, 360}, {360, 360}, {-90, 270}, {725.5, 5.5}, {-0.25, 359.75}, {90, 90}};
  for (const Case& c : normal) EXPECT_DOUBLE_EQ(NormalizeAngle(c.v), c.expected) << c.v;

  struct Pair {
    double a, b, expected;
  } distance[] = {{10, 350, 20}, {0, 180, 180}, {-10, 10, 20}, {720, 0, 0}, {30, 100, 70}};
  for (const Pair& p : distance) EXPECT_DOUBLE_EQ(AngleDistance(p.a, p.b), p.expected) << p.a << " " << p.b;

  // The expected depth is the distance to the nearer end of the arc, or 0 outside it. In the arc
  // from 350 to 30, the angle 355 is 5 from the start and 35 from the end, which gives 5.
  struct Arc {
    double v, start, end, expected;
    const char* what;
  } arcs[] = {{90, 0, 180, 90, "middle of the arc"},  {30, 0, 180, 30, "near its start"},
              {200, 0, 180, 0, "outside"},           {10, 350, 30, 20, "wrapping past 360"},
              {355, 350, 30, 5, "wrapping, before 360"}, {100, 350, 30, 0, "outside a wrapping arc"},
              {-20, -40, 20, 20, "negative ends normalised"}};
  for (const Arc& a : arcs) EXPECT_NEAR(ArcDepth(a.v, a.start, a.end), a.expected, 1e-9) << a.what;
}

// Each sprite's alpha against the table worked out independently from the
// shape formulas, within 1 for the last bit of the trigonometry.
TEST(LLensFlare, SpriteShapesMatchTheIndependentlyComputedTable) {
  using lens_flare_reference::Case;
  using lens_flare_reference::kCases;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.sprite) + " " + std::to_string(c.size));
    LImage sprite;
    ASSERT_TRUE(MakeImage(sprite, c.size, c.size, 0));
    const std::string name = c.sprite;
    // The table's name picks the drawing function, and how many of args are used depends on the
    // shape. An unmatched name leaves the sprite at alpha 0.
    if (name == "Star") DrawStarSprite(sprite, 0xFFFFFF, c.args[0]);
    if (name == "Disc") DrawDiscSprite(sprite, 0xFFFFFF, c.args[0], c.args[1]);
    if (name == "Ring") DrawRingSprite(sprite, 0xFFFFFF, c.args[0], c.args[1]);
    if (name == "Hexagon") DrawHexagonSprite(sprite, 0xFFFFFF, c.args[0]);
    int exact = 0;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const int expected = c.alpha[y * c.size + x];
        EXPECT_NEAR(AlphaAt(sprite, x, y), expected, 1) << x << "," << y;
        exact += AlphaAt(sprite, x, y) == expected;
      }
    // The tolerance above would let a sprite pass that is wrong by 1 everywhere. Here at most two
    // pixels may be off.
    EXPECT_GE(exact, c.size * c.size - 2) << "off by one only where rounding decides";
  }
}

TEST(LLensFlare, SpritesCarryTheColourAndTheirShapeInAlpha) {
  // This order is the reverse of the fill value in MakeImage, which has blue in the low byte.
  const uint32_t colour = 0x102030;  // blue 0x10, green 0x20, red 0x30
  LImage disc;
  ASSERT_TRUE(MakeImage(disc, 41, 41, 0x12345678));
  DrawDiscSprite(disc, colour, 0.85, 1.0);
  // The corner pixel has alpha 0, yet it must carry the colour and not the old fill: the sprite
  // writes colour to transparent pixels too.
  EXPECT_EQ(disc.GetBits()[0], 0x10);
  EXPECT_EQ(disc.GetBits()[1], 0x20);
  EXPECT_EQ(disc.GetBits()[2], 0x30);
  // R = 20: solid within 0.15 R, fading to 0 at R, monotone outwards.
  EXPECT_EQ(AlphaAt(disc, 20, 20), 255);
  // Three pixels from the centre is exactly 0.15 x 20, the last solid distance.
  EXPECT_EQ(AlphaAt(disc, 23, 20), 255);
  EXPECT_EQ(AlphaAt(disc, 40, 20), 0);
  EXPECT_EQ(AlphaAt(disc, 0, 0), 0);
  for (int x = 21; x < 40; ++x) EXPECT_LE(AlphaAt(disc, x, 20), AlphaAt(disc, x - 1, 20)) << x;
  DrawDiscSprite(disc, colour, 0.85, 0.5);
  // Half of 255 is 127.5, cut to 127. The disc was drawn over the opaque one, so this also shows
  // that a sprite replaces old alpha and does not blend with it.
  EXPECT_EQ(AlphaAt(disc, 20, 20), 127) << "opacity scales alpha";

  LImage hexagon;
  ASSERT_TRUE(MakeImage(hexagon, 40, 40, 0));
  DrawHexagonSprite(hexagon, colour, 1.0);
  EXPECT_EQ(AlphaAt(hexagon, 20, 20), 255);
  // Flat top and bottom at the apothem 20 x 0.866 = 17.3; corners left and right at 20.
  EXPECT_EQ(AlphaAt(hexagon, 20, 20 - 16), 255);
  EXPECT_EQ(AlphaAt(hexagon, 20, 20 - 18), 0);
  EXPECT_GT(AlphaAt(hexagon, 20 - 18, 20), 0) << "a corner reaches out sideways";
  // At 16 above the centre the hexagon is only 20 - 16 / 1.732 = 10.8 wide to each side, so 18
  // lies outside.
  EXPECT_EQ(AlphaAt(hexagon, 20 - 18, 20 - 16), 0) << "but not at the top";
  EXPECT_EQ(AlphaAt(hexagon, 0, 0), 0);

  LImage star;
  ASSERT_TRUE(MakeImage(star, 64, 64, 0));
  DrawStarSprite(star, colour, 1.0);
  EXPECT_GT(AlphaAt(star, 32, 32), 200) << "bright core";
  EXPECT_EQ(AlphaAt(star, 0, 0), 0);
  EXPECT_EQ(AlphaAt(star, 32, 0), 0) << "nothing at the radius";
  // Drawn over the bright star, so opacity 0 has to clear the old alpha and not merely skip the
  // work.
  DrawStarSprite(star, colour, 0.0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(AlphaAt(star, x, y), 0);

  // A ring arc centred at 0 degrees: the pixel whose direction toward the
  // centre is 0 lies left of it.
  LImage ring;
  ASSERT_TRUE(MakeImage(ring, 80, 80, 0x01020304));
  DrawRingSprite(ring, colour, 0, 0);
  // The first byte still holds the fill's 0x04 and not the colour's 0x10, so the call returned
  // without touching it.
  EXPECT_EQ(ring.GetBits()[0], 0x04) << "a span of 0 draws nothing";
  // A span of 180 around 0 reaches 90 degrees to each side, which is the left half of the ring.
  DrawRingSprite(ring, colour, 0, 180);
  EXPECT_GT(AlphaAt(ring, 3, 40), 0);
  EXPECT_EQ(AlphaAt(ring, 76, 40), 0) << "the opposite side lies outside the arc";
  EXPECT_EQ(AlphaAt(ring, 40, 40), 0) << "inside the band only";

  // Other formats are left alone.
  LImage grey;
  ASSERT_TRUE(grey.Allocate(L_PIXEL_FORMAT_BGR24, 8, 8));
  memset(grey.GetBits(), 7, size_t(grey.stride0) * 8);
  DrawDiscSprite(grey, colour, 0.85, 1);
  EXPECT_EQ(grey.GetBits()[0], 7);
}

TEST(LLensFlare, SpriteSizesFollowTheFrame) {
  struct Case {
    // The disc side is the size divided by 32, cut to a whole number but at least 1: 480 gives 15,
    // 63 gives 1, and 30 gives 1 instead of 0.
    int size, disc;
  } cases[] = {{480, 15}, {30, 1}, {64, 2}, {63, 1}};
  for (const Case& c : cases) {
    ANLensFlare flare(1, 2, 3, 4, c.size);
    EXPECT_EQ(flare.GetSprite(ANLensFlare::kDisc).width, c.disc) << c.size;
    EXPECT_EQ(flare.GetSprite(ANLensFlare::kStar).width, c.size);
    EXPECT_EQ(flare.GetSprite(ANLensFlare::kHexagon).height, c.size);
  }
}

// Positions are fractions of the frame: x = 0.75 in a frame 100 wide is column 75.
struct Values {
  float x = 0.75f, y = 0.3f, starSize = 0.6f, starOpacity = 0.7f, discSize = 2, discCount = 100, discOpacity = 0.05f;
  float hexagonSize = 0.2f, hexagonCount = 3, hexagonOpacity = 0.2f, haloSize = 1, spread = 1;
  bool star = true, discs = true, hexagons = true, halo = true;
  uint32_t colour = 0xC4F1FF;
  void To(ANLensFlare& flare) const {
    // The arguments must keep the order Prepare expects. Many are neighbouring floats, so two
    // swapped ones would still compile.
    flare.Prepare(x, y, starSize, starOpacity, discSize, discCount, discOpacity, hexagonSize, hexagonCount,
                  hexagonOpacity, haloSize, spread, star, discs, hexagons, halo, colour);
  }
};

TEST(LLensFlare, SpritesAreRedrawnOnlyWhenTheirInputsChange) {
  ANLensFlare flare(1, 2, 3, 4, 64);
  Values v;
  // With the hexagons off at first, their count stays 0 until a later step switches them on.
  v.hexagons = false;
  v.To(flare);
  const uint32_t first[4] = {1, 1, 1, 0};
  for (int s = 0; s < 4; ++s) EXPECT_EQ(flare.GetSpriteDraws(ANLensFlare::Sprite(s)), first[s]) << s;

  struct Step {
    void (*change)(Values&);
    // Running totals, not the draws of one step: the flare and the settings carry over from row to
    // row. The star goes from 1 to 2 with its opacity, to 3 with the colour, and stays at 3 once
    // it is off.
    uint32_t draws[4];  // star, disc, ring, hexagon after the step
    const char* what;
  } steps[] = {
      {[](Values& x) { x.discCount = 7; }, {1, 1, 1, 0}, "disc count only"},
      {[](Values& x) { x.starSize = 1.5f; }, {1, 1, 1, 0}, "star size only"},
      {[](Values& x) { x.starOpacity = 0.2f; }, {2, 1, 1, 0}, "star opacity"},
      {[](Values& x) { x.x = 0.2f; }, {2, 1, 2, 0}, "the light moves the ring"},
      {[](Values& x) { x.hexagons = true; }, {2, 1, 2, 1}, "hexagons switched on"},
      {[](Values& x) { x.colour = 0x123456; }, {3, 2, 3, 2}, "colour: every sprite that is on"},
      {[](Values& x) { x.star = false, x.colour = 0x654321; }, {3, 3, 4, 3}, "a sprite that is off stays"},
  };
  for (const Step& s : steps) {
    s.change(v);
    v.To(flare);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(flare.GetSpriteDraws(ANLensFlare::Sprite(k)), s.draws[k]) << s.what;
  }
}

TEST(LLensFlare, RenderDrawsTheSameFlareEveryTime) {
  LImage original, once, twice;
  ASSERT_TRUE(MakeImage(original, 96, 64, 0xFF202020));
  ASSERT_TRUE(MakeImage(once, 96, 64, 0xFF202020));
  ASSERT_TRUE(MakeImage(twice, 96, 64, 0xFF202020));
  ANLensFlare flare(175, 130, 875, 650, 64);
  Values v;
  v.discOpacity = 0.5f;
  v.To(flare);
  ASSERT_EQ(flare.Render(nullptr, once), L_DONE);
  ASSERT_EQ(flare.Render(nullptr, twice), L_DONE);
  // One flare drew both frames, so the second render must not continue the random sequence where
  // the first one stopped.
  EXPECT_TRUE(SamePixels(once, twice)) << "the trail's generator restarts from the seeds";
  // Without this, a Render that drew nothing would pass the comparison above.
  EXPECT_FALSE(SamePixels(once, original));

  // Another seed places the trail elsewhere.
  ANLensFlare other(1, 1, 1, 1, 64);
  v.To(other);
  LImage moved;
  ASSERT_TRUE(MakeImage(moved, 96, 64, 0xFF202020));
  ASSERT_EQ(other.Render(nullptr, moved), L_DONE);
  EXPECT_FALSE(SamePixels(once, moved));
}

TEST(LLensFlare, PartsLandWhereTheGeometrySays) {
  LImage original;
  ASSERT_TRUE(MakeImage(original, 100, 60, 0xFF000000));
  struct Case {
    Values values;
    int box[4];  // expected changed box, {-1} for none
    const char* what;
  };
  Values off;
  off.star = off.discs = off.hexagons = off.halo = false;
  Values star = off;
  // The side is 0.5 x 60 = 30, so the box runs from 75 - 15 = 60 to 90 across and from 18 - 15 = 3
  // to 33 down.
  star.star = true, star.starOpacity = 1, star.starSize = 0.5f;  // n = 30 around (75, 18)
  Values centred = off;
  // The light is at (50, 30). A side of 6, a tenth of the frame height, gives 47 to 53 and 27 to
  // 33.
  centred.discs = true, centred.x = centred.y = 0.5f, centred.discOpacity = 1, centred.discSize = 10;  // n = 6
  const Case cases[] = {
      {off, {-1, 0, 0, 0}, "every switch off"},
      {star, {60, 3, 90, 33}, "the star centred on the light"},
      {centred, {47, 27, 53, 33}, "a light at the centre puts every disc there"},
  };
  for (const Case& c : cases) {
    ANLensFlare flare(1, 2, 3, 4, 64);
    c.values.To(flare);
    LImage frame;
    // Each case starts from a fresh copy, so the box shows the changes of one flare alone.
    ASSERT_TRUE(frame.Assign(original));
    ASSERT_EQ(flare.Render(nullptr, frame), L_DONE) << c.what;
    int box[4];
    ChangedBox(original, frame, box);
    if (c.box[0] < 0) {
      EXPECT_EQ(box[0], -1) << c.what;
      continue;
    }
    // The changed box need only lie inside the expected one, since a sprite fades out and its
    // outermost pixels may not alter the frame.
    EXPECT_GE(box[0], c.box[0]) << c.what;
    EXPECT_GE(box[1], c.box[1]) << c.what;
    EXPECT_LE(box[2], c.box[2]) << c.what;
    EXPECT_LE(box[3], c.box[3]) << c.what;
    // The lower limit rejects a drawing that is inside the box but far too small: the star must
    // change at least 15 columns.
    EXPECT_GE(box[2] - box[0], (c.box[2] - c.box[0]) / 2) << c.what << ": most of the square is drawn";
  }
}

TEST(LLensFlare, RenderRefusesWithoutDrawing) {
  ANLensFlare flare(1, 2, 3, 4, 32);
  // The default settings have every part switched on, so an unchanged frame below is due to the
  // cancel and not to a lack of things to draw.
  Values().To(flare);
  LImage empty;
  EXPECT_EQ(flare.Render(nullptr, empty), L_FAILED);
  LImage frame, original;
  ASSERT_TRUE(MakeImage(frame, 32, 32, 0xFF000000));
  ASSERT_TRUE(MakeImage(original, 32, 32, 0xFF000000));
  // Reports a cancel from the first poll on; the other tests pass nullptr and run to the end.
  struct Cancelled : LNeverCancel {
    bool IsCancelled() override { return true; }
  } cancelled;
  EXPECT_EQ(flare.Render(&cancelled, frame), L_CANCELLED);
  EXPECT_TRUE(SamePixels(frame, original));
}

}  // namespace
