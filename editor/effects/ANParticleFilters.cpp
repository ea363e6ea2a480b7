#include "effects/ANParticleFilters.h"

#include <mutex>

#include "effects/ANParticleDraw.h"
#include "model/ANParamNode.h"

namespace {

std::mutex g_snowflakeLock;
LImage* g_snowflakeSprites = nullptr;
int32_t g_snowflakeWidth = 0;

// At program exit the held set is freed.
struct SnowflakeCacheRelease {
  ~SnowflakeCacheRelease() { delete[] g_snowflakeSprites; }
} g_snowflakeRelease;

}  // namespace

bool ANParticleEffectFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!Settings().IsActive()) return true;
  ANParticleSystem& system = System();
  if (!system.Step(frame->time) && stepFailsFrame_) return false;
  switch (drawing_) {
    case kGlow:
      ANParticleGlowRenderer(frame->image).Draw(system, frame->time);
      break;
    case kTrailsThenSprites:
      ANParticleTrailRenderer(frame->image).DrawTrails(system.GetTrails(), frame->time);
      ANParticleSpriteRenderer(frame->image).Draw(system, frame->time);
      break;
    case kSprites:
      ANParticleSpriteRenderer(frame->image).Draw(system, frame->time);
      break;
  }
  return Finish(cancel, L_DONE, false);
}

LImage* TakeSavedSnowflakeSprites(int32_t frameWidth) {
  std::lock_guard<std::mutex> hold(g_snowflakeLock);
  if (!g_snowflakeSprites || g_snowflakeWidth != frameWidth) return nullptr;
  LImage* sprites = g_snowflakeSprites;
  g_snowflakeSprites = nullptr;
  return sprites;
}

void KeepSavedSnowflakeSprites(LImage* sprites, int32_t frameWidth) {
  LImage* previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_snowflakeLock);
    if (sprites == g_snowflakeSprites) return;
    previous = g_snowflakeSprites;
    g_snowflakeSprites = sprites;
    g_snowflakeWidth = frameWidth;
  }
  delete[] previous;
}

void ReleaseSavedSnowflakeSprites() { KeepSavedSnowflakeSprites(nullptr, 0); }

bool HasSavedSnowflakeSprites() {
  std::lock_guard<std::mutex> hold(g_snowflakeLock);
  return g_snowflakeSprites != nullptr;
}

void InstallParticleFilterMakers() {}
