// What the effects module lends the project model below it
// (model/ANModelHooks.h). The program installs it at start-up, before any
// project is opened.
#pragma once

// Installs HasEffectParameterNodes, CreateEffectNode and
// CreateEffectNodesFromChainText (effects/ANEffectFactory.h) as the model's
// effect factory, and the frame-filter makers of every effect family
// (effects/AN*Filters.h).
void InstallEffectsServices();
