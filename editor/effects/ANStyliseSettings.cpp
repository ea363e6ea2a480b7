#include "effects/ANStyliseSettings.h"

ANParamNode* CreateStyliseEffectSettings(int32_t) { return nullptr; }
