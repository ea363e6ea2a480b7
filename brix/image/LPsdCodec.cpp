/*
 * Reads the merged picture of a Photoshop document into 24- or 32-bit pixels, and writes documents
 * as 8-bit RGB with alpha. Decoding checks the header, skips the resource and layer sections, then
 * pulls samples channel by channel through one reader that hides whether they are packed. Writing
 * goes in stages to one sink: layers are announced first, because the header holds their coded
 * sizes, then their pixels follow in the same order, then the merged picture. Announcing and
 * writing code the pixels with the same helper, so the sizes agree.
 */
#include "image/LPsdCodec.h"

#include "LRasterIo.h"
#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

#include <cstdio>
#include <cstring>

namespace {

enum PsdMode { kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4 };

struct PsdHeader {
  uint32_t channels = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t depth = 0;
  uint32_t mode = 0;
};

bool ReadPsdHeader(LRasterReader& in, PsdHeader* h) {
  uint8_t b[26];
  if (!in.Read(b, sizeof b) || memcmp(b, "8BPS", 4) != 0) return false;
  auto u16 = [&](int at) { return uint32_t(b[at]) << 8 | b[at + 1]; };
  auto u32 = [&](int at) { return u16(at) << 16 | u16(at + 2); };
  if (u16(4) != 1) return false;
  for (int i = 6; i < 12; ++i)
    if (b[i]) return false;
  h->channels = u16(12);
  h->height = u32(14);
  h->width = u32(18);
  h->depth = u16(22);
  h->mode = u16(24);
  // The limits also keep later products small: 30000 * 30000 pixels with five two-byte channels
  // are 9,000,000,000 bytes, well inside 64 bits. A depth of 1 passes here but gets no format from
  // ChoosePsdPixelFormat.
  return h->channels >= 1 && h->channels <= 24 && h->height >= 1 && h->height <= 30000 && h->width >= 1 &&
         h->width <= 30000 && (h->depth == 1 || h->depth == 8 || h->depth == 16);
}

// One channel beyond the colours becomes alpha and asks for 32 bits; further ones are ignored. RGB
// with 5 channels gives BGRA32, with 2 it gives -1. DecodePsdFile caps its channel count to match,
// so that p[3] is written only where a pixel has four bytes.
int ChoosePsdPixelFormat(uint32_t depth, uint32_t channels, uint32_t mode) {
  if (depth != 8 && depth != 16) return -1;
  switch (mode) {
    case kGrey: return channels == 1 ? L_PIXEL_FORMAT_BGR24 : L_PIXEL_FORMAT_BGRA32;
    case kIndexed: return depth == 8 && channels == 1 ? L_PIXEL_FORMAT_BGR24 : -1;
    case kRgb: return channels < 3 ? -1 : channels == 3 ? L_PIXEL_FORMAT_BGR24 : L_PIXEL_FORMAT_BGRA32;
    case kCmyk: return channels < 4 ? -1 : channels == 4 ? L_PIXEL_FORMAT_BGR24 : L_PIXEL_FORMAT_BGRA32;
    default: return -1;
  }
}

bool SkipPsdSection(LRasterReader& in) {
  uint32_t length = 0;
  return in.U32BE(&length) && in.Skip(length);
}

// Hands out raw bytes while the count is positive and no header is needed,
// else decodes PackBits packets.
struct PsdPackBitsReader {
  LRasterReader& in;
  int64_t count = 0;  // > 0 literal bytes left, < 0 repeats left, 0 read a header
  uint8_t repeat = 0;
  bool raw = false;

