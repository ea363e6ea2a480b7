// The container nodes of an object's property tree (the object itself, the
// transform group, effect and mask lists, effects, masks), the helpers that
// find and create property children, and the labels of effect parameters.
#pragma once

#include <cstdint>

#include "model/ANFileTags.h"
#include "model/ANNode.h"
#include "model/ANProperty.h"

// A property node with children; destroying it destroys them.
class ANPropertyContainer : public ANPropertyNode {
 public:
  ANPropertyContainer(int32_t typeCode, int32_t propertyId) : ANPropertyNode(typeCode, propertyId) {}
  // Copies type and id and clones every child in order (a child that cannot
  // be cloned is missing from the copy). Selected is cleared.
  ANPropertyContainer(const ANPropertyContainer& other);
  ~ANPropertyContainer() override;

  void DeleteChildren();
  int ChildCount() const;

  // The children of an object or container, null for other nodes.
  static ANNode** ChildList(ANNode* node);

  ANNode* children = nullptr;
};

// Finds the child by id under parent or constructs it with make() and
// appends it to parent's children. Null when construction fails, or when a
// node of that id but of another type is in the way.
template <class T, class Make>
T* GetOrCreateChild(ANPropertyContainer* parent, int32_t id, int32_t type, Make make) {
  if (!parent) return nullptr;
  ANPropertyNode* found = ANPropertyNode::FindById(parent, id);
  if (found) return found->type == type ? static_cast<T*>(found) : nullptr;
  T* made = make();
  if (!made) return nullptr;
  ANPropertyNode::AppendChild(made, &parent->children);
  return made;
}

// Calls f(property) for every value property of a tree (an object or any
// subtree; gradients included), depth first in child order, until f answers
// true; answers whether it did.
template <class F>
bool AnyValueProperty(ANNode* node, F&& f) {
  if (!node) return false;
  if (ANNode::IsValueProperty(node) || node->type == AN_TYPE_PROPERTY_GRADIENT)
    return f(static_cast<ANProperty*>(node));
  ANNode** list = ANPropertyContainer::ChildList(node);
  if (!list) return false;
  for (ANNode* c = *list; c; c = c->next)
    if (AnyValueProperty(c, f)) return true;
  return false;
}

// Finds or creates a number property under parent with these settings.
ANPropertyNumber* GetOrCreateNumber(ANPropertyContainer* parent, int32_t id, double value,
                                    double minimum, double maximum, double factor);

// One effect with its parameter children, in the object's effect list.
class ANEffect : public ANPropertyContainer {
 public:
  explicit ANEffect(int32_t propertyId) : ANPropertyContainer(AN_TYPE_PROPERTY_EFFECT, propertyId) {}
  // Copies the effect id and enabled flag; selected is cleared.
  ANEffect(const ANEffect& other);

  // 157 id, 134 effect id, 135 selected, 151 enabled, 136 the parameters as
  // a node list.
  bool Save(LSdfWriter& writer) const override;
  // The same tags; 136 appends the parameters it reads (number, colour,
  // integer and gradient nodes).
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  int32_t effectId = 0;
  uint8_t enabled = 1;
};

// The object's effects in their application order (property id 20).
class ANEffectList : public ANPropertyContainer {
 public:
  ANEffectList() : ANPropertyContainer(AN_TYPE_PROPERTY_EFFECT_LIST, anprop::kEffectList) {}
};

// True when the list (null: none) holds an enabled effect. The renderer and
// the effects both ask it, so it lives with the list.
bool HasEnabledEffect(const ANEffectList* list);

// Appends a number property (maximum 100, display factor 1, display flag 1).
ANPropertyNumber* AddNumberParam(ANPropertyContainer* node, int32_t id, double value,
                                 double minimum);

class ANEffectParam;
// Appends a number property described by an effect parameter: its minimum
// and maximum, display factor 1, the given display flag, and a copy of its
// track (value, user data and keys). Null (nothing appended) when out of
// memory.
ANPropertyNumber* AddNumberParamFromDescription(const ANEffectParam* param,
                                                ANPropertyContainer* node, int32_t id,
                                                uint8_t displayFlag);

// A value property's chunks inside a group chunk of the given tag; false
// for a null property or a failed write.
bool SavePropertyGroup(LSdfWriter& writer, uint16_t tag, const ANProperty* p);
// Feeds the children of such a group chunk to the property (nothing for a
// null property). A bare text chunk in place of the group is the key text
// alone; other value types are ignored. The group's tag names the
// property's slot in its object, and the slot its id: the property keeps
// its id whatever id chunk (157) the group holds, so that the accessors
// always find their own nodes.
void LoadPropertyGroup(LSdfChunk& group, ANProperty* p, ANNodeRegistry* registry);
// The same for a property that takes its id from the group (an effect
// parameter in a node list).
void LoadPropertyGroupTakingId(LSdfChunk& group, ANProperty* p, ANNodeRegistry* registry);

// True for the ids of the places an object's accessors find from the object
// itself: 1 to 20 (the object, the transform group and its values, volume,
// text, shape path, colours, stroke width, the mask list, masks and their
// values, the effect list), 87 (fill gradient) and 125 to 129 (text
// animation). An effect or effect parameter with one of them would be found
// in place of that property.
bool IsSlotPropertyId(int32_t id);
// The first effect or effect parameter in the object's effect list whose id
// is a slot's (IsSlotPropertyId), or null.
ANPropertyNode* FindEffectNodeWithSlotId(ANNode* object);

// b when a or c is 0, else a x (b / c).
double ScaleProportionally(double a, double b, double c);

// The name the timeline shows for an effect parameter id; "" for others.
const wchar_t* GetParameterLabel(int32_t id);
