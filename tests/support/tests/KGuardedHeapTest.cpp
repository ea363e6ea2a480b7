#include "KGuardedHeap.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// These tests touch memory past the ends of blocks and after they are freed
// on purpose, to see the guarded heap end the program.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Wstringop-overflow"

namespace {

size_t PageSize() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwPageSize;
}

bool Committed(const void* at) {
  MEMORY_BASIC_INFORMATION region;
  return VirtualQuery(at, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT;
}

// Every size ends its block at a page boundary with no access after it, and
// the start keeps the alignment its size allows.
TEST(KGuardedHeap, BlocksEndAtANoAccessPage) {
  const size_t page = PageSize();
  const size_t sizes[] = {0, 1, 3, 15, 16, 17, 24, 4095, 4096, 4097, 100000, 3 << 20};
  ktest::GuardedHeapScope guarded;
  for (size_t n : sizes) {
    uint8_t* p = static_cast<uint8_t*>(malloc(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_TRUE(ktest::IsGuardedBlock(p)) << n;
    EXPECT_EQ(uintptr_t(p + n) % page, 0u) << n;
    EXPECT_FALSE(Committed(p + n)) << n;
    size_t alignment = 16;
    while (n % alignment) alignment /= 2;
    EXPECT_EQ(uintptr_t(p) % alignment, 0u) << n;
    memset(p, 0x5A, n);
    free(p);
    EXPECT_FALSE(ktest::IsGuardedBlock(p)) << n;
  }
}

TEST(KGuardedHeap, CallocReallocAndBlocksOfTheNormalHeap) {
  char* before = static_cast<char*>(malloc(10));
  ASSERT_NE(before, nullptr);
  memcpy(before, "123456789", 10);
  char* inside = nullptr;
  {
    ktest::GuardedHeapScope guarded;
    // Freed slots are reused with their old bytes; calloc clears them.
    for (int i = 0; i < 200; ++i) {
      uint8_t* z = static_cast<uint8_t*>(calloc(25, 4));
      ASSERT_NE(z, nullptr);
      for (int b = 0; b < 100; ++b) ASSERT_EQ(z[b], 0) << i;
      memset(z, 0xEE, 100);
      free(z);
    }
    before = static_cast<char*>(realloc(before, 5000));
    ASSERT_TRUE(ktest::IsGuardedBlock(before));
    EXPECT_STREQ(before, "123456789");
    before = static_cast<char*>(realloc(before, 4));
    EXPECT_EQ(memcmp(before, "1234", 4), 0);
    EXPECT_EQ(uintptr_t(before + 4) % PageSize(), 0u);
    inside = static_cast<char*>(malloc(7));
    ASSERT_TRUE(ktest::IsGuardedBlock(inside));
  }
  // After the scope, guarded blocks still free and grow, into the normal heap.
  inside = static_cast<char*>(realloc(inside, 70));
  EXPECT_FALSE(ktest::IsGuardedBlock(inside));
  free(inside);
  free(before);
  char* after = static_cast<char*>(malloc(7));
  EXPECT_FALSE(ktest::IsGuardedBlock(after));
  free(after);
}

TEST(KGuardedHeap, LargestBlockIsRefusedLikeExhaustedMemory) {
  ktest::GuardedHeapScope outer(1 << 16);
  {
    ktest::GuardedHeapScope inner(1000);
    EXPECT_EQ(malloc(1001), nullptr);
    void* fits = malloc(1000);
    EXPECT_NE(fits, nullptr);
    free(fits);
  }
  void* fits = malloc(1001);
  EXPECT_NE(fits, nullptr);
  free(fits);
  EXPECT_EQ(malloc((1 << 16) + 1), nullptr);
}

// A large freed block gives its pages back, so that a late access faults.
TEST(KGuardedHeap, FreedLargeBlockIsNoAccess) {
  ktest::GuardedHeapScope guarded;
  uint8_t* p = static_cast<uint8_t*>(malloc(1 << 20));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Committed(p));
  free(p);
  EXPECT_FALSE(Committed(p));
}

// A freed block of a middle size keeps its pages but no access to them, so
// that a late access faults too; the next block of the slot's class is
// whole, and the slot's pages are not taken again for each block.
TEST(KGuardedHeap, FreedMiddleBlockIsNoAccessAndItsSlotServesAgain) {
  ktest::GuardedHeapScope guarded;
  const size_t size = (64 << 10) + 100;
  uint8_t* p = static_cast<uint8_t*>(malloc(size));
  ASSERT_NE(p, nullptr);
  memset(p, 1, size);
  free(p);
  MEMORY_BASIC_INFORMATION region;
  ASSERT_EQ(VirtualQuery(p, &region, sizeof region), sizeof region);
  EXPECT_EQ(region.State, MEM_COMMIT);
  EXPECT_EQ(region.Protect, DWORD(PAGE_NOACCESS));
  // More blocks than the slots kept from reuse: freed slots serve again.
  std::vector<uint8_t*> seen;
  for (int i = 0; i < 200; ++i) {
    uint8_t* q = static_cast<uint8_t*>(malloc(size));
    ASSERT_NE(q, nullptr);
    memset(q, 2, size);
    EXPECT_EQ(q[0] + q[size - 1], 4);
    seen.push_back(q);
    free(q);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_LT(std::unique(seen.begin(), seen.end()) - seen.begin(), 200) << "no slot served twice";
}

// Held memory counts the live blocks, not the pages the heap keeps for the
// slots it has used: a thousand small blocks made and freed leave next to
// nothing, a thousand kept count by their bytes, and so does a large one.
TEST(KGuardedHeap, HeldMemoryCountsLiveBlocksNotKeptSlots) {
  ktest::GuardedHeapScope guarded;
  std::vector<void*> blocks(1000);
  uint64_t before = ktest::HeldPrivateBytes();
  const uint64_t committedBefore = ktest::CommittedPrivateBytes();
  for (void*& b : blocks) b = malloc(100);
  for (void* b : blocks) free(b);
  const int64_t madeAndFreed = int64_t(ktest::HeldPrivateBytes()) - int64_t(before);
  EXPECT_LT(madeAndFreed, 256 << 10);
  EXPECT_GE(ktest::CommittedPrivateBytes() - committedBefore, uint64_t(900) * PageSize()) << "fresh slots, kept";

  before = ktest::HeldPrivateBytes();
  for (void*& b : blocks) b = malloc(1000);
  void* large = malloc(3 << 20);
  ASSERT_NE(large, nullptr);
  const int64_t held = int64_t(ktest::HeldPrivateBytes()) - int64_t(before);
  EXPECT_GE(held, 1000 * 1000 + (3 << 20));
  EXPECT_LT(held, 1000 * 1000 + (3 << 20) + (256 << 10));
  for (void* b : blocks) free(b);
  free(large);
}

// The fault ends the program with a line that says what was touched.
TEST(KGuardedHeap, AccessPastTheEndEndsTheProgramLegibly) {
  EXPECT_DEATH(
      {
        ktest::GuardedHeapScope guarded;
        volatile char* p = static_cast<char*>(malloc(3));
        p[3] = 1;
      },
      "guarded heap: write 1 byte past the end of a 3-byte block \\(in KGuardedHeap.AccessPastTheEnd");
  EXPECT_DEATH(
      {
        ktest::GuardedHeapScope guarded;
        volatile uint8_t* p = static_cast<uint8_t*>(malloc(100000));
        free(const_cast<uint8_t*>(p));
        (void)p[10];
      },
      "guarded heap: read 10 bytes from the start of a freed 100000-byte block");
}

// A damaged-input run reads under the guarded heap: a reader that writes one
// byte past its block ends the program naming the block and the input.
TEST(KGuardedHeap, DamagedInputRunsReadUnderIt) {
  EXPECT_DEATH(
      {
        ktest::DamagedInputOptions options;
        options.reader = "overrun";
        options.minimumInputs = 10;
        ktest::RunDamagedInputs("abcd", options, [](const std::string& bytes) {
          char* copy = static_cast<char*>(malloc(bytes.size()));
          memcpy(copy, bytes.data(), bytes.size());
          if (bytes.size() == 2) static_cast<volatile char*>(copy)[2] = 0;
          free(copy);
          return ktest::ReadOutcome::kRefused;
        });
      },
      "guarded heap: write 1 byte past the end of a 2-byte block \\(in KGuardedHeap.DamagedInputRunsReadUnderIt\\)"
      "\\s*overrun: cut to 2 bytes crashed the reader");
}

}  // namespace
