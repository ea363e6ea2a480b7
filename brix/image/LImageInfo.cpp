/*
 * Keeps the header of an image: its format, size, strides and pixel aspect, and the sizes derived
 * from them. Setting a format or size through Init or SetFormat recomputes the strides, while
 * InitPlain leaves them at their defaults. The validity tests and data sizes then rely on the
 * stored strides, so a field changed directly needs UpdateStrides afterwards.
 */
#include "image/LImage.h"

#include "LImageInternal.h"

#include "gen/LNumbers.h"

using limage_detail::PlaneBytes;

// ---------------------------------------------------------------------------
// Header

void LImageInfo::Reset() {
  // The pixel aspect outlives a reset; all other fields return to their defaults.
  const int32_t numerator = aspectNumerator, denominator = aspectDenominator;
  *this = LImageInfo();
  aspectNumerator = numerator;
  aspectDenominator = denominator;
}

void LImageInfo::InitPlain(int f, int w, int h) {
  *this = LImageInfo();
  format = f;
  width = w;
  height = h;
}

void LImageInfo::Init(int f, int w, int h) {
  InitPlain(f, w, h);
  UpdateStrides();
}

// Unlike Init, this keeps the fields that do not depend on format and size, such as the pixel
// aspect.
void LImageInfo::SetFormat(int f, int w, int h) {
  format = f;
  width = w;
  height = h;
  UpdateStrides();
}

void LImageInfo::UpdateStrides() {
  if (IsPlanarYuvFormat(format)) {
    // Zeros ask for the default stride of each plane.
    SetPlaneStrides(0, 0, 0);
    return;
  }
  ClearPlaneStrides();
  stride0 = GetDefaultStride0();
}

void LImageInfo::ClearPlaneStrides() {
  stride1 = stride2 = 0;
  chromaWidth1 = chromaWidth2 = chromaHeight1 = chromaHeight2 = 0;
}

// A stride of 0 means the tightest one. A width of 5 gives 5 bytes of luma and (5 + 1) / 2 = 3 of
// each chroma, so an odd last column keeps its chroma sample. For an empty image or another format
// stride0 stays as it was.
void LImageInfo::SetPlaneStrides(int s0, int s1, int s2) {
  if (width == 0 || height == 0 || !IsPlanarYuvFormat(format)) {
    ClearPlaneStrides();
    return;
  }
  chromaWidth1 = chromaWidth2 = (width + 1) / 2;
  chromaHeight1 = chromaHeight2 = (height + 1) / 2;
  stride0 = s0 ? s0 : width;
  stride1 = s1 ? s1 : chromaWidth1;
  stride2 = s2 ? s2 : chromaWidth2;
}

void LImageInfo::SetPixelAspect(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0) return;
  // The ratio is stored in lowest terms: 1440:1080 has the divisor 360 and becomes 4:3. A ratio
  // with a zero or negative part was ignored above.
  const int32_t divisor = static_cast<int32_t>(GreatestCommonDivisor(numerator, denominator));
  aspectNumerator = numerator / divisor;
  aspectDenominator = denominator / divisor;
}

bool LImageInfo::IsValid() const {
  // Strides only have to be non-zero here, so a negative one passes; StridesHoldRows is the
  // stricter test to make before raw memory access.
  if (format == L_PIXEL_FORMAT_NONE || width <= 0 || height <= 0 || stride0 == 0) return false;
  if (IsPlanarYuvFormat(format) && (stride1 == 0 || stride2 == 0)) return false;
  return true;
}

bool LImageInfo::StridesHoldRows() const {
  if (format < 0 || format >= L_PIXEL_FORMAT_COUNT || width <= 0 || height <= 0 || stride0 <= 0) return false;
  const int64_t w = width;
  const bool planar = IsPlanarYuvFormat(format) || format == L_PIXEL_FORMAT_NV12;
  // Bits are rounded up to whole bytes: 5 pixels of 4 bits are 20 bits and need 3 bytes. The
  // 64-bit width keeps the product from overflowing.
  int64_t row0 = (w * GetPixelFormatBits(format) + 7) / 8;
  if (planar) row0 = w;
  // Two YUY2 pixels share four bytes, so an odd width of 5 needs 12.
  if (format == L_PIXEL_FORMAT_YUY2) row0 = (w + 1) / 2 * 4;
  if (stride0 < row0) return false;
  if (!planar) return true;
  const int64_t chromaWidth = (w + 1) / 2;
  if (GetChromaHeight() < (int64_t(height) + 1) / 2) return false;
  // NV12 keeps both chroma channels interleaved in one plane, hence the double width and no test
  // of stride2.
  if (format == L_PIXEL_FORMAT_NV12) return stride1 >= 2 * chromaWidth;
  return stride1 >= chromaWidth && stride2 >= chromaWidth;
}

