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

#include "effects/ANEffectFilter.h"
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