  // The packet state lives on between calls, so a packet may run over the end of a row or channel,
  // and DecodePsdFile needs no row lengths.
  bool ReadByte(uint8_t* b) {
    if (raw) return in.Byte(b);
    while (count == 0) {
      uint8_t h = 0;
      if (!in.Byte(&h)) return false;
      const int header = int8_t(h);
      if (header == -128) continue;
      if (header > 0) {
        count = header + 1;
      } else {
        // Header -3 gives count -4, so the next byte is handed out four times. Header 0 gives -1
        // and hands it out once, which equals a literal run of one.
        count = header - 1;
        if (!in.Byte(&repeat)) return false;
      }
    }
    if (count < 0) {
      ++count;
      *b = repeat;
      return true;
    }
    --count;
    return in.Byte(b);
  }
};

// ---- writing ----------------------------------------------------------

// The four planes (red, green, blue, alpha) of a picture and each one as
// it is written: PackBits-coded, or the plane itself where coding does not
// make it smaller.
struct PsdChannels {
  LArray<uint8_t> planes[4];
  LArray<uint8_t> coded[4];
  // Bytes of each plane as written, with the row table if coded, but without the two-byte
  // compression field before it.
  uint32_t sizes[4] = {};
  bool packed[4] = {};
};

LResult SplitPsdChannels(LImage& image, PsdChannels* c, LCancelCheck& cancel) {
  cancel.SetProgress(0);
  if (!image.IsValid() || image.format > L_PIXEL_FORMAT_RGB24 || image.format == L_PIXEL_FORMAT_RGB555 ||
      !image.GetBits())
    return L_FAILED;
  const size_t w = size_t(image.width), h = size_t(image.height);
  // Each plane is as large as the picture: taken under the large-block
  // rule, so that a refusal fails the save.
  for (auto& p : c->planes)
    if (w * h > UINT32_MAX || !p.SetCount(uint32_t(w * h))) return L_FAILED;
  const LPixelReadFn read = SelectPixelReader(image.format);
  const int step = GetPixelStep(image.format);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* s = image.GetBits() + ptrdiff_t(y) * image.stride0;
    for (size_t x = 0; x < w; ++x, s += step) {
      const uint32_t p = read(s);
      c->planes[0][y * w + x] = uint8_t(p >> 16);
      c->planes[1][y * w + x] = uint8_t(p >> 8);
      c->planes[2][y * w + x] = uint8_t(p);
      c->planes[3][y * w + x] = uint8_t(p >> 24);
    }
  }
  cancel.SetProgress(0.2);
  for (int i = 0; i < 4; ++i) {
    size_t size = 0;
    LProgressRange range(cancel, 0.2 + 0.2 * i, 0.2);
    const LResult r = PackBitsRows(c->planes[i].data, w, h, &c->coded[i], &size, range);
    if (r == L_CANCELLED) return L_CANCELLED;
    c->packed[i] = r == L_DONE;
    c->sizes[i] = uint32_t(c->packed[i] ? size : w * h);
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}

}  // namespace

