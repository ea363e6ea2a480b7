/*
 * Finds out which instruction-set extensions the processor and the system both support, and keeps
 * the result in one shared object. A static probe fills it at start-up. A getter call that runs
 * earlier finds probed unset and probes first.
 */
#include "gen/LProcessorFeatures.h"

#include <cpuid.h>

namespace {
LProcessorFeatures gFeatures;

// XCR0: which register states the system saves on a thread switch. XGETBV
// is only asked once OSXSAVE says the system allows it.
uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t(high) << 32) | low;
}

// Probes once before the program's main code runs.
struct FeatureProbe {
  FeatureProbe() { ProbeProcessorFeatures(); }
} gFeatureProbe;
}  // namespace

void ProbeProcessorFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  LProcessorFeatures features;
  uint64_t xcr0 = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.mmx = (edx >> 23) & 1;
    features.sse = (edx >> 25) & 1;
    features.sse2 = (edx >> 26) & 1;
    features.sse3 = ecx & 1;
    features.ssse3 = (ecx >> 9) & 1;
    features.sse41 = (ecx >> 19) & 1;
    const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
    if (osxsave && avx) xcr0 = ReadXcr0();
  }
  // xcr0 stays 0 unless OSXSAVE and AVX are both reported, so testing the SSE and AVX state bits
  // covers processor and system at once.
  features.avx = (xcr0 & 6) == 6;
  if ((xcr0 & 6) == 6 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    features.avx2 = (ebx >> 5) & 1;
    // The AVX-512 register states need bits 5 to 7 too: an xcr0 of 7 allows AVX2 but not this,
    // 0xE7 allows both.
    features.avx512bw = (xcr0 & 0xE0) == 0xE0 && (ebx >> 16) & 1 && (ebx >> 30) & 1;
    features.avx512vbmi = features.avx512bw && (ecx >> 1) & 1;
  }
  // BMI2 uses general registers only, so it does not depend on XCR0.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) features.bmi2 = (ebx >> 8) & 1;
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) features.lzcnt = (ecx >> 5) & 1;
  features.probed = 1;
  gFeatures = features;
}

void SetProcessorFeatures(const LProcessorFeatures& features) {
  gFeatures = features;
  // Keeps the getter from probing over the given set.
  gFeatures.probed = 1;
}

const LProcessorFeatures& GetProcessorFeatures() {
  if (!gFeatures.probed) ProbeProcessorFeatures();
  return gFeatures;
}
