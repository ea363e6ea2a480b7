#include <gtest/gtest.h>

#include <cstdlib>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANTransform.h"

namespace {

struct Registry : ANNodeRegistry {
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

  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  ASSERT_NE(out, nullptr);
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out, 25, 4) && w.BeginGroup(4));
  ASSERT_TRUE(source.Save(w));
  ASSERT_TRUE(w.WriteInt32(999, 1) && w.EndChunk() && w.Close());
  out->Release();

  ANTransform target;
  target.parent = &source;
  Registry registry;
  int unknown = 0;
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  ASSERT_TRUE(r.Open(in, 25));
  for (LSdfChildIterator group(r); group.IsValid(); group.Next())
    for (LSdfChildIterator it(r, group.chunk); it.IsValid(); it.Next())
      if (!target.LoadChunk(it.chunk, &registry)) ++unknown;
  r.Close();
  in->Release();
  std::free(block.data);

  EXPECT_EQ(unknown, 1);
  EXPECT_EQ(registry.group, &target);
  EXPECT_EQ(registry.savedGroup, reinterpret_cast<uintptr_t>(&source));
  EXPECT_EQ(target.parent, nullptr);
  EXPECT_EQ(target.savedParent, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&parent)));
  EXPECT_EQ(target.constrain, 0);
  EXPECT_DOUBLE_EQ(target.GetAnchor()->track.value.y, -0.5);
  ASSERT_TRUE(target.GetPosition()->HasKeys());
  EXPECT_DOUBLE_EQ(target.GetPosition()->ValueAt(100).y, 2);
  EXPECT_DOUBLE_EQ(target.GetScale()->track.value.x, 2);
  EXPECT_DOUBLE_EQ(target.GetRotation()->track.value, 45);
  EXPECT_DOUBLE_EQ(target.GetOpacity()->ValueAt(0), 0.5);
  EXPECT_EQ(target.ChildCount(), 5);
}

}  // namespace
