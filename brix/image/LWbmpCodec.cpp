/*
 * Reads and writes WBMP bitmaps, one bit per pixel behind a short header of variable-length
 * integers. Decoding checks the header and the bytes left before it allocates, then expands each
 * bit to a black or white BGR24 pixel. Encoding views the image as BGR24, weighs each pixel's
 * brightness and dithers the middle tones with the random source it is handed. The job functions
 * at the end set the status text and pass the job's stream and image on.
 */
#include "image/LWbmpCodec.h"

#include "LRasterIo.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"
#include "image/LRandom.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Groups of 7 bits, most significant first, bit 7 set on all but the last;
// at most four groups, as no size needs more.
bool ReadWbmpInteger(LRasterReader& in, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (!in.Byte(&b)) return false;
    // The bytes 0x82 0x2C give 2 << 7 | 0x2C = 300.
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

bool WriteWbmpInteger(LRasterWriter& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  // Collects the groups lowest first and writes them in reverse. The body runs once even for 0,
  // which still needs one byte.
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value && n < 5);
  bool ok = true;
  for (int i = n - 1; i >= 0; --i) ok = ok && out.Byte(uint8_t(groups[i] | (i ? 0x80 : 0)));
  return ok;
}

}  // namespace

LResult DecodeWbmpFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  uint32_t type = 0, width = 0, height = 0;
  uint8_t fixed = 0;
  if (!image || !ReadWbmpInteger(in, &type) || type != 0 || !in.Byte(&fixed) || fixed != 0) return L_FAILED;
  if (!ReadWbmpInteger(in, &width) || !ReadWbmpInteger(in, &height) || !width || !height) return L_FAILED;
  // Within this limit the casts to int are exact and three bytes per pixel of a row still fit 31
  // bits.
  if (width > 0x7FFFFFF || height > 0x7FFFFFF) return L_FAILED;
  const size_t rowBytes = (size_t(width) + 7) / 8;
  // A header that promises more rows than the stream holds fails here, before the large
  // allocation.
  if (uint64_t(rowBytes) * height > in.Left()) return L_FAILED;
  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!image->Allocate(L_PIXEL_FORMAT_BGR24, int(width), int(height)) || !image->GetBits()) return L_FAILED;
  std::vector<uint8_t> row(rowBytes);
  LRowProgress progress(cancel, height);
  for (uint32_t y = 0; y < height; ++y) {
    if (!in.Read(row.data(), rowBytes)) return L_FAILED;
    uint8_t* p = image->GetBits() + ptrdiff_t(y) * image->stride0;
    // The top bit of a byte is its leftmost pixel, and a set bit is white.
    for (uint32_t x = 0; x < width; ++x, p += 3) memset(p, (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0, 3);
    if (!progress.Row()) return L_CANCELLED;
  }
  if (bits) *bits = 2;
  return L_DONE;
}

LResult EncodeWbmpFile(LImage& source, IStream* sink, LRandom& random) {
  LImage scratch;
  LImage* image = Bgr24View(source, scratch);
  if (!image) return L_FAILED;
  LRasterWriter out(sink);
  if (!out.Byte(0) || !out.Byte(0) || !WriteWbmpInteger(out, uint32_t(image->width)) ||
      !WriteWbmpInteger(out, uint32_t(image->height)))
    return L_FAILED;
  std::vector<uint8_t> row((size_t(image->width) + 7) / 8);
  // Counts pixels over the whole image, so the dither pattern runs on from row to row.
  uint64_t n = 0;
  for (int y = 0; y < image->height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* p = image->GetBits() + ptrdiff_t(y) * image->stride0;
    for (int x = 0; x < image->width; ++x, p += 3, ++n) {
      const double m = (0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2]) / 255;
      bool white = m >= 0.9;
      if (m > 0.1 && m < 0.9) {
        if (random.Next() & 1) {
          // A period of white and black runs in proportion to the brightness: m = 0.75 gives w = 3
          // and u = 1, so three of every four positions are white.
          const double w = m < 0.5 ? 1 : m / (1 - m);
          const double u = m < 0.5 ? (1 - m) / m : 1;
          const double period = u + w;
          white = double(n) - period * std::trunc(double(n) / period) < w;
        } else {
          // A random threshold from 0.25 to 0.75.
          const double t = ((random.Next() % 1000) / 999.0 + 0.5) / 2;
          white = t < m;
        }
      }
      if (white) row[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    if (!out.Write(row.data(), row.size())) return L_FAILED;
  }
  return out.Flush() ? L_DONE : L_FAILED;
}

LResult DecodeWbmpImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"WBMP");
  int32_t bits = 0;
  const LResult status = DecodeWbmpFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodeWbmpImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"WBMP");
  LRandom random;
  random.SeedRandom();
  return EncodeWbmpFile(*job.image, job.Stream(), random);
}
