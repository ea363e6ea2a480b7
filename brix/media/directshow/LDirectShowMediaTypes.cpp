// AM_MEDIA_TYPE helpers and the readers of video and audio media types.
#include "media/LDirectShow.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <cstdlib>
#include <cstring>

#include "LDirectShowGuids.h"
#include "image/LPixelFormat.h"
#include "media/LVideoMediaType.h"

namespace {

// Packs the first character into the lowest byte: 'N', 'V', '1', '2' gives 0x3231564E. The uint8_t
// casts keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t MakeShowFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t kWaveHeaderSize = 18;  // WAVEFORMATEX with its cbSize word
constexpr int kMaxVideoSide = 65535;

// The readers below interpret pbFormat as a struct only after this check, so minimum must cover
// the part of the struct they read.
bool HasFormat(const AM_MEDIA_TYPE* type, const GUID& formatType, ULONG minimum) {
  return type && type->pbFormat && type->cbFormat >= minimum && IsEqualGUID(type->formattype, formatType);
}

// The header of a VIDEOINFOHEADER (or MPEG-1 video) type, a VIDEOINFOHEADER2
// (or MPEG-2 video) type; null for others and for blocks too short.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* type, bool withMpeg1) {
  if (HasFormat(type, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)) ||
      (withMpeg1 && HasFormat(type, FORMAT_MPEGVideo, sizeof(VIDEOINFOHEADER))))
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  return nullptr;
}

const VIDEOINFOHEADER2* VideoInfo2(const AM_MEDIA_TYPE* type) {
  if (HasFormat(type, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2)) ||
      HasFormat(type, FORMAT_MPEG2Video, sizeof(VIDEOINFOHEADER2)))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
  return nullptr;
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* type) {
  if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_Audio)) return nullptr;
  if (!HasFormat(type, FORMAT_WaveFormatEx, kWaveHeaderSize)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

// The reserved words are left out of the comparison.
bool SameWords(const LDvInfoBlock& block, const uint32_t (&words)[6]) {
  return block.audioSource == words[0] && block.audioControl == words[1] && block.audioSource1 == words[2] &&
         block.audioControl1 == words[3] && block.videoSource == words[4] && block.videoControl == words[5];
}

}  // namespace

// ---- AM_MEDIA_TYPE ---------------------------------------------------------------

void FreeMediaTypeFormat(AM_MEDIA_TYPE* type) {
  // Frees what the struct points to but not the struct itself, so it suits types on the stack and
  // in members. Clearing the fields makes a second call do nothing.
  if (!type) return;
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  if (type->pUnk) type->pUnk->Release();
  type->pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaTypeFormat(type);
  CoTaskMemFree(type);
}

// Deep copy: target gets its own format block and its own reference on pUnk. What target held
// before is overwritten without being freed, so callers must pass an empty struct or free the old
// content first.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!source) return E_INVALIDARG;
  if (!target) return E_POINTER;
  *target = *source;
  // The struct assignment copied the source's pointer; it is cleared before allocating so that a
  // failure cannot leave two owners of one block.
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      // No reference was added yet, so the pointer must not stay for a later FreeMediaTypeFormat
      // to release.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    target->cbFormat = source->cbFormat;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

// Type and block come zeroed, so fields that a caller does not set read as GUID_NULL, 0 or null.
AM_MEDIA_TYPE* CreateMediaTypeWithFormat(ULONG formatSize) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  std::memset(type, 0, sizeof(*type));
  if (formatSize) {
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatSize));
    if (!type->pbFormat) {
      CoTaskMemFree(type);
      return nullptr;
    }
    std::memset(type->pbFormat, 0, formatSize);
    type->cbFormat = formatSize;
  }
  return type;
}

AM_MEDIA_TYPE* CreateAudioMediaType(const WAVEFORMATEX* format) {
  if (!format) return nullptr;
  const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
  // A codec format with a cbSize of 32 takes 18 + 32 = 50 bytes. For PCM cbSize is not trusted and
  // counts as 0, but 18 bytes are still copied, so format must point to a full WAVEFORMATEX either
  // way.
  const ULONG size = pcm ? kWaveHeaderSize : kWaveHeaderSize + format->cbSize;
  AM_MEDIA_TYPE* type = CreateMediaTypeWithFormat(size);
  if (!type) return nullptr;
  type->majortype = MEDIATYPE_Audio;
  // 22 bytes is what WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX; with fewer, SubFormat would lie
  // outside the caller's block.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    type->subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat;
  } else {
    // The standard mapping of a wave format tag to a subtype: the tag becomes the first field, so
    // tag 1 gives MEDIASUBTYPE_PCM.
    type->subtype = GUID{format->wFormatTag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  }
  type->formattype = FORMAT_WaveFormatEx;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = format->nBlockAlign;
  std::memcpy(type->pbFormat, format, size);
  if (pcm) reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->cbSize = 0;
  return type;
}

