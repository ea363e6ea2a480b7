/*
 * Paints a lens flare over a frame: a star at the light, then discs, rings and hexagons strewn
 * along the line from the light through the frame's centre. The constructor allocates four
 * sprites, Prepare stores the settings and repaints just the sprites whose look they change, and
 * Render composites scaled copies of them onto the frame. Prepare must therefore run before
 * Render, which reads the stored settings and never repaints a sprite. The scatter comes from a
 * generator seeded with the four stored seeds, so equal settings and frame sizes give the same
 * layout.
 */
#include "image/LLensFlare.h"

#include <algorithm>
#include <cmath>

#include "gen/LCancelCheck.h"
#include "gen/LNumbers.h"
#include "image/LImageRect.h"
#include "image/LPixelFormat.h"
#include "image/LRandom.h"

namespace {

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Calls fn(x, y) for every pixel of a BGRA32 image and stores the colour
// with the alpha fn answers.
template <class F>
void PaintSprite(LImage& image, uint32_t colour, F fn) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32) return;
  uint8_t* bits = image.GetBits();
  if (!bits) return;
  // Red sits in the lowest byte: 0x112233 means blue 0x11, green 0x22, red 0x33. The top byte is
  // ignored, since alpha comes from fn.
  const uint8_t blue = uint8_t(colour >> 16), green = uint8_t(colour >> 8), red = uint8_t(colour);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = bits + size_t(y) * size_t(image.stride0);
    for (int x = 0; x < image.width; ++x, p += 4) {
      // The colour is stored at full strength whatever the alpha, so sprites hold straight, not
      // premultiplied, pixels.
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      p[3] = fn(x, y);
    }
  }
}

// Drops the fraction before limiting, so 254.9 gives 254 and 300 gives 255. The value must fit an
// int, or the conversion is undefined.
uint8_t AlphaByte(double v) {
  const int a = int(v);
  return uint8_t(a < 0 ? 0 : (a > 255 ? 255 : a));
}

struct Point {
  float x, y;
};

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// A scaled copy of a sprite (nearest pixel, no fitting) at n x n.
bool ScaleSprite(const LImage& sprite, LImage& scaled, int n) {
  return LImage::ScaleTo(const_cast<LImage&>(sprite), scaled, n, n, false, 0) == L_DONE && scaled.IsValid();
}

// Squares that merely touch the frame's edge do not count: with n = 10, left = -10 misses and left
// = -9 meets it.
bool Intersects(int left, int top, int n, const LImage& frame) {
  return left < frame.width && top < frame.height && left + n > 0 && top + n > 0;
}

}  // namespace

// Brings degrees into (0, 360]: -90 becomes 270, while 0 and 720 both become 360. ArcDepth
// compares its angles directly and needs them all in this one range.
double NormalizeAngle(double v) {
  const double whole = std::trunc(v);
  double r = (v - whole) + std::fmod(whole, 360.0);
  if (r <= 0) r += 360;
  return r;
}

// The shorter way round between two angles, 0 to 180: for 350 and 10 the difference 340 gives 180
// - |340 - 180| = 20.
double AngleDistance(double a, double b) { return 180 - std::fabs(std::fmod(std::fabs(a - b), 360.0) - 180); }

// Degrees from v to the nearer end of the arc, or 0 on an end or outside. An end below the start
// means the arc crosses 360: from 350 to 10, v = 0 becomes 360, passes v > start and gives 10.
// Ends that normalise to the same angle make an empty arc.
double ArcDepth(double v, double start, double end) {
  v = NormalizeAngle(v);
  start = NormalizeAngle(start);
  end = NormalizeAngle(end);
  const bool inside = end >= start ? (start < v && v < end) : (v > start || v < end);
  if (!inside) return 0;
  return std::min(AngleDistance(v, start), AngleDistance(v, end));
}

