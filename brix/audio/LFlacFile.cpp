#include "audio/LFlacFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gen/LFile.h"

namespace {

// ---- checksums ------------------------------------------------------------

struct Crc8Table {
  uint8_t t[256];
  Crc8Table() {
    for (int i = 0; i < 256; ++i) {
      uint8_t c = uint8_t(i);
      for (int b = 0; b < 8; ++b) c = uint8_t((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
      t[i] = c;
    }
  }
};

// Eight tables, so that the frame check takes eight bytes a step.
struct Crc16Table {
  uint16_t t[8][256];
  Crc16Table() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i << 8);
      for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
      t[0][i] = c;
    }
    for (int i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  }
};

const Crc8Table& Crc8() {
  static const Crc8Table table;
  return table;
}
const Crc16Table& Crc16() {
  static const Crc16Table table;
  return table;
}

uint8_t ComputeCrc8(const uint8_t* p, size_t n) {
  const Crc8Table& table = Crc8();
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = table.t[crc ^ p[i]];
  return crc;
}

uint16_t ComputeCrc16(const uint8_t* p, size_t n) {
  const Crc16Table& table = Crc16();
  uint32_t crc = 0;
  while (n >= 8) {
    crc = table.t[7][(crc >> 8) ^ p[0]] ^ table.t[6][(crc & 0xFF) ^ p[1]] ^ table.t[5][p[2]] ^ table.t[4][p[3]] ^
          table.t[3][p[4]] ^ table.t[2][p[5]] ^ table.t[1][p[6]] ^ table.t[0][p[7]];
    p += 8;
    n -= 8;
  }
  for (size_t i = 0; i < n; ++i) crc = ((crc << 8) ^ table.t[0][(crc >> 8) ^ p[i]]) & 0xFFFF;
  return uint16_t(crc);
}

class Md5 {
 public:
  void Reset() {
    h_[0] = 0x67452301;
    h_[1] = 0xefcdab89;
    h_[2] = 0x98badcfe;
    h_[3] = 0x10325476;
    length_ = 0;
    fill_ = 0;
  }
  void Update(const uint8_t* p, size_t n) {
    length_ += n;
    if (fill_) {
      const size_t take = std::min(n, size_t(64) - fill_);
      memcpy(block_ + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ < 64) return;
      Transform(block_);
      fill_ = 0;
    }
    for (; n >= 64; p += 64, n -= 64) Transform(p);
    memcpy(block_, p, n);
    fill_ = n;
  }
  void Finish(uint8_t out[16]) {
    const uint64_t bits = length_ * 8;
    const uint8_t pad = 0x80;
    Update(&pad, 1);
    const uint8_t zero[64] = {};
    Update(zero, (fill_ <= 56 ? 56 : 120) - fill_);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (8 * i));
    Update(tail, 8);
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) out[i * 4 + k] = uint8_t(h_[i] >> (8 * k));
  }

 private:
  static uint32_t Rotate(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Transform(const uint8_t* p) {
    static const uint32_t k[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
                                   0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
                                   0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
                                   0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
                                   0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
                                   0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                                   0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
                                   0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                                   0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
                                   0xeb86d391};
    static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                              14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
             uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) & 15;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
      }
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rotate(a + f + k[i] + w[g], r[i]);
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
  }

  uint32_t h_[4] = {};
  uint64_t length_ = 0;
  size_t fill_ = 0;
  uint8_t block_[64] = {};
};

// ---- bits -----------------------------------------------------------------

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Reads a frame's bits most significant first. Past the end of the bytes it
// reads zeros and counts them, so a frame cut by the buffer end is noticed
// after the fact (Overrun) instead of being checked at every read.
class BitReader {
 public:
  BitReader(const uint8_t* begin, const uint8_t* end) : begin_(begin), p_(begin), end_(end) {}

