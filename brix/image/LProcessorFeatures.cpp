#include "image/LProcessorFeatures.h"

#include <cpuid.h>

namespace {
LProcessorFeatures gFeatures;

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
  }
  features.probed = 1;
  gFeatures = features;
}

const LProcessorFeatures& GetProcessorFeatures() {
  if (!gFeatures.probed) ProbeProcessorFeatures();
  return gFeatures;
}
