#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANAnimatedVertex.h"
#include "model/ANPropertyTree.h"

namespace {

// One record of the older outline, as a file of an earlier version holds it.
struct Record {
  std::vector<std::pair<double, ANPoint>> vertexKeys;  // none: the constant below
  ANPoint vertex, previous, next;
};

// A file whose root holds a shape-path group 4: id 10, then the list chunk
// 69 with one item group 4 per record (70 vertex, 71 previous and 72 next
// control point as property groups, 73 flag byte). notGroup writes 69 as an
// integer instead.
std::vector<uint8_t> WriteOlderPath(const std::vector<Record>& records, bool notGroup = false) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  LSdfWriter w;
  bool ok = out && w.Open(out, 25, 4) && w.BeginGroup(4) && w.WriteInt32(157, 10);
  if (notGroup) {
    ok = ok && w.WriteInt32(69, 3);
  } else {
    ok = ok && w.BeginGroup(69);
    for (const Record& r : records) {
      ANAnimatedVertex v;
      v.vertex.track.value = r.vertex;
      for (const auto& k : r.vertexKeys) {  // in the given order, as a file may hold them
        ANKey<ANPoint>* key = new ANKey<ANPoint>;
        key->time = k.first;
        key->value = k.second;
        v.vertex.track.AppendKey(key);
      }
      v.previousControl.track.value = r.previous;
      v.nextControl.track.value = r.next;
      ok = ok && w.BeginGroup(4) && SavePropertyGroup(w, 70, &v.vertex) &&
           SavePropertyGroup(w, 71, &v.previousControl) &&
           SavePropertyGroup(w, 72, &v.nextControl) && w.WriteByte(73, 1) && w.EndChunk();
    }
    ok = ok && w.EndChunk();
  }
  ok = ok && w.EndChunk() && w.Close();
  EXPECT_TRUE(ok);
  if (out) out->Release();
  std::vector<uint8_t> bytes(block.data, block.data + block.length);
  std::free(block.data);
  return bytes;
}

// Feeds the group's chunks to the path; the reader's verdict.
bool LoadPath(const std::vector<uint8_t>& bytes, ANPropertyShapePath* path) {
  LMemoryReadStream* in = new LMemoryReadStream(bytes.data(), bytes.size());
  LSdfReader r;
  bool opened = in && r.Open(in, 25);
  if (opened)
    for (LSdfChildIterator group(r); group.IsValid(); group.Next())
      for (LSdfChildIterator it(r, group.chunk); it.IsValid(); it.Next())
        path->LoadChunk(it.chunk, nullptr);
  const bool ok = opened && r.Close();
  if (in) in->Release();
  return ok;
}

void ExpectVertexPoint(const ANPoint& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
}

TEST(ANAnimatedVertices, ConstantRecordsBecomeThePathsValue) {
  ANPropertyShapePath path;
  path.SetRectangle(0, 0, 1, 1);
  path.SelectVertex(2, true);
  ASSERT_TRUE(LoadPath(WriteOlderPath({{{}, {1, 2}, {0.5, 2}, {1.5, 2}},
                                       {{}, {3, 4}, {3, 3.5}, {3, 4.5}}}),
                       &path));
  EXPECT_FALSE(path.HasKeys());
  const ANVertexArray& a = path.track.value;
  ASSERT_EQ(a.Count(), 2);
  ExpectVertexPoint(a[0].cp, 0.5, 2);
  ExpectVertexPoint(a[0].v, 1, 2);
  ExpectVertexPoint(a[0].cn, 1.5, 2);
  ExpectVertexPoint(a[1].cp, 3, 3.5);
  ExpectVertexPoint(a[1].v, 3, 4);
  ExpectVertexPoint(a[1].cn, 3, 4.5);
  EXPECT_EQ(path.selectionCount, 2);
  EXPECT_EQ(path.GetFirstSelectedVertex(), -1);
}

