/*
 * Asks the processor through CPUID which vector instructions it has and keeps the answer in one
 * shared record. A static object fills it at start-up, and the getter probes by itself if it is
 * called earlier.
 */
#include "image/LProcessorFeatures.h"

#include <cpuid.h>

namespace {
LProcessorFeatures gFeatures;

uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t(high) << 32 | low;
}

// Probes once before the program's main code runs.
struct FeatureProbe {
  FeatureProbe() { ProbeProcessorFeatures(); }
} gFeatureProbe;
}  // namespace

void ProbeProcessorFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  LProcessorFeatures features;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.mmx = (edx >> 23) & 1;
    features.sse = (edx >> 25) & 1;
    features.sse2 = (edx >> 26) & 1;
    features.sse3 = ecx & 1;
    features.sse41 = (ecx >> 19) & 1;
    // XGETBV itself exists only where the system has turned XSAVE on (bit 27).
    const bool saved = ((ecx >> 27) & 1) && ((ecx >> 28) & 1) && (ReadXcr0() & 6) == 6;
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    // Mask 6 on XCR0 tests that the system saves both XMM and YMM registers; without that AVX2
    // stays off.
    if (saved && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) features.avx2 = (ebx7 >> 5) & 1;
  }
  features.probed = 1;
  gFeatures = features;
}

// Setting probed here keeps the getter from replacing the given features with a fresh probe.
void SetProcessorFeatures(const LProcessorFeatures& features) {
  gFeatures = features;
  gFeatures.probed = 1;
}

const LProcessorFeatures& GetProcessorFeatures() {
  if (!gFeatures.probed) ProbeProcessorFeatures();
  return gFeatures;
}
