// A baseline JPEG encoder: sequential DCT, the standard Huffman tables, the
// standard quantisation tables scaled by a quality of 1..100, full-range
// YCbCr with 4:2:0 chroma and a JFIF header. The GDI+ bridge writes JPEG
// files through it (image/LGdiplusCodec.h), so the quality asked for is the
// quality written whatever the platform's own JPEG encoder does with it.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// The quality GDI+ uses when none is given.
constexpr int32_t L_JPEG_DEFAULT_QUALITY = 75;

// The luminance (table 0) or chrominance (table 1) steps for a quality, in
// row order: 50 gives the standard table, lower qualities larger steps,
// higher ones smaller down to all 1 at 100. Qualities below 1 count as 1,
// above 100 as 100; every step is 1..255.
void MakeJpegQuantTable(int table, int32_t quality, uint8_t steps[64]);

// Writes the image (BGRA32, BGR24, RGB565 or ARGB1555; alpha is dropped,
// the colour bytes are kept as they stand) as a JPEG file to the stream.
// The JFIF density is the image's resolution and pixel aspect in dots per
// inch, 96 when the image has none. Nothing is written unless the whole file
// was made. L_DONE, L_CANCELLED, or L_FAILED (invalid image, another format,
// a side above 65,535, a write that fails).
LResult EncodeJpegStream(LImage& image, int32_t quality, IStream* stream, LCancelCheck& cancel);
