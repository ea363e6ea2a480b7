/*
 * Builds, searches, copies and loads the tree of property nodes that hangs below an object.
 * Siblings form a singly linked list through next, and a container owns the list that starts at
 * its children pointer, so deleting a container deletes its whole subtree. ChildList turns a plain
 * node into the address of that pointer, and the searching, selecting and appending code works
 * through it. New parameters are fully built first and linked last. The remaining functions move
 * one property into or out of a file group, and look up ids and labels in fixed ranges and tables.
 */
#include "model/ANPropertyTree.h"

#include "gen/LSdf.h"
#include "model/ANEffectParam.h"

ANPropertyContainer::ANPropertyContainer(const ANPropertyContainer& other)
    : ANPropertyNode(other.type, other.id) {
  // Tail of the new list, so each copy is linked in order without walking the list again; it stays
  // null until a first clone succeeds.
  ANNode* last = nullptr;
  for (const ANNode* c = other.children; c; c = c->next) {
    ANNode* copy = ANNode::Clone(c);
    if (!copy) continue;
    if (last)
      last->next = copy;
    else
      children = copy;
    last = copy;
  }
}

ANPropertyContainer::~ANPropertyContainer() { DeleteChildren(); }

void ANPropertyContainer::DeleteChildren() {
  while (children) {
    ANNode* c = children;
    // The head moves on before the delete, because c->next can't be read once c is gone.
    children = c->next;
    delete c;
  }
}

int ANPropertyContainer::ChildCount() const {
  int n = 0;
  for (const ANNode* c = children; c; c = c->next) ++n;
  return n;
}

// Returns the address of the head pointer rather than the first child, so a caller can also append
// to an empty list. Null means the node can't have children, while a pointer to null means it has
// none yet.
ANNode** ANPropertyContainer::ChildList(ANNode* node) {
  if (!ANNode::IsObject(node) && !ANNode::IsPropertyContainer(node)) return nullptr;
  return &static_cast<ANPropertyContainer*>(node)->children;
}

// Tests the node itself, then its descendants depth first in child order, and returns the first
// match. Since GetOrCreateChild searches with it, a node nested deeper under the parent also
// counts as found and stops a second one from being made.
ANPropertyNode* ANPropertyNode::FindById(ANNode* node, int32_t id) {
  if (!node) return nullptr;
  // Only these types may be cast to ANPropertyNode below; other nodes have no id to compare.
  const bool isTree = ANNode::IsObject(node) || (node->type >= AN_TYPE_PROPERTY_NUMBER &&
                                                 node->type <= AN_TYPE_PROPERTY_GRADIENT);
  if (!isTree) return nullptr;
  ANPropertyNode* self = static_cast<ANPropertyNode*>(node);
  if (self->id == id) return self;
  ANNode** list = ANPropertyContainer::ChildList(node);
  if (!list) return nullptr;
  for (ANNode* c = *list; c; c = c->next) {
    ANPropertyNode* child = static_cast<ANPropertyNode*>(c);
    if (child->id == id) return child;
    if (ANNode::IsPropertyContainer(c)) {
      ANPropertyNode* hit = FindById(c, id);
      if (hit) return hit;
    }
  }
  return nullptr;
}

// Links node at the end of the list and returns the node before it, or null when it became the
// first. The list takes the node over, so it must not still be linked in another one.
ANNode* ANPropertyNode::AppendChild(ANNode* node, ANNode** list) {
  node->next = nullptr;
  if (!*list) {
    *list = node;
    return nullptr;
  }
  ANNode* last = *list;
  while (last->next) last = last->next;
  last->next = node;
  return last;
}

// Makes child the only selected node among the parent's direct children; deeper nodes are not
// touched. A null child, or one that is not in the list, deselects them all. The result tells
// whether a flag changed.
bool ANPropertyNode::SelectChild(ANNode* parent, ANPropertyNode* child) {
  ANNode** list = ANPropertyContainer::ChildList(parent);
  if (!list) return false;
  bool changed = false;
  for (ANNode* c = *list; c; c = c->next) {
    ANPropertyNode* n = static_cast<ANPropertyNode*>(c);
    const uint8_t want = n == child ? 1 : 0;
    if (n->selected != want) {
      n->selected = want;
      changed = true;
    }
  }
  return changed;
}

// The value, limits and factor count only when the node is created; a number found under that id
// is returned with its own settings unchanged.
ANPropertyNumber* GetOrCreateNumber(ANPropertyContainer* parent, int32_t id, double value,
                                    double minimum, double maximum, double factor) {
  return GetOrCreateChild<ANPropertyNumber>(parent, id, AN_TYPE_PROPERTY_NUMBER, [&] {
    return new ANPropertyNumber(id, 1, value, minimum, maximum, factor);
  });
}

