#include "image/LGdiplusCodec.h"

#include "image/LColourIndexing.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageGdiplus.h"
#include "image/LJpegEncoder.h"
#include "image/LOctreeQuantiser.h"
#include "image/LPalette.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace flat = Gdiplus::DllExports;

const GUID L_GDIPLUS_ENCODER_QUALITY = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

static_assert(offsetof(GdiplusQualityParameters, guid) == offsetof(Gdiplus::EncoderParameters, Parameter[0].Guid),
              "the quality block is laid out as an EncoderParameters block");
static_assert(offsetof(GdiplusQualityParameters, numberOfValues) ==
                  offsetof(Gdiplus::EncoderParameters, Parameter[0].NumberOfValues),
              "the quality block is laid out as an EncoderParameters block");
static_assert(offsetof(GdiplusQualityParameters, type) == offsetof(Gdiplus::EncoderParameters, Parameter[0].Type),
              "the quality block is laid out as an EncoderParameters block");
static_assert(offsetof(GdiplusQualityParameters, value) == offsetof(Gdiplus::EncoderParameters, Parameter[0].Value),
              "the quality block is laid out as an EncoderParameters block");

const Gdiplus::EncoderParameters* GdiplusQualityParameters::Set(int32_t jpegQuality) {
  count = 1;
  guid = L_GDIPLUS_ENCODER_QUALITY;
  numberOfValues = 1;
  type = Gdiplus::EncoderParameterValueTypeLong;
  quality = jpegQuality;
  value = &quality;
  return reinterpret_cast<const Gdiplus::EncoderParameters*>(this);
}

namespace {

// The page dimension of multi-page files (TIFF); animations use the time
// dimension, whose frames are not walked.
const GUID kFrameDimensionPage = {0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};

// GDI+ 1.1's CMYK format; the headers of the 1.0 interface leave it out.
constexpr Gdiplus::PixelFormat kPixelFormat32bppCMYK = 0x200F;

constexpr PROPID kPixelPerUnitX = 0x5111;
constexpr PROPID kPixelPerUnitY = 0x5112;
constexpr double kInchesPerMetre = 39.37007874015748;

// A GDI+ format of the file: the format its rows are read in, the image's
// format and the depth reported.
struct FormatRow {
  Gdiplus::PixelFormat file;
  Gdiplus::PixelFormat readAs;
  int imageFormat;
  int depth;
};

const FormatRow kFormats[] = {
    {PixelFormat1bppIndexed, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 1},
    {PixelFormat4bppIndexed, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 4},
    {PixelFormat8bppIndexed, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 8},
    {PixelFormat16bppGrayScale, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 16},
    {PixelFormat16bppRGB555, PixelFormat16bppRGB555, L_PIXEL_FORMAT_RGB555, 15},
    {PixelFormat16bppRGB565, PixelFormat16bppRGB565, L_PIXEL_FORMAT_RGB565, 16},
    {PixelFormat16bppARGB1555, PixelFormat16bppARGB1555, L_PIXEL_FORMAT_ARGB1555, 16},
    {PixelFormat24bppRGB, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 24},
    {PixelFormat32bppRGB, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 24},
    {kPixelFormat32bppCMYK, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 32},
    {PixelFormat32bppARGB, PixelFormat32bppARGB, L_PIXEL_FORMAT_BGRA32, 32},
    {PixelFormat32bppPARGB, PixelFormat32bppARGB, L_PIXEL_FORMAT_BGRA32, 32},
    {PixelFormat48bppRGB, PixelFormat24bppRGB, L_PIXEL_FORMAT_BGR24, 48},
    {PixelFormat64bppARGB, PixelFormat32bppARGB, L_PIXEL_FORMAT_BGRA32, 64},
    {PixelFormat64bppPARGB, PixelFormat32bppARGB, L_PIXEL_FORMAT_BGRA32, 64},
};

const FormatRow* FindFormat(Gdiplus::PixelFormat format) {
  for (const FormatRow& row : kFormats)
    if (row.file == format) return &row;
  return nullptr;
}

// A GDI+ bitmap that remembers the last failing status of any call made on
// it, so that a band can ask whether anything went wrong since the last one.
class BitmapCalls {
 public:
  Gdiplus::GpBitmap* bitmap = nullptr;

