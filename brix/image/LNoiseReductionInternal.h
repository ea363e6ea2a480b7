// The noise reduction's own exponential, open to its tests.
#pragma once

// out[i] = e^in[i] for four values in[i] <= 0, each equal to the C library's
// expf of it.
void NoiseWeightExp4(const float* in, float* out);
