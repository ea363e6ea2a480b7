// The renderers that draw a particle system's particles straight into a
// frame's picture: sprites through the GDI+ world transform, additive glow on
// the CPU (Fire) and fading trails (Fireworks).
#pragma once

#include <cstdint>

#include "effects/ANParticleSystem.h"
#include "image/LImage.h"

// Draws each visible particle's sprite centred on its point, scaled and
// rotated about it. An untinted (white), fully opaque sprite is drawn as it
// is; otherwise a tinted copy (MakeTintedSprite) at the particle's opacity
// for RGBA sprites, at opacity 1 for BGRA (the copy carries it). A particle
// whose sprite is not a valid picture is skipped. Draws nothing on a picture
// GDI+ cannot draw on.
class ANParticleSpriteRenderer {
 public:
  explicit ANParticleSpriteRenderer(LImage& picture) : picture_(picture) {}
  void Draw(ANParticleSystem& system, int32_t time);

 private:
  LImage& picture_;
};

// Adds the visible sprites together into an accumulation picture (tinted by
// the particle colour, weighted by opacity, scaled and rotated on the CPU),
// then blends the changed area over the frame. A particle whose sprite is not
// valid is passed over. Frames must be BGRA32.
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
