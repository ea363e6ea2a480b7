/*
 * Checks how particles are drawn onto frames: as sprites, as tinted copies, as summed glow and as
 * fading trails. Sprite and glow tests place particles in a KTestSystem, or let it make its own,
 * step it to a time and have a renderer draw that same time onto an LImage. The frame is then
 * compared with expected colours, a reference table, the output of GDI+ or a second drawing.
 * SpriteScene and GlowScene hold the settings, system and frame that such a test needs.
 */
#include "effects/ANParticleDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ANGlowExpected.h"
#include "KParticleKind.h"
#include "KTestSupport.h"

using ktest::FrameFormat;
using ktest::GdiplusSession;
using ktest::KPlaced;
using ktest::KRateSettings;
using ktest::KTestSystem;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Puts the stored bytes together with the first one lowest, so a BGRA pixel reads as 0xAARRGGBB:
// the bytes 0, 0, 255, 255 give 0xFFFF0000, opaque red. It needs a format of four bytes per pixel
// and does not check the coordinates.
uint32_t ParticlePixelAt(LImage& image, int x, int y) {
  const uint8_t* p = image.GetBits() + static_cast<size_t>(y) * image.stride0 + static_cast<size_t>(x) * 4;
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Every channel within the tolerance.
bool NearPixel(uint32_t a, uint32_t b, int tolerance) {
  // Channels are compared one by one, since a difference of the whole words would borrow across
  // channels. Alpha counts like the colours.
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

bool SameDrawnBytes(LImage& a, LImage& b) {
  // The data size of a serves for both buffers, so size and stride have to agree before the bytes
  // are compared. The pixel format is not compared.
  return a.width == b.width && a.height == b.height && a.stride0 == b.stride0 &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetDataSize32()) == 0;
}

// A failed assertion returns from this helper only; the calling test goes on. Such assertions also
// require the function to return void.
void MakeParticleFrame(LImage& image, int width, int height, uint32_t bgra, int format = L_PIXEL_FORMAT_BGRA32) {
  ASSERT_TRUE(image.Allocate(format, width, height));
  image.Fill(bgra);
}

// A 40 x 20 frame, three 4 x 4 white sprites, the particles placed.
struct SpriteScene {
  explicit SpriteScene(std::vector<KPlaced> placed, int format = L_PIXEL_FORMAT_BGRA32)
      : settings(1000, 1000000),
        system(&settings, FrameFormat(40, 20), 1000000, 3) {
    // White sprites show a tint unchanged: white multiplied by a colour is that colour.
    for (int i = 0; i < 3; ++i) system.FillSprite(i, 4, 4, kWhite);
    system.placed = std::move(placed);
    MakeParticleFrame(frame, 40, 20, kBlack, format);
  }
  void Draw() {
    ASSERT_TRUE(system.Step(100));
    ANParticleSpriteRenderer(frame).Draw(system, 100);
  }
  // Members are constructed in the order of declaration and system keeps working with the address
  // of settings, so settings has to stay above it.
  KRateSettings settings;
  KTestSystem system;
  LImage frame;
};

TEST(ParticleTint, CopyTakesTheColourAndForBgraTheOpacity) {
  struct Case {
    int format;
    uint8_t in[4];  // bytes as stored
    // Red is in the low byte and blue in the high one. So 0x0000FF keeps the third byte of a BGRA
    // pixel, and 0xFF0000 the third byte of an RGBA pixel.
    uint32_t colour;
    float opacity;
    // Each channel is multiplied by its part of the colour and divided by 255. With 0x804020, blue
    // gives 10 x 128 / 255 = 5, green 20 x 64 / 255 = 5, and red 30 x 32 / 255 = 3.76, cut to 3.
    uint8_t out[4];
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {200, 100, 50, 255}, 0xFFFFFF, 0.5f, {200, 100, 50, 127}},  // A x 127 / 255
      {L_PIXEL_FORMAT_BGRA32, {200, 100, 50, 255}, 0x0000FF, 1.0f, {0, 0, 50, 255}},      // red only
      {L_PIXEL_FORMAT_BGRA32, {10, 20, 30, 200}, 0x804020, 1.0f, {5, 5, 3, 200}},         // rounded down
      {L_PIXEL_FORMAT_BGRA32, {10, 20, 30, 200}, 0xFFFFFF, 0.0f, {10, 20, 30, 0}},
      {L_PIXEL_FORMAT_RGBA32, {50, 100, 200, 90}, 0xFFFFFF, 0.5f, {50, 100, 200, 90}},  // alpha kept
      {L_PIXEL_FORMAT_RGBA32, {200, 100, 50, 255}, 0xFF0000, 0.3f, {0, 0, 50, 255}},    // blue only
  };
  for (const Case& c : cases) {
    LImage sprite, copy;
    ASSERT_TRUE(sprite.Allocate(c.format, 3, 2));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) std::memcpy(sprite.GetBits() + y * sprite.stride0 + x * 4, c.in, 4);
    }
    ASSERT_TRUE(MakeTintedSprite(sprite, c.colour, c.opacity, &copy));
    EXPECT_EQ(c.format, copy.format);
    ASSERT_EQ(3, copy.width);
    ASSERT_EQ(2, copy.height);
    // One row down and two pixels along is the bottom right pixel of the 3 x 2 copy, so a copy
    // that stopped after the first pixel or row fails.
    const uint8_t* last = copy.GetBits() + copy.stride0 + 8;
    EXPECT_EQ(0, std::memcmp(c.out, last, 4)) << c.format << " " << std::hex << c.colour << " " << c.opacity;
  }
  LImage bgr, copy;
  // A sprite without a fourth byte is refused; what the copy holds afterwards is not looked at.
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  EXPECT_FALSE(MakeTintedSprite(bgr, 0x0000FF, 1.0f, &copy));
}

