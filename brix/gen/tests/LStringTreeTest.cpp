#include "gen/LStringTree.h"

#include "gen/LString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Item : LStringTreeNode {
  std::wstring name;
};

int Depth(const LStringTreeNode* node) {
  if (!node) return 0;
  const int l = Depth(node->left), r = Depth(node->right);
  return 1 + (l > r ? l : r);
}

// Every link agrees with its parent, heights are exact and keys are in order.
void CheckShape(const LStringTreeNode* node, const LStringTreeNode* parent) {
  if (!node) return;
  ASSERT_EQ(node->parent, parent);
  ASSERT_EQ(node->height, Depth(node));
  if (node->left) {
    ASSERT_LT(CompareWideStrings(node->left->key, node->key), 0);
  }
  if (node->right) {
    ASSERT_GE(CompareWideStrings(node->right->key, node->key), 0);
  }
  CheckShape(node->left, node);
  CheckShape(node->right, node);
}

TEST(LStringTree, SortedInsertionsAreRebuiltShallow) {
  const int n = 1000;
  std::vector<Item> items(n);
  LStringTree tree;
  for (int i = 0; i < n; i++) {
    wchar_t key[16];
    swprintf(key, 16, L"k%05d", i);
    items[i].name = key;
    items[i].key = items[i].name.c_str();
    tree.Insert(&items[i]);
  }
  ASSERT_NO_FATAL_FAILURE(CheckShape(tree.root, nullptr));
  EXPECT_EQ(tree.count, n);
  // Without rebuilding, keys in order would make a chain of depth 1000.
  EXPECT_LE(tree.root->height, 16);
  int visited = 0;
  const wchar_t* previous = L"";
  for (LStringTreeNode* node = tree.First(); node; node = LStringTree::Next(node)) {
    EXPECT_LE(CompareWideStrings(previous, node->key), 0);
    previous = node->key;
    visited++;
  }
  EXPECT_EQ(visited, n);
  EXPECT_EQ(tree.Find(L"k00500"), &items[500]);
  EXPECT_EQ(tree.Find(L"k5"), nullptr);
}

TEST(LStringTree, OrdinalOrderAndEqualKeys) {
  Item a, b, c, d;
  a.key = L"b";
  b.key = L"B";  // 'B' (66) sorts before 'b' (98)
  c.key = L"\u00e9";  // above every ASCII unit
  d.key = L"b";  // equal keys go right of the first
  LStringTree tree;
  for (Item* item : {&a, &b, &c, &d}) tree.Insert(item);
  std::vector<const LStringTreeNode*> order;
  for (LStringTreeNode* node = tree.First(); node; node = LStringTree::Next(node)) order.push_back(node);
  EXPECT_EQ(order, (std::vector<const LStringTreeNode*>{&b, &a, &d, &c}));
  EXPECT_EQ(tree.Find(L"b"), &a);
}

}  // namespace
