/*
 * Checks a set of small helpers that mostly have nothing to do with each other: byte storage,
 * record ordering, fixed-size text fields, Base64, two kinds of tree, geometry, a one-time
 * question and a drive-opening thread. Each test builds its own data and shares none with the
 * others. Several put known bytes around or into the memory a routine writes, to show where it
 * stops. The first-prompt check is different in that its state lives outside the test, so its
 * order of calls matters.
 */
#include "gen/LBase64.h"
#include "gen/LDataRoutines.h"
#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(LByteBuffer, AppendFillsOnlyTheRoomAndSetCapacityKeepsThePrefix) {
  LByteBuffer buffer;
  ASSERT_TRUE(buffer.SetCapacity(6));
  EXPECT_EQ(buffer.Append("ab", 2), 2u);
  EXPECT_EQ(buffer.Append("0123456789", 10), 4u);  // 4 bytes of room
  EXPECT_EQ(buffer.Append("x", 1), 0u);            // full
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), "ab0123");
  // Shrinking below the used length lowers the length as well, so it never exceeds the capacity.
  ASSERT_TRUE(buffer.SetCapacity(3));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), "ab0");
  // A capacity of zero is a successful request that leaves no memory behind, not a failure.
  ASSERT_TRUE(buffer.SetCapacity(0));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0u);
  // Twice 0x80000000 is 0x100000000, which is 0 in 32 bits; without the check, a huge request
  // would turn into a tiny allocation.
  EXPECT_EQ(AllocWideBuffer(0x80000000u), nullptr);  // 2n overflows 32 bits
}

// Records as the list sorts hand them over: next link, then the name inline.
struct WideRecord {
  // The comparers fit qsort and so see untyped pointers. They find the name by its place behind
  // the link, so these fields must keep their order.
  WideRecord* next;
  wchar_t name[8];
};
struct NarrowRecord {
  NarrowRecord* next;
  char name[8];
};

TEST(CompareRecordNames, OrdinalAndConsistentForEqualNames) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int order;
  } cases[] = {
      {L"abc", L"abc", 0}, {L"abc", L"abd", -1}, {L"b", L"a", 1},           {L"ab", L"abc", -1},
      {L"Z", L"a", -1},    {L"\u00e9", L"z", 1}, {L"\uffff", L"\u0100", 1}, {L"", L"", 0},
  };
  for (const Case& c : cases) {
    WideRecord x{nullptr, {}}, y{nullptr, {}};
    wcscpy(x.name, c.a);
    wcscpy(y.name, c.b);
    // A comparer receives addresses of array elements, and the elements are themselves record
    // pointers, hence the double indirection.
    WideRecord *px = &x, *py = &y;
    EXPECT_EQ(CompareRecordNamesW(&px, &py), c.order) << "wide " << c.order;
    // Swapping the arguments must flip the sign; a comparer that broke this could make qsort
    // misorder records.
    EXPECT_EQ(CompareRecordNamesW(&py, &px), -c.order);
    NarrowRecord nx{nullptr, {}}, ny{nullptr, {}};
    for (int i = 0; c.a[i]; i++) nx.name[i] = char(c.a[i] & 0xff);
    for (int i = 0; c.b[i]; i++) ny.name[i] = char(c.b[i] & 0xff);
    NarrowRecord *pnx = &nx, *pny = &ny;
    const int narrow = CompareRecordNamesA(&pnx, &pny);
    const int expected = strcmp(nx.name, ny.name) == 0 ? 0 : (std::string(nx.name) < std::string(ny.name) ? -1 : 1);
    EXPECT_EQ(narrow, expected) << nx.name << " / " << ny.name;
  }
  // qsort with many equal names keeps every record.
  std::vector<NarrowRecord> records(40, NarrowRecord{nullptr, {}});
  std::vector<NarrowRecord*> order;
  for (size_t i = 0; i < records.size(); i++) {
    // Forty records share three names, giving 14, 13 and 13 equal ones.
    records[i].name[0] = char('a' + i % 3);
    order.push_back(&records[i]);
  }
  qsort(order.data(), order.size(), sizeof(order[0]), CompareRecordNamesA);
  for (size_t i = 1; i < order.size(); i++) EXPECT_LE(order[i - 1]->name[0], order[i]->name[0]);
  std::vector<NarrowRecord*> sorted(order);
  // Sorting the pointers by address brings back the storage order, so a record that was lost or
  // doubled shows up as a mismatch.
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < records.size(); i++) EXPECT_EQ(sorted[i], &records[i]);
}