TEST(ParticleSpriteRenderer, DrawsEachSpriteCentredOnItsPoint) {
  // Declared first so that it is destroyed last: GDI+ has to stay started for as long as anything
  // drawn with it exists.
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  // A 4 x 4 sprite at (10, 10) covers 8..11 on both axes. Tolerance 3 levels
  // for the interpolation of the drawing.
  struct Case {
    const char* what;
    // The values are x, y, sprite index, colour, opacity, scale and rotation in degrees. Those
    // left out mean white, opaque, unscaled and unturned.
    KPlaced particle;
    // Lit points may be off by the tolerance, dark ones must be exactly black. At twice the size
    // the sprite covers 6..13, so 7 and 12 are tested as lit and 4 and 15 as dark; the border
    // pixels, where interpolation mixes in the background, are left out.
    std::vector<std::pair<int, int>> lit;
    uint32_t litColour;
    std::vector<std::pair<int, int>> dark;
  } cases[] = {
      {"untinted", {10, 10, 0}, {{8, 8}, {11, 11}, {10, 9}}, kWhite, {{7, 10}, {12, 10}, {10, 7}, {10, 12}}},
      {"half opacity", {10, 10, 0, 0xFFFFFF, 0.5f}, {{9, 9}, {10, 10}}, 0xFF7F7F7F, {{12, 12}}},
      {"red tint", {10, 10, 0, 0x0000FF}, {{9, 9}, {10, 10}}, 0xFFFF0000, {{12, 12}}},
      {"scaled twice", {10, 10, 0, 0xFFFFFF, 1.0f, 2.0f}, {{7, 10}, {12, 10}, {10, 7}}, kWhite, {{4, 10}, {15, 10}}},
  };
  for (const auto& c : cases) {
    SpriteScene scene({c.particle});
    scene.Draw();
    for (auto [x, y] : c.lit) {
      EXPECT_TRUE(NearPixel(c.litColour, ParticlePixelAt(scene.frame, x, y), 3))
          << c.what << " at " << x << "," << y << ": " << std::hex << ParticlePixelAt(scene.frame, x, y);
    }
    for (auto [x, y] : c.dark)
      EXPECT_EQ(kBlack, ParticlePixelAt(scene.frame, x, y)) << c.what << " at " << x << "," << y;
  }
}

