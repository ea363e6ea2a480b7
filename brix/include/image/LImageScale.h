// The resampling back ends behind image resizing: smooth scales (bilinear,
// high-quality bicubic) of RGB and planar YUV images, and a nearest-neighbour
// copy of RGB images. The resampling is our own separable filter, so every
// RGB byte order scales the same way and results do not depend on the
// platform's drawing library.
#pragma once

class LImage;

// The destination's header already holds the target format, width and
// height; it gets pixel memory for that header when it has none. The
// formats must match: 0..6 (RGB) or 8 and 9 (planar YUV; the nearest copy
// takes RGB only). True when the whole destination was scaled; false, with
// the destination's pixels as they were, for anything refused.
//
// Bilinear: each destination pixel from the 2 x 2 source pixels around its
// centre, with no prefilter, so shrinking below half size aliases.
bool ScaleImageBilinear(LImage& destination, LImage& source);
// Bicubic (Catmull-Rom) with a prefilter: when shrinking, the kernel widens
// with the scale factor so every source pixel counts.
bool ScaleImageBicubic(LImage& destination, LImage& source);
// Destination column i takes source column (int)(source width x (i + 0.5)
// / destination width), rows likewise.
bool ScaleImageNearest(LImage& destination, LImage& source);

// The interpolation kinds of the two workers. The values are the drawing
// context's interpolation types; a value not listed scales bilinearly.
enum LScaleInterpolation : int {
  L_SCALE_NEAREST = 0,
  L_SCALE_BILINEAR = 1,
  L_SCALE_HQ_BILINEAR = 2,  // bilinear with the shrinking prefilter
  L_SCALE_BICUBIC = 3,
  L_SCALE_HQ_BICUBIC = 4,   // bicubic with the shrinking prefilter
};

// The worker for formats 0..6 (both images valid, same format). Colours are
// weighted by their alpha, so transparent pixels lend no colour to their
// neighbours; where the result is fully transparent it is transparent black.
// Edges are extended by mirroring the image.
bool ScaleRgbImage(LImage& destination, LImage& source, int interpolation);

// The frame-format converter's flag values for the planar worker.
constexpr int L_SCALE_FLAG_BILINEAR = 2;
constexpr int L_SCALE_FLAG_BICUBIC = 4;

// The worker for formats 8 and 9: each of the three planes scaled on its
// own, bicubic with the prefilter when `flags` has L_SCALE_FLAG_BICUBIC, else
// bilinear. False unless the destination is valid and both images are of
// the same planar YUV format.
bool ScalePlanarYuvImage(LImage& source, LImage& destination, int flags);