  uint32_t Get(int n) {  // 0 to 32 bits
    if (n == 0) return 0;
    if (bits_ < n) Refill();
    const uint32_t v = uint32_t(cache_ >> (64 - n));
    cache_ <<= n;
    bits_ -= n;
    return v;
  }
  int32_t GetSigned(int n) {
    if (n == 0) return 0;
    const uint32_t v = Get(n);
    return int32_t(v << (32 - n)) >> (32 - n);
  }
  // The zeros before the next one bit; false when the run goes past the end.
  bool Unary(uint32_t* count) {
    uint32_t n = 0;
    for (;;) {
      if (bits_ > 0) {
        const uint64_t valid = cache_ & (~uint64_t(0) << (64 - bits_));
        if (valid) {
          const int z = __builtin_clzll(valid);
          *count = n + uint32_t(z);
          cache_ <<= z;
          cache_ <<= 1;
          bits_ -= z + 1;
          return true;
        }
        n += uint32_t(bits_);
        cache_ = 0;
        bits_ = 0;
      }
      if (phantom_ > 8 || n > 0x7FFFFFFF) return false;
      Refill();
    }
  }
  // A Rice-coded partition of values, folded back to signed.
  bool Rice(int32_t* out, int count, int k) {
    for (int i = 0; i < count; ++i) {
      uint32_t q;
      // The common case: the unary run and the parameter's bits are in the cache.
      if (bits_ < 32 + k + 1) Refill();
      const uint64_t valid = cache_ & (~uint64_t(0) << (64 - bits_));
      if (valid) {
        const int z = __builtin_clzll(valid);
        if (z + 1 + k <= bits_) {
          cache_ <<= z;
          const uint32_t u = (uint32_t(z) << k) | (k ? uint32_t((cache_ << 1) >> (64 - k)) : 0u);
          cache_ <<= 1 + k;
          bits_ -= z + 1 + k;
          out[i] = int32_t(u >> 1) ^ -int32_t(u & 1);
          continue;
        }
      }
      if (!Unary(&q) || q > (0xFFFFFFFFu >> k)) return false;
      const uint32_t u = (q << k) | Get(k);
      out[i] = int32_t(u >> 1) ^ -int32_t(u & 1);
    }
    return true;
  }
  void AlignToByte() {
    const int drop = bits_ & 7;
    cache_ <<= drop;
    bits_ -= drop;
  }
  // Bytes consumed from the start (the reader byte-aligned).
  uint64_t BytePosition() const { return ((uint64_t(p_ - begin_) + phantom_) * 8 - uint64_t(bits_)) / 8; }
  bool Overrun() const {
    return (uint64_t(p_ - begin_) + phantom_) * 8 - uint64_t(bits_) > uint64_t(end_ - begin_) * 8;
  }

 private:
  void Refill() {
    if (end_ - p_ >= 8) {
      // The bytes beyond the claimed ones are the true next bits, so OR-ing
      // them again at the next refill changes nothing.
      cache_ |= LoadBigEndian64(p_) >> bits_;
      const int n = (63 - bits_) >> 3;
      p_ += n;
      bits_ += n * 8;
      return;
    }
    while (bits_ <= 56) {
      uint64_t b = 0;
      if (p_ < end_) {
        b = *p_++;
      } else {
        ++phantom_;
      }
      cache_ |= b << (56 - bits_);
      bits_ += 8;
    }
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t cache_ = 0;
  int bits_ = 0;
  uint64_t phantom_ = 0;
};

// ---- prediction -------------------------------------------------------------

// Valid streams never overflow these sums; damaged ones wrap instead of
// being undefined.
void RestoreFixed(int32_t* s, int n, int order) {
  uint32_t* u = reinterpret_cast<uint32_t*>(s);
  switch (order) {
    case 0: break;
    case 1:
      for (int i = 1; i < n; ++i) u[i] += u[i - 1];
      break;
    case 2:
      for (int i = 2; i < n; ++i) u[i] += 2 * u[i - 1] - u[i - 2];
      break;
    case 3:
      for (int i = 3; i < n; ++i) u[i] += 3 * u[i - 1] - 3 * u[i - 2] + u[i - 3];
      break;
    case 4:
      for (int i = 4; i < n; ++i) u[i] += 4 * u[i - 1] - 6 * u[i - 2] + 4 * u[i - 3] - u[i - 4];
      break;
  }
}

template <int Order>
void RestoreLpc32Fixed(int32_t* s, int n, const int32_t* c, int shift) {
  for (int i = Order; i < n; ++i) {
    uint32_t sum = 0;
    for (int j = 0; j < Order; ++j) sum += uint32_t(c[j]) * uint32_t(s[i - 1 - j]);
    s[i] = int32_t(uint32_t(s[i]) + uint32_t(int32_t(sum) >> shift));
  }
}

template <int Order>
void RestoreLpc64Fixed(int32_t* s, int n, const int32_t* c, int shift) {
  for (int i = Order; i < n; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < Order; ++j) sum += int64_t(c[j]) * s[i - 1 - j];
    s[i] = int32_t(uint32_t(int64_t(s[i]) + (sum >> shift)));
  }
}