TEST(ParticleSpriteRenderer, RotatesAboutThePoint) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  SpriteScene scene({{20, 10, 0, 0xFFFFFF, 1.0f, 1.0f, 90.0f}});
  scene.system.FillSprite(0, 12, 4, kWhite);  // unrotated: x 14..25, y 8..11
  scene.Draw();
  // After the quarter turn the sprite covers x 18..21 and y 4..15. The dark points below lie
  // inside the unrotated area, so a missing turn fails both lists. The direction of the turn does
  // not show with a plain symmetric sprite.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{19, 5}, {20, 14}, {19, 10}}) {
    EXPECT_TRUE(NearPixel(kWhite, ParticlePixelAt(scene.frame, x, y), 3)) << x << "," << y;
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{15, 9}, {24, 10}, {16, 10}}) {
    EXPECT_EQ(kBlack, ParticlePixelAt(scene.frame, x, y)) << x << "," << y;
  }
}

// An invalid sprite costs only its own particle: the particles after it are
// still drawn.
TEST(ParticleSpriteRenderer, SkipsAnInvalidSpriteAndDrawsTheRest) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  SpriteScene scene({{5, 10, 0}, {20, 10, 1}, {35, 10, 2}});
  // Cleared after the scene is built, because the constructor fills all three sprites. Only the
  // middle particle uses sprite 1.
  scene.system.SpriteAt(1)->Clear();
  scene.Draw();
  EXPECT_TRUE(NearPixel(kWhite, ParticlePixelAt(scene.frame, 5, 10), 3));
  EXPECT_EQ(kBlack, ParticlePixelAt(scene.frame, 20, 10));
  EXPECT_TRUE(NearPixel(kWhite, ParticlePixelAt(scene.frame, 35, 10), 3));
}

TEST(ParticleSpriteRenderer, LeavesFramesGdiplusCannotDrawOn) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  for (int format : {L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_RGB24}) {
    SpriteScene scene({{10, 10, 0}}, format);
    LImage before;
    // Taken after the frame is filled and before the draw, so that a single touched byte shows in
    // the comparison.
    ASSERT_TRUE(before.Assign(scene.frame));
    scene.Draw();
    EXPECT_TRUE(SameDrawnBytes(before, scene.frame)) << format;
  }
}

TEST(ParticleSpriteRenderer, SameFrameTwiceGivesTheSamePicture) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  KRateSettings settings(30, 900);
  KTestSystem system(&settings, FrameFormat(64, 48), 100000, 3);
  // The sprites are 6, 8 and 10 wide, and their colours fall from 0xC0FFFFFF over 0xC0DFDFDF to
  // 0xC0BFBFBF. The subtraction does not reach the alpha byte.
  for (int i = 0; i < 3; ++i) system.FillSprite(i, 6 + 2 * i, 5, 0xC0FFFFFFu - uint32_t(i) * 0x202020);
  system.colour = 0x40A0FF;
  system.opacity = 0.7f;
  system.rotation = 30.0f;
  LImage first, second;
  for (LImage* frame : {&first, &second}) {
    MakeParticleFrame(*frame, 64, 48, 0xFF102030u);
    // The second pass steps to 1500 again. That must neither move nor add particles, or the two
    // frames would differ.
    ASSERT_TRUE(system.Step(1500));
    ANParticleSpriteRenderer(*frame).Draw(system, 1500);
  }
  LImage blank;
  MakeParticleFrame(blank, 64, 48, 0xFF102030u);
  // Without this, two frames on which nothing was drawn would count as the same picture.
  EXPECT_FALSE(SameDrawnBytes(blank, first));
  EXPECT_TRUE(SameDrawnBytes(first, second));
}