void DrawStarSprite(LImage& image, uint32_t colour, double opacity) {
  const int radius = std::min(image.width, image.height) / 2;
  const double r = radius;
  // The ray frequencies come from a fixed seed, so every star has the same rays.
  LRandom random;
  random.Seed(1, 2, 3, 4);
  const double f1 = 20 + random.Next() % 10;
  const double f2 = 30 + random.Next() % 10;
  const int x0 = image.width / 2, y0 = image.height / 2;
  PaintSprite(image, colour, [&](int px, int py) -> uint8_t {
    const int x = px - x0, y = py - y0;
    // This also catches a radius of 0, before anything is divided by r.
    if (x * x + y * y >= radius * radius) return 0;
    const double d = std::sqrt(double(x * x + y * y));
    // The half-pixel shift keeps len above 0 at the centre pixel, where x and y are both 0.
    const double ux = x + 0.5, uy = y + 0.5;
    const double len = std::sqrt(ux * ux + uy * uy);
    const double c = ux / len, s = uy / len;
    const double rays =
        Clamp01(0.5 + 0.125 * (std::cos(f2 * s) + std::cos(f2 * c) + std::sin(f1 * s) + std::sin(f1 * c)));
    // The glow is about 0.93 at the centre, 0.5 at 0.3 r and gone from 0.65 r outwards; beyond
    // that only the rays remain, and they fade out towards r.
    const double core = Clamp01(0.5 - (d - 0.3 * r) / (0.7 * r));
    return AlphaByte(std::min(255, int(core * opacity * 255) + int(rays * (1 - d / r) * opacity * 255)));
  });
}

// inner is the share of the radius over which the rim fades. With 0.85 the disc is full out to
// 0.15 r, half at 0.575 r and 0 at r.
void DrawDiscSprite(LImage& image, uint32_t colour, double inner, double opacity) {
  const int cx = image.width / 2, cy = image.height / 2;
  const int radius = std::min(cx, cy);
  const double r = radius;
  PaintSprite(image, colour, [&](int x, int y) -> uint8_t {
    const int v = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    if (v >= radius * radius) return 0;
    // A disc without a fading rim is solid to its edge.
    const double fade = inner * r > 0 ? Clamp01(1 - (std::sqrt(double(v)) - (1 - inner) * r) / (inner * r)) : 1.0;
    return AlphaByte(fade * 255 * opacity);
  });
}

void DrawRingSprite(LImage& image, uint32_t colour, double centreAngle, double span) {
  if (span <= 0) return;
  const int cx = image.width / 2, cy = image.height / 2;
  const double r = std::min(cx, cy);
  // w is half the ring's thickness: the band runs from 0.85 r to r, and the profile peaks at 0.925
  // r and drops to 0 at both edges, 13.333333 / r being 1 / w.
  const double w = 0.075 * r;
  const double inner = (r - 2 * w) * (r - 2 * w), outer = r * r;
  PaintSprite(image, colour, [&](int x, int y) -> uint8_t {
    const double v = double((x - cx) * (x - cx) + (y - cy) * (y - cy));
    if (!(v > inner && v < outer)) return 0;
    const double profile = 1 - std::fabs(std::sqrt(v) - (r - w)) * 13.333333 / r;
    // The angle runs from the pixel to the centre, so a pixel left of the centre has angle 0. As
    // Prepare passes the direction from the frame's centre to the light, the arc is strongest on
    // the side away from the light.
    const double beta = std::atan2(double(cy - y), double(cx - x)) * 57.29578;
    // Depth is divided by 360, not by the span, so shorter arcs are also fainter: a span of 180 is
    // 90 deep in its middle and peaks at a quarter, alpha 63.
    return AlphaByte(ArcDepth(beta, centreAngle - span / 2, centreAngle + span / 2) * 0.0027777778 * profile * 255);
  });
}

// Signed distance to a hexagon with corners on the horizontal axis. For a 100-pixel image the
// corners lie 50 from the centre, the apothem is 43.3 and half an edge is 25.
void DrawHexagonSprite(LImage& image, uint32_t colour, double opacity) {
  const double apothem = std::min(image.width, image.height) * 0.5 * 0.8660254;
  const double half = 0.57735026 * apothem;
  const int x0 = image.width / 2, y0 = image.height / 2;
  PaintSprite(image, colour, [&](int x, int y) -> uint8_t {
    double px = std::abs(x - x0), py = std::abs(y - y0);
    // Folded into the sector of the flat top edge.
    const double m = std::min(-0.8660254 * px + 0.5 * py, 0.0);
    // Mirrors points beyond the sector's border so that one edge stands for all six. (40, 0) folds
    // to (-20, 34.64), 8.66 inside the top edge.
    px += 1.7320508 * m;
    py -= m;
    const double u = std::max(-half, std::min(px, half));
    const double dy = py - apothem;
    const double distance = std::sqrt(dy * dy + (px - u) * (px - u));
    const double inside = dy < 0 ? distance : -distance;
    // Alpha ramps over the first pixel inside the edge, which smooths the outline: 0.4 pixels in
    // gives 102 at full opacity.
    return AlphaByte(opacity * Clamp01(inside) * 255);
  });
}

