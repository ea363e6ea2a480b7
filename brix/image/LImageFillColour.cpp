/*
 * Fills a whole image with one BGRA colour and reports whether it finished, failed or was
 * cancelled. The plain fill, the black fill and the erase of non-RGB images all end in the same
 * progress-aware routine, which hands YUV formats to a helper and treats RGB formats itself. RGB
 * rows are copies of a first row written pixel by pixel. Cancelling undoes nothing, so the image
 * is then left partly in the new colour.
 */
#include "image/LImage.h"

#include "LImageInternal.h"

#include "image/LYuv.h"

#include "gen/LCancelCheck.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// Filling a whole image with one colour, with a cancel check.

using limage_detail::B;
using limage_detail::G;
using limage_detail::R;

namespace {

void SetPlane(uint8_t* plane, intptr_t stride, int rows, uint8_t value) {
  if (plane && stride > 0 && rows > 0) memset(plane, value, size_t(stride) * size_t(rows));
}

// The caller must have checked IsValid and StridesHoldRows first, as FillWithProgress does,
// because the loops here rely on width, height and strides as they stand.
LResult FillYuv(LImage& image, uint32_t bgra, LCancelCheck& cancel) {
  const int format = image.format;
  const int r = R(bgra), g = G(bgra), b = B(bgra);
  const bool full = format == L_PIXEL_FORMAT_I420_FULL;
  const uint8_t y = full ? RgbToYFull(r, g, b) : RgbToY601(r, g, b);
  const uint8_t u = full ? RgbToCbFull(r, g, b, 0) : RgbToCb601(r, g, b, 0);
  const uint8_t v = full ? RgbToCrFull(r, g, b, 0) : RgbToCr601(r, g, b, 0);
  uint8_t* bits = image.LockBits();
  if (!bits) return L_FAILED;
  if (format == L_PIXEL_FORMAT_YUY2) {
    // An odd width's last pixel shares a pair with the padding: the pair is
    // written whole, so that the last pixel gets the colour too.
    for (int row = 0; row < image.height; ++row) {
      uint8_t* p = bits + intptr_t(row) * image.stride0;
      for (int pair = 0; pair < (image.width + 1) / 2; ++pair, p += 4) {
        p[0] = y, p[1] = u, p[2] = y, p[3] = v;
      }
    }
    return L_DONE;
  }
  if (format == L_PIXEL_FORMAT_NV12) {
    SetPlane(bits, image.stride0, image.height, y);
    uint8_t* chroma = image.GetPlane1();
    for (int row = 0; chroma && row < image.GetChromaHeight(); ++row) {
      uint8_t* p = chroma + intptr_t(row) * image.stride1;
      for (int i = 0; i < image.GetChromaWidth1(); ++i, p += 2) {
        p[0] = u, p[1] = v;
      }
    }
    return L_DONE;
  }
  SetPlane(bits, image.stride0, image.height, y);
  // The planar formats can stop between planes. Stopping here leaves the new luma combined with
  // the old chroma.
  if (cancel.IsCancelled()) return L_CANCELLED;
  SetPlane(image.GetPlane1(), image.stride1, image.GetChromaHeight(), u);
  if (cancel.IsCancelled()) return L_CANCELLED;
  SetPlane(image.GetPlane2(), image.stride2, image.GetChromaHeight(), v);
  return L_DONE;
}

}  // namespace

LResult LImage::FillWithProgress(uint32_t bgra, LCancelCheck& cancel) {
  // The loops write whole rows; a header whose strides are shorter than a
  // row would take them past the store.
  if (!IsValid() || !StridesHoldRows()) return L_FAILED;
  if (IsYuvPixelFormat(format)) return FillYuv(*this, bgra, cancel);
  uint8_t* bits = LockBits();
  if (!bits || stride0 <= 0) return L_FAILED;
  // 0xFF000000 on a format without alpha is all zero bytes and takes this memset; on one with
  // alpha it needs the writer to store the 0xFF.
  if (bgra == 0 || (!HasAlphaPixelFormat(format) && (bgra & 0xFFFFFF) == 0)) {
    SetPlane(bits, stride0, height, 0);
    return L_DONE;
  }
  LPixelWriteFn write = SelectPixelWriter(format);
  if (!write) return L_FAILED;
  const int step = GetPixelStep(format);
  for (int x = 0; x < width; ++x) write(bits + intptr_t(x) * step, bgra);
  // Polling is kept rare beside the row copies: 2000 rows are polled at 500, 1000 and 1500, while
  // 100000 rows are polled every 1000. An image of 500 rows or fewer is not polled at all.
  const int every = std::max(500, height / 100);
  for (int row = 1; row < height; ++row) {
    if (row % every == 0 && cancel.IsCancelled()) return L_CANCELLED;
    memcpy(bits + intptr_t(row) * stride0, bits, size_t(stride0));
  }
  return L_DONE;
}

LResult LImage::Fill(uint32_t bgra) {
  LNeverCancel never;
  return FillWithProgress(bgra, never);
}

// The top byte is alpha, so formats that store it get opaque black, unlike Erase, which leaves it
// zero.
LResult LImage::FillBlack() { return Fill(0xFF000000u); }

void LImage::Erase() {
  if (IsRgbPixelFormat(format)) {
    if (uint8_t* bits = LockBits()) memset(bits, 0, GetDataSize32());
  } else {
    // The zero word is converted to YUV black here; plain zero bytes would give a colour cast, as
    // neutral chroma is 128.
    Fill(0);
  }
}
