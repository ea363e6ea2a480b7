/*
 * Answers a frame request by pulling the upstream frame, moving the particle system to that
 * frame's time and drawing the particles onto the image in place. Registered makers build the
 * nodes from settings objects, and the composition renderer reaches the Snowflakes node through a
 * set of hooks. One snowflake sprite array can outlive its node in a locked slot: a node gives its
 * array up to the slot, and a later node for the same frame width takes it out instead of loading
 * sprites again.
 */
#include "effects/ANParticleFilters.h"

#include <memory>
#include <mutex>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANParticleDraw.h"
#include "model/ANModelHooks.h"
#include "model/ANParamNode.h"

namespace {

// Guards the sprite pointer and its width as a pair, so a reader cannot see a new array with an
// old width.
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
  // When a failed step is tolerated, drawing goes on with whatever particles the system holds.
  if (!system.Step(frame->time) && stepFailsFrame_) return false;
  switch (drawing_) {
    case kGlow:
      ANParticleGlowRenderer(frame->image).Draw(system, frame->time);
      break;
    case kTrailsThenSprites:
      // Trails go down first so that the sprites lie on top of them.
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
  // A width mismatch leaves the slot as it is: with a set held for 1920, a request for 1280 gets
  // null and the 1920 set stays. On success the caller owns the array.
  if (!g_snowflakeSprites || g_snowflakeWidth != frameWidth) return nullptr;
  LImage* sprites = g_snowflakeSprites;
  // The null pointer alone marks the slot as empty; the stale width does no harm because the
  // pointer is tested first.
  g_snowflakeSprites = nullptr;
  return sprites;
}

void KeepSavedSnowflakeSprites(LImage* sprites, int32_t frameWidth) {
  LImage* previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_snowflakeLock);
    // Keeping the array that is already held must stop here, or it would be freed below while
    // still in the slot.
    if (sprites == g_snowflakeSprites) return;
    previous = g_snowflakeSprites;
    g_snowflakeSprites = sprites;
    g_snowflakeWidth = frameWidth;
  }
  // Freed after the lock is released, so other threads do not wait for the images to be destroyed.
  delete[] previous;
}

void ReleaseSavedSnowflakeSprites() { KeepSavedSnowflakeSprites(nullptr, 0); }

bool HasSavedSnowflakeSprites() {
  std::lock_guard<std::mutex> hold(g_snowflakeLock);
  return g_snowflakeSprites != nullptr;
}

ANSparkleFilter::ANSparkleFilter(const LFrameSourceRef& upstream, const ANPixieDustSettings& settings)
    : ANParticleEffectFilter(upstream, kConverting, kSprites, false) {
  // The system works on this copy through a plain pointer, so the copy must live as long as the
  // system. Members are destroyed in reverse order of declaration, which removes system_ before
  // settings_.
  ANPixieDustSettings* copy = new (std::nothrow) ANPixieDustSettings(settings);
  settings_.reset(copy);
  if (copy) system_.reset(new (std::nothrow) ANPixieDustSystem(copy, GetFormat(), upstream->GetLength()));
  if (system_) system_->LoadSprites();
}

ANSparkleFilter::ANSparkleFilter(const LFrameSourceRef& upstream, const ANStarsSettings& settings)
    : ANParticleEffectFilter(upstream, kConverting, kSprites, false) {
  ANStarsSettings* copy = new (std::nothrow) ANStarsSettings(settings);
  settings_.reset(copy);
  if (copy) system_.reset(new (std::nothrow) ANStarSystem(copy, GetFormat(), upstream->GetLength()));
  if (system_) system_->LoadSprites();
}

bool ANSparkleFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  // IsBuilt comes first because the shared frame request dereferences both pointers through
  // Settings() and System().
  return IsBuilt() && ANParticleEffectFilter::GetFrame(cancel, frame, waitMs);
}

ANSnowflakeSpriteFilter::ANSnowflakeSpriteFilter(const LFrameSourceRef& upstream,
                                                 const ANSnowflakesSettings& settings)
    : ANParticleNode(upstream, settings, kPlain, kSprites, true) {
  system_.SetSeed(ANParticleSystem::kSnowflakeSeed);
}

