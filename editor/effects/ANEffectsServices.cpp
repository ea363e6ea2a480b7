/*
 * Connects the effects module to the project model in one call, setting the effect factory first
 * and then the filter makers family by family.
 */
#include "effects/ANEffectsServices.h"

#include "effects/ANColourFilters.h"
#include "effects/ANDistortionFilters.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANGeometryFilters.h"
#include "effects/ANLightFilters.h"
#include "effects/ANParticleFilters.h"
#include "effects/ANStyliseFilters.h"
#include "effects/ANToneFilters.h"
#include "model/ANModelHooks.h"

void InstallEffectsServices() {
  // The braces fill the factory by position, so these functions must keep the order of its
  // members.
  SetEffectFactory(
      {HasEffectParameterNodes, CreateEffectNode, CreateEffectNodesFromChainText, CreateEffectSettingsFromNode});
  InstallColourFilterMakers();
  InstallDistortionFilterMakers();
  InstallStyliseFilterMakers();
  InstallLightFilterMakers();
  InstallGeometryFilterMakers();
  InstallToneFilterMakers();
  InstallParticleFilterMakers();
}
