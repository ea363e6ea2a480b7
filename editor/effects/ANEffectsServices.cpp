#include "effects/ANEffectsServices.h"

#include "effects/ANEffectFactory.h"
#include "model/ANModelHooks.h"

void InstallEffectsServices() { SetEffectFactory({HasEffectParameterNodes, CreateEffectNode, CreateEffectNodesFromChainText}); }