ANLensFlare::ANLensFlare(int32_t seed1, int32_t seed2, int32_t seed3, int32_t seed4, int spriteSize)
    : seeds_{seed1, seed2, seed3, seed4} {
  const int disc = spriteSize >= 64 ? spriteSize >> 5 : 1;
  sprites_[kStar].Allocate(L_PIXEL_FORMAT_BGRA32, spriteSize, spriteSize);
  sprites_[kDisc].Allocate(L_PIXEL_FORMAT_BGRA32, disc, disc);
  sprites_[kRing].Allocate(L_PIXEL_FORMAT_BGRA32, spriteSize, spriteSize);
  sprites_[kHexagon].Allocate(L_PIXEL_FORMAT_BGRA32, spriteSize, spriteSize);
}

void ANLensFlare::Prepare(float x, float y, float starSize, float starOpacity, float discSize, float discCount,
                          float discOpacity, float hexagonSize, float hexagonCount, float hexagonOpacity,
                          float haloSize, float spread, bool star, bool discs, bool hexagons, bool halo,
                          uint32_t colour) {
  // The flags below must be worked out before the fields are overwritten, as they compare new
  // settings with stored ones. Sizes, counts and spread raise no flag because they matter only in
  // Render. A sprite switched on again is repainted, since changes made while it was off were
  // stored without painting.
  auto changed = [](float a, float b) { return !NearlyEqualDouble(a, b); };
  const bool first = !prepared_;
  const bool colourChanged = colour != colour_;
  const bool positionChanged = changed(x, x_) || changed(y, y_);
  const bool starDue = star && (first || changed(starOpacity, starOpacity_) || star != bool(star_) || colourChanged);
  const bool discDue = discs && (first || changed(discOpacity, discOpacity_) || discs != bool(discs_) || colourChanged);
  const bool hexagonDue = hexagons && (first || changed(hexagonOpacity, hexagonOpacity_) ||
                                       hexagons != bool(hexagons_) || colourChanged);
  // Only the ring depends on the light's position, through its angle and span.
  const bool ringDue = halo && (first || positionChanged || halo != bool(halo_) || colourChanged);

  x_ = x;
  y_ = y;
  starSize_ = starSize;
  starOpacity_ = starOpacity;
  discSize_ = discSize;
  discCount_ = discCount;
  discOpacity_ = discOpacity;
  hexagonSize_ = hexagonSize;
  hexagonCount_ = hexagonCount;
  hexagonOpacity_ = hexagonOpacity;
  haloSize_ = haloSize;
  spread_ = spread;
  colour_ = colour;
  star_ = star;
  discs_ = discs;
  hexagons_ = hexagons;
  halo_ = halo;
  prepared_ = true;

  if (starDue) {
    DrawStarSprite(sprites_[kStar], colour, starOpacity);
    ++draws_[kStar];
  }
  if (discDue) {
    DrawDiscSprite(sprites_[kDisc], colour, 0.85, discOpacity);
    ++draws_[kDisc];
  }
  if (hexagonDue) {
    DrawHexagonSprite(sprites_[kHexagon], colour, hexagonOpacity);
    ++draws_[kHexagon];
  }
  if (ringDue) {
    const double centre = std::atan2(2.0 * y - 1, 2.0 * x - 1) * 57.29578;
    // The arc narrows as the light leaves the centre: 180 degrees at the middle of a side, about
    // 105 in a corner.
    const double span = (1 - std::sqrt((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5))) * 360;
    DrawRingSprite(sprites_[kRing], colour, centre, span);
    ++draws_[kRing];
  }
}