// ---- video types --------------------------------------------------------------------

bool GetMediaTypeVideoSize(const AM_MEDIA_TYPE* type, int* width, int* height) {
  const BITMAPINFOHEADER* bitmap = nullptr;
  // MPEG-1 video blocks are not accepted here, unlike in GetMediaTypeBitmapHeader. A negative
  // biHeight marks top-down rows, so its absolute value is reported below.
  if (const VIDEOINFOHEADER* info = VideoInfo(type, false)) bitmap = &info->bmiHeader;
  if (const VIDEOINFOHEADER2* info = VideoInfo2(type)) bitmap = &info->bmiHeader;
  if (!bitmap) return false;
  if (width) *width = bitmap->biWidth;
  if (height) *height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  return true;
}

double GetMediaTypeFrameRate(const AM_MEDIA_TYPE* type, REFERENCE_TIME* duration) {
  REFERENCE_TIME perFrame = 0;
  double fps = 0;
  if (const VIDEOINFOHEADER* info = VideoInfo(type, true)) perFrame = info->AvgTimePerFrame;
  if (const VIDEOINFOHEADER2* info = VideoInfo2(type)) perFrame = info->AvgTimePerFrame;
  if (perFrame > 0) {
    // Durations count units of 100 ns: 400000 gives 25 frames per second.
    fps = 10000000.0 / static_cast<double>(perFrame);
  } else if (HasFormat(type, FORMAT_DvInfo, sizeof(LDvInfoBlock))) {
    static const uint32_t kPal[6] = {0xC0E00040, 0xFFA0CF3F, 0xC0E00140, 0xFFA0CF3F, 0xFFA0FFFF, 0xFFFCC83F};
    static const uint32_t kNtsc[6] = {0xC0C00040, 0xFFA0CF3F, 0xC0C00140, 0xFFA0CF3F, 0xFF80FFFF, 0xFFFCC83F};
    LDvInfoBlock block;
    // This block has no frame duration field, so the rate is told by comparing its six words with
    // two known sets; a block that matches neither yields no rate.
    std::memcpy(&block, type->pbFormat, sizeof(block));
    if (SameWords(block, kPal)) {
      fps = 25.0;
      perFrame = 400000;
    } else if (SameWords(block, kNtsc)) {
      fps = 30000.0 / 1001.0;
      // 10000000 * 1001 / 30000 is 333666.67, rounded to a whole unit.
      perFrame = 333667;
    }
  } else {
    perFrame = 0;
  }
  // When no rate was found, duration is set to 0 along with the result, not left as it was.
  if (duration) *duration = fps > 0 ? perFrame : 0;
  return fps;
}

const BITMAPINFOHEADER* GetMediaTypeBitmapHeader(const AM_MEDIA_TYPE* type) {
  // The header returned lies inside the type's format block and lives no longer than that block.
  if (const VIDEOINFOHEADER* info = VideoInfo(type, true)) return &info->bmiHeader;
  if (const VIDEOINFOHEADER2* info = VideoInfo2(type)) return &info->bmiHeader;
  return nullptr;
}

