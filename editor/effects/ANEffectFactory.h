// The two forms of an effect and the conversion between them: the project
// keeps each effect as an ANEffect node with one property child per stored
// parameter; rendering works on settings objects (effects/ANEffectSettings.h)
// made from those nodes. Also the operations on an owner's effect list.
//
// Which children a type's node holds is one row of a table in
// ANEffectFactory.cpp: number children hold a parameter's whole track, colour
// children three parameters as one colour, integer children a plain field
// (ANEffectSettings::GetStoredInteger). A type whose settings are not built
// has its row but gives no node without a settings object of its own.
#pragma once

#include <cstdint>

#include "model/ANEffectParam.h"
#include "model/ANParamNode.h"
#include "model/ANPropertyTree.h"

constexpr int32_t AN_EFFECT_BLACK_AND_WHITE = 1;

// The types the project keeps as effect nodes (IsProjectEffectType).
bool HasEffectParameterNodes(int32_t effectId);

// A new effect node (enabled, not selected) of the type with its parameter
// children: from the settings object when it is one of the type (its current
// values, colours included), else from the type's defaults. Null for a type
// without a node layout or settings, for settings that lack a stored
// parameter, and when out of memory.
ANEffect* CreateEffectNode(const ANParamNode* settings, int32_t effectId);
// A new settings object of the node's type with the stored children copied
// in; null when the node has no children, lacks one of its type's children,
// or its type has no settings.
ANParamNode* CreateEffectSettingsFromNode(const ANEffect* node);
// The node's stored children copied into settings of its type; false (the
// settings may be partly filled) when the node lacks a child or the settings
// lack its parameter.
bool CopyEffectNodeIntoSettings(const ANEffect* node, ANParamNode* settings);

// Effect nodes made from the effect-chain text of older project files,
// linked through next in text order; effects without a project node are
// dropped. Null when there are none.
ANEffect* CreateEffectNodesFromChainText(const char* text);

// True when some child has keys (a child that is not a value property
// counts as animated).
bool EffectNodeHasKeys(const ANEffect* node);
// Empties the chain (deleting its objects), then appends the settings of
// every enabled audio node (ids 1000 to 1015) in list order.
void BuildAudioEffectChain(ANParamNode** chain, const ANEffectList* list);
// The first node of the type (enabled or not), or null.
ANEffect* FindEffectNodeOfType(const ANEffectList* list, int32_t effectId);
ANEffect* GetSelectedEffectNode(const ANEffectList* list);
// Selects the node and clears the flag on every other node.
void SelectEffectNode(ANEffectList* list, ANEffect* node);
bool HasAudioEffect(const ANEffectList* list);
// Deletes every node that is not an audio effect.
void RemoveVideoEffects(ANEffectList* list);
// Deletes every audio effect node.
void RemoveAudioEffects(ANEffectList* list);
// Unlinks and deletes the node; false when it is not in the list.
bool RemoveEffectNode(ANEffectList* list, ANEffect* node);
