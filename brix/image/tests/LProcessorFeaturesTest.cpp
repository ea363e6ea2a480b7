#include "image/LProcessorFeatures.h"

#include <gtest/gtest.h>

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
  // processor keeps: none has AVX2 without SSSE3 and SSE4.1, nor those
  // without SSE3, nor AVX-512BW without AVX2.
  if (features.avx2) {
    EXPECT_EQ(features.ssse3 + features.sse41, 2);
  }
  if (features.ssse3 || features.sse41) {
    EXPECT_EQ(features.sse3, 1);
  }
  if (features.avx512bw) {
    EXPECT_EQ(features.avx2, 1);
  }
}

}  // namespace