// Only one side is ever stretched, so no pixels are lost on display: an aspect of 4:3 shows a
// width of 720 as 960 and leaves the height, while 3:4 leaves the width and GetDisplayHeight turns
// 480 into 640.
int LImageInfo::GetDisplayWidth() const {
  if (aspectDenominator == 0) return width;
  if (aspectNumerator != 0 && aspectDenominator < aspectNumerator)
    return static_cast<int>(int64_t(aspectNumerator) * width / aspectDenominator);
  return width;
}

int LImageInfo::GetDisplayHeight() const {
  if (aspectDenominator == 0) return height;
  if (aspectNumerator != 0 && aspectDenominator >= aspectNumerator)
    return static_cast<int>(int64_t(aspectDenominator) * height / aspectNumerator);
  return height;
}

LAspectRatio LImageInfo::GetDisplayAspectRatio() const {
  LAspectRatio r;
  if (width == 0 || height == 0) return r;
  bool aspect = aspectNumerator != 0 && aspectDenominator != 0;
  // 720 x 480 with an aspect of 8:9 gives 5760:4320, which reduces to 4:3.
  int64_t n = int64_t(width) * (aspect ? aspectNumerator : 1);
  int64_t d = int64_t(height) * (aspect ? aspectDenominator : 1);
  const int64_t a = static_cast<int64_t>(GreatestCommonDivisor(n, d));
  if (a == 0) return r;
  r.numerator = static_cast<int32_t>(n / a);
  r.denominator = static_cast<int32_t>(d / a);
  return r;
}

int LImageInfo::GetChromaWidth1() const {
  if (chromaWidth1) return chromaWidth1;
  return width == 0 ? 0 : (width + 1) / 2;
}

int LImageInfo::GetChromaWidth2() const {
  if (chromaWidth2) return chromaWidth2;
  return width == 0 ? 0 : (width + 1) / 2;
}

int LImageInfo::GetChromaHeight() const {
  if (chromaHeight1) return chromaHeight1;
  return height == 0 ? 0 : (height + 1) / 2;
}

// An odd NV12 height is rounded up, so 5 rows count as 6.
int LImageInfo::GetLumaRows() const { return format == L_PIXEL_FORMAT_NV12 ? height + (height & 1) : height; }

int LImageInfo::GetDefaultStride0() const {
  if (IsPlanarYuvFormat(format)) return width;
  if (format < 0 || format >= L_PIXEL_FORMAT_COUNT) return 0;
  const int64_t bytes = (int64_t(width) * GetPixelFormatBits(format) + 7) / 8;
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and get a
  // stride of 16.
  return static_cast<int>((bytes + 3) & ~int64_t(3));
}

int LImageInfo::GetDefaultStride1() const {
  if (!IsPlanarYuvFormat(format) || width == 0) return 0;
  return (width + 1) / 2;
}

int LImageInfo::GetDefaultStride2() const { return GetDefaultStride1(); }

uint64_t LImageInfo::GetDataSize64() const {
  const int chroma = GetChromaHeight();
  // Planes with a stride of 0 add nothing, so a packed format counts its first plane only.
  return PlaneBytes(stride0, GetLumaRows()) + PlaneBytes(stride1, chroma) + PlaneBytes(stride2, chroma);
}

uint64_t LImageInfo::GetDefaultDataSize() const {
  const int chroma = GetChromaHeight();
  return PlaneBytes(GetDefaultStride0(), GetLumaRows()) + PlaneBytes(GetDefaultStride1(), chroma) +
         PlaneBytes(GetDefaultStride2(), chroma);
}

uint32_t LImageInfo::GetDataSize() const {
  const uint64_t size = GetDataSize64();
  // A size beyond 32 bits is returned as 0, the same as for an empty image; GetDataSize64 tells
  // them apart.
  return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}
