/*
 * Checks templates for singly linked lists: splicing one chain into another, sorting by a float
 * key, unlinking a node whose successor sits in a separate record, and holders that free their
 * nodes. The lists are small and hand-made, and results are compared by ids, keys or node
 * addresses. The splice cases share one static pool, so the chains are linked afresh for each
 * case.
 */
#include "gen/LNodeListRoutines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SpliceNode {
  SpliceNode* next = nullptr;
  int id = 0;
  float key = 0;
};

// A node's id is its index here, so ids must stay below 16 and may not appear twice in a case.
// Nodes 5 and 9 serve as anchors that belong to neither chain.
SpliceNode pool[16];

// Builds a list from the pool: ids 1..9 are the target's, 11.. the source's.
SpliceNode* Chain(std::initializer_list<int> ids) {
  SpliceNode* head = nullptr;
  SpliceNode** slot = &head;
  for (int id : ids) {
    SpliceNode* n = &pool[id];
    n->id = id;
    // Nodes are reused from case to case; without this the last one could still point into an
    // earlier list.
    n->next = nullptr;
    *slot = n;
    // The slot is the link to fill next, first the head and then a node's next field, so the first
    // node needs no special case and an empty list gives null.
    slot = &n->next;
  }
  return head;
}

std::string Ids(const SpliceNode* head) {
  std::string s;
  for (; head; head = head->next) s += (s.empty() ? "" : " ") + std::to_string(head->id);
  return s;
}

TEST(NodeListRoutines, SpliceNodeList) {
  struct Case {
    std::initializer_list<int> target;
    std::initializer_list<int> source;
    int anchor;  // 0: none; else the pool node
    bool before;
    const char* expected;
    const char* what;
  };
  const Case cases[] = {
      {{1, 2, 3}, {11, 12}, 2, false, "1 2 11 12 3", "after the anchor"},
      {{1, 2, 3}, {11, 12}, 2, true, "1 11 12 2 3", "before the anchor"},
      {{1, 2, 3}, {11, 12}, 3, false, "1 2 3 11 12", "after the last node"},
      {{1, 2, 3}, {11, 12}, 1, true, "11 12 1 2 3", "before the first node: the front"},
      {{1, 2, 3}, {11, 12}, 0, true, "1 2 3 11 12", "before nothing: the end"},
      {{1, 2, 3}, {11, 12}, 0, false, "11 12 1 2 3", "after nothing: the front"},
      {{1, 2, 3}, {11, 12}, 9, false, "11 12 1 2 3", "anchor not in the list: the front"},
      {{1, 2, 3}, {11, 12}, 9, true, "11 12 1 2 3", "anchor not in the list, before: the front"},
      {{}, {11, 12}, 0, true, "11 12", "empty target takes the chain"},
      {{}, {11}, 5, false, "11", "empty target, stray anchor"},
      {{1, 2}, {}, 1, false, "1 2", "empty source changes nothing"},
  };
  for (const Case& c : cases) {
    SpliceNode* target = Chain(c.target);
    SpliceNode* source = Chain(c.source);
    SpliceNode* anchor = c.anchor ? &pool[c.anchor] : nullptr;
    SpliceNode*& answered = SpliceNodeList(anchor, target, source, c.before);
    // Addresses are compared: the answer must be the caller's own source variable, not a copy. It
    // ends null because its nodes now belong to the target.
    EXPECT_EQ(&answered, &source) << c.what;
    EXPECT_EQ(source, nullptr) << c.what;
    EXPECT_EQ(Ids(target), c.expected) << c.what;
  }
}

