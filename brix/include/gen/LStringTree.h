// Ordered tree of UTF-16 keys (ordinal order) that keeps itself shallow by
// rebuilding: when, after an insertion, the heights of a node's two children
// differ by more than 3, the subtree of the highest such node is rebuilt
// perfectly balanced. Equal keys go right. The tree does not own its nodes:
// users embed LStringTreeNode in their own records and keep the key alive.
#pragma once

struct LStringTreeNode {
  const wchar_t* key = nullptr;
  LStringTreeNode* left = nullptr;
  LStringTreeNode* right = nullptr;
  LStringTreeNode* parent = nullptr;
  int height = 0;  // 1 for a leaf
};

class LStringTree {
 public:
  LStringTreeNode* root = nullptr;
  int count = 0;

  // Links the node (its key set, links cleared here) and rebalances.
  void Insert(LStringTreeNode* node);
  // The first node with an equal key met from the root, or null.
  LStringTreeNode* Find(const wchar_t* key) const;
  // In key order.
  LStringTreeNode* First() const;
  static LStringTreeNode* Next(LStringTreeNode* node);
};
