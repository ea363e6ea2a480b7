#include "audio/LFlacFile.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gen/LFile.h"
#include "gen/LProcessorFeatures.h"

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
  // Unrolled: the four rounds with their constants in place, which the
  // signature check of a whole file spends most of its time in.
  void Transform(const uint8_t* p) {
    uint32_t w[16];
    memcpy(w, p, 64);  // little-endian words on x86
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
#define L_MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);             \
  a = ((a << (s)) | (a >> (32 - (s)))) + (b);
#define L_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define L_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define L_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define L_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
    L_MD5_STEP(L_MD5_F, a, b, c, d, w[0], 0xd76aa478, 7)
    L_MD5_STEP(L_MD5_F, d, a, b, c, w[1], 0xe8c7b756, 12)
    L_MD5_STEP(L_MD5_F, c, d, a, b, w[2], 0x242070db, 17)
    L_MD5_STEP(L_MD5_F, b, c, d, a, w[3], 0xc1bdceee, 22)
    L_MD5_STEP(L_MD5_F, a, b, c, d, w[4], 0xf57c0faf, 7)
    L_MD5_STEP(L_MD5_F, d, a, b, c, w[5], 0x4787c62a, 12)
    L_MD5_STEP(L_MD5_F, c, d, a, b, w[6], 0xa8304613, 17)
    L_MD5_STEP(L_MD5_F, b, c, d, a, w[7], 0xfd469501, 22)
    L_MD5_STEP(L_MD5_F, a, b, c, d, w[8], 0x698098d8, 7)
    L_MD5_STEP(L_MD5_F, d, a, b, c, w[9], 0x8b44f7af, 12)
    L_MD5_STEP(L_MD5_F, c, d, a, b, w[10], 0xffff5bb1, 17)
    L_MD5_STEP(L_MD5_F, b, c, d, a, w[11], 0x895cd7be, 22)
    L_MD5_STEP(L_MD5_F, a, b, c, d, w[12], 0x6b901122, 7)
    L_MD5_STEP(L_MD5_F, d, a, b, c, w[13], 0xfd987193, 12)
    L_MD5_STEP(L_MD5_F, c, d, a, b, w[14], 0xa679438e, 17)
    L_MD5_STEP(L_MD5_F, b, c, d, a, w[15], 0x49b40821, 22)
    L_MD5_STEP(L_MD5_G, a, b, c, d, w[1], 0xf61e2562, 5)
    L_MD5_STEP(L_MD5_G, d, a, b, c, w[6], 0xc040b340, 9)
    L_MD5_STEP(L_MD5_G, c, d, a, b, w[11], 0x265e5a51, 14)
    L_MD5_STEP(L_MD5_G, b, c, d, a, w[0], 0xe9b6c7aa, 20)
    L_MD5_STEP(L_MD5_G, a, b, c, d, w[5], 0xd62f105d, 5)
    L_MD5_STEP(L_MD5_G, d, a, b, c, w[10], 0x02441453, 9)
    L_MD5_STEP(L_MD5_G, c, d, a, b, w[15], 0xd8a1e681, 14)
    L_MD5_STEP(L_MD5_G, b, c, d, a, w[4], 0xe7d3fbc8, 20)
    L_MD5_STEP(L_MD5_G, a, b, c, d, w[9], 0x21e1cde6, 5)
    L_MD5_STEP(L_MD5_G, d, a, b, c, w[14], 0xc33707d6, 9)
    L_MD5_STEP(L_MD5_G, c, d, a, b, w[3], 0xf4d50d87, 14)
    L_MD5_STEP(L_MD5_G, b, c, d, a, w[8], 0x455a14ed, 20)
    L_MD5_STEP(L_MD5_G, a, b, c, d, w[13], 0xa9e3e905, 5)
    L_MD5_STEP(L_MD5_G, d, a, b, c, w[2], 0xfcefa3f8, 9)
    L_MD5_STEP(L_MD5_G, c, d, a, b, w[7], 0x676f02d9, 14)
    L_MD5_STEP(L_MD5_G, b, c, d, a, w[12], 0x8d2a4c8a, 20)
    L_MD5_STEP(L_MD5_H, a, b, c, d, w[5], 0xfffa3942, 4)
    L_MD5_STEP(L_MD5_H, d, a, b, c, w[8], 0x8771f681, 11)
    L_MD5_STEP(L_MD5_H, c, d, a, b, w[11], 0x6d9d6122, 16)
    L_MD5_STEP(L_MD5_H, b, c, d, a, w[14], 0xfde5380c, 23)
    L_MD5_STEP(L_MD5_H, a, b, c, d, w[1], 0xa4beea44, 4)
    L_MD5_STEP(L_MD5_H, d, a, b, c, w[4], 0x4bdecfa9, 11)
    L_MD5_STEP(L_MD5_H, c, d, a, b, w[7], 0xf6bb4b60, 16)
    L_MD5_STEP(L_MD5_H, b, c, d, a, w[10], 0xbebfbc70, 23)
    L_MD5_STEP(L_MD5_H, a, b, c, d, w[13], 0x289b7ec6, 4)
    L_MD5_STEP(L_MD5_H, d, a, b, c, w[0], 0xeaa127fa, 11)
    L_MD5_STEP(L_MD5_H, c, d, a, b, w[3], 0xd4ef3085, 16)
    L_MD5_STEP(L_MD5_H, b, c, d, a, w[6], 0x04881d05, 23)
    L_MD5_STEP(L_MD5_H, a, b, c, d, w[9], 0xd9d4d039, 4)
    L_MD5_STEP(L_MD5_H, d, a, b, c, w[12], 0xe6db99e5, 11)
    L_MD5_STEP(L_MD5_H, c, d, a, b, w[15], 0x1fa27cf8, 16)
    L_MD5_STEP(L_MD5_H, b, c, d, a, w[2], 0xc4ac5665, 23)
    L_MD5_STEP(L_MD5_I, a, b, c, d, w[0], 0xf4292244, 6)
    L_MD5_STEP(L_MD5_I, d, a, b, c, w[7], 0x432aff97, 10)
    L_MD5_STEP(L_MD5_I, c, d, a, b, w[14], 0xab9423a7, 15)
    L_MD5_STEP(L_MD5_I, b, c, d, a, w[5], 0xfc93a039, 21)
    L_MD5_STEP(L_MD5_I, a, b, c, d, w[12], 0x655b59c3, 6)
    L_MD5_STEP(L_MD5_I, d, a, b, c, w[3], 0x8f0ccc92, 10)
    L_MD5_STEP(L_MD5_I, c, d, a, b, w[10], 0xffeff47d, 15)
    L_MD5_STEP(L_MD5_I, b, c, d, a, w[1], 0x85845dd1, 21)
    L_MD5_STEP(L_MD5_I, a, b, c, d, w[8], 0x6fa87e4f, 6)
    L_MD5_STEP(L_MD5_I, d, a, b, c, w[15], 0xfe2ce6e0, 10)
    L_MD5_STEP(L_MD5_I, c, d, a, b, w[6], 0xa3014314, 15)
    L_MD5_STEP(L_MD5_I, b, c, d, a, w[13], 0x4e0811a1, 21)
    L_MD5_STEP(L_MD5_I, a, b, c, d, w[4], 0xf7537e82, 6)
    L_MD5_STEP(L_MD5_I, d, a, b, c, w[11], 0xbd3af235, 10)
    L_MD5_STEP(L_MD5_I, c, d, a, b, w[2], 0x2ad7d2bb, 15)
    L_MD5_STEP(L_MD5_I, b, c, d, a, w[9], 0xeb86d391, 21)
#undef L_MD5_STEP
#undef L_MD5_F
#undef L_MD5_G
#undef L_MD5_H
#undef L_MD5_I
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

// Decodes Rice-coded values from eight-byte loads at the bit position while
// each value lies whole in the load; returns how many, stopping before the
// first that does not (a long one, or the end of the bytes). One shift per
// value carries the chain from one value to the next, through a register.
__attribute__((always_inline)) inline int RiceRun(const uint8_t* p, uint64_t bytes, uint64_t* position, int32_t* out,
                                                  int count, int k) {
  uint64_t pos = *position;
  int i = 0;
  while (i < count) {
    const uint64_t at = pos >> 3;
    uint64_t w = at < bytes ? LoadBigEndian64(p + at) << (pos & 7) : 0;
    int valid = 64 - int(pos & 7);  // at least 57 bits of the load are the stream's
    const int first = i;
    const int loaded = valid;
    // A value that would empty the load (a shift by 64) waits for the next.
    if (k == 0) {
      for (; i < count && w; ++i) {
        const int z = __builtin_clzll(w);
        if (z + 1 >= valid) break;
        w <<= z + 1;
        valid -= z + 1;
        out[i] = int32_t(uint32_t(z) >> 1) ^ -int32_t(z & 1);
      }
    } else {
      for (; i < count && w; ++i) {
        const int z = __builtin_clzll(w);
        const int length = z + 1 + k;
        if (length >= valid) break;
        const uint32_t u = uint32_t(z) << k | uint32_t((w << (z + 1)) >> (64 - k));
        w <<= length;
        valid -= length;
        out[i] = int32_t(u >> 1) ^ -int32_t(u & 1);
      }
    }
    pos += uint64_t(loaded - valid);
    if (i == first) break;
  }
  *position = pos;
  return i;
}

int RiceRunPlain(const uint8_t* p, uint64_t bytes, uint64_t* position, int32_t* out, int count, int k) {
  return RiceRun(p, bytes, position, out, count, k);
}

// The same with LZCNT and the BMI2 shifts, which shorten the chain.
__attribute__((target("lzcnt,bmi2"))) int RiceRunFast(const uint8_t* p, uint64_t bytes, uint64_t* position,
                                                      int32_t* out, int count, int k) {
  return RiceRun(p, bytes, position, out, count, k);
}

// Reads a frame's bits most significant first, by bit position: each read
// loads the eight bytes around the position, which the input buffer allows
// past its end (see kPadding). Past the end of the bytes it reads zeros, so
// a frame cut by the buffer end is noticed after the fact (Overrun) instead
// of being checked at every read.
class FlacBitReader {
 public:
  FlacBitReader(const uint8_t* begin, const uint8_t* end) : p_(begin), bytes_(uint64_t(end - begin)) {}

  uint32_t Get(int n) {  // 0 to 32 bits
    if (n == 0) return 0;
    const uint32_t v = uint32_t(Peek() >> (64 - n));
    pos_ += uint64_t(n);
    return v;
  }
  int32_t GetSigned(int n) {
    if (n == 0) return 0;
    const int32_t v = int32_t(int64_t(Peek()) >> (64 - n));
    pos_ += uint64_t(n);
    return v;
  }
  // The zeros before the next one bit; false when the run goes past the end.
  bool Unary(uint32_t* count) {
    uint64_t n = 0;
    for (;;) {
      const uint64_t w = Peek();
      if (w) {
        const int z = __builtin_clzll(w);
        if (z < 57) {
          pos_ += uint64_t(z) + 1;
          n += uint64_t(z);
          if (n > 0xFFFFFFFFu) return false;
          *count = uint32_t(n);
          return true;
        }
      }
      pos_ += 56;
      n += 56;
      if (Overrun()) return false;
    }
  }
  // A Rice-coded partition of values, folded back to signed.
  bool Rice(int32_t* out, int count, int k, bool fast) {
    int i = 0;
    while (i < count) {
      i += fast ? RiceRunFast(p_, bytes_, &pos_, out + i, count - i, k)
                : RiceRunPlain(p_, bytes_, &pos_, out + i, count - i, k);
      if (i < count) {
        // A value longer than one load (or the end of the bytes).
        uint32_t q;
        if (!Unary(&q) || q > (0xFFFFFFFFu >> k)) return false;
        const uint32_t u = (q << k) | Get(k);
        out[i++] = int32_t(u >> 1) ^ -int32_t(u & 1);
      }
    }
    return !Overrun();
  }
  void AlignToByte() { pos_ = (pos_ + 7) & ~uint64_t(7); }
  // Whole bytes consumed from the start.
  uint64_t BytePosition() const { return pos_ >> 3; }
  bool Overrun() const { return pos_ > bytes_ * 8; }

 private:
  // 64 bits from the position on, of which at least 57 are the stream's.
  uint64_t Peek() const {
    const uint64_t at = pos_ >> 3;
    if (at >= bytes_) return 0;
    return LoadBigEndian64(p_ + at) << (pos_ & 7);
  }

  const uint8_t* p_;
  uint64_t bytes_;
  uint64_t pos_ = 0;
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
// Bytes after the buffered data that the bit reader may load (as zeros).
constexpr size_t kPadding = 8;

// Every width is scaled as 8 and 16-bit samples are (over the largest
// positive value) up to 16 bits, and above that moved to the top of 32 bits
// as 24-bit samples are (over 2^31 - 1). Samples beyond the width (only a
// damaged frame that passed its checksum by chance holds them) are held at
// its limits. SSE2 is the processor baseline; the tail takes the same steps
// one sample at a time.
void ConvertToFloat(const int32_t* s, float* out, int n, int bits) {
  const int32_t high = int32_t((1u << (bits - 1)) - 1);
  const int32_t low = -high - 1;
  const int shift = bits <= 16 ? 0 : 32 - bits;
  const float divisor = bits <= 16 ? float(high) : 2147483647.0f;
  const __m128i highs = _mm_set1_epi32(high);
  const __m128i lows = _mm_set1_epi32(low);
  const __m128i shiftBy = _mm_cvtsi32_si128(shift);
  const __m128 divisors = _mm_set1_ps(divisor);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i over = _mm_cmpgt_epi32(v, highs);
    v = _mm_or_si128(_mm_and_si128(over, highs), _mm_andnot_si128(over, v));
    const __m128i under = _mm_cmplt_epi32(v, lows);
    v = _mm_or_si128(_mm_and_si128(under, lows), _mm_andnot_si128(under, v));
    v = _mm_sll_epi32(v, shiftBy);
    _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(v), divisors));
  }
  for (; i < n; ++i) {
    const int32_t v = std::min(std::max(s[i], low), high);
    out[i] = float(int32_t(uint32_t(v) << shift)) / divisor;
  }
}

