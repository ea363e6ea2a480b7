#include "effects/ANParticleSettings.h"

ANParamNode* CreateParticleEffectSettings(int32_t) { return nullptr; }
