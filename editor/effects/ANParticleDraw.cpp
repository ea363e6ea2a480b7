/*
 * Draws particles into a picture along three paths: sprites laid over the frame, glow summed in a
 * side picture and then blended, and trails of gradient segments. Each path walks a linked list,
 * lets the particle's Update give its place at the time, and skips the particle when that returns
 * false. The sprite and glow paths share the system's ANParticleDrawCache, which hands out sprite
 * levels by the sprite's position in the system's array. BeginFrame has to come before the first
 * LevelsOf of a drawing, or sprites redrawn in place would keep their old levels. The glow path
 * must also hand its sum picture back all zero.
 */
#include "effects/ANParticleDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "image/LImageConvert.h"
#include "image/LImageRotate.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LOffscreenSurface.h"

namespace {

constexpr float kFloatEpsilon = 1.1920929e-07f;  // 2^-23

// The tolerance is absolute, so it shrinks in effect as values grow. Around 1 it admits the next
// float up; around 360 neighbouring floats lie 2^-15 apart, so only 360 itself passes.
bool NearlyEqual(float a, float b) { return std::fabs(a - b) <= kFloatEpsilon; }

bool IsDrawable(LImage* sprite) { return sprite && sprite->IsValid() && sprite->GetBits(); }

RECT FrameRect(const LImage& picture) { return RECT{0, 0, picture.width, picture.height}; }

}  // namespace

// The copy is cleared before the sprite's pixels are read, so it must not be the sprite itself. A
// sprite refused for its format or missing pixels leaves the copy untouched.
bool MakeTintedSprite(LImage& sprite, uint32_t colour, float opacity, LImage* copy) {
  const bool bgra = sprite.format == L_PIXEL_FORMAT_BGRA32;
  if ((!bgra && sprite.format != L_PIXEL_FORMAT_RGBA32) || !sprite.IsValid() || !sprite.GetBits()) return false;
  copy->Clear();
  if (!copy->Allocate(sprite.format, sprite.width, sprite.height) || !copy->GetBits()) return false;
  // The product is cut, not rounded: an opacity of 0.5 gives 127.5 and so 127.
  const uint32_t a8 = static_cast<uint8_t>(static_cast<int32_t>(opacity * 255.0f));
  // Red sits in the lowest byte: 0x0080FF gives cR = 255, cG = 128 and cB = 0.
  const uint32_t cR = colour & 0xFF, cG = (colour >> 8) & 0xFF, cB = (colour >> 16) & 0xFF;
  // Byte places of red and blue differ between the two layouts.
  const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
  for (int y = 0; y < sprite.height; ++y) {
    const uint8_t* s = sprite.GetBits() + static_cast<size_t>(y) * sprite.stride0;
    uint8_t* d = copy->GetBits() + static_cast<size_t>(y) * copy->stride0;
    for (int x = 0; x < sprite.width; ++x, s += 4, d += 4) {
      d[red] = static_cast<uint8_t>(s[red] * cR / 255);
      d[1] = static_cast<uint8_t>(s[1] * cG / 255);
      d[blue] = static_cast<uint8_t>(s[blue] * cB / 255);
      // RGBA keeps its alpha here because DrawParticleSpritesWithGdiplus passes the opacity along
      // when it draws the converted copy. Scaling it here as well would apply the opacity twice.
      d[3] = bgra ? static_cast<uint8_t>(s[3] * a8 / 255) : s[3];
    }
  }
  return true;
}

