/*
 * Computes SHA-1 digests, HMAC-SHA1 codes and a table-driven CRC-32. LSha1 collects bytes into a
 * 64-byte block and mixes each full block into five state words; asking for the result pads the
 * message and closes it to further input. The HMAC runs two such hashes, the second over the
 * digest of the first.
 */
#include "gen/LHash.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void LSha1::Reset() {
  h_[0] = 0x67452301;
  h_[1] = 0xEFCDAB89;
  h_[2] = 0x98BADCFE;
  h_[3] = 0x10325476;
  h_[4] = 0xC3D2E1F0;
  lengthLow_ = 0;
  lengthHigh_ = 0;
  blockIndex_ = 0;
  computed_ = false;
  error_ = false;
  memset(block_, 0, sizeof block_);
}

void LSha1::Input(const void* bytes, size_t n) {
  // An empty input is accepted before the pointer check, so null with length 0 sets no error.
  if (n == 0) return;
  // Input after the result was taken is an error, and the error lasts until Reset.
  if (computed_ || error_ || !bytes) {
    error_ = true;
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n-- && !error_) {
    block_[blockIndex_++] = *p++;
    lengthLow_ += 8;
    // The low word counts bits and wraps after 512 MB, which carries into the high word.
    if (lengthLow_ == 0) {
      lengthHigh_++;
      if (lengthHigh_ == 0) error_ = true;  // more than 2^64 - 1 bits
    }
    // Emptying a full block at once means Pad finds room for its 0x80 byte.
    if (blockIndex_ == 64) ProcessBlock();
  }
}

void LSha1::ProcessBlock() {
  static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; t++) {
    w[t] = uint32_t(block_[t * 4]) << 24 | uint32_t(block_[t * 4 + 1]) << 16 | uint32_t(block_[t * 4 + 2]) << 8 |
           uint32_t(block_[t * 4 + 3]);
  }
  for (int t = 16; t < 80; t++) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; t++) {
    uint32_t f;
    if (t < 20) {
      f = (b & c) | (~b & d);
    } else if (t < 40 || t >= 60) {
      f = b ^ c ^ d;
    } else {
      f = (b & c) | (b & d) | (c & d);
    }
    const uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + k[t / 20];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = temp;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  blockIndex_ = 0;
}

void LSha1::Pad() {
  // 0x80, zeros up to 56 bytes of the last block (a further block when the
  // length does not fit), then the 64-bit big-endian bit length.
  block_[blockIndex_++] = 0x80;
  // A 55-byte tail leaves the index at 56 and fits; a 56-byte tail leaves 57 and needs a second
  // block.
  if (blockIndex_ > 56) {
    while (blockIndex_ < 64) block_[blockIndex_++] = 0;
    ProcessBlock();
  }
  while (blockIndex_ < 56) block_[blockIndex_++] = 0;
  for (int i = 0; i < 4; i++) {
    block_[56 + i] = uint8_t(lengthHigh_ >> (24 - 8 * i));
    block_[60 + i] = uint8_t(lengthLow_ >> (24 - 8 * i));
  }
  ProcessBlock();
}

bool LSha1::Result(uint32_t words[5]) {
  if (error_) return false;
  // Padding alters the state, so it runs once; later calls return the same words.
  if (!computed_) {
    Pad();
    memset(block_, 0, sizeof block_);
    lengthLow_ = 0;
    lengthHigh_ = 0;
    computed_ = true;
  }
  for (int i = 0; i < 5; i++) words[i] = h_[i];
  return true;
}

bool LSha1::Digest(uint8_t digest[20]) {
  uint32_t words[5];
  if (!Result(words)) return false;
  // Words are written high byte first: byte 5 is words[1] shifted right by 16.
  for (int i = 0; i < 20; i++) digest[i] = uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
  return true;
}

void Sha1Digest(const void* data, size_t n, uint8_t digest[20]) {
  LSha1 sha;
  sha.Input(data, n);
  sha.Digest(digest);
}

// out needs 21 bytes: the 20-byte code and a closing zero.
void HmacSha1(const void* key, const void* data, size_t dataLength, size_t keyLength, uint8_t* out) {
  uint8_t keyBlock[64] = {};
  // A key over 64 bytes is replaced by its digest; shorter keys and digests are zero-filled to the
  // block size.
  if (keyLength > 64) {
    Sha1Digest(key, keyLength, keyBlock);
  } else if (keyLength > 0) {
    memcpy(keyBlock, key, keyLength);
  }
  uint8_t pad[64];
  for (int i = 0; i < 64; i++) pad[i] = keyBlock[i] ^ 0x36;
  LSha1 inner;
  inner.Input(pad, 64);
  inner.Input(data, dataLength);
  uint8_t innerDigest[20];
  inner.Digest(innerDigest);

  for (int i = 0; i < 64; i++) pad[i] = keyBlock[i] ^ 0x5C;
  LSha1 outer;
  outer.Input(pad, 64);
  outer.Input(innerDigest, 20);
  outer.Digest(out);
  out[20] = 0;
}

namespace {

struct Crc32MpegTable {
  uint32_t entries[256] = {};
  constexpr Crc32MpegTable() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      // Bits leave from the top. For i = 1, seven shifts bring the bit to the top and the eighth
      // leaves 0x04C11DB7.
      for (int bit = 0; bit < 8; bit++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      entries[i] = c;
    }
  }
};

constexpr Crc32MpegTable kCrcTable;

}  // namespace

// Nothing is inverted at the end, so passing one result as the next initial value continues the
// CRC across pieces.
uint32_t Crc32Mpeg(uint32_t initial, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = initial;
  for (size_t i = 0; i < n; i++) crc = (crc << 8) ^ kCrcTable.entries[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}
