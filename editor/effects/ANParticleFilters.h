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

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h):
// a particle settings class's CreateVideoFilter asks MakeEffectVideoFilter.
void InstallParticleFilterMakers();
