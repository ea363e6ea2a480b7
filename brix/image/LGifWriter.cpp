/*
 * Writes images out as a GIF, one frame at a time, without keeping the frames. Calls go Start,
 * WriteFrame for each image, then Finish, with usable as the gate between them. WriteFrame reduces
 * a picture to at most 256 colours, indexes it, compresses the indexes and emits control,
 * descriptor and data in that order. The head goes out with the first frame; Finish writes it
 * again in place when a screen side was left open. GifByteSink hides whether the bytes go to
 * memory or to a file.
 */
#include "image/LGifWriter.h"

#include "image/LColourIndexing.h"
#include "image/LGifBlocks.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LOctreeQuantiser.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LLzw.h"
#include "gen/LStream.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

GifByteSink::GifByteSink(LByteWriter* writer) : writer_(writer) {}
GifByteSink::GifByteSink(LFile* file) : file_(file) {}
GifByteSink::GifByteSink(LMemoryWriteStream* stream) : writer_(stream ? &stream->Writer() : nullptr) {}
GifByteSink::GifByteSink(LFileWriteStream* stream) : file_(stream ? &stream->File() : nullptr) {}

bool GifByteSink::IsOpen() const {
  // When a memory writer is set it is used in preference to the file, here and in the other
  // methods.
  if (writer_) return writer_->Block() != nullptr;
  return file_ && file_->IsOpen();
}

size_t GifByteSink::Write(const void* data, size_t n) {
  if (!n) return 0;
  if (writer_) return writer_->Write(data, n);
  if (!file_) return 0;
  // LFile writes at most 4 GB at a time; GIF blocks are far smaller.
  size_t written = 0;
  while (written < n) {
    // Pieces of at most 1 GB keep the cast to 32 bits lossless. A short write ends the loop, and
    // the caller sees a count below n.
    const size_t piece = n - written > 0x40000000 ? 0x40000000 : n - written;
    const uint32_t done = file_->Write(static_cast<const uint8_t*>(data) + written, uint32_t(piece));
    written += done;
    if (done != piece) break;
  }
  return written;
}

uint64_t GifByteSink::Tell() {
  if (writer_) return writer_->Tell();
  return file_ ? file_->Tell() : 0;
}

bool GifByteSink::SeekTo(uint64_t position) {
  if (writer_) return writer_->SeekTo(position);
  return file_ && file_->SeekTo(position);
}

// Covers a writer dropped without Finish. After Finish the cache is freed a second time here, so
// Free has to accept that.
GifWriter::~GifWriter() { PaletteLookupCache::Free(&lookup); }

// Only sets state; no byte is written before the first frame. dither and paletteMethod return to
// their defaults, so changes to them belong after this call. A negative loop count means that no
// loop block is written.
bool GifWriter::Start(const GifByteSink& target, uint32_t width, uint32_t height, int32_t loops) {
  sink = target;
  imagesWritten = 0;
  version = 2;
  // A side the 16-bit field cannot hold is left 0 and filled in at Finish
  // from the images written (which cannot be larger either).
  screenWidth = uint16_t(width <= 0xFFFF ? width : 0);
  screenHeight = uint16_t(height <= 0xFFFF ? height : 0);
  screenFlags = 0;
  backgroundIndex = 0;
  pixelAspect = 0;
  runningWidth = 0;
  runningHeight = 0;
  loopCount = loops;
  globalCount = 0;
  dither = 1;
  paletteMethod = kMedianCut;
  usable = sink.IsOpen();
  return usable;
}