TEST(DString, FieldsHoldIdCharactersAndLengthWithinTheirBytes) {
  // A guard byte past each field must stay untouched.
  struct Guarded {
    uint8_t field[128];
    uint8_t guard[4];
  };
  Guarded g;
  std::memset(&g, 0xcc, sizeof g);
  SetDString16(g.field, L"AB");
  // The id 16 stands before two-byte units stored high byte first. The field's last byte counts
  // the id and the text: 1 + 2 * 2 = 5.
  const uint8_t ab[] = {16, 0x00, 0x41, 0x00, 0x42, 0};
  EXPECT_EQ(std::memcmp(g.field, ab, sizeof ab), 0);
  EXPECT_EQ(g.field[127], 5);

  // Longest texts: 63 units long, 15 short; 126 bytes long, 30 short.
  std::wstring wide(200, L'\u20ac');
  std::string narrow(200, 'x');
  // Between the id and the length byte there are 126 bytes, room for 63 units. The last one,
  // 0x20ac, lands in bytes 125 and 126, and the length is 1 + 126 = 127.
  SetDString16(g.field, wide.c_str());
  EXPECT_EQ(g.field[0], 16);
  EXPECT_EQ(g.field[125], 0x20);
  EXPECT_EQ(g.field[126], 0xac);
  EXPECT_EQ(g.field[127], 127);
  SetDString8(g.field, narrow.c_str());
  EXPECT_EQ(g.field[0], 8);
  EXPECT_EQ(g.field[126], 'x');
  EXPECT_EQ(g.field[127], 127);
  for (uint8_t b : g.guard) EXPECT_EQ(b, 0xcc);

  struct GuardedShort {
    uint8_t field[32];
    uint8_t guard[4];
  } s;
  std::memset(&s, 0xcc, sizeof s);
  // The 32-byte field follows the same layout: 15 units fill bytes 1 to 30, and the length is 31.
  SetShortDString16(s.field, wide.c_str());
  EXPECT_EQ(s.field[0], 16);
  EXPECT_EQ(s.field[29], 0x20);
  EXPECT_EQ(s.field[30], 0xac);
  EXPECT_EQ(s.field[31], 31);
  for (uint8_t b : s.guard) EXPECT_EQ(b, 0xcc);
  // An empty text clears the characters and keeps the id and the length.
  SetShortDString16(s.field, L"");
  EXPECT_EQ(s.field[0], 16);
  EXPECT_EQ(s.field[31], 31);
  for (int i = 1; i < 31; i++) EXPECT_EQ(s.field[i], 0) << i;
  // With true the text is stored in single bytes under the id 8, so the length is 1 + 6 = 7.
  SetShortDString(s.field, true, L"DISC_1");
  EXPECT_EQ(s.field[0], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.field + 1)), "DISC_1");
  EXPECT_EQ(s.field[31], 7);
  // Of the 40 letters 30 fit, which fills the field up to the length byte.
  SetShortDString(s.field, true, std::wstring(40, L'y').c_str());
  EXPECT_EQ(s.field[30], 'y');
  EXPECT_EQ(s.field[31], 31);
  for (uint8_t b : s.guard) EXPECT_EQ(b, 0xcc);
}

