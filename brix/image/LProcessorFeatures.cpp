#include "image/LProcessorFeatures.h"

#include <cpuid.h>

namespace {
LProcessorFeatures gFeatures;

// XGETBV is only asked once OSXSAVE says the system allows it.
unsigned ReadXcr0() {
  unsigned eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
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
    const unsigned xcr0 = (ecx >> 27) & 1 ? ReadXcr0() : 0;
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    if ((xcr0 & 6) == 6 && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) {
      features.avx2 = (ebx7 >> 5) & 1;
      features.avx512bw = (xcr0 & 0xE0) == 0xE0 && (ebx7 >> 16) & 1 && (ebx7 >> 30) & 1;
    }
  }
  features.probed = 1;
  gFeatures = features;
}

const LProcessorFeatures& GetProcessorFeatures() {
  if (!gFeatures.probed) ProbeProcessorFeatures();
  return gFeatures;
}
