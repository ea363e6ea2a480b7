/*
 * Reads and writes TGA pictures. Reading checks the 18-byte header, loads the colour map when the
 * pixels are indexes, and then takes the pixels in file order, plain or run-length packed, placing
 * each one by the direction bits of the descriptor. Writing first surveys the colours, picks the
 * smallest of the colour-mapped, true-colour and grey layouts, and tries run-length packing, with
 * plain pixels as the fallback. Between these steps a pixel travels as a 32-bit word with blue in
 * the lowest byte and alpha in the highest.
 */
#include "image/LTgaCodec.h"

#include "LRasterIo.h"
#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint32_t mapFirst = 0;
  uint32_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;
};

// How one value is stored in the file. Map entries are read with k16, k24 and k32 as well, so a
// colour-mapped picture uses two kinds: kIndex for its pixels and another for its map.
enum TgaPixelKind { kIndex = 1, kGrey = 2, kGreyAlpha = 3, k16 = 4, k24 = 5, k32 = 6 };

int KindBytes(int kind) {
  switch (kind) {
    case kIndex:
    case kGrey: return 1;
    case kGreyAlpha:
    case k16: return 2;
    case k24: return 3;
    default: return 4;
  }
}

// Two-byte fields are joined low byte first: 0x40, 0x01 gives a width of 320. The origin in bytes
// 8 to 11 is read but not kept. Types of 16 and above are refused, which leaves three bits for the
// kind of picture and one for the packing.
bool ReadTgaHeader(LRasterReader& in, TgaHeader* h) {
  uint8_t b[18];
  if (!in.Read(b, sizeof b)) return false;
  h->idLength = b[0];
  h->mapType = b[1];
  h->imageType = b[2];
  h->mapFirst = b[3] | uint32_t(b[4]) << 8;
  h->mapLength = b[5] | uint32_t(b[6]) << 8;
  h->mapEntryBits = b[7];
  h->width = b[12] | uint32_t(b[13]) << 8;
  h->height = b[14] | uint32_t(b[15]) << 8;
  h->depth = b[16];
  h->descriptor = b[17];
  return h->imageType < 16 && h->width != 0 && h->height != 0;
}

// One pixel value as a BGRA word; an index must name a kept map entry.
bool ReadTgaPixel(LRasterReader& in, int kind, const uint32_t* map, uint32_t entries, uint32_t* bgra) {
  uint8_t b[4];
  if (!in.Read(b, size_t(KindBytes(kind)))) return false;
  switch (kind) {
    case kIndex:
      // Only the first `entries` words of the caller's map are filled, so a higher index would
      // read an unset word.
      if (b[0] >= entries) return false;
      *bgra = map[b[0]];
      return true;
    // The multiplication copies the grey into all three colour channels: 0x80 becomes 0x808080.
    case kGrey: *bgra = 0xFF000000u | b[0] * 0x010101u; return true;
    case kGreyAlpha: *bgra = uint32_t(b[1]) << 24 | b[0] * 0x010101u; return true;
    case k16: *bgra = DecodeTga16(b[0] | uint32_t(b[1]) << 8); return true;
    case k24: *bgra = 0xFF000000u | b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16; return true;
    default: *bgra = b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; return true;
  }
}

// ---- writing ----------------------------------------------------------

enum TgaLayout { kColourMapped = 1, kTrueColour = 2, kGreyLayout = 3 };

// What the survey found out about a picture. Table entries include alpha, so two pixels that
// differ only in alpha take two places.
struct TgaColours {
  std::vector<uint32_t> table;  // sorted; empty with more than 256 colours
  int count = 0;                // -1: more than 256
  bool alpha = false;
  bool grey = true;
};