namespace {

bool WriteAll(GifByteSink& sink, const void* data, size_t n) { return sink.Write(data, n) == n; }

// Header and logical screen descriptor; the global table when there is one.
bool WriteHead(GifWriter& writer, uint16_t width, uint16_t height) {
  const char* header = writer.version == 1 ? "GIF87a" : "GIF89a";
  LGifScreenDescriptor screen;
  screen.Init(writer.globalCount, width, height, writer.backgroundIndex);
  uint8_t bytes[L_GIF_SCREEN_BYTES];
  if (!WriteAll(writer.sink, header, 6) || !EncodeGifScreenDescriptor(screen, bytes, sizeof bytes) ||
      !WriteAll(writer.sink, bytes, sizeof bytes)) {
    return false;
  }
  if (!writer.globalCount) return true;
  const uint32_t entries = 2u << GifColourTableSizeField(writer.globalCount);
  // Entries past globalCount stay black and fill the table up to the size its field states.
  // globalColours has blue first and the file red first, hence the swap.
  uint8_t table[768] = {};
  for (uint32_t i = 0; i < writer.globalCount && i < 256; ++i) {
    table[3 * i] = writer.globalColours[3 * i + 2];
    table[3 * i + 1] = writer.globalColours[3 * i + 1];
    table[3 * i + 2] = writer.globalColours[3 * i];
  }
  return WriteAll(writer.sink, table, 3 * entries);
}

bool WriteLoop(GifByteSink& sink, int32_t loopCount) {
  // The field has 16 bits, so larger counts are held at 65535; a plain cast would turn 65536 into
  // 0, which stands for endless looping.
  std::unique_ptr<LGifApplication> loop(LGifNetscapeLoop(uint16_t(loopCount > 0xFFFF ? 0xFFFF : loopCount)));
  uint8_t bytes[32];
  const size_t n = loop ? EncodeGifApplication(*loop, bytes, sizeof bytes) : 0;
  return n && WriteAll(sink, bytes, n);
}

// The indexed image's rows as one block of width x height bytes; the image's
// own memory when its rows are already packed.
const uint8_t* PackedIndexes(LImage& indexed, std::unique_ptr<uint8_t, decltype(&free)>* copy) {
  // Rows may carry padding, but the compressor takes one unbroken run. The result points into the
  // image or into copy, so both have to outlive its use.
  uint8_t* bits = indexed.LockBits();
  if (!bits) return nullptr;
  const size_t width = size_t(indexed.width), height = size_t(indexed.height);
  if (size_t(indexed.stride0) == width) return bits;
  copy->reset(static_cast<uint8_t*>(malloc(width * height)));
  if (!*copy) return nullptr;
  for (size_t y = 0; y < height; ++y) memcpy(copy->get() + y * width, bits + y * size_t(indexed.stride0), width);
  return copy->get();
}

}  // namespace