void Interleave2(const float* a, const float* b, float* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(a + i);
    const __m128 y = _mm_loadu_ps(b + i);
    _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(x, y));
    _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(x, y));
  }
  for (; i < n; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
}

struct FlacFrameHeader {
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
Parse ParseFrameHeader(const uint8_t* p, size_t avail, FlacFrameHeader* h) {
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
  const uint8_t* memory = nullptr;  // the bytes, when read from memory instead of the file
  uint64_t fileSize = 0;
  uint64_t firstFrame = 0;

  // STREAMINFO.
  int minBlock = 16;
  int maxBlock = 65535;
  uint32_t maxFrame = 0;
  int channels = 2;
  int bits = 16;
  uint64_t total = 0;
  // The samples of the stream: the total, or when STREAMINFO leaves it
  // unknown (0), where the file's last good frame ends.
  uint64_t length = 0;
  // The size of every frame of a fixed block size but the last: STREAMINFO's
  // when it gives one size, grown by any larger such frame decoded (0 until
  // one is, when it does not).
  int fixedBlock = 0;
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

  // One decoded block, of the samples from blockFirst on. The buffers hold
  // blockCap samples a channel.
  std::unique_ptr<int32_t[]> ints;  // channel c at c * blockCap
  std::unique_ptr<float[]> floats;  // interleaved
  std::unique_ptr<float[]> planeScratch;
  std::unique_ptr<uint8_t[]> md5Bytes;
  int blockCap = 0;
  int blockFrames = 0;
  uint64_t blockFirst = 0;
  uint64_t blockOffset = 0;  // of the block's frame in the file

  int64_t framesDecoded = 0;
  // The processor has LZCNT and BMI2 (LProcessorFeatures).
  bool fastBits = false;
  int64_t framesDropped = 0;
  Md5 md5State;
  bool md5Active = false;
  uint64_t md5Samples = 0;
  LFlacMd5 md5Result = LFlacMd5::kUnchecked;

  bool Allocate() {
    cap = size_t(64) << 10;
    buf.reset(new (std::nothrow) uint8_t[cap + kPadding]);
    if (buf) Pad();
    return buf && Reserve(maxBlock);
  }

  // Block buffers for n samples a channel. A frame larger than STREAMINFO's
  // largest block breaks the format's rules, but its checksums may still
  // hold: the buffers grow for it, up to the format's largest block, so that
  // a file whose STREAMINFO understates its blocks still plays.
  bool Reserve(int n) {
    if (n <= blockCap) return true;
    if (n > kMaxBlock) return false;
    const int grown = blockCap ? std::min(std::max(n, blockCap * 2), kMaxBlock) : n;
    std::unique_ptr<int32_t[]> i(new (std::nothrow) int32_t[size_t(grown) * channels]);
    std::unique_ptr<float[]> f(new (std::nothrow) float[size_t(grown) * channels]);
    std::unique_ptr<float[]> p(new (std::nothrow) float[size_t(grown) * 2]);
    if (!i || !f || !p) return false;
    ints = std::move(i);
    floats = std::move(f);
    planeScratch = std::move(p);
    md5Bytes.reset();  // made again at the new size when needed
    blockCap = grown;
    blockFrames = 0;
    return true;
  }

  uint64_t Offset() const { return base + pos; }

  // The bit reader loads eight bytes at a time: zeros follow the data.
  void Pad() { memset(buf.get() + end, 0, kPadding); }

  void SetOffset(uint64_t offset) {
    pos = end = 0;
    Pad();
    base = std::min(offset, fileSize);
    eof = base >= fileSize || (!memory && !file.SeekTo(base));
  }

  // Up to want bytes of memory from where the window ends (the file's
  // position) to the window's end; the count.
  uint32_t FromMemory(size_t want) {
    const uint64_t at = base + end;
    const size_t got = at < fileSize ? size_t(std::min<uint64_t>(want, fileSize - at)) : 0;
    if (got) memcpy(buf.get() + end, memory + at, got);
    return uint32_t(got);
  }

  // At least n bytes at pos unless the file ends first; false when fewer.
  bool Ensure(size_t n) {
    if (end - pos >= n) return true;
    if (eof) return false;
    if (n > cap) {
      size_t grown = std::max(n, cap * 2);
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown + kPadding]);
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
      const uint32_t got = memory ? FromMemory(want) : file.Read(buf.get() + end, uint32_t(want));
      if (got == 0) eof = true;
      end += got;
    }
    Pad();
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

