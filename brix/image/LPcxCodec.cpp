/*
 * Reads and writes PCX images through an IStream. Decoding checks the 128-byte header, unpacks the
 * bytes plane by plane straight into a BGR24 image and, for 8-bit files with one plane, then
 * replaces the stored indices by colours from the palette that follows the pixels. Encoding takes
 * a packed view of the image, splits each row into red, green and blue lines and codes them with
 * PackPcxLine into a 24-bit file. DecodePcxImage and EncodePcxImage wrap the two for codec jobs.
 */
#include "image/LPcxCodec.h"

#include "LRasterIo.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

#include <cstring>
#include <vector>

namespace {

struct PcxHeader {
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPlane = 0;
  uint32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint32_t dpiX = 0, dpiY = 0;
  uint8_t planes = 0;
  uint32_t bytesPerLine = 0;
};

bool ReadPcxHeader(LRasterReader& in, PcxHeader* h) {
  uint8_t b[128];
  if (!in.Read(b, sizeof b)) return false;
  auto u16 = [&](int at) { return uint32_t(b[at] | b[at + 1] << 8); };
  h->version = b[1];
  h->encoding = b[2];
  h->bitsPerPlane = b[3];
  h->xmin = u16(4);
  h->ymin = u16(6);
  h->xmax = u16(8);
  h->ymax = u16(10);
  h->dpiX = u16(12);
  h->dpiY = u16(14);
  h->planes = b[65];
  h->bytesPerLine = u16(66);
  return true;
}

// Collects one plane line and codes it in runs of up to 63.
void PackPcxLine(const uint8_t* line, size_t n, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < 63 && line[i + run] == line[i]) ++run;
    // A byte of 0xC0 or more would be read back as a count, so even a single one gets a count of 1
    // before it: 5, 5, 5, 0xC8 becomes 0xC3, 5, 0xC1, 0xC8.
    if (run > 1 || line[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

}  // namespace

LResult DecodePcxFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  PcxHeader h;
  if (!image || !ReadPcxHeader(in, &h)) return L_FAILED;
  if (h.version == 1 || h.version > 5) return L_FAILED;
  const bool mono = h.bitsPerPlane == 1 && h.planes == 1;
  if (!mono && !(h.bitsPerPlane == 8 && (h.planes == 1 || h.planes == 3))) return L_FAILED;
  if (h.xmax < h.xmin || h.ymax < h.ymin) return L_FAILED;
  const uint32_t width = h.xmax - h.xmin + 1, height = h.ymax - h.ymin + 1;
  if (h.bytesPerLine < (mono ? (width + 7) / 8 : width)) return L_FAILED;
  const bool rle = h.encoding != 0;
  // Taken in 64 bits, since 65535 bytes a line by 3 planes by 65536 rows does not fit 32. The
  // stream must have enough bytes left for this before the image is allocated; 100 bytes in runs
  // need at least 4.
  const uint64_t total = uint64_t(h.bytesPerLine) * h.planes * height;
  // A run of two bytes gives at most 63.
  if ((rle ? (total + 62) / 63 * 2 : total) > in.Left()) return L_FAILED;
  if (!image->Allocate(L_PIXEL_FORMAT_BGR24, int(width), int(height)) || !image->GetBits()) return L_FAILED;
  image->resolutionX = int32_t(h.dpiX * 39.37007874015748);
  image->resolutionY = int32_t(h.dpiY * 39.37007874015748);
  if (h.dpiX && h.dpiY) image->SetPixelAspect(int(h.dpiY), int(h.dpiX));
  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  LRowProgress progress(cancel, height);
  // The run's state lives outside the loops because a run may go on into the next plane or row.
  uint32_t count = 0;
  uint8_t value = 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image->GetBits() + ptrdiff_t(y) * image->stride0;
    if (!mono && h.planes == 1) memset(row, 0, size_t(width) * 3);
    for (uint32_t plane = 0; plane < h.planes; ++plane) {
      for (uint32_t at = 0; at < h.bytesPerLine; ++at) {
        // A loop rather than a test, since a count byte of 0xC0 gives a run of 0 and the next run
        // must then be read.
        while (count == 0) {
          uint8_t b = 0;
          if (!in.Byte(&b)) return L_FAILED;
          if (rle && b >= 0xC0) {
            count = b & 0x3F;
            if (!in.Byte(&value)) return L_FAILED;
          } else {
            count = 1;
            value = b;
          }
        }
        --count;
        if (mono) {
          // The top bit is the leftmost pixel and bits past width are padding: at width 10 the
          // second byte gives two pixels.
          for (uint32_t bit = 0; bit < 8 && at * 8 + bit < width; ++bit)
            memset(row + (at * 8 + bit) * 3, (value >> (7 - bit)) & 1 ? 255 : 0, 3);
        } else if (at < width) {
          // Planes come as red, green, blue and go to bytes 2, 1 and 0 of the pixel. In an 8-bit
          // file with one plane, byte 2 holds the palette index until the last pass.
          row[at * 3 + 2 - plane] = value;
        }
      }
    }
    if (!progress.Row()) return L_CANCELLED;
  }
  // A run reaching beyond the last row makes the decode fail; it would also have eaten into what
  // follows the pixels.
  if (count != 0) return L_FAILED;
  if (!mono && h.planes == 1) {
    uint8_t marker = 0;
    if (!in.Byte(&marker) || marker != 12) return L_FAILED;
    uint8_t palette[768] = {};
    // Entries missing from a short palette stay black.
    for (size_t i = 0; i < sizeof palette && in.Byte(&palette[i]); ++i) {
    }
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* p = image->GetBits() + ptrdiff_t(y) * image->stride0;
      for (uint32_t x = 0; x < width; ++x, p += 3) {
        const uint8_t* entry = palette + p[2] * 3;
        p[0] = entry[2];
        p[1] = entry[1];
        p[2] = entry[0];
      }
    }
  }
  if (bits) *bits = h.planes * h.bitsPerPlane;
  return L_DONE;
}

