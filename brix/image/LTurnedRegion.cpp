/*
 * Copies a rectangle out of a picture as it would look after a quarter, half or three-quarter
 * turn, without building the whole turned picture. The rectangle is given in the turned picture's
 * coordinates, and what lies beyond that picture is filled. CopyPlane does the work for one plane:
 * packed formats pass through it once, and 4:2:0 formats once for each plane, with a halved
 * rectangle for chroma. The TransferRegion functions also give the destination the right format
 * and size first. Outcomes are handed back through the result pointer.
 */
#include "image/LTurnedRegion.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "image/LQuarterTurn.h"

#include "gen/LCancelCheck.h"

#include <algorithm>
#include <cstring>

// Accepts opposite corners in either order: left 10 and right 2 become left 2 and right 10. Width
// and height can't be negative because of a swapped pair.
void NormalizeRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  if (*bottom < *top) std::swap(*top, *bottom);
  if (*right < *left) std::swap(*left, *right);
}

void ANRegionTransform::SetRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  left = l, top = t, right = r, bottom = b;
  NormalizeRect(&left, &top, &right, &bottom);
}

// Resets all fields, then brings the angle into 0 to 359: -90 becomes 270. It isn't rounded to a
// quarter turn, so 45 stays 45, and the copy functions answer such an angle with plain fill.
void ANRegionTransform::Init(int a, int32_t l, int32_t t, int32_t r, int32_t b) {
  *this = ANRegionTransform();
  angle = a % 360;
  if (angle < 0) angle += 360;
  SetRect(l, t, r, b);
}

// The fills must come after Init, which resets them. 16, 128, 128 is black in limited-range YUV.
void ANRegionTransform::InitWithDefaults(int a, int32_t l, int32_t t, int32_t r, int32_t b) {
  Init(a, l, t, r, b);
  fillY = 16, fillU = 128, fillV = 128;
}

