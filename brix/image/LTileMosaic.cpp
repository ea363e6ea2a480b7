/*
 * Redraws a picture as a mosaic of rectangular or hexagonal tiles on a grey ground. MakeTileMask
 * builds the shading of a single tile, and ApplyTileMosaic lays it over the picture row by row,
 * blending it with the mean colour of the area under each tile. The result grows in a separate
 * image that takes the place of the source only at the end, so a failed or cancelled run leaves
 * the source as it was.
 */
#include "image/LTileMosaic.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LPixelRoutines.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "gen/LNumbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Bytes of the dome kernel: 255 at the centre falling to 0 at radius r.
uint8_t* MakeDome(int r) {
  // The odd side gives the dome a centre pixel. The caller frees the returned block.
  const int side = 2 * r + 1;
  auto* dome = static_cast<uint8_t*>(AllocGuarded(size_t(side) * side, 1));
  if (!dome) return nullptr;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const double distance = std::sqrt(double(dx * dx + dy * dy));
      uint8_t value = 0;
      if (distance < r + 1) {
        // The curve is steep near the centre and flat near the rim: for r = 4 the value is 255 at
        // distance 0, 34 at distance 2 and 0 at distance 4. A radius of 0 would divide by zero, so
        // its single pixel is set to give 255.
        const double i = r == 0 ? 255.0 : distance * 255.0 / r - 255.0;
        const double root = std::sqrt(std::fmax(0.0, 65025.0 - i * i));
        value = static_cast<uint8_t>(255.0 - root);
      }
      dome[(dy + r) * side + dx + r] = value;
    }
  return dome;
}

