#include "effects/ANAudioEffectSettings.h"

ANParamNode* CreateAudioEffectSettings(int32_t) { return nullptr; }
