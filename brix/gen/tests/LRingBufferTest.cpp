/*
 * Checks that a ring buffer wraps reads and writes at its size and keeps oversized requests inside
 * its storage.
 */
#include "gen/LRingBuffer.h"

#include <gtest/gtest.h>

namespace {

TEST(LRingBuffer, WritesAndReadsWrapAtTheSize) {
  uint8_t storage[8] = {};
  LRingBuffer ring = {8, storage, 0, 0};
  const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
  ring.Write(first, 6);
  uint8_t out[8] = {};
  ring.Read(out, 5);
  EXPECT_EQ(ring.readPosition, 5);
  const uint8_t second[5] = {7, 8, 9, 10, 11};
  ring.Write(second, 5);  // wraps: 7 8 at the end, 9 10 11 at the start
  // 6 + 5 = 11 bytes written, and 11 - 8 leaves the position at 3.
  EXPECT_EQ(ring.writePosition, 3);
  EXPECT_EQ(storage[0], 9);
  ring.Read(out, 6);
  const uint8_t expected[6] = {6, 7, 8, 9, 10, 11};
  EXPECT_EQ(memcmp(out, expected, 6), 0);
  EXPECT_EQ(ring.readPosition, 3);
}

TEST(LRingBuffer, OversizedRequestsStayInsideTheBlock) {
  struct {
    uint8_t block[4];
    uint8_t after[4];
  } guarded = {{0, 0, 0, 0}, {0xEE, 0xEE, 0xEE, 0xEE}};
  // Starting at 2 with 12 bytes, an uncapped copy would run into `after`, directly behind the
  // block.
  LRingBuffer ring = {4, guarded.block, 0, 2};
  const uint8_t big[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ring.Write(big, 12);
  EXPECT_EQ(guarded.after[0], 0xEE);
  EXPECT_EQ(guarded.after[3], 0xEE);
  uint8_t out[12] = {};
  ring.Read(out, 12);
  // Bytes past the ring's size of 4 stay untouched.
  EXPECT_EQ(out[4], 0);
}

}  // namespace