LResult GifWriter::WriteFrame(LImage& image, uint32_t delayMs, uint32_t disposal, LCancelCheck& cancel) {
  if (!usable || !image.IsValid() || image.width <= 0 || image.height <= 0) return L_FAILED;
  // Position 0 is taken to mean that nothing is written yet, so the head and loop block go out
  // once. The sink therefore has to begin at its own start.
  if (sink.Tell() == 0) {
    if (!WriteHead(*this, screenWidth, screenHeight)) return L_FAILED;
    if (loopCount >= 0 && !WriteLoop(sink, loopCount)) return L_FAILED;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  // Checked before the colour work: such an image can never be written.
  if (image.width > 0xFFFF || image.height > 0xFFFF) return L_FAILED;

  // The quantisers and the indexing read RGB formats; others go through a
  // BGRA32 copy.
  LImage converted;
  LImage* source = &image;
  // The range test relies on the RGB formats being numbered together from BGRA32 to RGB24.
  if (image.format < L_PIXEL_FORMAT_BGRA32 || image.format > L_PIXEL_FORMAT_RGB24) {
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
    converted.SetInfo(info);
    if (!ConvertImage(image, converted)) return L_FAILED;
    source = &converted;
  }

  LPalette palette;
  LPaletteRequest request;
  request.source = source;
  request.limit = 256;
  request.method = paletteMethod;
  request.opaque = 0;
  request.palette = &palette;
  {
    // The stages share one progress scale: palette up to 0.5, indexing to 0.75, compression to
    // 0.95 and output for the rest.
    LProgressRange range(cancel, 0, 0.5);
    const LResult result = GeneratePalette(range, request);
    if (result != L_DONE) return result;
  }
  if (!palette.count || palette.count > 256) return L_FAILED;

  LImage indexed;
  IndexPalette indexPalette;
  indexPalette.colours = palette.entries;
  indexPalette.count = palette.count;
  indexPalette.transparentIndex = palette.transparentIndex;
  IndexingRequest indexing;
  indexing.source = source;
  indexing.palette = &indexPalette;
  indexing.destination = &indexed;
  indexing.dither = dither;
  // The cache belongs to the writer, so the same one is handed over for each frame until Finish
  // frees it.
  indexing.cache = &lookup;
  {
    LProgressRange range(cancel, 0.5, 0.25);
    const LResult result = ConvertToIndexedColor(indexing, range);
    if (result != L_DONE) return result;
  }
  // The steps below read one index byte per pixel at the image's own size, so any other result has
  // to stop here.
  if (indexed.format != L_PIXEL_FORMAT_INDEX8 || indexed.width != image.width || indexed.height != image.height) {
    return L_FAILED;
  }

  LGifGraphicControl control(delayMs, palette.transparentIndex, disposal);
  uint8_t controlBytes[16];
  const size_t controlLength = EncodeGifGraphicControl(control, controlBytes, sizeof controlBytes);
  if (!controlLength || !WriteAll(sink, controlBytes, controlLength)) return L_FAILED;

  LColourTable table;
  if (!table.Allocate(palette.count)) return L_FAILED;
  // Copied as raw bytes, so LPaletteEntry and the table's entries have to share one layout.
  memcpy(static_cast<void*>(table.entries), palette.entries, palette.count * sizeof(LPaletteEntry));
  LGifImageDescriptor descriptor;
  if (!descriptor.Init(uint16_t(image.width), uint16_t(image.height), palette.count, &table)) return L_FAILED;

  std::unique_ptr<uint8_t, decltype(&free)> packedCopy(nullptr, &free);
  const uint8_t* packed = PackedIndexes(indexed, &packedCopy);
  if (!packed) return L_FAILED;
  LLzwParams params;
  // These values have to agree with those DecodeGifFrameData derives from the code size: for m =
  // 4, codes start at 5 bits, with clear 16 and end 17.
  const int m = descriptor.minimumCodeSize;
  params.initialWidth = m + 1;
  params.clearCode = 1 << m;
  params.endCode = params.clearCode + 1;
  params.widthOffset = 0;
  LByteBlock compressed;
  {
    LProgressRange range(cancel, 0.75, 0.2);
    LResult result = L_FAILED;
    LzwEncode(params, &result, range, &compressed, packed, size_t(image.width) * size_t(image.height));
    if (result != L_DONE) {
      free(compressed.data);
      return result;
    }
  }
  // From here on each return frees the compressed data.
  std::unique_ptr<uint8_t, decltype(&free)> compressedHolder(compressed.data, &free);

  uint8_t descriptorBytes[L_GIF_IMAGE_DESCRIPTOR_MAX_BYTES];
  const size_t descriptorLength = EncodeGifImageDescriptor(descriptor, descriptorBytes, sizeof descriptorBytes);
  if (!descriptorLength || !WriteAll(sink, descriptorBytes, descriptorLength)) return L_FAILED;
  // Each block is led by its length byte: 600 bytes leave as blocks of 255, 255 and 90, and the
  // zero after the loop ends the series.
  for (size_t at = 0; at < compressed.length;) {
    uint8_t block[256];
    const size_t n = compressed.length - at > 255 ? 255 : compressed.length - at;
    block[0] = uint8_t(n);
    memcpy(block + 1, compressed.data + at, n);
    if (!WriteAll(sink, block, n + 1)) return L_FAILED;
    at += n;
    cancel.SetProgress(0.95 + 0.05 * double(at) / double(compressed.length));
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  const uint8_t terminator = 0;
  if (!WriteAll(sink, &terminator, 1)) return L_FAILED;

  // Only a side left open by Start is tracked, as the largest seen so far.
  if (!screenWidth && uint32_t(image.width) > runningWidth) runningWidth = uint32_t(image.width);
  if (!screenHeight && uint32_t(image.height) > runningHeight) runningHeight = uint32_t(image.height);
  imagesWritten++;
  cancel.SetProgress(1.0);
  return L_DONE;
}

bool GifWriter::Finish() {
  if (!usable) return false;
  // Cleared before any output, so a second Finish or a late WriteFrame fails until Start is called
  // again.
  usable = false;
  PaletteLookupCache::Free(&lookup);
  const uint8_t trailer = L_GIF_TRAILER;
  bool ok = WriteAll(sink, &trailer, 1);
  if (ok && (!screenWidth || !screenHeight)) {
    const uint64_t end = sink.Tell();
    const uint16_t width = screenWidth ? screenWidth : uint16_t(runningWidth > 0xFFFF ? 0xFFFF : runningWidth);
    const uint16_t height = screenHeight ? screenHeight : uint16_t(runningHeight > 0xFFFF ? 0xFFFF : runningHeight);
    // The sink is returned to its end, so the position afterwards is again the file's length.
    ok = sink.SeekTo(0) && WriteHead(*this, width, height) && sink.SeekTo(end);
  }
  return ok;
}