// Works backwards from the frame: for each particle it builds a mapping from frame pixels to
// sprite pixels, a clip box around the turned sprite and four channel factors, and leaves the
// sampling and blending to DrawSpriteOver.
void ANParticleSpriteRenderer::Draw(ANParticleSystem& system, int32_t time) {
  const int format = picture_.format;
  if (format != L_PIXEL_FORMAT_BGRA32 && format != L_PIXEL_FORMAT_BGR24) {
    DrawParticleSpritesWithGdiplus(picture_, system, time);
    return;
  }
  if (!picture_.IsValid() || !picture_.GetBits()) return;
  ANParticleDrawCache* cache = system.DrawCache();
  if (!cache) return;
  cache->BeginFrame();
  const RECT frame = FrameRect(picture_);
  for (ANParticle* particle = system.GetParticles(); particle; particle = particle->next) {
    POINT point = {};
    if (!particle->Update(time, frame, &point)) continue;
    const float s = particle->GetScale(time);
    const float r = particle->GetRotation(time);
    const float a = particle->GetOpacity(time);
    uint32_t c = 0;
    particle->GetColor(&c, time);
    LImage* sprite = system.GetSprite(*particle);
    // A sprite that could not be made costs only its own particles.
    if (!IsDrawable(sprite) || !(s > 0.0f) || !std::isfinite(s) || !std::isfinite(r)) continue;
    LSpriteLevels* levels = cache->LevelsOf(system, sprite);
    if (!levels) continue;
    // Factors are fixed point with 65536 as 1, in the order B, G, R, alpha. These starting values
    // leave a white, fully opaque particle's sprite unchanged.
    uint32_t factors[4] = {65536, 65536, 65536, 65536};
    const uint32_t tint[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};  // B, G, R
    if (sprite->format == L_PIXEL_FORMAT_BGRA32) {
      if (c != 0xFFFFFF || !NearlyEqual(a, 1.0f)) {
        const uint32_t a8 = static_cast<uint8_t>(static_cast<int32_t>(a * 255.0f));
        // The colour factors hold the opacity too, as tint x a8 / 255^2 with 65025 = 255^2 and
        // half of it added to round. A tint of 128 with a8 = 127 gives 16384, a quarter.
        for (int i = 0; i < 3; ++i) factors[i] = uint32_t((uint64_t(tint[i]) * a8 * 65536 + 32512) / 65025);
        factors[3] = (a8 * 65536 + 127) / 255;
      }
    } else {
      // RGBA sprites use the opacity limited to 0..1 but not cut to a byte: 0.5 gives an alpha
      // factor of 32768, where the BGRA branch gives 32639.
      const double opacity = std::min(std::max(double(a), 0.0), 1.0);
      for (int i = 0; i < 3; ++i) factors[i] = uint32_t(tint[i] * opacity * 65536 / 255 + 0.5);
      factors[3] = uint32_t(opacity * 65536 + 0.5);
    }
    // Pixel centres sit on whole coordinates of the frame and of the
    // sprite, the sprite's pixel w / 2 on the particle's point, as the
    // drawing library places a drawn picture.
    const double radians = double(r) * 3.14159265358979323846 / 180.0;
    // The mapping runs from frame to sprite, so it divides by the scale: at scale 2 one step in
    // the frame is half a sprite pixel. The test for s > 0 above keeps this division valid.
    const double ca = std::cos(radians) / s, sa = std::sin(radians) / s;
    const double px = point.x, py = point.y;
    // The halving is in whole numbers, so widths 4 and 5 both give 2.5, the centre of sprite pixel
    // 2. The offsets u0 and v0 make the particle's point land there.
    const double halfW = sprite->width / 2 + 0.5, halfH = sprite->height / 2 + 0.5;
    LSpriteMapping mapping;
    mapping.ux = ca, mapping.uy = sa, mapping.u0 = -px * ca - py * sa + halfW;
    mapping.vx = -sa, mapping.vy = ca, mapping.v0 = px * sa - py * ca + halfH;
    mapping.left = 0.5, mapping.top = 0.5;
    mapping.right = sprite->width + 0.5, mapping.bottom = sprite->height + 0.5;
    // Half the diagonal of the scaled sprite covers it at any angle, and 2 more pixels allow for
    // rounding and edge samples. A 30 x 40 sprite at scale 2 has a diagonal of 100, so the reach
    // is 52.
    const double reach = double(s) * std::hypot(double(sprite->width), double(sprite->height)) / 2 + 2;
    LSpriteClip clip;
    // The limits are applied in double before the conversion, so a huge scale ends in the frame's
    // borders and not in a number that int cannot hold.
    clip.left = int(std::max(px - reach, -1.0)), clip.top = int(std::max(py - reach, -1.0));
    clip.right = int(std::min(px + reach + 1, double(picture_.width)));
    clip.bottom = int(std::min(py + reach + 1, double(picture_.height)));
    DrawSpriteOver(picture_, *levels, 0, mapping, factors, clip);
  }
}

