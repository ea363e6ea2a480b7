// Netpbm files: the header is decimal text, the body text or raw bytes.
#include "image/LPnmCodec.h"

#include "LRasterIo.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bytes 0 to 32 all count, so control bytes such as NUL or form feed separate numbers just as a
// space does.
bool IsSeparator(uint8_t b) { return b < 33; }

// Skips white space and comments ("#" to the end of the line) without
// reading the next other byte. False when the data end inside a comment;
// at the end of the data outside one it answers true.
bool SkipPnmSeparators(LRasterReader& in) {
  uint8_t b = 0;
  while (in.Peek(&b)) {
    if (b == '#') {
      do {
        if (!in.Byte(&b)) return false;
      } while (b != '\n' && b != '\r');
    } else if (IsSeparator(b)) {
      in.Byte(&b);
    } else {
      break;
    }
  }
  return true;
}

// Decimal digits into a number that saturates at 0xFFFFFFFF; false when no
// digit was there.
bool ReadPnmNumber(LRasterReader& in, uint32_t* value) {
  uint8_t b = 0;
  uint64_t v = 0;
  bool any = false;
  while (in.Peek(&b) && b >= '0' && b <= '9') {
    in.Byte(&b);
    v = v * 10 + (b - '0');
    // Clamping in each round keeps v * 10 + 9 far below the 64-bit limit however many digits
    // follow, and an oversized width then fails the range test in ReadPnmHeader instead of
    // wrapping to a small one.
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    any = true;
  }
  *value = uint32_t(v);
  return any;
}

struct PnmHeader {
  int magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Stays 1 for the bitmap kinds 1 and 4, whose header has no such field, so the later tests for
  // two-byte samples come out false.
  uint32_t maximum = 1;
};

bool ReadPnmHeader(LRasterReader& in, PnmHeader* h) {
  uint8_t p = 0, digit = 0;
  if (!in.Byte(&p) || !in.Byte(&digit) || p != 'P' || digit < '1' || digit > '6') return false;
  h->magic = digit - '0';
  if (!SkipPnmSeparators(in) || !ReadPnmNumber(in, &h->width)) return false;
  if (!SkipPnmSeparators(in) || !ReadPnmNumber(in, &h->height)) return false;
  if (h->magic != 1 && h->magic != 4) {
    if (!SkipPnmSeparators(in) || !ReadPnmNumber(in, &h->maximum)) return false;
    // A maximum of 0 gives the samples no scale to be read on.
    if (h->maximum == 0 || h->maximum > 65535) return false;
  }
  // With both sides at most 0x7FFFFFF they fit an int, and DecodePnmFile can multiply them by up
  // to 6 bytes a pixel in 64 bits without overflow.
  if (h->width == 0 || h->height == 0 || h->width > 0x7FFFFFF || h->height > 0x7FFFFFF) return false;
  // Raw data begin right after one separator. Skipping more would eat pixels whose bytes happen to
  // be below 33 or equal to '#'.
  if (h->magic >= 4) {
    uint8_t b = 0;
    return in.Byte(&b) && IsSeparator(b);
  }
  return SkipPnmSeparators(in);
}

// A sample scaled to 0..255; samples above the maximum count as the maximum.
uint8_t Scale(uint32_t sample, uint32_t maximum) {
  // The division rounds down: with a maximum of 15, a sample of 7 gives 7 * 255 / 15 = 119, while
  // 20 is first cut to 15 and gives 255. The maximum must not be 0, which ReadPnmHeader sees to.
  if (sample > maximum) sample = maximum;
  return uint8_t(uint64_t(sample) * 255 / maximum);
}

