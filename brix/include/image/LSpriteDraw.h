// Drawing a sprite scaled, turned and tinted on the processor: the sprite
// made ready once (premultiplied, with levels each half the size of the one
// before), the mapping from destination pixels back into the sprite, the
// bilinear samples of one destination row and the straight-alpha "over" that
// lays them on a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/LImage.h"

// The sample value of a full byte: samples hold 128 times the byte values,
// so that they keep a blend's fractions and products with 8-bit weights stay
// inside signed 16-bit lanes.
constexpr uint32_t L_SPRITE_FULL = 255 * 128;

// One level of a sprite: B, G, R, A bytes per pixel, colours premultiplied
// by alpha, rows of width x 4 bytes one after another.
struct LSpriteLevel {
  int width = 0, height = 0;
  // The pixels of non-zero alpha lie in [left, right) x [top, bottom); all
  // zero when there are none.
  int left = 0, top = 0, right = 0, bottom = 0;
  std::unique_ptr<uint8_t[]> pixels;
  const uint8_t* Row(int y) const { return pixels.get() + size_t(y) * size_t(width) * 4; }
};

// A sprite made ready for drawing: level 0 at the sprite's size and each
// further level the mean of 2 x 2 pixels of the one before (an odd last row
// or column repeated), down to 1 x 1 or the level count asked for.
class LSpriteLevels {
 public:
  static constexpr int kMaxLevels = 16;

  // From a BGRA32 or RGBA32 sprite; false for other formats, no pixels or
  // no memory (the levels are then empty).
  bool Build(LImage& sprite, int levelCount = kMaxLevels);
  void Clear();
  int Count() const { return count_; }
  int Width() const { return count_ ? levels_[0].width : 0; }
  int Height() const { return count_ ? levels_[0].height : 0; }
  const LSpriteLevel& Level(int i) const { return levels_[i]; }
  // The smallest level still at least scale x the sprite's size on both
  // axes, so that no level is shrunk by half or more when drawn; level 0
  // for a scale of 1 or more.
  int LevelFor(double scaleX, double scaleY) const;

 private:
  LSpriteLevel levels_[kMaxLevels];
  int count_ = 0;
};

// Where each destination pixel looks in the sprite: the point
// (u, v) = (ux x + uy y + u0, vx x + vy y + v0) for pixel (x, y), in the
// sprite's own pixel units (pixel i of level 0 covering [i, i + 1)). A pixel
// is drawn only when (u, v) lies in [left, right) x [top, bottom).
struct LSpriteMapping {
  double ux = 1, uy = 0, u0 = 0;
  double vx = 0, vy = 1, v0 = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The mapping of a sprite of width x height scaled by scaleX, scaleY and then
// turned clockwise by degrees about its own centre, that centre on the
// destination point (cx, cy) (destination pixel x covering [x, x + 1));
// drawn over the whole sprite. Quarter turns map pixel centres exactly.
LSpriteMapping TurnedSpriteMapping(double width, double height, double cx, double cy, double scaleX, double scaleY,
                                   double degrees);

// A destination rectangle, right and bottom excluded.
struct LSpriteClip {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The mapping narrowed to where samples of the level can have any alpha:
// the points left out would sample four transparent pixels, so a drawing
// with the narrowed mapping gives the same picture with less work.
LSpriteMapping TrimToCoverage(const LSpriteLevels& levels, int level, const LSpriteMapping& mapping);

// The pixels of destination row y whose point lies inside the mapping's
// rectangle, within [clipFrom, clipTo): [*from, *to). False when none do.
bool SpriteRowSpan(const LSpriteMapping& mapping, int y, int clipFrom, int clipTo, int* from, int* to);

// The bilinear samples of level `level` for destination pixels [from, to)
// of row y: B, G, R, A premultiplied, 128 times the byte values, with 8-bit
// weights: each row's pair blended and rounded to 1/128, then the two rows.
// Samples beyond the level's edges repeat its edge pixels.
void SampleSpriteRow(const LSpriteLevels& levels, int level, const LSpriteMapping& mapping, int y, int from, int to,
                     uint16_t* out);

// Lays the sprite over a BGRA32 (straight alpha) or BGR24 picture inside
// clip: each sample's B, G, R and A are first multiplied by factors / 65536
// (the tint and the opacity). False for other picture formats.
bool DrawSpriteOver(LImage& picture, const LSpriteLevels& levels, int level, const LSpriteMapping& mapping,
                    const uint32_t factors[4], const LSpriteClip& clip);
