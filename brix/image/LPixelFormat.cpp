/*
 * Answers questions about pixel formats from one size table and describes images to other
 * interfaces as Windows bitmap headers, OpenGL constants and compression codes. Most answers rest
 * on the numeric value of a format, so table rows, range tests and switches have to agree on the
 * numbering. Unknown formats get a neutral reply such as 0, false or null.
 */
#include "image/LPixelFormat.h"

#include "image/LImage.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {
struct FormatSizes {
  int bits, sampleBytes, step;
};
// Indexed by format number, so rows must stay in that order. Bits is the average per pixel, while
// step is the byte distance an iterator moves; the planar formats have no packed sample and hold 0
// for it.
const FormatSizes kSizes[L_PIXEL_FORMAT_COUNT] = {
    {32, 4, 4}, {24, 3, 3}, {16, 2, 2}, {16, 2, 2}, {16, 2, 2}, {32, 4, 4}, {24, 3, 3},
    {16, 2, 1}, {12, 0, 1}, {12, 0, 1}, {0, 0, 1},  {4, 1, 1},  {8, 1, 1},
};
// The first letter lands in the lowest byte, so 'YUY2' becomes 0x32595559. Going through uint8_t
// keeps a negative char from filling the upper bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
bool Known(int format) { return format >= 0 && format < L_PIXEL_FORMAT_COUNT; }
}  // namespace

// These tests compare raw numbers, so inserting or moving a format silently changes their answers.
bool IsRgbPixelFormat(int format) { return format >= 0 && format <= 6; }
bool IsYuvPixelFormat(int format) { return format >= 7 && format <= 10; }
bool IsPlanarYuvFormat(int format) { return format == 8 || format == 9; }
bool HasAlphaPixelFormat(int format) { return format == 0 || format == 3 || format == 5; }

int GetPixelFormatBits(int format) { return Known(format) ? kSizes[format].bits : 0; }
int GetPixelFormatSampleBytes(int format) { return Known(format) ? kSizes[format].sampleBytes : 0; }
int GetPixelStep(int format) { return Known(format) ? kSizes[format].step : 1; }

int GetDefaultStride(int width, int format) {
  // Planar formats need their own answer, as their sample size of 0 would give a stride of 0
  // below.
  if (IsPlanarYuvFormat(format)) return width;
  // Packed rows are rounded up to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, stored as 16.
  return (width * GetPixelFormatSampleBytes(format) + 3) & ~3;
}

bool LAspectRatio::IsEqual(const LAspectRatio& other) const {
  if (IsSet() != other.IsSet()) return false;
  // Cross multiplying avoids division and treats 4:3 and 8:6 as equal, since both products are 24.
  // 64 bits keep them from overflowing.
  return int64_t(other.numerator) * denominator == int64_t(numerator) * other.denominator;
}

void LAspectRatio::ToText(wchar_t* buffer) const {
  buffer[0] = 0;
  // The buffer must have room for 260 characters; an unset ratio leaves it as an empty string.
  if (IsSet()) swprintf(buffer, 260, L"%i:%i", numerator, denominator);
}

// The block comes from calloc, so the caller owns it and releases it with free. Null means a
// format that is not RGB, or no memory.
BITMAPINFOHEADER* MakeBitmapInfoHeader(const LImageInfo& header) {
  const int format = header.format;
  if (!IsRgbPixelFormat(format)) return nullptr;
  const bool masks = format == L_PIXEL_FORMAT_RGB565 || format == L_PIXEL_FORMAT_ARGB1555;
  // The 40-byte header is followed by three 4-byte masks, 52 in all, or by one zeroed 4-byte
  // entry. RGB555 needs no masks because BI_RGB at 16 bits already means 5-5-5.
  const size_t size = masks ? 52 : 44;
  auto* info = static_cast<BITMAPINFOHEADER*>(calloc(1, size));
  if (!info) return nullptr;
  info->biSize = 40;
  info->biWidth = header.width;
  // A negative height marks the rows as stored from the top down.
  info->biHeight = -header.height;
  info->biPlanes = 1;
  info->biBitCount = static_cast<WORD>(GetPixelFormatBits(format));
  info->biCompression = masks ? BI_BITFIELDS : BI_RGB;
  info->biSizeImage = static_cast<DWORD>(header.GetDefaultDataSize());
  if (masks) {
    auto* m = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(info) + 40);
    if (format == L_PIXEL_FORMAT_RGB565) {
      m[0] = 0xF800; m[1] = 0x07E0; m[2] = 0x001F;
    } else {
      m[0] = 0x7C00; m[1] = 0x03E0; m[2] = 0x001F;
    }
  }
  return info;
}

BITMAPINFOHEADER MakeTopDownHeader(int width, int height, int bitCount) {
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bitCount);
  header.biCompression = BI_RGB;
  return header;
}

// Height comes first and width last; with format they are all plain ints, so swapped arguments
// would still compile.
void MakeBitmapV4Header(int height, BITMAPV4HEADER* out, int format, int width) {
  ZeroMemory(out, sizeof(*out));
  out->bV4Size = sizeof(BITMAPV4HEADER);
  out->bV4Width = width;
  out->bV4Height = -height;
  out->bV4Planes = 1;
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32:
      out->bV4BitCount = 32;
      break;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24:
      out->bV4BitCount = 24;
      break;
    case L_PIXEL_FORMAT_RGB565:
      out->bV4BitCount = 16;
      out->bV4V4Compression = BI_BITFIELDS;
      out->bV4RedMask = 0xF800;
      out->bV4GreenMask = 0x07E0;
      out->bV4BlueMask = 0x001F;
      break;
    case L_PIXEL_FORMAT_ARGB1555:
      out->bV4BitCount = 16;
      out->bV4V4Compression = BI_BITFIELDS;
      out->bV4RedMask = 0x7C00;
      out->bV4GreenMask = 0x03E0;
      out->bV4BlueMask = 0x001F;
      out->bV4AlphaMask = 0x8000;
      break;
    default:
      break;
  }
}

// Formats 0 and 1 alone have an equivalent, here and in the next function; 0 stands for none. The
// two must cover the same formats to be used as a pair.
uint32_t GetGLPixelFormat(int format) {
  return format == 0 ? 0x80E1 : format == 1 ? 0x80E0 : 0;
}
uint32_t GetGLInternalFormat(int format) {
  return format == 0 ? 0x8058 : format == 1 ? 0x8051 : 0;
}

bool GetPixelFormatCompression(int format, uint32_t* compression) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_BGR24:
      *compression = BI_RGB;
      return true;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
      *compression = BI_BITFIELDS;
      return true;
    case L_PIXEL_FORMAT_YUY2:
      *compression = FourCC('Y', 'U', 'Y', '2');
      return true;
    case L_PIXEL_FORMAT_I420:
      *compression = FourCC('I', 'Y', 'U', 'V');
      return true;
    case L_PIXEL_FORMAT_I420_FULL:
      *compression = FourCC('I', 'T', 'U', 'V');
      return true;
    default:
      // The output is not written here, so a caller may read it only after true.
      return false;
  }
}
