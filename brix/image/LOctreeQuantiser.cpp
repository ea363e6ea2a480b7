/*
 * Makes an image's colour palette, by median cut when the request's method is 1 and otherwise with
 * an octree over the bits of red, green and blue. GeneratePalette feeds colours to an LOctreeRoot,
 * whose nodes are either leaves, with a colour and a non-zero count, or inner nodes with children
 * and a count of 0. Insert splits leaves as new colours arrive, Reduce folds the branches with the
 * fewest pixels, and CollectLeaves writes out what remains. InsertColour and Reduce keep leafCount
 * in step with the tree, so changes have to go through them.
 */
#include "image/LOctreeQuantiser.h"

#include "image/LImage.h"
#include "image/LMedianCut.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Deleting a node takes its whole subtree along by recursion. The array comes from calloc, hence
// free; next is not followed, as it owns nothing.
LOctreeNode::~LOctreeNode() {
  if (!children) return;
  for (int i = 0; i < 8; ++i) delete children[i];
  free(children);
}

LOctreeNode* LOctreeNode::NewNode() { return new (std::nothrow) LOctreeNode(); }

// Each node of the list weighs the same, whatever its count, and the division truncates: blues 10
// and 21 give 15. An empty list leaves the colour as it was.
void LOctreeNode::AverageChildren(LOctreeNode* first) {
  uint32_t b = 0, g = 0, r = 0, n = 0;
  for (LOctreeNode* node = first; node; node = node->next) {
    b += node->blue;
    g += node->green;
    r += node->red;
    ++n;
  }
  if (!n) return;
  blue = uint8_t(b / n);
  green = uint8_t(g / n);
  red = uint8_t(r / n);
}

// Depth 0 reads the top bit of each channel and depth 7 the lowest, so depth must stay within 0 to
// 7. Red 0x80, green 0x80 and blue 0x40 at depth 0 give 4 + 2 + 0 = 6.
int LOctreeNode::ChildIndex(uint8_t blue, uint8_t green, uint8_t red, int depth) {
  const int bit = 7 - depth;
  return ((red >> bit) & 1) * 4 + ((green >> bit) & 1) * 2 + ((blue >> bit) & 1);
}

bool ResetOctreeChildren(LOctreeNode* node) {
  if (!node) return false;
  if (node->children) {
    for (int i = 0; i < 8; ++i) delete node->children[i];
    free(node->children);
  }
  node->children = static_cast<LOctreeNode**>(calloc(8, sizeof(LOctreeNode*)));
  return node->children != nullptr;
}

// Returns true only when the tree gained a leaf, which InsertColour relies on. The loop runs twice
// at most: a leaf of another colour is pushed down, its count drops to 0, and the second pass goes
// on into the children.
bool LOctreeNode::Insert(uint8_t b, uint8_t g, uint8_t r, int depth) {
  // All 24 colour bits are used up at depth 8, so whatever reaches the same node here has the same
  // colour.
  if (depth >= 8) {
    blue = b;
    green = g;
    red = r;
    ++count;
    return false;
  }
  for (;;) {
    if (count == 0) {
      bool anyChild = false;
      if (children) {
        for (int i = 0; i < 8 && !anyChild; ++i) anyChild = children[i] != nullptr;
      }
      if (!anyChild) {
        blue = b;
        green = g;
        red = r;
        count = 1;
        return true;
      }
      const int index = ChildIndex(b, g, r, depth);
      if (!children[index]) {
        LOctreeNode* child = NewNode();
        if (!child) return false;
        children[index] = child;
        child->Insert(b, g, r, depth + 1);
        return true;
      }
      return children[index]->Insert(b, g, r, depth + 1);
    }
    if (blue == b && green == g && red == r) {
      ++count;
      return false;
    }
    // A leaf meeting another colour moves its own colour one level down.
    if (!children && !ResetOctreeChildren(this)) return false;
    // The child is made before count is cleared, so a refused allocation leaves this leaf with its
    // colour and count.
    LOctreeNode* child = NewNode();
    if (!child) return false;
    child->blue = blue;
    child->green = green;
    child->red = red;
    child->count = count;
    children[ChildIndex(blue, green, red, depth)] = child;
    count = 0;
  }
}