// Differs from the processor path in that the context's transform does the scaling and turning,
// while tint and opacity mostly go into a fresh copy of the sprite. A particle whose copy or
// conversion fails is left out and the walk goes on.
void DrawParticleSpritesWithGdiplus(LImage& picture, ANParticleSystem& system, int32_t time) {
  LOffscreenSurface surface(&picture);
  if (!surface.IsValid()) return;
  LDrawContext& context = surface.Context();
  const RECT frame = FrameRect(picture);
  for (ANParticle* particle = system.GetParticles(); particle; particle = particle->next) {
    POINT point = {};
    if (!particle->Update(time, frame, &point)) continue;
    const float s = particle->GetScale(time);
    const float px = static_cast<float>(point.x), py = static_cast<float>(point.y);
    // The transform builds up from call to call, so each particle starts from a clean one. The
    // steps then apply from the last to the first: point to the origin, scale, turn, and back to
    // the point.
    context.ResetTransform();
    context.Translate(px, py);
    context.Rotate(particle->GetRotation(time));
    context.Scale(s, s);
    context.Translate(-px, -py);
    const float a = particle->GetOpacity(time);
    uint32_t c = 0;
    particle->GetColor(&c, time);
    LImage* sprite = system.GetSprite(*particle);
    // A sprite that could not be made costs only its own particles.
    if (!IsDrawable(sprite)) continue;
    const float left = static_cast<float>(point.x - sprite->width / 2);
    const float top = static_cast<float>(point.y - sprite->height / 2);
    // Only a BGRA32 sprite can take this short way. An RGBA32 one needs its bytes reordered even
    // when it is white and opaque.
    if (c == 0xFFFFFF && NearlyEqual(a, 1.0f) && sprite->format == L_PIXEL_FORMAT_BGRA32) {
      context.DrawImageBufferAt(*sprite, left, top, 1.0f, L_INTERPOLATION_BILINEAR);
      continue;
    }
    LImage tinted;
    if (!MakeTintedSprite(*sprite, c, a, &tinted)) continue;
    if (tinted.format == L_PIXEL_FORMAT_BGRA32) {
      // Drawn at 1.0 because MakeTintedSprite has already put the opacity into the alpha.
      context.DrawImageBufferAt(tinted, left, top, 1.0f, L_INTERPOLATION_BILINEAR);
      continue;
    }
    // GDI+ reads blue-first pixels only: the red-first copy is drawn as
    // BGRA at the particle's opacity.
    LImage blueFirst;
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, tinted.width, tinted.height);
    blueFirst.SetInfo(header);
    if (ConvertImage(tinted, blueFirst)) context.DrawImageBufferAt(blueFirst, left, top, a, L_INTERPOLATION_BILINEAR);
  }
  context.ResetTransform();
}

namespace {

// floor(n x 255 / m) for every n <= 765 as (n x kScaleDown[m]) >> 32: the
// multiplier errs by less than 765 / 2^32 and such a quotient lies at least
// 1 / 765 below the next whole number, so the floor is exact. Sums of 255
// or less keep their value (a multiplier of 2^32), so no branch decides.
struct GlowScaleDown {
  GlowScaleDown() {
    // Entry 0 falls under the first case, which also avoids a division by zero. For m = 510 the
    // factor is 2^31 + 1, so a channel of 510 becomes 255 and one of 100 becomes 50.
    for (uint32_t m = 0; m <= 765; ++m) factor[m] = m <= 255 ? uint64_t(1) << 32 : ((uint64_t(255) << 32) / m) + 1;
  }
  uint64_t factor[766];
};
const GlowScaleDown kScaleDown;

}  // namespace

// Both terms of a sum are at most 255, so the largest is 510 and stays inside the table. One
// factor serves all three channels, which keeps the hue: 200, 100, 0 plus 100, 50, 0 makes 300,
// 150, 0 and is stored as 255, 127, 0.
void AddGlowPixel(const uint8_t* p, uint8_t* q, uint32_t e) {
  const uint32_t s0 = q[0] + GlowMultiply(p[0], e), s1 = q[1] + GlowMultiply(p[1], e),
                 s2 = q[2] + GlowMultiply(p[2], e);
  const uint64_t k = kScaleDown.factor[std::max(s0, std::max(s1, s2))];
  q[0] = static_cast<uint8_t>((s0 * k) >> 32);
  q[1] = static_cast<uint8_t>((s1 * k) >> 32);
  q[2] = static_cast<uint8_t>((s2 * k) >> 32);
  const uint32_t qa = q[3];
  // The alpha moves from qa towards min(qa + e, 255) by e / 255, so weak sources raise it slowly.
  // From 0, a source with e = 128 gives 64 and a second one gives 128, while e = 255 gives 255 at
  // once.
  q[3] = static_cast<uint8_t>((((255 - e) * qa + e * std::min<uint32_t>(qa + e, 255) + 1) * 257) >> 16);
}

