/*
 * Decodes Windows bitmaps from an IStream into an LImage and encodes an LImage back, either as a
 * bare DIB or with the 14-byte file header in front. Decoding checks the header, colour table,
 * pixel offset and remaining stream size before it creates the image, then hands over to the
 * run-length or the row decoder. Encoding writes the headers before their sizes are known, then
 * the rows bottom-up, and finally seeks back to patch the sizes, so the sink must be seekable.
 * Each step expects the stream exactly where the step before left it.
 */
#include "image/LBmpCodec.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "image/LRgb16.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- stream primitives -------------------------------------------------

bool ReadExact(IStream* s, void* buffer, size_t n) {
  // A stream may report success and still deliver fewer bytes at its end, so the count is compared
  // as well as the result. A request for zero bytes succeeds without touching the stream.
  ULONG got = 0;
  return n == 0 || (SUCCEEDED(s->Read(buffer, ULONG(n), &got)) && got == n);
}

bool WriteExact(IStream* s, const void* data, size_t n) {
  ULONG put = 0;
  return n == 0 || (SUCCEEDED(s->Write(data, ULONG(n), &put)) && put == n);
}

bool StreamTell(IStream* s, uint64_t* position) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  if (FAILED(s->Seek(zero, STREAM_SEEK_CUR, &at))) return false;
  *position = at.QuadPart;
  return true;
}

bool StreamSeek(IStream* s, uint64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = int64_t(position);
  return SUCCEEDED(s->Seek(to, STREAM_SEEK_SET, nullptr));
}

bool StreamSize(IStream* s, uint64_t* size) {
  STATSTG stat{};
  // STATFLAG_NONAME keeps Stat from allocating a name string, which the caller would otherwise
  // have to free.
  if (FAILED(s->Stat(&stat, STATFLAG_NONAME))) return false;
  *size = stat.cbSize.QuadPart;
  return true;
}

