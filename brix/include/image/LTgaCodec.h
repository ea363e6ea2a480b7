// TGA files: colour-mapped, true-colour and grey pictures, plain or
// run-length coded, from any of the four corners, read into BGR24 (BGRA32
// with alpha); written in whichever of the three layouts is smallest.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// A 16-bit true-colour value (x, 5 red, 5 green, 5 blue bits) as a BGRA
// word, each channel widened by repeating its top bits; opaque.
uint32_t DecodeTga16(uint32_t value);

// *bits (may be null) gets the header's pixel depth. L_DONE, L_CANCELLED or
// L_FAILED; a colour map is kept up to 256 entries and must lie in the file.
LResult DecodeTgaFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);

// Writes rows top to bottom (descriptor 0x20): colour-mapped when the image
// has at most 256 colours and that is smallest, grey when every pixel is
// grey and that is smaller still, else true colour; run-length coded when
// that is smaller than the plain layout. Sides above 65,535 are refused.
LResult EncodeTgaFile(LImage& image, IStream* sink, LCancelCheck& cancel);