void BlendGlowPixel(const uint8_t* g, uint8_t* f) {
  // Squaring holds faint glow back: an alpha of 128 gives a weight of 64 out of 255.
  const int32_t w = static_cast<int32_t>(GlowMultiply(g[3], g[3]));
  for (int i = 0; i < 3; ++i) {
    const int32_t fi = f[i];
    // The bracket equals g x w + f x (255 - w) + 1, which is never negative, so the shift is a
    // plain division. With g = 200, f = 100 and w = 64 the result is 125.
    f[i] = static_cast<uint8_t>((((g[i] - fi) * w + fi * 255 + 1) * 257) >> 16);
  }
  f[3] = std::max(f[3], g[3]);
}

namespace {

// Adds a run of straight pixels (B, G, R, A) to the glow picture row q.
void AddGlowRun(const uint8_t* p, uint8_t* q, int count, bool tint, const uint32_t tints[3], uint32_t a) {
  for (int i = 0; i < count; ++i, p += 4, q += 4) {
    // The tint works on a local pixel, since p points into the sprite, which other particles may
    // use with other colours.
    uint8_t t[4] = {p[0], p[1], p[2], p[3]};
    if (tint) {
      for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>(GlowMultiply(t[c], tints[c]));
    }
    const uint32_t e = GlowMultiply(t[3], a);
    // Strength 0 would leave q exactly as it is, so skipping it only saves work.
    if (e != 0) AddGlowPixel(t, q, e);
  }
}

// Adds a run of premultiplied samples (LSpriteDraw.h) to the glow picture
// row q. A sample stands for a straight pixel of alpha s / 128 rounded and
// colour s x 255 / alpha, whose strength e and added colour m(m(colour,
// tint), e) work out to the premultiplied colour x tint x a / 255^2: k holds
// tint x a x 65536 / 255^2 per channel.
void AddGlowSamples(const uint16_t* s, uint8_t* q, int count, const uint32_t k[3], uint32_t a) {
  for (int i = 0; i < count; ++i, s += 4, q += 4) {
    // Samples carry 7 fraction bits: a full 255 is stored as 32640 and comes back as 255.
    const uint32_t alpha = (s[3] + 64) >> 7;
    if (alpha == 0) continue;
    const uint32_t e = GlowMultiply(alpha, a);
    if (e == 0) continue;
    uint64_t sum[3];
    // The shift of 23 removes the 16 fraction bits of k and the 7 of the sample, with 2^22 added
    // to round. A full sample of 32640 with k = 65536 makes 2139095040, which fits 32 bits, and
    // yields 255.
    for (int c = 0; c < 3; ++c) sum[c] = q[c] + ((s[c] * k[c] + (1u << 22)) >> 23);
    const uint64_t f = kScaleDown.factor[std::max(sum[0], std::max(sum[1], sum[2]))];
    for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] * f) >> 32);
    const uint32_t qa = q[3];
    q[3] = static_cast<uint8_t>((((255 - e) * qa + e * std::min<uint32_t>(qa + e, 255) + 1) * 257) >> 16);
  }
}

}  // namespace

