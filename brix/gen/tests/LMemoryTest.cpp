#include "gen/LMemory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <cstdint>
#include <cstdlib>

namespace {

TEST(LMemory, LargeBlockRule) {
  struct Case {
    uint64_t bytes, available;
    bool allowed;
  } cases[] = {
      {1000000, 0, true},                            // at the threshold the rule never refuses
      {1000001, 2000001, false},                     // half of what is available is one byte short
      {1000001, 2000002, true},                      // exactly half is enough
      {UINT64_C(3) << 32, UINT64_C(8) << 32, true},  // figures above 4 GB do not wrap
      {UINT64_C(5) << 32, UINT64_C(8) << 32, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lmemory_detail::AllowedWith(c.bytes, c.available), c.allowed) << c.bytes << " of " << c.available;
}

TEST(LMemory, OverflowingCountFailsInsteadOfWrapping) {
  EXPECT_EQ(AllocGuarded(SIZE_MAX / 4 + 2, 4), nullptr);
  EXPECT_EQ(AllocPointerArrayChecked(SIZE_MAX / 2), nullptr);
}

TEST(LMemory, RefusesMoreThanHalfOfAvailableMemory) {
  const uint64_t available = GetAvailableMemory();
  ASSERT_GT(available, 0u);
  EXPECT_EQ(AllocGuarded(1, available / 2 + L_LARGE_BLOCK_BYTES), nullptr);
  void* small = AllocGuarded(1000, 1000);
  EXPECT_NE(small, nullptr);
  free(small);
}

TEST(LMemory, PairArrayIsZeroedAndReplacesTheOldBlock) {
  uint64_t* pairs = nullptr;
  ASSERT_TRUE(AllocPairArrayChecked(16, &pairs));
  for (int i = 0; i < 16; i++) EXPECT_EQ(pairs[i], 0u);
  pairs[3] = 7;
  ASSERT_TRUE(AllocPairArrayChecked(4, &pairs));
  EXPECT_EQ(pairs[3], 0u);
  EXPECT_FALSE(AllocPairArrayChecked(SIZE_MAX / 4, &pairs));
  EXPECT_EQ(pairs, nullptr);
}

TEST(LMemory, AlignedBlocks) {
  for (size_t size : {1, 15, 4096}) {
    void* block = AlignedAlloc16(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    FreeAligned(block);
  }
}

// A failed allocation reaches the installed hook once; without a hook it
// still answers null.
TEST(LMemory, FailedAllocationCallsTheInstalledHook) {
  static int calls;
  calls = 0;
  const LAllocationFailureHook installed = SetAllocationFailureHook([] { ++calls; });
  EXPECT_EQ(AlignedAlloc16(SIZE_MAX / 2), nullptr);
  void* small = AlignedAlloc16(64);
  EXPECT_NE(small, nullptr);
  FreeAligned(small);
  EXPECT_EQ(calls, 1);
  SetAllocationFailureHook(nullptr);
  EXPECT_EQ(AlignedAlloc16(SIZE_MAX / 2), nullptr);
  SetAllocationFailureHook(installed);
  EXPECT_EQ(calls, 1);
}

// Containers use what operator new gives them without a test: a refused
// block ends the program with a clear line rather than a write through null.
// The nothrow form still answers null.
TEST(LMemory, RefusedBlockEndsTheProgramUnlessAskedWithoutThrow) {
  volatile size_t huge = size_t(1) << 50;
  char* none = new (std::nothrow) char[huge];
  EXPECT_EQ(none, nullptr);
  EXPECT_DEATH(std::vector<char> block(huge), "out of memory: a block of 1125899906842624 bytes was refused");
}

TEST(LMemory, SystemFigures) {
  EXPECT_GT(GetTotalPhysicalMemory(), 0u);
  EXPECT_GT(GetLargestFreeAddressRange(), 0u);
  uint64_t total, mine, limit;
  if (GetCommitFigures(&total, &mine, &limit)) {
    EXPECT_GT(limit, 0u);
    EXPECT_GT(mine, 0u);
  }
}

constexpr wchar_t kFiguresRaceVariable[] = L"KESTROVA_MEMORY_FIGURES_RACE";

// Threads lined up by a spin barrier ask for the memory figures at the same
// moment; every one must get the system's figures, not an empty answer that
// would refuse a small block for want of memory.
void RaceForTheFirstFigures() {
  const int kThreads = 12;
  std::atomic<int> arrived{0};
  std::vector<uint64_t> available(kThreads), physical(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      arrived.fetch_add(1);
      while (arrived.load() < kThreads) {
      }
      available[size_t(i)] = GetAvailableMemory();
      physical[size_t(i)] = GetTotalPhysicalMemory();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_GT(available[size_t(i)], uint64_t(L_LARGE_BLOCK_BYTES)) << "thread " << i;
    EXPECT_GT(physical[size_t(i)], uint64_t(L_LARGE_BLOCK_BYTES)) << "thread " << i;
  }
}

// The race must be the process's first question for the figures, so it runs
// in fresh child copies of this test program.
TEST(LMemory, ThreadsAskingForTheFirstFiguresAtOnceEachGetThem) {
  if (GetEnvironmentVariableW(kFiguresRaceVariable, nullptr, 0) > 0) {
    RaceForTheFirstFigures();
    return;
  }
  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command =
      L"\"" + std::wstring(exe) + L"\" --gtest_filter=LMemory.ThreadsAskingForTheFirstFiguresAtOnceEachGetThem";
  ASSERT_TRUE(SetEnvironmentVariableW(kFiguresRaceVariable, L"1"));
  int failed = 0;
  for (int run = 0; run < 6; ++run) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // A Wine server loaded by a whole test run has once refused to start a
    // process for a moment: a refusal is asked again a few times and, when
    // it lasts, reported with its code.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process);
      if (!started) error = GetLastError();
    }
    ASSERT_TRUE(started) << "the child run could not be started (error " << error << ")";
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) ++failed;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  SetEnvironmentVariableW(kFiguresRaceVariable, nullptr);
  EXPECT_EQ(failed, 0) << "child runs of 6 in which a thread got no figures";
}

TEST(LMemory, ZeroHelpersRespectTheirCounts) {
  int32_t words[4] = {1, 2, 3, 4};
  ZeroInt32s(-1, words);
  EXPECT_EQ(words[0], 1);
  ZeroInt32s(3, words);
  EXPECT_EQ(words[2], 0);
  EXPECT_EQ(words[3], 4);
  float samples[6] = {1, 1, 1, 1, 1, 1};
  ZeroSampleFrames(2, samples, 2);
  EXPECT_EQ(samples[3], 0.0f);
  EXPECT_EQ(samples[4], 1.0f);
  ZeroSampleFrames(2, samples, -3);
  EXPECT_EQ(samples[5], 1.0f);
}

TEST(LMemory, ReallocationReplacesTheBlockWithoutKeepingIt) {
  void* bytes = nullptr;
  ASSERT_NE(ReallocBytesGuarded(&bytes, 64), nullptr);
  ASSERT_NE(ReallocBytesGuarded(&bytes, 128), nullptr);
  EXPECT_EQ(ReallocBytesGuarded(&bytes, SIZE_MAX), nullptr);  // refused: the holder ends empty
  EXPECT_EQ(bytes, nullptr);

  float* values = nullptr;
  ASSERT_NE(ReallocArray32Guarded(&values, 10), nullptr);
  values[9] = 1.0f;
  EXPECT_EQ(ReallocArray32Guarded(&values, SIZE_MAX / 2), nullptr);  // the byte count overflows
  EXPECT_EQ(values, nullptr);
}

TEST(LMemory, OpaqueBlackPixels) {
  uint32_t* pixels = nullptr;
  ASSERT_TRUE(AllocOpaqueBlackPixels(300, &pixels));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  EXPECT_TRUE(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 255);
  EXPECT_EQ(pixels[299], 0xFF000000u);
  free(pixels);
  EXPECT_FALSE(AllocOpaqueBlackPixels(SIZE_MAX / 2, &pixels));
  EXPECT_EQ(pixels, nullptr);
}

}  // namespace
