#include "effects/ANParticleDraw.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "image/LImageConvert.h"
#include "image/LImageRotate.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LOffscreenSurface.h"

namespace {

constexpr float kFloatEpsilon = 1.1920929e-07f;  // 2^-23

bool NearlyEqual(float a, float b) { return std::fabs(a - b) <= kFloatEpsilon; }

bool IsDrawable(LImage* sprite) { return sprite && sprite->IsValid() && sprite->GetBits(); }

RECT FrameRect(const LImage& picture) { return RECT{0, 0, picture.width, picture.height}; }

}  // namespace

bool MakeTintedSprite(LImage& sprite, uint32_t colour, float opacity, LImage* copy) {
  const bool bgra = sprite.format == L_PIXEL_FORMAT_BGRA32;
  if ((!bgra && sprite.format != L_PIXEL_FORMAT_RGBA32) || !sprite.IsValid() || !sprite.GetBits()) return false;
  copy->Clear();
  if (!copy->Allocate(sprite.format, sprite.width, sprite.height) || !copy->GetBits()) return false;
  const uint32_t a8 = static_cast<uint8_t>(static_cast<int32_t>(opacity * 255.0f));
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
      d[3] = bgra ? static_cast<uint8_t>(s[3] * a8 / 255) : s[3];
    }
  }
  return true;
}

