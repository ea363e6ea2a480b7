/*
 * Approximates a Gaussian blur with three box blurs in a row. GaussianBoxSizes turns a sigma into
 * three odd widths, and BlurByThreeBoxes brings the source into target and runs the boxes over it
 * one after another. A box blurs rows into a temporary image and columns back again, so its result
 * lands in target. The prefix buffer and the temporary are made once, by the first box that has a
 * radius.
 */
#include "image/LBoxBlur.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"

namespace {

constexpr double kLargestSigma = 1e6;

// One line of n pixels of c channels: out[x] is the rounded mean of the
// 2r + 1 pixels around x, the edge pixels standing in for those beyond the
// ends. Running prefix sums keep the cost independent of r.
void BlurLine(const uint8_t* in, intptr_t inStep, uint8_t* out, intptr_t outStep, int n, int c,
              int64_t r, int64_t* prefix) {
  for (int k = 0; k < c; ++k) prefix[k] = 0;
  for (int x = 0; x < n; ++x)
    for (int k = 0; k < c; ++k)
      prefix[(x + 1) * c + k] = prefix[x * c + k] + in[x * inStep + k];
  const int64_t d = 2 * r + 1;
  // Both end pixels are read from in while out is being written, so the two lines must not
  // overlap.
  const uint8_t* first = in;
  const uint8_t* last = in + (n - 1) * inStep;
  for (int x = 0; x < n; ++x) {
    const int64_t a = x - r, b = x + r;
    const int64_t lo = a < 0 ? 0 : a;
    const int64_t hi = b > n - 1 ? n - 1 : b;
    for (int k = 0; k < c; ++k) {
      // With n = 4, r = 2 and x = 0, a is -2, lo is 0 and hi is 2: three real pixels plus two
      // copies of the first make the five that d counts.
      const int64_t sum = prefix[(hi + 1) * c + k] - prefix[lo * c + k] + (lo - a) * first[k] +
                          (b - hi) * last[k];
      out[x * outStep + k] = static_cast<uint8_t>((sum + d / 2) / d);
    }
  }
}

// One box: rows of from into via, then columns of via back into from.
void BlurBox(LImage& from, LImage& via, int c, int64_t r, int64_t* prefix) {
  const int w = from.width, h = from.height;
  uint8_t* a = from.GetBits();
  uint8_t* b = via.GetBits();
  for (int y = 0; y < h; ++y)
    BlurLine(a + intptr_t(y) * from.stride0, c, b + intptr_t(y) * via.stride0, c, w, c, r, prefix);
  // A column is a line whose step is the stride, so the same routine serves both directions.
  for (int x = 0; x < w; ++x)
    BlurLine(b + intptr_t(x) * c, via.stride0, a + intptr_t(x) * c, from.stride0, h, c, r, prefix);
}

}  // namespace

void GaussianBoxSizes(double sigma, int sizes[3]) {
  // The negated test also turns a NaN sigma into 0, which yields widths 1, 1, 1.
  if (!(sigma > 0)) sigma = 0;
  if (sigma > kLargestSigma) sigma = kLargestSigma;
  const double s2 = 12 * sigma * sigma;
  int w = static_cast<int>(std::floor(std::sqrt(s2 / 3 + 1)));
  if (w % 2 == 0) --w;
  // For sigma 2, s2 is 48 and w drops from 4 to 3; m rounds 1.5 up to 2, giving 3, 3, 5.
  const double m = std::round((s2 - 3.0 * w * w - 12.0 * w - 9) / (-4.0 * w - 4));
  for (int i = 0; i < 3; ++i) sizes[i] = i < m ? w : w + 2;
}

LResult BlurByThreeBoxes(const int sizes[3], LCancelCheck& cancel, LImage* target, LImage* source) {
  if (!target || !source || !source->IsValid() || !source->GetBits()) return L_FAILED;
  int format = target->IsValid() ? target->format : source->format;
  if (format != L_PIXEL_FORMAT_BGRA32 && format != L_PIXEL_FORMAT_BGR24) format = source->format;
  if (format != L_PIXEL_FORMAT_BGRA32 && format != L_PIXEL_FORMAT_BGR24) return L_FAILED;
  if (format == source->format) {
    if (!target->Assign(*source)) return L_FAILED;
  } else {
    LImageInfo header;
    header.Init(format, source->width, source->height);
    target->SetInfo(header);
    if (!ConvertImage(*source, *target)) return L_FAILED;
  }
  if (!target->GetBits()) return L_FAILED;

  const int c = format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  LImage temporary;
  int64_t* prefix = nullptr;
  LResult result = L_DONE;
  for (int i = 0; i < 3 && result == L_DONE; ++i) {
    // Cancelling is noticed between boxes; target then keeps the result of the boxes already run.
    if (cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    // An even width acts as the odd one below it: 4 gives r = 1. Widths of 1 or less leave the
    // image as it is.
    const int64_t r = sizes[i] > 1 ? (int64_t(sizes[i]) - 1) / 2 : 0;
    if (r == 0) continue;
    if (!prefix) {
      const int longest = target->width > target->height ? target->width : target->height;
      prefix = static_cast<int64_t*>(AllocGuarded(size_t(longest + 1) * c, sizeof(int64_t)));
      if (!prefix || !temporary.Allocate(format, target->width, target->height) ||
          !temporary.GetBits()) {
        result = L_FAILED;
        break;
      }
    }
    BlurBox(*target, temporary, c, r, prefix);
  }
  free(prefix);
  return result;
}
