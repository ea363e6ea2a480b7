#include "image/LSmoothingPlan.h"

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

void BuildSmoothingPlan(bool, double strength, ANSmoothingPlan* plan) { plan->strength = strength; }
void InitAlphaSmoothingPlan(uint32_t radius, ANAlphaSmoothingPlan* plan) { plan->radius = radius; }
void BuildAlphaSmoothingPlan(ANAlphaSmoothingPlan*) {}
void SmoothAlphaLine(ANAlphaSmoothingPlan*, const uint8_t*, uint8_t*, int) {}
LResult SmoothAlpha(ANAlphaSmoothingPlan*, LCancelCheck&, LImage&, LImage&) { return L_FAILED; }
LResult SmoothAlphaQuiet(ANAlphaSmoothingPlan*, LImage&, LImage&) { return L_FAILED; }
void SmoothRow32(ANSmoothingPlan*, const uint8_t*, uint8_t*, int) {}
void SharpenRow32(ANSmoothingPlan*, const uint8_t*, uint8_t*, int) {}
void PrepareSmoothingPlan(bool allBoxes, double strength, ANSmoothingPlan* plan) {
  BuildSmoothingPlan(allBoxes, strength, plan);
}
LResult SmoothImage(ANSmoothingPlan*, LCancelCheck&, LImage&, LImage&) { return L_FAILED; }