// Runs in two passes: every particle is first added to the glow picture while the union of the
// touched boxes grows, then that union is blended over the frame once. All early returns lie
// before the first addition; one placed later would leave light in the kept picture for the next
// drawing.
void ANParticleGlowRenderer::Draw(ANParticleSystem& system, int32_t time) {
  if (picture_.LImageInfo::IsValid() && !picture_.GetStore()) picture_.Create(picture_.Info());
  if (!picture_.IsValid() || picture_.format != L_PIXEL_FORMAT_BGRA32 || !picture_.GetBits()) return;
  ANParticleDrawCache* cache = system.DrawCache();
  LImage* glowPicture = cache ? cache->GlowPicture(picture_.width, picture_.height) : nullptr;
  if (!glowPicture) return;
  cache->BeginFrame();
  LImage& glow = *glowPicture;
  const int32_t W = picture_.width, H = picture_.height;
  const RECT frame = {0, 0, W, H};
  RECT changed = {0, 0, 0, 0};
  // Holds one row of four-channel samples. Spans are cut to the frame, so W pixels are enough for
  // any particle.
  std::unique_ptr<uint16_t[]> samples(new (std::nothrow) uint16_t[size_t(W) * 4]);
  if (!samples) return;
  for (ANParticle* particle = system.GetParticles(); particle; particle = particle->next) {
    POINT point = {};
    if (!particle->Update(time, frame, &point)) continue;
    // Rounded here, unlike in the sprite renderer: an opacity of 0.5 gives 128, not 127.
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(particle->GetOpacity(time) * 255.0f + 0.5f));
    if (a == 0) continue;
    LImage* sprite = system.GetSprite(*particle);
    if (!IsDrawable(sprite)) continue;  // an unusable sprite is passed over
    int32_t w = sprite->width, h = sprite->height;
    const float s = particle->GetScale(time);
    const bool scaled = !NearlyEqual(s, 1.0f);
    if (scaled) {
      w = static_cast<int>(static_cast<float>(sprite->width) * s);
      h = static_cast<int>(static_cast<float>(sprite->height) * s);
      // The size is cut to whole pixels, so a 16 pixel side at scale 0.05 becomes 0 and the
      // particle is dropped. Later divisions rely on sides of at least 1.
      if (w <= 0 || h <= 0) continue;
    }
    const float r = particle->GetRotation(time);
    const bool turned = !NearlyEqual(r, 0.0f) && !NearlyEqual(r, 360.0f);
    double degrees = 0;
    if (turned) {
      if (!std::isfinite(r)) continue;
      const double turns = r / 360.0;
      // Brings any angle into one turn: -90 is -0.25 turns, less its floor of -1 makes 0.75, so
      // 270 degrees.
      degrees = (turns - std::floor(turns)) * 360.0;
      // From here on w and h are the box around the turned sprite, no longer the sprite's own
      // size.
      GetRotatedBounds(w, h, degrees, &w, &h);
    } else if (sprite->format != L_PIXEL_FORMAT_BGRA32) {
      continue;
    }
    const int32_t left = point.x - w / 2, top = point.y - h / 2;
    const RECT placed = {std::max(left, 0), std::max(top, 0), std::min(left + w, W), std::min(top + h, H)};
    if (placed.left >= placed.right || placed.top >= placed.bottom) continue;
    LSpriteLevels* levels = nullptr;
    // An unscaled, unturned sprite is added pixel for pixel and needs no levels.
    if (scaled || turned) {
      levels = cache->LevelsOf(system, sprite);
      if (!levels) continue;
    }
    // The union grows before anything is added, so it covers all that gets written. If the
    // particle is dropped further down, the box is merely larger than needed, as zero glow pixels
    // leave the frame unchanged.
    if (changed.left >= changed.right || changed.top >= changed.bottom) {
      changed = placed;
    } else {
      changed = {std::min(changed.left, placed.left), std::min(changed.top, placed.top),
                 std::max(changed.right, placed.right), std::max(changed.bottom, placed.bottom)};
    }
    uint32_t c = 0;
    particle->GetColor(&c, time);
    const bool tint = c != 0xFFFFFF;
    const uint32_t tints[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};  // B, G, R
    if (!levels) {
      for (int32_t y = placed.top; y < placed.bottom; ++y) {
        const uint8_t* p = sprite->GetBits() + static_cast<size_t>(y - top) * sprite->stride0;
        uint8_t* q = glow.GetBits() + static_cast<size_t>(y) * glow.stride0;
        AddGlowRun(p + static_cast<size_t>(placed.left - left) * 4, q + static_cast<size_t>(placed.left) * 4,
                   placed.right - placed.left, tint, tints, a);
      }
      continue;
    }
    // Worked out again because w and h may hold the turned box by now.
    const int sw = scaled ? static_cast<int>(static_cast<float>(sprite->width) * s) : sprite->width;
    const int sh = scaled ? static_cast<int>(static_cast<float>(sprite->height) * s) : sprite->height;
    // Small flames are drawn from a copy scaled to their exact size, whose
    // prefilter a level cannot give them; larger ones from the level above.
    if (scaled && sw <= ANParticleDrawCache::kExactSide && sh <= ANParticleDrawCache::kExactSide) {
      levels = cache->ScaledOf(system, sprite, sw, sh);
      if (!levels) continue;
    }
    // Taken from the whole-pixel size and not from s, so the sprite fills exactly sw x sh: a side
    // of 301 at scale 0.5 uses 150 / 301. For a copy from ScaledOf, already of that size, both
    // scales are 1.
    const double scaleX = double(sw) / levels->Width(), scaleY = double(sh) / levels->Height();
    LSpriteMapping mapping = TurnedSpriteMapping(levels->Width(), levels->Height(), left + w / 2.0, top + h / 2.0,
                                                 scaleX, scaleY, degrees);
    // Pixel centres of the box and of the scaled sprite sit on whole
    // coordinates, so the sprite turns about a point half a pixel off its
    // middle; frames keep that placement.
    mapping.u0 += 0.5 / scaleX - 0.5 * (mapping.ux + mapping.uy);
    mapping.v0 += 0.5 / scaleY - 0.5 * (mapping.vx + mapping.vy);
    const int level = levels->LevelFor(scaleX, scaleY);
    mapping = TrimToCoverage(*levels, level, mapping);
    uint32_t k[3];
    for (int i = 0; i < 3; ++i) k[i] = uint32_t((uint64_t(tint ? tints[i] : 255) * a * 65536 + 32512) / 65025);
    for (int32_t y = placed.top; y < placed.bottom; ++y) {
      int from = 0, to = 0;
      if (!SpriteRowSpan(mapping, y, placed.left, placed.right, &from, &to)) continue;
      // The buffer is filled from its start, so its first sample belongs to column from, which is
      // why q is moved on by from pixels.
      SampleSpriteRow(*levels, level, mapping, y, from, to, samples.get());
      uint8_t* q = glow.GetBits() + static_cast<size_t>(y) * glow.stride0 + static_cast<size_t>(from) * 4;
      AddGlowSamples(samples.get(), q, to - from, k, a);
    }
  }
  for (int32_t y = changed.top; y < changed.bottom; ++y) {
    uint8_t* g = glow.GetBits() + static_cast<size_t>(y) * glow.stride0;
    uint8_t* f = picture_.GetBits() + static_cast<size_t>(y) * picture_.stride0;
    for (int32_t x = changed.left; x < changed.right; ++x) BlendGlowPixel(g + x * 4, f + x * 4);
    // Restores the all-zero state that GlowPicture promises its next user. Pixels outside the
    // union were never written.
    std::fill(g + changed.left * 4, g + changed.right * 4, uint8_t(0));
  }
}