LResult ReadTextRow(LRasterReader& in, const PnmHeader& h, uint8_t* row) {
  const int channels = h.magic == 3 ? 3 : 1;
  for (uint32_t x = 0; x < h.width; ++x, row += 3) {
    uint8_t v[3];
    for (int c = 0; c < channels; ++c) {
      // Bitmap digits may stand side by side, as in 0110, so one byte is taken at a time;
      // ReadPnmNumber would swallow them as a single number. A 1 is black.
      if (h.magic == 1) {
        uint8_t b = 0;
        if (!in.Byte(&b) || (b != '0' && b != '1')) return L_FAILED;
        v[c] = b == '0' ? 255 : 0;
      } else {
        uint32_t sample = 0;
        if (!ReadPnmNumber(in, &sample)) return L_FAILED;
        v[c] = Scale(sample, h.maximum);
      }
      if (!SkipPnmSeparators(in)) return L_FAILED;
    }
    if (channels == 1) v[1] = v[2] = v[0];
    row[0] = v[2];
    row[1] = v[1];
    row[2] = v[0];
  }
  return L_DONE;
}

LResult ReadRawRow(LRasterReader& in, const PnmHeader& h, std::vector<uint8_t>& data, uint8_t* row) {
  if (!in.Read(data.data(), data.size())) return L_FAILED;
  const uint8_t* s = data.data();
  // The leftmost pixel sits in the highest bit: pixel 9 is bit 6 of byte 1. Spare low bits at the
  // end of a row are ignored, since the next row starts on a fresh byte.
  if (h.magic == 4) {
    for (uint32_t x = 0; x < h.width; ++x, row += 3)
      row[0] = row[1] = row[2] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    return L_DONE;
  }
  const int channels = h.magic == 6 ? 3 : 1;
  const bool wide = h.maximum > 255;
  for (uint32_t x = 0; x < h.width; ++x, row += 3) {
    uint8_t v[3];
    for (int c = 0; c < channels; ++c, s += wide ? 2 : 1)
      v[c] = Scale(wide ? uint32_t(s[0]) << 8 | s[1] : s[0], h.maximum);
    if (channels == 1) v[1] = v[2] = v[0];
    row[0] = v[2];
    row[1] = v[1];
    row[2] = v[0];
  }
  return L_DONE;
}

// The weights add up to 256, so white stays 255. Pure red gives 76 * 255 >> 8 = 75.
uint8_t PnmGrey(uint32_t bgra) {
  return uint8_t((76 * ((bgra >> 16) & 0xFF) + 155 * ((bgra >> 8) & 0xFF) + 25 * (bgra & 0xFF)) >> 8);
}

}  // namespace

LResult DecodePnmFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  PnmHeader h;
  if (!image || !ReadPnmHeader(in, &h)) return L_FAILED;
  const uint64_t pixels = uint64_t(h.width) * h.height;
  const int channels = h.magic == 3 || h.magic == 6 ? 3 : 1;
  const int sampleBytes = h.maximum > 255 ? 2 : 1;
  const uint64_t rowBytes = h.magic == 4 ? (uint64_t(h.width) + 7) / 8 : uint64_t(h.width) * channels * sampleBytes;
  // Every text sample takes at least one byte; raw rows are exact.
  const uint64_t needed = h.magic >= 4 ? rowBytes * h.height : pixels * channels - 1;
  // Tested before Allocate, so that a short file whose header claims a huge picture fails without
  // taking the memory for it.
  if (needed > in.Left()) return L_FAILED;
  if (!image->Allocate(L_PIXEL_FORMAT_BGR24, int(h.width), int(h.height)) || !image->GetBits()) return L_FAILED;
  cancel.SetProgress(0);
  std::vector<uint8_t> data(h.magic >= 4 ? size_t(rowBytes) : 0);
  LRowProgress progress(cancel, h.height);
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* row = image->GetBits() + ptrdiff_t(y) * image->stride0;
    const LResult r = h.magic >= 4 ? ReadRawRow(in, h, data, row) : ReadTextRow(in, h, row);
    if (r != L_DONE) return r;
    if (!progress.Row()) return L_CANCELLED;
  }
  // This is the depth stored in the file, not that of the 24-bit picture: colour with a maximum of
  // 65535 reports 48, grey with 255 reports 8.
  if (bits) {
    if (h.magic == 1 || h.magic == 4)
      *bits = 1;
    else
      *bits = channels * (h.maximum > 255 ? 16 : 8);
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}

