// Wireless bitmaps (type 0): 1-bit pictures read into BGR24, and written
// from any picture by a dither to black and white.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;
struct LRandom;

// *bits (may be null) gets 2 (the format's own count).
LResult DecodeWbmpFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);
// Brightness m = (0.11 B + 0.59 G + 0.30 R) / 255: up to 0.1 black, from 0.9
// white; between, each pixel draws from random whether a pattern over the
// pixel count or a random threshold decides, so that about a share m turns
// white. The same seed gives the same bytes.
LResult EncodeWbmpFile(LImage& image, IStream* sink, LRandom& random);
