// The renderers that draw a particle system's particles straight into a
// frame's picture: sprites scaled, turned and tinted on the processor,
// additive glow (Fire) and fading trails (Fireworks).
#pragma once

#include <cstdint>
#include <memory>

#include "effects/ANParticleSystem.h"
#include "image/LImage.h"
#include "image/LSpriteDraw.h"

// What the renderers of one system keep from frame to frame: each sprite's
// levels, made again only when the sprite's bytes change, and the glow's
// sum picture. The system owns it (ANParticleSystem::DrawCache).
class ANParticleDrawCache {
 public:
  // Starts a drawing: each sprite's bytes are looked at again, once.
  void BeginFrame();
  // The levels of the sprite, kept when it is one of the system's array;
  // null when they cannot be made.
  LSpriteLevels* LevelsOf(ANParticleSystem& system, LImage* sprite);
  // The sprite scaled to width x height (at most kExactSide each) with the
  // prefiltered bicubic scaler, as one level, kept per width; null when it
  // cannot be made.
  static constexpr int kExactSide = 64;
  LSpriteLevels* ScaledOf(ANParticleSystem& system, LImage* sprite, int width, int height);
  // An all-zero BGRA32 picture of the frame's size, kept between frames: a
  // user must zero again what it wrote. Null without memory.
  LImage* GlowPicture(int width, int height);

 private:
  struct Scaled {
    LSpriteLevels levels;
    int height = 0;
    uint64_t fingerprint = 0;
  };
  struct Entry {
    LSpriteLevels levels;
    std::unique_ptr<Scaled[]> scaled;  // by width
    uint64_t fingerprint = 0;
    int same = -1;        // the entry whose levels this one reads (equal sprites), or -1
    bool looked = false;  // this drawing
    bool built = false;
  };
  // Makes entry index's levels for the sprite's new bytes, or shares those
  // of an equal sprite.
  void Rebuild(int index, LImage& sprite, uint64_t fingerprint);

  std::unique_ptr<Entry[]> entries_;
  int count_ = 0;
  Entry loose_;
  LImage glow_;
};

// A hash of a sprite's format, size and pixel bytes: sprites may be replaced
// or redrawn in place, and their levels must follow.
uint64_t SpriteFingerprint(LImage& sprite);
// Same format, size and pixel bytes (BGRA32 or RGBA32 sprites).
bool SameSpriteBytes(LImage& a, LImage& b);

// Draws each visible particle's sprite centred on its point, scaled and
// rotated about it, sampled bilinearly with mirrored edges and laid over the
// frame with straight alpha, on the processor for BGRA32 and BGR24 frames.
// The sprite's colours are multiplied by the particle's colour (white leaves
// them) and its alpha by the opacity: trunc(opacity x 255) / 255 for BGRA
// sprites, as MakeTintedSprite does, the opacity itself for RGBA sprites. A
// particle whose sprite is not a valid picture is skipped. The 16-bit frames
// are drawn through GDI+ (DrawParticleSpritesWithGdiplus); other formats are
// left as they are.
class ANParticleSpriteRenderer {
 public:
  explicit ANParticleSpriteRenderer(LImage& picture) : picture_(picture) {}
  void Draw(ANParticleSystem& system, int32_t time);

 private:
  LImage& picture_;
};

// Adds the visible sprites together into an accumulation picture (tinted by
// the particle colour, weighted by opacity), then blends the changed area
// over the frame. A scaled or turned sprite is sampled bilinearly from the
// sprite level nearest above its drawn size, into the box a turned sprite
// fills, placed as an unturned one of that box's size would be. A particle
// whose sprite is not valid is passed over. Frames must be BGRA32.
class ANParticleGlowRenderer {
 public:
  explicit ANParticleGlowRenderer(LImage& picture) : picture_(picture) {}
  void Draw(ANParticleSystem& system, int32_t time);

 private:
  LImage& picture_;
};

// Draws each visible trail as AN_TRAIL_POINT_COUNT - 1 segments with
// linear-gradient pens fading from head to tail.
class ANParticleTrailRenderer {
 public:
  explicit ANParticleTrailRenderer(LImage& picture) : picture_(picture) {}
  void DrawTrails(ANTrailParticle* trails, int32_t time);

 private:
  LImage& picture_;
};

// The drawing of the sprite renderer through the GDI+ world transform, one
// tinted copy per particle: the road of the 16-bit frames.
void DrawParticleSpritesWithGdiplus(LImage& picture, ANParticleSystem& system, int32_t time);

// A copy of a BGRA32 or RGBA32 sprite tinted by the COLORREF colour (each
// colour channel x the colour's channel / 255, rounded down) and, for BGRA32,
// its alpha x trunc(opacity x 255) / 255; RGBA32 keeps its alpha. False for
// other formats or without memory.
bool MakeTintedSprite(LImage& sprite, uint32_t colour, float opacity, LImage* copy);

// The glow arithmetic: m(x, y) = ((x y + 1) x 257) >> 16, a rounded x y / 255.
inline uint32_t GlowMultiply(uint32_t x, uint32_t y) { return ((x * y + 1) * 257) >> 16; }
// Adds source pixel p at strength e to the accumulation pixel q (BGRA bytes),
// scaling the colour down so its brightest channel is at most 255.
void AddGlowPixel(const uint8_t* p, uint8_t* q, uint32_t e);
// Blends accumulation pixel g over frame pixel f by g's alpha squared; an
// all-zero g leaves f exactly.
void BlendGlowPixel(const uint8_t* g, uint8_t* f);
