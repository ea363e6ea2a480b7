// The per-format handlers: each announces itself, prepares the pixels and
// hands the byte work to its codec over the job's stream, whichever kind it is.
#include "image/LImageHandlers.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "image/LBmpCodec.h"
#include "image/LGdiplusCodec.h"
#include "image/LGifReader.h"
#include "image/LGifWriter.h"
#include "image/LImage.h"
#include "image/LImageFlatten.h"
#include "image/LJpeg2000Codec.h"
#include "image/LPgfCodec.h"
#include "image/LPngReader.h"
#include "image/LPixelFormat.h"
#include "image/LSvgWrapperCodec.h"

namespace {

// Larger PNG files go to the platform codec without being read here first.
constexpr uint64_t kMostPlainPngBytes = 256ull << 20;

void SetStatus(LCancelCheck& cancel, const wchar_t* verb, int type) {
  SetTextFormat(cancel, 0, L"%s %s image", verb, GetImageFileTypeInfo(type)->displayName);
}

// The GDI+ encoders of JPEG, GIF, TIFF and PNG, looked up once with GDI+
// started for the rest of the run (decoders need it too).
enum { kJpegEncoder, kGifEncoder, kTiffEncoder, kPngEncoder };
// Entries are indexed by the encoder enum. The table is static, so pointers into it stay good
// after the call.
const CLSID* GetGdiplusEncoderClsids() {
  static CLSID table[4];
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // Threads that arrive during the first call wait for it to end, so none of them sees a
  // half-filled table.
  InitOnceExecuteOnce(
      &once,
      [](INIT_ONCE*, void*, void**) -> BOOL {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        // The order must match the encoder enum, or an image would be written by the wrong
        // encoder.
        const wchar_t* names[4] = {L"JPEG", L"GIF", L"TIFF", L"PNG"};
        // An encoder that is not found leaves a zero CLSID, which EncodeGdiplus turns into a
        // failure.
        for (int i = 0; i < 4; ++i)
          if (!FindGdiplusEncoder(names[i], &table[i])) table[i] = CLSID();
        return TRUE;
      },
      nullptr, nullptr);
  return table;
}

LResult DecodeGdiplus(LImageDecodeJob& job, int type, int32_t resolution, LCancelCheck& cancel) {
  SetStatus(cancel, L"Decoding", type);
  // Called only to have GDI+ started before the codec runs; the table itself is not needed here.
  GetGdiplusEncoderClsids();
  GdiplusDecodeRequest request;
  request.stream = job.Stream();
  request.resolutionSource = resolution;
  request.allPages = 1;
  request.image = job.image;
  const LResult status = DecodeImageGdiplus(request, cancel);
  // The depth is passed on only after success, so a failed decode does not change the job's value.
  if (status == L_DONE) job.sourceDepth = request.sourceBitsPerPixel;
  return status;
}

// An indexedFormat of 0 asks for no palette format. The image is a separate argument because a
// handler may pass a prepared copy instead of the job's own image.
LResult EncodeGdiplus(LImageEncodeJob& job, int encoder, const Gdiplus::EncoderParameters* parameters,
                      int32_t indexedFormat, LImage& image, LCancelCheck& cancel) {
  const CLSID& clsid = GetGdiplusEncoderClsids()[encoder];
  if (clsid == CLSID()) return L_FAILED;
  GdiplusEncodeRequest request;
  request.image = &image;
  request.encoder = &clsid;
  request.parameters = parameters;
  request.stream = job.Stream();
  request.indexedFormat = indexedFormat;
  return EncodeImageGdiplus(request, cancel);
}

// The BMP target format of BMPPixelFormat; -1 for a value without one.
int BmpTarget(int32_t setting) {
  switch (setting) {
    case 0: return L_PIXEL_FORMAT_RGB565;
    case 1: return L_PIXEL_FORMAT_BGR24;
    case 2: return L_PIXEL_FORMAT_BGRA32;
    default: return -1;
  }
}

// The image in the target format: BGRA32 made opaque, the others laid over
// the background (B, G, R bytes) where they are not opaque.
bool PrepareBmpPixels(LImage& source, int target, const uint8_t* background, LImage* out) {
  // Allocation comes first, as the header fields set below belong to the new image.
  if (!out->Allocate(target, source.width, source.height)) return false;
  out->resolutionX = source.resolutionX;
  out->resolutionY = source.resolutionY;
  // The writer derives the horizontal resolution from the pixel aspect.
  out->aspectNumerator = source.aspectNumerator;
  out->aspectDenominator = source.aspectDenominator;
  // Each pixel goes through a 32-bit word with blue in the low byte and alpha in the high byte, so
  // one loop serves every pair of formats that has a reader and a writer.
  const LPixelReadFn read = SelectPixelReader(source.format);
  const LPixelWriteFn write = SelectPixelWriter(target);
  uint8_t* sourceBits = source.GetBits();
  uint8_t* targetBits = out->GetBits();
  if (!read || !write || !sourceBits || !targetBits) return false;
  const int sourceStep = GetPixelStep(source.format), targetStep = GetPixelStep(target);
  for (int y = 0; y < source.height; ++y) {
    // The row number is widened before the multiplication, so the offset of a late row in a large
    // image does not overflow an int.
    const uint8_t* s = sourceBits + ptrdiff_t(y) * source.stride0;
    uint8_t* t = targetBits + ptrdiff_t(y) * out->stride0;
    for (int x = 0; x < source.width; ++x, s += sourceStep, t += targetStep) {
      uint32_t p = read(s);
      const uint32_t a = p >> 24;
      // Opaque pixels skip the blend, because its shift divides by 256 and would take a channel of
      // 255 down to 254.
      if (target != L_PIXEL_FORMAT_BGRA32 && a < 255) {
        uint32_t mixed = 0;
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = (p >> (8 * c)) & 0xFF;
          // With a value of 100, an alpha of 128 and a background of 255 the sum is 12800 + 32385
          // = 45185, and the shift gives 176.
          mixed |= ((v * a + background[c] * (255 - a)) >> 8) << (8 * c);
        }
        p = mixed;
      }
      // Alpha is forced to 255 for each target; for BGRA32 this is the only change, so the colour
      // of a transparent pixel shows as stored.
      write(t, p | 0xFF000000u);
    }
  }
  return true;
}

}  // namespace

