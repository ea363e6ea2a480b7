// The frame filters of Green Screen, Shadow, Vignette, Spotlight and Lens Flare.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallLightFilterMakers();
