/*
 * Bends an image around its centre: for each destination pixel it finds a source position on the
 * line from the centre through that pixel and mixes the source pixels around it. FisheyeWarp
 * checks both images, creates the destination if it has no store, and hands 24- and 32-bit formats
 * straight to WarpBytes, while others go through BGRA32 copies. Destination pixels whose source
 * position falls outside keep their earlier contents. The images must not share pixels, since the
 * warp would read back its own output.
 */
#include "image/LFisheyeWarp.h"

#include <cmath>

#include "gen/LNumbers.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

namespace {

int BytesOf(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: return 4;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24: return 3;
    default: return 0;
  }
}

void WarpBytes(const LImage& source, const LFisheyeParams& params, LImage& destination, int bytes) {
  const int w = source.width, h = source.height;
  const uint8_t* in = const_cast<LImage&>(source).GetBits();
  uint8_t* out = destination.GetBits();
  const int cx = w / 2, cy = h / 2;
  const float s = params.strength;
  const float z = params.zoomed ? params.zoom : 1.0f;
  const float f = s / std::sqrt(float(w) * float(w) + float(h) * float(h));
  const float t = f * std::sqrt(float(cx) * float(cx) + float(cy) * float(cy));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float dx = float(x - cx), dy = float(y - cy);
      // In a 400 x 300 image with strength 2, f is 2 / 500 = 0.004 and the top left pixel gets r =
      // 176.8 x 0.004 = 0.707, so k is 0.87 and it samples near (25.9, 19.4).
      float r = std::sqrt((dx * dx + dy * dy) / 2.0f) * f;
      // With negative strength f and t are negative, and r is largest in size at the centre: for
      // strength -2 in that image k runs from about 0.79 there to 0.99 at the top left.
      if (s < 0) {
        const float under = t * t - r * r;
        r = std::fabs(r) + (t - std::sqrt(under > 0 ? under : 0.0f)) / 2.0f;
      }
      // The arctangent in double rounded to float: the same on every runtime.
      const float k = r == 0 ? 1.0f : float(std::atan(double(r))) / r;
      const float sx = float(cx) + k * dx * z, sy = float(cy) + k * dy * z;
      const float fx0 = std::floor(sx), fy0 = std::floor(sy);
      const float fx1 = std::ceil(sx), fy1 = std::ceil(sy);
      if (fx0 < 0 || fy0 < 0 || fx1 > float(w - 1) || fy1 > float(h - 1)) continue;
      const int x0 = int(fx0), y0 = int(fy0), x1 = int(fx1), y1 = int(fy1);
      // On a whole coordinate both neighbours are the same pixel and both distances are 0, which
      // would give black, so each gets half. At sx = 10.25 the weights are 0.75 and 0.25.
      const float wx1 = x0 == x1 ? 0.5f : sx - fx0, wx0 = x0 == x1 ? 0.5f : fx1 - sx;
      const float wy1 = y0 == y1 ? 0.5f : sy - fy0, wy0 = y0 == y1 ? 0.5f : fy1 - sy;
      const uint8_t* p00 = in + size_t(y0) * source.stride0 + size_t(x0) * bytes;
      const uint8_t* p10 = in + size_t(y0) * source.stride0 + size_t(x1) * bytes;
      const uint8_t* p01 = in + size_t(y1) * source.stride0 + size_t(x0) * bytes;
      const uint8_t* p11 = in + size_t(y1) * source.stride0 + size_t(x1) * bytes;
      uint8_t* q = out + size_t(y) * destination.stride0 + size_t(x) * bytes;
      for (int c = 0; c < bytes; ++c) {
        const float v = wy0 * (wx0 * p00[c] + wx1 * p10[c]) + wy1 * (wx0 * p01[c] + wx1 * p11[c]);
        const float rounded = RoundFloat(v);
        q[c] = uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
      }
    }
  }
}

}  // namespace

LResult FisheyeWarp(const LImage& source, const LFisheyeParams& params, LImage& destination) {
  LImage& src = const_cast<LImage&>(source);
  if (!src.IsValid() || src.format < 0 || src.format > L_PIXEL_FORMAT_RGB24) return L_FAILED;
  if (!destination.GetStore()) {
    if (!destination.Create(source.Info())) return L_FAILED;
    // WarpBytes skips some pixels when zoomed, so a new destination needs defined contents first.
    destination.Erase();
  }
  if (!destination.IsValid() || destination.format != source.format || !destination.IsSameSize(source)) return L_FAILED;
  if (params.strength == 0) return LImage::CopyPixels(destination, src) ? L_DONE : L_FAILED;
  const int bytes = BytesOf(source.format);
  if (bytes) {
    WarpBytes(source, params, destination, bytes);
    return L_DONE;
  }
  // 16-bit pixels are warped as BGRA32 and packed again.
  LImage wideSource, wideDestination;
  LImageInfo header = source.Info();
  header.stride0 = 0;
  header.SetFormat(L_PIXEL_FORMAT_BGRA32, source.width, source.height);
  wideSource.SetInfo(header);
  wideDestination.SetInfo(header);
  // The destination is widened too, because packing back rewrites the whole image and skipped
  // pixels must bring their old values along.
  if (!ConvertImage(src, wideSource) || !ConvertImage(destination, wideDestination)) return L_FAILED;
  WarpBytes(wideSource, params, wideDestination, 4);
  return ConvertImage(wideDestination, destination) ? L_DONE : L_FAILED;
}
