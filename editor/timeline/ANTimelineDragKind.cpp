/*
 * Reorders a linked list of nodes by splitting it into moved and kept nodes, inserting the moved
 * block beside the target and relinking everything. The checks all come before the first link is
 * written, so a refusal leaves the list as it was.
 */
#include "ANTimelineDragKind.h"

#include <algorithm>

#include "model/ANNode.h"

bool MoveNodesBeside(ANNode** list, const std::vector<ANNode*>& dragged, ANNode* target, bool above) {
  if (!list || !target || dragged.empty()) return false;
  if (std::find(dragged.begin(), dragged.end(), target) != dragged.end()) return false;
  std::vector<ANNode*> order;
  bool targetFound = false;
  for (ANNode* n = *list; n; n = n->next) {
    order.push_back(n);
    targetFound = targetFound || n == target;
  }
  if (!targetFound) return false;
  std::vector<ANNode*> moved, kept;
  for (ANNode* n : order)
    (std::find(dragged.begin(), dragged.end(), n) != dragged.end() ? moved : kept).push_back(n);
  if (moved.empty()) return false;
  // The block keeps the payload's order.
  std::vector<ANNode*> block;
  // Dragged nodes that are not in this list are left out.
  for (ANNode* n : dragged)
    if (std::find(moved.begin(), moved.end(), n) != moved.end()) block.push_back(n);
  auto at = std::find(kept.begin(), kept.end(), target);
  // With A B C D, dragging D and A below B gives B D A C; above B it gives D A B C.
  if (!above) ++at;
  kept.insert(at, block.begin(), block.end());
  *list = kept.front();
  for (size_t i = 0; i < kept.size(); ++i) kept[i]->next = i + 1 < kept.size() ? kept[i + 1] : nullptr;
  return true;
}
