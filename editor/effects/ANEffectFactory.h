// The effect factory as the project model sees it: which effect types have
// parameter nodes, and the effect node a new effect of a type starts with.
//
// Not yet built: the effect catalogue (the effect-settings classes of every
// video and audio effect with their parameters and defaults). Until it is,
// CreateEffectNode knows only the Black and White effect (type 1, node 21, a
// single parameter 22 with neutral 0, default 100, range 0..100) and answers
// null for every other type, and for settings objects other than a single
// parameter.
#pragma once

#include <cstdint>

#include "model/ANEffectParam.h"
#include "model/ANPropertyTree.h"

constexpr int32_t AN_EFFECT_BLACK_AND_WHITE = 1;

// True for the video effect types that keep their parameters as property
// nodes (1-3, 5-8, 12, 15, 16, 24-26, 31, 32, 37, 40, 82-84, 92, 93, 98, 114,
// 115) and for the audio effect types 1001-1014.
inline bool HasEffectParameterNodes(int32_t effectId) {
  if (effectId >= 1001 && effectId <= 1014) return true;
  static const int32_t kTypes[] = {1,  2,  3,  5,  6,  7,  8,  12, 15, 16, 24, 25, 26, 31,
                                   32, 37, 40, 82, 83, 84, 92, 93, 98, 114, 115};
  for (int32_t t : kTypes)
    if (t == effectId) return true;
  return false;
}

// A new effect node of the type with its parameter nodes: from the settings
// object when one is given, else with the type's defaults. Null for a type
// the factory does not know, for settings it cannot read, and when out of
// memory.
inline ANEffect* CreateEffectNode(const ANParamNode* settings, int32_t effectId) {
  if (effectId != AN_EFFECT_BLACK_AND_WHITE) return nullptr;
  const ANEffectParam defaults(0, 100, 0, 100, AN_EFFECT_BLACK_AND_WHITE);
  const ANEffectParam* param = &defaults;
  if (settings) {
    // A single-parameter effect is its own parameter.
    param = dynamic_cast<const ANEffectParam*>(settings);
    if (!param || param->kind != effectId) return nullptr;
  }
  ANEffect* effect = new ANEffect(21);
  if (!effect) return nullptr;
  effect->effectId = effectId;
  if (!AddNumberParamFromDescription(param, effect, 22, 1)) {
    delete effect;
    return nullptr;
  }
  return effect;
}
