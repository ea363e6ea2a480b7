#include "effects/ANEffectFactory.h"

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"

namespace {

// The node of an effect whose settings are one number parameter.
struct OneParamLayout {
  int32_t effectId;
  int32_t nodeId;
  int32_t childId;
};

const OneParamLayout kOneParamLayouts[] = {
    {1, 21, 22},  {2, 23, 24},  {3, 25, 26},  {7, 27, 28},  {8, 29, 30},    {15, 37, 38},
    {16, 39, 40}, {24, 41, 42}, {25, 43, 44}, {26, 45, 46}, {1009, 80, 81},
};

const OneParamLayout* FindOneParamLayout(int32_t effectId) {
  for (const OneParamLayout& l : kOneParamLayouts)
    if (l.effectId == effectId) return &l;
  return nullptr;
}

// Nodes of audio effects whose state is not stored.
int32_t StatelessNodeId(int32_t effectId) {
  if (effectId == AN_FX_EQUALIZER) return 117;
  if (effectId == AN_FX_SURROUND_SOUND) return 122;
  return 0;
}

// The stored child of Blur / Sharpen keeps a wider range than the settings
// and starts at 10 when no settings are given.
constexpr double kBlurChildMinimum = -100;
constexpr double kBlurChildMaximum = 100;
constexpr double kBlurChildDefault = 10;

bool IsAudioEffect(int32_t effectId) { return effectId >= 1000 && effectId <= 1015; }

ANEffect* NextEffect(ANNode* node) {
  for (; node; node = node->next)
    if (node->type == AN_TYPE_PROPERTY_EFFECT) return static_cast<ANEffect*>(node);
  return nullptr;
}

ANEffect* FirstEffect(const ANEffectList* list) { return list ? NextEffect(list->children) : nullptr; }

template <class Keep>
void RemoveEffectsWhere(ANEffectList* list, Keep remove) {
  if (!list) return;
  ANNode** link = &list->children;
  while (*link) {
    ANNode* n = *link;
    if (n->type == AN_TYPE_PROPERTY_EFFECT && remove(static_cast<ANEffect*>(n))) {
      *link = n->next;
      delete n;
    } else {
      link = &n->next;
    }
  }
}

}  // namespace

bool HasEffectParameterNodes(int32_t effectId) { return IsProjectEffectType(effectId); }

ANEffect* CreateEffectNode(const ANParamNode* settings, int32_t effectId) {
  if (const int32_t nodeId = StatelessNodeId(effectId)) {
    ANEffect* effect = new ANEffect(nodeId);
    if (effect) effect->effectId = effectId;
    return effect;
  }
  const OneParamLayout* layout = FindOneParamLayout(effectId);
  if (!layout) return nullptr;
  ANParamNode* defaults = CreateEffectSettings(effectId);
  const ANEffectParam* param = dynamic_cast<const ANEffectParam*>(defaults);
  const bool given = settings && settings->kind == effectId && dynamic_cast<const ANEffectParam*>(settings);
  if (given) param = static_cast<const ANEffectParam*>(settings);
  ANEffect* effect = param ? new ANEffect(layout->nodeId) : nullptr;
  if (!effect) {
    delete defaults;
    return nullptr;
  }
  effect->effectId = effectId;
  ANPropertyNumber* child = AddNumberParamFromDescription(param, effect, layout->childId, 1);
  if (child && effectId == AN_FX_BLUR_SHARPEN) {
    child->minimum = kBlurChildMinimum;
    child->maximum = kBlurChildMaximum;
    if (!given) child->track.value = kBlurChildDefault;
  }
  delete defaults;
  if (!child) {
    delete effect;
    return nullptr;
  }
  return effect;
}

ANParamNode* CreateEffectSettingsFromNode(const ANEffect* node) {
  if (!node || !node->children) return nullptr;
  ANEffect* tree = const_cast<ANEffect*>(node);
  const OneParamLayout* layout = FindOneParamLayout(node->effectId);
  if (!layout) return nullptr;
  ANPropertyNode* child = ANPropertyNode::FindById(tree, layout->childId);
  if (!child || child->type != AN_TYPE_PROPERTY_NUMBER) return nullptr;
  ANParamNode* settings = CreateEffectSettings(node->effectId);
  ANEffectParam* param = dynamic_cast<ANEffectParam*>(settings);
  if (!param || !param->track.CopyFrom(static_cast<ANPropertyNumber*>(child)->track)) {
    delete settings;
    return nullptr;
  }
  return settings;
}

ANEffect* CreateEffectNodesFromChainText(const char* text) {
  ANEffectChainRecord record;
  ParseEffectChain(&record, text);
  ANNode* first = nullptr;
  ANNode** tail = &first;
  for (const ANParamNode* s = record.effects; s; s = s->next) {
    if (!IsProjectEffectType(s->kind)) continue;
    ANEffect* node = CreateEffectNode(s, s->kind);
    if (!node) continue;
    *tail = node;
    tail = &node->next;
  }
  return static_cast<ANEffect*>(first);
}

bool EffectNodeHasKeys(const ANEffect* node) {
  if (!node) return false;
  for (const ANNode* c = node->children; c; c = c->next)
    if (ANProperty::HasKeys(c)) return true;
  return false;
}

void BuildAudioEffectChain(ANParamNode** chain, const ANEffectList* list) {
  if (!chain) return;
  DeleteEffectChain(*chain);
  *chain = nullptr;
  ANParamNode** tail = chain;
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next)) {
    if (!e->enabled || !IsAudioEffect(e->effectId)) continue;
    ANParamNode* s = CreateEffectSettingsFromNode(e);
    if (!s) continue;
    *tail = s;
    tail = &s->next;
  }
}

ANEffect* FindEffectNodeOfType(const ANEffectList* list, int32_t effectId) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (e->effectId == effectId) return e;
  return nullptr;
}

ANEffect* GetSelectedEffectNode(const ANEffectList* list) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (e->selected) return e;
  return nullptr;
}

void SelectEffectNode(ANEffectList* list, ANEffect* node) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next)) e->selected = e == node;
}

bool HasAudioEffect(const ANEffectList* list) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (IsAudioEffect(e->effectId)) return true;
  return false;
}

void RemoveVideoEffects(ANEffectList* list) {
  RemoveEffectsWhere(list, [](ANEffect* e) { return !IsAudioEffect(e->effectId); });
}

void RemoveAudioEffects(ANEffectList* list) {
  RemoveEffectsWhere(list, [](ANEffect* e) { return IsAudioEffect(e->effectId); });
}

bool RemoveEffectNode(ANEffectList* list, ANEffect* node) {
  if (!list || !node) return false;
  for (ANNode** link = &list->children; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      delete node;
      return true;
    }
  }
  return false;
}