void RestoreLpc32(int32_t* s, int n, const int32_t* c, int order, int shift) {
  switch (order) {
    case 1: return RestoreLpc32Fixed<1>(s, n, c, shift);
    case 2: return RestoreLpc32Fixed<2>(s, n, c, shift);
    case 3: return RestoreLpc32Fixed<3>(s, n, c, shift);
    case 4: return RestoreLpc32Fixed<4>(s, n, c, shift);
    case 5: return RestoreLpc32Fixed<5>(s, n, c, shift);
    case 6: return RestoreLpc32Fixed<6>(s, n, c, shift);
    case 7: return RestoreLpc32Fixed<7>(s, n, c, shift);
    case 8: return RestoreLpc32Fixed<8>(s, n, c, shift);
    case 9: return RestoreLpc32Fixed<9>(s, n, c, shift);
    case 10: return RestoreLpc32Fixed<10>(s, n, c, shift);
    case 11: return RestoreLpc32Fixed<11>(s, n, c, shift);
    case 12: return RestoreLpc32Fixed<12>(s, n, c, shift);
  }
  for (int i = order; i < n; ++i) {
    uint32_t sum = 0;
    for (int j = 0; j < order; ++j) sum += uint32_t(c[j]) * uint32_t(s[i - 1 - j]);
    s[i] = int32_t(uint32_t(s[i]) + uint32_t(int32_t(sum) >> shift));
  }
}

void RestoreLpc64(int32_t* s, int n, const int32_t* c, int order, int shift) {
  switch (order) {
    case 1: return RestoreLpc64Fixed<1>(s, n, c, shift);
    case 2: return RestoreLpc64Fixed<2>(s, n, c, shift);
    case 3: return RestoreLpc64Fixed<3>(s, n, c, shift);
    case 4: return RestoreLpc64Fixed<4>(s, n, c, shift);
    case 5: return RestoreLpc64Fixed<5>(s, n, c, shift);
    case 6: return RestoreLpc64Fixed<6>(s, n, c, shift);
    case 7: return RestoreLpc64Fixed<7>(s, n, c, shift);
    case 8: return RestoreLpc64Fixed<8>(s, n, c, shift);
    case 9: return RestoreLpc64Fixed<9>(s, n, c, shift);
    case 10: return RestoreLpc64Fixed<10>(s, n, c, shift);
    case 11: return RestoreLpc64Fixed<11>(s, n, c, shift);
    case 12: return RestoreLpc64Fixed<12>(s, n, c, shift);
  }
  for (int i = order; i < n; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < order; ++j) sum += int64_t(c[j]) * s[i - 1 - j];
    s[i] = int32_t(uint32_t(int64_t(s[i]) + (sum >> shift)));
  }
}

int CeilLog2(int v) {
  int n = 0;
  while ((1 << n) < v) ++n;
  return n;
}

constexpr int kMaxBlock = 65536;
constexpr int kMaxChannels = 8;
// The largest frame the format can hold (verbatim 25-bit side channels of a
// block of 65,536 in 8 channels), with room for the header.
constexpr size_t kMaxFrameBytes = size_t(kMaxBlock) * kMaxChannels * 25 / 8 + 64;
constexpr size_t kReadChunk = size_t(1) << 20;

struct FrameHeader {
  int blockSize = 0;
  int assignment = 0;  // 0-7 independent, 8 left/side, 9 side/right, 10 mid/side
  int channels = 0;
  int bits = 0;  // 0: the stream's
  uint64_t number = 0;
  bool variable = false;
  size_t length = 0;  // header bytes with the CRC-8
};

enum class Parse { kOk, kBad, kShort };

// Parses and checks (CRC-8) the frame header at p.
Parse ParseFrameHeader(const uint8_t* p, size_t avail, FrameHeader* h) {
  if (avail < 5) return Parse::kShort;
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return Parse::kBad;
  h->variable = (p[1] & 1) != 0;
  const int sizeCode = p[2] >> 4;
  const int rateCode = p[2] & 15;
  const int assignment = p[3] >> 4;
  const int bitsCode = (p[3] >> 1) & 7;
  if (sizeCode == 0 || rateCode == 15 || assignment > 10 || bitsCode == 3 || bitsCode == 7 || (p[3] & 1)) {
    return Parse::kBad;
  }
  size_t at = 4;
  const uint8_t first = p[at++];
  int extra;
  uint64_t number;
  if (first < 0x80) {
    extra = 0;
    number = first;
  } else if ((first & 0xE0) == 0xC0) {
    extra = 1;
    number = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    extra = 2;
    number = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    extra = 3;
    number = first & 0x07;
  } else if ((first & 0xFC) == 0xF8) {
    extra = 4;
    number = first & 0x03;
  } else if ((first & 0xFE) == 0xFC) {
    extra = 5;
    number = first & 0x01;
  } else if (first == 0xFE) {
    extra = 6;
    number = 0;
  } else {
    return Parse::kBad;
  }
  const size_t need = at + size_t(extra) +
                      (sizeCode == 6   ? 1
                       : sizeCode == 7 ? 2
                                       : 0) +
                      (rateCode == 12   ? 1
                       : rateCode >= 13 ? 2
                                        : 0) +
                      1;
  if (avail < need) return Parse::kShort;
  for (int i = 0; i < extra; ++i) {
    const uint8_t b = p[at++];
    if ((b & 0xC0) != 0x80) return Parse::kBad;
    number = number << 6 | (b & 0x3F);
  }
  int blockSize;
  if (sizeCode == 1) {
    blockSize = 192;
  } else if (sizeCode <= 5) {
    blockSize = 576 << (sizeCode - 2);
  } else if (sizeCode == 6) {
    blockSize = p[at++] + 1;
  } else if (sizeCode == 7) {
    blockSize = (p[at] << 8 | p[at + 1]) + 1;
    at += 2;
  } else {
    blockSize = 256 << (sizeCode - 8);
  }
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (ComputeCrc8(p, at) != p[at]) return Parse::kBad;
  static const int kBits[8] = {0, 8, 12, 0, 16, 20, 24, 0};
  h->blockSize = blockSize;
  h->assignment = assignment;
  h->channels = assignment <= 7 ? assignment + 1 : 2;
  h->bits = kBits[bitsCode];
  h->number = number;
  h->length = at + 1;
  return Parse::kOk;
}

}  // namespace