LResult ANLensFlare::Render(LCancelCheck* cancel, LImage& frame) {
  if (!frame.IsValid()) return L_FAILED;
  if (cancel && cancel->IsCancelled()) return L_CANCELLED;
  const LImage& starSprite = sprites_[kStar];
  const LImage& discSprite = sprites_[kDisc];
  // A 0 x 0 sprite passes this test and is skipped by the width checks below.
  if (discSprite.width != discSprite.height || starSprite.width != starSprite.height) return L_FAILED;

  const float W = float(frame.width), H = float(frame.height);
  const Point light = {W * x_, H * y_};
  const Point centre = {W / 2, H / 2};
  const Point mirror = {W - light.x, H - light.y};
  const double q = std::min(frame.width, frame.height);
  // With a spread of 1, t = 0 is the light, 0.5 the frame's centre and 1 the mirrored light.
  // Larger spreads stretch the trail past that.
  auto trail = [&](double t) {
    return Point{float(light.x + t * spread_ * (mirror.x - light.x)), float(light.y + t * spread_ * (mirror.y - light.y))};
  };
  // Draws the scaled sprite centred on p when its square meets the frame.
  auto place = [&](LImage& scaled, int n, Point p) {
    const int left = int(p.x) - n / 2, top = int(p.y) - n / 2;
    if (Intersects(left, top, n, frame)) CompositeImageOver(scaled, frame, left, top, n, n);
  };
  auto jitter = [](LRandom& random) { return int(random.Next() % 32767) - 16383; };

  if (star_ && starSize_ > 0 && starSprite.width > 0) {
    const double a = starSprite.width;
    const int n = std::max(1, int(a * (q / a * starSize_)));
    LImage scaled;
    if (ScaleSprite(starSprite, scaled, n))
      CompositeImageOver(scaled, frame, int(light.x) - n / 2, int(light.y) - n / 2, n, n);
  }

  LRandom random;
  random.Seed(uint32_t(seeds_[0]), uint32_t(seeds_[1]), uint32_t(seeds_[2]), uint32_t(seeds_[3]));

  if (discs_ && discSize_ > 0 && discSprite.width > 0) {
    const double d = discSprite.width;
    // Disc size is a percentage of the frame's shorter side, about 50 pixels for 5 in a 1000-pixel
    // frame, whereas the star's size is a plain factor.
    const int n = std::max(2, int(discSize_ * (q / d) * 0.01 * d));
    LImage scaled;
    if (ScaleSprite(discSprite, scaled, n)) {
      for (int k = 0; k < discCount_; ++k) {
        // Even steps from the mirrored end towards the light, each shifted by up to 0.1: four
        // discs start from 1, 0.75, 0.5 and 0.25.
        const double j = jitter(random) * 6.103888e-6 + (1 - k / double(discCount_));
        place(scaled, n, trail(j));
      }
    }
    // Starting the sequence again keeps rings and hexagons in place whatever the number of discs.
    // There is no such restart after the rings, so switching the halo changes the hexagons.
    random.Seed(uint32_t(seeds_[0]), uint32_t(seeds_[1]), uint32_t(seeds_[2]), uint32_t(seeds_[3]));
  }

  if (halo_ && haloSize_ > 0 && sprites_[kRing].width > 0) {
    const double distance = Length(light.x - centre.x, light.y - centre.y);
    const double reach = Length(mirror.x - centre.x, mirror.y - centre.y);
    // A light at the centre has no reach; every ring then keeps its base size.
    const double e = reach > 0 ? 1 / reach : 0;
    const double r = sprites_[kRing].width;
    for (int k = 0; k < 3; ++k) {
      const double t = 1 - k * 0.33333334 - (random.Next() % 32767) * 3.051851e-6;
      const Point p = trail(t);
      // How much farther from the light the ring lies than the frame's centre does. Up to that
      // distance the factor stays 0.6; at the mirrored light v * e is 1 and it reaches 3.1.
      const double v = std::max(Length(p.x - light.x, p.y - light.y) - distance, 0.0);
      const int n = std::max(2, int((v * e * 2.5 + 0.6) * haloSize_ * r * (q / r)));
      LImage scaled;
      if (ScaleSprite(sprites_[kRing], scaled, n)) place(scaled, n, p);
    }
  }

  if (hexagons_ && hexagonSize_ > 0 && hexagonCount_ > 0 && sprites_[kHexagon].width > 0) {
    const double h = sprites_[kHexagon].width;
    for (int k = 0; k < hexagonCount_; ++k) {
      const double t = 1 - k / double(hexagonCount_) - jitter(random) * 6.103888e-6;
      const Point p = trail(t);
      // Each hexagon draws twice, position first and then size, and the size factor falls between
      // 0.7 and 1.1. Swapping the draws would change the layout for given seeds.
      const int n = std::max(2, int((jitter(random) * 0.000012207776 + 0.9) * hexagonSize_ * h * (q / h)));
      LImage scaled;
      if (ScaleSprite(sprites_[kHexagon], scaled, n)) place(scaled, n, p);
    }
  }
  return L_DONE;
}