  // Frames of a variable block size carry their first sample; the others
  // their number, of frames all of one size but the last.
  uint64_t FirstSampleOf(const FlacFrameHeader& h) const {
    if (h.variable) return h.number;
    return h.number * uint64_t(std::max(fixedBlock, h.blockSize));
  }

  bool HeaderFits(const FlacFrameHeader& h) const { return h.channels == channels && (h.bits == 0 || h.bits == bits); }

  Parse DecodeSubframe(FlacBitReader& in, int32_t* s, int n, int sampleBits) {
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

  bool Residual(FlacBitReader& in, int32_t* s, int n, int order) {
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
      } else if (!in.Rice(out, count, int(k), fastBits)) {
        return false;
      }
      if (in.Overrun()) return false;
      out += count;
    }
    return true;
  }

  // Decodes the frame at pos over the bytes buffered.
  Parse DecodeFrame(const FlacFrameHeader& h, size_t* frameBytes) {
    const int n = h.blockSize;
    if (!Reserve(n)) return Parse::kBad;
    const uint8_t* p = buf.get() + pos;
    FlacBitReader in(p + h.length, buf.get() + end);
    for (int c = 0; c < channels; ++c) {
      int sampleBits = bits;
      if ((h.assignment == 8 || h.assignment == 10) && c == 1) ++sampleBits;
      if (h.assignment == 9 && c == 0) ++sampleBits;
      const Parse r = DecodeSubframe(in, ints.get() + size_t(c) * blockCap, n, sampleBits);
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

  // The samples as the signature covers them: interleaved, little-endian,
  // in whole bytes.
  void AddToSignature(int n) {
    const int bytes = (bits + 7) / 8;
    const size_t count = size_t(n) * channels * bytes;
    if (!md5Bytes) md5Bytes.reset(new (std::nothrow) uint8_t[size_t(blockCap) * channels * 4]);
    if (!md5Bytes) {
      md5Active = false;
      return;
    }
    uint8_t* m = md5Bytes.get();
    for (int c = 0; c < channels; ++c) {
      const int32_t* s = ints.get() + size_t(c) * blockCap;
      const size_t stride = size_t(channels) * bytes;
      uint8_t* o = m + size_t(c) * bytes;
      if (bytes == 1) {
        for (int i = 0; i < n; ++i) o[i * stride] = uint8_t(s[i]);
      } else if (bytes == 2) {
        for (int i = 0; i < n; ++i) {
          const uint16_t v = uint16_t(s[i]);
          memcpy(o + i * stride, &v, 2);
        }
      } else {
        for (int i = 0; i < n; ++i) {
          const uint32_t v = uint32_t(s[i]);
          memcpy(o + i * stride, &v, 3);
        }
      }
    }
    md5State.Update(m, count);
    md5Samples += uint64_t(n);
    if (md5Samples >= total) {
      uint8_t digest[16];
      md5State.Finish(digest);
      md5Result = md5Samples == total && memcmp(digest, md5, 16) == 0 ? LFlacMd5::kMatched : LFlacMd5::kMismatched;
      md5Active = false;
    }
  }

  // Decorrelates the channels and converts the block to float.
  void Deliver(const FlacFrameHeader& h) {
    const int n = h.blockSize;
    int32_t* a = ints.get();
    int32_t* b = ints.get() + blockCap;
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
    float* out = floats.get();
    if (channels == 1) {
      ConvertToFloat(ints.get(), out, n, bits);
    } else if (channels == 2) {
      float* left = planeScratch.get();
      float* right = left + blockCap;
      ConvertToFloat(ints.get(), left, n, bits);
      ConvertToFloat(ints.get() + blockCap, right, n, bits);
      Interleave2(left, right, out, n);
    } else {
      float* plane = planeScratch.get();
      for (int c = 0; c < channels; ++c) {
        ConvertToFloat(ints.get() + size_t(c) * blockCap, plane, n, bits);
        float* o = out + c;
        for (int i = 0; i < n; ++i) o[size_t(i) * channels] = plane[i];
      }
    }
    if (md5Active) AddToSignature(n);
    if (!h.variable) fixedBlock = std::max(fixedBlock, n);
    blockFrames = n;
    blockFirst = FirstSampleOf(h);
  }

  // Decodes the next good frame into the block; false when the file holds
  // no further frame starting before limit.
  bool NextFrame(uint64_t limit = ~uint64_t(0)) {
    blockFrames = 0;
    if (!ints) return false;
    for (;;) {
      if (Offset() >= limit || !Ensure(2)) return false;
      FlacFrameHeader h;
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
          blockOffset = Offset();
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

  // Decodes the first good frame starting at or after offset and before
  // limit into the block (blockOffset, blockFirst); a header alone, which
  // the bytes of a sample can pass for, is not taken.
  bool FindFrame(uint64_t offset, uint64_t limit) {
    RestartAt(offset);
    return NextFrame(limit);
  }

  // Where the file's last good frame ends: the length of a stream whose
  // STREAMINFO does not tell it (an encoder writing into a pipe cannot go
  // back to fill it in). Decodes the frames of the file's tail, and of a
  // longer tail while that holds none.
  uint64_t FindLength() {
    uint64_t window = std::max<uint64_t>(uint64_t(maxFrame) * 2, uint64_t(64) << 10);
    for (;;) {
      const uint64_t start = fileSize - firstFrame > window ? fileSize - window : firstFrame;
      RestartAt(start);
      uint64_t last = 0;
      while (NextFrame()) last = std::max(last, blockFirst + uint64_t(blockFrames));
      if (last > 0 || start == firstFrame) return last;
      window *= 2;
    }
  }

  void RestartAt(uint64_t offset) {
    SetOffset(offset);
    blockFrames = 0;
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
  o.d->file = std::move(file);
  if (!o.d->file.IsOpen()) {
    o.status = L_STREAM_CANNOT_OPEN;
    return o;
  }
  o.d->fileSize = o.d->file.GetSize();
  ReadHeadersInto(o);
  return o;
}

LFlacSampleStream::Opened LFlacSampleStream::ReadHeaders(const void* data, size_t size) {
  Opened o;
  o.d.reset(new (std::nothrow) Decoder);
  if (!o.d) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return o;
  }
  o.d->memory = static_cast<const uint8_t*>(data);
  o.d->fileSize = data ? size : 0;
  ReadHeadersInto(o);
  return o;
}

void LFlacSampleStream::ReadHeadersInto(Opened& o) {
  Decoder& d = *o.d;
  d.cap = 4096;
  d.buf.reset(new (std::nothrow) uint8_t[d.cap + kPadding]);
  if (!d.buf) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return;
  }
  d.SetOffset(0);
  o.status = L_STREAM_FORMAT_DEFAULTED;
  // Tags in front of the marker.
  for (;;) {
    if (!d.Ensure(10)) return;
    const uint8_t* p = d.buf.get() + d.pos;
    if (memcmp(p, "fLaC", 4) == 0) break;
    if (memcmp(p, "ID3", 3) != 0) return;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return;
    const uint64_t size = uint64_t(p[6]) << 21 | uint64_t(p[7]) << 14 | uint64_t(p[8]) << 7 | p[9];
    d.SetOffset(d.Offset() + 10 + size);
  }
  d.pos += 4;
  bool sawInfo = false;
  for (bool last = false; !last;) {
    if (!d.Ensure(4)) return;
    const uint8_t* p = d.buf.get() + d.pos;
    last = (p[0] & 0x80) != 0;
    const int type = p[0] & 0x7F;
    const uint32_t length = BigEndian(p + 1, 3);
    d.pos += 4;
    const uint64_t next = d.Offset() + length;
    if (next > d.fileSize) return;
    if (type == 0) {
      if (sawInfo || length < 34 || !d.Ensure(34)) return;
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
      if (o.rate <= 0 || d.maxBlock < 16 || d.minBlock < 16 || d.minBlock > d.maxBlock || d.bits < 4) return;
      if (d.bits > 24) {
        o.status = L_STREAM_UNSUPPORTED_CODING;
        return;
      }
      o.channels = d.channels;
    } else if (!sawInfo) {
      return;
    } else if (type == 3 && length % 18 == 0) {
      if (!d.Ensure(length)) return;
      const uint8_t* s = d.buf.get() + d.pos;
      for (uint32_t i = 0; i < length; i += 18) {
        const uint64_t sample = uint64_t(BigEndian(s + i, 4)) << 32 | BigEndian(s + i + 4, 4);
        const uint64_t offset = uint64_t(BigEndian(s + i + 8, 4)) << 32 | BigEndian(s + i + 12, 4);
        if (sample == ~uint64_t(0)) continue;  // a placeholder
        if (!d.seekTable.empty() && sample <= d.seekTable.back().sample) continue;
        d.seekTable.push_back({sample, offset});
      }
    }
    d.SetOffset(next);
  }
  d.firstFrame = d.Offset();
  d.fixedBlock = d.minBlock == d.maxBlock ? d.maxBlock : 0;
  if (!d.Allocate()) {
    o.status = L_STREAM_OUT_OF_MEMORY;
    return;
  }
  d.fastBits = GetProcessorFeatures().lzcnt && GetProcessorFeatures().bmi2;
  d.length = d.total ? d.total : d.FindLength();
  d.RestartAt(d.firstFrame);
  d.md5Active = d.hasMd5 && d.total > 0;
  d.md5State.Reset();
  o.status = L_STREAM_GOOD;
}

LFlacSampleStream::LFlacSampleStream(LFile& file) : LFlacSampleStream(ReadHeaders(file)) {}

LFlacSampleStream::LFlacSampleStream(const void* data, size_t size) : LFlacSampleStream(ReadHeaders(data, size)) {}

LFlacSampleStream::LFlacSampleStream(Opened&& opened)
    : LSampleStream(opened.rate, opened.channels, L_PEAK_16_BIT),
      d_(std::move(opened.d)) {
  if (opened.status != L_STREAM_GOOD) SetStatus(opened.status);
}

LFlacSampleStream::~LFlacSampleStream() = default;

int32_t LFlacSampleStream::GetLength() {
  if (!d_ || Status() != L_STREAM_GOOD) return 0;
  return d_->length > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(d_->length);
}

int LFlacSampleStream::CopyOut(float* dst, int frames) {
  Decoder& d = *d_;
  const uint64_t at = uint64_t(position_);
  if (d.blockFrames == 0 || at >= d.blockFirst + uint64_t(d.blockFrames)) return 0;
  const int channels = Channels();
  if (at < d.blockFirst) {
    const int n = int(std::min<uint64_t>(uint64_t(frames), d.blockFirst - at));
    ZeroSampleFrames(channels, dst, n);
    return n;
  }
  const int offset = int(at - d.blockFirst);
  const int n = std::min(frames, d.blockFrames - offset);
  memcpy(dst, d.floats.get() + size_t(offset) * channels, sizeof(float) * size_t(n) * channels);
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
  while (frames > 0 && position_ < length) {
    const int n = CopyOut(dst, std::min(frames, length - position_));
    if (n == 0) {
      if (d.NextFrame()) continue;
      break;
    }
    dst += size_t(n) * channels;
    frames -= n;
    position_ += n;
  }
  ZeroSampleFrames(channels, dst, frames);
  position_ += frames;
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
    if (d.md5Active) d.md5Result = LFlacMd5::kUnchecked;  // a new read-through from the start
    return;
  }
  if (target >= uint64_t(GetLength())) {
    d.RestartAt(d.fileSize);
    return;
  }
  // The nearest seek point at or before the target, then halving the bytes
  // between it and the file end by the first sample of the good frame found
  // in the middle, until a few frames are left to decode. Only frames whose
  // checksums hold guide the search: a header that sample bytes pass for
  // would lead it astray.
  const uint64_t close = std::max<uint64_t>(uint64_t(d.maxFrame) * 2, 16384);
  uint64_t lo = d.firstFrame;
  uint64_t point = lo;
  for (const Decoder::SeekPoint& p : d.seekTable) {
    if (p.sample > target) break;
    if (d.firstFrame + p.offset < d.fileSize) point = d.firstFrame + p.offset;
  }
  if (point > lo && d.FindFrame(point, std::min(point + close, d.fileSize)) && d.blockFirst <= target) {
    lo = d.blockOffset;
  }
  uint64_t hi = d.fileSize;
  while (hi > lo && hi - lo > close) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (d.FindFrame(mid, hi) && d.blockFirst <= target) {
      lo = d.blockOffset;
    } else {
      hi = mid;
    }
  }
  // The frame that holds the target, or when frames dropped as damaged held
  // it, the next good frame: Read gives silence up to it, as it does when it
  // reads on to there.
  d.RestartAt(lo);
  while (d.NextFrame()) {
    if (d.blockFirst + uint64_t(d.blockFrames) > target) return;
  }
}

