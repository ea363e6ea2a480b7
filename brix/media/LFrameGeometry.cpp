/*
 * Pure integer arithmetic for sizing and placing pictures: it bounds frame sizes, centres one size
 * in another, fits a frame into a box and turns a display aspect into a square-pixel size.
 * Products are taken in 64 bits so that they cannot overflow an int. Source and sink nodes both
 * place their pictures with these functions.
 */
#include "media/LFrameGeometry.h"

#include "image/LImageFit.h"

#include <climits>
#include <cstdlib>

namespace {

int RoundUpToEven(int64_t n) { return int(n + (n & 1)); }

bool FitsFrameSide(int64_t n) { return n > 0 && n < INT_MAX; }

}  // namespace

bool IsFrameSizeAllowed(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  return uint64_t(width) * uint64_t(height) * 4u <= L_FRAME_NODE_MAX_BYTES;
}

LFrameRect GetCenteredRect(int fromWidth, int fromHeight, int toWidth, int toHeight) {
  LFrameRect rect;
  // The division truncates toward zero, and right and bottom are derived from left and top, so the
  // rectangle keeps the exact target size. From 5 to 2 the sides are 1 and 3; from 2 to 5 they are
  // -1 and 4, where the part outside the source is padding.
  rect.left = int32_t((int64_t(fromWidth) - toWidth) / 2);
  rect.top = int32_t((int64_t(fromHeight) - toHeight) / 2);
  rect.right = toWidth + rect.left;
  rect.bottom = toHeight + rect.top;
  return rect;
}

LFrameRect GetCropPadSinkRect(int acceptedWidth, int acceptedHeight, int downstreamWidth, int downstreamHeight) {
  // Halving each size before subtracting would move the picture one pixel
  // left or up of the source node's placement when the parities differ.
  return GetCenteredRect(acceptedWidth, acceptedHeight, downstreamWidth, downstreamHeight);
}

bool GetLetterboxFit(int frameWidth, int frameHeight, int boxWidth, int boxHeight, int* fitWidth, int* fitHeight) {
  *fitWidth = 0;
  *fitHeight = 0;
  if (frameWidth <= 0 || frameHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  int width = 0, height = 0;
  FitSizeToAspect(&height, &width, frameWidth, frameHeight, boxWidth, boxHeight);
  // A fit that misses the box by one pixel is stretched to it, so 640x479 in a 640x480 box leaves
  // no one-row bar.
  if (std::abs(width - boxWidth) == 1) width = boxWidth;
  if (std::abs(height - boxHeight) == 1) height = boxHeight;
  *fitWidth = width;
  *fitHeight = height;
  return true;
}

bool GetSquarePixelSize(int width, int height, int num, int den, int* newWidth, int* newHeight) {
  *newWidth = 0;
  *newHeight = 0;
  if (num <= 0 || den <= 0) return false;
  const int64_t w = std::llabs(int64_t(width));
  const int64_t h = std::llabs(int64_t(height));
  int64_t c = h * num / den;
  if (c < 0) c = 0;
  // The picture is widened if the aspect needs it, otherwise its width stays and the height
  // follows: 720x576 at 16:9 gives 1024x576, 720x480 at 4:3 gives 720x540.
  int64_t outWidth = w, outHeight = w * den / num;
  if (c > w) {
    outWidth = c;
    outHeight = h;
  }
  if (w == 0 || h == 0) {
    outWidth = w;
    outHeight = h;
  } else if (!FitsFrameSide(outWidth + 1) || !FitsFrameSide(outHeight + 1) ||
             !IsFrameSizeAllowed(RoundUpToEven(outWidth), RoundUpToEven(outHeight))) {
    return false;
  }
  *newWidth = RoundUpToEven(outWidth);
  *newHeight = RoundUpToEven(outHeight);
  return true;
}

bool GetSquarePixelSinkWidth(int downstreamWidth, int downstreamHeight, int num, int den, int* width) {
  *width = 0;
  int64_t c = downstreamWidth;
  if (num != 0 && den != 0) c = int64_t(downstreamHeight) * num / den;
  if (!FitsFrameSide(c) || !IsFrameSizeAllowed(int(c), downstreamHeight)) return false;
  *width = int(c);
  return true;
}

int NormalizeFrameAngle(int angle) {
  // The remainder keeps the sign of the angle, so -90 becomes 270 only after the addition below.
  int a = angle % 360;
  return a < 0 ? a + 360 : a;
}

bool IsRightAngle(int angle) { return angle % 90 == 0; }

LFrameRect OrderFrameRect(const LFrameRect& rect) {
  LFrameRect r = rect;
  if (r.right < r.left) {
    r.left = rect.right;
    r.right = rect.left;
  }
  if (r.bottom < r.top) {
    r.top = rect.bottom;
    r.bottom = rect.top;
  }
  return r;
}

LFrameRect GetRotateRect(int angle, const LFrameRect& rect, int width, int height) {
  // An empty rectangle asks for the whole turned frame: 640x480 at 90 degrees gives 480x640.
  if (!rect.IsEmpty()) return OrderFrameRect(rect);
  LFrameRect whole;
  const bool quarter = NormalizeFrameAngle(angle) % 180 != 0;
  whole.right = quarter ? height : width;
  whole.bottom = quarter ? width : height;
  return whole;
}
