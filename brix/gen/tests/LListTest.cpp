/*
 * Checks the linked list templates on nodes whose link field they reach directly: next for Node
 * and Named, link for Entry. The tests build heap nodes, pass the head by reference so that a call
 * can replace it, and compare the resulting order of ids or keys. A node linked into a list is
 * freed by DeleteNodeList, while an unlinked one has to be deleted by its test. Node counts its
 * live instances, which lets a test see leaks and double deletes as a wrong total.
 */
#include "gen/LList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each constructor raises live and the destructor lowers it, so the count is right only if copies
// are counted too. Tests that compare live with a fixed number rely on earlier tests having freed
// their nodes.
struct Node {
  Node* next = nullptr;
  int id = 0;
  double time = 0;
  static int live;
  Node() { live++; }
  Node(int i, double t) : id(i), time(t) { live++; }
  // The copied next still points into the source list, so code that copies a list has to relink
  // each copy.
  Node(const Node& other) : next(other.next), id(other.id), time(other.time) { live++; }
  ~Node() { live--; }
};
int Node::live = 0;

// A layout whose link is not the first field.
struct Entry {
  int key = 0;
  int value = 0;
  Entry* link = nullptr;
};

std::vector<int> Ids(const Node* head) {
  std::vector<int> ids;
  for (; head; head = head->next) ids.push_back(head->id);
  return ids;
}

// Keeps the order of ids, and gives each node a time equal to its id. The caller owns the nodes
// and must pass the head to DeleteNodeList.
Node* Build(std::initializer_list<int> ids) {
  Node* head = nullptr;
  for (int id : ids) AppendListNode(new Node(id, id), head);
  return head;
}

TEST(LList, AppendCountAndDelete) {
  Node* head = nullptr;
  Node* a = new Node(1, 0);
  EXPECT_EQ(AppendListNode(a, head), nullptr);  // became the head
  EXPECT_EQ(AppendListNode(new Node(2, 0), head), a);
  EXPECT_EQ(CountListNodes(head), 2);
  Node* other = Build({3, 4});
  // The nodes move rather than being copied: other becomes null, so the single delete of head
  // below frees all four.
  AppendNodeList(other, head);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Ids(head), (std::vector<int>{1, 2, 3, 4}));
  DeleteNodeList(head);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(Node::live, 0);
}

TEST(LList, InsertBeforeAndAfter) {
  Node* head = Build({1, 2, 3});
  Node* second = head->next;
  // Starting from 1 2 3, this gives 1 10 2 3. Inserting 11 before the head then has to update head
  // itself, giving 11 1 10 2 3.
  InsertListNodeBefore(new Node(10, 0), second, head);
  InsertListNodeBefore(new Node(11, 0), head, head);
  // Lives on the stack and serves only as a position. It must not get linked in, because
  // DeleteNodeList would then delete it.
  Node stranger(99, 0);
  InsertListNodeBefore(new Node(12, 0), &stranger, head);  // not in the list: at the head
  InsertListNodeAfter(new Node(13, 0), second, head);
  // A null position means the front of the list, so 14 ends up before 12.
  InsertListNodeAfter(new Node(14, 0), nullptr, head);
  EXPECT_EQ(Ids(head), (std::vector<int>{14, 12, 11, 1, 10, 2, 13, 3}));
  DeleteNodeList(head);
}

TEST(LList, UnlinkAtCursorAdvancesTheCursor) {
  Node* head = Build({1, 2, 3});
  Node* cursor = head->next;
  // The cursor is passed by reference and moves on to the successor, so a loop can remove nodes
  // without reading the next field of a node it has taken out.
  Node* taken = UnlinkNodeAtCursor(cursor, head);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id, 2);
  EXPECT_EQ(taken->next, nullptr);
  EXPECT_EQ(cursor->id, 3);
  delete taken;
  Node stranger(99, 0);
  Node* outside = &stranger;
  // A node outside the list, like a null cursor, yields null and leaves the list as it was.
  EXPECT_EQ(UnlinkNodeAtCursor(outside, head), nullptr);
  Node* end = nullptr;
  EXPECT_EQ(UnlinkNodeAtCursor(end, head), nullptr);
  cursor = head;
  // The list is 1 3 here. Unlinking the head must also move head to 3, or the delete would leave
  // it dangling.
  delete UnlinkNodeAtCursor(cursor, head);  // the head itself
  EXPECT_EQ(Ids(head), (std::vector<int>{3}));
  DeleteNodeList(head);
}

// Compares instead of returning the difference, since a difference such as 0.5 would become 0 when
// converted to int and make unequal times look equal.
int ByTime(const Node* a, const Node* b) { return a->time > b->time ? 1 : (a->time < b->time ? -1 : 0); }

