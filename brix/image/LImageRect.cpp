/*
 * Copies, blends or composites a rectangle of one RGB image onto another. Each operation first
 * clips the rectangle against both images, so the pixel loops need no bounds tests of their own
 * for position. Copying reports a status and can be cancelled, while the two mixing functions
 * return silently when there is nothing to do or an image does not fit.
 */
#include "image/LImageRect.h"

#include "image/LImage.h"
#include "image/LImageConvert.h"

#include "gen/LCancelCheck.h"

#include <algorithm>
#include <cstring>

namespace {

// Both origins move together when an edge is cut, so one width and height serves source and
// destination.
struct LClippedRect {
  int sourceX = 0, sourceY = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;
};

// The part of the source rectangle that lies in the source and, placed with
// its origin at (x, y), in the destination. False when nothing is left.
bool ClipRect(const LImageInfo& source, const LImageInfo& destination, int x, int y, int sourceX, int sourceY,
              int width, int height, LClippedRect* out) {
  if (width <= 0 || height <= 0) return false;
  // In 64 bits: the corners of a rectangle near the int range must not wrap.
  const int64_t dx = int64_t(x) - sourceX, dy = int64_t(y) - sourceY;
  // Adding dx to a source column gives its destination column, so all limits are compared in
  // source coordinates. Placing columns 0 to 49 at x = -10 makes dx -10 and left 10: 40 columns
  // remain, drawn from destination column 0.
  const int64_t left = std::max<int64_t>({sourceX, 0, -dx});
  const int64_t top = std::max<int64_t>({sourceY, 0, -dy});
  const int64_t right = std::min<int64_t>({int64_t(sourceX) + width, source.width, int64_t(destination.width) - dx});
  const int64_t bottom =
      std::min<int64_t>({int64_t(sourceY) + height, source.height, int64_t(destination.height) - dy});
  if (right <= left || bottom <= top) return false;
  out->sourceX = int(left);
  out->sourceY = int(top);
  out->x = int(left + dx);
  out->y = int(top + dy);
  out->width = int(right - left);
  out->height = int(bottom - top);
  return true;
}

bool BothRgb(const LImage& source, const LImage& destination) {
  return source.IsValid() && destination.IsValid() && IsRgbPixelFormat(source.format) &&
         IsRgbPixelFormat(destination.format);
}

inline uint8_t Channel(uint32_t w, int shift) { return static_cast<uint8_t>(w >> shift); }

}  // namespace

LResult CopyImageRect(LCancelCheck& cancel, LImage& source, LImage& destination, int x, int y, int sourceX,
                      int sourceY, int width, int height) {
  if (!BothRgb(source, destination)) return L_FAILED;
  LClippedRect r;
  const bool any = ClipRect(source, destination, x, y, sourceX, sourceY, width, height, &r);
  // The cancel test comes before the empty case, so a cancelled call says so even when nothing was
  // left to copy. An empty rectangle is a success.
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!any) return L_DONE;
  if (source.format != destination.format) {
    // Differing formats need a loop made for the pair; without one the copy fails before any pixel
    // is written.
    LCopyRectConvertLoop loop = SelectCopyRectConvertLoop(source.format, destination.format);
    LPixelIterator from, to;
    if (!loop || !from.AttachRectForRead(source, r.sourceX, r.sourceY, r.width, r.height, 0) ||
        !to.AttachRect(destination, r.x, r.y, r.width, r.height))
      return L_FAILED;
    return loop(from, to, r.width, r.height, cancel);
  }
  const uint8_t* from = source.GetBits();
  uint8_t* to = destination.LockBits();
  // The offsets below are unsigned and grow downwards from the first byte, so both strides must be
  // positive.
  if (!from || !to || source.stride0 <= 0 || destination.stride0 <= 0) return L_FAILED;
  const int step = GetPixelFormatSampleBytes(source.format);
  const size_t rowBytes = size_t(r.width) * size_t(step);
  const uint64_t sourceSize = source.GetDataSize64(), destinationSize = destination.GetDataSize64();
  uint64_t fromOffset = uint64_t(r.sourceY) * uint64_t(source.stride0) + uint64_t(r.sourceX) * uint64_t(step);
  uint64_t toOffset = uint64_t(r.y) * uint64_t(destination.stride0) + uint64_t(r.x) * uint64_t(step);
  for (int row = 0; row < r.height; ++row) {
    // Stops at the first row that would leave either buffer, should a stride and data size not
    // match the header.
    if (fromOffset + rowBytes > sourceSize || toOffset + rowBytes > destinationSize) break;
    // A row may overlap itself when source and destination are the same image, which memcpy does
    // not allow.
    memmove(to + toOffset, from + fromOffset, rowBytes);
    fromOffset += uint64_t(source.stride0);
    toOffset += uint64_t(destination.stride0);
  }
  return L_DONE;
}

