#include "gen/LStringTree.h"

#include "gen/LMemory.h"
#include "gen/LRedBlack.h"
#include "gen/LString.h"

#include <cstdlib>

namespace {

int HeightOf(const LStringTreeNode* node) { return node ? node->height : 0; }

void UpdateHeight(LStringTreeNode* node) {
  const int l = HeightOf(node->left), r = HeightOf(node->right);
  node->height = 1 + (l > r ? l : r);
}

bool Unbalanced(const LStringTreeNode* node) {
  const int d = HeightOf(node->left) - HeightOf(node->right);
  return d > 3 || d < -3;
}

// Links table[lo..hi] (in key order) as a perfectly balanced subtree: the
// middle node first, then each half below it.
LStringTreeNode* Build(LStringTreeNode** table, int lo, int hi, LStringTreeNode* parent) {
  if (lo > hi) return nullptr;
  const int mid = lo + (hi - lo) / 2;
  LStringTreeNode* node = table[mid];
  node->parent = parent;
  node->left = Build(table, lo, mid - 1, node);
  node->right = Build(table, mid + 1, hi, node);
  UpdateHeight(node);
  return node;
}

// Lists the nodes of the subtree under top in key order (into table when
// given) and returns their number: leftmost first, then successors, stopping
// at the subtree's end.
int Collect(LStringTreeNode* top, LStringTreeNode** table) {
  LStringTreeNode* const stop = top->parent;
  LStringTreeNode* cur = TreeFirst(top);
  int n = 0;
  while (cur && cur != stop) {
    if (table) table[n] = cur;
    n++;
    if (cur->right) {
      cur = TreeFirst(cur->right);
    } else {
      while (cur->parent != stop && cur == cur->parent->right) cur = cur->parent;
      cur = cur->parent;
    }
  }
  return n;
}

// Rebuilds the subtree under top in place; a failed allocation leaves it as
// it is (still ordered, only deeper).
void Rebuild(LStringTreeNode*& root, LStringTreeNode* top) {
  const int n = Collect(top, nullptr);
  LStringTreeNode** table = static_cast<LStringTreeNode**>(AllocGuarded(size_t(n), sizeof(*table)));
  if (!table) return;
  Collect(top, table);
  LStringTreeNode* parent = top->parent;
  LStringTreeNode*& slot = !parent ? root : (parent->left == top ? parent->left : parent->right);
  slot = Build(table, 0, n - 1, parent);
  free(table);
}

}  // namespace

void LStringTree::Insert(LStringTreeNode* node) {
  node->left = node->right = nullptr;
  node->height = 1;
  LStringTreeNode* parent = nullptr;
  LStringTreeNode** slot = &root;
  while (*slot) {
    parent = *slot;
    slot = CompareWideStrings(node->key, parent->key) < 0 ? &parent->left : &parent->right;
  }
  node->parent = parent;
  *slot = node;
  count++;

  LStringTreeNode* highest = nullptr;
  for (LStringTreeNode* up = parent; up; up = up->parent) {
    UpdateHeight(up);
    if (Unbalanced(up)) highest = up;
  }
  if (!highest) return;
  LStringTreeNode* above = highest->parent;
  Rebuild(root, highest);
  for (; above; above = above->parent) UpdateHeight(above);
}

LStringTreeNode* LStringTree::Find(const wchar_t* key) const {
  LStringTreeNode* node = root;
  while (node) {
    const int c = CompareWideStrings(key, node->key);
    if (c == 0) return node;
    node = c < 0 ? node->left : node->right;
  }
  return nullptr;
}

LStringTreeNode* LStringTree::First() const { return TreeFirst(root); }

LStringTreeNode* LStringTree::Next(LStringTreeNode* node) { return TreeNext(node); }
