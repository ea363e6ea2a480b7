/*
 * Decodes a narrow kind of PNG, 8-bit truecolour with or without alpha and not interlaced, into a
 * BGR or BGRA image. It first walks and checks all chunks, collecting pointers to the pixel data,
 * then inflates that data in one pass, undoes the row filters in place and copies the rows with
 * red and blue exchanged. Anything unexpected gives false, and the result is swapped into the
 * caller's image at the very end. The caller supplies a loaded zlib, for which a shared instance
 * is available here.
 */
#include "image/LPngReader.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LZlib.h"
#include "image/LImage.h"

namespace {

// The platform codec's resolution without a physical-size chunk: 96 dots
// per inch, turned into dots per metre as the codec's reader turns it.
constexpr float kDefaultDpi = 96.0f;
constexpr float kInchesPerMetre = 1.0f / 0.0254f;
// Larger pictures gain nothing worth the memory of holding them inflated.
constexpr uint64_t kMostPixels = 64ull << 20;

// PNG numbers have their highest byte first, so 00 00 01 00 reads as 256.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

const uint32_t* CrcTable() {
  // A function-local static, so the table is filled once on first use, even when threads arrive
  // together.
  static const struct Table {
    uint32_t entries[256];
    Table() {
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[n] = c;
      }
    }
  } table;
  return table.entries;
}

