// The settings of Waves, Ripple, Raindrops, Mirror, Flip, Tiles, Fisheye and View in 360.
#pragma once

#include <cstdint>

#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateDistortionEffectSettings(int32_t effectId);