  ~BitmapCalls() {
    if (bitmap) flat::GdipDisposeImage(bitmap);
  }
  Gdiplus::GpImage* Image() const { return bitmap; }
  Gdiplus::GpStatus Note(Gdiplus::GpStatus status) {
    if (status != Gdiplus::Ok) lastError_ = status;
    return status;
  }
  // The last failure since the previous question, cleared by asking.
  Gdiplus::GpStatus TakeError() {
    const Gdiplus::GpStatus status = lastError_;
    lastError_ = Gdiplus::Ok;
    return status;
  }

 private:
  Gdiplus::GpStatus lastError_ = Gdiplus::Ok;
};

// Holds a reference on the caller's stream for the call.
class StreamReference {
 public:
  explicit StreamReference(IStream* stream) : stream_(stream) {
    if (stream_) stream_->AddRef();
  }
  ~StreamReference() {
    if (stream_) stream_->Release();
  }
  StreamReference(const StreamReference&) = delete;
  StreamReference& operator=(const StreamReference&) = delete;

 private:
  IStream* stream_;
};

void ResolutionFromDpi(BitmapCalls& b, int32_t* x, int32_t* y) {
  Gdiplus::REAL dpiX = 0;
  Gdiplus::REAL dpiY = 0;
  b.Note(flat::GdipGetImageHorizontalResolution(b.Image(), &dpiX));
  b.Note(flat::GdipGetImageVerticalResolution(b.Image(), &dpiY));
  *x = int32_t(dpiX * kInchesPerMetre);
  *y = int32_t(dpiY * kInchesPerMetre);
}

// The pixels-per-unit properties, taken as dots per metre whatever unit the
// file names; 0 when missing.
void ResolutionFromProperties(BitmapCalls& b, int32_t* x, int32_t* y) {
  *x = *y = 0;
  UINT count = 0;
  if (b.Note(flat::GdipGetPropertyCount(b.Image(), &count)) != Gdiplus::Ok || count == 0) return;
  std::vector<PROPID> ids(count);
  if (b.Note(flat::GdipGetPropertyIdList(b.Image(), count, ids.data())) != Gdiplus::Ok) return;
  for (PROPID id : ids) {
    if (id != kPixelPerUnitX && id != kPixelPerUnitY) continue;
    UINT size = 0;
    if (b.Note(flat::GdipGetPropertyItemSize(b.Image(), id, &size)) != Gdiplus::Ok ||
        size < sizeof(Gdiplus::PropertyItem))
      continue;
    std::vector<uint8_t> block(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(block.data());
    if (b.Note(flat::GdipGetPropertyItem(b.Image(), id, size, item)) != Gdiplus::Ok || !item->value || item->length < 4)
      continue;
    int32_t value = 0;
    memcpy(&value, item->value, 4);
    (id == kPixelPerUnitX ? *x : *y) = value;
  }
}

// Page count: more than one only for files with a page dimension.
UINT CountPages(BitmapCalls& b) {
  UINT dimensions = 0;
  if (b.Note(flat::GdipImageGetFrameDimensionsCount(b.Image(), &dimensions)) != Gdiplus::Ok || dimensions == 0)
    return 1;
  std::vector<GUID> list(dimensions);
  if (b.Note(flat::GdipImageGetFrameDimensionsList(b.Image(), list.data(), dimensions)) != Gdiplus::Ok) return 1;
  for (const GUID& g : list) {
    if (!IsEqualGUID(g, kFrameDimensionPage)) continue;
    UINT frames = 0;
    if (b.Note(flat::GdipImageGetFrameCount(b.Image(), &kFrameDimensionPage, &frames)) != Gdiplus::Ok || frames == 0)
      return 1;
    return frames;
  }
  return 1;
}

// Reads n bytes at a position of the stream; false for a short read.
bool ReadAt(IStream* stream, uint64_t position, void* buffer, ULONG n) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  ULONG read = 0;
  return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(stream->Read(buffer, n, &read)) &&
         read == n;
}

// The distinct pages of a TIFF file: its directory chain walked from the
// header up to the end, a directory met before, or one that cannot be read.
// A chain that leads back is counted by some platforms as a page for every
// step round the loop (Wine answers 65,535 and selects each); 0 for a stream
// that is not TIFF. The stream's position is restored.
UINT CountTiffDirectories(IStream* stream) {
  constexpr UINT kMostPages = 65535;
  LARGE_INTEGER none{};
  ULARGE_INTEGER at{};
  if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &at))) return 0;
  const uint64_t base = at.QuadPart;
  uint8_t head[8];
  UINT pages = 0;
  if (ReadAt(stream, base, head, 8) && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                                        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))) {
    const bool little = head[0] == 'I';
    const auto u16 = [little](const uint8_t* p) { return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; };
    const auto u32 = [little](const uint8_t* p) {
      return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                    : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    std::vector<uint32_t> seen;
    for (uint32_t directory = u32(head + 4); directory != 0 && pages < kMostPages; ++pages) {
      const auto place = std::lower_bound(seen.begin(), seen.end(), directory);
      if (place != seen.end() && *place == directory) break;
      seen.insert(place, directory);
      uint8_t count[2], next[4];
      if (!ReadAt(stream, base + directory, count, 2) ||
          !ReadAt(stream, base + directory + 2 + 12 * uint64_t(u16(count)), next, 4)) {
        ++pages;  // the platform decides whether a directory it cannot follow is a page
        break;
      }
      directory = u32(next);
    }
  }
  LARGE_INTEGER back;
  back.QuadPart = LONGLONG(base);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return pages;
}