// The base copy constructor clones the parameter children, so the copy shares no nodes with the
// original.
ANEffect::ANEffect(const ANEffect& other)
    : ANPropertyContainer(other), effectId(other.effectId), enabled(other.enabled) {}

// Unlike GetOrCreateNumber this doesn't search first, so calling it twice with one id appends two
// nodes.
ANPropertyNumber* AddNumberParam(ANPropertyContainer* node, int32_t id, double value,
                                 double minimum) {
  if (!node) return nullptr;
  ANPropertyNumber* p = new ANPropertyNumber(id, 1, value, minimum, 100, 1);
  if (!p) return nullptr;
  ANPropertyNode::AppendChild(p, &node->children);
  return p;
}

ANPropertyNumber* AddNumberParamFromDescription(const ANEffectParam* param,
                                                ANPropertyContainer* node, int32_t id,
                                                uint8_t displayFlag) {
  if (!param || !node) return nullptr;
  ANPropertyNumber* p =
      new ANPropertyNumber(id, displayFlag, param->track.value, param->minimum, param->maximum, 1);
  if (!p) return nullptr;
  // The whole track is copied before the node is linked, so on failure a plain delete is enough
  // and the parent's list is unchanged.
  if (!p->track.CopyFrom(param->track)) {
    delete p;
    return nullptr;
  }
  ANPropertyNode::AppendChild(p, &node->children);
  return p;
}

bool SavePropertyGroup(LSdfWriter& writer, uint16_t tag, const ANProperty* p) {
  // The chain stops at the first step that fails, so EndChunk runs only after the group was opened
  // and the property saved.
  return p && writer.BeginGroup(tag) && p->Save(writer) && writer.EndChunk();
}

void LoadPropertyGroupTakingId(LSdfChunk& group, ANProperty* p, ANNodeRegistry* registry) {
  if (!p || !group.reader) return;
  if (group.type == L_SDF_TEXT) {
    // A copy of the chunk gets the key text tag, so the property reads it through its usual
    // LoadChunk while the caller's chunk keeps its own tag.
    LSdfChunk keyText = group;
    keyText.tag = antag::property::kKeyText;
    p->LoadChunk(keyText, registry);
    return;
  }
  if (group.type != L_SDF_GROUP) return;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next())
    p->LoadChunk(it.chunk, registry);
}

void LoadPropertyGroup(LSdfChunk& group, ANProperty* p, ANNodeRegistry* registry) {
  if (!p) return;
  // Loading may overwrite the id with the one stored in the group, so it is kept here and put back
  // afterwards.
  const int32_t slot = p->id;
  LoadPropertyGroupTakingId(group, p, registry);
  p->id = slot;
}

bool IsSlotPropertyId(int32_t id) {
  return (id >= anprop::kObject && id <= anprop::kEffectList) || id == anprop::kFillGradient ||
         (id >= anprop::kTextAnimation && id <= anprop::kMaximumSpacing);
}

// Looks at two levels below each effect list, an effect first and then its direct parameters, and
// returns the first hit in list order.
ANPropertyNode* FindEffectNodeWithSlotId(ANNode* object) {
  ANNode** children = ANPropertyContainer::ChildList(object);
  for (ANNode* list = children ? *children : nullptr; list; list = list->next) {
    if (list->type != AN_TYPE_PROPERTY_EFFECT_LIST) continue;
    for (ANNode* e = static_cast<ANEffectList*>(list)->children; e; e = e->next) {
      if (IsSlotPropertyId(static_cast<ANPropertyNode*>(e)->id)) return static_cast<ANPropertyNode*>(e);
      ANNode** params = ANPropertyContainer::ChildList(e);
      for (ANNode* q = params ? *params : nullptr; q; q = q->next)
        if (IsSlotPropertyId(static_cast<ANPropertyNode*>(q)->id)) return static_cast<ANPropertyNode*>(q);
    }
  }
  return nullptr;
}

double ScaleProportionally(double a, double b, double c) {
  // The test for c prevents a division by zero. With a 50, b 200 and c 100 the result is 50 x 2 =
  // 100.
  if (a == 0 || c == 0) return b;
  return a * (b / c);
}

