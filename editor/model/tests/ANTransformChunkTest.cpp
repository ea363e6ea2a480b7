/*
 * Writes property nodes into an in-memory container and loads them into fresh nodes, then compares
 * the two. The shared helper adds one foreign tag behind the node's own data, so a result of 1
 * means that the loader took what its own Save wrote and refused only the stranger. Transforms,
 * masks and shape paths go through it in turn, with keyed and constant values mixed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANMask.h"
#include "model/ANTransform.h"

namespace {

// Saves a node into group 4 of a container and loads it back into target;
// returns how many tags the target did not take.
int TransformRoundTrip(const ANPropertyNode& source, ANPropertyNode* target, ANNodeRegistry* registry) {
  // Receives the written bytes and keeps them after the write stream is released; they are freed
  // with std::free at the end.
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  if (!out) return -1;
  LSdfWriter w;
  // The && chain stops at the first step that fails. Tag 999 is written inside the group, after
  // the node's own chunks, so the loader meets it among tags it knows.
  bool ok = w.Open(out, 25, 4) && w.BeginGroup(4) && source.Save(w) && w.WriteInt32(999, 1) &&
            w.EndChunk() && w.Close();
  out->Release();
  int unknown = 0;
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  if (ok && in && r.Open(in, 25)) {
    // The outer loop walks the top-level groups and the inner one the tags inside each, which are
    // offered to the target one by one.
    for (LSdfChildIterator group(r); group.IsValid(); group.Next())
      for (LSdfChildIterator it(r, group.chunk); it.IsValid(); it.Next())
        if (!target->LoadChunk(it.chunk, registry)) ++unknown;
    r.Close();
  } else {
    // A failure to write or open gives -1, which can't be mistaken for a count of refused tags.
    unknown = -1;
  }
  // The stream was built on block.data, so it is released before those bytes are freed.
  if (in) in->Release();
  std::free(block.data);
  return unknown;
}

// Keeps the saved address and the new node of a transform group only. The properties inside the
// group may register as well and must not overwrite it.
struct TransformRegistry : ANNodeRegistry {
  void RegisterSavedAddress(uint64_t saved, ANNode* node) override {
    if (node->type == AN_TYPE_PROPERTY_TRANSFORM) {
      savedGroup = saved;
      group = node;
    }
  }
  uint64_t savedGroup = 0;
  ANNode* group = nullptr;
};

// A transform group saved into a container and read back: values, keys,
// constrain flag, own identity and the parent's identity for later linking;
// an unknown tag is left to the caller.
TEST(ANTransformChunks, SaveAndLoadKeepValuesAndIdentities) {
  ANTransform parent;
  ANTransform source;
  source.parent = &parent;
  source.constrain = 0;
  source.GetAnchor()->track.value = {0.25, -0.5};
  source.GetPosition()->AddKey(100, ANPoint{1, 2});
  source.GetScale()->track.value = {2, 3};
  source.GetRotation()->track.value = 45;
  source.GetOpacity()->AddKey(0, 0.5);

  ANTransform target;
  // A parent that is set beforehand shows that loading clears the pointer instead of leaving it
  // alone.
  target.parent = &source;
  TransformRegistry registry;
  const int unknown = TransformRoundTrip(source, &target, &registry);

  EXPECT_EQ(unknown, 1);
  EXPECT_EQ(registry.group, &target);
  // The identity in the file is the address the node had when it was saved; the registry pairs it
  // with the node that replaces it.
  EXPECT_EQ(registry.savedGroup, reinterpret_cast<uintptr_t>(&source));
  EXPECT_EQ(target.parent, nullptr);
  // Loading can't turn a saved address into a live pointer by itself, so it leaves parent null and
  // keeps the number here for linking.
  EXPECT_EQ(target.savedParent, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&parent)));
  EXPECT_EQ(target.constrain, 0);
  EXPECT_DOUBLE_EQ(target.GetAnchor()->track.value.y, -0.5);
  ASSERT_TRUE(target.GetPosition()->HasKeys());
  EXPECT_DOUBLE_EQ(target.GetPosition()->ValueAt(100).y, 2);
  EXPECT_DOUBLE_EQ(target.GetScale()->track.value.x, 2);
  EXPECT_DOUBLE_EQ(target.GetRotation()->track.value, 45);
  EXPECT_DOUBLE_EQ(target.GetOpacity()->ValueAt(0), 0.5);
  // Anchor, position, scale, rotation and opacity: loading must not add a second copy of a
  // property.
  EXPECT_EQ(target.ChildCount(), 5);
}

TEST(ANMaskChunks, SaveAndLoadKeepValuesFlagsAndName) {
  ANMask* source = ANMask::CreateWithRectangle(L"Mask 7", LRectD{0, 0, 0.5, 0.25});
  ASSERT_NE(source, nullptr);
  source->enabled = 0;
  source->selected = 1;
  source->GetFeather()->AddKey(0, 3);
  source->GetOpacity()->track.value = 0.5;
  source->GetExpansion()->track.value = -20;
  ANMask target;
  // No registry is passed, so masks must load without one.
  EXPECT_EQ(TransformRoundTrip(*source, &target, nullptr), 1);
  EXPECT_STREQ(target.name, L"Mask 7");
  EXPECT_EQ(target.enabled, 0);
  EXPECT_EQ(target.selected, 1);
  EXPECT_TRUE(target.GetFeather()->HasKeys());
  EXPECT_DOUBLE_EQ(target.GetOpacity()->track.value, 0.5);
  EXPECT_DOUBLE_EQ(target.GetExpansion()->track.value, -20);
  EXPECT_EQ(target.GetPath()->track.value.Count(), 4);
  // Vertex 2 lies on the right edge of the rectangle, x = 0.5.
  EXPECT_DOUBLE_EQ(target.GetPath()->track.value[2].v.x, 0.5);
  // CreateWithRectangle hands ownership to the caller.
  delete source;
}

TEST(ANShapePathChunks, FlagsAndSelectionTravelWithThePath) {
  ANPropertyShapePath source(10);
  // Seven points along a parabola, from (0, 0.2) to (0.6, 0.56), give the smoothing a bend to work
  // on.
  for (int i = 0; i < 7; ++i) source.AddVertex(ANPoint{0.1 * i, 0.2 + 0.01 * i * i});
  source.SelectVertex(2, false);
  source.openFigure = 1;
  source.SmoothPencilStroke(1e9, 0.01);  // sets segment flags and the vertex-control flag
  // Selected after the smoothing, so the check of vertex 1 doesn't depend on what smoothing does
  // to an earlier selection.
  source.SelectVertex(1, false);
  ANPropertyShapePath target(10);
  EXPECT_EQ(TransformRoundTrip(source, &target, nullptr), 1);
  EXPECT_TRUE(ANVertexArray::IsEqual(source.track.value, target.track.value));
  ASSERT_EQ(target.selectionCount, source.selectionCount);
  EXPECT_TRUE(target.IsVertexSelected(1));
  // The counts must agree before memcmp reads that many bytes from both arrays.
  ASSERT_EQ(target.segmentCount, source.segmentCount);
  EXPECT_EQ(std::memcmp(target.segmentFlags, source.segmentFlags, source.segmentCount), 0);
  EXPECT_EQ(target.openFigure, 1);
  EXPECT_EQ(target.controlPointsInVertices, 1);
  EXPECT_EQ(target.polyline, 0);
}

}  // namespace
