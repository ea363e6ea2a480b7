/*
 * Blurs images with box filters and pixelates them into blocks. A box pass sums pixels along rows
 * into a buffer of doubles, then sums that buffer down the columns and writes the result, so its
 * cost hardly depends on the radius. The Gaussian approximation runs three such passes, swapping
 * between a work copy and the destination. Pixelation is separate and replaces each block of a
 * BGRA32 image by its mean.
 */
#include "image/LImageFilters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LBoxBlur.h"
#include "image/LImage.h"

namespace {

bool Usable(LImage& image, int format) {
  return image.IsValid() && image.format == format && image.GetBits() && image.StridesHoldRows();
}

// Running window of 2 reach + 1 positions over n samples of c doubles (step
// apart in `in`), positions beyond the ends repeating the end samples; out
// gets each window's sum.
void WindowSums(const double* in, intptr_t step, int n, int c, int reach, double* out, intptr_t outStep) {
  // The four slots limit c to 4. `out` must not overlap `in`, because samples leaving the window
  // are read again after earlier outputs were written.
  double sum[4] = {0, 0, 0, 0};
  const auto at = [in, step, n](int i) { return in + intptr_t(i < 0 ? 0 : i >= n ? n - 1 : i) * step; };
  for (int i = -reach; i <= reach; ++i)
    for (int k = 0; k < c; ++k) sum[k] += at(i)[k];
  // The window slides by adding one sample and dropping one. With samples 1, 2, 3 and reach 1 the
  // first sum is 1+1+2 = 4, then 4+3-1 = 6, then 6+3-1 = 8.
  for (int x = 0; x < n; ++x) {
    for (int k = 0; k < c; ++k) out[intptr_t(x) * outStep + k] = sum[k];
    const double* leaving = at(x - reach);
    const double* entering = at(x + reach + 1);
    for (int k = 0; k < c; ++k) sum[k] += entering[k] - leaving[k];
  }
}

// Clamping comes before the cast because rounding in the running sums can push a value slightly
// outside 0 to 255, and converting such a double to uint8_t is undefined.
uint8_t RoundByte(double v) {
  const double r = std::round(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// One box pass of pixels of `bytes` bytes (4 with alpha, 3 taken as opaque).
// The windows are divided by the pixels they hold, 2 min(r, n - 1) + 1, so
// that a radius beyond a small image does not thin it out.
LResult BoxBlurPass(LCancelCheck& cancel, LImage& destination, int radius, LImage& source, int format, int bytes) {
  if (!Usable(source, format) || radius < 0) return L_FAILED;
  if (&destination != &source) {
    destination.SetInfo(source.Info());
    if (!destination.Create(source.Info()) || !Usable(destination, format)) return L_FAILED;
  }
  const int w = source.width, h = source.height;
  // A radius of 10 on a row of 4 pixels becomes 3, a window of 7 positions.
  const int rh = radius < w - 1 ? radius : w - 1;
  const int rv = radius < h - 1 ? radius : h - 1;
  // The horizontal sums of the whole image, four doubles a pixel.
  std::unique_ptr<double, void (*)(void*)> block(
      static_cast<double*>(AllocGuarded(size_t(w) * size_t(h), 4 * sizeof(double))), free);
  if (!block) return L_FAILED;
  double* sums = block.get();
  std::vector<double> row(size_t(w) * 4), out(size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Cancelling is possible only in this first half, before any result pixel is written, so a
    // cancelled in-place pass keeps its old pixels.
    if (cancel.IsCancelled()) return L_CANCELLED;
    const uint8_t* p = source.GetBits() + intptr_t(y) * source.stride0;
    for (int x = 0; x < w; ++x, p += bytes) {
      const double a = bytes == 4 ? p[3] : 255;
      // Colour is weighted by alpha, so that transparent pixels do not bleed their hidden colour
      // into their neighbours.
      for (int c = 0; c < 3; ++c) row[size_t(x) * 4 + c] = p[c] * a / 255;
      row[size_t(x) * 4 + 3] = a;
    }
    WindowSums(row.data(), 4, w, 4, rh, &sums[size_t(y) * w * 4], 4);
    const double divisor = 1.0 / (2 * rh + 1);
    for (size_t i = 0; i < size_t(w) * 4; ++i) sums[size_t(y) * w * 4 + i] *= divisor;
  }
  const double divisor = 1.0 / (2 * rv + 1);
  for (int x = 0; x < w; ++x) {
    // The source was fully read into `sums` by now, which is what lets destination and source be
    // the same image.
    WindowSums(&sums[size_t(x) * 4], intptr_t(w) * 4, h, 4, rv, out.data(), 4);
    for (int y = 0; y < h; ++y) {
      uint8_t* q = destination.GetBits() + intptr_t(y) * destination.stride0 + intptr_t(x) * bytes;
      const double alpha = out[size_t(y) * 4 + 3];
      // Dividing by the summed alpha undoes the weighting, and the window size cancels out, so
      // only alpha needs the divisor. In a column of one opaque pixel of value 200 between two
      // transparent ones, radius 1 keeps 200 in the middle and gives alpha 255/3 = 85. Zero alpha
      // is handled apart to avoid dividing by zero.
      for (int c = 0; c < 3; ++c) q[c] = alpha == 0 ? 0 : RoundByte(out[size_t(y) * 4 + c] * 255 / alpha);
      if (bytes == 4) q[3] = RoundByte(alpha * divisor);
    }
  }
  return L_DONE;
}

}  // namespace

void BoxSizesForGauss(double s, int sizes[3]) { GaussianBoxSizes(s, sizes); }

// A box of width w has variance (w*w - 1) / 12. Three of them match s*s when w = sqrt(4*s*s + 1),
// and half of that is returned: s = 2 gives about 2.06.
double GaussianToBoxHalfWidth(double s) { return 0.5 * std::sqrt(4 * s * s + 1); }

LResult BoxBlurPassBGRA32(LCancelCheck& cancel, LImage& destination, int radius, LImage& source) {
  return BoxBlurPass(cancel, destination, radius, source, L_PIXEL_FORMAT_BGRA32, 4);
}

LResult BoxBlurPassBGR24(LCancelCheck& cancel, LImage& destination, int radius, LImage& source) {
  return BoxBlurPass(cancel, destination, radius, source, L_PIXEL_FORMAT_BGR24, 3);
}

LResult GaussianBlurBoxes(const int sizes[3], LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!source.IsValid() || !source.GetBits()) return L_FAILED;
  LImage work;
  if (!work.Assign(source)) return L_FAILED;
  // Other formats are copied unblurred and still count as done.
  if (source.format != L_PIXEL_FORMAT_BGRA32 && source.format != L_PIXEL_FORMAT_BGR24)
    return destination.Assign(source) ? L_DONE : L_FAILED;
  // work -> destination -> work -> destination.
  for (int i = 0; i < 3; ++i) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    LImage& from = i == 1 ? destination : work;
    LImage& to = i == 1 ? work : destination;
    // A size of 5 gives radius 2 and an even 4 gives 1; sizes of 1 or less give radius 0, which
    // leaves the pass without any blur.
    const int radius = sizes[i] > 1 ? (sizes[i] - 1) / 2 : 0;
    const LResult r = source.format == L_PIXEL_FORMAT_BGRA32 ? BoxBlurPassBGRA32(cancel, to, radius, from)
                                                              : BoxBlurPassBGR24(cancel, to, radius, from);
    if (r != L_DONE) return r;
  }
  return cancel.IsCancelled() ? L_CANCELLED : L_DONE;
}

