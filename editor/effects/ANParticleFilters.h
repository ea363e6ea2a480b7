// The frame filters of the particle effects.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallParticleFilterMakers();
