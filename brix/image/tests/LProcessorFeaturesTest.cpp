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
}

}  // namespace