// ---- the decoder ------------------------------------------------------------

struct LFlacSampleStream::Decoder {
  LFile file;
  uint64_t fileSize = 0;
  uint64_t firstFrame = 0;

  // STREAMINFO.
  int minBlock = 16;
  int maxBlock = 65535;
  uint32_t maxFrame = 0;
  int channels = 2;
  int bits = 16;
  uint64_t total = 0;
  uint8_t md5[16] = {};
  bool hasMd5 = false;

  struct SeekPoint {
    uint64_t sample;
    uint64_t offset;
  };
  std::vector<SeekPoint> seekTable;

  // Input window over the file.
  std::unique_ptr<uint8_t[]> buf;
  size_t cap = 0;
  size_t pos = 0;
  size_t end = 0;
  uint64_t base = 0;
  bool eof = false;

  // One decoded block.
  std::unique_ptr<int32_t[]> ints;  // channel c at c * kMaxBlock
  std::unique_ptr<int32_t[]> residualScratch;
  std::unique_ptr<float[]> floats;  // interleaved
  std::unique_ptr<uint8_t[]> md5Bytes;
  int blockFrames = 0;
  int blockRead = 0;
  uint64_t blockFirst = 0;

  int64_t framesDecoded = 0;
  int64_t framesDropped = 0;
  Md5 md5State;
  bool md5Active = false;
  uint64_t md5Samples = 0;
  LFlacMd5 md5Result = LFlacMd5::kUnchecked;

  bool Allocate() {
    cap = size_t(256) << 10;
    buf.reset(new (std::nothrow) uint8_t[cap]);
    ints.reset(new (std::nothrow) int32_t[size_t(kMaxBlock) * channels]);
    floats.reset(new (std::nothrow) float[size_t(kMaxBlock) * channels]);
    return buf && ints && floats;
  }

  uint64_t Offset() const { return base + pos; }

  void SetOffset(uint64_t offset) {
    pos = end = 0;
    base = std::min(offset, fileSize);
    eof = base >= fileSize || !file.SeekTo(base);
  }

  // At least n bytes at pos unless the file ends first; false when fewer.
  bool Ensure(size_t n) {
    if (end - pos >= n) return true;
    if (eof) return false;
    if (n > cap) {
      size_t grown = std::max(n, cap * 2);
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
      if (!bigger) return false;
      memcpy(bigger.get(), buf.get() + pos, end - pos);
      buf = std::move(bigger);
      cap = grown;
      base += pos;
      end -= pos;
      pos = 0;
    } else if (pos + n > cap || end == cap) {
      memmove(buf.get(), buf.get() + pos, end - pos);
      base += pos;
      end -= pos;
      pos = 0;
    }
    while (end - pos < n && !eof) {
      const size_t want = std::min(cap - end, kReadChunk);
      const uint32_t got = file.Read(buf.get() + end, uint32_t(want));
      if (got == 0) eof = true;
      end += got;
    }
    return end - pos >= n;
  }

  // Moves to the next place that may hold a frame (0xFF 0xF8 or 0xFF 0xF9)
  // after the current byte; false at the end of the file.
  bool Resync() {
    ++pos;
    for (;;) {
      if (!Ensure(2)) {
        pos = end;
        return false;
      }
      const uint8_t* p = buf.get() + pos;
      const uint8_t* hit = static_cast<const uint8_t*>(memchr(p, 0xFF, end - pos - 1));
      if (!hit) {
        pos = end - 1;
        continue;
      }
      pos = size_t(hit - buf.get());
      if ((hit[1] & 0xFE) == 0xF8) return true;
      ++pos;
    }
  }