// The checksum of a chunk's type and data.
uint32_t ChunkCrc(const uint8_t* typeAndData, size_t length) {
  const uint32_t* table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = table[(c ^ typeAndData[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Compares the four letters of a chunk type and serves for the critical chunks as well.
bool Ancillary(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a 10, b 20, c 12 the
// target is 18, so b wins. The order of the comparisons matters, as the encoder settles ties the
// same way.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row's filter in place; false for an unknown filter.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length, size_t step) {
  switch (filter) {
    case 0: return true;
    case 1:
      // Works upwards because row[i - step] must already be restored. Here step is the size of a
      // pixel, so each byte builds on the same channel of its left neighbour.
      for (size_t i = step; i < length; ++i) row[i] = uint8_t(row[i] + row[i - step]);
      return true;
    case 2:
      for (size_t i = 0; i < length; ++i) row[i] = uint8_t(row[i] + previous[i]);
      return true;
    case 3:
      // The first pixel has no left neighbour, which counts as 0, leaving half of the byte above.
      for (size_t i = 0; i < step; ++i) row[i] = uint8_t(row[i] + (previous[i] >> 1));
      // The sum is made in int, so 200 and 100 average to 150 instead of wrapping first.
      for (size_t i = step; i < length; ++i) row[i] = uint8_t(row[i] + ((row[i - step] + previous[i]) >> 1));
      return true;
    case 4:
      // With left and upper left both 0 the predictor is the byte above, so no call is needed.
      for (size_t i = 0; i < step; ++i) row[i] = uint8_t(row[i] + previous[i]);
      for (size_t i = step; i < length; ++i)
        row[i] = uint8_t(row[i] + Paeth(row[i - step], previous[i], previous[i - step]));
      return true;
    default: return false;
  }
}

}  // namespace

const LZlibLibrary* PlainPngZlib() {
  // Loaded on the first call and kept for the life of the process. A failed load is remembered as
  // null and not tried again.
  static LZlibLibrary* const library = [] {
    LZlibLibrary* made = new (std::nothrow) LZlibLibrary;
    LNeverCancel never;
    if (made && !made->Load(never)) {
      delete made;
      made = nullptr;
    }
    return made;
  }();
  return library;
}

bool DecodePlainPngFile(const uint8_t* data, size_t size, LImage* image, int32_t* depth, const LZlibLibrary* zlib) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The least possible size is the signature, a header chunk of 13 + 12 bytes and an empty end
  // chunk of 12.
  if (!data || !image || size < 8 + 25 + 12 || memcmp(data, kSignature, 8) != 0) return false;
  // The chunks: the header first, the pixel data in one run, the end last
  // with nothing after it.
  uint32_t width = 0, height = 0;
  int channels = 0;
  int32_t ppuX = 0, ppuY = 0;
  bool physical = false, header = false, ended = false, dataDone = false;
  std::vector<std::pair<const uint8_t*, size_t>> pixelData;
  for (size_t at = 8; at < size;) {
    // Each chunk has 12 bytes around its data: length, type and checksum. Fewer bytes left, or any
    // after the end chunk, refuse the file.
    if (ended || size - at < 12) return false;
    const uint32_t length = U32(data + at);
    // Subtracting from the size, which the test above keeps from going below zero, avoids the
    // overflow that adding a huge length to the position could cause.
    if (length > size - at - 12) return false;
    const uint8_t* type = data + at + 4;
    const uint8_t* body = type + 4;
    if (ChunkCrc(type, size_t(length) + 4) != U32(body + length)) return false;
    const bool isData = Ancillary(type, "IDAT");
    if (!header) {
      if (!Ancillary(type, "IHDR") || length != 13) return false;
      width = U32(body);
      height = U32(body + 4);
      // 8 bits, truecolour (2) or with alpha (6), deflate, filters of
      // method 0, not interlaced.
      if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] || body[11] || body[12]) return false;
      channels = body[9] == 6 ? 4 : 3;
      // The product is formed in 64 bits. This limit also keeps the inflated size within the
      // 32-bit counters zlib uses.
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
          uint64_t(width) * height > kMostPixels)
        return false;
      header = true;
    } else if (isData) {
      if (dataDone) return false;
      pixelData.emplace_back(body, length);
    } else {
      // Any other chunk after pixel data closes the run, and a later data chunk is then refused.
      if (!pixelData.empty()) dataDone = true;
      if (Ancillary(type, "IEND")) {
        ended = true;
      } else if (Ancillary(type, "pHYs") && !physical && pixelData.empty() && length == 9) {
        physical = true;
        ppuX = int32_t(U32(body));
        ppuY = int32_t(U32(body + 4));
      } else if (!Ancillary(type, "tEXt") && !Ancillary(type, "zTXt") && !Ancillary(type, "iTXt") &&
                 !Ancillary(type, "tIME")) {
        // Unlisted chunks refuse the whole file, for instance a gamma or palette chunk. So does a
        // physical size that is repeated, comes after the pixel data or has the wrong length.
        return false;
      }
    }
    at += size_t(length) + 12;
  }
  if (!ended || pixelData.empty() || !zlib || !zlib->loaded) return false;

  // Inflated: each row its filter byte and its bytes, exactly.
  const size_t rowBytes = size_t(width) * size_t(channels);
  // Two rows of two 3-byte pixels take (6 + 1) x 2 = 14 bytes.
  const size_t total = (rowBytes + 1) * size_t(height);
  std::vector<uint8_t> rows;
  try {
    // The spare byte exposes a stream that holds too much: it then produces more than total and
    // fails the check below.
    rows.resize(total + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  z_stream z{};
  if (zlib->inflateInit_(&z, ZLIB_VERSION, int(sizeof z)) != Z_OK) return false;
  z.next_out = rows.data();
  z.avail_out = uInt(rows.size());
  int status = Z_OK;
  for (size_t i = 0; i < pixelData.size() && status == Z_OK; ++i) {
    z.next_in = const_cast<Bytef*>(pixelData[i].first);
    z.avail_in = uInt(pixelData[i].second);
    status = zlib->inflate(&z, Z_NO_FLUSH);
    // An empty data chunk lets inflate make no progress, which it reports as a buffer error; with
    // no input left that is harmless and the next chunk follows.
    if (status == Z_BUF_ERROR && z.avail_in == 0) status = Z_OK;
  }
  const size_t produced = rows.size() - z.avail_out;
  const bool whole = status == Z_STREAM_END && z.avail_in == 0 && produced == total;
  zlib->inflateEnd(&z);
  if (!whole) return false;

  // The resolution as the platform codec reports it: the physical size's
  // pixels per unit whatever the unit, else its default.
  int32_t resolutionX = ppuX, resolutionY = ppuY;
  // 96 x 39.37 is 3779.5, cut to 3779.
  if (!physical) resolutionX = resolutionY = int32_t(kDefaultDpi * kInchesPerMetre);
  LImageInfo info;
  info.Init(channels == 4 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, int(width), int(height));
  info.resolutionX = resolutionX;
  info.resolutionY = resolutionY;
  // A pixel's width shrinks as its resolution grows, so the vertical figure comes first: 200
  // across and 100 down gives 100:200, pixels half as wide as high. A zero would make no ratio and
  // is skipped.
  if (resolutionX != 0 && resolutionY != 0) info.SetPixelAspect(resolutionY, resolutionX);
  // The filters first, so that a bad one leaves the image untouched.
  std::vector<uint8_t> zero(rowBytes, 0);
  const uint8_t* previous = zero.data();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + size_t(y) * (rowBytes + 1);
    if (!Unfilter(row[0], row + 1, previous, rowBytes, size_t(channels))) return false;
    previous = row + 1;
  }
  LImage made;
  if (!info.IsValid() || !made.Create(info) || !made.IsValid()) return false;
  uint8_t* bits = made.LockBits();
  if (!bits) return false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = rows.data() + size_t(y) * (rowBytes + 1) + 1;
    // Image rows may carry padding, so they advance by stride, while the inflated rows lie
    // rowBytes + 1 apart.
    uint8_t* out = bits + ptrdiff_t(y) * made.stride0;
    if (channels == 3) {
      for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
  }
  image->Swap(made);
  // Bits per pixel, 24 or 32, written on success alone; the pointer may be null.
  if (depth) *depth = channels * 8;
  return true;
}