TEST(NodeListRoutines, SortFloatKeyList) {
  std::vector<SpliceNode> nodes(6);
  const float keys[] = {3.5f, -1.0f, 2.0f, 2.0f, 0.0f, 100.0f};
  SpliceNode* head = nullptr;
  // Linking from the last index to the first puts the nodes in the order of the keys array.
  for (int i = 5; i >= 0; --i) {
    nodes[i].id = i;
    nodes[i].key = keys[i];
    nodes[i].next = head;
    head = &nodes[i];
  }
  ASSERT_TRUE((SortFloatKeyList<SpliceNode, &SpliceNode::key>(head)));
  std::vector<float> sorted;
  for (SpliceNode* n = head; n; n = n->next) sorted.push_back(n->key);
  // Only keys are compared, so the order of the two nodes with 2.0 is left open.
  EXPECT_EQ(sorted, (std::vector<float>{-1.0f, 0.0f, 2.0f, 2.0f, 3.5f, 100.0f}));

  // One node: false, the list as it was.
  SpliceNode one;
  one.key = 7;
  SpliceNode* single = &one;
  EXPECT_FALSE((SortFloatKeyList<SpliceNode, &SpliceNode::key>(single)));
  EXPECT_EQ(single, &one);
  EXPECT_EQ(one.next, nullptr);
  SpliceNode* none = nullptr;
  EXPECT_FALSE((SortFloatKeyList<SpliceNode, &SpliceNode::key>(none)));
}

// Nodes reaching their successor through a link record.
struct LinkRecord;
struct IndirectNode {
  LinkRecord* record;
  int id;
};
struct LinkRecord {
  IndirectNode* successor = nullptr;
};

TEST(NodeListRoutines, TakeCursorNodeIndirect) {
  LinkRecord records[3];
  IndirectNode nodes[3] = {{&records[0], 0}, {&records[1], 1}, {&records[2], 2}};
  records[0].successor = &nodes[1];
  records[1].successor = &nodes[2];
  IndirectNode* head = &nodes[0];
  // The head is captured by reference because taking the first node has to move it.
  auto take = [&](IndirectNode*& cursor) {
    return TakeCursorNodeIndirect<IndirectNode, LinkRecord, &IndirectNode::record, &LinkRecord::successor>(cursor,
                                                                                                           head);
  };

  IndirectNode* cursor = &nodes[1];
  EXPECT_EQ(take(cursor), &nodes[1]);  // from the middle
  EXPECT_EQ(cursor, &nodes[2]);
  // The list was 0, 1, 2. Taking node 1 makes record 0 lead to node 2, clears the taken node's own
  // link and moves the cursor to the node that followed.
  EXPECT_EQ(records[0].successor, &nodes[2]);
  EXPECT_EQ(records[1].successor, nullptr);

  cursor = &nodes[0];
  EXPECT_EQ(take(cursor), &nodes[0]);  // the head moves on
  EXPECT_EQ(head, &nodes[2]);
  EXPECT_EQ(cursor, &nodes[2]);

  IndirectNode* stray = &nodes[1];  // no longer in the list
  // A node that is not found gives null and leaves the cursor as it was, unlike a successful take,
  // which moves it on.
  EXPECT_EQ(take(stray), nullptr);
  EXPECT_EQ(stray, &nodes[1]);
  IndirectNode* empty = nullptr;
  EXPECT_EQ(take(empty), nullptr);

  EXPECT_EQ(take(cursor), &nodes[2]);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(cursor, nullptr);
}

// The count goes up in the constructor and down in the destructor, so zero means that as many
// nodes were deleted as were made.
struct CountedNode {
  static int live;
  CountedNode* next = nullptr;
  CountedNode() { live++; }
  ~CountedNode() { live--; }
};
int CountedNode::live = 0;

TEST(NodeListRoutines, HoldersFreeWhatTheyHold) {
  {
    LNodeListHolder<CountedNode> holder;
    for (int i = 0; i < 3; ++i) AppendListNode(new CountedNode, holder.head);
    EXPECT_EQ(CountedNode::live, 3);
  }
  EXPECT_EQ(CountedNode::live, 0);
  // Here the lists object outlives the call, so besides freeing the nodes FreeMainWindowLists must
  // leave a null head and an empty string list behind.
  LMainWindowLists<CountedNode> lists;
  AppendListNode(new CountedNode, lists.nodes);
  AppendListNode(new CountedNode, lists.nodes);
  ASSERT_TRUE(lists.strings.Add(L"recent.apj"));
  FreeMainWindowLists(&lists);
  EXPECT_EQ(CountedNode::live, 0);
  EXPECT_EQ(lists.nodes, nullptr);
  EXPECT_EQ(lists.strings.count, 0);
  // Deleted through the base of a heap block holder; the guarded heap reports a leak.
  auto* block = new LHeapBlockHolder(std::malloc(64));
  delete block;
}

}  // namespace
