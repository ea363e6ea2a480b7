// The frame filters of Waves, Ripple, Raindrops, Mirror, Flip, Tiles, Fisheye and View in 360.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallDistortionFilterMakers();
