#include "media/LVideoMediaType.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <cstdlib>
#include <cstring>

#include "image/LPixelFormat.h"
#include "media/LMediaFormat.h"

namespace {

constexpr uint32_t MakeVideoFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The YUV subtypes are FourCC GUIDs: the code in the first word.
constexpr GUID FourCCGuid(uint32_t code) {
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

const LVideoSubtypeRow kRows[kVideoSubtypeRowCount] = {
    {L_PIXEL_FORMAT_NONE, GUID{}, 0},
    {L_PIXEL_FORMAT_BGRA32, MEDIASUBTYPE_RGB32, BI_RGB},
    {L_PIXEL_FORMAT_BGR24, MEDIASUBTYPE_RGB24, BI_RGB},
    {L_PIXEL_FORMAT_RGB565, MEDIASUBTYPE_RGB565, BI_BITFIELDS},
    {L_PIXEL_FORMAT_ARGB1555, MEDIASUBTYPE_RGB555, BI_BITFIELDS},
    {L_PIXEL_FORMAT_YUY2, FourCCGuid(MakeVideoFourCC('Y', 'U', 'Y', '2')), MakeVideoFourCC('Y', 'U', 'Y', '2')},
    {L_PIXEL_FORMAT_I420, FourCCGuid(MakeVideoFourCC('I', 'Y', 'U', 'V')), MakeVideoFourCC('I', 'Y', 'U', 'V')},
    {L_PIXEL_FORMAT_I420, FourCCGuid(MakeVideoFourCC('I', '4', '2', '0')), MakeVideoFourCC('I', '4', '2', '0')},
    {L_PIXEL_FORMAT_I420_FULL, FourCCGuid(MakeVideoFourCC('I', 'Y', 'U', 'V')), MakeVideoFourCC('I', 'Y', 'U', 'V')},
};

bool IsZero(const GUID& guid) {
  static const GUID zero{};
  return std::memcmp(&guid, &zero, sizeof(GUID)) == 0;
}

int BitsPerPixel(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: return 32;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24: return 24;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555:
    case L_PIXEL_FORMAT_YUY2: return 16;
    case L_PIXEL_FORMAT_I420:
    case L_PIXEL_FORMAT_I420_FULL:
    case L_PIXEL_FORMAT_NV12: return 12;
    default: return 0;
  }
}

}  // namespace

const LVideoSubtypeRow& GetVideoSubtypeRow(int row) {
  return row >= 0 && row < kVideoSubtypeRowCount ? kRows[row] : kRows[0];
}

int FindVideoSubtypeRow(int pixelFormat) {
  for (int row = 1; row < kVideoSubtypeRowCount; ++row)
    if (kRows[row].pixelFormat == pixelFormat) return row;
  return 0;
}

int FindPixelFormatBySubtype(const GUID& subtype) {
  for (int row = 1; row < kVideoSubtypeRowCount; ++row)
    if (IsEqualGUID(kRows[row].subtype, subtype)) return kRows[row].pixelFormat;
  return -1;
}

AM_MEDIA_TYPE* BuildVideoMediaType(int row, int width, int height, bool bottomUp, bool useVideoInfo2, double fps) {
  const LVideoSubtypeRow& entry = GetVideoSubtypeRow(row);
  if (entry.pixelFormat < 0 || IsZero(entry.subtype) || width <= 0 || height <= 0) return nullptr;
  const bool masks = entry.compression == BI_BITFIELDS;
  const size_t headerSize = useVideoInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  const size_t formatSize = headerSize + (masks ? 12 : 0);
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  auto* format = static_cast<uint8_t*>(CoTaskMemAlloc(formatSize));
  if (!type || !format) {
    CoTaskMemFree(type);
    CoTaskMemFree(format);
    return nullptr;
  }
  std::memset(type, 0, sizeof(*type));
  std::memset(format, 0, formatSize);
  const uint32_t sampleSize = static_cast<uint32_t>(GetFrameByteSize(width, height, entry.pixelFormat));
  type->majortype = MEDIATYPE_Video;
  type->subtype = entry.subtype;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = sampleSize;
  type->formattype = useVideoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  type->cbFormat = static_cast<ULONG>(formatSize);
  type->pbFormat = format;

  const RECT rect{0, 0, width, height};
  const DWORD bitRate = static_cast<DWORD>(static_cast<int>(fps * sampleSize) * 8);
  const REFERENCE_TIME perFrame = FpsToFrameDuration(fps);
  BITMAPINFOHEADER* bitmap;
  if (useVideoInfo2) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(format);
    info->rcSource = rect;
    info->rcTarget = rect;
    info->dwBitRate = bitRate;
    info->AvgTimePerFrame = perFrame;
    info->dwPictAspectRatioX = static_cast<DWORD>(width);
    info->dwPictAspectRatioY = static_cast<DWORD>(height);
    bitmap = &info->bmiHeader;
  } else {
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(format);
    info->rcSource = rect;
    info->rcTarget = rect;
    info->dwBitRate = bitRate;
    info->AvgTimePerFrame = perFrame;
    bitmap = &info->bmiHeader;
  }
  const bool yuv = entry.compression != BI_RGB && entry.compression != BI_BITFIELDS;
  bitmap->biSize = sizeof(BITMAPINFOHEADER);
  bitmap->biWidth = width;
  bitmap->biHeight = bottomUp || yuv ? height : -height;
  bitmap->biPlanes = 1;
  bitmap->biBitCount = static_cast<WORD>(BitsPerPixel(entry.pixelFormat));
  bitmap->biCompression = entry.compression;
  bitmap->biSizeImage = sampleSize;
  if (masks) {
    const DWORD rgb565[3] = {0xF800, 0x07E0, 0x001F};
    const DWORD rgb555[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(format + headerSize, entry.pixelFormat == L_PIXEL_FORMAT_RGB565 ? rgb565 : rgb555, 12);
  }
  return type;
}

void FreeVideoMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
}

// The graph answers this while it is still changing state.
constexpr HRESULT kStateIntermediate = 0x40237;

HRESULT WaitForGraphState(IMediaControl* control) {
  if (!control) return E_POINTER;
  OAFilterState state;
  HRESULT result = S_OK;
  for (int i = 0; i < 30; ++i) {
    result = control->GetState(1000, &state);
    if (result != kStateIntermediate) break;
  }
  return result;
}
