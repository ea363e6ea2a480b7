// PCX files: 1-bit monochrome, 8-bit palette and 24-bit (three planes)
// pictures, plain or run-length coded, read into BGR24; written as 24-bit
// run-length coded files.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// *bits (may be null) gets planes x bits per plane. The resolution comes
// from the dots per inch; both given make the pixel aspect vertical :
// horizontal.
LResult DecodePcxFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);
// Version 5, three planes of 8 bits, plane lines of the width rounded up to
// even.
LResult EncodePcxFile(LImage& image, IStream* sink, LCancelCheck& cancel);
