// Baseline JPEG: the picture in 16 x 16 units (four luminance blocks and one
// block each of the two chroma planes averaged 2 x 2), each block through
// the DCT, quantised and Huffman coded with the standard tables; edges are
// filled by repeating the last column and row. The file is made in memory
// and written only when complete.
#include "image/LJpegEncoder.h"

#include <objidl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

namespace {

// The row-order index of each coefficient in zig-zag order.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard luminance and chrominance tables (quality 50), row order.
const uint8_t kBaseSteps[2][64] = {{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99},
                                   {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}};

// The standard Huffman tables: codes per length 1..16, then the symbols.
struct HuffmanTable {
  // Entry i holds the number of codes that are i + 1 bits long.
  uint8_t counts[16];
  // Sized for the AC tables, which use all 162 places. The DC tables fill 12 and leave the rest
  // zero, so the length has to come from counts.
  uint8_t symbols[162];
};
const HuffmanTable kDcLuma = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanTable kDcChroma = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// In the AC tables a symbol's high four bits are the number of zeros skipped and the low four the
// size of the value that follows. 0xF0 stands for sixteen zeros and 0x00 for the end of the block.
const HuffmanTable kAcLuma = {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
                              {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
                               0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
                               0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
                               0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
                               0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
                               0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
                               0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
                               0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
                               0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
                               0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
                               0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};
const HuffmanTable kAcChroma = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
     0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
     0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
     0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
     0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};

int SymbolCount(const HuffmanTable& table) {
  int n = 0;
  for (uint8_t c : table.counts) n += c;
  return n;
}

// The code of every symbol: consecutive codes within a length, doubled from
// one length to the next.
struct HuffmanCodes {
  // Both arrays are indexed by symbol, not by position in the table; size 0 marks a symbol that
  // has no code.
  uint16_t code[256] = {};
  uint8_t size[256] = {};

  explicit HuffmanCodes(const HuffmanTable& table) {
    // For kDcLuma, length 1 is empty and symbol 0 gets 00. The counter then goes from 1 to 2, so
    // symbols 1 to 5 get 010 to 110, and 7 doubles to 14, which gives symbol 6 the code 1110.
    uint32_t next = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length, next <<= 1)
      for (int i = 0; i < table.counts[length - 1]; ++i, ++k, ++next) {
        code[table.symbols[k]] = uint16_t(next);
        size[table.symbols[k]] = uint8_t(length);
      }
  }
};

class ByteSink {
 public:
  std::vector<uint8_t> bytes;

