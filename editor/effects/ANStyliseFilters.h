// The frame filters of Old Film, Noise, Cartoon and Noise Reduction.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallStyliseFilterMakers();