int64_t LFlacSampleStream::FramesDecoded() const { return d_ ? d_->framesDecoded : 0; }
int64_t LFlacSampleStream::FramesDropped() const { return d_ ? d_->framesDropped : 0; }
LFlacMd5 LFlacSampleStream::Md5Result() const { return d_ ? d_->md5Result : LFlacMd5::kUnchecked; }
int LFlacSampleStream::BitsPerSample() const { return d_ ? d_->bits : 0; }

namespace {

// The stream once it has read its header, or its status when that failed.
LSampleStreamRef OpenedFlac(LFlacSampleStream* stream) {
  if (!stream) return LSampleStreamRef::FromPointer(nullptr);
  if (stream->Status() != L_STREAM_GOOD) {
    const uint8_t status = stream->Status();
    delete stream;
    return LSampleStreamRef::Error(status);
  }
  return LSampleStreamRef::FromPointer(stream);
}

}  // namespace

LSampleStreamRef OpenFlacFile(const wchar_t* path) {
  LFile file(OpenFileShared(path));
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  return OpenedFlac(new (std::nothrow) LFlacSampleStream(file));
}

LSampleStreamRef OpenFlacMemory(const void* data, size_t size) {
  return OpenedFlac(new (std::nothrow) LFlacSampleStream(data, size));
}