  uint64_t FirstSampleOf(const FrameHeader& h) const {
    if (h.variable) return h.number;
    return h.number * uint64_t(minBlock == maxBlock ? maxBlock : h.blockSize);
  }

  bool HeaderFits(const FrameHeader& h) const { return h.channels == channels && (h.bits == 0 || h.bits == bits); }

  Parse DecodeSubframe(BitReader& in, int32_t* s, int n, int sampleBits) {
    if (in.Get(1) != 0) return Parse::kBad;
    const uint32_t type = in.Get(6);
    int wasted = 0;
    if (in.Get(1)) {
      uint32_t zeros;
      if (!in.Unary(&zeros) || zeros >= 32) return Parse::kBad;
      wasted = int(zeros) + 1;
      sampleBits -= wasted;
      if (sampleBits <= 0) return Parse::kBad;
    }
    if (type == 0) {
      const int32_t v = in.GetSigned(sampleBits);
      std::fill(s, s + n, v);
    } else if (type == 1) {
      for (int i = 0; i < n; ++i) s[i] = in.GetSigned(sampleBits);
    } else if (type >= 8 && type <= 12) {
      const int order = int(type) - 8;
      if (order > n) return Parse::kBad;
      for (int i = 0; i < order; ++i) s[i] = in.GetSigned(sampleBits);
      if (!Residual(in, s, n, order)) return Parse::kBad;
      RestoreFixed(s, n, order);
    } else if (type >= 32) {
      const int order = int(type & 31) + 1;
      if (order > n) return Parse::kBad;
      for (int i = 0; i < order; ++i) s[i] = in.GetSigned(sampleBits);
      const int precision = int(in.Get(4)) + 1;
      if (precision == 16) return Parse::kBad;
      const int shift = in.GetSigned(5);
      if (shift < 0) return Parse::kBad;
      int32_t coefficients[32];
      for (int i = 0; i < order; ++i) coefficients[i] = in.GetSigned(precision);
      if (!Residual(in, s, n, order)) return Parse::kBad;
      if (sampleBits + precision + CeilLog2(order) <= 32) {
        RestoreLpc32(s, n, coefficients, order, shift);
      } else {
        RestoreLpc64(s, n, coefficients, order, shift);
      }
    } else {
      return Parse::kBad;
    }
    if (wasted) {
      for (int i = 0; i < n; ++i) s[i] = int32_t(uint32_t(s[i]) << wasted);
    }
    return in.Overrun() ? Parse::kShort : Parse::kOk;
  }

  bool Residual(BitReader& in, int32_t* s, int n, int order) {
    const uint32_t method = in.Get(2);
    if (method > 1) return false;
    const int parameterBits = method ? 5 : 4;
    const uint32_t escape = method ? 31 : 15;
    const int partitionOrder = int(in.Get(4));
    const int partitions = 1 << partitionOrder;
    if (n % partitions != 0 || (n >> partitionOrder) < order) return false;
    const int size = n >> partitionOrder;
    int32_t* out = s + order;
    for (int p = 0; p < partitions; ++p) {
      const int count = p == 0 ? size - order : size;
      const uint32_t k = in.Get(parameterBits);
      if (k == escape) {
        const int raw = int(in.Get(5));
        for (int i = 0; i < count; ++i) out[i] = in.GetSigned(raw);
      } else if (!in.Rice(out, count, int(k))) {
        return false;
      }
      if (in.Overrun()) return false;
      out += count;
    }
    return true;
  }

  // Decodes the frame at pos over the bytes buffered.
  Parse DecodeFrame(const FrameHeader& h, size_t* frameBytes) {
    const uint8_t* p = buf.get() + pos;
    BitReader in(p + h.length, buf.get() + end);
    const int n = h.blockSize;
    for (int c = 0; c < channels; ++c) {
      int sampleBits = bits;
      if ((h.assignment == 8 || h.assignment == 10) && c == 1) ++sampleBits;
      if (h.assignment == 9 && c == 0) ++sampleBits;
      const Parse r = DecodeSubframe(in, ints.get() + size_t(c) * kMaxBlock, n, sampleBits);
      if (r != Parse::kOk) return in.Overrun() ? Parse::kShort : r;
    }
    in.AlignToByte();
    const size_t bodyEnd = h.length + size_t(in.BytePosition());
    if (bodyEnd + 2 > end - pos) return Parse::kShort;
    const uint16_t stored = uint16_t(p[bodyEnd] << 8 | p[bodyEnd + 1]);
    if (ComputeCrc16(p, bodyEnd) != stored) return Parse::kBad;
    *frameBytes = bodyEnd + 2;
    return Parse::kOk;
  }

