#include "effects/ANLightSettings.h"

ANParamNode* CreateLightEffectSettings(int32_t) { return nullptr; }