LResult CopyImageRectNoCancel(LImage& source, LImage& destination, int x, int y, int sourceX, int sourceY, int width,
                              int height) {
  LNeverCancel never;
  return CopyImageRect(never, source, destination, x, y, sourceX, sourceY, width, height);
}

// Weights the colours by the source alpha alone; the destination alpha only adds to the resulting
// alpha. CompositeImageOver weighs both.
void BlendImageRect(LImage& source, LImage& destination, int x, int y, int sourceX, int sourceY, int width,
                    int height) {
  if (!BothRgb(source, destination)) return;
  LClippedRect r;
  if (!ClipRect(source, destination, x, y, sourceX, sourceY, width, height, &r)) return;
  LPixelIterator from, to;
  if (!from.AttachRectForRead(source, r.sourceX, r.sourceY, r.width, r.height, 0) ||
      !to.AttachRect(destination, r.x, r.y, r.width, r.height))
    return;
  for (; !from.AtEnd() && !to.AtEnd(); from.Next(), to.Next()) {
    const uint32_t s = from.Read(), d = to.Read();
    const uint32_t sa = s >> 24, da = d >> 24;
    // Alphas add up and stop at 255, as a larger sum would lose its top bit in the shift. For the
    // colours, 200 at alpha 128 over 100 gives (25600 + 12700) / 255 = 150.
    uint32_t out = std::min<uint32_t>(255, sa + da) << 24;
    for (int shift = 0; shift < 24; shift += 8)
      out |= ((Channel(s, shift) * sa + Channel(d, shift) * (255 - sa)) / 255) << shift;
    to.Write(out);
  }
}

// Source-over with colours not premultiplied by alpha. The rectangle starts at the source's
// origin, unlike in the other functions.
void CompositeImageOver(LImage& source, LImage& destination, int x, int y, int width, int height) {
  if (!BothRgb(source, destination)) return;
  LClippedRect r;
  if (!ClipRect(source, destination, x, y, 0, 0, width, height, &r)) return;
  LPixelIterator from, to;
  if (!from.AttachRectForRead(source, r.sourceX, r.sourceY, r.width, r.height, 0) ||
      !to.AttachRect(destination, r.x, r.y, r.width, r.height))
    return;
  for (; !from.AtEnd() && !to.AtEnd(); from.Next(), to.Next()) {
    const uint32_t s = from.Read();
    const uint32_t l = s >> 24;
    // The two extremes need no arithmetic: a clear pixel leaves the destination alone, an opaque
    // one replaces it.
    if (l == 0) continue;
    if (l == 255) {
      to.Write(s);
      continue;
    }
    const uint32_t d = to.Read();
    const uint32_t m = 255 - l, n = d >> 24;
    const uint32_t o = n * m / 255 + l;  // at least l, so never 0
    uint32_t out = o << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      // Each colour is weighted by its share of alpha, then divided by the joint alpha to undo the
      // weighting. With both alphas 128, o is 63 + 128 = 191; 200 over 100 gives (24 + 100) * 255
      // / 191 = 165.
      const uint32_t c = (Channel(d, shift) * n / 255 * m / 255 + Channel(s, shift) * l / 255) * 255 / o;
      out |= std::min<uint32_t>(255, c) << shift;
    }
    to.Write(out);
  }
}