// Every byte of the staging stream, from its start, written to the sink.
bool CopyStaged(IStream* staging, IStream* sink) {
  HGLOBAL memory = nullptr;
  STATSTG stat{};
  if (FAILED(GetHGlobalFromStream(staging, &memory)) || FAILED(staging->Stat(&stat, STATFLAG_NONAME))) return false;
  const uint64_t size = stat.cbSize.QuadPart;
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (!bytes && size > 0) return false;
  bool ok = true;
  for (uint64_t at = 0; ok && at < size;) {
    const ULONG piece = size - at < (1u << 20) ? ULONG(size - at) : (1u << 20);
    ULONG written = 0;
    ok = SUCCEEDED(sink->Write(bytes + at, piece, &written)) && written == piece;
    at += piece;
  }
  if (bytes) GlobalUnlock(memory);
  return ok;
}

// The image reduced to the colours an indexed format holds (2, 16 or 256,
// chosen by the octree quantiser) as a GDI+ bitmap of that format over
// *indexes, which must outlive it; the resolution as MakeGdiplusBitmap sets
// it. L_DONE, L_CANCELLED or L_FAILED (not an indexed format, no memory).
LResult MakeIndexedBitmap(LImage& image, int32_t format, LCancelCheck& cancel, Gdiplus::GpBitmap** bitmap,
                          std::vector<uint8_t>* indexes) {
  *bitmap = nullptr;
  const int bits = format == L_GDIPLUS_FORMAT_1BPP_INDEXED   ? 1
                   : format == L_GDIPLUS_FORMAT_4BPP_INDEXED ? 4
                   : format == L_GDIPLUS_FORMAT_8BPP_INDEXED ? 8
                                                             : 0;
  if (!bits) return L_FAILED;
  LImage bgra;
  LImage* source = &image;
  if (image.format != L_PIXEL_FORMAT_BGRA32) {
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
    if (!bgra.Create(info) || !ConvertImage(image, bgra)) return L_FAILED;
    source = &bgra;
  }
  LPalette palette;
  LPaletteRequest wanted;
  wanted.source = source;
  wanted.limit = 1u << bits;
  wanted.opaque = 1;
  wanted.palette = &palette;
  LResult result = GeneratePalette(cancel, wanted);
  if (result != L_DONE) return result;
  if (palette.count == 0 || palette.count > wanted.limit) return L_FAILED;
  LImage indexed;
  IndexingRequest mapping;
  mapping.source = source;
  IndexPalette colours;
  colours.colours = palette.entries;
  colours.count = palette.count;
  mapping.palette = &colours;
  mapping.destination = &indexed;
  result = ConvertToIndexedColor(mapping, cancel);
  if (result != L_DONE) return result;

  const int stride = ((image.width * bits + 31) / 32) * 4;
  indexes->assign(size_t(stride) * size_t(image.height), 0);
  for (int y = 0; y < image.height; y++) {
    const uint8_t* in = indexed.GetBits() + intptr_t(y) * indexed.stride0;
    uint8_t* out = indexes->data() + size_t(y) * size_t(stride);
    for (int x = 0; x < image.width; x++) {
      const int bit = x * bits;
      out[bit >> 3] |= uint8_t(in[x] << (8 - bits - (bit & 7)));
    }
  }
  struct {
    UINT flags;
    UINT count;
    Gdiplus::ARGB entries[256];
  } table{};
  table.count = palette.count;
  for (uint32_t i = 0; i < palette.count; i++)
    table.entries[i] = 0xFF000000u | uint32_t(palette.entries[i].red) << 16 | uint32_t(palette.entries[i].green) << 8 |
                       palette.entries[i].blue;
  Gdiplus::GpBitmap* made = nullptr;
  if (flat::GdipCreateBitmapFromScan0(image.width, image.height, stride, format, indexes->data(), &made) !=
          Gdiplus::Ok ||
      !made)
    return L_FAILED;
  bool ok = flat::GdipSetImagePalette(made, reinterpret_cast<Gdiplus::ColorPalette*>(&table)) == Gdiplus::Ok;
  if (ok && image.resolutionX != 0 && image.resolutionY != 0) {
    const float dpiY = float(image.resolutionY * 0.0254);
    const float dpiX = image.aspectNumerator > 0 && image.aspectDenominator > 0
                           ? dpiY / (float(image.aspectNumerator) / float(image.aspectDenominator))
                           : float(image.resolutionX * 0.0254);
    ok = flat::GdipBitmapSetResolution(made, dpiX, dpiY) == Gdiplus::Ok;
  }
  if (!ok) {
    flat::GdipDisposeImage(made);
    return L_FAILED;
  }
  *bitmap = made;
  return L_DONE;
}

