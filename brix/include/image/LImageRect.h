// Copying and blending a rectangle of one image onto another, clipped to
// both images.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Copies the source rectangle (sourceX, sourceY, width, height) so that its
// origin lands on (x, y) of the destination; only the part inside both
// images is copied. RGB formats (0..6) only; different formats are
// converted pixel by pixel.
LResult CopyImageRect(LCancelCheck& cancel, LImage& source, LImage& destination, int x, int y, int sourceX,
                      int sourceY, int width, int height);
LResult CopyImageRectNoCancel(LImage& source, LImage& destination, int x, int y, int sourceX, int sourceY, int width,
                              int height);

// Clipped as CopyImageRect; every channel becomes (s x sa + d x (255 - sa)) / 255
// and alpha min(255, sa + da).
void BlendImageRect(LImage& source, LImage& destination, int x, int y, int sourceX, int sourceY, int width,
                    int height);

// The source's (0, 0, width, height) placed at (x, y) and composited over
// the destination with straight alpha on both sides.
void CompositeImageOver(LImage& source, LImage& destination, int x, int y, int width, int height);
