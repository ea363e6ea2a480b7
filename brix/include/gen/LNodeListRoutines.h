// Node-list routines of the timeline, the panels and the renderer, over the
// singly linked lists of LList.h. Taking the node at a cursor is
// UnlinkNodeAtCursor there.
#pragma once

#include "gen/LList.h"
#include "gen/LStringArray.h"

// UnlinkNodeAtCursor for nodes that reach their successor through a link
// record they point to (Node::*Record, whose Link member is the successor).
// Null when the cursor is empty or its node is not in the list.
template <typename Node, typename Record, Record* Node::*RecordOf, Node* Record::*Link>
Node* TakeCursorNodeIndirect(Node*& cursor, Node*& head) {
  if (!cursor) return nullptr;
  Node** slot = &head;
  while (*slot && *slot != cursor) slot = &((*slot)->*RecordOf->*Link);
  if (!*slot) return nullptr;
  Node* node = cursor;
  cursor = node->*RecordOf->*Link;
  *slot = cursor;
  node->*RecordOf->*Link = nullptr;
  return node;
}

// Moves the whole source chain into the target list and answers the source,
// now empty. An empty source changes nothing; an empty target takes the
// chain. Otherwise the chain goes after the node whose successor is the
// anchor (before set) or after the anchor itself (before clear); when there
// is no such node (the anchor is not in the list, or is the first node with
// before set) it goes to the front, except that before set with no anchor
// appends it at the end.
template <typename Node, Node* Node::*Link = &Node::next>
Node*& SpliceNodeList(LNodePtr<Node> anchor, Node*& target, Node*& source, bool before) {
  if (!source) return source;
  Node* last = source;
  while (last->*Link) last = last->*Link;
  Node** slot = &target;
  if (target) {
    if (before && !anchor) {
      while (*slot) slot = &((*slot)->*Link);
    } else {
      Node* at = nullptr;
      for (Node* node = target; node && !at; node = node->*Link)
        if (before ? node->*Link == anchor : node == anchor) at = node;
      if (at) slot = &(at->*Link);
    }
  }
  last->*Link = *slot;
  *slot = source;
  source = nullptr;
  return source;
}

// Sorts by the float key member, ascending, through SortListNodes. Equal
// keys keep no defined order; they compare as equal all the same, since a
// quicksort given an order that is not consistent may misplace or lose
// nodes. False (list unchanged) for fewer than two nodes.
template <typename Node, float Node::*Key, Node* Node::*Link = &Node::next>
bool SortFloatKeyList(Node*& head) {
  return SortListNodes<Node, Link>(head, CompareListNodes<Node, float, Key>);
}

// Holders whose deleting destructor frees what they hold: a node list
// (every node deleted) and one heap block (malloc'd).
template <typename Node, Node* Node::*Link = &Node::next>
class LNodeListHolder {
 public:
  LNodeListHolder() = default;
  virtual ~LNodeListHolder() { DeleteNodeList<Node, Link>(head); }
  LNodeListHolder(const LNodeListHolder&) = delete;
  LNodeListHolder& operator=(const LNodeListHolder&) = delete;

  Node* head = nullptr;
};

class LHeapBlockHolder {
 public:
  explicit LHeapBlockHolder(void* block = nullptr) : block(block) {}
  virtual ~LHeapBlockHolder() { std::free(block); }
  LHeapBlockHolder(const LHeapBlockHolder&) = delete;
  LHeapBlockHolder& operator=(const LHeapBlockHolder&) = delete;

  void* block;
};

// The main window's lists: a node list and the strings beside it.
template <typename Node>
struct LMainWindowLists {
  Node* nodes = nullptr;
  LStringArray strings;
};
// Deletes every node, then frees every string.
template <typename Node, Node* Node::*Link = &Node::next>
void FreeMainWindowLists(LMainWindowLists<Node>* record) {
  DeleteNodeList<Node, Link>(record->nodes);
  record->strings.Clear();
}
