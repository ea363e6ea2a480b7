/*
 * Softens interlace combing in a video frame by recomputing the odd rows of a plane from their
 * neighbours, in place. DeinterlaceImage checks the pixel format and the plane sizes and hands the
 * planes to DeinterlaceBottomField, which walks the odd rows downward. The line filter needs the
 * unfiltered row two above, which is overwritten by then, so a one-row buffer carries it from step
 * to step.
 */
#include "media/LDeinterlace.h"

#include <cstring>
#include <vector>

#include "image/LImage.h"
#include "media/LDirectShowSinks.h"
#include "media/LFrameSource.h"

void DeinterlaceLineInPlace(uint8_t* row, uint8_t* saved, const uint8_t* above, const uint8_t* below,
                            const uint8_t* twoBelow, int32_t n) {
  // The weights -1, 4, 2, 4, -1 add up to 8, so flat areas keep their value. A pixel of 20 with
  // 100 directly above and below and 20 two rows away sums to 800 and becomes 100.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = row[i];
    const int32_t s = 4 * above[i] + 2 * b + 4 * below[i] - saved[i] - twoBelow[i];
    saved[i] = static_cast<uint8_t>(b);
    // An arithmetic shift: a negative sum rounds toward minus infinity.
    const int32_t v = (s + 4) >> 3;
    // The sum ranges from -510 to 2550, which would give -64 to 319 without the clamp.
    row[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void DeinterlaceBottomField(uint8_t* plane, int32_t stride, int32_t bytesPerRow, int32_t rows) {
  if (!plane || bytesPerRow <= 0 || rows < 2 || stride < bytesPerRow) return;
  // Row 0 stands in for the missing row above the plane when row 1 is filtered.
  std::vector<uint8_t> saved(plane, plane + bytesPerRow);
  auto at = [&](int32_t r) { return plane + static_cast<intptr_t>(r) * stride; };
  int32_t r = 1;
  for (; r <= rows - 3; r += 2) DeinterlaceLineInPlace(at(r), saved.data(), at(r - 1), at(r + 1), at(r + 2), bytesPerRow);
  // The last odd row stands in for the two rows below it.
  if (r < rows) DeinterlaceLineInPlace(at(r), saved.data(), at(r - 1), at(r), at(r), bytesPerRow);
}

void DeinterlaceImage(LVideoFrame* frame) {
  LImage& image = frame->image;
  // With a height that is a multiple of 4, the halved chroma planes still have an even number of
  // rows.
  if ((frame->aux & kDirectShowWeaveFlag) || image.width % 4 || image.height % 4 || image.width <= 0 ||
      image.height <= 0)
    return;
  switch (image.format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_YUY2: {
      const int32_t bits = image.format == L_PIXEL_FORMAT_BGRA32 ? 32 : (image.format == L_PIXEL_FORMAT_BGR24 ? 24 : 16);
      const int32_t bytes = image.width * bits / 8;
      uint8_t* plane = image.LockBits();
      if (!plane || image.stride0 < bytes) return;
      DeinterlaceBottomField(plane, image.stride0, bytes, image.height);
      return;
    }
    case L_PIXEL_FORMAT_I420:
    case L_PIXEL_FORMAT_I420_FULL: {
      uint8_t* luma = image.LockBits();
      uint8_t* u = image.GetPlane1();
      uint8_t* v = image.GetPlane2();
      const int32_t half = image.width / 2;
      if (!luma || !u || !v || image.stride0 < image.width || image.stride1 < half || image.stride2 < half) return;
      DeinterlaceBottomField(luma, image.stride0, image.width, image.height);
      DeinterlaceBottomField(u, image.stride1, half, image.height / 2);
      DeinterlaceBottomField(v, image.stride2, half, image.height / 2);
      return;
    }
    default:
      return;
  }
}
