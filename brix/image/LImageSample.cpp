/*
 * Fills a destination image from a rectangle of a source image in the same pixel format, copying
 * one source pixel per destination pixel without blending. Each destination row and column is
 * mapped back to a source index through its centre, so enlarging repeats pixels and reducing skips
 * them.
 */
#include "image/LImageSample.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <cmath>
#include <cstring>

namespace {

int SampleBytes(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: return 4;
    case L_PIXEL_FORMAT_BGR24: return 3;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: return 2;
    default: return 0;
  }
}

// The source position of destination index i; -1 outside 0..limit - 1.
int SourceIndex(double length, double origin, int i, int count, int limit) {
  // Length 4 over count 2 from origin 0 gives 1.0 and 3.0, so indices 1 and 3 are read.
  const double at = length * (i + 0.5) / count + origin;
  // Written as a negation so that NaN is rejected too.
  if (!(at >= 0.0) || at >= double(limit)) return -1;
  return int(at);
}

}  // namespace

LResult SampleNearest(LCancelCheck& cancel, LImage& source, LImage& destination, double x, double y, double width,
                      double height) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  const int bytes = SampleBytes(source.format);
  if (bytes == 0 || !source.IsValid() || !destination.IsValid() || destination.format != source.format) return L_FAILED;
  if (!(x >= 0.0) || !(y >= 0.0) || !(width > 0.0) || !(height > 0.0)) return L_FAILED;
  // A rectangle reaching past the source is cut at its edge, and what remains is stretched over
  // the whole destination. With an origin at or beyond the edge, SourceIndex returns -1.
  width = std::fmin(width, source.width - x);
  height = std::fmin(height, source.height - y);
  const uint8_t* from = source.GetBits();
  uint8_t* to = destination.LockBits();
  if (!from || !to || !source.StridesHoldRows() || !destination.StridesHoldRows()) return L_FAILED;
  for (int j = 0; j < destination.height; ++j) {
    const int row = SourceIndex(height, y, j, destination.height, source.height);
    if (row < 0) return L_FAILED;
    const uint8_t* line = from + intptr_t(row) * source.stride0;
    uint8_t* out = to + intptr_t(j) * destination.stride0;
    for (int i = 0; i < destination.width; ++i) {
      const int column = SourceIndex(width, x, i, destination.width, source.width);
      if (column < 0) return L_FAILED;
      memcpy(out + intptr_t(i) * bytes, line + intptr_t(column) * bytes, size_t(bytes));
    }
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}