// The shading of one tile: the shape with its bevel, embossed. Alpha 255
// inside the shape, 1 on the bevel, 0 outside.
LResult MakeTileMask(LImage& mask, int width, int height, int w0, int r, int shape, LCancelCheck& cancel) {
  if (!mask.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return L_FAILED;
  memset(mask.GetBits(), 0, mask.GetDataSize32());
  if (shape == 1) {
    LPointF corners[6];
    // The corners at 30, 90, 150 degrees and so on put one point at the top and one at the bottom.
    // Shortening the radius by r leaves room for the bevel inside the tile.
    const double radius = w0 - r, pi = 3.14159265358979323846;
    for (int k = 0; k < 6; ++k) {
      const double angle = (30.0 + 60.0 * k) * pi / 180.0;
      corners[k] = {float(width / 2.0 + radius * std::cos(angle)), float(height / 2.0 + radius * std::sin(angle))};
    }
    // A bevel as wide as the tile leaves no shape to fill. The mask then stays empty, and only the
    // grey ground shows.
    if (radius > 0 && !FillPolygonWhite(mask, corners, 6)) return L_FAILED;
  } else if (width - 2 * r > 0 && height - 2 * r > 0) {
    const float left = float(r), top = float(r);
    const float right = float(width - r), bottom = float(height - r);
    const LPointF box[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (!FillPolygonWhite(mask, box, 4)) return L_FAILED;
  }
  cancel.SetProgress(0.5);

  // Every shape pixel stamps the dome around itself. The shape is taken
  // before stamping, so the bevel does not feed itself.
  const size_t count = size_t(width) * height;
  auto* shapeRed = static_cast<uint8_t*>(AllocGuarded(count, 1));
  uint8_t* dome = MakeDome(r);
  // Either allocation may have failed. Freeing a null pointer does nothing, so both can be freed
  // here.
  if (!shapeRed || !dome) {
    free(shapeRed);
    free(dome);
    return L_FAILED;
  }
  uint8_t* bits = mask.GetBits();
  const intptr_t stride = mask.stride0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) shapeRed[size_t(y) * width + x] = bits[y * stride + x * 4 + 2];
  const int side = 2 * r + 1;
  LResult status = L_DONE;
  for (size_t i = 0; i < count && status == L_DONE; ++i) {
    // A cancel ends the loop through the status and not by a return, so that both buffers are
    // still freed below.
    if ((i & 63) == 63 && cancel.IsCancelled()) status = L_CANCELLED;
    if (shapeRed[i] < 100) continue;
    const int cx = int(i % width), cy = int(i / width);
    for (int dy = -r; dy <= r; ++dy) {
      const int y = cy + dy;
      if (y < 0 || y >= height) continue;
      for (int dx = -r; dx <= r; ++dx) {
        const int x = cx + dx;
        if (x < 0 || x >= width) continue;
        const uint8_t value = dome[(dy + r) * side + dx + r];
        uint8_t* p = bits + y * stride + x * 4;
        // Where domes overlap the highest value stays, so the result doesn't depend on the order
        // of stamping, and white shape pixels are never lowered.
        if (value > p[2]) {
          p[0] = p[1] = p[2] = value;
          // Alpha 1 marks a pixel that only the bevel reached. The drawing loop in ApplyTileMosaic
          // tells bevel, shape and ground apart by it.
          if (p[3] == 0) p[3] = 1;
        }
      }
    }
  }
  free(shapeRed);
  free(dome);
  if (status != L_DONE) return status;

  // Emboss the red channel and stretch the result to 0..255.
  auto* embossed = static_cast<float*>(AllocGuarded(count, sizeof(float)));
  if (!embossed) return L_FAILED;
  // The weights add up to 0, so an even area gives 0. A rise towards the lower right gives a
  // positive sum and a fall a negative one.
  static const float kernel[3][3] = {{-2.0f, -1.0f, 0.5f}, {-1.0f, 0.0f, 1.0f}, {-0.5f, 1.0f, 2.0f}};
  float low = 0, high = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float sum = 0;
      for (int ky = -1; ky <= 1; ++ky)
        for (int kx = -1; kx <= 1; ++kx) {
          // Beyond the border the nearest edge pixel is repeated, so the border itself makes no
          // false edge.
          const int sx = ClampInt(x + kx, 0, width - 1);
          const int sy = ClampInt(y + ky, 0, height - 1);
          sum += kernel[ky + 1][kx + 1] * bits[sy * stride + sx * 4 + 2];
        }
      const size_t i = size_t(y) * width + x;
      embossed[i] = sum;
      if (i == 0 || sum < low) low = sum;
      if (i == 0 || sum > high) high = sum;
    }
  const float range = high - low;
  for (size_t i = 0; i < count; ++i) {
    float v = embossed[i] - low;
    // With sums from -300 to 700, an even area moves from 0 to 300 and ends at 76. A nearly flat
    // mask isn't stretched, which also avoids a division by zero.
    if (range > 1.0f) v = v * 255.0f / range;
    const uint8_t shade = static_cast<uint8_t>(ClampFloat(v, 0, 255));
    uint8_t* p = bits + (i / width) * stride + (i % width) * 4;
    p[0] = p[1] = p[2] = shade;
  }
  free(embossed);
  cancel.SetProgress(1.0);
  return L_DONE;
}

}  // namespace

