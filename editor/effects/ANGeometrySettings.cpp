#include "effects/ANGeometrySettings.h"

ANParamNode* CreateGeometryEffectSettings(int32_t) { return nullptr; }
