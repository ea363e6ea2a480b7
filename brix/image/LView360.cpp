/*
 * Renders a flat perspective view out of a panorama whose columns span a full turn of longitude
 * and whose rows span pole to pole. ProjectView360 takes each output pixel through
 * ViewRayDirection to a unit ray, rotates the ray by pitch and then yaw, turns it into longitude
 * and latitude, and copies the one panorama pixel found there, without blending. The view is built
 * in an image of its own and moved into the output last, so a false return leaves the output's
 * pixels alone.
 */
#include "image/LView360.h"

#include <cmath>
#include <cstring>

#include "image/LImage.h"
#include "image/LPixelFormat.h"

namespace {

// Bytes of one pixel of the packed RGB formats, 0 for others.
int PackedPixelBytes(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: return 4;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24: return 3;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: return 2;
    default: return 0;
  }
}

// The fractional part as the remainder of division by 1 (u = 1 wraps to 0).
float Frac(float v) { return std::fmod(v, 1.0f); }

// Single-precision results of the double functions: the same on every
// runtime library, so the view does not depend on its float routines.
float Cos(float a) { return float(std::cos(double(a))); }
float Sin(float a) { return float(std::sin(double(a))); }

}  // namespace

LView360Ray ViewRayDirection(const LView360Frame& frame, int i, int j) {
  // Column 0 maps to -1 and the middle column to 0 before the division. With a 2000 x 1000
  // panorama halfWidth is 0.5, so column 0 ends at x = -2.
  const float x = (2.0f * float(i) / float(frame.width) - 1.0f) / frame.halfWidth;
  const float y = (2.0f * float(j) / float(frame.height) - 1.0f) / frame.halfHeight;
  const float z = 1.0f;
  const float length = std::sqrt(x * x + y * y + z * z);
  return {x / length, y / length, z / length};
}

bool ProjectView360(const ANView360Params& params, LImage& output, const LImage& panorama) {
  const int ws = panorama.width, hs = panorama.height;
  if (ws <= 0 || hs <= 0 || output.width <= 0 || output.height <= 0) return false;
  const int bytes = PackedPixelBytes(panorama.format);
  if (!bytes || output.format != panorama.format || !panorama.GetStore()) return false;
  LView360Frame frame;
  // The tangent of 45 degrees, about 1, so the view is 90 degrees high. Its width follows the
  // panorama's sides, not the output's.
  frame.halfHeight = float(std::tan(double(0.7853982f)));
  frame.halfWidth = frame.halfHeight / (float(ws) / float(hs));
  frame.width = output.width;
  frame.height = output.height;
  // Both values are divisors in ViewRayDirection.
  if (std::fabs(frame.halfWidth) <= 1.1920929e-7f || std::fabs(frame.halfHeight) <= 1.1920929e-7f) return false;

  const float pitch = float(params.pitch) * 0.017453292f;
  const float yaw = float(params.yaw) * 0.017453292f;
  const float cp = Cos(pitch), sp = Sin(pitch), cy = Cos(yaw), sy = Sin(yaw);

  LImage made;
  LImageInfo header = output.Info();
  header.stride0 = 0;
  header.SetFormat(output.format, output.width, output.height);
  if (!made.Create(header) || !made.GetBits()) return false;
  uint8_t* out = made.GetBits();
  const uint8_t* in = const_cast<LImage&>(panorama).GetBits();
  if (!in) return false;
  for (int j = 0; j < frame.height; ++j) {
    uint8_t* row = out + size_t(j) * size_t(made.stride0);
    for (int i = 0; i < frame.width; ++i) {
      const LView360Ray d = ViewRayDirection(frame, i, j);
      const float x = cy * d.x + sy * sp * d.y + sy * cp * d.z;
      float y = cp * d.y - sp * d.z;
      const float z = -sy * d.x + cy * sp * d.y + cy * cp * d.z;
      // Rounding in the rotation can push y just past 1, where asin gives NaN.
      if (y > 1.0f) y = 1.0f;
      if (y < -1.0f) y = -1.0f;
      // Straight ahead (x = 0, z = 1) gives u = 0.5, the middle column; x = 1, z = 0 gives 0.75.
      const float u = float(std::atan2(double(x), double(z))) * 0.15915494f + 0.5f;
      const float v = float(std::asin(double(y))) * 0.31830987f + 0.5f;
      int column = int(std::floor(Frac(u) * float(ws)));
      int line = int(std::floor(Frac(v) * float(hs)));
      // Rounding can put a ray exactly on the far edge.
      if (column >= ws) column = ws - 1;
      if (line >= hs) line = hs - 1;
      if (column < 0) column = 0;
      if (line < 0) line = 0;
      std::memcpy(row + size_t(i) * bytes, in + size_t(line) * size_t(panorama.stride0) + size_t(column) * bytes,
                  size_t(bytes));
    }
  }
  made.SetPixelAspect(1, 1);
  made.MoveTo(output);
  return true;
}
