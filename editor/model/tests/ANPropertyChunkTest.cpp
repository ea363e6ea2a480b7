/*
 * Checks that number and text properties come back intact from the chunk format. Each test fills a
 * source property and hands it to one shared round trip, which saves it to a memory block, reads
 * the chunks into a target and counts the chunks the target did not take. The test then compares
 * the target with the source, with the help of a small registry that records the node and saved
 * address reported during loading.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANKeyText.h"
#include "model/ANProperty.h"

namespace {

// Keeps the last call only: a second registration would overwrite the first.
struct PropertyRegistry : ANNodeRegistry {
  void RegisterSavedAddress(uint64_t saved, ANNode* node) override {
    savedAddress = saved;
    registered = node;
  }
  uint64_t savedAddress = 0;
  ANNode* registered = nullptr;
};

// Writes one property (with Save or SaveText) into group 4 of a container
// and loads it back into target (with LoadChunk or LoadChunkText).
void PropertyRoundTrip(const ANProperty& source, ANProperty* target, bool text, PropertyRegistry* registry,
                       int* unknownTags) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  ASSERT_NE(out, nullptr);
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out, 25, 4) && w.BeginGroup(4));
  ASSERT_TRUE(text ? source.SaveText(w) : source.Save(w));
  // The extra chunk sits in the same group as the property's own, so a correct load leaves it
  // untaken and adds one to unknownTags.
  ASSERT_TRUE(w.WriteInt32(999, 1) && w.EndChunk() && w.Close());
  out->Release();
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  ASSERT_TRUE(r.Open(in, 25));
  for (LSdfChildIterator group(r); group.IsValid(); group.Next())
    for (LSdfChildIterator it(r, group.chunk); it.IsValid(); it.Next()) {
      bool taken = text ? target->LoadChunkText(it.chunk, registry) : target->LoadChunk(it.chunk, registry);
      if (!taken) ++*unknownTags;
    }
  r.Close();
  in->Release();
  // The read stream was handed this pointer, so the block is freed only after the reader is closed
  // and the stream released.
  std::free(block.data);
}

std::string KeyText(const ANPropertyNumber& p) {
  LStringA t;
  WriteKeyText(p.track, &t);
  return t.Text();
}

TEST(ANPropertyChunks, NumberPropertySavesAndLoads) {
  ANPropertyNumber source(7, 1, 0.5, 0, 1, 100);
  source.track.userdata = 2;
  source.AddKey(100, 0.25)->flags = 3;
  // Starts from zeros, so the values expected below can only come from the loaded chunks.
  ANPropertyNumber target(0, 0, 0, 0, 0, 0);
  PropertyRegistry registry;
  int unknown = 0;
  PropertyRoundTrip(source, &target, false, &registry, &unknown);
  EXPECT_EQ(target.id, 7);
  EXPECT_EQ(target.maximum, 1);
  EXPECT_EQ(target.factor, 100);
  EXPECT_EQ(target.flag, 1);
  EXPECT_EQ(KeyText(target), KeyText(source));
  EXPECT_EQ(registry.registered, &target);
  // The saved address is that of the source while the registered node is the target, which is the
  // pair needed to map an old pointer to its new node.
  EXPECT_EQ(registry.savedAddress, reinterpret_cast<uintptr_t>(&source));
  EXPECT_EQ(unknown, 1);  // tag 999 is left to the caller
}

TEST(ANPropertyChunks, TextPropertyKeepsRichTextWhole) {
  ANPropertyText source;
  std::wstring longText(300, L'y');
  source.track.value.text.Assign(longText.c_str());
  source.track.value.AddFont(L"Arial");
  source.track.value.InsertChange(2, LRT_BOLD, 1);
  ANPropertyText rich, plain;
  PropertyRegistry registry;
  int unknown = 0;
  PropertyRoundTrip(source, &rich, true, &registry, &unknown);
  EXPECT_EQ(rich.loadedRichText, 1);
  EXPECT_TRUE(RichTextEquals(rich.track.value, source.track.value));
  // Read without the rich form: the plain text, cut at 259 units.
  PropertyRoundTrip(source, &plain, false, &registry, &unknown);
  EXPECT_EQ(plain.loadedRichText, 0);
  EXPECT_EQ(plain.track.value.GetLength(), 259);
  EXPECT_EQ(plain.track.value.GetChanges(), nullptr);
}

}  // namespace