bool PixelateImage(LImage& source, int block, LImage& destination) {
  if (!Usable(source, L_PIXEL_FORMAT_BGRA32) || !Usable(destination, L_PIXEL_FORMAT_BGRA32) ||
      !destination.IsSameSize(source) || block < 1)
    return false;
  const int w = source.width, h = source.height;
  for (int top = 0; top < h; top += block) {
    // Blocks at the bottom and right edges are cut short: with h = 10 and block = 4 the last one
    // covers rows 8 and 9. The mean divides by the pixels really covered.
    const int bottom = h - top < block ? h : top + block;
    for (int left = 0; left < w; left += block) {
      const int right = w - left < block ? w : left + block;
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int y = top; y < bottom; ++y) {
        const uint8_t* p = source.GetBits() + intptr_t(y) * source.stride0 + intptr_t(left) * 4;
        for (int x = left; x < right; ++x, p += 4)
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
      }
      const uint64_t count = uint64_t(bottom - top) * (right - left);
      uint8_t mean[4];
      // The mean is truncated, and alpha is averaged like a colour, without weighting. A block is
      // summed completely before it is written, so both images may be the same.
      for (int c = 0; c < 4; ++c) mean[c] = static_cast<uint8_t>(sum[c] / count);
      for (int y = top; y < bottom; ++y) {
        uint8_t* q = destination.GetBits() + intptr_t(y) * destination.stride0 + intptr_t(left) * 4;
        for (int x = left; x < right; ++x, q += 4) memcpy(q, mean, 4);
      }
    }
  }
  return true;
}
