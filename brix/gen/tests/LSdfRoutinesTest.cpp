/*
 * Checks the helpers that read a point from a group's children and hand each child to a callback.
 * Each test builds a container in memory with WriteFile, then ReadGroup reopens it and runs the
 * expectations on the tag 5 group. The test frees the block afterwards, because the read stream
 * works on its bytes.
 */
#include "gen/LSdfRoutines.h"

#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A file whose root holds one group (tag 5) built by fill.
template <typename Fill>
LByteBlock WriteFile(Fill fill) {
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  LSdfWriter w;
  EXPECT_TRUE(w.Open(stream, 99, 1));
  w.BeginGroup(5);
  fill(w);
  w.EndChunk();
  // Close must precede the release: it still passes buffered bytes and the trailer to the stream.
  EXPECT_TRUE(w.Close());
  ReleaseRef(stream);
  return block;
}

// Runs check on the group of a file written by WriteFile.
template <typename Check>
void ReadGroup(const LByteBlock& block, Check check) {
  LMemoryReadStream* stream = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  // The format id must equal the 99 given to the writer, or Open refuses the file.
  ASSERT_TRUE(r.Open(stream, 99));
  for (LSdfChildIterator it(r); it.IsValid(); it.Next())
    if (it.chunk.tag == 5) check(it.chunk);
  EXPECT_TRUE(r.Close());
  ReleaseRef(stream);
}

TEST(LSdfRoutines, ReadPoint2DTakesTags37And38AndSkipsTheRest) {
  LByteBlock block = WriteFile([](LSdfWriter& w) {
    w.WriteInt32(36, 7);
    w.WriteDouble(38, -2.25);
    w.BeginGroup(40);
    w.WriteDouble(37, 99);  // nested: not this point's x
    w.EndChunk();
    // x comes after y here, so the result can't depend on the order of the tags.
    w.WriteDouble(37, 1.5);
  });
  ReadGroup(block, [](LSdfChunk& group) {
    LPointD p = {0, 0};
    EXPECT_TRUE(ReadPoint2D(group, &p));
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2.25);
  });
  free(block.data);
}

TEST(LSdfRoutines, ReadPoint2DRefusesCoordinatesOfTheWrongType) {
  LByteBlock block = WriteFile([](LSdfWriter& w) {
    w.WriteInt32(37, 3);  // four bytes where a double belongs
    w.WriteDouble(38, 4);
  });
  ReadGroup(block, [](LSdfChunk& group) {
    LPointD p = {8, 8};
    EXPECT_FALSE(ReadPoint2D(group, &p));
    // The refused x keeps its preset 8, while y is still read although it follows the failure.
    EXPECT_EQ(p.x, 8);
    EXPECT_EQ(p.y, 4);
  });
  free(block.data);
}

TEST(LSdfRoutines, DispatchOffersEveryChildInOrder) {
  LByteBlock block = WriteFile([](LSdfWriter& w) {
    w.WriteInt32(1, 10);
    w.WriteDouble(2, 0.5);
    w.WriteInt32(3, 30);
  });
  ReadGroup(block, [](LSdfChunk& group) {
    std::vector<int> tags;
    int32_t third = 0;
    EXPECT_TRUE(DispatchChildChunks(group, [&](LSdfChunk& chunk) {
      tags.push_back(chunk.tag);
      if (chunk.tag == 3) chunk.ReadInt32(&third);  // the others are skipped unread
    }));
    // Tag 3 arriving intact shows that unread chunks are stepped over by their size.
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(third, 30);
  });
  free(block.data);
}

}  // namespace