// A sprite of varied colours whose alpha falls from opaque in the middle
// to clear at the edges.
void FillVariedSprite(LImage& sprite, int width, int height, bool hardEdges = false) {
  ASSERT_TRUE(sprite.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = sprite.GetBits() + y * sprite.stride0 + x * 4;
      // Offsets from the middle at pixel centres, as fractions of the sprite's size, so the fade
      // follows its proportions.
      const double dx = (x + 0.5) / width - 0.5, dy = (y + 0.5) / height - 0.5;
      // Blue rises with x, green falls with y and red repeats every five columns, so a mirrored,
      // turned or shifted drawing shows up in the colours.
      p[0] = uint8_t(40 + 200 * x / width), p[1] = uint8_t(220 - 150 * y / height), p[2] = uint8_t(90 + 7 * (x % 5));
      // Alpha reaches 0 at a distance of 1 / 2.2, about 0.45, shortly before the edge at 0.5.
      // Toward the corners the formula goes below zero, and the limit at 0 is needed because
      // converting a negative double to uint8_t is undefined.
      p[3] = hardEdges ? 255 : uint8_t(std::max(0.0, 255 * (1 - 2.2 * std::sqrt(dx * dx + dy * dy))));
    }
  }
}

// The processor drawing against the drawing library's, particle by
// particle over a grey frame, across scales, turns, tints and opacities, on
// both frame formats. Measured: every pixel within 2 levels; with hard
// edges, where an edge falls on a row of pixel centres (a quarter turn) the
// library leaves that row out and the processor draws it, so up to one
// outline row (the longer side at the scale) may differ there. A sprite
// turned the other way, moved by a pixel, untinted or unfaded breaks these
// limits.
TEST(ParticleSpriteRenderer, MatchesTheDrawingLibrary) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  struct Case {
    float scale, rotation;
    uint32_t colour;
    float opacity;
  } cases[] = {
      {1.0f, 0.0f, 0xFFFFFF, 1.0f},   {0.5f, 0.0f, 0xFFFFFF, 1.0f},    {1.7f, 30.0f, 0xFFFFFF, 1.0f},
      {1.0f, 90.0f, 0x40A0FF, 0.7f},  {0.35f, 200.0f, 0x0000FF, 1.0f}, {2.6f, 317.0f, 0xFFFFFF, 0.45f},
      {0.8f, 145.0f, 0x30C060, 0.9f},
  };
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24})
    for (bool hard : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << format << (hard ? " hard edges" : "") << " scale " << c.scale
                                        << " turn " << c.rotation << " colour " << std::hex << c.colour << " opacity "
                                        << c.opacity);
        KRateSettings settings(1000, 1000000);
        KTestSystem system(&settings, FrameFormat(96, 80), 1000000, 1);
        FillVariedSprite(*system.SpriteAt(0), 31, 22, hard);
        system.placed = {{47, 39, 0, c.colour, c.opacity, c.scale, c.rotation}};
        ASSERT_TRUE(system.Step(100));
        LImage ours, theirs;
        // Both frames start from the same grey, so each difference between them comes from the
        // drawing.
        MakeParticleFrame(ours, 96, 80, 0xFF506070u, format);
        MakeParticleFrame(theirs, 96, 80, 0xFF506070u, format);
        ANParticleSpriteRenderer(ours).Draw(system, 100);
        DrawParticleSpritesWithGdiplus(theirs, system, 100);
        const int step = format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
        int beyond = 0, worst = 0, drawn = 0;
        for (int y = 0; y < 80; ++y) {
          for (int x = 0; x < 96; ++x) {
            const uint8_t* a = ours.GetBits() + y * ours.stride0 + x * step;
            const uint8_t* b = theirs.GetBits() + y * theirs.stride0 + x * step;
            int most = 0;
            for (int k = 0; k < step; ++k) most = std::max(most, std::abs(a[k] - b[k]));
            // The top left pixel stands for the bare background, so this counts the pixels the
            // library changed.
            if (std::memcmp(b, theirs.GetBits(), step) != 0) ++drawn;
            if (most > 3) ++beyond;
            worst = std::max(worst, most);
          }
        }
        // Guards against a match between two empty pictures.
        EXPECT_GT(drawn, 50);
        // The allowance is one row of the longer side plus 2: at scale 2.6, 31 x 2.6 is cut to 80,
        // giving 82 pixels. Soft sprites get none, as their borders are clear.
        const int outline = hard ? static_cast<int>(31 * c.scale) + 2 : 0;
        EXPECT_LE(beyond, outline) << "worst " << worst;
      }
}

