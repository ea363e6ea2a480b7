// Digests: SHA-1 (FIPS 180-1) and HMAC-SHA1 (RFC 2104) for request signing,
// and the CRC-32 of MPEG-2 sections (transport-stream tables).
#pragma once

#include <cstddef>
#include <cstdint>

class LSha1 {
 public:
  LSha1() { Reset(); }

  void Reset();
  // Adds n bytes to the message. Input after Result, or a message longer
  // than 2^64 - 1 bits, sets the error flag and is ignored.
  void Input(const void* bytes, size_t n);
  // Pads the message once and gives the five chaining words (the digest in
  // big-endian order word by word); false when the error flag is set.
  bool Result(uint32_t words[5]);
  // Result as the 20 digest bytes.
  bool Digest(uint8_t digest[20]);
  bool HasError() const { return error_; }

 private:
  void ProcessBlock();
  void Pad();

  uint32_t h_[5];
  uint32_t lengthLow_;   // message length in bits, low half
  uint32_t lengthHigh_;  // high half
  uint8_t block_[64];
  int blockIndex_;
  bool computed_;
  bool error_;
};

// SHA-1 of a whole buffer into 20 bytes.
void Sha1Digest(const void* data, size_t n, uint8_t digest[20]);

constexpr size_t L_HMAC_SHA1_OUT = 21;
// HMAC-SHA1 of the whole message: a key longer than 64 bytes is replaced by
// its SHA-1 digest. out receives the 20 digest bytes and a zero byte (21).
void HmacSha1(const void* key, const void* data, size_t dataLength, size_t keyLength, uint8_t* out);

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first, no
// reflection and no final inversion, continued from `initial` (0xFFFFFFFF
// for MPEG-2 sections). The caller stores the result big-endian.
uint32_t Crc32Mpeg(uint32_t initial, const void* data, size_t n);
