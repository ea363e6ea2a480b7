#include "image/LImageFilters.h"

#include <cmath>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

void BoxSizesForGauss(double, int sizes[3]) { sizes[0] = sizes[1] = sizes[2] = 1; }
double GaussianToBoxHalfWidth(double s) { return 0.5 * std::sqrt(4 * s * s + 1); }
LResult BoxBlurPassBGRA32(LCancelCheck&, LImage&, int, LImage&) { return L_FAILED; }
LResult BoxBlurPassBGR24(LCancelCheck&, LImage&, int, LImage&) { return L_FAILED; }
LResult GaussianBlurBoxes(const int[3], LCancelCheck&, LImage&, LImage&) { return L_FAILED; }
bool PixelateImage(LImage&, int, LImage&) { return false; }