// The levels are kept between frames, but a sprite redrawn in place is
// drawn as it now is.
TEST(ParticleSpriteRenderer, FollowsASpriteChangedInPlace) {
  // No GDI+ session is started here, so both renderers have to draw without one.
  for (bool glow : {false, true}) {
    SCOPED_TRACE(glow ? "glow" : "sprites");
    KRateSettings settings(1000, 1000000);
    KTestSystem system(&settings, FrameFormat(40, 30), 1000000, 1);
    FillVariedSprite(*system.SpriteAt(0), 12, 10);
    system.placed = {{20, 15, 0, 0xFFFFFF, 1.0f, 1.5f, 20.0f}};
    ASSERT_TRUE(system.Step(100));
    auto draw = [&](KTestSystem& from, LImage& frame) {
      // Each picture starts on a black frame, so nothing of an earlier draw is left in it.
      MakeParticleFrame(frame, 40, 30, kBlack);
      if (glow) {
        ANParticleGlowRenderer(frame).Draw(from, 100);
      } else {
        ANParticleSpriteRenderer(frame).Draw(from, 100);
      }
    };
    LImage before, after, fresh;
    draw(system, before);
    // Neither the size nor the address of the sprite changes, so only its pixels can tell the
    // renderer that the levels it kept are out of date.
    system.SpriteAt(0)->Fill(0xFF0000FFu);  // same size, same memory: now opaque red
    draw(system, after);
    // A second system whose sprite has the new content from the start gives the expected picture,
    // untouched by anything kept for the old content.
    KTestSystem other(&settings, FrameFormat(40, 30), 1000000, 1);
    ASSERT_TRUE(other.FillSprite(0, 12, 10, 0xFF0000FFu));
    other.placed = system.placed;
    ASSERT_TRUE(other.Step(100));
    draw(other, fresh);
    EXPECT_FALSE(SameDrawnBytes(before, after));
    EXPECT_TRUE(SameDrawnBytes(after, fresh));
  }
}

TEST(ParticleGlow, AddScalesTheBrightestChannelToFull) {
  struct Case {
    uint8_t p[4], q[4];
    // The weight of p out of 255. In the last case blue adds 100 x 128 / 255 = 50 to 10, giving
    // 60. In the third the largest sum is 300, so all colours are scaled by 255 / 300: 200 becomes
    // 170 and 150 becomes 127. Cutting only the overfull channel would change the hue.
    uint32_t e;
    uint8_t out[4];
  } cases[] = {
      {{255, 255, 255, 255}, {0, 0, 0, 0}, 255, {255, 255, 255, 255}},          // white over nothing
      {{255, 255, 255, 255}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},  // twice stays white
      {{100, 100, 100, 255}, {200, 100, 50, 0}, 255, {255, 170, 127, 255}},     // sums 300, 200, 150
      {{100, 50, 0, 255}, {10, 20, 30, 100}, 128, {60, 45, 30, 164}},
  };
  for (const Case& c : cases) {
    // AddGlowPixel changes its second argument in place, so it works on a copy.
    uint8_t q[4];
    std::memcpy(q, c.q, 4);
    AddGlowPixel(c.p, q, c.e);
    EXPECT_EQ(0, std::memcmp(c.out, q, 4)) << int(q[0]) << "," << int(q[1]) << "," << int(q[2]) << "," << int(q[3]);
  }
}