// LevelsOf runs first for its side effects: it sizes the entries and refreshes the fingerprint
// that the copies are checked against. Each width keeps a single height, so asking for 20 x 30 and
// then 20 x 31 makes the copy again and replaces what the earlier pointer showed.
LSpriteLevels* ANParticleDrawCache::ScaledOf(ANParticleSystem& system, LImage* sprite, int width, int height) {
  LImage* first = system.SpriteAt(0);
  if (!LevelsOf(system, sprite) || width < 1 || height < 1 || width > kExactSide || height > kExactSide) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(sprite), base = reinterpret_cast<uintptr_t>(first);
  const bool kept = first && at >= base && at < base + sizeof(LImage) * size_t(count_);
  Entry& entry = kept ? entries_[(at - base) / sizeof(LImage)] : loose_;
  // One slot more than kExactSide, because the width itself is the index and runs from 1 to 64.
  if (!entry.scaled) entry.scaled.reset(new (std::nothrow) Scaled[kExactSide + 1]);
  if (!entry.scaled) return nullptr;
  // LevelsOf made them anew when the sprite changed; the copies follow.
  Scaled& copy = entry.scaled[width];
  if (copy.fingerprint != entry.fingerprint || copy.height != height || !copy.levels.Count() || !kept) {
    LImage scaled;
    // Marks the copy as unusable until the work succeeds. Requested heights are at least 1, so
    // after a failure the next call cannot match and tries again.
    copy.height = 0;
    if (LImage::ScaleTo(*sprite, scaled, width, height, false, 1) != L_DONE || !copy.levels.Build(scaled, 1))
      return nullptr;
    copy.height = height;
    copy.fingerprint = entry.fingerprint;
  }
  return &copy.levels;
}

