#include "effects/ANToneSettings.h"

ANParamNode* CreateToneEffectSettings(int32_t) { return nullptr; }