void AnalyseTgaColors(LImage& image, TgaColours* c) {
  const LPixelReadFn read = SelectPixelReader(image.format);
  const int step = GetPixelStep(image.format);
  // These four formats store no alpha, so the early exit below need not wait for a pixel that is
  // not opaque.
  const bool canHaveAlpha = image.format != L_PIXEL_FORMAT_BGR24 && image.format != L_PIXEL_FORMAT_RGB565 &&
                            image.format != L_PIXEL_FORMAT_RGB24 && image.format != L_PIXEL_FORMAT_RGB555;
  bool many = false;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* s = image.GetBits() + ptrdiff_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, s += step) {
      const uint32_t p = read(s);
      if ((p >> 24) != 0xFF) c->alpha = true;
      if (c->grey && ((p & 0xFF) != ((p >> 8) & 0xFF) || (p & 0xFF) != ((p >> 16) & 0xFF))) c->grey = false;
      if (!many) {
        // Inserting at the found place keeps the table sorted and free of duplicates. The binary
        // search in TgaValue depends on that order.
        auto at = std::lower_bound(c->table.begin(), c->table.end(), p);
        if (at == c->table.end() || *at != p) {
          // The 257th different colour ends the collecting, since an index of one byte can't name
          // it.
          if (c->table.size() == 256)
            many = true;
          else
            c->table.insert(at, p);
        }
      }
      // Stops as soon as no later pixel can change the findings: too many colours, not grey, and
      // alpha either found or impossible.
      if (many && !c->grey && (c->alpha || !canHaveAlpha)) {
        c->table.clear();
        c->count = -1;
        return;
      }
    }
  }
  if (many) c->table.clear();
  c->count = many ? -1 : int(c->table.size());
}

// The bytes of one pixel in the layout; writes exactly the bytes it answers,
// since the last pixel's bytes end the packed data.
size_t TgaValue(uint32_t p, int layout, const TgaColours& c, uint8_t* out) {
  switch (layout) {
    case kColourMapped:
      // The survey has put each colour of the picture into the table, so the search lands on the
      // exact entry. The position is at most 255 and fits the byte.
      out[0] = uint8_t(std::lower_bound(c.table.begin(), c.table.end(), p) - c.table.begin());
      return 1;
    case kGreyLayout:
      // In a grey picture the three colour channels are equal, so the lowest byte stands for all
      // of them.
      out[0] = uint8_t(p);
      if (!c.alpha) return 1;
      out[1] = uint8_t(p >> 24);
      return 2;
    default: {
      const size_t bytes = c.alpha ? 4 : 3;
      // On a little-endian machine the word lies in memory as blue, green, red, alpha, which is
      // the file's order. Copying three bytes drops the alpha.
      memcpy(out, &p, bytes);
      return bytes;
    }
  }
}

// Run-length packing row by row; false (with the progress so far) when the
// packets would fill the buffer, L_CANCELLED through *cancelled.
bool PackTgaRle(LImage& image, int layout, const TgaColours& c, LArray<uint8_t>& out, size_t* used,
                LCancelCheck& cancel, bool* cancelled) {
  const LPixelReadFn read = SelectPixelReader(image.format);
  const int step = GetPixelStep(image.format);
  std::vector<uint32_t> row(static_cast<size_t>(image.width));
  size_t n = 0;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* s = image.GetBits() + ptrdiff_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, s += step) row[size_t(x)] = read(s);
    int at = 0;
    while (at < image.width) {
      // A packet holds 1 to 128 pixels. The limit to the rest of the row also keeps packets from
      // crossing a row end.
      const int chunk = std::min(128, image.width - at);
      const uint32_t* v = row.data() + at;
      int first = -1;
      // Looks for the first three equal pixels in a row. A mere pair stays in the literal packet,
      // where it costs no extra packet byte.
      for (int i = 0; i + 2 < chunk; ++i)
        if (v[i] == v[i + 1] && v[i] == v[i + 2]) {
          first = i;
          break;
        }
      uint8_t value[4];
      if (first == 0) {
        int same = 1;
        while (same < chunk && v[same] == v[0]) ++same;
        // The packet takes one pixel less than the run, and the last equal pixel opens the next
        // packet: a run of 5 gives a packet of 4. Since first is 0, at least three pixels are
        // equal and the count is 2 or more.
        const int count = same - 1 < 2 ? 2 : same - 1;
        const size_t bytes = TgaValue(v[0], layout, c, value);
        // Checked before anything is written. A packet that would just fill the buffer is refused
        // too, so a packed result is always smaller than the buffer.
        if (n + 1 + bytes >= out.count) return false;
        // The high bit marks a repeat packet and the low seven bits hold the count less one: 4
        // pixels give 3 + 128 = 131.
        out[n++] = uint8_t(count - 1 + 128);
        memcpy(&out[n], value, bytes);
        n += bytes;
        at += count;
      } else {
        // A literal packet ends just before the next run, or takes the whole chunk when there is
        // none.
        const int count = first > 0 ? first : chunk;
        // Called only for its byte count, which is the same for each pixel of a picture, so the
        // room for the whole packet can be checked first.
        const size_t bytes = TgaValue(v[0], layout, c, value);
        if (n + 1 + bytes * size_t(count) >= out.count) return false;
        out[n++] = uint8_t(count - 1);
        for (int i = 0; i < count; ++i) n += TgaValue(v[i], layout, c, &out[n]);
        at += count;
      }
    }
    cancel.SetProgress(double(y + 1) / image.height);
    if (cancel.IsCancelled()) {
      *cancelled = true;
      return false;
    }
  }
  *used = n;
  return true;
}