  // Decorrelates the channels and converts the block to float.
  void Deliver(const FrameHeader& h) {
    const int n = h.blockSize;
    int32_t* a = ints.get();
    int32_t* b = ints.get() + kMaxBlock;
    switch (h.assignment) {
      case 8:
        for (int i = 0; i < n; ++i) b[i] = int32_t(uint32_t(a[i]) - uint32_t(b[i]));
        break;
      case 9:
        for (int i = 0; i < n; ++i) a[i] = int32_t(uint32_t(a[i]) + uint32_t(b[i]));
        break;
      case 10:
        for (int i = 0; i < n; ++i) {
          const int64_t mid = int64_t(a[i]) * 2 | (b[i] & 1);
          const int64_t side = b[i];
          a[i] = int32_t((mid + side) >> 1);
          b[i] = int32_t((mid - side) >> 1);
        }
        break;
    }
    // Every width is scaled as 8 and 16-bit samples are (by the largest
    // positive value) up to 16 bits, and above that moved to the top of 32
    // bits as 24-bit samples are.
    const int32_t high = int32_t((1u << (bits - 1)) - 1);
    const int32_t low = -high - 1;
    float* out = floats.get();
    for (int c = 0; c < channels; ++c) {
      const int32_t* s = ints.get() + size_t(c) * kMaxBlock;
      float* o = out + c;
      if (bits <= 16) {
        const float scale = float(high);
        for (int i = 0; i < n; ++i) o[size_t(i) * channels] = float(std::min(std::max(s[i], low), high)) / scale;
      } else {
        const int up = 32 - bits;
        for (int i = 0; i < n; ++i) {
          const int32_t v = std::min(std::max(s[i], low), high);
          o[size_t(i) * channels] = float(int32_t(uint32_t(v) << up)) / 2147483647.0f;
        }
      }
    }
    if (md5Active) {
      const int bytes = (bits + 7) / 8;
      const size_t count = size_t(n) * channels * bytes;
      if (!md5Bytes) md5Bytes.reset(new (std::nothrow) uint8_t[size_t(kMaxBlock) * channels * 4]);
      if (!md5Bytes) {
        md5Active = false;
      } else {
        uint8_t* m = md5Bytes.get();
        for (int i = 0; i < n; ++i)
          for (int c = 0; c < channels; ++c) {
            const uint32_t v = uint32_t(ints[size_t(c) * kMaxBlock + i]);
            for (int k = 0; k < bytes; ++k) *m++ = uint8_t(v >> (8 * k));
          }
        md5State.Update(md5Bytes.get(), count);
        md5Samples += uint64_t(n);
        if (md5Samples >= total) {
          uint8_t digest[16];
          md5State.Finish(digest);
          md5Result = md5Samples == total && memcmp(digest, md5, 16) == 0 ? LFlacMd5::kMatched : LFlacMd5::kMismatched;
          md5Active = false;
        }
      }
    }
    blockFrames = n;
    blockRead = 0;
    blockFirst = FirstSampleOf(h);
  }

  // Decodes the next good frame into the block; false when the file holds
  // no further frame.
  bool NextFrame() {
    blockFrames = blockRead = 0;
    if (!ints) return false;
    for (;;) {
      if (!Ensure(2)) return false;
      FrameHeader h;
      Parse r = ParseFrameHeader(buf.get() + pos, end - pos, &h);
      if (r == Parse::kShort) {
        if (!Ensure(16)) return false;
        r = ParseFrameHeader(buf.get() + pos, end - pos, &h);
      }
      if (r == Parse::kOk && !HeaderFits(h)) r = Parse::kBad;
      if (r == Parse::kOk) {
        size_t want = maxFrame ? std::min<size_t>(size_t(maxFrame) + 16, kMaxFrameBytes) : size_t(64) << 10;
        size_t frameBytes = 0;
        for (;;) {
          Ensure(want);
          r = DecodeFrame(h, &frameBytes);
          if (r != Parse::kShort || eof || want >= kMaxFrameBytes) break;
          want = std::min(std::max(want * 2, end - pos + 1), kMaxFrameBytes);
        }
        if (r == Parse::kOk) {
          ++framesDecoded;
          Deliver(h);
          pos += frameBytes;
          return true;
        }
        ++framesDropped;
        // A damaged frame makes the whole file's signature meaningless.
        if (md5Active) {
          md5Active = false;
          md5Result = LFlacMd5::kMismatched;
        }
      }
      if (!Resync()) return false;
    }
  }

