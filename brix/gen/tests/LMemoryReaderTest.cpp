/*
 * Tests a reader that walks over a block of memory it is given by Init. Its two kinds of read
 * treat the end differently: Read copies what is left and returns the count, while the typed reads
 * take a whole value or none and mark the reader as failed. Position moves are clamped to the
 * block. The typed reads share one table, so each test runs the same checks over the different
 * widths, byte orders and number types.
 */
#include "gen/LMemoryReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

TEST(LMemoryReader, InitRefusesEmptyBlocks) {
  const uint8_t block[4] = {};
  LMemoryReader r;
  EXPECT_FALSE(r.Init(nullptr, 4));
  EXPECT_FALSE(r.Init(block, 0));
  EXPECT_TRUE(r.Init(block, 4));
  EXPECT_EQ(r.remaining, 4u);
}

TEST(LMemoryReader, ReadsAreCutAtTheEnd) {
  const uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  LMemoryReader r;
  ASSERT_TRUE(r.Init(block, sizeof(block)));
  uint8_t out[16] = {};
  const struct {
    size_t ask, got;
    uint8_t first;
  } reads[] = {{1, 1, 1}, {2, 2, 2}, {4, 4, 4}, {10, 5, 8}, {3, 0, 0}};
  // After 1 + 2 + 4 bytes the cursor is at 7, so asking for 10 yields the 5 that are left,
  // starting with the value 8. Clearing out[0] first shows that the read at the end writes
  // nothing.
  for (const auto& c : reads) {
    out[0] = 0;
    EXPECT_EQ(r.Read(out, c.ask), c.got) << c.ask;
    EXPECT_EQ(out[0], c.first) << c.ask;
  }
  EXPECT_EQ(r.remaining, 0u);
}

TEST(LMemoryReader, PositionAndSkipAreClamped) {
  const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  LMemoryReader r;
  ASSERT_TRUE(r.Init(block, sizeof(block)));
  r.SetPosition(6);
  EXPECT_EQ(r.remaining, 4u);
  uint8_t b = 0;
  uint8_t ten[10];
  EXPECT_EQ(r.Read(ten, 10), 4u);
  r.SetPosition(1000);
  EXPECT_EQ(r.GetPosition(), 10u);
  // Position 1000 was clamped to 10, so going back 3 lands on 7, and the byte there is 7 as well.
  // Without the clamp the cursor would be far outside the block.
  r.Skip(-3);
  r.Read(&b, 1);
  EXPECT_EQ(b, 7);
  r.Skip(-100);
  EXPECT_EQ(r.GetPosition(), 0u);
  // A huge skip has to stop at the end of the block, just as the one of -100 stops at its start.
  r.Skip(INT64_MAX);
  EXPECT_EQ(r.GetPosition(), 10u);
  EXPECT_EQ(r.remaining, 0u);
}

// The block read by every typed read below: distinct bytes, so that a wrong
// order or a wrong width shows in the value.
const uint8_t kBytes[8] = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};

// Copies the bits rather than converting the number, so floats are compared exactly, without
// rounding and even for patterns that are not ordinary numbers.
uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

uint64_t Bits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

// One row per typed read. Signed values pass through int64_t before they become unsigned, which
// keeps the sign: 0x81 read as a signed byte is -127, or 0xFFFFFFFFFFFFFF81 here.
struct TypedRead {
  const char* name;
  unsigned width;
  // The value read, as the bits of its type widened to 64.
  std::function<uint64_t(LMemoryReader&)> read;
  uint64_t fromStart;  // read at offset 0 of kBytes
};

const TypedRead kTypedReads[] = {
    {"U8", 1, [](LMemoryReader& r) { return uint64_t(r.ReadU8()); }, 0x81},
    {"I8", 1, [](LMemoryReader& r) { return uint64_t(int64_t(r.ReadI8())); }, uint64_t(int64_t(-127))},
    {"U16LE", 2, [](LMemoryReader& r) { return uint64_t(r.ReadU16LE()); }, 0x0281},
    {"U16BE", 2, [](LMemoryReader& r) { return uint64_t(r.ReadU16BE()); }, 0x8102},
    {"I16LE", 2, [](LMemoryReader& r) { return uint64_t(int64_t(r.ReadI16LE())); }, 0x0281},
    {"I16BE", 2, [](LMemoryReader& r) { return uint64_t(int64_t(r.ReadI16BE())); }, uint64_t(int64_t(int16_t(0x8102)))},
    {"U32LE", 4, [](LMemoryReader& r) { return uint64_t(r.ReadU32LE()); }, 0x04030281},
    {"U32BE", 4, [](LMemoryReader& r) { return uint64_t(r.ReadU32BE()); }, 0x81020304},
    {"I32LE", 4, [](LMemoryReader& r) { return uint64_t(int64_t(r.ReadI32LE())); }, 0x04030281},
    {"I32BE", 4, [](LMemoryReader& r) { return uint64_t(int64_t(r.ReadI32BE())); },
     uint64_t(int64_t(int32_t(0x81020304)))},
    {"U64LE", 8, [](LMemoryReader& r) { return r.ReadU64LE(); }, 0xF807060504030281},
    {"U64BE", 8, [](LMemoryReader& r) { return r.ReadU64BE(); }, 0x81020304050607F8},
    {"I64LE", 8, [](LMemoryReader& r) { return uint64_t(r.ReadI64LE()); }, 0xF807060504030281},
    {"I64BE", 8, [](LMemoryReader& r) { return uint64_t(r.ReadI64BE()); }, 0x81020304050607F8},
    {"F32LE", 4, [](LMemoryReader& r) { return uint64_t(Bits(r.ReadF32LE())); }, 0x04030281},
    {"F32BE", 4, [](LMemoryReader& r) { return uint64_t(Bits(r.ReadF32BE())); }, 0x81020304},
    {"F64LE", 8, [](LMemoryReader& r) { return Bits(r.ReadF64LE()); }, 0xF807060504030281},
    {"F64BE", 8, [](LMemoryReader& r) { return Bits(r.ReadF64BE()); }, 0x81020304050607F8},
};