LResult DecodeJpegImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  return DecodeGdiplus(job, L_IMAGE_FILE_JPEG, L_GDIPLUS_RESOLUTION_DPI, cancel);
}

LResult DecodePngImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  // Plain files are read here (far quicker than through the platform
  // codec); the others, and any file the reader leaves, go to the codec
  // from where the stream stood.
  IStream* stream = job.Stream();
  // Without a stream or the zlib the direct path is skipped and the platform codec does all the
  // work.
  if (stream && PlainPngZlib()) {
    SetStatus(cancel, L"Decoding", L_IMAGE_FILE_PNG);
    LARGE_INTEGER none{};
    ULARGE_INTEGER start{};
    STATSTG stat{};
    // The size counts from the current position: a stream of 1000 bytes standing at 100 leaves 900
    // to read. An empty rest goes to the codec. The upper limit also keeps the casts to size_t and
    // ULONG below from cutting the size.
    if (SUCCEEDED(stream->Seek(none, STREAM_SEEK_CUR, &start)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
        stat.cbSize.QuadPart > start.QuadPart && stat.cbSize.QuadPart - start.QuadPart <= kMostPlainPngBytes) {
      std::vector<uint8_t> bytes(size_t(stat.cbSize.QuadPart - start.QuadPart));
      ULONG read = 0;
      int32_t depth = 0;
      // A short read counts as a refusal, since the reader is given the whole rest of the file as
      // one block.
      if (SUCCEEDED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) && read == bytes.size() &&
          DecodePlainPngFile(bytes.data(), bytes.size(), job.image, &depth, PlainPngZlib())) {
        job.sourceDepth = depth;
        // The plain reader takes no cancel check, so a request made meanwhile is noticed only
        // here, when the image is already decoded.
        return cancel.IsCancelled() ? L_CANCELLED : L_DONE;
      }
      // Reading moved the stream, so it is set back for the codec. If that fails the call ends,
      // because the codec would begin in the middle of the data.
      LARGE_INTEGER back;
      back.QuadPart = LONGLONG(start.QuadPart);
      if (FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr))) return L_FAILED;
    }
  }
  return DecodeGdiplus(job, L_IMAGE_FILE_PNG, L_GDIPLUS_RESOLUTION_PROPERTY, cancel);
}