// Turns the subtree into one leaf, working from the bottom up so that each child already carries
// the count of everything below it. The next links serve only the averaging and the deletion.
void LOctreeNode::Collapse() {
  if (!children) return;
  LOctreeNode* list = nullptr;
  uint32_t total = count;
  for (int i = 7; i >= 0; --i) {
    LOctreeNode* child = children[i];
    if (!child) continue;
    child->Collapse();
    total += child->count;
    child->next = list;
    list = child;
  }
  AverageChildren(list);
  while (list) {
    LOctreeNode* following = list->next;
    delete list;
    list = following;
  }
  free(children);
  children = nullptr;
  count = total;
}

uint32_t LOctreeNode::CountLeaves() const {
  if (count) return 1;
  uint32_t leaves = 0;
  if (children) {
    for (int i = 0; i < 8; ++i) {
      if (children[i]) leaves += children[i]->CountLeaves();
    }
  }
  return leaves;
}

uint64_t LOctreeNode::TotalPixels() const {
  uint64_t total = count;
  if (children) {
    for (int i = 0; i < 8; ++i) {
      if (children[i]) total += children[i]->TotalPixels();
    }
  }
  return total;
}

bool LOctreeRoot::InsertColour(uint8_t b, uint8_t g, uint8_t r) {
  if (!Insert(b, g, r, 0)) return false;
  ++leafCount;
  return true;
}

namespace {

struct LOctreeReduceItem {
  LOctreeNode* node;
  uint64_t total;
  int depth;
};

// Internal nodes with their depth and pixel total; the subtree totals are
// summed on the way back up.
uint64_t GatherInternalNodes(LOctreeNode* node, int depth, LOctreeReduceItem* items, size_t* n) {
  // A leaf only reports its pixels to its parent. With items null the walk just counts, so that
  // Reduce can size the array before a second walk fills it.
  if (node->count || !node->children) return node->count;
  uint64_t total = 0;
  for (int i = 0; i < 8; ++i) {
    if (node->children[i]) total += GatherInternalNodes(node->children[i], depth + 1, items, n);
  }
  if (items) items[*n] = LOctreeReduceItem{node, total, depth};
  ++*n;
  return total;
}

void CollectLeafColours(const LOctreeNode* node, LPaletteEntry* out, uint32_t max, uint32_t* n) {
  if (node->count) {
    // Past max nothing is written but the count goes on; CollectLeaves then cuts it to max.
    if (*n < max) out[*n] = LPaletteEntry{node->blue, node->green, node->red};
    ++*n;
    return;
  }
  if (!node->children) return;
  for (int i = 0; i < 8; ++i) {
    if (node->children[i]) CollectLeafColours(node->children[i], out, max, n);
  }
}

}  // namespace

// Folding a node with k leaves keeps one, so leafCount falls by k - 1 and may end below
// targetLeaves: from 258 leaves with a target of 256, folding a node of 8 gives 251.
bool LOctreeRoot::Reduce() {
  if (leafCount <= targetLeaves) return true;
  size_t n = 0;
  GatherInternalNodes(this, 0, nullptr, &n);
  if (!n) return true;
  LOctreeReduceItem* items = static_cast<LOctreeReduceItem*>(AllocGuarded(n, sizeof(LOctreeReduceItem)));
  if (!items) return false;
  size_t filled = 0;
  GatherInternalNodes(this, 0, items, &filled);
  // A descendant never has a larger total and is always deeper, so it comes
  // before its ancestors and is folded (and deleted) first.
  std::sort(items, items + n, [](const LOctreeReduceItem& a, const LOctreeReduceItem& b) {
    if (a.total != b.total) return a.total < b.total;
    return a.depth > b.depth;
  });
  for (size_t i = 0; i < n && leafCount > targetLeaves; ++i) {
    LOctreeNode* node = items[i].node;
    const uint32_t leaves = node->CountLeaves();
    node->Collapse();
    leafCount -= leaves ? leaves - 1 : 0;
  }
  free(items);
  return true;
}

