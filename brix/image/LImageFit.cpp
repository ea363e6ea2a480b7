/*
 * Finds the largest size with the source's aspect ratio that fits a box, in whole pixels or in
 * doubles. The height pointer comes before the width pointer.
 */
#include "image/LImageFit.h"

#include <algorithm>
#include <cmath>

void FitSizeToAspect(int* height, int* width, int sourceWidth, int sourceHeight, int boxWidth, int boxHeight) {
  if (sourceWidth == 0 || sourceHeight == 0 || boxWidth == 0 || boxHeight == 0) {
    *height = 0;
    *width = 0;
    return;
  }
  const double aspect = double(sourceWidth) / sourceHeight;
  // A source wider than the box takes the full box width: 1920x1080 in 100x100 gives 100 by 56,
  // rounded from 56.25. The minimum of 1 keeps very thin sources from vanishing.
  if (double(boxWidth) / boxHeight <= aspect) {
    *width = boxWidth;
    *height = std::max(1, int(std::lround(boxWidth / aspect)));
  } else {
    *height = boxHeight;
    *width = std::max(1, int(std::lround(aspect * boxHeight)));
  }
}

void FitSizeToAspectF(double* height, double* width, double sourceWidth, double sourceHeight, double boxWidth,
                      double boxHeight) {
  if (sourceWidth == 0 || sourceHeight == 0 || boxWidth == 0 || boxHeight == 0) {
    *height = 0;
    *width = 0;
    return;
  }
  const double aspect = sourceWidth / sourceHeight;
  if (boxWidth / boxHeight <= aspect) {
    *width = boxWidth;
    *height = boxWidth / aspect;
  } else {
    *height = boxHeight;
    *width = aspect * boxHeight;
  }
}