// Equal sprites share one set of levels until one of them is redrawn: then
// each particle shows its own sprite again, whichever of the two changed.
TEST(ParticleSpriteRenderer, EqualSpritesPartWhenOneChanges) {
  for (bool glow : {false, true}) {
    for (int changed : {0, 1}) {
      SCOPED_TRACE(testing::Message() << (glow ? "glow" : "sprites") << ", sprite " << changed << " changed");
      KRateSettings settings(1000, 1000000);
      auto make = [&](KTestSystem& system) {
        for (int i = 0; i < 2; ++i) FillVariedSprite(*system.SpriteAt(i), 12, 10);
        // Both particles have the same tint, opacity, scale and turn as well as equal sprites, so
        // nothing but the later change keeps them apart.
        system.placed = {{10, 15, 0, 0xFFFFFF, 1.0f, 1.5f, 20.0f}, {30, 15, 1, 0xFFFFFF, 1.0f, 1.5f, 20.0f}};
        ASSERT_TRUE(system.Step(100));
      };
      auto draw = [&](KTestSystem& system, LImage& frame) {
        MakeParticleFrame(frame, 40, 30, kBlack);
        if (glow) {
          ANParticleGlowRenderer(frame).Draw(system, 100);
        } else {
          ANParticleSpriteRenderer(frame).Draw(system, 100);
        }
      };
      KTestSystem system(&settings, FrameFormat(40, 30), 1000000, 2), fresh(&settings, FrameFormat(40, 30), 1000000, 2);
      make(system);
      make(fresh);
      LImage first, second, want;
      // This draw has to come before the change, since it is what sets up the shared levels. The
      // fresh system gets the same change before its first draw and so shows what each particle
      // should look like.
      draw(system, first);
      system.SpriteAt(changed)->Fill(0xFF0000FFu);
      fresh.SpriteAt(changed)->Fill(0xFF0000FFu);
      draw(system, second);
      draw(fresh, want);
      EXPECT_FALSE(SameDrawnBytes(first, second));
      EXPECT_TRUE(SameDrawnBytes(second, want));
    }
  }
}

// The scaling down of an overfull sum (a table of multipliers in place of
// a division) against the division, for every sum of two bytes at full
// strength, the other channels holding the largest.
TEST(ParticleGlow, ScalingDownEqualsTheDivision) {
  // 256 is the smallest sum that no longer fits a byte, and 510 is twice 255, the largest two
  // bytes can reach.
  for (int most = 256; most <= 510; ++most) {
    for (int sum = 0; sum <= most; ++sum) {
      // Each sum is split into two halves that fit a byte, the second taking the odd one: 257
      // becomes 128 and 129.
      const uint8_t p[4] = {uint8_t(sum / 2), uint8_t(most / 2), uint8_t(most / 2), 255};
      uint8_t q[4] = {uint8_t(sum - sum / 2), uint8_t(most - most / 2), uint8_t(most - most / 2), 0};
      AddGlowPixel(p, q, 255);
      // The expected value is rounded down, as 200 of 300 gives 170. The assertion stops at the
      // first mismatch, because the loops run through nearly 98,000 pairs.
      ASSERT_EQ(q[0], sum * 255 / most) << sum << " of " << most;
      ASSERT_EQ(q[1], 255) << most;
    }
  }
}

TEST(ParticleGlow, BlendOfNothingLeavesTheFrame) {
  const uint8_t zero[4] = {0, 0, 0, 0};
  const uint8_t white[4] = {255, 255, 255, 255};
  for (uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(77), uint8_t(128), uint8_t(254), uint8_t(255)}) {
    uint8_t f[4] = {v, uint8_t(255 - v), uint8_t(v / 3), v};
    const uint8_t before[4] = {f[0], f[1], f[2], f[3]};
    BlendGlowPixel(zero, f);
    EXPECT_EQ(0, std::memcmp(before, f, 4)) << int(v);
    // Starts from the same pixel, as the blend of zero has left it unchanged. Full glow brings all
    // four bytes to 255, alpha included.
    BlendGlowPixel(white, f);
    EXPECT_EQ(0, std::memcmp(white, f, 4)) << int(v);
  }
}

