// Palette generation: reduces a BGRA32 image to at most N representative
// colours with an adaptive octree.
#pragma once

#include "image/LPalette.h"

#include "gen/LResult.h"

#include <cstdint>

class LCancelCheck;
class LImage;

// What GeneratePalette is asked for.
struct LPaletteRequest {
  LImage* source = nullptr;
  uint32_t limit = 256;      // colour limit N, 1..256
  int32_t method = 0;        // 1 median cut, any other value the octree
  uint8_t opaque = 0;        // non-zero: alpha is ignored; zero: alpha-0 pixels are kept apart
  LPalette* palette = nullptr;
};

// A node of the colour octree. A node with a non-zero pixel count is a leaf
// and holds exactly one colour; an internal node has a count of 0 and a
// table of eight child links.
class LOctreeNode {
 public:
  LOctreeNode() = default;
  // Deletes the child table and every child.
  virtual ~LOctreeNode();
  LOctreeNode(const LOctreeNode&) = delete;
  LOctreeNode& operator=(const LOctreeNode&) = delete;

  virtual LOctreeNode* NewNode();
  // Sets this node's colour to the plain (not pixel-weighted) mean of the
  // listed former children, each channel truncated.
  virtual void AverageChildren(LOctreeNode* first);

  // Child index at depth d: bit (7 - d) of red x 4 + of green x 2 + of blue.
  static int ChildIndex(uint8_t blue, uint8_t green, uint8_t red, int depth);

  // Inserts one colour below this node at the given depth; true when a new
  // leaf was made. False also when a node cannot be allocated.
  bool Insert(uint8_t blue, uint8_t green, uint8_t red, int depth);
  // Folds the subtree into this node, which becomes a leaf.
  void Collapse();
  bool IsLeaf() const { return count != 0; }
  uint32_t CountLeaves() const;
  uint64_t TotalPixels() const;

  LOctreeNode* next = nullptr;  // list link while collapsing
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint32_t count = 0;
  LOctreeNode** children = nullptr;  // null until needed; eight links
};

// The root also keeps the leaf target and the current leaf count.
class LOctreeRoot : public LOctreeNode {
 public:
  uint32_t targetLeaves = 0;
  uint32_t leafCount = 0;

  // Inserts at depth 0 and counts a new leaf.
  bool InsertColour(uint8_t blue, uint8_t green, uint8_t red);
  // While above the target: collapses internal nodes by increasing pixel
  // total (deeper first on ties) until the leaf count reaches the target.
  // False when the working list cannot be allocated.
  bool Reduce();
  // Leaf colours depth first, children in index order; at most max written.
  uint32_t CollectLeaves(LPaletteEntry* out, uint32_t max) const;
};

// Deletes the node's child table (each child through its virtual
// destructor) and gives it a new table of eight empty links; false when the
// table cannot be allocated (the node then has none).
bool ResetOctreeChildren(LOctreeNode* node);

// Builds the palette for the request: L_DONE, L_CANCELLED (no palette) or
// L_FAILED (bad request, allocation refused). With the opaque flag zero,
// the mean colour of the alpha-0 pixels is appended as the transparent
// entry.
LResult GeneratePalette(LCancelCheck& cancel, const LPaletteRequest& request);