// Codes each row on its own, behind a table of 16-bit row lengths. It succeeds only if the result,
// table included, is smaller than the input; on a failure the callers here write the raw bytes
// instead.
LResult PackBitsRows(const uint8_t* plane, size_t rowLength, size_t rowCount, LArray<uint8_t>* out, size_t* size,
                     LCancelCheck& cancel) {
  cancel.SetProgress(0);
  if (rowLength <= 4) return L_FAILED;
  const size_t raw = rowLength * rowCount;
  // What packets may still spend before the output is as large as the input, which also keeps the
  // writes inside the buffer. The table is taken off first: 10 rows of 100 bytes are 1000 raw and
  // leave 980.
  size_t budget = rowCount * (rowLength - 2);
  if (raw > UINT32_MAX || !out->SetCount(uint32_t(raw))) return L_FAILED;
  size_t at = rowCount * 2;
  for (size_t row = 0; row < rowCount; ++row) {
    const uint8_t* s = plane + row * rowLength;
    const size_t start = at;
    for (size_t i = 0; i < rowLength;) {
      size_t same = 1;
      while (i + same < rowLength && same < 128 && s[i + same] == s[i]) ++same;
      // The header of a run is 1 - same: 10 equal bytes become -9 and the value. With same capped
      // at 128 the lowest header is -127, so the filler value -128 is not produced.
      if (same >= 2) {
        if (budget < 3) return L_FAILED;
        budget -= 2;
        (*out)[at++] = uint8_t(1 - int(same));
        (*out)[at++] = s[i];
        i += same;
        continue;
      }
      // Apart from the row end and the limit of 128, a literal run stops only where three equal
      // bytes follow. A pair stays inside, since a packet of its own would take two bytes as well
      // and save nothing.
      size_t count = 1;
      while (i + count < rowLength && count < 128 &&
             !(i + count + 2 < rowLength && s[i + count] == s[i + count + 1] && s[i + count] == s[i + count + 2]))
        ++count;
      if (budget < count + 1) return L_FAILED;
      budget -= count + 1;
      (*out)[at++] = uint8_t(count - 1);
      memcpy(&(*out)[at], s + i, count);
      at += count;
      i += count;
    }
    const size_t bytes = at - start;
    (*out)[row * 2] = uint8_t(bytes >> 8);
    (*out)[row * 2 + 1] = uint8_t(bytes);
    cancel.SetProgress(double(row + 1) / rowCount);
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  *size = raw - budget;
  out->SetCount(uint32_t(*size));
  return *size < raw ? L_DONE : L_FAILED;
}

LResult DecodePsdFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  PsdHeader h;
  if (!image || !ReadPsdHeader(in, &h)) return L_FAILED;
  const int format = ChoosePsdPixelFormat(h.depth, h.channels, h.mode);
  if (format < 0) return L_FAILED;
  uint8_t palette[768] = {};
  uint32_t length = 0;
  if (!in.U32BE(&length)) return L_FAILED;
  // The palette holds 256 reds, then 256 greens, then 256 blues, hence the offsets 256 and 512 in
  // the lookup below.
  if (h.mode == kIndexed) {
    if (length != 768 || !in.Read(palette, sizeof palette)) return L_FAILED;
  } else if (!in.Skip(length)) {
    return L_FAILED;
  }
  uint32_t used = h.channels;
  if (h.mode == kGrey && used > 2) used = 2;
  if (h.mode == kIndexed) used = 1;
  if (h.mode == kRgb && used > 4) used = 4;
  if (h.mode == kCmyk && used > 5) used = 5;
  if (!SkipPsdSection(in) || !SkipPsdSection(in)) return L_FAILED;
  uint32_t compression = 0;
  if (!in.U16BE(&compression) || compression > 1) return L_FAILED;
  const uint64_t sampleBytes = h.depth / 8;
  const uint64_t total = uint64_t(h.width) * h.height * used * sampleBytes;
  PsdPackBitsReader reader{in};
  if (compression == 1) {
    // The row lengths of all channels, unused ones included, stand ahead of the first packet, so
    // h.channels counts here and not used.
    if (!in.Skip(uint64_t(h.channels) * h.height * 2)) return L_FAILED;
    // A packet of two bytes gives at most 128.
    if ((total + 127) / 128 * 2 > in.Left()) return L_FAILED;
  } else {
    if (total > in.Left()) return L_FAILED;
    reader.raw = true;
  }
  if (!image->Allocate(format, int(h.width), int(h.height)) || !image->GetBits()) return L_FAILED;
  const int step = format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  LRowProgress progress(cancel, double(h.height) * used);
  for (uint32_t c = 0; c < used; ++c) {
    for (uint32_t y = 0; y < h.height; ++y) {
      uint8_t* p = image->GetBits() + ptrdiff_t(y) * image->stride0;
      for (uint32_t x = 0; x < h.width; ++x, p += step) {
        uint8_t s = 0, low = 0;
        // 16-bit samples come high byte first; the low byte is read to stay in step and then
        // dropped.
        if (!reader.ReadByte(&s) || (h.depth == 16 && !reader.ReadByte(&low))) return L_FAILED;
        switch (h.mode) {
          case kGrey:
            if (c == 0)
              p[0] = p[1] = p[2] = s;
            else
              p[3] = s;
            break;
          case kIndexed:
            p[0] = palette[512 + s];
            p[1] = palette[256 + s];
            p[2] = palette[s];
            break;
          case kRgb:
            if (c < 3)
              p[2 - c] = s;
            else
              p[3] = s;
            break;
          default:
            if (c < 3) {
              p[2 - c] = s;
            } else if (c == 3) {
              // Black comes after the three colours and darkens what they stored, so the channel
              // order matters. The expression is p * s / 255 rounded down without a division: 255
              // and 255 give 255, 128 and 128 give 64.
              for (int i = 0; i < 3; ++i) p[i] = uint8_t((uint32_t(p[i]) * s * 257 + 255) >> 16);
            } else {
              p[3] = s;
            }
        }
      }
      if (!progress.Row()) return L_CANCELLED;
    }
  }
  if (bits) *bits = int32_t(h.channels * h.depth);
  return L_DONE;
}

