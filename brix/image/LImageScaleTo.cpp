#include "image/LImage.h"

#include "image/LImageSample.h"
#include "image/LImageScale.h"

#include "gen/LCancelCheck.h"

#include <cmath>

namespace {

// The fitted size: the binding side takes the box, the other follows the
// source's aspect, rounded; a side that rounds to 0 becomes 1 and the other
// the integer quotient of the source's sides.
void FitToBox(int sourceWidth, int sourceHeight, int* width, int* height) {
  const double scale = std::fmin(double(*width) / sourceWidth, double(*height) / sourceHeight);
  const int fittedWidth = static_cast<int>(std::lround(scale * sourceWidth));
  if (fittedWidth == 0) {
    *width = 1;
    *height = sourceHeight / sourceWidth;
    return;
  }
  *width = fittedWidth;
  *height = static_cast<int>(std::lround(scale * sourceHeight));
  if (*height == 0) {
    *height = 1;
    *width = sourceWidth / sourceHeight;
  }
}

}  // namespace

LResult LImage::ScaleTo(LImage& source, LImage& destination, int width, int height, bool fit, int method) {
  if (!source.IsValid() || source.width <= 0 || source.height <= 0) {
    destination.Clear();
    return L_FAILED;
  }
  if (fit) FitToBox(source.width, source.height, &width, &height);
  if (width < 1 || height < 1) {
    destination.Clear();
    return L_DONE;
  }
  const bool rgb = source.format >= 0 && source.format <= 6;
  if (!rgb || (method != 0 && method != 1) || !destination.Allocate(source.format, width, height)) {
    destination.Clear();
    return L_FAILED;
  }
  destination.resolutionX = source.resolutionX;
  destination.resolutionY = source.resolutionY;
  destination.aspectNumerator = source.aspectNumerator;
  destination.aspectDenominator = source.aspectDenominator;
  bool scaled = false;
  if (method == 0) {
    // The sampler takes formats 0..5; RGB24 goes to the nearest worker,
    // which maps pixels the same way.
    LNeverCancel never;
    scaled = source.format <= 5 ? SampleNearest(never, source, destination, 0, 0, source.width, source.height) == L_DONE
                                : ScaleImageNearest(destination, source);
  } else {
    scaled = ScaleImageBicubic(destination, source);
  }
  if (!scaled) {
    destination.Clear();
    return L_FAILED;
  }
  return L_DONE;
}