LResult DecodeTiffImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  const LResult status = DecodeGdiplus(job, L_IMAGE_FILE_TIFF, L_GDIPLUS_RESOLUTION_DPI, cancel);
  // Each status other than L_DONE becomes L_FAILED, a cancelled one included, so callers cannot
  // tell the two apart.
  return status == L_DONE ? L_DONE : L_FAILED;
}

LResult EncodeJpegImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding", L_IMAGE_FILE_JPEG);
  GdiplusQualityParameters quality;
  // The settings are a single 32-bit quality value; without them the quality is 100.
  const int32_t value = job.settings ? *static_cast<const int32_t*>(job.settings) : 100;
  return EncodeGdiplus(job, kJpegEncoder, quality.Set(value), 0, *job.image, cancel);
}

LResult EncodePngImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding", L_IMAGE_FILE_PNG);
  const uint8_t* slice = static_cast<const uint8_t*>(job.settings);
  // Nine bytes of settings are laid over these defaults. Without settings the defaults stand, and
  // the alpha channel is kept.
  LPngSettings png = {0, 1, {0xFF, 0xFF, 0xFF, 0xFF}};
  if (slice) memcpy(&png, slice, 9);
  LImage flat;
  LImage* image = job.image;
  // Only BGRA32 is flattened, and only when the settings turn alpha off. The copy lives in this
  // function, so it must last until EncodeGdiplus returns; the job's image keeps its pixels.
  if (slice && !png.keepAlpha && image->format == L_PIXEL_FORMAT_BGRA32) {
    // The first byte goes lowest: 10, 20, 30 pack to 0x1E140A. The fourth background byte is not
    // used.
    const int32_t background = png.background[0] | png.background[1] << 8 | png.background[2] << 16;
    if (FlattenToBgr24(flat, *image, background) != L_DONE) return L_FAILED;
    image = &flat;
  }
  // Picks the smallest index depth that holds the palette: 2 colours take 1 bit, 3 to 16 take 4
  // bits and 17 to 256 take 8 bits. Sizes outside 1 to 256 leave 0, so no palette is asked for.
  int32_t indexed = 0;
  if (png.paletteSize >= 1 && png.paletteSize <= 2)
    indexed = L_GDIPLUS_FORMAT_1BPP_INDEXED;
  else if (png.paletteSize >= 3 && png.paletteSize <= 16)
    indexed = L_GDIPLUS_FORMAT_4BPP_INDEXED;
  else if (png.paletteSize >= 17 && png.paletteSize <= 256)
    indexed = L_GDIPLUS_FORMAT_8BPP_INDEXED;
  return EncodeGdiplus(job, kPngEncoder, nullptr, indexed, *image, cancel);
}

LResult EncodeTiffImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding", L_IMAGE_FILE_TIFF);
  return EncodeGdiplus(job, kTiffEncoder, nullptr, 0, *job.image, cancel);
}

LResult DecodeBmpImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Decoding", L_IMAGE_FILE_BMP);
  int32_t bits = 0;
  LProgressRange range(cancel, 0.0, 1.0);
  const LResult status = DecodeBmpFile(job.Stream(), job.image, &bits, range);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodeBmpImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding", L_IMAGE_FILE_BMP);
  // The settings are a 32-bit format choice followed directly by the background bytes. Without
  // them the file is BGR24 over white.
  const int32_t* settings = static_cast<const int32_t*>(job.settings);
  const int target = BmpTarget(settings ? settings[0] : 1);
  // An unusable setting fails before any byte is written.
  if (target < 0) return L_FAILED;
  static const uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* background = settings ? reinterpret_cast<const uint8_t*>(settings + 1) : kWhite;
  LImage prepared;
  LImage* image = job.image;
  // An image already in the target format goes to the writer without a copy, so the alpha bytes of
  // a BGRA32 image are not changed here.
  if (image->format != target) {
    if (!PrepareBmpPixels(*image, target, background, &prepared)) return L_FAILED;
    image = &prepared;
  }
  return EncodeBmpFile(*image, target, job.Stream(), cancel);
}