ANSnowflakeSpriteFilter::ANSnowflakeSpriteFilter(const LFrameSourceRef& upstream,
                                                 const ANSnowflakesSettings& settings, LImage* sprites)
    : ANParticleNode(upstream, settings, kPlain, kSprites, true, sprites) {
  // Adopted and loaded sprites start from the same seed, so the choice of constructor does not
  // change where flakes appear.
  system_.SetSeed(ANParticleSystem::kSnowflakeSeed);
}

namespace {

bool MakeSparkleNode(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                     const LImageInfo&) {
  if (!out) return false;
  ANSparkleFilter* node = nullptr;
  if (const ANPixieDustSettings* pixie = dynamic_cast<const ANPixieDustSettings*>(&settings))
    node = new (std::nothrow) ANSparkleFilter(upstream, *pixie);
  else if (const ANStarsSettings* stars = dynamic_cast<const ANStarsSettings*>(&settings))
    node = new (std::nothrow) ANSparkleFilter(upstream, *stars);
  if (!node) return false;
  // Attached before the check, so the node has an owner even when its building failed and false is
  // returned.
  out->Attach(node);
  return node->IsBuilt();
}

// The renderer's Snowflakes node, built from the saved sprites when a set
// fitted to this frame width is held.
bool MakeSnowflakeSpriteNode(const ANEffect* effect, const LFrameSourceRef& upstream, LFrameSourceRef* out) {
  std::unique_ptr<ANParamNode> settings(effect ? CreateEffectSettingsFromNode(effect) : nullptr);
  const ANSnowflakesSettings* flakes = dynamic_cast<const ANSnowflakesSettings*>(settings.get());
  if (!flakes || !out) return false;
  const int32_t width = upstream->GetFormat().frameFormat.width;
  LImage* saved = TakeSavedSnowflakeSprites(width);
  ANSnowflakeSpriteFilter* node = saved ? new (std::nothrow) ANSnowflakeSpriteFilter(upstream, *flakes, saved)
                                        : new (std::nothrow) ANSnowflakeSpriteFilter(upstream, *flakes);
  if (!node) {
    // The constructor did not run, so the array was not adopted; putting it back keeps it from
    // leaking.
    if (saved) KeepSavedSnowflakeSprites(saved, width);
    return false;
  }
  out->Attach(node);
  return true;
}

void KeepSnowflakeNodeSprites(const LFrameSourceRef& node) {
  ANSnowflakeSpriteFilter* flakes = dynamic_cast<ANSnowflakeSpriteFilter*>(node.Get());
  if (!flakes) return;
  LImage* sprites = flakes->ReleaseSprites();
  // A null result is not passed on, because keeping null would free the set now in the slot.
  if (sprites) KeepSavedSnowflakeSprites(sprites, flakes->GetFormat().frameFormat.width);
}

}  // namespace

// Pixie Dust and Stars share a maker that tells them apart by the dynamic type of the settings.
void InstallParticleFilterMakers() {
  SetVideoFilterMaker(AN_FX_BALLOONS, MakeFilterNode<ANBalloonsFilter, ANBalloonsSettings>);
  SetVideoFilterMaker(AN_FX_SNOWFLAKES, MakeFilterNode<ANSnowflakesFilter, ANSnowflakesSettings>);
  SetVideoFilterMaker(AN_FX_SNOW, MakeFilterNode<ANSnowFilter, ANSnowSettings>);
  SetVideoFilterMaker(AN_FX_PIXIE_DUST, MakeSparkleNode);
  SetVideoFilterMaker(AN_FX_FIREWORKS, MakeFilterNode<ANFireworksFilter, ANFireworksSettings>);
  SetVideoFilterMaker(AN_FX_PETALS, MakeFilterNode<ANPetalsFilter, ANPetalsSettings>);
  SetVideoFilterMaker(AN_FX_STARS, MakeSparkleNode);
  SetVideoFilterMaker(AN_FX_FIRE, MakeFilterNode<ANFireFilter, ANFireSettings>);
  ANSnowflakeNodeHooks hooks;
  hooks.makeNode = MakeSnowflakeSpriteNode;
  hooks.keepSprites = KeepSnowflakeNodeSprites;
  hooks.releaseSprites = ReleaseSavedSnowflakeSprites;
  SetSnowflakeNodeHooks(hooks);
}
