/*
 * Converts Sun raster streams to and from LImage pixels. Decoding checks the header, loads the
 * color map and weighs the picture's size against the bytes left before it allocates; then it
 * unpacks one row at a time into BGR24, or BGRA32 for depth 32. Encoding takes a BGR24 view of the
 * source and writes it uncompressed. The two job functions at the end set the status text and hand
 * their streams to these routines.
 */
#include "image/LRasCodec.h"

#include "LRasterIo.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

#include <utility>
#include <vector>

namespace {

// The fields stand in file order, because ReadRasHeader fills them by stepping from magic through
// all eight.
struct RasHeader {
  uint32_t magic, width, height, depth, length, type, mapType, mapLength;
};

bool ReadRasHeader(LRasterReader& in, RasHeader* h) {
  uint32_t* fields = &h->magic;
  for (int i = 0; i < 8; ++i)
    if (!in.U32BE(&fields[i])) return false;
  return true;
}

// Fills one row of n bytes; only type 2 is run-length coded. A run may cross the end of a row, so
// the caller keeps one run state for the whole picture. The bytes 80 04 07 give five 07s, while 80
// 00 gives a single literal 80.
bool ReadRasRow(LRasterReader& in, uint32_t type, RasRunState& run, uint8_t* row, size_t n) {
  if (type != 2) return in.Read(row, n);
  for (size_t i = 0; i < n; ++i) {
    if (run.count == 0) {
      uint8_t b = 0;
      if (!in.Byte(&b)) return false;
      if (b != 0x80) {
        row[i] = b;
        continue;
      }
      uint8_t count = 0;
      if (!in.Byte(&count)) return false;
      if (count == 0) {
        row[i] = 0x80;
        continue;
      }
      if (!in.Byte(&run.value)) return false;
      run.count = count + 1u;
    }
    row[i] = run.value;
    --run.count;
  }
  return true;
}

}  // namespace

LResult DecodeRasFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  RasHeader h;
  if (!image || !ReadRasHeader(in, &h) || h.magic != L_RAS_MAGIC || h.type > 3) return L_FAILED;
  // Only the depths whose rows are converted; others would leave the
  // picture unwritten.
  if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) return L_FAILED;
  if (h.mapType > 1 || (h.depth > 8 && h.mapType != 0)) return L_FAILED;
  // With these bounds the int casts and the 64-bit size products below cannot overflow.
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFF || h.height > 0x7FFFFFF) return L_FAILED;
  const uint32_t mapLength = h.mapType == 1 ? h.mapLength : 0;
  if (mapLength > in.Left()) return L_FAILED;
  std::vector<uint8_t> map(mapLength);
  if (!in.Read(map.data(), map.size())) return L_FAILED;
  // The map holds three planes, reds, then greens, then blues. With 6 bytes there are 2 entries,
  // and index 1 takes bytes 1, 3 and 5.
  const uint32_t entries = mapLength / 3;
  // Rows are padded to an even length: 3 pixels of 24 bits take 9 bytes, stored as 10.
  const uint64_t rowBytes = ((uint64_t(h.width) * h.depth + 7) / 8 + 1) & ~uint64_t(1);
  // Raw rows must all be there; a byte run gives at most 256 bytes for 3.
  const uint64_t needed = h.type == 2 ? (rowBytes * h.height + 255) / 256 * 3 : rowBytes * h.height;
  if (needed > in.Left()) return L_FAILED;
  const bool alpha = h.depth == 32;
  if (!image->Allocate(alpha ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, int(h.width), int(h.height)) ||
      !image->GetBits())
    return L_FAILED;
  cancel.SetProgress(0);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  RasRunState run;
  LRowProgress progress(cancel, h.height);
  const bool rgbOrder = h.type == 3;
  for (uint32_t y = 0; y < h.height; ++y) {
    if (!ReadRasRow(in, h.type, run, row.data(), row.size())) return L_FAILED;
    uint8_t* p = image->GetBits() + ptrdiff_t(y) * image->stride0;
    const uint8_t* s = row.data();
    for (uint32_t x = 0; x < h.width; ++x) {
      uint8_t b = 0, g = 0, r = 0, a = 0xFF;
      if (h.depth <= 8) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        const uint32_t index = h.depth == 1 ? (s[x >> 3] >> (7 - (x & 7))) & 1 : s[x];
        if (entries) {
          // Pixels index the map directly, so an index past its entries ends the decoding, with
          // the earlier rows already written.
          if (index >= entries) return L_FAILED;
          r = map[index];
          g = map[entries + index];
          b = map[2 * entries + index];
        } else if (h.depth == 1) {
          // Without a map a set bit is black and a clear one white.
          b = g = r = index ? 0 : 255;
        } else {
          b = g = r = uint8_t(index);
        }
      } else {
        // Four-byte pixels lead with the byte used as alpha, which BGRA32 stores last.
        if (alpha) a = *s++;
        b = s[0];
        g = s[1];
        r = s[2];
        if (rgbOrder) std::swap(b, r);
        s += 3;
      }
      *p++ = b;
      *p++ = g;
      *p++ = r;
      if (alpha) *p++ = a;
    }
    if (!progress.Row()) return L_CANCELLED;
  }
  if (bits) *bits = 24;
  return L_DONE;
}

LResult EncodeRasFile(LImage& source, IStream* sink) {
  LImage scratch;
  // The view may point into scratch, which therefore has to live until the last row is written.
  LImage* image = Bgr24View(source, scratch);
  if (!image) return L_FAILED;
  const size_t rowBytes = size_t(image->width) * 3;
  const uint64_t length = uint64_t((rowBytes + 1) & ~size_t(1)) * uint64_t(image->height);
  // The header's length field has only 32 bits.
  if (length > 0xFFFFFFFFu) return L_FAILED;
  // Readers of standard files take the length field as the size of the
  // pixel data and refuse 0.
  LRasterWriter out(sink);
  const uint32_t header[8] = {
      L_RAS_MAGIC, uint32_t(image->width), uint32_t(image->height), 24, uint32_t(length), 1, 0, 0};
  for (uint32_t v : header)
    if (!out.U32BE(v)) return L_FAILED;
  for (int y = 0; y < image->height; ++y) {
    if (!out.Write(image->GetBits() + ptrdiff_t(y) * image->stride0, rowBytes)) return L_FAILED;
    // Odd rows get the pad byte that the length above already counts.
    if ((rowBytes & 1) && !out.Byte(0)) return L_FAILED;
  }
  // Flushing here reports a failed last block; the writer's destructor would drop that result.
  return out.Flush() ? L_DONE : L_FAILED;
}

LResult DecodeRasImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"RAS");
  int32_t bits = 0;
  const LResult status = DecodeRasFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodeRasImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"RAS");
  return EncodeRasFile(*job.image, job.Stream());
}