// Writes without a bounds check: the buffer must hold width times height pixels in the chosen
// layout. It answers only L_DONE or L_CANCELLED, and the caller relies on that.
LResult PackTgaRaw(LImage& image, int layout, const TgaColours& c, LArray<uint8_t>& out, LCancelCheck& cancel) {
  const LPixelReadFn read = SelectPixelReader(image.format);
  const int step = GetPixelStep(image.format);
  size_t n = 0;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* s = image.GetBits() + ptrdiff_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, s += step) n += TgaValue(read(s), layout, c, &out[n]);
    cancel.SetProgress(double(y + 1) / image.height);
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

}  // namespace

// Widens a 5-5-5 value to eight bits a channel and ignores the top bit, so the result is opaque.
// For 0x4000 the red field is 16: 0x80 from its five bits and 4 from its top three make 0x84.
uint32_t DecodeTga16(uint32_t v) {
  // Each 5-bit field is masked to its own bits before its top bits are
  // repeated below it, so no bit of a neighbour reaches the channel.
  const uint32_t red = ((v >> 7) & 0xF8) | ((v >> 12) & 7);
  const uint32_t green = ((v >> 2) & 0xF8) | ((v >> 7) & 7);
  const uint32_t blue = ((v << 3) & 0xF8) | ((v >> 2) & 7);
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Refuses unsupported combinations and files that are too short before it allocates the picture. A
// failure or cancel in the pixel loop leaves the picture partly written, and *bits is set only on
// success.
LResult DecodeTgaFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LRasterReader in(source);
  TgaHeader h;
  if (!image || !ReadTgaHeader(in, &h)) return L_FAILED;
  // Bit 3 of the type marks run-length packing and the low three bits give the kind: type 10 is
  // packed true colour.
  const bool rle = (h.imageType & 8) != 0;
  const int imageKind = h.imageType & 7;
  bool alpha = false;
  int kind = 0;
  if (imageKind == 1) {
    if (h.mapType != 1 || h.mapLength == 0 || h.depth != 8) return L_FAILED;
    alpha = h.mapEntryBits == 32;
    kind = kIndex;
  } else if (imageKind == 2) {
    if (h.depth == 15 || h.depth == 16) {
      kind = k16;
    } else if (h.depth == 24) {
      kind = k24;
    } else if (h.depth == 32) {
      // The low four descriptor bits count the alpha bits. With 0 the fourth byte of each pixel is
      // read but dropped, and the picture becomes BGR24.
      const int alphaBits = h.descriptor & 15;
      if (alphaBits != 0 && alphaBits != 8) return L_FAILED;
      alpha = alphaBits == 8;
      kind = k32;
    } else {
      return L_FAILED;
    }
  } else if (imageKind == 3) {
    if (h.depth != 8 && h.depth != 16) return L_FAILED;
    alpha = h.depth == 16;
    kind = alpha ? kGreyAlpha : kGrey;
  } else {
    return L_FAILED;
  }
  if (!in.Skip(h.idLength)) return L_FAILED;
  if (h.mapType > 1 || (h.mapType == 0 && h.mapLength != 0)) return L_FAILED;
  uint32_t map[256];
  uint32_t entries = 0;
  if (h.mapType == 1 && h.mapLength != 0) {
    // Rounds up to whole bytes, so a 15-bit entry takes 2.
    const uint32_t entryBytes = (uint32_t(h.mapEntryBits) + 7) / 8;
    if (kind != kIndex) {
      // Pixels that are not indexes have no use for a map, but its bytes must be passed over to
      // reach them.
      if (!in.Skip(uint64_t(h.mapLength) * entryBytes)) return L_FAILED;
    } else {
      int entryKind = 0;
      if (h.mapEntryBits == 15 || h.mapEntryBits == 16)
        entryKind = k16;
      else if (h.mapEntryBits == 24)
        entryKind = k24;
      else if (h.mapEntryBits == 32)
        entryKind = k32;
      else
        return L_FAILED;
      // The whole map must be in the file; an 8-bit index reaches only the
      // first 256 entries after the first entry index, the rest is skipped.
      if (h.mapFirst >= h.mapLength || uint64_t(h.mapLength) * entryBytes > in.Left()) return L_FAILED;
      if (!in.Skip(uint64_t(h.mapFirst) * entryBytes)) return L_FAILED;
      const uint32_t inFile = h.mapLength - h.mapFirst;
      entries = std::min<uint32_t>(inFile, 256);
      for (uint32_t i = 0; i < entries; ++i)
        if (!ReadTgaPixel(in, entryKind, nullptr, 0, &map[i])) return L_FAILED;
      if (!in.Skip(uint64_t(inFile - entries) * entryBytes)) return L_FAILED;
    }
  }
  // Every pixel takes at least its bytes, or a packet of at most 128 of them.
  const uint64_t pixels = uint64_t(h.width) * h.height;
  const uint64_t pixelBytes = uint64_t(KindBytes(kind));
  // Tested before allocating, so that a short file with huge sides can't cause a large allocation.
  // For 1000 packed pixels of 3 bytes the least is 8 packets of 4 bytes, or 32 bytes.
  if ((rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes) > in.Left()) return L_FAILED;
  const int format = alpha ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24;
  if (!image->Allocate(format, int(h.width), int(h.height)) || !image->GetBits()) return L_FAILED;
  const int step = alpha ? 4 : 3;
  const bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  LRowProgress progress(cancel, h.height);
  // The packet state lives outside both loops, so a packet may run on from one row into the next.
  uint32_t packetLeft = 0, value = 0;
  bool repeat = false;
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint32_t y = topDown ? row : h.height - 1 - row;
    uint8_t* line = image->GetBits() + ptrdiff_t(y) * image->stride0;
    for (uint32_t col = 0; col < h.width; ++col) {
      if (rle) {
        if (packetLeft == 0) {
          uint8_t packet = 0;
          if (!in.Byte(&packet)) return L_FAILED;
          packetLeft = (packet & 0x7F) + 1u;
          repeat = (packet & 0x80) != 0;
          // A repeat packet reads its single value here. A literal packet reads one value for each
          // pixel, in the test below.
          if (repeat && !ReadTgaPixel(in, kind, map, entries, &value)) return L_FAILED;
        }
        if (!repeat && !ReadTgaPixel(in, kind, map, entries, &value)) return L_FAILED;
        --packetLeft;
      } else if (!ReadTgaPixel(in, kind, map, entries, &value)) {
        return L_FAILED;
      }
      const uint32_t x = rightToLeft ? h.width - 1 - col : col;
      uint8_t* p = line + size_t(x) * step;
      p[0] = uint8_t(value);
      p[1] = uint8_t(value >> 8);
      p[2] = uint8_t(value >> 16);
      if (alpha) p[3] = uint8_t(value >> 24);
    }
    if (!progress.Row()) return L_CANCELLED;
  }
  // Reports the depth stored in the file, such as 8 for an indexed picture, and not that of the
  // decoded image.
  if (bits) *bits = h.depth;
  return L_DONE;
}

