#include "effects/ANEffectsServices.h"

#include "effects/ANColourFilters.h"
#include "effects/ANEffectFactory.h"
#include "model/ANModelHooks.h"

void InstallEffectsServices() {
  SetEffectFactory(
      {HasEffectParameterNodes, CreateEffectNode, CreateEffectNodesFromChainText, CreateEffectSettingsFromNode});
  InstallColourFilterMakers();
}