  // The frame header found first at or after offset and before limit.
  bool FindHeader(uint64_t offset, uint64_t limit, uint64_t* at, uint64_t* first) {
    SetOffset(offset);
    for (;;) {
      if (Offset() >= limit || !Ensure(16)) return false;
      FrameHeader h;
      if (ParseFrameHeader(buf.get() + pos, end - pos, &h) == Parse::kOk && HeaderFits(h)) {
        *at = Offset();
        *first = FirstSampleOf(h);
        return true;
      }
      if (!Resync()) return false;
    }
  }

  void RestartAt(uint64_t offset) {
    SetOffset(offset);
    blockFrames = blockRead = 0;
    md5Active = false;
  }
};

// ---- the stream -----------------------------------------------------------

namespace {

uint32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

LFlacSampleStream::Opened LFlacSampleStream::ReadHeaders(LFile& file) {
  Opened o;
  o.d.reset(new (std::nothrow) Decoder);
  if (!o.d) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return o;
  }
  Decoder& d = *o.d;
  d.file = std::move(file);
  if (!d.file.IsOpen()) {
    o.status = L_STREAM_CANNOT_OPEN;
    return o;
  }
  d.fileSize = d.file.GetSize();
  d.cap = 4096;
  d.buf.reset(new (std::nothrow) uint8_t[d.cap]);
  if (!d.buf) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return o;
  }
  d.SetOffset(0);
  o.status = L_STREAM_FORMAT_DEFAULTED;
  // Tags in front of the marker.
  for (;;) {
    if (!d.Ensure(10)) return o;
    const uint8_t* p = d.buf.get() + d.pos;
    if (memcmp(p, "fLaC", 4) == 0) break;
    if (memcmp(p, "ID3", 3) != 0) return o;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return o;
    const uint64_t size = uint64_t(p[6]) << 21 | uint64_t(p[7]) << 14 | uint64_t(p[8]) << 7 | p[9];
    d.SetOffset(d.Offset() + 10 + size);
  }
  d.pos += 4;
  bool sawInfo = false;
  for (bool last = false; !last;) {
    if (!d.Ensure(4)) return o;
    const uint8_t* p = d.buf.get() + d.pos;
    last = (p[0] & 0x80) != 0;
    const int type = p[0] & 0x7F;
    const uint32_t length = BigEndian(p + 1, 3);
    d.pos += 4;
    if (type == 0) {
      if (sawInfo || length < 34 || !d.Ensure(34)) return o;
      sawInfo = true;
      const uint8_t* s = d.buf.get() + d.pos;
      d.minBlock = int(BigEndian(s, 2));
      d.maxBlock = int(BigEndian(s + 2, 2));
      d.maxFrame = BigEndian(s + 7, 3);
      o.rate = int32_t(BigEndian(s + 10, 3) >> 4);
      d.channels = ((s[12] >> 1) & 7) + 1;
      d.bits = ((s[12] & 1) << 4 | s[13] >> 4) + 1;
      d.total = uint64_t(s[13] & 15) << 32 | BigEndian(s + 14, 4);
      memcpy(d.md5, s + 18, 16);
      for (uint8_t b : d.md5) d.hasMd5 = d.hasMd5 || b != 0;
      if (o.rate <= 0 || d.maxBlock < 16 || d.minBlock < 16 || d.minBlock > d.maxBlock || d.bits < 4) return o;
      if (d.bits > 24) {
        o.status = L_STREAM_UNSUPPORTED_CODING;
        return o;
      }
      o.channels = d.channels;
    } else if (!sawInfo) {
      return o;
    } else if (type == 3 && length % 18 == 0) {
      if (!d.Ensure(length)) return o;
      const uint8_t* s = d.buf.get() + d.pos;
      for (uint32_t i = 0; i < length; i += 18) {
        const uint64_t sample = uint64_t(BigEndian(s + i, 4)) << 32 | BigEndian(s + i + 4, 4);
        const uint64_t offset = uint64_t(BigEndian(s + i + 8, 4)) << 32 | BigEndian(s + i + 12, 4);
        if (sample == ~uint64_t(0)) continue;  // a placeholder
        if (!d.seekTable.empty() && sample <= d.seekTable.back().sample) continue;
        d.seekTable.push_back({sample, offset});
      }
    }
    const uint64_t next = d.Offset() + length;
    if (next > d.fileSize) return o;
    d.SetOffset(next);
  }
  d.firstFrame = d.Offset();
  if (!d.Allocate()) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return o;
  }
  d.SetOffset(d.firstFrame);
  d.md5Active = d.hasMd5 && d.total > 0;
  d.md5State.Reset();
  o.status = L_STREAM_GOOD;
  return o;
}

LFlacSampleStream::LFlacSampleStream(LFile& file) : LFlacSampleStream(ReadHeaders(file)) {}

