// The 360-degree view: a frame taken as an equirectangular panorama
// (longitude across, latitude down) seen by a pinhole camera at the sphere's
// centre looking in a given direction.
#pragma once

#include <cstdint>

class LImage;

// The view: yaw turns about the vertical axis, pitch about the horizontal
// one (degrees). The first field and the field of view are carried for the
// caller; the vertical field of view is always 90 degrees.
struct ANView360Params {
  int32_t reserved = 0;
  int32_t yaw = 0;
  int32_t pitch = 0;
  int32_t fieldOfView = 90;
};

// The camera's frame: half-extents of the image plane at distance 1 and the
// output size in pixels.
struct LView360Frame {
  float halfWidth = 1;
  float halfHeight = 1;
  int width = 0;
  int height = 0;
};

struct LView360Ray {
  float x, y, z;
};

// The unit ray through output pixel (i, j): ((2i / W - 1) / halfWidth,
// (2j / H - 1) / halfHeight, 1), normalised.
LView360Ray ViewRayDirection(const LView360Frame& frame, int i, int j);

// Renders the view of the panorama into output, whose header (size and pixel
// format, the panorama's) is kept and whose pixels are made here. Every
// output pixel takes the nearest panorama pixel along its ray. False for an
// empty panorama or output, formats of different or partial-byte pixels
// (only packed formats 0..6), or no memory; output then keeps its old store.
bool ProjectView360(const ANView360Params& params, LImage& output, const LImage& panorama);
