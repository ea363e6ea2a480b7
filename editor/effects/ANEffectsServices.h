// What the effects module lends the project model below it
// (model/ANModelHooks.h). The program installs it at start-up, before any
// project is opened.
#pragma once

// Installs HasEffectParameterNodes, CreateEffectNode and
// CreateEffectNodesFromChainText (effects/ANEffectFactory.h) as the model's
// effect factory, and the makers of the colour effects' frame filters
// (effects/ANColourFilters.h).
void InstallEffectsServices();