  // Adds the byte as it is, without the zero after 0xFF, because markers and segment fields must
  // not be stuffed.
  void Byte(int b) { bytes.push_back(uint8_t(b)); }
  // High byte first, the order of JPEG markers and lengths.
  void Word(int w) {
    Byte(w >> 8);
    Byte(w & 0xFF);
  }
  // Entropy-coded bits, most significant first; a 0xFF byte is followed by 0.
  void Bits(uint32_t value, int count) {
    // At most 7 bits wait from the last call and count is at most 16, so 32 bits are enough. The
    // mask drops the upper ones of a negative value.
    buffer_ = (buffer_ << count) | (value & ((1u << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      const int b = int(buffer_ >> pending_) & 0xFF;
      Byte(b);
      // Without the extra zero a decoder would take 0xFF and the byte after it for a marker.
      if (b == 0xFF) Byte(0);
    }
    buffer_ &= (1u << pending_) - 1;
  }
  // Fills the last byte with 1 bits.
  void FlushBits() {
    // With 3 bits pending, five ones are added; when nothing is pending, no byte is written. Going
    // through Bits keeps the stuffing rule for the last byte too.
    if (pending_ > 0) Bits(0xFF, 8 - pending_);
  }

 private:
  uint32_t buffer_ = 0;
  // Between calls this is 0 to 7, and the waiting bits are the low ones of buffer_.
  int pending_ = 0;
};

// The high four bits of classAndId are 0 for DC and 1 for AC, and the low four are the number by
// which the scan header refers to the table.
void WriteHuffmanTable(ByteSink& out, int classAndId, const HuffmanTable& table) {
  out.Byte(classAndId);
  for (uint8_t c : table.counts) out.Byte(c);
  for (int i = 0; i < SymbolCount(table); ++i) out.Byte(table.symbols[i]);
}

// The JFIF density in dots per inch, as the GDI+ bridge gives a bitmap its
// resolution: the vertical one, the horizontal one through the pixel aspect.
void Density(const LImage& image, int* x, int* y) {
  // 96 dpi stands unless both resolutions are set.
  double dpiX = 96, dpiY = 96;
  if (image.resolutionX != 0 && image.resolutionY != 0) {
    // The factor turns dots per metre into dots per inch: 3780 gives 96.012, stored as 96. With a
    // pixel aspect of 2 to 1 the horizontal value would be 48.
    dpiY = image.resolutionY * 0.0254;
    dpiX = image.aspectNumerator > 0 && image.aspectDenominator > 0
               ? dpiY / (double(image.aspectNumerator) / double(image.aspectDenominator))
               : image.resolutionX * 0.0254;
  }
  // The fields have 16 bits and a density of zero is not valid, so the result is held to 1..65535.
  auto clamp = [](double v) { return v < 1 ? 1 : v > 65535 ? 65535 : int(std::lround(v)); };
  *x = clamp(dpiX);
  *y = clamp(dpiY);
}

// The magnitude must not be negative, since shifting a negative number right would not reach zero.
// 5 gives 3 and 0 gives 0.
int BitLength(int magnitude) {
  int bits = 0;
  for (; magnitude; magnitude >>= 1) ++bits;
  return bits;
}

// The value's category and its low bits (one less for a negative value).
void PutValue(ByteSink& out, int value, const HuffmanCodes& codes, int runHigh) {
  // For 5 the size is 3 and the bits are 101. For -5 they are the low three bits of -6, 010, so a
  // leading 0 tells the decoder that the value is negative. With runHigh 0x20 the symbol is 0x23.
  const int bits = BitLength(std::abs(value));
  const int symbol = runHigh | bits;
  out.Bits(codes.code[symbol], codes.size[symbol]);
  if (bits) out.Bits(uint32_t(value < 0 ? value - 1 : value), bits);
}

class BlockCoder {
 public:
  // The scale factors are built into the table, so applying it once along the rows and once along
  // the columns gives the DCT as JPEG defines it, with no further factor.
  BlockCoder() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        cos_[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16);
  }

  // One block of level-shifted samples (row order) against the steps of its
  // table; previousDc carries the component's last DC value.
  void Encode(const float samples[64], const uint8_t steps[64], int* previousDc, const HuffmanCodes& dc,
              const HuffmanCodes& ac, ByteSink& out) const {
    // The transform is split into a row pass and a column pass, which takes 16 products per
    // coefficient instead of 64.
    double rows[64];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int x = 0; x < 8; ++x) sum += cos_[u][x] * samples[y * 8 + x];
        rows[y * 8 + u] = sum;
      }
    int quantised[64];
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int y = 0; y < 8; ++y) sum += cos_[v][y] * rows[y * 8 + u];
        // The AC tables have codes for sizes up to 10 bits, so AC values stop at 1023; a larger
        // one would select a symbol without a code.
        const int limit = v == 0 && u == 0 ? 2047 : 1023;
        const long q = std::lround(sum / steps[v * 8 + u]);
        quantised[v * 8 + u] = int(q < -limit ? -limit : q > limit ? limit : q);
      }
    // The DC difference stays within the 11 bits of the largest DC category.
    int difference = quantised[0] - *previousDc;
    // The predictor moves on by the difference actually coded, not to the block's own DC value. It
    // thus stays equal to what a decoder has reconstructed, and clipping does not shift later
    // blocks.
    if (difference > 2047 || difference < -2047) difference = difference > 0 ? 2047 : -2047;
    *previousDc += difference;
    PutValue(out, difference, dc, 0);
    int run = 0;
    // Starts at 1 because the DC value has already been coded as a difference.
    for (int k = 1; k < 64; ++k) {
      const int value = quantised[kZigzag[k]];
      if (value == 0) {
        ++run;
        continue;
      }
      // A symbol can hold a run of 15 at most. With 35 zeros, two 0xF0 codes take 32 and the
      // remaining 3 go into the value's own symbol.
      for (; run >= 16; run -= 16) out.Bits(ac.code[0xF0], ac.size[0xF0]);
      PutValue(out, value, ac, run << 4);
      run = 0;
    }
    // Zeros at the end are covered by a single code whatever their number. When the last
    // coefficient is not zero, the block is full and no end code is written.
    if (run) out.Bits(ac.code[0x00], ac.size[0x00]);
  }

 private:
  double cos_[8][8];
};

