#include "gen/LProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(LProcessorFeatures, ProbedWithTheFlagsOfThisProcessor) {
  const LProcessorFeatures& features = GetProcessorFeatures();
  EXPECT_EQ(features.probed, 1);
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(features.mmx, 1);
  EXPECT_EQ(features.sse, 1);
  EXPECT_EQ(features.sse2, 1);
  EXPECT_LE(features.sse3, 1);
  // Flags read from the wrong bit or leaf break the ladder that every
  // processor keeps: none has AVX2 without SSSE3, SSE4.1 and AVX, nor those
  // without SSE3, nor AVX-512BW without AVX2 (nor, as read here, VBMI
  // without AVX-512BW).
  if (features.avx2) {
    EXPECT_EQ(features.ssse3 + features.sse41 + features.avx, 3);
  }
  if (features.ssse3 || features.sse41) {
    EXPECT_EQ(features.sse3, 1);
  }
  if (features.avx512bw) {
    EXPECT_EQ(features.avx2, 1);
  }
  if (features.avx512vbmi) {
    EXPECT_EQ(features.avx512bw, 1);
  }
}

// Under Wine the host's own account of the processor can be read: the probe
// must find the SSSE3, SSE4.1, AVX, AVX2, AVX-512BW and AVX-512 VBMI that it
// lists (and no more).
TEST(LProcessorFeatures, AgreeWithTheHostsFlags) {
  FILE* file = fopen("Z:\\proc\\cpuinfo", "r");
  if (!file) GTEST_SKIP() << "no host processor list to compare with";
  std::string flags;
  char line[8192];
  while (fgets(line, sizeof(line), file))
    if (strncmp(line, "flags", 5) == 0) {
      flags = std::string(line) + " ";
      break;
    }
  fclose(file);
  ASSERT_FALSE(flags.empty());
  const auto listed = [&flags](const char* name) {
    return flags.find(" " + std::string(name) + " ") != std::string::npos;
  };
  const LProcessorFeatures& features = GetProcessorFeatures();
  EXPECT_EQ(features.ssse3, listed("ssse3") ? 1 : 0);
  EXPECT_EQ(features.sse41, listed("sse4_1") ? 1 : 0);
  EXPECT_EQ(features.avx, listed("avx") ? 1 : 0);
  EXPECT_EQ(features.avx2, listed("avx2") ? 1 : 0);
  EXPECT_EQ(features.avx512bw, listed("avx512f") && listed("avx512bw") ? 1 : 0);
  EXPECT_EQ(features.avx512vbmi, features.avx512bw && listed("avx512vbmi") ? 1 : 0);
}

TEST(LProcessorFeatures, SetFlagsHoldUntilTheNextProbe) {
  LProcessorFeatures none;
  SetProcessorFeatures(none);
  EXPECT_EQ(GetProcessorFeatures().avx2, 0);
  EXPECT_EQ(GetProcessorFeatures().sse2, 0);
  ProbeProcessorFeatures();
  EXPECT_EQ(GetProcessorFeatures().sse2, 1);
}

}  // namespace
