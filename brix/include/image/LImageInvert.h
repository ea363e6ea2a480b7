// Colour inversion of an image (the Invert image operation).
#pragma once

#include "gen/LResult.h"

class LImage;

// Writes 255 - each colour channel of the source into the destination and
// keeps the alpha. The packed RGB formats are inverted in their own layout:
// 32-bit (BGRA or RGBA) and 24-bit pixels by byte, RGB565 by whole word and
// the 15-bit formats in their 15 colour bits, the top bit kept. A destination
// without pixels is given them for its own header. L_FAILED, nothing
// written, for an invalid source, a destination of another size or format,
// a destination that cannot get pixels, and the formats with no colour
// channels to invert (palette indexes, YUV).
LResult InvertImageColours(LImage& destination, LImage& source);