bool WriteAll(IStream* stream, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // Pieces of at most 1 MiB keep the length within a ULONG; a piece written in part counts as a
    // failure.
    const ULONG piece = ULONG(bytes.size() - at < (1u << 20) ? bytes.size() - at : (1u << 20));
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data() + at, piece, &written)) || written != piece) return false;
    at += piece;
  }
  return true;
}

}  // namespace

void MakeJpegQuantTable(int table, int32_t quality, uint8_t steps[64]) {
  const int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  // Quality 50 gives scale 100 and leaves the base steps as they are. Quality 75 gives 50, turning
  // 16 into 8, and quality 10 gives 500, turning 16 into 80.
  const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int i = 0; i < 64; ++i) {
    const int step = (kBaseSteps[table ? 1 : 0][i] * scale + 50) / 100;
    // Quality 100 gives scale 0, so the lower limit of 1 prevents a division by zero in Encode.
    // The upper limit is what an 8-bit table entry can hold.
    steps[i] = uint8_t(step < 1 ? 1 : step > 255 ? 255 : step);
  }
}

LResult EncodeJpegStream(LImage& image, int32_t quality, IStream* stream, LCancelCheck& cancel) {
  // The frame header stores width and height in 16 bits, hence the limit of 65535. The format test
  // depends on the order of the pixel format constants.
  if (!stream || !image.IsValid() || image.format < L_PIXEL_FORMAT_BGRA32 || image.format > L_PIXEL_FORMAT_ARGB1555 ||
      image.width > 65535 || image.height > 65535 || !image.StridesHoldRows())
    return L_FAILED;
  const uint8_t* bits = image.GetBits();
  const LPixelReadFn read = SelectPixelReader(image.format);
  if (!bits || !read) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;

  uint8_t steps[2][64];
  MakeJpegQuantTable(0, quality, steps[0]);
  MakeJpegQuantTable(1, quality, steps[1]);
  // Collects the whole file, so a cancelled call returns without having touched the stream.
  ByteSink out;
  out.Word(0xFFD8);
  int densityX = 0, densityY = 0;
  Density(image, &densityX, &densityY);
  out.Word(0xFFE0);
  // A segment length counts its own two bytes but not the marker: 2 + 5 for the name, 2 for the
  // version, 1 for the unit, 4 for the densities and 2 for the thumbnail make 16.
  out.Word(16);
  for (char c : {'J', 'F', 'I', 'F', '\0'}) out.Byte(c);
  out.Word(0x0101);
  out.Byte(1);  // dots per inch
  out.Word(densityX);
  out.Word(densityY);
  out.Word(0);  // no thumbnail
  out.Word(0xFFDB);
  // Two tables of 65 bytes, one for the number and 64 for the steps.
  out.Word(2 + 2 * 65);
  for (int t = 0; t < 2; ++t) {
    out.Byte(t);
    // The file holds the steps in zig-zag order while Encode divides in row order, so they are
    // rearranged just here.
    for (int k = 0; k < 64; ++k) out.Byte(steps[t][kZigzag[k]]);
  }
  out.Word(0xFFC0);
  out.Word(17);
  out.Byte(8);
  // The frame header takes the height before the width.
  out.Word(image.height);
  out.Word(image.width);
  out.Byte(3);
  for (int c = 1; c <= 3; ++c) {
    out.Byte(c);
    // Sampling 2 x 2 for luminance against 1 x 1 for chroma is what makes a unit 16 x 16 pixels
    // with four Y blocks; the block loop below has to match it.
    out.Byte(c == 1 ? 0x22 : 0x11);
    out.Byte(c == 1 ? 0 : 1);
  }
  // The order must agree with ids: luminance uses number 0 and chroma number 1, each for DC and
  // for AC.
  const HuffmanTable* huffmanTables[4] = {&kDcLuma, &kAcLuma, &kDcChroma, &kAcChroma};
  const int ids[4] = {0x00, 0x10, 0x01, 0x11};
  int length = 2;
  // Each table takes a class byte, 16 counts and its symbols: 2 + 4 * 17 + 12 + 162 + 12 + 162 =
  // 418.
  for (const HuffmanTable* table : huffmanTables) length += 17 + SymbolCount(*table);
  out.Word(0xFFC4);
  out.Word(length);
  for (int i = 0; i < 4; ++i) WriteHuffmanTable(out, ids[i], *huffmanTables[i]);
  out.Word(0xFFDA);
  out.Word(12);
  out.Byte(3);
  for (int c = 1; c <= 3; ++c) {
    out.Byte(c);
    out.Byte(c == 1 ? 0x00 : 0x11);
  }
  // Coefficients 0 to 63 in one pass without successive approximation, as baseline requires.
  for (int b : {0, 63, 0}) out.Byte(b);

  const HuffmanCodes dcLuma(kDcLuma), acLuma(kAcLuma), dcChroma(kDcChroma), acChroma(kAcChroma);
  const BlockCoder coder;
  // Rounded up to whole units: a width of 17 gives 2 units and a padded width of 32.
  const int units = (image.width + 15) / 16, unitRows = (image.height + 15) / 16;
  const int paddedWidth = units * 16;
  // One row of units as Y, Cb, Cr planes of 16 rows, already level-shifted.
  std::vector<float> planes(size_t(paddedWidth) * 16 * 3);
  float* planeY = planes.data();
  float* planeCb = planeY + size_t(paddedWidth) * 16;
  float* planeCr = planeCb + size_t(paddedWidth) * 16;
  const int step = GetPixelStep(image.format);
  // One predictor per component, carried through the whole scan because no restart markers are
  // written.
  int previous[3] = {0, 0, 0};
  float block[64];
  for (int unitRow = 0; unitRow < unitRows; ++unitRow) {
    for (int r = 0; r < 16; ++r) {
      // Rows below the picture read its last row, and columns to the right read its last column in
      // the same way, so padding adds no hard edge to the blocks.
      const int y = unitRow * 16 + r < image.height ? unitRow * 16 + r : image.height - 1;
      const uint8_t* row = bits + ptrdiff_t(y) * image.stride0;
      for (int x = 0; x < paddedWidth; ++x) {
        const uint32_t p = read(row + ptrdiff_t(x < image.width ? x : image.width - 1) * step);
        // The reader's value has blue in the low byte, then green and red; the top byte is
        // ignored, so alpha does not affect the result.
        const float blue = float(p & 0xFF), green = float((p >> 8) & 0xFF), red = float((p >> 16) & 0xFF);
        const size_t at = size_t(r) * paddedWidth + x;
        // Luminance is shifted by 128 here. The chroma formulas below omit their usual offset of
        // 128, which the level shift would take away again.
        planeY[at] = 0.299f * red + 0.587f * green + 0.114f * blue - 128;
        planeCb[at] = -0.168736f * red - 0.331264f * green + 0.5f * blue;
        planeCr[at] = 0.5f * red - 0.418688f * green - 0.081312f * blue;
      }
    }
    // A decoder expects four Y blocks, then Cb, then Cr for each unit, in the component order of
    // the scan header.
    for (int unit = 0; unit < units; ++unit) {
      for (int b = 0; b < 4; ++b) {
        // Blocks run left to right and then down: b = 1 starts 8 columns to the right, b = 2
        // starts 8 rows down.
        const float* origin = planeY + size_t(b / 2 * 8) * paddedWidth + unit * 16 + b % 2 * 8;
        for (int i = 0; i < 64; ++i) block[i] = origin[size_t(i / 8) * paddedWidth + i % 8];
        coder.Encode(block, steps[0], &previous[0], dcLuma, acLuma, out);
      }
      for (int c = 1; c <= 2; ++c) {
        const float* origin = (c == 1 ? planeCb : planeCr) + unit * 16;
        for (int i = 0; i < 64; ++i) {
          // Each chroma sample covers two columns and two rows: i = 9 is row 1, column 1 of the
          // block and starts at row 2, column 2 of the unit.
          const float* p = origin + size_t(i / 8 * 2) * paddedWidth + i % 8 * 2;
          block[i] = (p[0] + p[1] + p[paddedWidth] + p[paddedWidth + 1]) * 0.25f;
        }
        coder.Encode(block, steps[1], &previous[c], dcChroma, acChroma, out);
      }
    }
    if (cancel.IsCancelled()) return L_CANCELLED;
    cancel.SetProgress(double(unitRow + 1) / double(unitRows));
  }
  // The end marker must begin on a byte boundary, so the remaining bits are flushed first.
  out.FlushBits();
  out.Word(0xFFD9);
  return WriteAll(stream, out.bytes) ? L_DONE : L_FAILED;
}
