// The drags inside the timeline's tree: the kinds the tree admits (2 to 5)
// and what each one carries.
#pragma once

#include <cstdint>
#include <vector>

class ANNode;
class ANObject;

enum ANTimelineDragKind : int16_t {
  kDragNone = 0,
  kDragObjects = 2,  // the selected objects, in composition order: a new order
  kDragMasks = 3,    // the owning object and the dragged masks: a new mask order
  kDragEffects = 4,  // the owning object and the dragged effects: a new effect order
  kDragParent = 5,   // one object that is to receive a parent
};

struct ANTimelineDragPayload {
  ANObject* object = nullptr;      // kinds 3, 4 and 5
  std::vector<ANObject*> objects;  // kind 2
  std::vector<ANNode*> nodes;      // kinds 3 and 4
};

// Kinds 2 to 5.
inline bool AcceptsDragKind(int kind) { return kind >= kDragObjects && kind <= kDragParent; }

// Takes the dragged nodes out of the list and puts them back as one block
// (in the order given) right above or below the target node. Nothing moves
// when the target is one of them or is not in the list; false then.
bool MoveNodesBeside(ANNode** list, const std::vector<ANNode*>& dragged, ANNode* target, bool above);