uint32_t LOctreeRoot::CollectLeaves(LPaletteEntry* out, uint32_t max) const {
  uint32_t n = 0;
  CollectLeafColours(this, out, max, &n);
  return std::min(n, max);
}

namespace {

// The median-cut front's colours as the palette: BGRA words become entries,
// the transparent entry keeps its index.
LResult GenerateMedianCutPalette(LCancelCheck& cancel, const LPaletteRequest& request) {
  LMedianCutColours colours;
  const int status = GenerateMedianCutColours(*request.source, static_cast<int>(request.limit), request.opaque != 0,
                                              cancel, &colours);
  if (status == L_MEDIAN_CUT_CANCELLED) return L_CANCELLED;
  if (status != L_MEDIAN_CUT_DONE || colours.count < 1) return L_FAILED;
  LPalette* palette = request.palette;
  if (!palette->Allocate(static_cast<uint32_t>(colours.count))) return L_FAILED;
  for (int i = 0; i < colours.count; ++i) {
    const uint32_t bgra = colours.entries[i];
    palette->entries[i] = LPaletteEntry{uint8_t(bgra), uint8_t(bgra >> 8), uint8_t(bgra >> 16)};
  }
  palette->transparentIndex = colours.transparentIndex;
  cancel.SetProgress(1.0);
  return L_DONE;
}

}  // namespace

LResult GeneratePalette(LCancelCheck& cancel, const LPaletteRequest& request) {
  cancel.SetText(L"Generating color palette", 0);
  LImage* source = request.source;
  if (!source || !source->IsValid() || source->width <= 0 || source->height <= 0) {
    cancel.ReportError(L"Invalid source image");
    return L_FAILED;
  }
  LPalette* palette = request.palette;
  if (!palette || request.limit < 1 || request.limit > 256) return L_FAILED;
  if (request.method == 1) return GenerateMedianCutPalette(cancel, request);

  // Only formats with alpha have transparent pixels; their entry takes one
  // place of the limit, whichever byte order holds the alpha.
  const bool keepTransparent = request.opaque == 0 && HasAlphaPixelFormat(source->format);
  uint32_t target = request.limit;
  // With a limit of 256 the tree then gets 255 leaves and the appended entry can take the last
  // place; a limit of 1 leaves no room for a colour and fails.
  if (keepTransparent) --target;
  if (target < 1) return L_FAILED;

  LPixelIterator pixels;
  if (!pixels.AttachForRead(*source, 0)) {
    cancel.ReportError(L"Invalid source image");
    return L_FAILED;
  }
  LOctreeRoot root;
  root.targetLeaves = target;
  double sumB = 0, sumG = 0, sumR = 0;
  uint32_t transparentCount = 0;
  const int width = source->width, height = source->height;
  for (int y = 0; y < height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    cancel.SetProgress(double(y) / height);
    for (int x = 0; x < width; ++x, pixels.Next()) {
      const uint32_t bgra = pixels.Read();
      const uint8_t b = uint8_t(bgra), g = uint8_t(bgra >> 8), r = uint8_t(bgra >> 16);
      if (keepTransparent && (bgra >> 24) == 0) {
        sumB += b;
        sumG += g;
        sumR += r;
        ++transparentCount;
      }
      root.InsertColour(b, g, r);
      // The slack of 256 leaves avoids gathering and sorting the tree for every new colour: a
      // target of 256 is first reduced at 513 leaves.
      if (root.leafCount > target + 256 && !root.Reduce()) return L_FAILED;
    }
  }
  if (!root.Reduce()) return L_FAILED;
  const uint32_t leaves = root.CountLeaves();
  if (!palette->Allocate(leaves)) return L_FAILED;
  // Allocate does not touch transparentIndex, so an index from earlier use has to be cleared here.
  palette->transparentIndex = -1;
  root.CollectLeaves(palette->entries, leaves);
  // This has to follow CollectLeaves, since appending copies the entries into a larger array and
  // takes the next index: after 10 leaves it is entry 10.
  if (transparentCount) {
    const LPaletteEntry mean{uint8_t(sumB / transparentCount), uint8_t(sumG / transparentCount),
                             uint8_t(sumR / transparentCount)};
    if (!palette->AppendTransparentColour(mean)) return L_FAILED;
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}
