// Scaling a rectangle of an image with GDI+'s bicubic filter.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Draws the source rectangle (x, y, width, height) into a new destination
// of the source's format and newWidth x newHeight pixels (with fit set, the
// largest size of the rectangle's aspect inside that box). A size of 0 or
// less clears the destination (L_DONE). Formats 0..3; a rectangle outside
// the source or a failed draw clears the destination (L_FAILED). GDI+ must
// have been started.
LResult ScaleImageRect(LCancelCheck& cancel, LImage& source, LImage& destination, int x, int y, int width, int height,
                       int newWidth, int newHeight, bool fit);
LResult ScaleImageRectNoCancel(LImage& source, LImage& destination, int x, int y, int width, int height,
                               int newWidth, int newHeight, bool fit);