// Little-endian fields of a header read in one block.
struct FieldCursor {
  // The cursor knows no end: the caller must have read enough bytes for the fields it takes, and
  // points p back at the buffer after each new block.
  const uint8_t* p;
  uint16_t U16() {
    const uint16_t v = uint16_t(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  uint32_t U32() {
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    p += 4;
    return v;
  }
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Skips n bytes forward by reading, so that streams that seek badly and
// stream ends both show as short reads.
bool SkipForward(IStream* s, uint64_t n) {
  uint8_t scratch[256];
  while (n > 0) {
    const size_t step = n < sizeof scratch ? size_t(n) : sizeof scratch;
    if (!ReadExact(s, scratch, step)) return false;
    n -= step;
  }
  return true;
}

// Reads the pixel data of an RLE file in blocks.
class ByteFeed {
 public:
  explicit ByteFeed(IStream* s) : s_(s) {}
  // Refills the buffer only once it is used up, and returns false on a read error or at the end of
  // the stream. Because up to 8192 bytes are read ahead, the stream's position after decoding may
  // lie beyond the pixel data.
  bool Next(uint8_t* b) {
    if (at_ == filled_) {
      ULONG got = 0;
      if (FAILED(s_->Read(buffer_, sizeof buffer_, &got)) || got == 0) return false;
      at_ = 0;
      filled_ = got;
    }
    *b = buffer_[at_++];
    return true;
  }

 private:
  IStream* s_;
  uint8_t buffer_[8192];
  size_t at_ = 0;
  size_t filled_ = 0;
};

// ---- masks ---------------------------------------------------------------

// One bit-field channel: the span from its lowest to its highest set bit.
struct Channel {
  bool used = false;
  int shift = 0;
  uint32_t max = 0;  // 2^n - 1

  // A zero mask leaves the channel unused, and Take must not be called then because max would be
  // 0. For 0x7C00 the lowest bit is 10 and the highest 14, so shift becomes 10 and max 31. The
  // 64-bit shift keeps a full 32-bit mask from overflowing.
  void Set(uint32_t mask) {
    used = mask != 0;
    if (!used) return;
    int low = 0;
    while (!(mask & (1u << low))) low++;
    int high = 31;
    while (!(mask & (1u << high))) high--;
    shift = low;
    max = uint32_t((uint64_t(1) << (high - low + 1)) - 1);
  }
  // The channel's value scaled to 8 bits, rounding to nearest.
  uint8_t Take(uint32_t pixel) const {
    // Adding half of max before dividing rounds to nearest. With max 31, a value of 31 gives 255
    // and 16 gives (4080 + 15) / 31 = 132. The product is held in 64 bits because a wide channel
    // times 255 exceeds 32.
    const uint64_t v = (pixel >> shift) & max;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

// Progress by rows: reported, after a cancel check, whenever it has grown by
// a hundredth since the last report.
class RowProgress {
 public:
  RowProgress(LCancelCheck& cancel, int rows) : cancel_(cancel), rows_(rows) {}
  // False when cancelled.
  bool Update(int rowsDone) {
    const double fraction = double(rowsDone) / rows_;
    // Calls that come too soon return true without looking at the cancel flag, so a cancel is
    // noticed only at the next hundredth. With 1000 rows that is every tenth row, however often
    // the caller asks in between.
    if (fraction - reported_ < 0.01 - 1e-9) return true;  // steps of exactly 0.01 count despite rounding
    if (cancel_.IsCancelled()) return false;
    cancel_.SetProgress(fraction);
    reported_ = fraction;
    return true;
  }

 private:
  LCancelCheck& cancel_;
  int rows_;
  double reported_ = 0;
};

// The most pixels an RLE stream of n bytes can describe: a 2-byte run gives
// at most 255 pixels.
constexpr uint64_t kRlePixelsPerByte = 128;

}  // namespace

// ---- reading -----------------------------------------------------------

bool ReadBmpFileHeader(IStream* source, LBmpFileHeader* header) {
  uint8_t raw[14];
  if (!source || !ReadExact(source, raw, sizeof raw)) return false;
  FieldCursor c{raw};
  header->type = c.U16();
  header->fileSize = c.U32();
  // Steps over the four reserved bytes between the file size and the data offset.
  c.U32();
  header->dataOffset = c.U32();
  return true;
}

LResult ReadDibHeader(IStream* source, LDibHeader* header) {
  *header = LDibHeader();
  uint8_t raw[56];
  // The size field is read alone, because its value decides the layout of the rest and how many
  // more bytes belong to the header.
  if (!source || !ReadExact(source, raw, 4)) return L_FAILED;
  FieldCursor c{raw};
  header->headerSize = c.U32();
  const uint32_t size = header->headerSize;
  if (size == 12) {
    if (!ReadExact(source, raw, 8)) return L_FAILED;
    c.p = raw;
    header->width = c.U16();
    header->height = c.U16();
    header->planes = c.U16();
    header->bitCount = c.U16();
    // The 12-byte header has no colour count, so the table is taken as full: 16 entries for 4 bits
    // per pixel, none above 8 bits.
    header->coloursUsed = header->bitCount <= 8 ? 1u << header->bitCount : 0;
    return L_DONE;
  }
  // Sizes from 13 to 39 are read with the 40-byte layout too: their fields
  // then run into the colour table or the pixels, and the data offset check
  // or the sizes refuse such a file later.
  const uint32_t fixed = 36;  // the 40-byte layout after the size field
  if (!ReadExact(source, raw, fixed)) return L_FAILED;
  c.p = raw;
  header->width = int32_t(c.U32());
  header->height = int32_t(c.U32());
  header->planes = c.U16();
  header->bitCount = c.U16();
  header->compression = c.U32();
  header->imageSize = c.U32();
  header->resolutionX = int32_t(c.U32());
  header->resolutionY = int32_t(c.U32());
  header->coloursUsed = c.U32();
  header->coloursImportant = c.U32();
  // A zero count means a full table for palette images. For deeper images zero stays zero, and no
  // table is read.
  if (header->coloursUsed == 0 && header->bitCount <= 8) header->coloursUsed = 1u << header->bitCount;
  // Headers this long hold the four masks themselves, right after the 40-byte part. What follows
  // them is skipped so that the stream stands at the colour table.
  if (size >= 56) {
    if (!ReadExact(source, raw, 16)) return L_FAILED;
    c.p = raw;
    header->redMask = c.U32();
    header->greenMask = c.U32();
    header->blueMask = c.U32();
    header->alphaMask = c.U32();
    return SkipForward(source, size - 56) ? L_DONE : L_FAILED;
  }
  // With a 40-byte header the three colour masks follow the header instead of being part of it.
  // They must be consumed here, or the colour table and the pixels would be read 12 bytes too
  // early. There is no alpha mask in this layout.
  if (size == 40 && header->compression == L_BI_BITFIELDS) {
    if (!ReadExact(source, raw, 12)) return L_FAILED;
    c.p = raw;
    header->redMask = c.U32();
    header->greenMask = c.U32();
    header->blueMask = c.U32();
    return L_DONE;
  }
  return SkipForward(source, size > 40 ? size - 40 : 0) ? L_DONE : L_FAILED;
}

namespace {

bool MasksOverlap(const LDibHeader& h) {
  const uint32_t m[4] = {h.redMask, h.greenMask, h.blueMask, h.alphaMask};
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++)
      if (m[i] & m[j]) return true;
  return false;
}

// The state of one decode. DecodeDib fills in the header, size, palette, channels and bits before
// it calls either decoder; the decoders check only what the pixel data itself can get wrong.
struct DibDecoder {
  LDibHeader h;
  LImage* image = nullptr;
  LCancelCheck* cancel = nullptr;
  int width = 0;
  int height = 0;
  bool topDown = false;
  uint32_t palette[256] = {};  // BGRA words
  uint32_t colours = 0;
  Channel red, green, blue, alpha;

  uint8_t* bits = nullptr;
  uint8_t* Row(int y) const {  // y counts rows in file order
    // Bitmaps normally store the bottom row first: with a height of 3, file row 0 goes to image
    // row 2. The offset is computed as intptr_t so that large images do not overflow int.
    return bits + intptr_t(topDown ? y : height - 1 - y) * image->stride0;
  }
  int PixelBytes() const { return image->format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3; }
  void Put(uint8_t* at, uint32_t bgra) const {
    at[0] = uint8_t(bgra);
    at[1] = uint8_t(bgra >> 8);
    at[2] = uint8_t(bgra >> 16);
    if (image->format == L_PIXEL_FORMAT_BGRA32) at[3] = uint8_t(bgra >> 24);
  }

  LResult DecodeRle(IStream* s);
  LResult DecodeRows(IStream* s);
};

// Reads pairs of bytes: a count above zero is a run of the second byte, and a zero count makes the
// second byte a code for end of line, end of bitmap, delta or a literal stretch. Succeeds only at
// an end-of-bitmap code with the picture complete; a stream that merely runs out fails.
LResult DibDecoder::DecodeRle(IStream* s) {
  ByteFeed feed(s);
  RowProgress progress(*cancel, height);
  const bool four = h.compression == L_BI_RLE4;
  const int step = PixelBytes();
  // Some writers run each line on over the row's padding, as if encoding the
  // padded row; those pixels are dropped. A line longer than that fails.
  const int64_t paddedWidth = ((int64_t(h.bitCount) * width + 31) / 32) * 32 / h.bitCount;
  int x = 0;
  int y = 0;
  // Takes one pixel and refuses indexes outside the palette, positions beyond the padded row and
  // rows beyond the image. For 4 bits and a width of 5, paddedWidth is 8: pixels 5 to 7 are
  // counted but not stored, and a ninth fails the decode.
  auto put = [&](uint32_t index) {
    if (index >= colours || x >= paddedWidth || y >= height) return false;
    if (x < width) Put(Row(y) + intptr_t(x) * step, palette[index]);
    x++;
    return true;
  };
  for (;;) {
    uint8_t count = 0;
    uint8_t value = 0;
    if (!feed.Next(&count) || !feed.Next(&value)) return L_FAILED;
    if (count > 0) {
      // In the 4-bit form a run alternates between the two halves of the byte, high half first:
      // count 5 with value 0x12 gives 1, 2, 1, 2, 1.
      for (int i = 0; i < count; i++)
        if (!put(four ? ((i & 1) ? value & 15 : value >> 4) : value)) return L_FAILED;
    } else if (value == 0) {
      // A line may not end early, which guarantees that every pixel of the finished image has been
      // written.
      if (x < width) return L_FAILED;
      y++;
      x = 0;
    } else if (value == 1) {
      // The end code may come after the last row's own end-of-line code, or directly after its
      // pixels.
      return (y == height && x == 0) || (y == height - 1 && x >= width) ? L_DONE : L_FAILED;
    } else if (value == 2) {
      return L_FAILED;  // deltas would leave pixels unwritten
    } else {
      // Literal stretches are padded to an even number of bytes, and the pad byte must be consumed
      // to stay in step. Five 4-bit pixels take 3 bytes plus one pad; four 8-bit pixels take 4 and
      // no pad.
      const int bytes = four ? (value + 1) / 2 : value;
      uint8_t b = 0;
      for (int i = 0; i < value; i++) {
        if (!four || !(i & 1))
          if (!feed.Next(&b)) return L_FAILED;
        if (!put(four ? ((i & 1) ? b & 15 : b >> 4) : b)) return L_FAILED;
      }
      if (bytes & 1)
        if (!feed.Next(&b)) return L_FAILED;
    }
    if (y > height) return L_FAILED;
    if (!progress.Update(y < height ? y : height)) return L_CANCELLED;
  }
}

// Handles everything that is not run-length coded. Rows in the file are padded to a multiple of 4
// bytes: 3 pixels of 24 bits are 9 bytes, stored as 12.
LResult DibDecoder::DecodeRows(IStream* s) {
  const uint64_t rowBytes = ((uint64_t(h.bitCount) * width + 31) / 32) * 4;
  RowProgress progress(*cancel, height);
  const bool straight = h.compression == L_BI_RGB && (h.bitCount == 24 || h.bitCount == 32);
  std::vector<uint8_t> buffer;
  if (!straight) buffer.resize(size_t(rowBytes));
  const int step = PixelBytes();
  for (int y = 0; y < height; y++) {
    uint8_t* row = Row(y);
    if (straight) {
      // The file's byte order already matches the image's, so the row goes straight into it,
      // padding included. This needs an image stride of at least rowBytes.
      if (!ReadExact(s, row, size_t(rowBytes))) return L_FAILED;
    } else {
      if (!ReadExact(s, buffer.data(), buffer.size())) return L_FAILED;
      const uint8_t* in = buffer.data();
      uint8_t* out = row;
      if (h.bitCount == 16 || h.bitCount == 32) {
        uint32_t pixel = 0xFF000000u;  // channels without a mask keep their last value
        for (int x = 0; x < width; x++, out += step) {
          uint32_t word = in[0] | (in[1] << 8);
          if (h.bitCount == 32) word |= (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
          in += h.bitCount / 8;
          if (blue.used) pixel = (pixel & 0xFFFFFF00u) | blue.Take(word);
          if (green.used) pixel = (pixel & 0xFFFF00FFu) | (uint32_t(green.Take(word)) << 8);
          if (red.used) pixel = (pixel & 0xFF00FFFFu) | (uint32_t(red.Take(word)) << 16);
          if (alpha.used) pixel = (pixel & 0x00FFFFFFu) | (uint32_t(alpha.Take(word)) << 24);
          Put(out, pixel);
        }
      } else {
        const int bits = h.bitCount;
        const uint32_t mask = (1u << bits) - 1;
        for (int x = 0; x < width; x++, out += step) {
          const int bit = x * bits;
          // Pixels are packed from the high end of each byte. With 1 bit per pixel, x = 10 lies in
          // byte 1 and is shifted down by 8 - 1 - 2 = 5.
          const uint32_t index = (in[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
          if (index >= colours) return L_FAILED;
          Put(out, palette[index]);
        }
      }
    }
    if (!progress.Update(y + 1)) return L_CANCELLED;
  }
  return L_DONE;
}

}  // namespace

// Expects the stream at the DIB header. The checks run before the image is created, so a refused
// header leaves it alone; a failure or cancel during decoding leaves it created but only partly
// filled, with the request's bitCount not set.
LResult DecodeDib(DibReadRequest& request, LCancelCheck& cancel) {
  SetTextFormat(cancel, 0, L"Decoding %s image", L"DIB");
  IStream* s = request.source;
  if (!s || !request.image) return L_FAILED;
  DibDecoder d;
  d.image = request.image;
  d.cancel = &cancel;
  LDibHeader& h = d.h;
  if (ReadDibHeader(s, &h) != L_DONE) return L_FAILED;

  // The limit of 256 colours must hold before the table is read, since both the table buffer and
  // the palette have room for just that many.
  if (h.compression > L_BI_BITFIELDS || h.coloursUsed > 256) return L_FAILED;
  if (h.compression == L_BI_RLE8 && h.bitCount != 8) return L_FAILED;
  if (h.compression == L_BI_RLE4 && h.bitCount != 4) return L_FAILED;
  if (h.compression == L_BI_BITFIELDS && h.bitCount != 16 && h.bitCount != 32) return L_FAILED;
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return L_FAILED;
  }
  if (h.compression == L_BI_BITFIELDS) {
    if (MasksOverlap(h)) return L_FAILED;
    if (h.bitCount == 16 && (h.redMask | h.greenMask | h.blueMask | h.alphaMask) > 0xFFFF) return L_FAILED;
  } else if (h.bitCount == 16) {
    // Without bit fields, 16-bit pixels are 5-5-5 with the top bit ignored; these masks let
    // DecodeRows treat both kinds alike.
    h.redMask = 0x7C00;
    h.greenMask = 0x03E0;
    h.blueMask = 0x001F;
    h.alphaMask = 0;
  }
  d.red.Set(h.redMask);
  d.green.Set(h.greenMask);
  d.blue.Set(h.blueMask);
  d.alpha.Set(h.alphaMask);

  int64_t height = h.height;
  if (height < 0) {
    // Negated in 64 bits, because the smallest 32-bit height has no positive counterpart; it
    // becomes 2147483648 and is refused by the range check below.
    height = -height;
    d.topDown = true;
    if (h.compression == L_BI_RLE8 || h.compression == L_BI_RLE4) return L_FAILED;
  }
  if (h.width <= 0 || height <= 0 || height > INT32_MAX) return L_FAILED;
  d.width = h.width;
  d.height = int(height);

  // The colour table: 3-byte entries after the core header, else 4.
  d.colours = h.coloursUsed;
  const size_t entry = h.headerSize == 12 ? 3 : 4;
  uint8_t table[256 * 4];
  if (!ReadExact(s, table, d.colours * entry)) return L_FAILED;
  for (uint32_t i = 0; i < d.colours; i++) {
    const uint8_t* e = table + i * entry;
    d.palette[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
  }
  uint64_t position = 0;
  uint64_t size = 0;
  if (!StreamTell(s, &position) || !StreamSize(s, &size)) return L_FAILED;
  // The offset is an absolute stream position, and zero means that the pixels follow the table
  // directly. One that points back into the headers or table is refused, while a gap is skipped by
  // seeking.
  if (request.dataOffset != 0) {
    if (request.dataOffset < position) return L_FAILED;
    if (request.dataOffset > position) {
      if (request.dataOffset > size || !StreamSeek(s, request.dataOffset)) return L_FAILED;
      position = request.dataOffset;
    }
  }
  // Refuse sizes the bytes left cannot fill before making the image.
  const uint64_t left = size > position ? size - position : 0;
  const uint64_t pixels = uint64_t(d.width) * uint64_t(d.height);
  if (h.compression == L_BI_RLE8 || h.compression == L_BI_RLE4) {
    if (pixels > left * kRlePixelsPerByte) return L_FAILED;
  } else {
    const uint64_t rowBytes = ((uint64_t(h.bitCount) * uint64_t(d.width) + 31) / 32) * 4;
    // The product fits in 64 bits even for the largest width and height. The last row needs its
    // padding present too.
    if (rowBytes * uint64_t(d.height) > left) return L_FAILED;
  }

  LImageInfo info;
  info.Init(h.bitCount == 32 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, d.width, d.height);
  if (!info.IsValid() || info.GetDataSize() == 0) return L_FAILED;
  if (!request.image->Create(info) || !request.image->IsValid()) return L_FAILED;
  d.bits = request.image->LockBits();
  if (!d.bits) return L_FAILED;
  cancel.SetProgress(0);
  if (cancel.IsCancelled()) return L_CANCELLED;

  const LResult result = h.compression == L_BI_RLE8 || h.compression == L_BI_RLE4 ? d.DecodeRle(s) : d.DecodeRows(s);
  if (result != L_DONE) return result;

  LImage& image = *request.image;
  image.resolutionX = h.resolutionX;
  image.resolutionY = h.resolutionY;
  if (h.resolutionX != 0 && h.resolutionY != 0) image.SetPixelAspect(h.resolutionY, h.resolutionX);

  if (h.bitCount == 32) {
    // An alpha channel that is zero everywhere means an image without one.
    bool anyAlpha = false;
    // A single non-zero alpha byte keeps the channel as it is. Otherwise all pixels are made
    // opaque, so a picture stored as wholly transparent comes out fully visible.
    for (int y = 0; y < d.height && !anyAlpha; y++) {
      const uint8_t* row = image.GetBits() + intptr_t(y) * image.stride0;
      for (int x = 0; x < d.width; x++)
        if (row[4 * x + 3]) {
          anyAlpha = true;
          break;
        }
    }
    if (!anyAlpha)
      for (int y = 0; y < d.height; y++) {
        uint8_t* row = image.GetBits() + intptr_t(y) * image.stride0;
        for (int x = 0; x < d.width; x++) row[4 * x + 3] = 255;
      }
  }
  request.bitCount = h.bitCount;
  return L_DONE;
}

LResult DecodeBmpFile(IStream* source, LImage* image, int32_t* bitCount, LCancelCheck& cancel) {
  uint64_t start = 0;
  LBmpFileHeader file;
  if (!source || !StreamTell(source, &start) || !ReadBmpFileHeader(source, &file)) return L_FAILED;
  if (file.type != L_BMP_TYPE) return L_FAILED;
  DibReadRequest request;
  request.source = source;
  // The file header counts its offset from its own first byte. Adding start allows a bitmap inside
  // a larger stream: one that begins at 100 with an offset of 54 has its pixels at 154.
  request.dataOffset = start + file.dataOffset;
  request.image = image;
  LProgressRange range(cancel, 0, 1);
  const LResult result = DecodeDib(request, range);
  if (result == L_DONE && bitCount) *bitCount = request.bitCount;
  return result;
}

// ---- writing -----------------------------------------------------------

namespace {

constexpr uint32_t kColourSpaceSrgb = 0x73524742;  // "BGRs" in the file

int BitCountFor(int pixelFormat) {
  switch (pixelFormat) {
    case L_PIXEL_FORMAT_BGRA32: return 32;
    case L_PIXEL_FORMAT_BGR24: return 24;
    case L_PIXEL_FORMAT_RGB565: return 16;
    default: return 0;
  }
}

// What EncodeDib needs before it writes a byte.
bool CanEncode(const LImage* image, int pixelFormat) {
  return BitCountFor(pixelFormat) != 0 && image && image->IsValid() && image->StridesHoldRows() &&
         IsRgbPixelFormat(image->format);
}

}  // namespace

// These are the sums of the headers as written: 14 + 124, 14 + 40, and 14 + 40 + 12 for the masks.
// They must change together with the header sizes chosen in EncodeDib.
uint32_t BmpDataOffsetFor(int pixelFormat) {
  switch (pixelFormat) {
    case L_PIXEL_FORMAT_BGRA32: return 138;
    case L_PIXEL_FORMAT_BGR24: return 54;
    case L_PIXEL_FORMAT_RGB565: return 66;
    default: return 0;
  }
}

bool WriteBmpFileHeader(IStream* sink) {
  // Only the two type letters are set; the sizes stay zero until EncodeBmpFile patches them.
  uint8_t raw[14] = {'B', 'M'};
  return sink && WriteExact(sink, raw, sizeof raw);
}

bool WriteDibHeader(const LDibHeader& h, IStream* sink) {
  if (!sink || (h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 124)) return false;
  std::vector<uint8_t> out;
  // A headerSize of 52 is this code's way to ask for a 40-byte header followed by three masks. The
  // file must say 40, which is also what ReadDibHeader expects when it looks for masks behind the
  // header.
  Put32(out, h.headerSize == 52 ? 40 : h.headerSize);
  Put32(out, uint32_t(h.width));
  Put32(out, uint32_t(h.height));
  Put16(out, h.planes);
  Put16(out, h.bitCount);
  Put32(out, h.compression);
  Put32(out, h.imageSize);
  Put32(out, uint32_t(h.resolutionX));
  Put32(out, uint32_t(h.resolutionY));
  Put32(out, h.coloursUsed);
  Put32(out, h.coloursImportant);
  if (h.headerSize >= 52) {
    Put32(out, h.redMask);
    Put32(out, h.greenMask);
    Put32(out, h.blueMask);
  }
  if (h.headerSize == 124) {
    Put32(out, h.alphaMask);
    Put32(out, kColourSpaceSrgb);
    // 60 bytes are in place here, so this adds 64 zero bytes to complete the header.
    out.resize(124, 0);  // end points, gammas, intent, profile offset and size, reserved
  }
  return WriteExact(sink, out.data(), out.size());
}

LResult EncodeDib(DibWriteRequest& request, LCancelCheck& cancel) {
  SetTextFormat(cancel, 0, L"Encoding %s image", L"DIB");
  request.paletteEntries = 0;
  const int bitCount = BitCountFor(request.pixelFormat);
  LImage* image = request.image;
  IStream* sink = request.sink;
  if (!sink || !CanEncode(image, request.pixelFormat) || !image->GetBits()) return L_FAILED;

  LDibHeader h;
  h.headerSize = bitCount == 32 ? 124 : bitCount == 16 ? 52 : 40;
  h.width = image->width;
  h.height = image->height;
  h.planes = 1;
  h.bitCount = uint16_t(bitCount);
  h.compression = bitCount == 24 ? L_BI_RGB : L_BI_BITFIELDS;
  h.resolutionY = image->resolutionY;
  // Square pixels are assumed unless the image has an aspect. With a vertical resolution of 2835
  // and an aspect of 2:1, the horizontal one becomes 1417.5, rounded to 1418.
  h.resolutionX = image->resolutionY;
  if (image->aspectNumerator > 0 && image->aspectDenominator > 0)
    h.resolutionX = int32_t(
        std::llround(double(image->resolutionY) * image->aspectDenominator / image->aspectNumerator));
  if (bitCount == 32) {
    h.redMask = 0x00FF0000;
    h.greenMask = 0x0000FF00;
    h.blueMask = 0x000000FF;
    h.alphaMask = 0xFF000000;
  } else if (bitCount == 16) {
    h.redMask = 0xF800;
    h.greenMask = 0x07E0;
    h.blueMask = 0x001F;
  }
  uint64_t start = 0;
  if (!StreamTell(sink, &start) || !WriteDibHeader(h, sink)) return L_FAILED;
  uint64_t dataStart = 0;
  if (!StreamTell(sink, &dataStart)) return L_FAILED;

  const size_t rowBytes = ((size_t(bitCount) * size_t(image->width) + 31) / 32) * 4;
  // The buffer starts as zeros and the loop writes pixel bytes only, so the padding at the end of
  // each row stays zero.
  std::vector<uint8_t> row(rowBytes, 0);
  const LPixelReadFn read = SelectPixelReader(image->format);
  const int step = GetPixelStep(image->format);
  for (int done = 0; done < image->height; done++) {
    // The height is written as a positive number, which means bottom-up order, so the image's last
    // row must go out first.
    const uint8_t* in = image->GetBits() + intptr_t(image->height - 1 - done) * image->stride0;
    uint8_t* out = row.data();
    for (int x = 0; x < image->width; x++, in += step) {
      const uint32_t bgra = read(in);
      if (bitCount == 16) {
        const uint16_t word = PackRgb565(uint8_t(bgra >> 16), uint8_t(bgra >> 8), uint8_t(bgra));
        *out++ = uint8_t(word);
        *out++ = uint8_t(word >> 8);
        continue;
      }
      *out++ = uint8_t(bgra);
      *out++ = uint8_t(bgra >> 8);
      *out++ = uint8_t(bgra >> 16);
      if (bitCount == 32) *out++ = uint8_t(bgra >> 24);
    }
    if (!WriteExact(sink, row.data(), row.size())) return L_FAILED;
    cancel.SetProgress(0.2 + 0.8 * (done + 1) / image->height);
    // A cancel leaves the rows written so far in the sink, with the image size not yet patched.
    if (cancel.IsCancelled()) return L_CANCELLED;
  }

  uint64_t end = 0;
  if (!StreamTell(sink, &end)) return L_FAILED;
  uint8_t size[4];
  const uint32_t imageSize = uint32_t(end - dataStart);
  memcpy(size, &imageSize, 4);
  // The image size field sits 20 bytes into the DIB header, after 4 + 4 + 4 + 2 + 2 + 4 bytes. The
  // final seek returns to the end, where EncodeBmpFile measures the file size.
  if (!StreamSeek(sink, start + 20) || !WriteExact(sink, size, 4) || !StreamSeek(sink, end)) return L_FAILED;
  return L_DONE;
}

LResult EncodeBmpFile(LImage& image, int pixelFormat, IStream* sink, LCancelCheck& cancel) {
  // A format or image the DIB writer refuses must leave the sink untouched.
  if (!CanEncode(&image, pixelFormat)) return L_FAILED;
  uint64_t start = 0;
  if (!sink || !StreamTell(sink, &start) || !WriteBmpFileHeader(sink)) return L_FAILED;
  DibWriteRequest request;
  request.image = &image;
  request.pixelFormat = pixelFormat;
  request.sink = sink;
  const LResult result = EncodeDib(request, cancel);
  if (result != L_DONE) return result;
  uint64_t end = 0;
  if (!StreamTell(sink, &end)) return L_FAILED;
  const uint32_t fileSize = uint32_t(end - start);
  const uint32_t dataOffset = BmpDataOffsetFor(pixelFormat) + 4 * uint32_t(request.paletteEntries);
  uint8_t fields[8];
  memcpy(fields, &fileSize, 4);
  memcpy(fields + 4, &dataOffset, 4);
  // The file size belongs at byte 2 and the data offset at byte 10, with the reserved bytes
  // between them left zero. The sink ends up positioned behind the bitmap, so a caller can go on
  // writing.
  if (!StreamSeek(sink, start + 2) || !WriteExact(sink, fields, 4) || !StreamSeek(sink, start + 10) ||
      !WriteExact(sink, fields + 4, 4) || !StreamSeek(sink, end))
    return L_FAILED;
  return L_DONE;
}
