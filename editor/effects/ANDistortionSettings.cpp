#include "effects/ANDistortionSettings.h"

ANParamNode* CreateDistortionEffectSettings(int32_t) { return nullptr; }
