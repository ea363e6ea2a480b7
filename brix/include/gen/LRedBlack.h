// Red-black insertion for any node layout with `left`, `right`, `parent`
// and a one-byte `colour` (1 red, 0 black). Keys smaller than a node's key
// go into its left subtree, keys greater or equal into its right subtree,
// so equal keys inserted later go right. The root is black and has no
// parent.
#pragma once

#include <cstdint>

constexpr uint8_t L_RB_BLACK = 0;
constexpr uint8_t L_RB_RED = 1;

template <typename Node>
void RedBlackRotateLeft(Node*& root, Node* x) {
  Node* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

template <typename Node>
void RedBlackRotateRight(Node*& root, Node* x) {
  Node* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    root = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  x->parent = y;
}

// Restores the red-black rules after a red node was linked as a leaf.
template <typename Node>
void RedBlackRebalance(Node*& root, Node* node) {
  while (node->parent && node->parent->colour == L_RB_RED) {
    Node* parent = node->parent;
    Node* grand = parent->parent;
    if (!grand) break;
    const bool parentIsLeft = parent == grand->left;
    Node* uncle = parentIsLeft ? grand->right : grand->left;
    if (uncle && uncle->colour == L_RB_RED) {
      parent->colour = uncle->colour = L_RB_BLACK;
      grand->colour = L_RB_RED;
      node = grand;
      continue;
    }
    if (parentIsLeft) {
      if (node == parent->right) {
        RedBlackRotateLeft(root, parent);
        parent = node;
      }
      RedBlackRotateRight(root, grand);
    } else {
      if (node == parent->left) {
        RedBlackRotateRight(root, parent);
        parent = node;
      }
      RedBlackRotateLeft(root, grand);
    }
    parent->colour = L_RB_BLACK;
    grand->colour = L_RB_RED;
    break;
  }
  root->colour = L_RB_BLACK;
  root->parent = nullptr;
}

// Links a prepared node (children null) as a red leaf in key order and
// rebalances. compare(a, b) answers < 0, 0 or > 0 for the nodes' keys.
template <typename Node, typename Compare>
void RedBlackInsert(Node*& root, Node* node, Compare compare) {
  node->left = node->right = nullptr;
  node->colour = L_RB_RED;
  Node* parent = nullptr;
  Node** slot = &root;
  while (*slot) {
    parent = *slot;
    slot = compare(node, parent) < 0 ? &parent->left : &parent->right;
  }
  node->parent = parent;
  *slot = node;
  RedBlackRebalance(root, node);
}

// In-order walk helpers for the same layouts.
template <typename Node>
Node* TreeFirst(Node* root) {
  if (!root) return nullptr;
  while (root->left) root = root->left;
  return root;
}

template <typename Node>
Node* TreeNext(Node* node) {
  if (node->right) return TreeFirst(node->right);
  while (node->parent && node == node->parent->right) node = node->parent;
  return node->parent;
}