void ANParticleSpriteRenderer::Draw(ANParticleSystem& system, int32_t time) {
  LOffscreenSurface surface(&picture_);
  if (!surface.IsValid()) return;
  LDrawContext& context = surface.Context();
  const RECT frame = FrameRect(picture_);
  for (ANParticle* particle = system.GetParticles(); particle; particle = particle->next) {
    POINT point = {};
    if (!particle->Update(time, frame, &point)) continue;
    const float s = particle->GetScale(time);
    const float px = static_cast<float>(point.x), py = static_cast<float>(point.y);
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
    if (c == 0xFFFFFF && NearlyEqual(a, 1.0f) && sprite->format == L_PIXEL_FORMAT_BGRA32) {
      context.DrawImageBufferAt(*sprite, left, top, 1.0f, L_INTERPOLATION_BILINEAR);
      continue;
    }
    LImage tinted;
    if (!MakeTintedSprite(*sprite, c, a, &tinted)) continue;
    if (tinted.format == L_PIXEL_FORMAT_BGRA32) {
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

void AddGlowPixel(const uint8_t* p, uint8_t* q, uint32_t e) {
  uint32_t sum[3];
  uint32_t most = 0;
  for (int i = 0; i < 3; ++i) {
    sum[i] = q[i] + GlowMultiply(p[i], e);
    most = std::max(most, sum[i]);
  }
  for (int i = 0; i < 3; ++i) q[i] = static_cast<uint8_t>(most > 255 ? sum[i] * 255 / most : sum[i]);
  const uint32_t qa = q[3];
  q[3] = static_cast<uint8_t>((((255 - e) * qa + e * std::min<uint32_t>(qa + e, 255) + 1) * 257) >> 16);
}

void BlendGlowPixel(const uint8_t* g, uint8_t* f) {
  const int32_t w = static_cast<int32_t>(GlowMultiply(g[3], g[3]));
  for (int i = 0; i < 3; ++i) {
    const int32_t fi = f[i];
    f[i] = static_cast<uint8_t>((((g[i] - fi) * w + fi * 255 + 1) * 257) >> 16);
  }
  f[3] = std::max(f[3], g[3]);
}

void ANParticleGlowRenderer::Draw(ANParticleSystem& system, int32_t time) {
  if (picture_.LImageInfo::IsValid() && !picture_.GetStore()) picture_.Create(picture_.Info());
  if (!picture_.IsValid() || picture_.format != L_PIXEL_FORMAT_BGRA32 || !picture_.GetBits()) return;
  LImage glow;
  if (!glow.Create(picture_.Info()) || !glow.GetBits()) return;
  std::fill(glow.GetBits(), glow.GetBits() + glow.GetDataSize32(), uint8_t(0));
  const int32_t W = picture_.width, H = picture_.height;
  const RECT frame = {0, 0, W, H};
  RECT changed = {0, 0, 0, 0};
  for (ANParticle* particle = system.GetParticles(); particle; particle = particle->next) {
    POINT point = {};
    if (!particle->Update(time, frame, &point)) continue;
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(particle->GetOpacity(time) * 255.0f + 0.5f));
    if (a == 0) continue;
    LImage* sprite = system.GetSprite(*particle);
    if (!IsDrawable(sprite)) continue;  // an unusable sprite is passed over
    LImage resized, rotated;
    const float s = particle->GetScale(time);
    if (!NearlyEqual(s, 1.0f)) {
      const int sw = static_cast<int>(static_cast<float>(sprite->width) * s);
      const int sh = static_cast<int>(static_cast<float>(sprite->height) * s);
      if (sw <= 0 || sh <= 0) continue;
      if (LImage::ScaleTo(*sprite, resized, sw, sh, false, 1) != L_DONE || !IsDrawable(&resized)) continue;
      sprite = &resized;
    }
    const float r = particle->GetRotation(time);
    if (!NearlyEqual(r, 0.0f) && !NearlyEqual(r, 360.0f)) {
      if (RotateImageNoCancel(*sprite, rotated, r / 360.0) != L_DONE || !IsDrawable(&rotated)) continue;
      sprite = &rotated;
    }
    if (sprite->format != L_PIXEL_FORMAT_BGRA32) continue;
    const int32_t w = sprite->width, h = sprite->height;
    const int32_t left = point.x - w / 2, top = point.y - h / 2;
    const RECT placed = {std::max(left, 0), std::max(top, 0), std::min(left + w, W), std::min(top + h, H)};
    if (placed.left >= placed.right || placed.top >= placed.bottom) continue;
    if (changed.left >= changed.right || changed.top >= changed.bottom) {
      changed = placed;
    } else {
      changed = {std::min(changed.left, placed.left), std::min(changed.top, placed.top),
                 std::max(changed.right, placed.right), std::max(changed.bottom, placed.bottom)};
    }
    uint32_t c = 0;
    particle->GetColor(&c, time);
    const bool tint = c != 0xFFFFFF;
    const uint32_t cR = c & 0xFF, cG = (c >> 8) & 0xFF, cB = (c >> 16) & 0xFF;
    for (int32_t y = placed.top; y < placed.bottom; ++y) {
      const uint8_t* s = sprite->GetBits() + static_cast<size_t>(y - top) * sprite->stride0;
      uint8_t* q = glow.GetBits() + static_cast<size_t>(y) * glow.stride0;
      for (int32_t x = placed.left; x < placed.right; ++x) {
        uint8_t p[4];
        const uint8_t* source = s + static_cast<size_t>(x - left) * 4;
        p[0] = source[0], p[1] = source[1], p[2] = source[2], p[3] = source[3];
        if (tint) {
          p[0] = static_cast<uint8_t>(GlowMultiply(p[0], cB));
          p[1] = static_cast<uint8_t>(GlowMultiply(p[1], cG));
          p[2] = static_cast<uint8_t>(GlowMultiply(p[2], cR));
        }
        const uint32_t e = GlowMultiply(p[3], a);
        if (e != 0) AddGlowPixel(p, q + static_cast<size_t>(x) * 4, e);
      }
    }
  }
  for (int32_t y = changed.top; y < changed.bottom; ++y) {
    const uint8_t* g = glow.GetBits() + static_cast<size_t>(y) * glow.stride0;
    uint8_t* f = picture_.GetBits() + static_cast<size_t>(y) * picture_.stride0;
    for (int32_t x = changed.left; x < changed.right; ++x) BlendGlowPixel(g + x * 4, f + x * 4);
  }
}

void ANParticleTrailRenderer::DrawTrails(ANTrailParticle* trails, int32_t time) {
  LOffscreenSurface surface(&picture_);
  if (!surface.IsValid()) return;
  LDrawContext& context = surface.Context();
  const RECT frame = FrameRect(picture_);
  std::unique_ptr<ANTrailPoint[]> points(new (std::nothrow) ANTrailPoint[AN_TRAIL_POINT_COUNT]);
  if (!points) return;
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
      const float width = trail->GetWidth(time, f);
      const LPointF from = {points[i - 1].x, points[i - 1].y};
      const LPointF to = {points[i].x, points[i].y};
      std::unique_ptr<LBrush> brush(LBrush::LBrushLinearGradient(previous, current, from, to, 0));
      if (brush) context.DrawLine(*brush, from.x, from.y, to.x, to.y, width, nullptr);
      previous = current;
    }
  }
}