TEST(EncodeBase64, AppendsToTheSinkWithLinesAndPadding) {
  struct Case {
    size_t length;
    int flags;
    std::string expected;  // for bytes 0, 1, 2, ... of the length
  } cases[] = {
      // The texts are what coreutils' `base64 -w 76` prints for those bytes,
      // with its LF line ends as CR LF and its closing LF dropped: a line
      // break follows only a full 76-character line (57 bytes), never the
      // short last line.
      {0, 0, ""},
      {4, 0, "AAECAw=="},
      {4, L_BASE64_NO_PADDING, "AAECAw"},
      {57, 0, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"},
      {58, 0, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\nOQ=="},
      {58, L_BASE64_NO_LINE_BREAKS, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OQ=="},
  };
  // A full line is 57 / 3 * 4 = 76 characters. The 58th byte has the value 57 (0x39), which alone
  // encodes to "OQ==".
  for (const Case& c : cases) {
    // The extra byte keeps the vector from being empty at length 0. It also continues the count,
    // so an encoder that read too far would show it in the text.
    std::vector<uint8_t> bytes(c.length + 1);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i);
    LStringA text;
    text.Assign("pre:");
    LTextSinkA sink{&text};
    ASSERT_TRUE(EncodeBase64(bytes.data(), c.length, &sink, c.flags));
    sink.Close();
    EXPECT_EQ(std::string(text.buffer, text.length), "pre:" + c.expected) << c.length << "/" << c.flags;
  }
}

TEST(LNameTree, NextFindAndDeleteWalkInOrdinalOrder) {
  // A local class cannot use the function's ordinary variables, so the counter is static.
  static int deleted = 0;
  struct Payload : LNameTreePayload {
    ~Payload() override { deleted++; }
  };
  // m at the root; d (children a, g) to its left, t (right child z) to its
  // right.
  const wchar_t* names[] = {L"m", L"d", L"t", L"a", L"g", L"z"};
  LNameTree* root = nullptr;
  for (const wchar_t* name : names) {
    LNameTree* node = new LNameTree;
    node->name = name;
    node->payload = new Payload;
    // The slot is the link to be filled, which makes the root no special case. The parent is
    // remembered on the way down because Next needs it to climb back up.
    LNameTree** slot = &root;
    LNameTree* parent = nullptr;
    while (*slot) {
      parent = *slot;
      slot = wcscmp(name, parent->name) > 0 ? &parent->right : &parent->left;
    }
    node->parent = parent;
    *slot = node;
  }
  std::wstring walk;
  LNameTree* first = root;
  while (first->left) first = first->left;
  // Starting from the leftmost node, Next must also climb: g has no right child and is itself a
  // right child, so the walk goes up past d to m.
  for (LNameTree* n = first; n; n = LNameTree::Next(n)) walk += n->name;
  EXPECT_EQ(walk, L"adgmtz");
  EXPECT_EQ(LNameTree::Next(nullptr), nullptr);
  for (const wchar_t* name : names) ASSERT_NE(LNameTree::Find(&root, name), nullptr) << name;
  EXPECT_EQ(LNameTree::Find(&root, L"g")->name, std::wstring(L"g"));
  EXPECT_EQ(LNameTree::Find(&root, L"h"), nullptr);
  // Matching is by exact case, so the capital letter is not found although "m" is the root.
  EXPECT_EQ(LNameTree::Find(&root, L"M"), nullptr);
  // One call on the root releases the whole tree, payloads included; the count shows that all six
  // payload destructors ran.
  LNameTree::DeleteNodes(root);
  EXPECT_EQ(deleted, 6);
}

TEST(LHeightTree, InsertLinksByKeyAndRaisesAncestors) {
  // Sorted keys inserted middle first come out balanced; an equal key goes
  // down the second link.
  const wchar_t* keys[] = {L"d", L"b", L"f", L"a", L"c", L"e", L"g", L"d"};
  // The nodes live on the stack: the tree links the caller's nodes and must not free them.
  LHeightTreeNode nodes[8];
  LHeightTree tree;
  int32_t heights[8];
  for (int i = 0; i < 8; i++) {
    nodes[i].key = keys[i];
    heights[i] = LHeightTree::Insert(nullptr, &nodes[i], &tree);
  }
  EXPECT_EQ(tree.root, &nodes[0]);
  EXPECT_EQ(nodes[0].before, &nodes[1]);
  EXPECT_EQ(nodes[0].after, &nodes[2]);
  EXPECT_EQ(nodes[1].before, &nodes[3]);
  EXPECT_EQ(nodes[2].after, &nodes[6]);
  // At the root the equal key goes to the before side. It is then greater than "b" and "c", so it
  // becomes the after link of "c".
  EXPECT_EQ(nodes[4].after, &nodes[7]);  // the second "d" under "c"
  EXPECT_EQ(nodes[7].parent, &nodes[4]);
  // What each insert answers: the height where the raising stopped.
  const int32_t expectedHeights[8] = {1, 2, 1, 3, 1, 2, 1, 4};
  // The last insert raises "c" to 1, "b" to 2 and "d" to 3, so it answers 4. The fifth finds "b"
  // already at 1 and stops there, answering 1.
  for (int i = 0; i < 8; i++) EXPECT_EQ(heights[i], expectedHeights[i]) << i;
  // A leaf has height 0, and the root's 3 is the path through "b" and "c" to the second "d".
  const int32_t nodeHeights[8] = {3, 2, 1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(nodes[i].height, nodeHeights[i]) << i;
  EXPECT_EQ(tree.count, 8u);
}

TEST(Routines, RatioRotationAndTheAnimationPrompt) {
  // A zero denominator gives DBL_MAX, even for 0 / 0. INT32_MIN / -1 does not fit in 32 bits, so
  // the division has to be done in double.
  struct RatioCase {
    int32_t numerator, denominator;
    double value;
  } ratios[] = {{3, 0, DBL_MAX}, {-1, 2, -0.5}, {0, 0, DBL_MAX}, {7, 7, 1.0}, {INT32_MIN, -1, 2147483648.0}};
  for (const RatioCase& c : ratios) EXPECT_EQ(GetRatioValue({c.numerator, c.denominator}), c.value);

  const double pi = std::acos(-1.0);
  struct RotationCase {
    double a, b;
    float in[3], out[3];
  } rotations[] = {
      {0, 0, {1, 2, 3}, {1, 2, 3}},      {0, pi / 2, {1, 0, 0}, {0, 0, -1}}, {0, pi / 2, {0, 0, 1}, {1, 0, 0}},
      {pi / 2, 0, {0, 1, 0}, {0, 0, 1}}, {pi / 2, 0, {0, 0, 1}, {0, -1, 0}}, {pi, pi, {1, 2, 3}, {-1, -2, 3}},
  };
  for (const RotationCase& c : rotations) {
    float m[12];
    // The matrix has rows of four, and the fourth entry of each is not written. The expected
    // points also show that RotatePoint does not add those 99s in.
    for (float& v : m) v = 99.0f;
    MakeRotationMatrix(m, c.a, c.b);
    EXPECT_EQ(m[3], 99.0f);
    EXPECT_EQ(m[7], 99.0f);
    EXPECT_EQ(m[11], 99.0f);
    float x = c.in[0], y = c.in[1], z = c.in[2];
    RotatePoint(&x, &y, &z, m);
    EXPECT_NEAR(x, c.out[0], 1e-6) << c.a << " " << c.b;
    EXPECT_NEAR(y, c.out[1], 1e-6) << c.a << " " << c.b;
    EXPECT_NEAR(z, c.out[2], 1e-6) << c.a << " " << c.b;
  }

  // The first call in the process uses up the true answer, so this holds only if nothing has asked
  // before.
  EXPECT_TRUE(IsFirstAnimationPrompt());
  EXPECT_FALSE(IsFirstAnimationPrompt());
  EXPECT_FALSE(IsFirstAnimationPrompt());
}

// The question is asked once; later edits follow the answer given, whether
// it enabled animation or not.
TEST(LAnimationPromptGate, LaterEditsFollowTheFirstAnswer) {
  struct Asker {
    bool answer;
    int asked = 0;
    static bool Ask(void* context) {
      Asker* asker = static_cast<Asker*>(context);
      ++asker->asked;
      return asker->answer;
    }
  };
  for (const bool answer : {true, false}) {
    Asker asker{answer};
    LAnimationPromptGate gate;
    std::vector<bool> decided;
    // The first edit asks and stores the answer; the two later ones reuse it, so the question
    // count stays at 1.
    for (const bool first : {true, false, false}) decided.push_back(gate.Decide(first, &Asker::Ask, &asker));
    EXPECT_EQ(decided, std::vector<bool>(3, answer));
    EXPECT_EQ(asker.asked, 1);
  }
  // Never asked: animation stays off.
  LAnimationPromptGate unasked;
  Asker asker{true};
  EXPECT_FALSE(unasked.Decide(false, &Asker::Ask, &asker));
  EXPECT_EQ(asker.asked, 0);
}

TEST(LOpenDriveThread, AMissingDriveLeavesNoHandle) {
  // Starting the thread succeeds even though the drive cannot be opened. The failure shows in the
  // handle, which is read after Stop has succeeded and is INVALID_HANDLE_VALUE, not null.
  LOpenDriveThread thread(L"\\\\.\\KestrovaNoSuchDrive9");
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Stop(10000));
  EXPECT_EQ(thread.Handle(), INVALID_HANDLE_VALUE);
}

}  // namespace

namespace {

TEST(LByteWriter, WriteUInt16PutsTheLowByteFirstAndNeedsATarget) {
  LByteWriter detached;
  // Without a target the write is refused by its result.
  EXPECT_FALSE(detached.WriteUInt16(0x1234));
  LByteBlock block;
  LByteWriter writer;
  ASSERT_TRUE(writer.Attach(&block));
  EXPECT_TRUE(writer.WriteUInt16(0x1234));
  EXPECT_TRUE(writer.WriteUInt16(0xff00));
  ASSERT_EQ(block.length, 4u);
  const uint8_t expected[] = {0x34, 0x12, 0x00, 0xff};
  EXPECT_EQ(std::memcmp(block.data, expected, 4), 0);
  // The bytes outlive the writer, and the test releases them itself with free.
  free(block.data);
}

}  // namespace
