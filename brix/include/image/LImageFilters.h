// The blur and pixelation that the renderer's filter nodes, mask feathering
// and the stylise, keying and distortion effects share. Results: L_DONE,
// L_CANCELLED, L_FAILED.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Three box sizes whose successive box blurs approximate a Gaussian of
// deviation s (the three-box rule); sizes are odd and at least 1.
void BoxSizesForGauss(double s, int sizes[3]);
// 0.5 x sqrt(4 s^2 + 1).
double GaussianToBoxHalfWidth(double s);

// One horizontal and one vertical box pass of the given radius, weighting
// colour by alpha so that transparent pixels lend no colour. Pixels beyond
// the ends repeat the edge pixel, and every window is divided by the number
// of pixels it sums. The destination takes the source's header. L_CANCELLED
// when the check (asked before every row) says so; L_FAILED for a missing
// image or the wrong format. BGR24 is treated as opaque.
LResult BoxBlurPassBGRA32(LCancelCheck& cancel, LImage& destination, int radius, LImage& source);
LResult BoxBlurPassBGR24(LCancelCheck& cancel, LImage& destination, int radius, LImage& source);

// Three box passes of radius (size - 1) / 2 from source into destination
// (BGRA32 or BGR24; other formats are copied unfiltered).
LResult GaussianBlurBoxes(const int sizes[3], LCancelCheck& cancel, LImage& destination, LImage& source);

// Fills every block x block square of the destination (narrower at the right
// and bottom) with the truncated mean of the source's square, per channel.
// BGRA32 images of one size only; false otherwise.
bool PixelateImage(LImage& source, int block, LImage& destination);