LResult ApplyTileMosaic(LImage& image, const LTileMosaicParams& params, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!image.IsValid()) return L_FAILED;
  const int imageWidth = image.width, imageHeight = image.height;
  LImage work;
  if (!work.Allocate(L_PIXEL_FORMAT_BGRA32, imageWidth, imageHeight)) return L_FAILED;
  for (int y = 0; y < imageHeight; ++y) {
    // The ground is laid first. Pixels that no tile shape or bevel covers keep this grey.
    uint32_t* row = reinterpret_cast<uint32_t*>(work.GetBits() + intptr_t(y) * work.stride0);
    for (int x = 0; x < imageWidth; ++x) row[x] = 0xFF808080u;
  }
  if (!(params.tileSize > 0)) return L_FAILED;

  // tileSize is the number of tiles along the picture's height. A height of 600 and a size of 20
  // give w0 = 30: a hexagon tile of 52 by 60, or a rectangular one of 60 by 30.
  const double perTile = imageHeight / double(params.tileSize);
  int width, height;
  const int w0 = Round(perTile);
  if (params.shape == 1) {
    width = Round(w0 * 1.7320508075688772936);
    height = 2 * w0;
  } else {
    width = 2 * w0;
    height = w0;
  }
  // With very many tiles w0 can round to 0. The least sizes keep the loops below moving forward.
  if (width < 6) width = 6;
  if (height < 3) height = 3;
  int r = Round(params.bevel * height);
  if (r < 0) r = 0;

  LImage mask;
  LResult status;
  {
    LProgressRange range(cancel, 0.25, 0.5);
    status = MakeTileMask(mask, width, height, w0, r, params.shape, range);
  }
  if (status != L_DONE) return status;

  LPixelIterator source;
  if (!source.AttachForRead(image, 0)) return L_FAILED;
  const uint8_t* shading = mask.GetBits();
  // Hexagon rows interlock, so a row starts before the one above has ended: with height 60 and r =
  // 4 the step is 60 - 13 = 47.
  const int rowStep = params.shape == 1 ? height - Round(std::sin(3.14159265358979323846 / 6) * (height / 2.0 - r))
                                        : height;
  int rowIndex = 0;
  // Starts one row above the picture, so that tiles reaching down into it are drawn as well.
  for (int top = -rowStep; top < imageHeight; top += rowStep, ++rowIndex) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    // Even rows start half a tile to the left, which staggers the tiles like bricks.
    for (int left = rowIndex % 2 == 0 ? -width / 2 : 0; left < imageWidth; left += width) {
      const int x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
      const int x1 = left + width < imageWidth ? left + width : imageWidth;
      const int y1 = top + height < imageHeight ? top + height : imageHeight;
      // Skips tiles outside the picture, which also keeps the pixel count n above 0 for the
      // division.
      if (x0 >= x1 || y0 >= y1) continue;
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        source.MoveTo(x0, y);
        for (int x = x0; x < x1; ++x, source.Next()) {
          const uint32_t c = source.Read();
          sum[0] += c & 0xFF;
          sum[1] += (c >> 8) & 0xFF;
          sum[2] += (c >> 16) & 0xFF;
        }
      }
      const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
      // The mean is taken over the tile's whole clipped rectangle, including the corners outside a
      // hexagon.
      const int mean[3] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
      for (int y = y0; y < y1; ++y) {
        uint8_t* out = work.GetBits() + intptr_t(y) * work.stride0;
        // The mask is addressed from the tile's unclipped corner, so a tile cut by the picture's
        // edge keeps its shading in place.
        const uint8_t* m = shading + intptr_t(y - top) * mask.stride0;
        for (int x = x0; x < x1; ++x) {
          const uint8_t* s = m + (x - left) * 4;
          uint8_t* p = out + x * 4;
          // Alpha 0 leaves what is already there, 1 shades a neutral grey for the bevel, and
          // higher values shade the mean colour.
          if (s[3] < 2) {
            if (s[3] != 1) continue;
            for (int c = 0; c < 3; ++c) p[c] = OverlayByte(128, s[c]);
          } else {
            for (int c = 0; c < 3; ++c) p[c] = OverlayByte(mean[c], s[c]);
          }
          p[3] = 255;
        }
      }
    }
  }

  // Puts the source's own alpha back. For other formats the result stays opaque, and it is BGRA32
  // in either case.
  if (image.format == L_PIXEL_FORMAT_BGRA32) {
    for (int y = 0; y < imageHeight; ++y) {
      const uint8_t* from = image.GetBits() + intptr_t(y) * image.stride0;
      uint8_t* to = work.GetBits() + intptr_t(y) * work.stride0;
      for (int x = 0; x < imageWidth; ++x) to[x * 4 + 3] = from[x * 4 + 3];
    }
  }
  work.MoveTo(image);
  return L_DONE;
}

// The progress ends at 1.0 even when the mosaic fails or is cancelled, so only the result tells
// the outcome.
LResult RunTilesOperation(const LTileMosaicParams& tiles, LCancelCheck& cancel, LImage& image) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!image.IsValid()) return L_FAILED;
  const LResult result = ApplyTileMosaic(image, tiles, cancel);
  cancel.SetProgress(1.0);
  return result;
}
