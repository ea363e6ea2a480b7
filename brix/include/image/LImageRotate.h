// Turning an image clockwise by a fraction of a full turn.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Only the fractional part of `turns` counts. Quarter turns (and none)
// rearrange the pixels of an RGB source exactly into an image of its format.
// Any other angle draws the source (formats 0..3) with GDI+, rotated about
// its centre, into a new BGRA32 image just large enough for the turned
// rectangle; the corners outside it stay transparent. GDI+ must have been
// started by the caller.
LResult RotateImage(LCancelCheck& cancel, LImage& source, LImage& destination, double turns);
LResult RotateImageNoCancel(LImage& source, LImage& destination, double turns);

// The size of the box around a width x height rectangle turned by the angle.
void GetRotatedBounds(int width, int height, double degrees, int* boxWidth, int* boxHeight);