namespace {
struct Label {
  int16_t id;
  const wchar_t* text;
};
// Several ids share one text, because each effect has its own id for a parameter of the same name.
// The order doesn't matter as long as an id appears once, since the lookup takes the first match.
const Label kLabels[] = {
    {22, L"Intensity"}, {24, L"Intensity"}, {26, L"Intensity"}, {28, L"Intensity"},
    {30, L"Intensity"}, {32, L"Intensity"}, {49, L"Intensity"}, {152, L"Intensity"},
    {34, L"Brighten"}, {35, L"Contrast"}, {36, L"Gamma"}, {38, L"Pixel Size"}, {40, L"Power"},
    {42, L"Radius"}, {44, L"Hue (\u00b0)"}, {46, L"Offset"}, {48, L"Color"}, {92, L"Color"},
    {110, L"Color"}, {134, L"Color"}, {157, L"Color"}, {168, L"Color"}, {184, L"Color"},
    {51, L"Color A"}, {52, L"Color B"}, {54, L"Size"}, {93, L"Size"}, {158, L"Size"},
    {160, L"Size"}, {55, L"Padding"}, {57, L"Gain"}, {59, L"Delay Time (ms)"},
    {74, L"Delay Time (ms)"}, {60, L"Modulation (mHz)"}, {75, L"Modulation (mHz)"},
    {61, L"Depth (%)"}, {76, L"Depth (%)"}, {62, L"Gain (%)"}, {71, L"Gain (%)"},
    {77, L"Gain (%)"}, {64, L"Threshold (db)"}, {65, L"Ratio"}, {66, L"Limit (db)"},
    {68, L"Degree (%)"}, {69, L"Top Line Level (db)"}, {72, L"Time (ms)"},
    {79, L"Frequency (Hz)"}, {119, L"Frequency (Hz)"}, {81, L"Pan"}, {83, L"Decay Time (ms)"},
    {84, L"Diffusion (%)"}, {85, L"Wet Signal Gain (db)"}, {86, L"Dry Signal Gain (db)"},
    {90, L"Wobble Amplitude"}, {91, L"Wobble Frequency"}, {94, L"Opacity"}, {136, L"Opacity"},
    {148, L"Opacity"}, {159, L"Opacity"}, {161, L"Opacity"}, {167, L"Opacity"},
    {96, L"Distance Variance"}, {105, L"Distance Variance"}, {97, L"Fuzziness"},
    {98, L"Glowiness"}, {104, L"Glowiness"}, {100, L"Sway Frequency"}, {101, L"Sway Amplitude"},
    {102, L"Spin Speed"}, {103, L"Spin Speed Variance"}, {107, L"Background"},
    {108, L"Foreground"}, {109, L"Feathering"}, {111, L"Balloon (per sec)"},
    {112, L"Lifetime (ms)"}, {114, L"Lifetime (ms)"}, {116, L"Lifetime (ms)"},
    {138, L"Lifetime (ms)"}, {150, L"Lifetime (ms)"}, {155, L"Lifetime (ms)"},
    {165, L"Lifetime (ms)"}, {177, L"Lifetime (ms)"}, {113, L"Snow (per sec)"},
    {115, L"Snowflake (per sec)"}, {121, L"Noise Gate Level"}, {124, L"Peak Level Percent"},
    {131, L"Firework Size"}, {132, L"Gravity"}, {133, L"Trail Width"}, {135, L"Sparkle Size"},
    {166, L"Sparkle Size"}, {137, L"Fireworks (per sec)"}, {139, L"Color Palette"},
    {141, L"Fire Particle Size"}, {142, L"Concentration"}, {143, L"Position X"},
    {170, L"Position X"}, {180, L"Position X"}, {144, L"Position Y"}, {171, L"Position Y"},
    {181, L"Position Y"}, {145, L"Horizontal Spread"}, {146, L"Vertical Speed"},
    {149, L"Particles (per sec)"}, {164, L"Particles (per sec)"}, {154, L"Petals (per sec)"},
    {156, L"Petal Size"}, {162, L"Trail Length (ms)"}, {169, L"Particle Speed"},
    {172, L"Pulse Intensity"}, {173, L"Pulse Amount"}, {176, L"Stars (per sec)"},
    {178, L"Star Size"}, {179, L"Star Spin Speed"}, {182, L"Size X"}, {183, L"Size Y"},
};
}  // namespace

// The result points to a string literal: it is not null and must not be freed.
const wchar_t* GetParameterLabel(int32_t id) {
  for (const Label& l : kLabels)
    if (l.id == id) return l.text;
  return L"";
}

bool HasEnabledEffect(const ANEffectList* list) {
  // The type is checked before the cast, as only an ANEffect has the enabled flag.
  for (ANNode* n = list ? list->children : nullptr; n; n = n->next)
    if (n->type == AN_TYPE_PROPERTY_EFFECT && static_cast<ANEffect*>(n)->enabled) return true;
  return false;
}
