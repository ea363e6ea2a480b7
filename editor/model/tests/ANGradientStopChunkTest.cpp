// A gradient stop in the project file: chunk 166 (its position, a float)
// and chunk 167 (its colour as 0xRRGGBB, red in bits 16 to 23), written by
// SaveGradientStopChunks and read back by LoadGradientStopChunk, which
// leaves every other tag to its caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANProjectFile.h"
#include "model/ANValueTypes.h"

namespace {

struct ReadChunk {
  uint16_t tag;
  uint16_t type;
  int32_t value;  // the four bytes as stored
  bool taken;
};

// Writes the stop into a list item with a foreign chunk 999 after it, then
// reads the item's children back into *out.
std::vector<ReadChunk> RoundTrip(const ANGradientColorStop& stop, ANGradientColorStop* out) {
  std::vector<ReadChunk> chunks;
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  LSdfWriter w;
  EXPECT_TRUE(w.Open(stream, 25, 4) && w.BeginGroup(4));
  EXPECT_TRUE(SaveGradientStopChunks(stop, w));
  EXPECT_TRUE(w.WriteInt32(999, 7) && w.EndChunk() && w.Close());
  stream->Release();
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  EXPECT_TRUE(r.Open(in, 25));
  for (LSdfChildIterator item(r); item.IsValid(); item.Next())
    for (LSdfChildIterator it(r, item.chunk); it.IsValid(); it.Next()) {
      uint32_t bits = 0;
      LSdfChunk copy = it.chunk;
      copy.Read32(&bits);
      const bool taken = LoadGradientStopChunk(it.chunk, out);
      chunks.push_back({it.chunk.tag, it.chunk.type, int32_t(bits), taken});
    }
  r.Close();
  in->Release();
  std::free(block.data);
  return chunks;
}

TEST(ANGradientStopChunks, WrittenAndReadBackTable) {
  struct Case {
    ANColor color;
    float position;
    int32_t fileColor;
  } cases[] = {
      {{1, 0, 0}, 0.0f, 0xFF0000},            // red in the high byte of the file value
      {{0, 1, 0}, 0.25f, 0x00FF00},           //
      {{0, 0, 1}, 1.0f, 0x0000FF},            // blue in the low byte
      {{1, 1, 1}, 0.5f, 0xFFFFFF},            //
      {{0, 0, 0}, 0.75f, 0x000000},           //
      {{18 / 255.0, 52 / 255.0, 86 / 255.0}, 0.333f, 0x123456},
  };
  for (const Case& c : cases) {
    ANGradientColorStop stop;
    stop.color = c.color;
    stop.position = c.position;
    ANGradientColorStop back;
    back.position = -1;
    const std::vector<ReadChunk> chunks = RoundTrip(stop, &back);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].tag, 166);
    EXPECT_EQ(chunks[0].type, 4);  // a float
    EXPECT_TRUE(chunks[0].taken);
    EXPECT_EQ(chunks[1].tag, 167);
    EXPECT_EQ(chunks[1].type, 2);  // an int32
    EXPECT_EQ(chunks[1].value, c.fileColor) << std::hex << c.fileColor;
    EXPECT_TRUE(chunks[1].taken);
    EXPECT_EQ(chunks[2].tag, 999);
    EXPECT_FALSE(chunks[2].taken);  // not a stop's chunk: the caller's
    EXPECT_EQ(back.position, c.position);
    EXPECT_EQ(back.color.ToColorRef(), c.color.ToColorRef()) << std::hex << c.fileColor;
  }
}

// 16,711,680 (only bits 16 to 23 set) reads back as pure red.
TEST(ANGradientStopChunks, RedInTheHighByteReadsAsRed) {
  ANGradientColorStop stop;
  stop.color = ANColor{1, 0, 0};
  ANGradientColorStop back;
  const std::vector<ReadChunk> chunks = RoundTrip(stop, &back);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].value, 16711680);
  EXPECT_EQ(back.color.red, 1.0);
  EXPECT_EQ(back.color.green, 0.0);
  EXPECT_EQ(back.color.blue, 0.0);
}

// A whole gradient's stops through group 165 keep their order, positions
// and colours.
TEST(ANGradientStopChunks, StopListKeepsOrder) {
  ANGradient g;
  g.ClearStops();
  g.AppendStop(ANColor{1, 0, 0}, 0.0f);
  g.AppendStop(ANColor{0, 1, 0}, 0.6f);
  g.AppendStop(ANColor{0, 0, 1}, 1.0f);
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  LSdfWriter w;
  ASSERT_TRUE(w.Open(stream, 25, 4));
  ASSERT_TRUE(SaveGradientStops(w, g) && w.Close());
  stream->Release();
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  ASSERT_TRUE(r.Open(in, 25));
  ANGradient back;
  for (LSdfChildIterator group(r); group.IsValid(); group.Next()) LoadGradientStops(group.chunk, &back);
  r.Close();
  in->Release();
  std::free(block.data);
  EXPECT_TRUE(back.Equals(g));
}

}  // namespace
