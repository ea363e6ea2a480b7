// The settings of Rotation, Scale, Position, Crop, Border, Zoom and Motion.
#pragma once

#include <cstdint>

#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateGeometryEffectSettings(int32_t effectId);
