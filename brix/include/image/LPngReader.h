// The reader of plain PNG files, which the image library decodes itself
// instead of handing them to the platform codec: 8-bit truecolour with or
// without alpha, not interlaced, whose chunks are the image header, the
// pixel data, the end and only those ancillary chunks that leave the colours
// as stored (physical pixel size, texts, time). Every chunk's checksum must
// hold and the pixel data must inflate (zlib, the install-on-demand
// component) to exactly the rows the header gives. Any other file, a damaged
// one included, is left to the platform codec, so that what a file decodes
// to never depends on which of the two read it: the pixels, format (BGR24 or
// BGRA32, straight alpha), depth and resolution are those the platform
// codec gives for a plain file.
#pragma once

#include <cstddef>
#include <cstdint>

class LImage;
class LZlibLibrary;

// The zlib the image library reads with, loaded on the first call through
// the component resolver installed then; null for good when the component
// was not found (the program installs its resolver at start-up).
const LZlibLibrary* PlainPngZlib();
// True when the bytes are a plain PNG file and were decoded into the image
// (depth: 24 or 32) with that zlib; false (and always without zlib) leaves
// the image as it was, for the platform codec. Safe on any thread.
bool DecodePlainPngFile(const uint8_t* data, size_t size, LImage* image, int32_t* depth, const LZlibLibrary* zlib);
