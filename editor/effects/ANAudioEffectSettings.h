// The settings of the sound effects the sound filters apply (Amplify to Normalize).
#pragma once

#include <cstdint>

#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateAudioEffectSettings(int32_t effectId);