LResult EncodePcxFile(LImage& source, IStream* sink, LCancelCheck& cancel) {
  LImage scratch;
  LImage* image = PackedRgbView(source, scratch);
  if (!image || image->width > 0xFFFF || image->height > 0xFFFF) return L_FAILED;
  // Lines are rounded up to an even length, such as 5 to 6; the pixel loop does not reach the
  // extra byte, which stays 0.
  const uint32_t lineBytes = (uint32_t(image->width) + 1) & ~1u;
  const uint32_t dpiY = uint32_t(image->resolutionY * 0.0254);
  const double aspect = image->aspectDenominator ? double(image->aspectNumerator) / image->aspectDenominator : 0;
  // A pixel aspect takes precedence over resolutionX: dpiY 200 with an aspect of 2 gives dpiX 100.
  const uint32_t dpiX = aspect > 0 ? uint32_t(dpiY / aspect) : uint32_t(image->resolutionX * 0.0254);
  uint8_t h[128] = {};
  auto put16 = [&](int at, uint32_t v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
  };
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  put16(8, uint32_t(image->width - 1));
  put16(10, uint32_t(image->height - 1));
  put16(12, dpiX);
  put16(14, dpiY);
  h[65] = 3;
  put16(66, lineBytes);
  put16(68, 1);
  LRasterWriter out(sink);
  if (!out.Write(h, sizeof h)) return L_FAILED;
  const LPixelReadFn read = SelectPixelReader(image->format);
  const int step = GetPixelStep(image->format);
  std::vector<uint8_t> planes[3], coded;
  for (auto& p : planes) p.assign(lineBytes, 0);
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* s = image->GetBits() + ptrdiff_t(y) * image->stride0;
    for (int x = 0; x < image->width; ++x, s += step) {
      const uint32_t p = read(s);
      planes[0][size_t(x)] = uint8_t(p >> 16);
      planes[1][size_t(x)] = uint8_t(p >> 8);
      planes[2][size_t(x)] = uint8_t(p);
    }
    coded.clear();
    for (auto& p : planes) PackPcxLine(p.data(), p.size(), coded);
    if (!out.Write(coded.data(), coded.size())) return L_FAILED;
    cancel.SetProgress(double(y + 1) / image->height);
    // What was written is flushed even on cancelling, and a failed flush is reported as a failure
    // instead.
    if (cancel.IsCancelled()) return out.Flush() ? L_CANCELLED : L_FAILED;
  }
  return out.Flush() ? L_DONE : L_FAILED;
}

LResult DecodePcxImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"PCX");
  int32_t bits = 0;
  const LResult status = DecodePcxFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodePcxImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"PCX");
  return EncodePcxFile(*job.image, job.Stream(), cancel);
}