bool MediaTypeToImageInfo(const AM_MEDIA_TYPE* type, LVideoFormat* format, bool* interlaced, bool* bottomUp) {
  if (!format) return false;
  *format = LVideoFormat{};
  // The outputs get their defaults before the type is looked at, so they are defined after a false
  // return too.
  if (interlaced) *interlaced = false;
  if (bottomUp) *bottomUp = false;
  const BITMAPINFOHEADER* bitmap = GetMediaTypeBitmapHeader(type);
  if (!bitmap) return false;
  const int pixelFormat = FindPixelFormatBySubtype(type->subtype);
  if (pixelFormat < 0) return false;  // the default format at 30 fps
  const int width = bitmap->biWidth;
  const int height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  // Sizes no video frame has would overflow the row strides.
  if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide) return false;
  format->frameFormat.Init(pixelFormat, width, height);
  const double fps = GetMediaTypeFrameRate(type, nullptr);
  // A header without a frame duration keeps the default rate.
  if (fps > 0) format->frameRate = format->nominalRate = fps;
  // A positive biHeight means bottom-up rows only for codes outside IsYuvFourCC; the YUV formats
  // listed there count as top-down whatever the sign.
  if (bottomUp) *bottomUp = !IsYuvFourCC(bitmap->biCompression) && bitmap->biHeight > 0;
  if (const VIDEOINFOHEADER2* info = VideoInfo2(type)) {
    if (interlaced) *interlaced = (info->dwInterlaceFlags & 1) != 0;
    const int64_t x = info->dwPictAspectRatioX;
    const int64_t y = info->dwPictAspectRatioY;
    if (x > 0 && y > 0 && x != y && !(x == width && y == height)) {
      // The pixel aspect that fills the picture aspect, reduced.
      int64_t numerator = height * x;
      // Example: 720x576 shown at 4:3 gives 576 * 4 = 2304 over 720 * 3 = 2160, and the common
      // divisor 144 reduces that to 16:15. The products fit 64 bits, since sides are at most 65535
      // and aspects 32 bits wide.
      int64_t denominator = width * y;
      int64_t a = numerator, b = denominator;
      while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
      }
      numerator /= a;
      denominator /= a;
      // A ratio that does not fit an int even when reduced is dropped, not truncated.
      if (numerator <= 0x7FFFFFFF && denominator <= 0x7FFFFFFF)
        format->frameFormat.SetPixelAspect(static_cast<int>(numerator), static_cast<int>(denominator));
    }
  }
  return true;
}

AM_MEDIA_TYPE* ImageInfoToMediaType(const LImageInfo& format, double frameRate) {
  const int row = FindVideoSubtypeRow(format.format);
  if (row == 0) return nullptr;
  // A missing or equal aspect counts as square. Only a non-square one needs VIDEOINFOHEADER2, as
  // VIDEOINFOHEADER has no fields for a picture aspect.
  const bool square = format.aspectNumerator == format.aspectDenominator || format.aspectNumerator <= 0 ||
                      format.aspectDenominator <= 0;
  AM_MEDIA_TYPE* type = BuildVideoMediaType(row, format.width, format.height, false, !square, frameRate);
  if (type && !square) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat);
    int64_t x = static_cast<int64_t>(format.width) * format.aspectNumerator;
    int64_t y = static_cast<int64_t>(format.height) * format.aspectDenominator;
    // The picture aspect is the frame size scaled by the pixel aspect. Halving both sides together
    // keeps the ratio, to within rounding, until both fit a DWORD.
    while (x > 0xFFFFFFFFll || y > 0xFFFFFFFFll) {
      x /= 2;
      y /= 2;
    }
    info->dwPictAspectRatioX = static_cast<DWORD>(x);
    info->dwPictAspectRatioY = static_cast<DWORD>(y);
  }
  return type;
}

bool IsYuvFourCC(uint32_t fourcc) {
  static const uint32_t kCodes[] = {MakeShowFourCC('I', '4', '2', '0'), MakeShowFourCC('I', 'M', 'C', '1'), MakeShowFourCC('N', 'V', '1', '2'),
                                    MakeShowFourCC('Y', 'V', '1', '2'), MakeShowFourCC('Y', 'U', 'Y', '2'), MakeShowFourCC('I', 'M', 'C', '2'),
                                    MakeShowFourCC('I', 'M', 'C', '3'), MakeShowFourCC('I', 'M', 'C', '4'), MakeShowFourCC('A', 'Y', 'U', 'V'),
                                    MakeShowFourCC('I', 'Y', 'U', 'V'), MakeShowFourCC('U', 'Y', 'V', 'Y')};
  for (uint32_t code : kCodes)
    if (code == fourcc) return true;
  return false;
}

// ---- audio types --------------------------------------------------------------------

int32_t GetMediaTypeSampleRate(const AM_MEDIA_TYPE* type) {
  const WAVEFORMATEX* format = WaveFormat(type);
  // A type that is not wave audio answers with a default rate, so callers cannot tell a failure
  // from real 44100 Hz audio.
  return format ? static_cast<int32_t>(format->nSamplesPerSec) : 44100;
}

int32_t GetMediaTypeChannels(const AM_MEDIA_TYPE* type) {
  const WAVEFORMATEX* format = WaveFormat(type);
  return format ? format->nChannels : 1;
}
