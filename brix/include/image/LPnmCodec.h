// The portable anymap family: bitmaps (P1 text, P4 raw), grey maps (P2, P5)
// and pixel maps (P3, P6), read into BGR24 images and written from any
// packed RGB image. Both work over any stream (memory or file).
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// Decodes a whole file from the stream's position into a BGR24 image.
// *bits (may be null) gets 1, 8, 16, 24 or 48 by magic and maximum value.
// A maximum value of 0 or above 65,535 is refused; samples above the
// maximum count as the maximum. L_DONE, L_CANCELLED or L_FAILED.
LResult DecodePnmFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);

// Writes the image as magic number type + 1 (0..2 text P1..P3, 3..5 raw
// P4..P6; other types are refused before anything is written). Bitmaps
// mark greys below threshold as 1 (black); grey = (76 R + 155 G + 25 B) >> 8.
LResult EncodePnmFile(LImage& image, int32_t type, int32_t threshold, IStream* sink, LCancelCheck& cancel);
