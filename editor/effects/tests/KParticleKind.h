// A particle kind for the engine tests: settings holding only the rate and
// the lifetime, and a system that draws three random numbers per particle
// (x, y and a sprite choice) and stores them all in the particle, so that
// any change in the order of the draws shows in the particles.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "effects/ANEffectSettings.h"
#include "effects/ANParticleSystem.h"

namespace ktest {

class KRateSettings : public ANEffectSettings {
 public:
  KRateSettings(int32_t pf, int32_t lt) : ANEffectSettings(9001), pf(pf), lt(lt) {}
  int32_t* GetStoredInteger(int index) override { return index == 0 ? &pf : index == 1 ? &lt : nullptr; }
  bool IsActive() const override { return active; }
  int32_t pf;
  int32_t lt;
  bool active = true;
};

// Stays where it was born; visible by the sprite rule.
class KStillParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override {
    point->x = x;
    point->y = y;
    return IsVisibleAt(time, frame, x, y);
  }
};

struct KParticleRecord {
  int32_t x, y, birth;
  uint32_t spriteIndex;
  bool operator==(const KParticleRecord& o) const {
    return x == o.x && y == o.y && birth == o.birth && spriteIndex == o.spriteIndex;
  }
};

// A particle set by a test: where, which sprite and how it looks.
struct KPlaced {
  int32_t x, y;
  uint32_t spriteIndex;
  uint32_t colour = 0xFFFFFF;
  float opacity = 1.0f;
  float scale = 1.0f;
  float rotation = 0.0f;
};

class KTestSystem : public ANParticleSystem {
 public:
  KTestSystem(KRateSettings* settings, const LVideoFormat& format, int32_t duration, int spriteCount)
      : ANParticleSystem(settings, format, duration, spriteCount) {}
  void LoadSprites() override { LoadSpriteList(AN_SNOWFLAKE_SPRITES, 7.68); }

  std::vector<KParticleRecord> Records() const {
    std::vector<KParticleRecord> out;
    for (ANParticle* p = GetParticles(); p; p = p->next) out.push_back({p->x, p->y, p->birth, p->spriteIndex});
    return out;
  }

  std::vector<int32_t> births;  // every particle offered, alive or not
  uint32_t colour = 0xFFFFFF;
  float opacity = 1.0f;
  float rotation = 0.0f;
  float scale = 1.0f;
  int32_t spriteSize = 0;       // 0: the size of the particle's sprite
  // When set, particle k is placed[k] (no random draws); k past the end
  // makes nothing.
  std::vector<KPlaced> placed;

  // Sprite i becomes a width x height image of one BGRA colour.
  bool FillSprite(int i, int width, int height, uint32_t bgra) {
    LImage* sprite = SpriteAt(i);
    return sprite && sprite->Allocate(L_PIXEL_FORMAT_BGRA32, width, height) && sprite->Fill(bgra) == L_DONE;
  }

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override {
    births.push_back(birth);
    if (!placed.empty()) {
      if (births.size() > placed.size()) return true;
      const KPlaced& p = placed[births.size() - 1];
      LImage* sprite = SpriteAt(static_cast<int>(p.spriteIndex));
      const bool sized = sprite && sprite->IsValid();
      AppendParticle(new (std::nothrow) KStillParticle(POINT{p.x, p.y}, birth, 1000000, p.spriteIndex,
                                                       sized ? sprite->width : 1, sized ? sprite->height : 1,
                                                       p.colour, p.rotation, p.scale, p.opacity));
      return true;
    }
    const int32_t x = static_cast<int32_t>(RandomUnit() * FrameWidth());
    const int32_t y = static_cast<int32_t>(RandomUnitDouble() * FrameHeight());
    const uint32_t index = static_cast<uint32_t>(NextRandom()) % static_cast<uint32_t>(GetSpriteCount());
    const int32_t* lt = GetSettings()->GetStoredInteger(1);
    if (birth + *lt <= time) return true;
    int32_t w = spriteSize, h = spriteSize;
    if (w == 0) {
      LImage* sprite = SpriteAt(static_cast<int>(index));
      if (!sprite || !sprite->IsValid()) return false;
      w = sprite->width;
      h = sprite->height;
    }
    AppendParticle(new (std::nothrow) KStillParticle(POINT{x, y}, birth, *lt, index, w, h, colour, rotation,
                                                     scale, opacity));
    return true;
  }
};

inline LVideoFormat FrameFormat(int width, int height) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  return format;
}

}  // namespace ktest
