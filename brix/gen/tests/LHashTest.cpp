/*
 * Checks SHA-1, HMAC-SHA1 and the MPEG-2 form of CRC-32 against published vectors and against
 * themselves. The helpers turn a digest into lowercase hex, so a failing comparison prints
 * readable text. The incremental hash object is compared with the one-call digest, which the
 * vectors pin down separately. Other tests compare two routes to one result, such as a long key
 * against its own digest.
 */
#include "gen/LHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Sha1Hex(const std::string& message) {
  uint8_t digest[20];
  Sha1Digest(message.data(), message.size(), digest);
  return Hex(digest, 20);
}

std::string HmacHex(const std::string& key, const std::string& message) {
  uint8_t out[L_HMAC_SHA1_OUT];
  // The fill makes the check of out[20] below mean something: a zero there must have been written
  // by HmacSha1.
  memset(out, 0xAA, sizeof out);
  HmacSha1(key.data(), message.data(), message.size(), key.size(), out);
  EXPECT_EQ(out[20], 0) << "the digest is followed by a zero byte";
  return Hex(out, 20);
}

}  // namespace

TEST(LSha1, KnownVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 64 repetitions of "01234567" (RFC 3174 test 4): the length needs a block of its own.
      {[] {
         std::string s;
         for (int i = 0; i < 80; i++) s += "01234567";
         return s;
       }(),
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha1Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(LSha1, InputInPiecesMatchesOneCallAndInputAfterResultIsAnError) {
  const std::string message(1000, 'x');
  LSha1 sha;
  // Pieces of 7 bytes do not divide the 64-byte SHA-1 block, so some straddle a block boundary.
  // 1000 bytes make 142 full pieces and a last one of 6.
  for (size_t i = 0; i < message.size(); i += 7) sha.Input(message.data() + i, std::min<size_t>(7, message.size() - i));
  uint8_t digest[20];
  ASSERT_TRUE(sha.Digest(digest));
  EXPECT_EQ(Hex(digest, 20), Sha1Hex(message));
  // Taking the result again gives the same words; more input is refused.
  uint8_t again[20];
  ASSERT_TRUE(sha.Digest(again));
  EXPECT_EQ(Hex(again, 20), Hex(digest, 20));
  sha.Input("y", 1);
  EXPECT_TRUE(sha.HasError());
  uint32_t words[5];
  // The error raised by late input sticks, and Result is refused until Reset clears it.
  EXPECT_FALSE(sha.Result(words));
  sha.Reset();
  EXPECT_FALSE(sha.HasError());
  EXPECT_TRUE(sha.Result(words));
  // A reset object without input hashes the empty message, so this is the first word of the "" row
  // above.
  EXPECT_EQ(words[0], 0xda39a3eeu);
}

TEST(HmacSha1, Rfc2202Vectors) {
  struct Case {
    std::string key;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) EXPECT_EQ(HmacHex(c.key, c.message), c.digest) << c.message;
}

TEST(HmacSha1, LongKeyEqualsItsDigestAndLongMessagesAreSignedWhole) {
  const std::string key(80, 'k');
  uint8_t keyDigest[20];
  Sha1Digest(key.data(), key.size(), keyDigest);
  const std::string message(5000, 'm');
  // HMAC-SHA1 replaces a key longer than the 64-byte block by its SHA-1 digest, so 80 key bytes
  // and their 20-byte digest must sign alike.
  EXPECT_EQ(HmacHex(key, message), HmacHex(std::string(reinterpret_cast<char*>(keyDigest), 20), message));

  // Every byte of a long message counts, also past 4,032 bytes.
  std::string changed = message;
  changed[4999] = 'n';
  EXPECT_NE(HmacHex(key, message), HmacHex(key, changed));
  EXPECT_NE(HmacHex(key, message), HmacHex(key, message.substr(0, 4032)));
}

TEST(Crc32Mpeg, CheckValuesAndContinuation) {
  EXPECT_EQ(Crc32Mpeg(0xFFFFFFFFu, "123456789", 9), 0x0376E6E7u);  // the CRC-32/MPEG-2 check value
  // No bytes means the passed value comes back unchanged. There is no final inversion, which is
  // what lets a partial result be passed in again.
  EXPECT_EQ(Crc32Mpeg(0xFFFFFFFFu, "", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32Mpeg(0, "", 0), 0u);
  // Continuing from a partial result equals one pass.
  EXPECT_EQ(Crc32Mpeg(Crc32Mpeg(0xFFFFFFFFu, "1234", 4), "56789", 5), 0x0376E6E7u);
  // A section followed by its CRC stored big-endian checks to zero.
  unsigned char section[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0, 0, 0, 0};
  const uint32_t crc = Crc32Mpeg(0xFFFFFFFFu, section, 12);
  // The top byte goes first: i = 0 shifts by 24, i = 3 by 0. Another byte order would not bring
  // the remainder to zero.
  for (int i = 0; i < 4; i++) section[12 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  EXPECT_EQ(Crc32Mpeg(0xFFFFFFFFu, section, 16), 0u);
}
