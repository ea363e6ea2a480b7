// Windows bitmap files: the 14-byte file header and the device-independent
// bitmap (DIB) after it, read into an LImage and written from one.
//
// The same code serves both stream kinds the image handlers use: a stream
// over a memory block (LMemoryReadStream, LMemoryWriteStream) and one over a
// file (LFileReadStream, LFileWriteStream). Readers trust no size in the
// file: every allocation is checked against the bytes the stream still holds.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

constexpr uint16_t L_BMP_TYPE = 0x4D42;  // "BM" read little-endian

// Compression codes of the DIB header.
enum : uint32_t {
  L_BI_RGB = 0,
  L_BI_RLE8 = 1,
  L_BI_RLE4 = 2,
  L_BI_BITFIELDS = 3,
};

struct LBmpFileHeader {
  uint16_t type = 0;
  uint32_t fileSize = 0;
  uint32_t dataOffset = 0;  // of the pixel data, from the start of the file header
};

// The DIB information header as read: the 12-byte core header is widened to
// these fields (resolutions, masks and compression 0; colours used
// 2^bitCount up to 8 bits). Masks come from headers of 56 bytes or more, or
// after a 40-byte header with compression 3 (no alpha there).
struct LDibHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top to bottom
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t resolutionX = 0;  // pixels per metre
  int32_t resolutionY = 0;
  uint32_t coloursUsed = 0;
  uint32_t coloursImportant = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t alphaMask = 0;
};

struct DibReadRequest {
  IStream* source = nullptr;  // positioned at the DIB header
  uint64_t dataOffset = 0;    // absolute offset of the pixel data; 0: right after the colour table
  LImage* image = nullptr;    // receives BGRA32 (32-bit files) or BGR24 pixels
  int32_t bitCount = 0;       // out: the file's bits per pixel
};

struct DibWriteRequest {
  LImage* image = nullptr;     // an RGB format (0..6)
  int32_t pixelFormat = 1;     // L_PIXEL_FORMAT_BGRA32, _BGR24 or _RGB565; others are refused
  IStream* sink = nullptr;     // must seek back for the size fields
  int32_t paletteEntries = 0;  // out: colour-table entries written (always 0)
};

// Reads the 14-byte file header; false when fewer than 14 bytes are there.
bool ReadBmpFileHeader(IStream* source, LBmpFileHeader* header);
// Reads the DIB header at the stream's position (and the three masks after a
// 40-byte bit-field header), skipping what remains of longer headers.
// L_DONE, or L_FAILED on a short read.
LResult ReadDibHeader(IStream* source, LDibHeader* header);
// The pixels of a DIB into request.image. Status text "Decoding %s image"
// with "DIB". L_DONE, L_CANCELLED, or L_FAILED for anything the file does not
// support or cannot back with its bytes.
LResult DecodeDib(DibReadRequest& request, LCancelCheck& cancel);

// "BM" and three zero 32-bit words; false on a short write.
bool WriteBmpFileHeader(IStream* sink);
// The header in the layout its headerSize asks for: 40 bytes, 52 (40 plus
// the three masks of a 16-bit bit-field file) or 124 (with the four masks,
// the sRGB colour space and zeros); false on a short write or another size.
bool WriteDibHeader(const LDibHeader& header, IStream* sink);
// The image as a bottom-up DIB in request.pixelFormat: BGR24 as 24-bit
// BI_RGB pixels under a 40-byte header, RGB565 as 16-bit BI_BITFIELDS
// pixels (masks 0xF800, 0x07E0, 0x001F), BGRA32 as 32-bit BI_BITFIELDS
// pixels under a 124-byte header. Status text "Encoding %s image" with
// "DIB". A refused format or an invalid image fails before any byte is
// written.
LResult EncodeDib(DibWriteRequest& request, LCancelCheck& cancel);

// Offset of the pixel data of a file written by EncodeBmpFile in that format:
// 54 (BGR24), 66 (RGB565), 138 (BGRA32); 0 for a format that is not written.
uint32_t BmpDataOffsetFor(int pixelFormat);

// A whole .bmp file from the stream's position: the file header, then the
// DIB with its pixel data at the header's offset. *bitCount (may be null)
// gets the file's bits per pixel.
LResult DecodeBmpFile(IStream* source, LImage* image, int32_t* bitCount, LCancelCheck& cancel);
// A whole .bmp file: the file header, the DIB, then the size and data offset
// patched in. Pixels are written as the image holds them (the BMP handler
// lays transparent pixels over its background first); a format that
// EncodeDib refuses fails before any byte is written.
LResult EncodeBmpFile(LImage& image, int pixelFormat, IStream* sink, LCancelCheck& cancel);
