// The lens flare renderer: a star at the light, a trail of discs and
// hexagons along the line from the light through the frame's centre, and up
// to three partial rings. Four sprites (the shape in alpha, the flare colour
// in every pixel) are drawn once and redrawn only when what shapes them
// changes; each frame takes scaled copies of them and draws them over it.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "image/LImage.h"

class LCancelCheck;

// Angles in degrees. NormalizeAngle maps into (0, 360] (0 becomes 360),
// keeping the fraction. AngleDistance is the turn between two angles,
// 0..180. ArcDepth is 0 outside the arc from start up to end (wrapping past
// 360 when end < start) and inside it the distance to the nearer end.
double NormalizeAngle(double v);
double AngleDistance(double a, double b);
double ArcDepth(double v, double start, double end);

// Sprite generators over BGRA32 images (others are left alone). colour is
// (b << 16) | (g << 8) | r; every pixel gets it and the shape goes to alpha.
void DrawStarSprite(LImage& image, uint32_t colour, double opacity);
// Solid to (1 - inner) of the radius, fading linearly to the radius.
void DrawDiscSprite(LImage& image, uint32_t colour, double inner, double opacity);
// A ring whose visible arc is centred on centreAngle and span degrees wide;
// a span of 0 or less leaves the image as it is.
void DrawRingSprite(LImage& image, uint32_t colour, double centreAngle, double span);
// A hexagon with flat top and bottom, corners left and right.
void DrawHexagonSprite(LImage& image, uint32_t colour, double opacity);

class ANLensFlare {
 public:
  enum Sprite { kStar, kDisc, kRing, kHexagon, kSpriteCount };

  // The seeds start the trail's generator on every render; spriteSize is
  // the side of the star, ring and hexagon sprites (the disc's is a
  // thirty-second of it, at least 1).
  ANLensFlare(int32_t seed1, int32_t seed2, int32_t seed3, int32_t seed4, int spriteSize);

  // Stores the values (x, y: the light as fractions of the frame; sizes
  // as fractions of the frame's smaller side, the disc size in percent;
  // opacities 0..1) and redraws the sprites whose inputs changed.
  void Prepare(float x, float y, float starSize, float starOpacity, float discSize, float discCount,
               float discOpacity, float hexagonSize, float hexagonCount, float hexagonOpacity, float haloSize,
               float spread, bool star, bool discs, bool hexagons, bool halo, uint32_t colour);

  // Draws the flare over the frame in place: L_CANCELLED before drawing
  // when the check is set, L_FAILED for an invalid frame or a sprite that is
  // not square.
  LResult Render(LCancelCheck* cancel, LImage& frame);

  const LImage& GetSprite(Sprite which) const { return sprites_[which]; }
  // How many times the sprite was drawn since construction.
  uint32_t GetSpriteDraws(Sprite which) const { return draws_[which]; }

 private:
  float x_ = 0, y_ = 0;
  float starSize_ = 0, starOpacity_ = 0;
  float discSize_ = 0, discCount_ = 0, discOpacity_ = 0;
  float hexagonSize_ = 0, hexagonCount_ = 0, hexagonOpacity_ = 0;
  float haloSize_ = 1.0f;
  float spread_ = 0;
  uint32_t colour_ = 0xFFFFFF;
  uint8_t star_ = 0, discs_ = 0, hexagons_ = 0, halo_ = 0;
  bool prepared_ = false;
  LImage sprites_[kSpriteCount];
  int32_t seeds_[4];
  uint32_t draws_[kSpriteCount] = {};
};
