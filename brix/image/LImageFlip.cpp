/*
 * Mirrors images left to right, turns them upside down, or does both, in place or into a second
 * image. An image is first described as one to three planes of equally sized cells, and the mirror
 * and row-swap steps work from that description, with an extra luma swap for YUY2. The two-image
 * form copies the cells across and then flips the copy; given the same image twice, it uses the
 * in-place form. A failure midway is not undone.
 */
#include "image/LImageFlip.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <cstdlib>
#include <cstring>

namespace {

// One plane: rows of `rowBytes` bytes holding `cells` cells of `cellBytes`.
struct LFlipPlane {
  uint8_t* bits;
  intptr_t stride;
  int rows;
  int cells;
  int cellBytes;
};

void SwapBytes(uint8_t* a, uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    const uint8_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

void MirrorRows(const LFlipPlane& plane, bool yuy2) {
  for (int row = 0; row < plane.rows; ++row) {
    uint8_t* line = plane.bits + intptr_t(row) * plane.stride;
    // Whole cells trade places from both ends inwards, so the bytes inside a pixel keep their
    // order and the middle cell of an odd count stays put.
    for (int i = 0, j = plane.cells - 1; i < j; ++i, --j)
      SwapBytes(line + intptr_t(i) * plane.cellBytes, line + intptr_t(j) * plane.cellBytes, plane.cellBytes);
    // A YUY2 pair carries two luma samples left to right: mirrored, they trade places.
    if (yuy2)
      for (int i = 0; i < plane.cells; ++i) SwapBytes(line + intptr_t(i) * 4, line + intptr_t(i) * 4 + 2, 1);
  }
}

// Rows are swapped through a one-row buffer, so 5 rows swap 0 with 4 and 1 with 3 while row 2
// stays. Padding is not moved. Fewer than two rows count as success; false means the buffer could
// not be allocated.
bool FlipRows(const LFlipPlane& plane) {
  const size_t rowBytes = size_t(plane.cells) * size_t(plane.cellBytes);
  if (plane.rows < 2 || rowBytes == 0) return true;
  auto* buffer = static_cast<uint8_t*>(malloc(rowBytes));
  if (!buffer) return false;
  for (int top = 0, bottom = plane.rows - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = plane.bits + intptr_t(top) * plane.stride;
    uint8_t* b = plane.bits + intptr_t(bottom) * plane.stride;
    memcpy(buffer, a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, buffer, rowBytes);
  }
  free(buffer);
  return true;
}

bool CanFlip(int format) {
  // The first test relies on the numeric order of the format constants: a format numbered between
  // these two is accepted and walked as one packed plane.
  return (format >= L_PIXEL_FORMAT_BGRA32 && format <= L_PIXEL_FORMAT_RGBA32) || format == L_PIXEL_FORMAT_YUY2 ||
         format == L_PIXEL_FORMAT_I420 || format == L_PIXEL_FORMAT_I420_FULL;
}

// The planes of an image the flips walk: one for the packed formats, three
// for the planar ones. The count, 0 when the image cannot be walked.
int GetFlipPlanes(LImage& image, LFlipPlane planes[3]) {
  if (!image.IsValid() || !CanFlip(image.format) || !image.StridesHoldRows()) return 0;
  uint8_t* bits = image.LockBits();
  if (!bits) return 0;
  const int format = image.format;
  if (format == L_PIXEL_FORMAT_YUY2) {
    // A cell is a four-byte pair holding two pixels, so a width of 5 gives 3 cells.
    planes[0] = {bits, image.stride0, image.height, (image.width + 1) / 2, 4};
    return 1;
  }
  if (IsPlanarYuvFormat(format)) {
    uint8_t* u = image.GetPlane1();
    uint8_t* v = image.GetPlane2();
    // Both chroma planes must exist, or luma would be flipped without its colour.
    if (!u || !v) return 0;
    planes[0] = {bits, image.stride0, image.height, image.width, 1};
    planes[1] = {u, image.stride1, image.GetChromaHeight(), image.GetChromaWidth1(), 1};
    planes[2] = {v, image.stride2, image.GetChromaHeight(), image.GetChromaWidth2(), 1};
    return 3;
  }
  planes[0] = {bits, image.stride0, image.height, image.width, GetPixelFormatSampleBytes(format)};
  return 1;
}

}  // namespace

LResult FlipImageInPlace(LImage& image, int mode) {
  if (mode < L_FLIP_NONE || mode > L_FLIP_BOTH) return L_FAILED;
  LFlipPlane planes[3];
  const int count = GetFlipPlanes(image, planes);
  if (count == 0) return L_FAILED;
  // A one-row RGB image is refused for a purely vertical flip here, while the two-image form
  // copies it and succeeds.
  if (mode == L_FLIP_VERTICAL && IsRgbPixelFormat(image.format) && image.height == 1) return L_FAILED;
  const bool yuy2 = image.format == L_PIXEL_FORMAT_YUY2;
  for (int i = 0; i < count; ++i) {
    // The mode is a set of bits, so L_FLIP_BOTH runs the mirror and then the row swap on each
    // plane.
    if (mode & L_FLIP_MIRROR) MirrorRows(planes[i], yuy2);
    if ((mode & L_FLIP_VERTICAL) && !FlipRows(planes[i])) return L_FAILED;
  }
  return L_DONE;
}

LResult FlipImage(LCancelCheck& cancel, LImage& source, LImage& destination, int mode) {
  // Cancelling is asked about just once, before any work; after that the call runs to its end.
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (&source == &destination) return FlipImageInPlace(source, mode);
  if (mode < L_FLIP_NONE || mode > L_FLIP_BOTH || !source.IsValid() || !CanFlip(source.format)) return L_FAILED;
  // A destination that already matches in format and size keeps its store and strides; otherwise
  // it is created from the source.
  if (!destination.IsValid() || destination.format != source.format || !destination.IsSameSize(source)) {
    destination.Create(source);
    if (!destination.IsValid()) return L_FAILED;
  }
  LFlipPlane from[3], to[3];
  const int count = GetFlipPlanes(source, from);
  if (count == 0 || GetFlipPlanes(destination, to) != count) return L_FAILED;
  // The copy is flipped where it lies, so one kernel serves both forms.
  for (int i = 0; i < count; ++i) {
    // The copy below takes its row and cell counts from the source, so the destination's planes
    // must agree or it would write outside them.
    if (from[i].rows != to[i].rows || from[i].cells != to[i].cells) return L_FAILED;
    const size_t rowBytes = size_t(from[i].cells) * size_t(from[i].cellBytes);
    // Copying row by row, each side with its own stride, lets the two images have different
    // padding.
    for (int row = 0; row < from[i].rows; ++row)
      memmove(to[i].bits + intptr_t(row) * to[i].stride, from[i].bits + intptr_t(row) * from[i].stride, rowBytes);
  }
  if (mode == L_FLIP_NONE) return L_DONE;
  const bool yuy2 = source.format == L_PIXEL_FORMAT_YUY2;
  for (int i = 0; i < count; ++i) {
    if (mode & L_FLIP_MIRROR) MirrorRows(to[i], yuy2);
    if ((mode & L_FLIP_VERTICAL) && !FlipRows(to[i])) return L_FAILED;
  }
  return L_DONE;
}