TEST(ANAnimatedVertices, TheFirstVertexsKeyTimesBecomeThePathsKeys) {
  ANPropertyShapePath path;
  // Record 0 has keys at 0, 1000 and twice at 2000; record 1 runs linearly
  // from (0, 0) at 0 to (4, 8) at 2000 ms; record 2 has a key at 3000 only.
  ASSERT_TRUE(LoadPath(WriteOlderPath({
                           {{{0, {1, 1}}, {1000, {2, 2}}, {2000, {3, 3}}, {2000, {5, 5}}}, {}, {}, {}},
                           {{{0, {0, 0}}, {2000, {4, 8}}}, {}, {9, 9}, {}},
                           {{{3000, {7, 7}}}, {}, {}, {}},
                       }),
                       &path));
  ASSERT_EQ(path.track.KeyCount(), 3);
  struct Case {
    double time;
    ANPoint v0, v1, v2;
  } cases[] = {
      {0, {1, 1}, {0, 0}, {7, 7}},
      {1000, {2, 2}, {2, 4}, {7, 7}},
      {2000, {3, 3}, {4, 8}, {7, 7}},  // two keys at one time give one path key
  };
  const ANPropertyShapePath::Key* k = path.track.keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key at " << c.time);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->time, c.time);
    ASSERT_EQ(k->value.Count(), 3);
    ExpectVertexPoint(k->value[0].v, c.v0.x, c.v0.y);
    ExpectVertexPoint(k->value[1].v, c.v1.x, c.v1.y);
    ExpectVertexPoint(k->value[2].v, c.v2.x, c.v2.y);
    ExpectVertexPoint(k->value[1].cp, 9, 9);
    k = k->next;
  }
  EXPECT_EQ(path.selectionCount, 3);
}

TEST(ANAnimatedVertices, AnEmptyListEmptiesThePath) {
  ANPropertyShapePath path;
  path.SetRectangle(0, 0, 1, 1);
  path.AddKey(100, path.track.value);
  ASSERT_TRUE(LoadPath(WriteOlderPath({}), &path));
  EXPECT_FALSE(path.HasKeys());
  EXPECT_EQ(path.track.value.Count(), 0);
  EXPECT_EQ(path.selectionCount, 0);
}

TEST(ANAnimatedVertices, DamagedListsFailTheFileAndLeaveThePath) {
  const std::vector<Record> good = {{{}, {1, 2}, {1, 2}, {1, 2}}, {{}, {3, 4}, {3, 4}, {3, 4}}};
  const std::vector<uint8_t> goodBytes = WriteOlderPath(good);
  // Key times far beyond the limit of points to spell out.
  Record many{{}, {}, {}, {}};
  for (int i = 0; i <= 1024; ++i) many.vertexKeys.push_back({i * 10.0, {0, 0}});
  std::vector<Record> wide(1024, Record{{}, {}, {}, {}});
  wide[0] = many;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool readerOk;
  } cases[] = {
      {"first vertex's key times out of order",
       WriteOlderPath({{{{1000, {1, 1}}, {0, {2, 2}}}, {}, {}, {}}}), false},
      {"records times key times beyond the limit", WriteOlderPath(wide), false},
      {"cut inside the list", std::vector<uint8_t>(goodBytes.begin(), goodBytes.end() - 40), false},
      {"cut inside the header", std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 8),
       false},
      {"list chunk that is not a group", WriteOlderPath(good, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ANPropertyShapePath path;
    path.SetRectangle(0, 0, 2, 1);
    EXPECT_EQ(LoadPath(c.bytes, &path), c.readerOk);
    EXPECT_FALSE(path.HasKeys());
    ASSERT_EQ(path.track.value.Count(), 4);
    ExpectVertexPoint(path.track.value[2].v, 2, 1);
    EXPECT_EQ(path.selectionCount, 4);
  }
}

}  // namespace
