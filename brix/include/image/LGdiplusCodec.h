// JPEG, PNG and TIFF (and the pictures kept as RCDATA resources) through the
// platform's GDI+ codecs: a decoder that turns every page of a GDI+ bitmap
// into one LImage of a pixel format the program uses, and an encoder that
// saves an LImage through a chosen GDI+ encoder. Both work over a COM
// IStream (a memory or a file stream). GDI+ must have been started.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

namespace Gdiplus {
struct EncoderParameters;
}  // namespace Gdiplus

// Where a decoded image's resolution comes from.
enum : int32_t {
  L_GDIPLUS_RESOLUTION_NONE = 0,      // both 0
  L_GDIPLUS_RESOLUTION_DPI = 1,       // the codec's dots per inch, in dots per metre
  L_GDIPLUS_RESOLUTION_PROPERTY = 2,  // the file's pixels-per-unit properties, else as 1
};

#pragma pack(push, 1)
struct GdiplusDecodeRequest {
  IStream* stream = nullptr;  // at the start of the file data; the caller keeps its reference
  int32_t resolutionSource = L_GDIPLUS_RESOLUTION_NONE;
  uint8_t allPages = 0;            // every page of a multi-page file, stacked top to bottom
  LImage* image = nullptr;         // the destination
  int32_t sourceBitsPerPixel = 0;  // out: the largest depth among the pages
};
#pragma pack(pop)

struct GdiplusEncodeRequest {
  LImage* image = nullptr;                                 // BGRA32, BGR24, RGB565 or ARGB1555
  const CLSID* encoder = nullptr;                          // a GDI+ image encoder
  const Gdiplus::EncoderParameters* parameters = nullptr;  // or none
  IStream* stream = nullptr;                               // receives the file
  int32_t indexedFormat = 0;  // PixelFormat1bppIndexed / 4bpp / 8bpp for an indexed target, or 0
};

// GDI+ pixel formats of indexed targets, as the PNG handler passes them.
constexpr int32_t L_GDIPLUS_FORMAT_1BPP_INDEXED = 0x30101;
constexpr int32_t L_GDIPLUS_FORMAT_4BPP_INDEXED = 0x30402;
constexpr int32_t L_GDIPLUS_FORMAT_8BPP_INDEXED = 0x30803;

// The GUID of the JPEG encoder's quality parameter.
extern const GUID L_GDIPLUS_ENCODER_QUALITY;

// L_DONE, L_CANCELLED, or L_FAILED (the stream is no image GDI+ reads, a
// page of a pixel format not in the table, a GDI+ failure while reading).
// A failure after the image was made leaves the rows read so far.
LResult DecodeImageGdiplus(GdiplusDecodeRequest& request, LCancelCheck& cancel);
// L_DONE, L_FAILED (invalid image, no encoder, a format the bitmap maker
// refuses, an indexed format other than the three above, a GDI+ failure
// while saving), or the bitmap maker's status. With an indexed format the
// image is first reduced to 2, 16 or 256 colours by the octree quantiser.
// The JPEG encoder's files are made by the program's own encoder
// (image/LJpegEncoder.h) with the quality parameter (75 without one), so the
// quality asked for is the one written; the indexed format does not apply.
LResult EncodeImageGdiplus(GdiplusEncodeRequest& request, LCancelCheck& cancel);

// The class id of the GDI+ encoder whose format description is exactly
// description ("JPEG", "GIF", "TIFF", "PNG"); false when there is none.
bool FindGdiplusEncoder(const wchar_t* description, CLSID* encoder);

// One encoder parameter: the JPEG quality as one 32-bit integer. The block
// points into itself: keep it where it is while the encode runs.
struct GdiplusQualityParameters {
  uint32_t count = 1;
  uint32_t padding = 0;  // the parameter record is aligned for its pointer
  GUID guid{};
  uint32_t numberOfValues = 1;
  uint32_t type = 4;  // EncoderParameterValueTypeLong
  void* value = nullptr;
  int32_t quality = 100;

  // Fills the block for quality 0..100 and answers it as GDI+ wants it.
  const Gdiplus::EncoderParameters* Set(int32_t jpegQuality);
};