// Only sizes, extent and name are kept and the coded planes are dropped, so the caller must hand
// the same picture to WriteLayer again. Layers are refused once the header is out, since it has
// stated their number.
LResult PsdWriter::AddLayer(LImage& image, LCancelCheck& cancel) {
  if (headerWritten_ || !image.IsValid()) return L_FAILED;
  PsdChannels channels;
  {
    LProgressRange range(cancel, 0, 0.9);
    const LResult r = SplitPsdChannels(image, &channels, range);
    if (r != L_DONE) return r;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  Layer layer;
  memcpy(layer.sizes, channels.sizes, sizeof layer.sizes);
  layer.width = image.width;
  layer.height = image.height;
  char name[32];
  snprintf(name, sizeof name, "Layer %d", int(layers_.size()));
  layer.name = name;
  layers_.push_back(layer);
  cancel.SetProgress(1.0);
  return L_DONE;
}

bool PsdWriter::WriteHeader() {
  LRasterWriter out(sink_);
  // The 6 covers the inner length field and the layer count. Of the 111 fixed bytes a layer, 58
  // are its record up to the extra-data length, 45 lie in the extra data and 8 are its four
  // compression fields.
  uint32_t total = 6;
  for (const Layer& l : layers_) {
    const uint32_t n = uint32_t(l.name.size()), pad = (3 - n % 4 + 4) % 4;
    total += 111 + n + pad + 2 * n + l.sizes[0] + l.sizes[1] + l.sizes[2] + l.sizes[3];
  }
  bool ok = out.Write("8BPS", 4) && out.U16BE(1) && out.Write("\0\0\0\0\0\0", 6) && out.U16BE(4) &&
            out.U32BE(uint32_t(height_)) && out.U32BE(uint32_t(width_)) && out.U16BE(8) && out.U16BE(kRgb) &&
            out.U32BE(0) && out.U32BE(0) && out.U32BE(total) && out.U32BE(total - 4) &&
            out.U16BE(uint32_t(layers_.size()));
  for (const Layer& l : layers_) {
    // Names are plain ASCII, so the UTF-16 name has one unit per byte.
    const uint32_t n = uint32_t(l.name.size()), pad = (3 - n % 4 + 4) % 4;
    ok = ok && out.U32BE(0) && out.U32BE(0) && out.U32BE(uint32_t(l.height)) && out.U32BE(uint32_t(l.width)) &&
         out.U16BE(4);
    // 0xFFFF is -1 in 16 bits and marks the transparency channel. WriteLayer must write the planes
    // in this same order; the 2 added to each size is the compression field.
    const uint32_t ids[4] = {0, 1, 2, 0xFFFF};
    for (int i = 0; i < 4; ++i) ok = ok && out.U16BE(ids[i]) && out.U32BE(l.sizes[i] + 2);
    ok = ok && out.Write("8BIMnorm", 8) && out.Byte(255) && out.Byte(0) && out.Byte(0) && out.Byte(0) &&
         out.U32BE(pad + n + 2 * n + 45) && out.U32BE(0) && out.U32BE(0) && out.Byte(uint8_t(n)) &&
         out.Write(l.name.data(), n) && out.Write("\0\0\0", pad) && out.Write("8BIMluni", 8) && out.U32BE(2 * n + 4) &&
         out.U32BE(n);
    for (char ch : l.name) ok = ok && out.U16BE(uint8_t(ch));
    ok = ok && out.Write("8BIMlclr", 8) && out.U32BE(8) && out.Write("\0\0\0\0\0\0\0\0", 8);
  }
  return out.Flush() && ok;
}

LResult PsdWriter::WriteLayer(LImage& image, LCancelCheck& cancel) {
  if (layers_.empty() || written_ >= layers_.size() || !image.IsValid()) return L_FAILED;
  if (!headerWritten_) {
    if (!WriteHeader()) return L_FAILED;
    cancel.SetProgress(0.1);
    if (cancel.IsCancelled()) return L_CANCELLED;
    headerWritten_ = true;
  }
  PsdChannels channels;
  {
    LProgressRange range(cancel, 0.1, 0.8);
    const LResult r = SplitPsdChannels(image, &channels, range);
    if (r != L_DONE) return r;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  const Layer& layer = layers_[written_];
  // The header has already stated these sizes. A picture that codes to others would shift
  // everything behind it, so it is refused before any of its bytes are written.
  if (memcmp(layer.sizes, channels.sizes, sizeof layer.sizes) != 0 || layer.width != image.width ||
      layer.height != image.height)
    return L_FAILED;
  LRasterWriter out(sink_);
  for (int i = 0; i < 4; ++i) {
    const LArray<uint8_t>& data = channels.packed[i] ? channels.coded[i] : channels.planes[i];
    if (!out.U16BE(channels.packed[i] ? 1 : 0) || !out.Write(data.data, data.count)) return L_FAILED;
  }
  if (!out.Flush()) return L_FAILED;
  ++written_;
  cancel.SetProgress(1.0);
  return L_DONE;
}

LResult PsdWriter::WriteMergedImage(LImage& image, LCancelCheck& cancel) {
  // All announced layers must be written by now, because the section length in the header already
  // counts their data.
  if (mergedWritten_ || written_ != layers_.size() || !image.IsValid() || image.width != width_ ||
      image.height != height_)
    return L_FAILED;
  PsdChannels channels;
  {
    LProgressRange range(cancel, 0, 0.4);
    const LResult r = SplitPsdChannels(image, &channels, range);
    if (r != L_DONE) return r;
  }
  // The planes are joined and coded as one of four times the height, which puts the row lengths of
  // all channels in front of the data, as DecodePsdFile expects. The planes coded singly would not
  // do, each having its own table. At 30000 by 30000 this is 3,600,000,000 bytes, still below
  // UINT32_MAX.
  const size_t plane = size_t(width_) * height_;
  LArray<uint8_t> all;
  if (plane * 4 > UINT32_MAX || !all.SetCount(uint32_t(plane * 4))) return L_FAILED;
  for (int i = 0; i < 4; ++i) memcpy(all.data + plane * i, channels.planes[i].data, plane);
  LArray<uint8_t> coded;
  size_t size = 0;
  LResult r = L_DONE;
  {
    LProgressRange range(cancel, 0.4, 0.6);
    r = PackBitsRows(all.data, size_t(width_), size_t(height_) * 4, &coded, &size, range);
  }
  if (r == L_CANCELLED) return L_CANCELLED;
  LRasterWriter out(sink_);
  const LArray<uint8_t>& data = r == L_DONE ? coded : all;
  if (!out.U16BE(r == L_DONE ? 1 : 0) || !out.Write(data.data, data.count) || !out.Flush()) return L_FAILED;
  mergedWritten_ = true;
  cancel.SetProgress(1.0);
  return L_DONE;
}

LResult EncodePsdFile(LImage& image, IStream* sink, LCancelCheck& cancel) {
  // Readers take no document above 30,000 pixels a side.
  if (!image.IsValid() || image.width > 30000 || image.height > 30000) return L_FAILED;
  PsdWriter writer(sink, image.width, image.height);
  cancel.SetProgress(0);
  cancel.SetProgress(0.1);
  if (cancel.IsCancelled()) return L_CANCELLED;
  LResult r = L_DONE;
  {
    LProgressRange range(cancel, 0.1, 0.3);
    r = writer.AddLayer(image, range);
  }
  if (r != L_DONE) return r;
  if (cancel.IsCancelled()) return L_CANCELLED;
  {
    LProgressRange range(cancel, 0.4, 0.3);
    r = writer.WriteLayer(image, range);
  }
  if (r != L_DONE) return r;
  if (cancel.IsCancelled()) return L_CANCELLED;
  {
    LProgressRange range(cancel, 0.7, 0.3);
    r = writer.WriteMergedImage(image, range);
  }
  // A cancel during the last stage is reported even if the whole document has been written.
  if (r == L_DONE && cancel.IsCancelled()) return L_CANCELLED;
  return r;
}

LResult DecodePsdImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"PSD");
  int32_t bits = 0;
  const LResult status = DecodePsdFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodePsdImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"PSD");
  return EncodePsdFile(*job.image, job.Stream(), cancel);
}
