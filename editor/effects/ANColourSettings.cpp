#include "effects/ANColourSettings.h"

ANParamNode* CreateColourEffectSettings(int32_t) { return nullptr; }
