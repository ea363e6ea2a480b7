// The box blur used where a Gaussian blur is wanted (mask feathering): three
// successive box blurs whose widths approximate a Gaussian of a given sigma.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Three odd box widths whose successive box blurs approximate a Gaussian of
// the given sigma (in pixels). A sigma that is not positive (or not a
// number) gives widths of 1, which leave an image as it is; sigmas above
// 1,000,000 pixels are taken as 1,000,000.
void GaussianBoxSizes(double sigma, int sizes[3]);

// Copies the source into the target (in the target's format when the target
// is a BGRA32 or BGR24 image, else in the source's) and blurs the target with
// three box blurs of radius (size - 1) / 2, each a horizontal and a vertical
// pass. Pixels beyond the edges repeat the edge pixel. Only BGRA32 (format 0)
// and BGR24 (format 1) are blurred. Cancel is asked before each box.
// When cancelled, the target holds the boxes done so far; L_FAILED for no
// source pixels, a format other than 0 or 1, or out of memory.
LResult BlurByThreeBoxes(const int sizes[3], LCancelCheck& cancel, LImage* target, LImage* source);