LFlacSampleStream::LFlacSampleStream(Opened&& opened)
    : LSampleStream(opened.rate, opened.channels, L_PEAK_16_BIT),
      d_(std::move(opened.d)) {
  if (opened.status != L_STREAM_GOOD) SetStatus(opened.status);
}

LFlacSampleStream::~LFlacSampleStream() = default;

int32_t LFlacSampleStream::GetLength() {
  if (!d_ || Status() != L_STREAM_GOOD) return 0;
  return d_->total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(d_->total);
}

int LFlacSampleStream::CopyOut(float* dst, int frames) {
  Decoder& d = *d_;
  const int n = std::min(frames, d.blockFrames - d.blockRead);
  if (n <= 0) return 0;
  const int channels = Channels();
  memcpy(dst, d.floats.get() + size_t(d.blockRead) * channels, sizeof(float) * size_t(n) * channels);
  d.blockRead += n;
  return n;
}

void LFlacSampleStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  const int channels = Channels();
  if (!d_ || Status() != L_STREAM_GOOD) {
    ZeroSampleFrames(channels, dst, frames);
    position_ += frames;
    return;
  }
  Decoder& d = *d_;
  const int32_t length = GetLength();
  while (frames > 0) {
    int n = 0;
    if (position_ < length) n = std::min(CopyOut(dst, frames), length - position_);
    if (n == 0) {
      if (position_ < length && d.NextFrame()) continue;
      ZeroSampleFrames(channels, dst, frames);
      position_ += frames;
      return;
    }
    dst += size_t(n) * channels;
    frames -= n;
    position_ += n;
  }
}

void LFlacSampleStream::Seek(int32_t frame) {
  if (!d_ || Status() != L_STREAM_GOOD) return;
  Decoder& d = *d_;
  const uint64_t target = uint64_t(std::max(frame, 0));
  position_ = int32_t(target);
  if (target == 0) {
    d.RestartAt(d.firstFrame);
    d.md5State.Reset();
    d.md5Samples = 0;
    d.md5Active = d.hasMd5 && d.total > 0;
    if (d.md5Result == LFlacMd5::kUnchecked || d.md5Active) d.md5Result = LFlacMd5::kUnchecked;
    return;
  }
  if (target >= uint64_t(GetLength())) {
    d.RestartAt(d.fileSize);
    return;
  }
  // The nearest seek point at or before the target, then halving the bytes
  // between it and the file end by the first sample of the frame found in
  // the middle, until a few frames are left to decode.
  uint64_t lo = d.firstFrame;
  for (const Decoder::SeekPoint& point : d.seekTable) {
    if (point.sample > target) break;
    if (d.firstFrame + point.offset < d.fileSize) lo = d.firstFrame + point.offset;
  }
  uint64_t hi = d.fileSize;
  const uint64_t close = std::max<uint64_t>(uint64_t(d.maxFrame) * 2, 16384);
  while (hi > lo && hi - lo > close) {
    const uint64_t mid = lo + (hi - lo) / 2;
    uint64_t at = 0;
    uint64_t first = 0;
    if (d.FindHeader(mid, hi, &at, &first) && first <= target) {
      lo = at;
    } else {
      hi = mid;
    }
  }
  for (uint64_t start : {lo, d.firstFrame}) {
    d.RestartAt(start);
    while (d.NextFrame()) {
      if (d.blockFirst > target) break;  // a false header led too far: from the start
      if (d.blockFirst + uint64_t(d.blockFrames) > target) {
        d.blockRead = int(target - d.blockFirst);
        return;
      }
    }
    if (start == d.firstFrame) break;
  }
  d.blockFrames = d.blockRead = 0;
}

int64_t LFlacSampleStream::FramesDecoded() const { return d_ ? d_->framesDecoded : 0; }
int64_t LFlacSampleStream::FramesDropped() const { return d_ ? d_->framesDropped : 0; }
LFlacMd5 LFlacSampleStream::Md5Result() const { return d_ ? d_->md5Result : LFlacMd5::kUnchecked; }
int LFlacSampleStream::BitsPerSample() const { return d_ ? d_->bits : 0; }

LSampleStreamRef OpenFlacFile(const wchar_t* path) {
  LFile file(OpenFileShared(path));
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LFlacSampleStream* stream = new (std::nothrow) LFlacSampleStream(file);
  if (!stream) return LSampleStreamRef::FromPointer(nullptr);
  if (stream->Status() != L_STREAM_GOOD) {
    const uint8_t status = stream->Status();
    delete stream;
    return LSampleStreamRef::Error(status);
  }
  return LSampleStreamRef::FromPointer(stream);
}
