// The transform group of an object (anchor, position, scale, rotation,
// opacity and the parent link) and the composition of an object's matrix.
#pragma once

#include <cstdint>

#include "model/ANMatrix.h"
#include "model/ANPropertyTree.h"

class LSdfWriter;
struct LSdfChunk;

class ANTransform : public ANPropertyContainer {
 public:
  // Creates the Position property at once, with automatic handles in its
  // track's user data.
  ANTransform();
  // Copies the constrain flag and the parent link; the saved identity is cleared.
  ANTransform(const ANTransform& other);

  // Get-or-create of the five properties (null when out of memory).
  ANPropertyPoint* GetAnchor();
  ANPropertyPoint* GetPosition();
  ANPropertyPoint* GetScale();
  ANPropertyNumber* GetRotation();
  ANPropertyNumber* GetOpacity();

  // Sets or clears the parent link so that the object keeps its placement at
  // the time. A parent that is this group or one of its descendants is refused.
  void SetParent(ANTransform* newParent, double time);
  // Re-expresses the group in the space that m maps into, so that the object
  // looks the same at the time.
  void Rebase(const ANMatrix& m, double time);
  // True when an ancestor's transform or this one has keys.
  bool IsAnimated();
  // Appends references to the keys of the five properties, in the order
  // anchor, position, scale, rotation, opacity, each one's keys ascending by
  // time (the key lists' own order).
  void CollectKeys(ANKeyRef** list);
  // All children at their defaults, constrain flag 1, no parent.
  void ResetToDefault();

  // Tags 54 own identity, 55 anchor, 56 position, 57 scale (groups of the
  // value-property chunks), 58 constrain flag, 59 rotation, 60 opacity, 61
  // the parent's identity (0 for none); false at the first failed write.
  bool Save(LSdfWriter& writer) const override;
  // The same tags; 54 is registered, 61 clears the link and keeps the
  // identity for later resolution. False for other tags.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  // True when following the parent links from this group comes back to a
  // group already met (a loop, which a damaged file can hold).
  bool ParentChainHasLoop() const;

  uint8_t constrain = 1;
  ANTransform* parent = nullptr;
  int64_t savedParent = 0;
};

// Calls f on each ancestor transform of t, nearest first; stops before any
// group would be met a second time (so a loop in the links ends the walk).
template <class F>
void ForEachAncestor(const ANTransform* t, F&& f) {
  int hops = 0;
  for (ANTransform* p = t->parent; p; p = p->parent) {
    const ANTransform* q = t;
    for (int i = 0; i <= hops; ++i) {
      if (q == p) return;
      q = q->parent;
    }
    f(p);
    ++hops;
  }
}

// The object's matrix at the time: its own transform, then every parent's.
void ComposeObjectMatrix(ANTransform* transform, double time, ANMatrix* out);
// The matrix of the group alone, without its parents.
void ComposeLocalMatrix(ANTransform* transform, double time, ANMatrix* out);
