// The frame filters of the particle effects: one node class per effect,
// each holding a copy of its settings and the particle system of its kind,
// and the Snowflakes sprite filter the composition renderer places after an
// object's other effects, with its process-wide sprite cache.
//
// The kinds' systems (ANParticleKinds.h) are built by the nodes as
// <System>(settings copy, output format, upstream length in ms); the nodes
// then call LoadSprites once (unless sprites were adopted) and seed the
// snowflake systems with ANParticleSystem::kSnowflakeSeed.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/ANEffectFilter.h"
#include "effects/ANParticleKinds.h"
#include "effects/ANParticleSettings.h"
#include "effects/ANParticleSystem.h"

class ANParamNode;

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h):
// a particle settings class's CreateVideoFilter asks MakeEffectVideoFilter.
void InstallParticleFilterMakers();

// The frame request every particle node shares: pull the upstream frame
// (failing with it), pass it unchanged when the settings are not active,
// else step the system to the frame's time (a failed step fails the frame
// only when the node says so) and draw with the node's renderers.
class ANParticleEffectFilter : public ANEffectFilter {
 public:
  enum Drawing { kSprites, kGlow, kTrailsThenSprites };

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 protected:
  ANParticleEffectFilter(const LFrameSourceRef& upstream, Form form, Drawing drawing, bool stepFailsFrame)
      : ANEffectFilter(upstream, form), drawing_(drawing), stepFailsFrame_(stepFailsFrame) {}

  virtual const ANParamNode& Settings() const = 0;
  virtual ANParticleSystem& System() = 0;

 private:
  Drawing drawing_;
  bool stepFailsFrame_;
};

// A node of one kind: its own copy of the settings, then the system built
// on that copy for the node's output format and the upstream's length, with
// its sprites loaded, or the sprite array given adopted in their place.
template <class SettingsClass, class SystemClass>
class ANParticleNode : public ANParticleEffectFilter {
 public:
  ANParticleNode(const LFrameSourceRef& upstream, const SettingsClass& settings, Form form, Drawing drawing,
                 bool stepFailsFrame, LImage* sprites = nullptr)
      : ANParticleEffectFilter(upstream, form, drawing, stepFailsFrame),
        settings_(settings),
        system_(&settings_, GetFormat(), upstream->GetLength()) {
    if (sprites)
      system_.AdoptSprites(sprites);
    else
      system_.LoadSprites();
  }
  SystemClass& KindSystem() { return system_; }

 protected:
  const ANParamNode& Settings() const override { return settings_; }
  ANParticleSystem& System() override { return system_; }

  SettingsClass settings_;
  SystemClass system_;
};

class ANBalloonsFilter : public ANParticleNode<ANBalloonsSettings, ANBalloonSystem> {
 public:
  ANBalloonsFilter(const LFrameSourceRef& upstream, const ANBalloonsSettings& settings)
      : ANParticleNode(upstream, settings, kConverting, kSprites, false) {}
};

// A failed step (no rate, no sprites) fails the frame.
class ANSnowflakesFilter : public ANParticleNode<ANSnowflakesSettings, ANSnowflakeSystem> {
 public:
  ANSnowflakesFilter(const LFrameSourceRef& upstream, const ANSnowflakesSettings& settings)
      : ANParticleNode(upstream, settings, kConverting, kSprites, true) {
    system_.SetSeed(ANParticleSystem::kSnowflakeSeed);
  }
};

// A failed step fails the frame.
class ANSnowFilter : public ANParticleNode<ANSnowSettings, ANSnowSystem> {
 public:
  ANSnowFilter(const LFrameSourceRef& upstream, const ANSnowSettings& settings)
      : ANParticleNode(upstream, settings, kConverting, kSprites, true) {}
};

// Frames keep the upstream's pixel format: the trails, then the rockets and
// sparks, are drawn on it as it is.
class ANFireworksFilter : public ANParticleNode<ANFireworksSettings, ANFireworksSystem> {
 public:
  ANFireworksFilter(const LFrameSourceRef& upstream, const ANFireworksSettings& settings)
      : ANParticleNode(upstream, settings, kPlain, kTrailsThenSprites, false) {}
};

class ANPetalsFilter : public ANParticleNode<ANPetalsSettings, ANPetalSystem> {
 public:
  ANPetalsFilter(const LFrameSourceRef& upstream, const ANPetalsSettings& settings)
      : ANParticleNode(upstream, settings, kConverting, kSprites, false) {}
};

// Additive glow.
class ANFireFilter : public ANParticleNode<ANFireSettings, ANFireSystem> {
 public:
  ANFireFilter(const LFrameSourceRef& upstream, const ANFireSettings& settings)
      : ANParticleNode(upstream, settings, kConverting, kGlow, false) {}
};

// Pixie Dust and Stars: one node class for both sparkle kinds.
class ANSparkleFilter : public ANParticleEffectFilter {
 public:
  ANSparkleFilter(const LFrameSourceRef& upstream, const ANPixieDustSettings& settings);
  ANSparkleFilter(const LFrameSourceRef& upstream, const ANStarsSettings& settings);
  // False when out of memory while building; the frames then fail.
  bool IsBuilt() const { return settings_ && system_; }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 protected:
  const ANParamNode& Settings() const override { return *settings_; }
  ANParticleSystem& System() override { return *system_; }

 private:
  std::unique_ptr<ANParticleSettings> settings_;
  std::unique_ptr<ANParticleSystem> system_;
};

// The Snowflakes node the renderer's effect pass places over an object's
// effect chain. Frames keep the upstream's pixel format. The first form
// loads the sprites; the second adopts a sprite array (33 images, delete[]
// frees it) in place of loading. A failed step fails the frame.
class ANSnowflakeSpriteFilter : public ANParticleNode<ANSnowflakesSettings, ANSnowflakeSystem> {
 public:
  ANSnowflakeSpriteFilter(const LFrameSourceRef& upstream, const ANSnowflakesSettings& settings);
  ANSnowflakeSpriteFilter(const LFrameSourceRef& upstream, const ANSnowflakesSettings& settings, LImage* sprites);
  // Hands the sprite array over; the node has no sprites afterwards.
  LImage* ReleaseSprites() { return system_.ReleaseSprites(); }
};

// The process-wide snowflake sprite cache: one slot holding a sprite array
// (33 images) with the frame width it was fitted to. Every operation holds
// one lock, so a set is never taken twice nor freed while a node holds it.
// Take: the held array when one made for that width is held (the slot is
// then empty), else null. Keep: the array becomes the held one (what was
// held is freed). Release: frees what is held.
LImage* TakeSavedSnowflakeSprites(int32_t frameWidth);
void KeepSavedSnowflakeSprites(LImage* sprites, int32_t frameWidth);
void ReleaseSavedSnowflakeSprites();
bool HasSavedSnowflakeSprites();