void ANParticleDrawCache::BeginFrame() {
  // Only the mark is cleared; the levels stay and are made again just when the fingerprint
  // differs. The loose entry needs no mark, as LevelsOf rebuilds it on each use.
  for (int i = 0; i < count_; ++i) entries_[i].looked = false;
}

LSpriteLevels* ANParticleDrawCache::LevelsOf(ANParticleSystem& system, LImage* sprite) {
  LImage* first = system.SpriteAt(0);
  const int count = system.GetSpriteCount();
  // Compared as integers, because the order of pointers into different arrays is not defined by
  // the language.
  const uintptr_t at = reinterpret_cast<uintptr_t>(sprite), base = reinterpret_cast<uintptr_t>(first);
  if (!first || count <= 0 || at < base || at >= base + sizeof(LImage) * size_t(count)) {
    // A sprite from outside the array is made ready for this use alone.
    loose_.fingerprint = SpriteFingerprint(*sprite);
    loose_.built = loose_.levels.Build(*sprite);
    return loose_.built ? &loose_.levels : nullptr;
  }
  // A different sprite count drops every entry. With the same count entries go by index, so an
  // array that moved in memory keeps its levels as long as the fingerprints match.
  if (count_ != count) {
    entries_.reset(new (std::nothrow) Entry[count]);
    count_ = entries_ ? count : 0;
    if (!entries_) return nullptr;
  }
  const int index = int(sprite - first);
  Entry& entry = entries_[index];
  if (!entry.looked) {
    // Set before the build, so a sprite whose levels fail is not tried again until the next
    // BeginFrame, however many particles use it.
    entry.looked = true;
    const uint64_t fingerprint = SpriteFingerprint(*sprite);
    if (!entry.built || fingerprint != entry.fingerprint) Rebuild(index, *sprite, fingerprint);
  }
  if (!entry.built) return nullptr;
  // One step is enough, since Rebuild shares only with entries that own their levels.
  return entry.same >= 0 ? &entries_[entry.same].levels : &entry.levels;
}

// Entries that borrow from this one are released before its levels are cleared, or they would go
// on reading levels made for other bytes. Clearing their looked mark lets LevelsOf rebuild them
// even within the same drawing.
void ANParticleDrawCache::Rebuild(int index, LImage& sprite, uint64_t fingerprint) {
  // Entries that read these levels make their own again when next asked.
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].same != index) continue;
    entries_[i].same = -1;
    entries_[i].built = entries_[i].looked = false;
  }
  Entry& entry = entries_[index];
  entry.fingerprint = fingerprint;
  entry.scaled.reset();
  entry.levels.Clear();
  entry.same = -1;
  // Equal sprites (the squares that stand in for missing files) share one
  // set of levels: less to make and less to read.
  LImage* first = &sprite - index;
  for (int i = 0; i < count_ && entry.same < 0; ++i) {
    const Entry& other = entries_[i];
    // The fingerprint is the cheap test and shows what the other levels were made from; the byte
    // comparison then rules out two different sprites with the same hash. Requiring same < 0
    // prevents chains of borrowed levels.
    if (i != index && other.built && other.same < 0 && other.fingerprint == fingerprint &&
        SameSpriteBytes(sprite, first[i]))
      entry.same = i;
  }
  entry.built = entry.same >= 0 || entry.levels.Build(sprite);
}

// Erased only when newly allocated, so a kept picture is zero only because its user cleaned up.
// After a failed allocation it is cleared, and the next call starts afresh.
LImage* ANParticleDrawCache::GlowPicture(int width, int height) {
  if (glow_.format != L_PIXEL_FORMAT_BGRA32 || glow_.width != width || glow_.height != height || !glow_.GetBits()) {
    glow_.Clear();
    if (!glow_.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !glow_.GetBits()) {
      glow_.Clear();
      return nullptr;
    }
    glow_.Erase();
  }
  return &glow_;
}

bool SameSpriteBytes(LImage& a, LImage& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height || !a.GetBits() || !b.GetBits()) return false;
  for (int y = 0; y < a.height; ++y) {
    // Rows are compared one at a time over their pixels only, because strides may differ and
    // padding bytes carry no picture.
    if (std::memcmp(a.GetBits() + size_t(y) * a.stride0, b.GetBits() + size_t(y) * b.stride0, size_t(a.width) * 4))
      return false;
  }
  return true;
}