LResult EncodePnmFile(LImage& image, int32_t type, int32_t threshold, IStream* sink, LCancelCheck& cancel) {
  if (type < 0 || type > 5) return L_FAILED;
  LImage scratch;
  LImage* view = PackedRgbView(image, scratch);
  if (!view) return L_FAILED;
  const int magic = type + 1;
  // Types 0 to 5 stand for P1 to P6. The remainder by 3 gives the kind: 1 and 4 are bitmaps, 2 and
  // 5 grey, 3 and 6 colour.
  const bool bitmap = magic % 3 == 1, grey = magic % 3 == 2, text = magic <= 3;
  LRasterWriter out(sink);
  char header[64];
  const int n = bitmap ? snprintf(header, sizeof header, "P%d\n%d %d\n", magic, view->width, view->height)
                       : snprintf(header, sizeof header, "P%d\n%d %d\n255\n", magic, view->width, view->height);
  if (!out.Write(header, size_t(n))) return L_FAILED;
  const LPixelReadFn read = SelectPixelReader(view->format);
  const int step = GetPixelStep(view->format);
  const int perPixel = bitmap || grey ? 1 : 3;
  std::vector<uint8_t> values(size_t(view->width) * perPixel);
  std::vector<uint8_t> packed((size_t(view->width) + 7) / 8);
  for (int y = 0; y < view->height; ++y) {
    const uint8_t* s = view->GetBits() + ptrdiff_t(y) * view->stride0;
    uint8_t* v = values.data();
    for (int x = 0; x < view->width; ++x, s += step) {
      const uint32_t p = read(s);
      // A 1 is black, so a threshold of 0 or less leaves the whole picture white and one above 255
      // turns it all black.
      if (bitmap) {
        *v++ = PnmGrey(p) < threshold ? 1 : 0;
      } else if (grey) {
        *v++ = PnmGrey(p);
      } else {
        *v++ = uint8_t(p >> 16);
        *v++ = uint8_t(p >> 8);
        *v++ = uint8_t(p);
      }
    }
    bool ok = true;
    if (text) {
      char number[8];
      for (size_t i = 0; i < values.size() && ok; ++i) {
        const int len = snprintf(number, sizeof number, i ? " %d" : "%d", values[i]);
        ok = out.Write(number, size_t(len));
      }
      ok = ok && out.Byte('\n');
    } else if (bitmap) {
      // The bits are ORed in below, so those of the row before must be cleared first.
      std::fill(packed.begin(), packed.end(), 0);
      for (size_t i = 0; i < values.size(); ++i) packed[i >> 3] |= uint8_t(values[i] << (7 - (i & 7)));
      ok = out.Write(packed.data(), packed.size());
    } else {
      ok = out.Write(values.data(), values.size());
    }
    if (!ok) return L_FAILED;
    cancel.SetProgress(double(y + 1) / view->height);
    // Rows already written are still flushed on a cancel, and a failing flush outranks it.
    if (cancel.IsCancelled()) return out.Flush() ? L_CANCELLED : L_FAILED;
  }
  return out.Flush() ? L_DONE : L_FAILED;
}

LResult DecodePnmImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"PNM");
  int32_t bits = 0;
  const LResult status = DecodePnmFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodePnmImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"PNM");
  // PNMType and PNMBinThreshold, unaligned in the packed settings record.
  int32_t settings[2] = {5, 32};
  // Without a record the defaults stand: type 5 is raw colour, P6, and the threshold matters only
  // for types 0 and 3. A record that is given must hold at least eight bytes.
  if (job.settings) memcpy(settings, job.settings, sizeof settings);
  return EncodePnmFile(*job.image, settings[0], settings[1], job.Stream(), cancel);
}