// The quality among the encoder parameters: the first quality parameter
// holding a 32-bit value; GDI+'s default when there is none.
int32_t QualityParameter(const Gdiplus::EncoderParameters* parameters) {
  if (!parameters) return L_JPEG_DEFAULT_QUALITY;
  for (UINT i = 0; i < parameters->Count; i++) {
    const Gdiplus::EncoderParameter& p = parameters->Parameter[i];
    if (IsEqualGUID(p.Guid, L_GDIPLUS_ENCODER_QUALITY) && p.Type == Gdiplus::EncoderParameterValueTypeLong &&
        p.NumberOfValues >= 1 && p.Value)
      return *static_cast<const int32_t*>(p.Value);
  }
  return L_JPEG_DEFAULT_QUALITY;
}

bool IsJpegEncoder(const CLSID& encoder) {
  CLSID jpeg;
  return FindGdiplusEncoder(L"JPEG", &jpeg) && IsEqualCLSID(jpeg, encoder);
}

}  // namespace

LResult DecodeImageGdiplus(GdiplusDecodeRequest& request, LCancelCheck& cancel) {
  IStream* stream = request.stream;
  LImage* image = request.image;
  if (!stream || !image) return L_FAILED;
  StreamReference hold(stream);
  const UINT tiffPages = request.allPages ? CountTiffDirectories(stream) : 0;
  BitmapCalls b;
  if (flat::GdipCreateBitmapFromStream(stream, &b.bitmap) != Gdiplus::Ok || !b.bitmap) {
    b.bitmap = nullptr;
    return L_FAILED;
  }

  int32_t resolutionX = 0;
  int32_t resolutionY = 0;
  if (request.resolutionSource == L_GDIPLUS_RESOLUTION_DPI) {
    ResolutionFromDpi(b, &resolutionX, &resolutionY);
  } else if (request.resolutionSource == L_GDIPLUS_RESOLUTION_PROPERTY) {
    ResolutionFromProperties(b, &resolutionX, &resolutionY);
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    ResolutionFromDpi(b, &dpiX, &dpiY);
    if (resolutionX == 0) resolutionX = dpiX;
    if (resolutionY == 0) resolutionY = dpiY;
  }
  // Reading properties that a file lacks is no failure of its pixels.
  b.TakeError();

  UINT pages = request.allPages ? CountPages(b) : 1;
  b.TakeError();
  if (tiffPages > 0 && pages > tiffPages) pages = tiffPages;
  // Only files with several pages select them: selecting a page of a file
  // without a page dimension fails under some GDI+ versions.
  auto selectPage = [&](UINT page) {
    return pages <= 1 || b.Note(flat::GdipImageSelectActiveFrame(b.Image(), &kFrameDimensionPage, page)) == Gdiplus::Ok;
  };

  Gdiplus::PixelFormat firstFormat = 0;
  if (flat::GdipGetImagePixelFormat(b.Image(), &firstFormat) != Gdiplus::Ok) return L_FAILED;
  const FormatRow* first = FindFormat(firstFormat);
  if (!first) return L_FAILED;

  std::vector<UINT> widths(pages);
  std::vector<UINT> heights(pages);
  int depth = 0;
  uint64_t totalHeight = 0;
  UINT maxWidth = 0;
  bool unequal = false;
  for (UINT page = 0; page < pages; page++) {
    // Selecting a page decodes it: many pages take a while before any row.
    if (cancel.IsCancelled()) return L_CANCELLED;
    if (!selectPage(page)) return L_FAILED;
    Gdiplus::PixelFormat format = 0;
    if (flat::GdipGetImagePixelFormat(b.Image(), &format) != Gdiplus::Ok) return L_FAILED;
    const FormatRow* row = FindFormat(format);
    if (!row) return L_FAILED;
    if (row->depth > depth) depth = row->depth;
    if (flat::GdipGetImageWidth(b.Image(), &widths[page]) != Gdiplus::Ok ||
        flat::GdipGetImageHeight(b.Image(), &heights[page]) != Gdiplus::Ok)
      return L_FAILED;
    totalHeight += heights[page];
    if (page > 0 && widths[page] != maxWidth) unequal = true;
    if (widths[page] > maxWidth) maxWidth = widths[page];
  }
  request.sourceBitsPerPixel = depth;
  if (maxWidth == 0 || maxWidth > INT32_MAX || totalHeight == 0 || totalHeight > INT32_MAX) return L_FAILED;

  LImageInfo info;
  info.Init(first->imageFormat, int(maxWidth), int(totalHeight));
  info.resolutionX = resolutionX;
  info.resolutionY = resolutionY;
  if (resolutionX != 0 && resolutionY != 0) info.SetPixelAspect(resolutionY, resolutionX);
  if (!info.IsValid() || !image->Create(info) || !image->IsValid()) return L_FAILED;
  uint8_t* destination = image->LockBits();
  if (!destination) return L_FAILED;
  if (unequal) memset(destination, 0, size_t(image->stride0) * size_t(image->height));

  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  int band = 32;
  if (int(totalHeight / 100) > band) band = int(totalHeight / 100);
  b.TakeError();
  uint64_t rowsDone = 0;
  for (UINT page = 0; page < pages; page++) {
    if (!selectPage(page)) return L_FAILED;
    for (UINT top = 0; top < heights[page];) {
      const UINT rows = heights[page] - top < UINT(band) ? heights[page] - top : UINT(band);
      Gdiplus::GpRect rect(0, int(top), int(widths[page]), int(rows));
      Gdiplus::BitmapData data{};
      data.Width = widths[page];
      data.Height = rows;
      data.Stride = image->stride0;
      data.PixelFormat = first->readAs;
      data.Scan0 = destination;
      const Gdiplus::GpStatus locked = b.Note(
          flat::GdipBitmapLockBits(b.bitmap, &rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                                   first->readAs, &data));
      if (locked == Gdiplus::Ok) b.Note(flat::GdipBitmapUnlockBits(b.bitmap, &data));
      if (b.TakeError() != Gdiplus::Ok) return L_FAILED;
      destination += size_t(rows) * size_t(image->stride0);
      rowsDone += rows;
      top += rows;
      if (cancel.IsCancelled()) return L_CANCELLED;
      cancel.SetProgress(double(rowsDone) / double(totalHeight));
    }
  }
  return L_DONE;
}

