// Singly linked lists whose link is a field of the node. A list is a pointer
// to its first node and ends with a null link; lists own their nodes, which
// are allocated with new. Every helper takes the link field as a template
// argument (default: a member named `next`), so one helper serves every node
// layout; a node type whose members need freeing frees them in its
// destructor, and polymorphic nodes are deleted through their virtual
// destructor.
#pragma once

#include "gen/LMemory.h"

#include <cstdlib>
#include <cwchar>

// Node parameters other than the head are not used to deduce the node type,
// so that null can be passed for them.
template <typename T>
struct LListNodeOf {
  using type = T;
};
template <typename T>
using LNodePtr = typename LListNodeOf<T>::type*;
template <typename T>
using LConstNodePtr = const typename LListNodeOf<T>::type*;

// Deletes every node and leaves the head null.
template <typename Node, Node* Node::*Link = &Node::next>
void DeleteNodeList(Node*& head) {
  while (head) {
    Node* node = head;
    head = node->*Link;
    delete node;
  }
}

template <typename Node, Node* Node::*Link = &Node::next>
int CountListNodes(const Node* head) {
  int n = 0;
  for (; head; head = head->*Link) n++;
  return n;
}

// Links the node at the tail (its own link is cleared). Returns the previous
// tail, or null when the node became the head.
template <typename Node, Node* Node::*Link = &Node::next>
Node* AppendListNode(LNodePtr<Node> node, Node*& head) {
  node->*Link = nullptr;
  if (!head) {
    head = node;
    return nullptr;
  }
  Node* tail = head;
  while (tail->*Link) tail = tail->*Link;
  tail->*Link = node;
  return tail;
}

// Appends the whole source list to the target list and empties the source.
template <typename Node, Node* Node::*Link = &Node::next>
void AppendNodeList(Node*& source, Node*& target) {
  if (!source) return;
  if (!target) {
    target = source;
  } else {
    Node* tail = target;
    while (tail->*Link) tail = tail->*Link;
    tail->*Link = source;
  }
  source = nullptr;
}

// Links the node before `before`; at the head when `before` is the head,
// null or not in the list.
template <typename Node, Node* Node::*Link = &Node::next>
void InsertListNodeBefore(LNodePtr<Node> node, LNodePtr<Node> before, Node*& head) {
  Node** slot = &head;
  while (before && *slot && *slot != before) slot = &((*slot)->*Link);
  if (!before || !*slot) slot = &head;
  node->*Link = *slot;
  *slot = node;
}

// Links the node after `after`; at the head when `after` is null.
template <typename Node, Node* Node::*Link = &Node::next>
void InsertListNodeAfter(LNodePtr<Node> node, LNodePtr<Node> after, Node*& head) {
  Node*& slot = after ? after->*Link : head;
  node->*Link = slot;
  slot = node;
}

// Takes the node at the cursor out of the list and advances the cursor to
// the node that followed it. Null when the cursor is at the end or its node
// is not in the list (the cursor is then left alone).
template <typename Node, Node* Node::*Link = &Node::next>
Node* UnlinkNodeAtCursor(Node*& cursor, Node*& head) {
  if (!cursor) return nullptr;
  Node** slot = &head;
  while (*slot && *slot != cursor) slot = &((*slot)->*Link);
  if (!*slot) return nullptr;
  Node* node = cursor;
  cursor = node->*Link;
  *slot = cursor;
  node->*Link = nullptr;
  return node;
}

// Links the node after the last node that does not compare greater than it,
// so equal nodes keep their insertion order. compare(a, b) answers < 0, 0 or
// > 0.
template <typename Node, Node* Node::*Link = &Node::next, typename Compare>
void InsertListNodeOrdered(LNodePtr<Node> node, Node*& head, Compare compare) {
  Node** slot = &head;
  while (*slot && compare(*slot, node) <= 0) slot = &((*slot)->*Link);
  node->*Link = *slot;
  *slot = node;
}

// Comparisons for SortListNodes by a numeric member: 1 when the first is
// greater, -1 when it is smaller, 0 when they are equal (a quicksort needs
// a consistent order).
template <typename Node, typename Key, Key Node::*Field>
int CompareListNodes(const void* a, const void* b) {
  const Key& x = (*static_cast<Node* const*>(a))->*Field;
  const Key& y = (*static_cast<Node* const*>(b))->*Field;
  return x > y ? 1 : (x < y ? -1 : 0);
}

// Sorts a list with the C library's quicksort: compare receives pointers to
// two node pointers (see CompareListNodes). True when the list had two or
// more nodes and was sorted; false (list unchanged) for shorter lists or
// when the pointer table cannot be allocated.
template <typename Node, Node* Node::*Link = &Node::next>
bool SortListNodes(Node*& head, int (*compare)(const void*, const void*)) {
  const int n = CountListNodes<Node, Link>(head);
  if (n < 2) return false;
  Node** table = static_cast<Node**>(AllocGuarded(size_t(n), sizeof(Node*)));
  if (!table) return false;
  int i = 0;
  for (Node* node = head; node; node = node->*Link) table[i++] = node;
  qsort(table, size_t(n), sizeof(Node*), compare);
  for (i = 0; i + 1 < n; i++) table[i]->*Link = table[i + 1];
  table[n - 1]->*Link = nullptr;
  head = table[0];
  free(table);
  return true;
}

// Orders a list by a name compared without case (the C library's wide
// comparison) with repeated neighbour swaps; name(node) gives the text.
// True when anything moved.
template <typename Node, Node* Node::*Link = &Node::next, typename GetName>
bool SortListByNameNoCase(Node*& head, GetName name) {
  bool changed = false;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (Node** slot = &head; *slot && (*slot)->*Link; slot = &((*slot)->*Link)) {
      Node* a = *slot;
      Node* b = a->*Link;
      if (_wcsicmp(name(a), name(b)) > 0) {
        a->*Link = b->*Link;
        b->*Link = a;
        *slot = b;
        swapped = changed = true;
      }
    }
  }
  return changed;
}

// In a list of nodes with `key` and `value` members: sets the value of the
// node with an equal key, or adds a new node at the head. False when the new
// node cannot be allocated.
template <typename Node, Node* Node::*Link = &Node::next, typename Key, typename Value>
bool SetOrAddListValue(Node*& head, const Key& key, const Value& value) {
  for (Node* node = head; node; node = node->*Link)
    if (node->key == key) {
      node->value = value;
      return true;
    }
  Node* node = new Node();
  if (!node) return false;
  node->key = key;
  node->value = value;
  node->*Link = head;
  head = node;
  return true;
}

// Replaces the target list by copies of the source list's nodes (copy
// construction), keeping the order. On a failed allocation the target is
// left empty and the answer is false.
template <typename Node, Node* Node::*Link = &Node::next>
bool CopyNodeList(Node*& target, LConstNodePtr<Node> source) {
  if (source == target) return true;
  DeleteNodeList<Node, Link>(target);
  Node** slot = &target;
  for (; source; source = source->*Link) {
    Node* copy = new Node(*source);
    if (!copy) {
      DeleteNodeList<Node, Link>(target);
      return false;
    }
    copy->*Link = nullptr;
    *slot = copy;
    slot = &(copy->*Link);
  }
  return true;
}