LResult DecodeGifImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Decoding", L_IMAGE_FILE_GIF);
  // A job with memory set is read from there, and its file is not looked at.
  const GifByteSource source = job.memory ? GifByteSource(job.memory) : GifByteSource(job.file);
  GifDocument document(source);
  LResult status = L_DONE;
  {
    // Parsing reports into the first half of the progress and drawing into the second. The braces
    // end each range before progress is set on the outer check again.
    LProgressRange range(cancel, 0.0, 0.5);
    status = ParseGif(&document, range);
  }
  if (status != L_DONE) return status;
  cancel.SetProgress(0.5);
  // Parsing may finish although a cancel was asked for, so this is tested before the drawing
  // starts.
  if (cancel.IsCancelled()) return L_CANCELLED;
  int bits = 0;
  {
    LProgressRange range(cancel, 0.5, 0.5);
    status = DrawGifFirstFrame(&document, range, job.image, &bits);
  }
  cancel.SetProgress(1.0);
  // Progress is full by now even if drawing failed; only the status tells whether the image and
  // its depth can be used.
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodeGifImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding", L_IMAGE_FILE_GIF);
  GifWriter writer;
  const GifByteSink sink = job.memory ? GifByteSink(job.memory) : GifByteSink(job.file);
  if (!writer.Start(sink, uint32_t(job.image->width), uint32_t(job.image->height), -1)) return L_FAILED;
  const LResult status = writer.WriteFrame(*job.image, 100, 0, cancel);
  // The writer is finished even when the frame failed or was cancelled. The frame's status is
  // reported first, so a failure to finish shows only after a good frame.
  const bool finished = writer.Finish();
  if (status != L_DONE) return status;
  return finished ? L_DONE : L_FAILED;
}

// Returns null for a type without a decoder, so callers must test the result before calling it.
// SVG is such a type: it has an encoder only. The four PNM types share one handler.
LImageDecodeHandler GetImageDecodeHandler(int type) {
  switch (type) {
    case L_IMAGE_FILE_BMP: return DecodeBmpImage;
    case L_IMAGE_FILE_GIF: return DecodeGifImage;
    case L_IMAGE_FILE_JPEG: return DecodeJpegImage;
    case L_IMAGE_FILE_JPEG2000: return DecodeJpeg2000Image;
    case L_IMAGE_FILE_PGF: return DecodePgfImage;
    case L_IMAGE_FILE_PNG: return DecodePngImage;
    case L_IMAGE_FILE_TIFF: return DecodeTiffImage;
    case L_IMAGE_FILE_WEBP: return DecodeWebpImage;
    case L_IMAGE_FILE_PCX: return DecodePcxImage;
    case L_IMAGE_FILE_PNM:
    case L_IMAGE_FILE_PBM:
    case L_IMAGE_FILE_PGM:
    case L_IMAGE_FILE_PPM: return DecodePnmImage;
    case L_IMAGE_FILE_PSD: return DecodePsdImage;
    case L_IMAGE_FILE_RAS: return DecodeRasImage;
    case L_IMAGE_FILE_TGA: return DecodeTgaImage;
    case L_IMAGE_FILE_WBMP: return DecodeWbmpImage;
    default: return nullptr;
  }
}

// Returns null for a type without an encoder. A new format needs a case here and, if it can be
// read, one in GetImageDecodeHandler.
LImageEncodeHandler GetImageEncodeHandler(int type) {
  switch (type) {
    case L_IMAGE_FILE_BMP: return EncodeBmpImage;
    case L_IMAGE_FILE_GIF: return EncodeGifImage;
    case L_IMAGE_FILE_JPEG: return EncodeJpegImage;
    case L_IMAGE_FILE_JPEG2000: return EncodeJpeg2000Image;
    case L_IMAGE_FILE_PGF: return EncodePgfImage;
    case L_IMAGE_FILE_PNG: return EncodePngImage;
    case L_IMAGE_FILE_SVG: return EncodeSvgImage;
    case L_IMAGE_FILE_TIFF: return EncodeTiffImage;
    case L_IMAGE_FILE_WEBP: return EncodeWebpImage;
    case L_IMAGE_FILE_PCX: return EncodePcxImage;
    case L_IMAGE_FILE_PNM:
    case L_IMAGE_FILE_PBM:
    case L_IMAGE_FILE_PGM:
    case L_IMAGE_FILE_PPM: return EncodePnmImage;
    case L_IMAGE_FILE_PSD: return EncodePsdImage;
    case L_IMAGE_FILE_RAS: return EncodeRasImage;
    case L_IMAGE_FILE_TGA: return EncodeTgaImage;
    case L_IMAGE_FILE_WBMP: return EncodeWbmpImage;
    default: return nullptr;
  }
}