TEST(LList, OrderedInsertionKeepsEqualKeysInInsertionOrder) {
  Node* head = nullptr;
  const struct {
    int id;
    double time;
  } inserts[] = {{1, 5}, {2, 1}, {3, 5}, {4, 9}, {5, 1}, {6, 0}};
  // An equal time goes behind those already there: 3 (time 5) lands after 1, and 5 (time 1) after
  // 2. Node 6 with time 0 becomes the new head.
  for (const auto& in : inserts) InsertListNodeOrdered(new Node(in.id, in.time), head, ByTime);
  EXPECT_EQ(Ids(head), (std::vector<int>{6, 2, 5, 1, 3, 4}));
  DeleteNodeList(head);
}

TEST(LList, SortByTableOrdersByKey) {
  Node* head = nullptr;
  const double times[] = {3, -1, 2.5, 3, 0, 7, -1};
  for (int i = 0; i < 7; i++) AppendListNode(new Node(i, times[i]), head);
  // The second pair of parentheses keeps the macro from splitting its argument at the commas of
  // the template list.
  EXPECT_TRUE((SortListNodes(head, CompareListNodes<Node, double, &Node::time>)));
  std::vector<double> sorted;
  for (Node* n = head; n; n = n->next) sorted.push_back(n->time);
  EXPECT_EQ(sorted, (std::vector<double>{-1, -1, 0, 2.5, 3, 3, 7}));
  EXPECT_EQ(CountListNodes(head), 7);

  Node* single = Build({1});
  EXPECT_FALSE((SortListNodes(single, CompareListNodes<Node, int, &Node::id>)));
  DeleteNodeList(single);
  DeleteNodeList(head);
}

TEST(LList, KeyComparisonsAnswerZeroForEqualKeys) {
  Node a(5, 2.0), b(5, 2.0), c(6, 3.0);
  Node *pa = &a, *pb = &b, *pc = &c;
  const auto byId = CompareListNodes<Node, int, &Node::id>;
  const auto byTime = CompareListNodes<Node, double, &Node::time>;
  // The comparison takes pointers to node pointers, as a sort over a table of node pointers hands
  // them out.
  EXPECT_EQ(byId(&pa, &pb), 0);
  EXPECT_EQ(byTime(&pa, &pb), 0);
  EXPECT_EQ(byId(&pa, &pc), -1);
  EXPECT_EQ(byTime(&pc, &pa), 1);
}

struct Named {
  Named* next = nullptr;
  std::wstring name;
};

TEST(LList, SortByNameIgnoresCaseAndReportsChanges) {
  Named* head = nullptr;
  for (const wchar_t* n : {L"delta", L"Bravo", L"alpha", L"charlie"}) {
    Named* node = new Named;
    node->name = n;
    AppendListNode(node, head);
  }
  // The returned pointer belongs to the node's own string, so it is valid only while that node
  // lives and its name is unchanged.
  auto name = [](const Named* n) { return n->name.c_str(); };
  EXPECT_TRUE(SortListByNameNoCase(head, name));
  std::vector<std::wstring> names;
  for (Named* n = head; n; n = n->next) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Bravo", L"charlie", L"delta"}));
  // The list is already in order, so the result tells that nothing moved.
  EXPECT_FALSE(SortListByNameNoCase(head, name));
  DeleteNodeList(head);
}

TEST(LList, SetOrAddOnAnotherLinkField) {
  Entry* head = nullptr;
  ASSERT_TRUE((SetOrAddListValue<Entry, &Entry::link>(head, 1, 10)));
  ASSERT_TRUE((SetOrAddListValue<Entry, &Entry::link>(head, 2, 20)));
  // Key 1 exists, so its value changes from 10 to 11 in place and the count stays at 2.
  ASSERT_TRUE((SetOrAddListValue<Entry, &Entry::link>(head, 1, 11)));
  EXPECT_EQ((CountListNodes<Entry, &Entry::link>(head)), 2);
  EXPECT_EQ(head->key, 2);  // new keys go to the head
  EXPECT_EQ(head->link->value, 11);
  DeleteNodeList<Entry, &Entry::link>(head);
  EXPECT_EQ(head, nullptr);
}

TEST(LList, CopyReplacesTheTargetKeepingOrder) {
  Node* source = Build({1, 2, 3});
  Node* target = Build({7, 8});
  ASSERT_TRUE(CopyNodeList(target, source));
  EXPECT_EQ(Ids(target), (std::vector<int>{1, 2, 3}));
  EXPECT_NE(target, source);
  // Three source nodes and three copies; the old target nodes 7 and 8 must be gone, or the count
  // would be 8.
  EXPECT_EQ(Node::live, 6);
  DeleteNodeList(source);
  DeleteNodeList(target);
}

}  // namespace