namespace {

// One plane: samples of `step` bytes. Fills what lies outside the turned
// source with `fill` and copies the rest by the angle's mapping.
struct Plane {
  // Widths and heights count samples, while the strides count bytes.
  uint8_t* destination;
  intptr_t destinationStride;
  int destinationWidth, destinationHeight;
  const uint8_t* source;
  intptr_t sourceStride;
  int sourceWidth, sourceHeight;
  int step;
};

// The test matters for negative counts too, which would turn into a huge size in the conversion.
void FillRun(uint8_t* at, int samples, int step, uint8_t fill) {
  if (samples > 0) memset(at, fill, size_t(samples) * size_t(step));
}

void CopyPlane(const Plane& p, int angle, int32_t left, int32_t top, uint8_t fill) {
  const bool quarter = angle == 90 || angle == 270;
  // T in the comments below is the turned source. A quarter turn swaps its sides.
  const int turnedWidth = quarter ? p.sourceHeight : p.sourceWidth;
  const int turnedHeight = quarter ? p.sourceWidth : p.sourceHeight;
  // The destination's own extent from (left, top): a chroma plane of an odd
  // rectangle is one sample wider than its halved rectangle.
  const int rows = p.destinationHeight, columns = p.destinationWidth;
  auto destinationRow = [&](int y) { return p.destination + intptr_t(y) * p.destinationStride; };
  // The part of the rectangle inside T, in destination coordinates.
  const int x0 = std::max(0, -left), y0 = std::max(0, -top);
  // For a turned width of 100, left = -5 and 120 columns, x0 is 5 and x1 is 105: five columns are
  // filled on the left and fifteen on the right. The subtraction is done in 64 bits because a far
  // negative left could overflow an int.
  const int x1 = int(std::min<int64_t>(columns, int64_t(turnedWidth) - left));
  const int y1 = int(std::min<int64_t>(rows, int64_t(turnedHeight) - top));
  // The rectangle and the turned source don't meet, so the whole destination is filled.
  if (x1 <= x0 || y1 <= y0) {
    for (int y = 0; y < rows; ++y) FillRun(destinationRow(y), columns, p.step, fill);
    return;
  }
  // Fills only the border: whole rows above and below, and the two sides of the rows between. The
  // copied part is left to the switch.
  for (int y = 0; y < rows; ++y) {
    if (y < y0 || y >= y1) {
      FillRun(destinationRow(y), columns, p.step, fill);
      continue;
    }
    FillRun(destinationRow(y), x0, p.step, fill);
    FillRun(destinationRow(y) + intptr_t(x1) * p.step, columns - x1, p.step, fill);
  }
  // T's columns tx0..tx1-1 and rows ty0..ty1-1.
  const int tx0 = left + x0, tx1 = left + x1, ty0 = top + y0, ty1 = top + y1;
  const int W = p.sourceWidth, H = p.sourceHeight, c = p.step;
  uint8_t* out = destinationRow(y0) + intptr_t(x0) * c;
  auto at = [&](int x, int y) { return p.source + intptr_t(y) * p.sourceStride + intptr_t(x) * c; };
  switch (angle) {
    case 0:
      for (int ty = ty0; ty < ty1; ++ty, out += p.destinationStride) {
        memcpy(out, at(tx0, ty), size_t(tx1 - tx0) * c);
      }
      break;
    case 180:
      for (int ty = ty0; ty < ty1; ++ty, out += p.destinationStride) {
        // T(X, Y) = S(W - 1 - X, H - 1 - Y), so the source is read backwards. Copying sample by
        // sample keeps the bytes within a sample in order.
        const uint8_t* in = at(W - 1 - tx0, H - 1 - ty);
        for (int x = 0; x < tx1 - tx0; ++x, in -= c) memcpy(out + intptr_t(x) * c, in, c);
      }
      break;
    // A 4 by 3 source becomes 3 by 4, and its bottom left sample S(0, 2) lands at T(0, 0).
    case 90:
      // T(X, Y) = S(Y, H - 1 - X): source columns ty0..ty1-1 read upwards
      // from row H - 1 - tx0.
      RotateBlockClockwise(p.sourceStride, p.destinationStride, out, ty1 - ty0, tx1 - tx0, at(ty0, H - 1 - tx0), c);
      break;
    // For the same 4 by 3 source the top right sample S(3, 0) lands at T(0, 0).
    case 270:
      // T(X, Y) = S(W - 1 - Y, X): source columns W-1-ty0 leftwards, read
      // downwards from row tx0.
      RotateBlockCounterClockwise(p.sourceStride, p.destinationStride, out, ty1 - ty0, tx1 - tx0,
                                  at(W - 1 - ty0, tx0), c);
      break;
    default:
      break;
  }
}

// True when both edges lie beyond the same side of the turned source. It is a quick test and
// doesn't catch each miss, such as a right edge of exactly 0, which CopyPlane's own clipping
// handles.
bool OutsideTurned(int angle, int sourceWidth, int sourceHeight, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
  const bool quarter = angle == 90 || angle == 270;
  const int w = quarter ? sourceHeight : sourceWidth, h = quarter ? sourceWidth : sourceHeight;
  return (left < 0 && right < 0) || (top < 0 && bottom < 0) || (left >= w && right >= w) ||
         (top >= h && bottom >= h);
}

bool HasRightAngle(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

}  // namespace

// The pixel size must be 1 to 4 bytes. A destination without pixels gets them from its own header,
// so the caller need only set format and size.
void CopyTurnedRegion(LImage& destination, LResult* result, LImage& source, int angle, int pixelBytes, int32_t left,
                      int32_t top, int32_t right, int32_t bottom) {
  *result = L_FAILED;
  if (pixelBytes < 1 || pixelBytes > 4) return;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return;
  *result = L_DONE;
  LPixelSpan out, in;
  if (!out.AttachWritable(destination) || !in.AttachReadOnly(source)) return;
  // A rectangle outside the source or an angle that is no quarter turn isn't an error: the
  // destination is erased and the result stays L_DONE.
  if (OutsideTurned(angle, source.width, source.height, left, top, right, bottom) || !HasRightAngle(angle)) {
    destination.Erase();
    return;
  }
  const Plane plane{out.first, out.stride, destination.width, destination.height,
                    in.first,  in.stride,  source.width,      source.height,      pixelBytes};
  // The border is filled with zero bytes, so it is transparent in formats with alpha.
  CopyPlane(plane, angle, left, top, 0);
}

// Only left and top place the copy. Right and bottom serve the test for a miss, and the copied
// extent comes from the destination's size. Null pointers and empty sizes return without writing.
void CopyTurnedPlane(int32_t left, int32_t top, int32_t right, int32_t bottom, intptr_t sourceStride,
                     const ANRegionTransform& transform, uint8_t* destination, int destinationWidth,
                     intptr_t destinationStride, int destinationHeight, const uint8_t* source, int sourceWidth,
                     int sourceHeight, uint8_t fill, int sampleBytes) {
  if (!destination || !source || destinationWidth <= 0 || destinationHeight <= 0) return;
  const Plane plane{destination, destinationStride, destinationWidth, destinationHeight,
                    source,      sourceStride,      sourceWidth,      sourceHeight,      sampleBytes};
  // CopyPlane has no copying case for other angles and would leave the inner part unwritten, so
  // they are caught here and filled.
  if (!HasRightAngle(transform.angle) ||
      OutsideTurned(transform.angle, sourceWidth, sourceHeight, left, top, right, bottom)) {
    for (int y = 0; y < destinationHeight; ++y) {
      FillRun(destination + intptr_t(y) * destinationStride, destinationWidth, sampleBytes, fill);
    }
    return;
  }
  CopyPlane(plane, transform.angle, left, top, fill);
}

namespace {

bool IsPlanar420(int format) {
  return format == L_PIXEL_FORMAT_I420 || format == L_PIXEL_FORMAT_I420_FULL || format == L_PIXEL_FORMAT_NV12;
}

}  // namespace

// Both images must have the same 4:2:0 format, as nothing is converted. The three fill values in
// the caller's transform are overwritten to suit that format.
void CopyTurnedPlanarRegion(ANRegionTransform& transform, LResult* result, LImage& destination, LImage& source) {
  const int format = source.format;
  if (destination.format != format || !IsPlanar420(format)) {
    *result = L_FAILED;
    return;
  }
  *result = L_DONE;
  transform.fillU = 128, transform.fillV = 128;
  // Black luma is 0 in full range and 16 in limited range.
  transform.fillY = format == L_PIXEL_FORMAT_I420_FULL ? 0 : 16;
  if (!destination.IsValid() && !destination.Create(destination.Info())) {
    *result = L_FAILED;
    return;
  }
  const int32_t l = transform.left, t = transform.top, r = transform.right, b = transform.bottom;
  if (OutsideTurned(transform.angle, source.width, source.height, l, t, r, b)) {
    destination.Fill(0xFF000000u);
    return;
  }
  if (destination.width <= 0 || destination.height <= 0 || !source.IsValid() || !source.StridesHoldRows() ||
      !destination.StridesHoldRows()) {
    return;
  }
  const uint8_t* s0 = source.GetBits();
  uint8_t* d0 = destination.LockBits();
  if (!s0 || !d0) return;
  CopyTurnedPlane(l, t, r, b, source.stride0, transform, d0, destination.width, destination.stride0,
                  destination.height, s0, source.width, source.height, uint8_t(transform.fillY));
  // Chroma sizes round up, so a width of 5 has 3 chroma samples and the last odd column keeps its
  // colour.
  const int cdw = (destination.width + 1) >> 1, cdh = (destination.height + 1) >> 1;
  const int csw = (source.width + 1) >> 1, csh = (source.height + 1) >> 1;
  LPixelSpan d1, s1;
  if (!destination.GetPlane1Span(&d1) || !source.GetPlane1Span(&s1)) return;
  if (format == L_PIXEL_FORMAT_NV12) {
    // U and V interleaved: one plane of two-byte samples, both filled 128.
    CopyTurnedPlane(l >> 1, t >> 1, r >> 1, b >> 1, s1.stride, transform, d1.first, cdw, d1.stride, cdh, s1.first,
                    csw, csh, uint8_t(transform.fillU), 2);
    return;
  }
  // The shift rounds down for negative edges too: a left of -3 becomes -2 in the chroma plane.
  CopyTurnedPlane(l >> 1, t >> 1, r >> 1, b >> 1, s1.stride, transform, d1.first, cdw, d1.stride, cdh, s1.first, csw,
                  csh, uint8_t(transform.fillU));
  LPixelSpan d2, s2;
  if (!destination.GetPlane2Span(&d2) || !source.GetPlane2Span(&s2)) return;
  CopyTurnedPlane(l >> 1, t >> 1, r >> 1, b >> 1, s2.stride, transform, d2.first, cdw, d2.stride, cdh, s2.first, csw,
                  csh, uint8_t(transform.fillV));
}

namespace {

// Prepares the destination as well as testing it. If format or size differ, the old pixels are
// dropped and only the header is set; CopyTurnedRegion creates the new pixels later. A matching
// destination keeps its buffer. An empty rectangle is refused before the destination is cleared.
bool TransferFits(LImage& source, LImage& destination, const ANRegionTransform& transform) {
  if (!source.IsValid() || !source.StridesHoldRows()) return false;
  if (destination.format != source.format || destination.width != transform.Width() ||
      destination.height != transform.Height()) {
    LImageInfo header;
    header.Init(source.format, transform.Width(), transform.Height());
    if (header.width <= 0 || header.height <= 0) return false;
    destination.Clear();
    destination.SetInfo(header);
  }
  return true;
}

void Transfer(LImage& source, LImage& destination, const ANRegionTransform& transform, LResult* result) {
  if (!TransferFits(source, destination, transform)) {
    *result = L_FAILED;
    return;
  }
  CopyTurnedRegion(destination, result, source, transform.angle, GetPixelFormatSampleBytes(source.format),
                   transform.left, transform.top, transform.right, transform.bottom);
}

}  // namespace

// Takes only the listed packed formats. Planar pictures fail here, since one pass with a single
// pixel size can't copy their planes.
void TransferRegion(LImage& source, LImage& destination, const ANRegionTransform& transform, LResult* result) {
  switch (source.format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGBA32: Transfer(source, destination, transform, result); return;
    default: *result = L_FAILED; return;
  }
}

void TransferRegionWithCancel(LCancelCheck& cancel, LImage& source, LImage& destination,
                              const ANRegionTransform& transform, LResult* result) {
  // The test goes by the numeric order of the format constants, so a format added between these
  // two would be let through.
  if (source.format < L_PIXEL_FORMAT_BGRA32 || source.format > L_PIXEL_FORMAT_RGBA32) {
    *result = L_FAILED;
    return;
  }
  // The only look at the cancel state: once the copy has started it runs to its end.
  if (cancel.IsCancelled()) {
    *result = L_CANCELLED;
    return;
  }
  Transfer(source, destination, transform, result);
  // Set after a failed transfer as well, so success must be read from the result.
  cancel.SetProgress(1.0);
}