// The glow scene of glow_reference.py: two sprites of varied pixels, tinted
// and untinted particles, some clipped by the edges, one outside.
struct GlowScene {
  GlowScene() : settings(1000, 1000000), system(&settings, FrameFormat(12, 8), 1000000, 2) {
    // The sizes and the pixel formulas below belong to the expected table: changing any of them,
    // or the frame's pattern, makes kGlowExpected wrong.
    const int sizes[2][2] = {{5, 5}, {4, 3}};
    for (int s = 0; s < 2; ++s) {
      LImage* sprite = system.SpriteAt(s);
      // Not an assertion, because those return from the function and cannot be used in a
      // constructor.
      EXPECT_TRUE(sprite->Allocate(L_PIXEL_FORMAT_BGRA32, sizes[s][0], sizes[s][1]));
      for (int j = 0; j < sprite->height; ++j) {
        for (int i = 0; i < sprite->width; ++i) {
          uint8_t* p = sprite->GetBits() + j * sprite->stride0 + i * 4;
          if (s == 0) {
            p[0] = uint8_t((37 * i + 11 * j) % 256), p[1] = uint8_t((53 * j + 7 * i) % 256);
            p[2] = uint8_t(((200 - 13 * i - 17 * j) % 256 + 256) % 256);
            p[3] = uint8_t(std::max(0, 255 - 40 * j - 9 * i));
          } else {
            p[0] = uint8_t((90 + 30 * i) % 256), p[1] = uint8_t((250 - 20 * j) % 256);
            p[2] = uint8_t((60 * i + 45 * j) % 256), p[3] = (i + j) % 2 ? 255 : 170;
          }
        }
      }
    }
    EXPECT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, 12, 8));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 12; ++x) {
        uint8_t* p = frame.GetBits() + y * frame.stride0 + x * 4;
        p[0] = uint8_t(x * 21 % 256), p[1] = uint8_t(y * 31 % 256), p[2] = uint8_t(x * y * 5 % 256);
        // Where x + y is divisible by 3 the frame is about half opaque, so the glow also falls on
        // translucent pixels.
        p[3] = (x + y) % 3 ? 255 : 128;
      }
    }
    EXPECT_TRUE(before.Assign(frame));
  }
  void Draw(std::vector<KPlaced> placed) {
    system.placed = std::move(placed);
    // Emptied before the step, so that it starts with no births left over.
    system.births.clear();
    ASSERT_TRUE(system.Step(100));
    ANParticleGlowRenderer(frame).Draw(system, 100);
  }
  KRateSettings settings;
  KTestSystem system;
  LImage frame, before;
};

// The first two overlap, so their light is summed. The fourth reaches over the left and top edges,
// and the last lies wholly outside the 12 x 8 frame.
const std::vector<KPlaced> kGlowParticles = {{3, 3, 0, 0xFFFFFF, 1.0f},
                                             {5, 4, 0, 0x3366CC, 0.6f},
                                             {10, 6, 1, 0xFFFFFF, 0.8f},
                                             {-1, 0, 1, 0x80FF40, 0.9f},
                                             {20, 20, 0, 0xFFFFFF, 1.0f}};

TEST(ParticleGlowRenderer, MatchesTheReferenceFrame) {
  GlowScene scene;
  scene.Draw(kGlowParticles);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      // All four bytes must match exactly, without a tolerance. The table is indexed by row first.
      EXPECT_EQ(0, std::memcmp(kGlowExpected[y][x], scene.frame.GetBits() + y * scene.frame.stride0 + x * 4, 4))
          << x << "," << y;
    }
  }
}

TEST(ParticleGlowRenderer, FramesItLeavesAlone) {
  struct Case {
    const char* what;
    // The 4 pixel wide sprite at x = -9 ends left of the frame. At scale 0.1 the 5 x 5 sprite
    // shrinks to half a pixel, which counts as no size.
    std::vector<KPlaced> placed;
    bool invalidSecondSprite;
  } cases[] = {
      {"no particle visible", {{20, 20, 0}, {-9, 3, 1}}, false},
      {"zero opacity", {{3, 3, 0, 0xFFFFFF, 0.0f}}, false},
      {"scaled to no size", {{3, 3, 0, 0xFFFFFF, 1.0f, 0.1f}}, false},
      {"a particle whose sprite is invalid", {{6, 4, 1}}, true},
  };
  for (const Case& c : cases) {
    // A new scene for each case, so that a failing case cannot spoil the next one's frame.
    GlowScene scene;
    if (c.invalidSecondSprite) scene.system.SpriteAt(1)->Clear();
    scene.Draw(c.placed);
    EXPECT_TRUE(SameDrawnBytes(scene.before, scene.frame)) << c.what;
  }
}

