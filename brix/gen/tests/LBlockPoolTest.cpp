#include "gen/LBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every block is whole and apart from the others, across chunk boundaries
// and for sizes that need rounding or a chunk of their own.
TEST(LBlockPool, BlocksAreAlignedAndDoNotOverlap) {
  for (size_t size : {size_t{1}, size_t{24}, size_t{88}, size_t{100}, size_t{20000}}) {
    SCOPED_TRACE(size);
    LBlockPool pool(size);
    ASSERT_GE(pool.BlockBytes(), size);
    const int count = size > 1000 ? 20 : 3000;  // several 64 KB chunks
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < count; ++i) {
      uint8_t* b = static_cast<uint8_t*>(pool.Take());
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
      memset(b, i & 0xFF, size);
      blocks.push_back(b);
    }
    for (int i = 0; i < count; ++i)
      for (size_t k = 0; k < size; ++k) ASSERT_EQ(blocks[i][k], i & 0xFF) << "block " << i << " byte " << k;
  }
}

TEST(LBlockPool, GivenBlocksAreTakenAgain) {
  LBlockPool pool(40);
  std::set<void*> first;
  for (int i = 0; i < 5000; ++i) first.insert(pool.Take());
  for (void* b : first) pool.Give(b);
  pool.Give(nullptr);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(first.count(pool.Take()), 1u) << "take " << i;
}

// Threads taking and giving at once never get the same block: each writes
// its mark into its blocks and finds it unchanged before giving them back.
TEST(LBlockPool, ThreadsNeverShareABlock) {
  LBlockPool pool(32);
  std::vector<std::thread> threads;
  std::vector<int> damaged(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pool, &damaged, t] {
      std::vector<uint32_t*> held;
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 50; ++i) {
          uint32_t* b = static_cast<uint32_t*>(pool.Take());
          if (!b) continue;
          for (int k = 0; k < 8; ++k) b[k] = static_cast<uint32_t>(t * 1000003 + round);
          held.push_back(b);
        }
        for (uint32_t* b : held) {
          for (int k = 0; k < 8; ++k)
            if (b[k] != static_cast<uint32_t>(t * 1000003 + round)) ++damaged[t];
          pool.Give(b);
        }
        held.clear();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

}  // namespace
