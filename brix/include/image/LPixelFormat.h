// The thirteen pixel layouts an image can have, their classes and sizes, and
// how they map onto the headers GDI, OpenGL and GDI+ want.
#pragma once

#include <cstdint>

#include <windows.h>

enum LPixelFormat : int32_t {
  L_PIXEL_FORMAT_NONE = -1,
  L_PIXEL_FORMAT_BGRA32 = 0,     // bytes B, G, R, A; straight alpha
  L_PIXEL_FORMAT_BGR24 = 1,      // bytes B, G, R
  L_PIXEL_FORMAT_RGB565 = 2,     // word: red 15-11, green 10-5, blue 4-0
  L_PIXEL_FORMAT_ARGB1555 = 3,   // word: alpha 15, red 14-10, green 9-5, blue 4-0
  L_PIXEL_FORMAT_RGB555 = 4,     // as ARGB1555, bit 15 ignored when reading
  L_PIXEL_FORMAT_RGBA32 = 5,     // bytes R, G, B, A
  L_PIXEL_FORMAT_RGB24 = 6,      // bytes R, G, B
  L_PIXEL_FORMAT_YUY2 = 7,       // packed 4:2:2: Y0, U, Y1, V
  L_PIXEL_FORMAT_I420 = 8,       // planar 4:2:0, BT.601 studio range
  L_PIXEL_FORMAT_I420_FULL = 9,  // planar 4:2:0, full-range samples
  L_PIXEL_FORMAT_NV12 = 10,      // luma (rows rounded up to even), then interleaved U, V
  L_PIXEL_FORMAT_INDEX4 = 11,    // 4-bit palette indexes
  L_PIXEL_FORMAT_INDEX8 = 12,    // 8-bit palette indexes
};

constexpr int L_PIXEL_FORMAT_COUNT = 13;

bool IsRgbPixelFormat(int format);     // 0..6
bool IsYuvPixelFormat(int format);     // 7..10
bool IsPlanarYuvFormat(int format);    // 8 and 9 (NV12 is not counted)
bool HasAlphaPixelFormat(int format);  // 0, 3 and 5

// Bits per pixel (0 for NV12 and unknown values).
int GetPixelFormatBits(int format);
// Bytes per sample of the packed formats; 0 for planar, NV12 and unknown values.
int GetPixelFormatSampleBytes(int format);
// Bytes per pixel as the pixel iterators step: 4, 3, 2, else 1.
int GetPixelStep(int format);
// The stride conversions use: the width for formats 8 and 9, else width x
// bytes per sample rounded up to a multiple of 4.
int GetDefaultStride(int width, int format);

// A pixel aspect ratio; "set" when both terms are non-zero.
struct LAspectRatio {
  int32_t numerator = 0;
  int32_t denominator = 0;

  bool IsSet() const { return numerator != 0 && denominator != 0; }
  bool IsEqual(const LAspectRatio& other) const;
  // "%i:%i" into a buffer of at least 260 units; empty when not set.
  void ToText(wchar_t* buffer) const;
};

struct LImageInfo;

// A top-down BITMAPINFOHEADER for GDI (with three colour masks for RGB565
// and ARGB1555), allocated with malloc; the caller frees it. Null for
// formats other than 0..6 or when the allocation fails.
BITMAPINFOHEADER* MakeBitmapInfoHeader(const LImageInfo& header);
// A top-down 108-byte BITMAPV4HEADER for the image's format; formats GDI
// cannot address keep a bit count of 0.
void MakeBitmapV4Header(int height, BITMAPV4HEADER* out, int format, int width);
// The header of an uncompressed top-down DIB of width x height pixels at the
// bit count (24 or 32), without colour masks or palette.
BITMAPINFOHEADER MakeTopDownHeader(int width, int height, int bitCount);

// OpenGL upload formats: GL_BGRA / GL_BGR and GL_RGBA8 / GL_RGB8 for
// formats 0 and 1, 0 otherwise.
uint32_t GetGLPixelFormat(int format);
uint32_t GetGLInternalFormat(int format);

// The biCompression code a BITMAPINFOHEADER uses for the format's video
// frames (BI_RGB, BI_BITFIELDS or a four-character code); false for formats
// that video interfaces do not carry. I420 frames are written as "IYUV".
bool GetPixelFormatCompression(int format, uint32_t* compression);