uint64_t SpriteFingerprint(LImage& sprite) {
  // Format and size go in first, so two sprites with the same bytes but different shapes start
  // from different values. A sprite without pixels returns this value alone.
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(sprite.format)) << 48) ^
                  (uint64_t(uint32_t(sprite.width)) << 24) ^ uint64_t(uint32_t(sprite.height));
  const uint8_t* bits = sprite.GetBits();
  if (!bits || !sprite.IsValid()) return hash;
  const size_t rowBytes = size_t(sprite.width) * 4;
  for (int y = 0; y < sprite.height; ++y) {
    const uint8_t* row = bits + size_t(y) * sprite.stride0;
    // Four lanes keep the multiplies independent; the row's tail is folded
    // in byte by byte.
    uint64_t lanes[4] = {hash, hash + 1, hash + 2, hash + 3};
    size_t i = 0;
    for (; i + 32 <= rowBytes; i += 32) {
      for (int k = 0; k < 4; ++k) {
        uint64_t word;
        // Copied rather than read through a cast pointer, which keeps the read valid at any
        // alignment. A row of 100 pixels, 400 bytes, takes 12 blocks of 32 and leaves 16 bytes for
        // the tail.
        std::memcpy(&word, row + i + 8 * k, 8);
        lanes[k] = (lanes[k] ^ word) * 0x100000001B3ull;
        lanes[k] ^= lanes[k] >> 29;
      }
    }
    for (; i < rowBytes; ++i) lanes[0] = (lanes[0] ^ row[i]) * 0x100000001B3ull;
    // The lanes are weighted differently so that swapping them matters, and the next row starts
    // from this hash, so the order of the rows counts too.
    hash = (lanes[0] * 31 + lanes[1]) * 0x9E3779B97F4A7C15ull ^ (lanes[2] * 17 + lanes[3]);
  }
  return hash;
}

// Each trail is drawn as a chain of short lines whose colour and opacity are asked at fractions
// from 0 to 1 along it. The point array is allocated once and refilled by every trail's Update.
void ANParticleTrailRenderer::DrawTrails(ANTrailParticle* trails, int32_t time) {
  LOffscreenSurface surface(&picture_);
  if (!surface.IsValid()) return;
  LDrawContext& context = surface.Context();
  const RECT frame = FrameRect(picture_);
  std::unique_ptr<ANTrailPoint[]> points(new (std::nothrow) ANTrailPoint[AN_TRAIL_POINT_COUNT]);
  if (!points) return;
  // Divided by the number of segments, so the last point falls at fraction 1.
  const float step = 1.0f / (AN_TRAIL_POINT_COUNT - 1);
  for (ANTrailParticle* trail = trails; trail; trail = trail->next) {
    if (!trail->Update(time, frame, points.get())) continue;
    LColourAlpha previous;
    uint32_t colour = 0;
    trail->GetColor(&colour, time, 0.0f);
    previous.colour = colour;
    previous.alpha = static_cast<uint8_t>(static_cast<int32_t>(trail->GetOpacity(time, 0.0f) * 255.0f));
    for (int i = 1; i < AN_TRAIL_POINT_COUNT; ++i) {
      const float f = static_cast<float>(i) * step;
      LColourAlpha current;
      trail->GetColor(&colour, time, f);
      current.colour = colour;
      current.alpha = static_cast<uint8_t>(static_cast<int32_t>(trail->GetOpacity(time, f) * 255.0f));
      // A segment has one width throughout, the one at its far end; only colour and opacity change
      // along it.
      const float width = trail->GetWidth(time, f);
      const LPointF from = {points[i - 1].x, points[i - 1].y};
      const LPointF to = {points[i].x, points[i].y};
      std::unique_ptr<LBrush> brush(LBrush::LBrushLinearGradient(previous, current, from, to, 0));
      if (brush) context.DrawLine(*brush, from.x, from.y, to.x, to.y, width, nullptr);
      // The end of one segment is the start of the next, so the gradient runs on without a step.
      // This happens even when no brush could be made and the segment was skipped.
      previous = current;
    }
  }
}