LResult EncodeTgaFile(LImage& source, IStream* sink, LCancelCheck& cancel) {
  LImage scratch;
  LImage* image = PackedRgbView(source, scratch);
  // The header holds 16-bit sides.
  if (!image || image->width > 0xFFFF || image->height > 0xFFFF) return L_FAILED;
  TgaColours c;
  AnalyseTgaColors(*image, &c);
  const uint64_t n = uint64_t(image->width) * image->height;
  const uint64_t b = c.alpha ? 4 : 3;
  int layout = kColourMapped;
  // One index byte a pixel plus the map. For 100 by 100 opaque pixels in 200 colours this is 10000
  // + 600 = 10600 against 30000 in true colour. Without a table the largest value makes true
  // colour win.
  uint64_t size = c.count >= 0 ? n + b * uint64_t(c.count) : UINT64_MAX;
  if (n * b < size) {
    layout = kTrueColour;
    size = n * b;
  }
  // Opaque grey needs one byte a pixel and no map, so it beats the colour-mapped layout. With
  // alpha it takes two, and a small map can still win. On a tie the earlier choice stays.
  if (c.grey && n * (c.alpha ? 2 : 1) < size) {
    layout = kGreyLayout;
    size = n * (c.alpha ? 2 : 1);
  }
  // Packets must stay below the layout's size; the plain pixel data are the
  // size without the map that the colour-mapped size counts.
  const uint64_t raw = layout == kColourMapped ? n : size;
  if (size > 0x7FFFFFFF) return L_FAILED;
  // As large as the picture: taken under the large-block rule, so that a
  // refusal fails the save.
  LArray<uint8_t> data(uint32_t(size ? size : 1));
  if (!data.data) return L_FAILED;
  size_t used = 0;
  bool coded = false, cancelled = false;
  {
    LProgressRange range(cancel, 0, 0.333);
    coded = PackTgaRle(*image, layout, c, data, &used, range, &cancelled);
  }
  if (cancelled) return L_CANCELLED;
  // The packets didn't pay off, which is no error. The plain pixels overwrite the buffer from its
  // start.
  if (!coded) {
    LProgressRange range(cancel, 0.333, 0.333);
    if (PackTgaRaw(*image, layout, c, data, range) != L_DONE) return L_CANCELLED;
    used = size_t(raw);
  }
  LRasterWriter out(sink);
  uint8_t h[18] = {};
  if (layout == kColourMapped) {
    h[1] = 1;
    // The count can be 256, which needs both bytes: 0 here and 1 in the next.
    h[5] = uint8_t(c.count);
    h[6] = uint8_t(c.count >> 8);
    h[7] = c.alpha ? 32 : 24;
    h[16] = 8;
  } else if (layout == kTrueColour) {
    h[16] = c.alpha ? 32 : 24;
  } else {
    h[16] = c.alpha ? 16 : 8;
  }
  // The layout values are the TGA type codes, and adding 8 marks packed pixels: true colour is 2,
  // or 10 when packed.
  h[2] = uint8_t(layout + (coded ? 8 : 0));
  h[12] = uint8_t(image->width);
  h[13] = uint8_t(image->width >> 8);
  h[14] = uint8_t(image->height);
  h[15] = uint8_t(image->height >> 8);
  // The rows were packed from y = 0 down, so the top-down bit is set. The low bits name 8 alpha
  // bits when alpha is stored.
  h[17] = uint8_t(0x20 | (c.alpha ? 8 : 0));
  if (!out.Write(h, sizeof h)) return L_FAILED;
  // The map goes between header and pixels, in the table order that the index bytes refer to.
  if (layout == kColourMapped)
    for (uint32_t p : c.table)
      if (!out.Write(&p, c.alpha ? 4 : 3)) return L_FAILED;
  LProgressRange range(cancel, 0.666, 0.333);
  // Writing in pieces of at most 8192 bytes lets a cancel take effect between them.
  for (size_t at = 0; at < used;) {
    const size_t step = std::min<size_t>(8192, used - at);
    if (!out.Write(&data[at], step) || !out.Flush()) return L_FAILED;
    at += step;
    range.SetProgress(double(at) / used);
    if (range.IsCancelled()) return L_CANCELLED;
  }
  return out.Flush() ? L_DONE : L_FAILED;
}

// The job's sourceDepth is changed only when the decoding succeeds.
LResult DecodeTgaImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, false, L"TGA");
  int32_t bits = 0;
  const LResult status = DecodeTgaFile(job.Stream(), job.image, &bits, cancel);
  if (status == L_DONE) job.sourceDepth = bits;
  return status;
}

LResult EncodeTgaImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetRasterStatus(cancel, true, L"TGA");
  return EncodeTgaFile(*job.image, job.Stream(), cancel);
}
