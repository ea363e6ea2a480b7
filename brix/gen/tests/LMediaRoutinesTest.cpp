/*
 * Tests the bit reader for FLAC data and a group of small media helpers: pixel aspect, fraction
 * reduction, the byte order of APNG frame control chunks and sample deinterleaving. The bit tests
 * put bytes in a ring buffer and read them through a cache that refills from it, so the position
 * in the stream is shared between the cache's unread bits and the ring's read position. The
 * helpers are mostly checked from tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gen/LFlacBits.h"
#include "gen/LMediaRoutines.h"

namespace {

// A ring of size bytes holding the given bytes, its read position at start
// so that the data may wrap.
struct KRing {
  std::vector<uint8_t> block;
  LRingBuffer ring{};
  KRing(const std::vector<uint8_t>& bytes, int32_t size, int32_t start) : block(size) {
    ring.size = size;
    // The ring points into this object's own block, so a copy of a KRing would still use the
    // original's storage.
    ring.data = block.data();
    // Equal positions mean an empty ring. With size 64 and start 60, the first four bytes fill 60
    // to 63 and the fifth goes to 0.
    ring.readPosition = ring.writePosition = start;
    ring.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
};

// The cache words are filled with a pattern that is not zero, so reading them before a refill
// shows up as wrong bits.
LFlacBitCache EmptyCache(LRingBuffer* ring) {
  LFlacBitCache cache;
  std::memset(cache.cache, 0xEE, sizeof(cache.cache));
  cache.unread = 0;
  cache.ring = ring;
  return cache;
}

TEST(FlacBits, KnownPatterns) {
  struct Read {
    int n;
    bool ok;
    uint32_t value;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<Read> reads;
  };
  std::vector<uint8_t> a5f0(32, 0);
  a5f0[0] = 0xA5;
  a5f0[1] = 0xF0;
  // Bits come from the top of each byte. A5 F0 is 1010 0101 1111 0000, so the first 5 bits are
  // 10100 (0x14) and the next 11 are 101 1111 0000 (0x5F0).
  const Case cases[] = {
      {a5f0, {{5, true, 0x14}, {11, true, 0x5F0}}},
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, {{4, true, 0x1}, {32, true, 0x23456789}, {4, true, 0xA}}},
      {{0xFF, 0x00, 0xFF, 0x00}, {{0, true, 0}, {1, true, 1}, {8, true, 0xFE}, {9, true, 0x003}, {14, true, 0x3F00}}},
      // Only the bytes waiting count: 16 bits can't give 24, but stay for
      // the next read.
      {{0xAB, 0xCD}, {{24, false, 0}, {16, true, 0xABCD}, {1, false, 0}}},
      {{}, {{1, false, 0}, {0, true, 0}}},
      {{0x80}, {{33, false, 0xDEAD}, {1, true, 1}}},  // 33 bits: refused, value untouched
  };
  for (const Case& c : cases) {
    KRing ring(c.bytes, 64, 60);  // the data wraps at the ring's end
    LFlacBitCache cache = EmptyCache(&ring.ring);
    for (const Read& r : c.reads) {
      // The preset tells two refusals apart: a read that lacks data sets the value to 0, while an
      // invalid width leaves 0xDEAD in place.
      uint32_t value = 0xDEAD;
      EXPECT_EQ(ReadBitsMsbFirst(&cache, &value, r.n), r.ok) << r.n;
      EXPECT_EQ(value, r.value) << r.n;
    }
  }
}

TEST(FlacBits, ZeroBitsTakeNothingFromTheRing) {
  KRing ring({1, 2, 3}, 16, 0);
  LFlacBitCache cache = EmptyCache(&ring.ring);
  uint32_t value = 9;
  EXPECT_TRUE(ReadBitsMsbFirst(&cache, &value, 0));
  EXPECT_EQ(value, 0u);
  // A read of zero bits succeeds without triggering a refill, so both the ring and the cache stay
  // as they were.
  EXPECT_EQ(ring.ring.readPosition, 0);
  EXPECT_EQ(cache.unread, 0);
}

// Reads of every width through many refills give the bits of the stream in
// order, as a plain reader of the bytes sees them.
TEST(FlacBits, AgreesWithAPlainReaderThroughRefills) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(3000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // Starting at 4000 of 4096 makes the data wrap after 96 bytes. The 3000 bytes fit the ring even
  // if none has been read yet.
  KRing ring({}, 4096, 4000);
  size_t fed = 0, bit = 0;
  LFlacBitCache cache = EmptyCache(&ring.ring);
  // Stops while at least 32 bits remain, so the widest read never takes the plain reader below
  // past the end of bytes.
  while (bit + 32 < bytes.size() * 8) {
    // Feed the ring in uneven helpings, as a decoder's input arrives.
    if (fed < bytes.size() && random() % 3 == 0) {
      const size_t n = std::min<size_t>(random() % 50, bytes.size() - fed);
      ring.ring.Write(bytes.data() + fed, static_cast<int32_t>(n));
      fed += n;
    }
    const int n = static_cast<int>(random() % 33);
    uint32_t expected = 0;
    // Bit 0 of the stream is the highest bit of byte 0; for bit 10 this takes byte 1 shifted right
    // by 5.
    for (int i = 0; i < n; ++i) expected = expected << 1 | ((bytes[(bit + i) / 8] >> (7 - (bit + i) % 8)) & 1);
    uint32_t value = 0;
    // Bits count as available whether they wait in the ring or were already moved to the cache.
    const bool available = bit + n <= fed * 8;
    ASSERT_EQ(ReadBitsMsbFirst(&cache, &value, n), available) << "bit " << bit << " n " << n << " fed " << fed;
    // A refused read must not use up bits: the position stays, and a later turn tries again from
    // the same bit, perhaps with another width.
    if (!available) continue;
    ASSERT_EQ(value, expected) << "bit " << bit << " n " << n;
    bit += n;
  }
}

TEST(MediaRoutines, PixelAspectFromDisplay) {
  struct Case {
    int height, width, darNum, darDen, num, den;
  };
  // The result is height * darNum over width * darDen in lowest terms: 576 * 4 / (720 * 3) = 2304
  // / 2160 = 16 / 15. A zero in one of the inputs gives square pixels, 1:1.
  const Case cases[] = {
      {576, 720, 4, 3, 16, 15},
      {480, 720, 4, 3, 8, 9},
      {480, 720, 16, 9, 32, 27},
      {1080, 1920, 16, 9, 1, 1},
      {0, 720, 4, 3, 1, 1},
      {576, 0, 4, 3, 1, 1},
      {576, 720, 0, 3, 1, 1},
      {576, 720, 4, 0, 1, 1},
      // Products beyond 32 bits reduce exactly when the result fits.
      {2000000000, 2000000000, 2000000000, 1000000000, 2, 1},
  };
  for (const Case& c : cases) {
    const LRatio32 r = GetPixelAspectFromDisplay(c.height, c.width, c.darNum, c.darDen);
    EXPECT_EQ(r.num, c.num) << c.width << "x" << c.height << " " << c.darNum << ":" << c.darDen;
    EXPECT_EQ(r.den, c.den) << c.width << "x" << c.height << " " << c.darNum << ":" << c.darDen;
  }
}

TEST(MediaRoutines, ReduceRationalFindsTheBestFractionWithinTheBound) {
  struct Case {
    int64_t num, den, max;
    int32_t rn, rd;
  };
  // Both parts of the result stay within max, and the sign moves to the numerator. For 2485/8572
  // the convergents are 0/1, 1/3, 2/7 and 9/31; 31 exceeds 29, so three steps from 1/3 by 2/7 give
  // (1 + 3 * 2) / (3 + 3 * 7) = 7/24. A zero denominator gives 1/0, and values too large are held
  // at max/1.
  const Case cases[] = {
      {6, 4, 100, 3, 2},
      {-6, 4, 100, -3, 2},
      {6, -4, 100, -3, 2},
      {0, 5, 100, 0, 1},
      {355, 113, 1000, 355, 113},
      {314159265, 100000000, 1000, 355, 113},
      {314159265, 100000000, 100, 22, 7},
      {2485, 8572, 29, 7, 24},  // a semiconvergent: closer than the last convergent that fits
      {1, 1000, 100, 0, 1},
      {5000, 1, 100, 100, 1},
      {7, 0, 100, 1, 0},
      {INT64_C(9000000000000000000), 3, 2147483647, 2147483647, 1},
  };
  for (const Case& c : cases) {
    const LRatio32 r = ReduceRational64(c.num, c.den, c.max);
    EXPECT_EQ(r.num, c.rn) << c.num << "/" << c.den << " max " << c.max;
    EXPECT_EQ(r.den, c.rd) << c.num << "/" << c.den << " max " << c.max;
  }
}

TEST(MediaRoutines, FrameControlChunkSwapsBothWays) {
  LApngFrameControl chunk;
  chunk.length = 26;
  std::memcpy(chunk.type, "fcTL", 4);
  chunk.sequence = 0x01020304;
  chunk.width = 640;
  chunk.height = 480;
  chunk.xOffset = 1;
  chunk.yOffset = 2;
  chunk.delayNum = 0x0102;
  chunk.delayDen = 100;
  chunk.dispose = 1;
  chunk.blend = 2;
  chunk.crc = 0xA1B2C3D4;
  LApngFrameControl swapped = chunk;
  SwapFrameControlChunk(&swapped);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&swapped);
  // Multi-byte numbers become big-endian, so 640 reads 0, 0, 2, 0x80, while the type letters and
  // the single bytes dispose and blend stay put. The crc starts at offset 34, so the match also
  // needs a struct without padding.
  const uint8_t expected[38] = {0,    0, 0, 26, 'f', 'c', 'T', 'L', 1, 2, 3, 4, 0,   0, 2, 0x80, 0,    0,    1,
                                0xE0, 0, 0, 0,  1,   0,   0,   0,   2, 1, 2, 0, 100, 1, 2, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(bytes, expected, 38), 0);
  // Swapping twice restores the chunk, so one routine serves both reading and writing.
  SwapFrameControlChunk(&swapped);
  EXPECT_EQ(std::memcmp(&swapped, &chunk, sizeof(chunk)), 0);
}

TEST(MediaRoutines, DeinterleaveSamples) {
  struct Case {
    int channels, perChannel, bytes;
    bool ok;
  };
  // The byte count must cover channels * perChannel * 4: two channels of 2 samples need 16 bytes,
  // while two of 4 need 32 and are refused with 16. Eight channels are accepted; 0 and 9 are not.
  const Case cases[] = {{2, 2, 16, true},  {3, 4, 48, true}, {8, 1, 32, true}, {1, 5, 20, true},
                        {9, 1, 36, false}, {0, 1, 0, false}, {2, 4, 16, false}};  // too few bytes for the layout
  for (const Case& c : cases) {
    std::vector<float> data(static_cast<size_t>(c.channels > 0 ? c.channels * c.perChannel : 1));
    // Each sample encodes its channel and index. Two channels of two samples start as 0, 100, 1,
    // 101 and must end as 0, 1, 100, 101.
    for (int i = 0; i < c.perChannel; ++i)
      for (int k = 0; k < c.channels; ++k) data[i * c.channels + k] = static_cast<float>(100 * k + i);
    std::vector<float> scratch(data.size() + 8);
    const std::vector<float> before = data;
    ASSERT_EQ(DeinterleaveSamples(scratch.data(), c.perChannel, data.data(), c.bytes, c.channels), c.ok) << c.channels;
    if (!c.ok) {
      // A refusal has to come before the data is touched.
      EXPECT_EQ(data, before);
      continue;
    }
    for (int k = 0; k < c.channels; ++k)
      for (int i = 0; i < c.perChannel; ++i) EXPECT_EQ(data[k * c.perChannel + i], 100 * k + i) << k << " " << i;
  }
}

}  // namespace