LResult EncodeImageGdiplus(GdiplusEncodeRequest& request, LCancelCheck& cancel) {
  LImage* image = request.image;
  if (!image || !image->IsValid() || !request.encoder || !request.stream) return L_FAILED;
  StreamReference hold(request.stream);
  // The platform's JPEG encoder may write a quality of its own choosing
  // (Wine's always writes the same one), so JPEG files are made here; an
  // indexed format has no meaning for them.
  if (IsJpegEncoder(*request.encoder))
    return EncodeJpegStream(*image, QualityParameter(request.parameters), request.stream, cancel);
  // An indexed target (the PNG palette setting) is quantised here: the
  // bitmap maker only wraps the image's own pixels.
  Gdiplus::GpBitmap* bitmap = nullptr;
  std::vector<uint8_t> indexes;
  const LResult made = request.indexedFormat != 0
                           ? MakeIndexedBitmap(*image, request.indexedFormat, cancel, &bitmap, &indexes)
                           : MakeGdiplusBitmap(*image, cancel, &bitmap, false);
  if (made != L_DONE) return made;
  if (!bitmap) return L_FAILED;
  // Encoders seek past the end of what they wrote (the TIFF encoder places
  // its directory there), which the program's memory streams refuse; they
  // write into a stream on global memory, which is then copied out in order.
  IStream* staging = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &staging)) || !staging) {
    flat::GdipDisposeImage(bitmap);
    return L_FAILED;
  }
  const Gdiplus::GpStatus saved = flat::GdipSaveImageToStream(bitmap, staging, request.encoder, request.parameters);
  flat::GdipDisposeImage(bitmap);
  const bool copied = saved == Gdiplus::Ok && CopyStaged(staging, request.stream);
  staging->Release();
  if (!copied) return L_FAILED;
  cancel.SetProgress(1.0);
  return L_DONE;
}

bool FindGdiplusEncoder(const wchar_t* description, CLSID* encoder) {
  UINT count = 0;
  UINT size = 0;
  if (!description || !encoder || flat::GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0)
    return false;
  std::vector<uint8_t> block(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.data());
  if (flat::GdipGetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; i++)
    if (codecs[i].FormatDescription && wcscmp(codecs[i].FormatDescription, description) == 0) {
      *encoder = codecs[i].Clsid;
      return true;
    }
  return false;
}
