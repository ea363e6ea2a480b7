// The frame filters of Color Curves.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallToneFilterMakers();