// A particle whose sprite is unusable is passed over; the others still glow.
TEST(ParticleGlowRenderer, SkipsAnInvalidSpriteAndDrawsTheRest) {
  // The second scene never had the unusable particle. Equal bytes therefore show that skipping it
  // leaves no trace and does not disturb the particle after it.
  GlowScene skipping, alone;
  skipping.system.SpriteAt(1)->Clear();
  skipping.Draw({{3, 3, 0}, {6, 4, 1}, {8, 2, 0}});
  alone.Draw({{3, 3, 0}, {8, 2, 0}});
  EXPECT_FALSE(SameDrawnBytes(skipping.before, skipping.frame));
  EXPECT_TRUE(SameDrawnBytes(skipping.frame, alone.frame));
}

TEST(ParticleGlowRenderer, FullTurnDrawsUnrotated) {
  // The bytes must be equal, not just close: a turn computed from a sine that is not quite zero
  // could change the rounding of some pixels.
  GlowScene plain, turned;
  plain.Draw({{5, 4, 0, 0xFFFFFF, 1.0f, 1.0f, 0.0f}});
  turned.Draw({{5, 4, 0, 0xFFFFFF, 1.0f, 1.0f, 360.0f}});
  EXPECT_FALSE(SameDrawnBytes(plain.before, plain.frame));
  EXPECT_TRUE(SameDrawnBytes(plain.frame, turned.frame));
}

// A straight trail from start (head) to end (tail), fading toward the tail.
class KLineTrail : public ANTrailParticle {
 public:
  using ANTrailParticle::ANTrailParticle;
  // Writes AN_TRAIL_POINT_COUNT points, so the caller's array must hold that many. Time and frame
  // area play no part.
  bool Update(int32_t, const RECT&, ANTrailPoint* points) const override {
    for (int i = 0; i < AN_TRAIL_POINT_COUNT; ++i) {
      // Dividing by the count less one puts the first point on start and the last exactly on end.
      const float f = float(i) / (AN_TRAIL_POINT_COUNT - 1);
      points[i] = {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f};
    }
    // The points are filled in even for a hidden trail, so only this result keeps it from being
    // drawn.
    return visible;
  }
  // Full opacity at fraction 0, the head, and none at 1, the tail.
  float GetOpacity(int32_t, float fraction) const override { return opacity * (1 - fraction); }
  bool visible = true;
};

TEST(ParticleTrailRenderer, DrawsFadingSegmentsHeadToTail) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  LImage frame;
  MakeParticleFrame(frame, 40, 20, kBlack);
  KLineTrail trail(500, 0, 0x0000FF, 3.0f, 1.0f, {2, 10}, {38, 10}, 1000, 0);
  KLineTrail hidden(500, 0, 0x00FF00, 3.0f, 1.0f, {2, 4}, {38, 4}, 1000, 0);
  hidden.visible = false;
  // Trails are linked through next, so one call has to handle both, and the hidden one comes
  // second.
  trail.next = &hidden;
  ANParticleTrailRenderer(frame).DrawTrails(&trail, 100);
  // Being declared later, hidden is destroyed first; unlinking it keeps trail from pointing at a
  // dead object.
  trail.next = nullptr;
  const uint32_t head = ParticlePixelAt(frame, 5, 10), middle = ParticlePixelAt(frame, 20, 10),
                 tail = ParticlePixelAt(frame, 35, 10);
  // The line runs from x = 2 to 38, so x = 5 lies at 3 / 36 of it and keeps about 92 percent, a
  // red near 233. The middle at x = 20 has about half, and x = 35 about 8 percent.
  EXPECT_GT((head >> 16) & 0xFF, 200u) << std::hex << head;
  EXPECT_GT((head >> 16) & 0xFF, (middle >> 16) & 0xFF);
  EXPECT_GT((middle >> 16) & 0xFF, (tail >> 16) & 0xFF);
  EXPECT_EQ(0u, head & 0xFFFF);               // red only
  EXPECT_EQ(kBlack, ParticlePixelAt(frame, 20, 4));   // the invisible trail
  EXPECT_EQ(kBlack, ParticlePixelAt(frame, 20, 16));  // beside the line
}

}  // namespace