TEST(LMemoryReader, TypedReadsTakeWholeValuesInTheirOrder) {
  for (const TypedRead& t : kTypedReads) {
    LMemoryReader r;
    ASSERT_TRUE(r.Init(kBytes, sizeof kBytes));
    EXPECT_EQ(t.read(r), t.fromStart) << t.name;
    EXPECT_EQ(r.GetPosition(), t.width) << t.name;
    EXPECT_TRUE(r.IsOk()) << t.name;

    // A value that ends exactly at the end of the block is read whole.
    ASSERT_TRUE(r.Init(kBytes + sizeof kBytes - t.width, t.width));
    t.read(r);
    EXPECT_TRUE(r.IsOk()) << t.name << " at the exact end";
    EXPECT_EQ(r.remaining, 0u) << t.name;
  }
}

TEST(LMemoryReader, TypedReadPastTheEndFailsAndStaysFailed) {
  for (const TypedRead& t : kTypedReads) {
    // One byte short: 0, the cursor stays, and the reader is failed.
    LMemoryReader r;
    ASSERT_TRUE(r.Init(kBytes, sizeof kBytes));
    // For a width of 4 the cursor goes to 5 and leaves 3 bytes; for a width of 1 it goes to 8 and
    // leaves none.
    r.SetPosition(sizeof kBytes - t.width + 1);
    const uint64_t before = r.GetPosition();
    EXPECT_EQ(t.read(r), 0u) << t.name;
    EXPECT_EQ(r.GetPosition(), before) << t.name;
    EXPECT_TRUE(r.Failed()) << t.name;
    EXPECT_FALSE(r.IsOk()) << t.name;

    // A failed reader reads nothing more, even where a value would fit.
    r.SetPosition(0);
    EXPECT_EQ(t.read(r), 0u) << t.name;
    EXPECT_EQ(r.ReadU8(), 0u) << t.name;
    EXPECT_EQ(r.GetPosition(), 0u) << t.name;
    EXPECT_TRUE(r.Failed()) << t.name;

    // A new block clears the mark.
    ASSERT_TRUE(r.Init(kBytes, sizeof kBytes));
    EXPECT_TRUE(r.IsOk()) << t.name;
    EXPECT_EQ(t.read(r), t.fromStart) << t.name;
  }
  // Without a block there is nothing to read, so the first typed read fails like one past the end.
  LMemoryReader none;  // never given a block
  EXPECT_EQ(none.ReadU8(), 0u);
  EXPECT_TRUE(none.Failed());
}

TEST(LMemoryReader, TypedReadsFollowOneAnother) {
  LMemoryReader r;
  ASSERT_TRUE(r.Init(kBytes, sizeof kBytes));
  // The reads mix widths and orders without alignment: 81, then 02 03 as 0x0203, then 04 05 06 07
  // in little-endian order as 0x07060504. That leaves only F8.
  EXPECT_EQ(r.ReadU8(), 0x81u);
  EXPECT_EQ(r.ReadU16BE(), 0x0203u);
  EXPECT_EQ(r.ReadU32LE(), 0x07060504u);
  // The failed read must leave that last byte in place, and the plain Read below can still fetch
  // it.
  EXPECT_EQ(r.ReadU16LE(), 0u);  // one byte left
  EXPECT_EQ(r.remaining, 1u);
  uint8_t last = 0;
  EXPECT_EQ(r.Read(&last, 1), 1u);  // Read does not look at the mark
  EXPECT_EQ(last, 0xF8);
  // The successful Read does not clear the failure either.
  EXPECT_TRUE(r.Failed());
}

}  // namespace
