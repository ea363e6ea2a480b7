/*
 * Converts blocks of audio samples between packed byte formats (8, 16, 24 and 32-bit integers, 32
 * and 64-bit floats, G.711) and native floats, and gains to and from decibels. The integer readers
 * assemble each sample byte by byte and scale it so that the largest positive code becomes 1.0.
 * G.711 bytes are looked up in tables built on first use. Writing back saturates samples beyond
 * the range and turns NaN into silence. Buffer sizes are the caller's responsibility, since the
 * loops check nothing but the count.
 */
#include "audio/LSampleKernels.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kInv127 = 1.0f / 127;
constexpr float kInv32767 = 1.0f / 32767;
constexpr double kInv2147483647 = 1.0 / 2147483647;
// 516096 is the largest magnitude the A-law formula below reaches, 15 * 16384 + 270336, so the
// loudest A-law code decodes to 1.0.
constexpr float kInv516096 = 1.0f / 516096;

inline uint16_t LoadU16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t LoadU16BE(const uint8_t* p) { return uint16_t(p[1] | p[0] << 8); }
inline uint32_t LoadU32LE(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, so that a top byte of 0x80 or more does not
  // shift into the sign bit of an int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadU32BE(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint64_t LoadU64LE(const uint8_t* p) { return uint64_t(LoadU32LE(p)) | uint64_t(LoadU32LE(p + 4)) << 32; }
inline uint64_t LoadU64BE(const uint8_t* p) { return uint64_t(LoadU32BE(p + 4)) | uint64_t(LoadU32BE(p)) << 32; }

template <class T, class Bits>
inline T FromBits(Bits bits) {
  // Copying the bits avoids reading one type through a pointer to another. T must not be wider
  // than Bits, because sizeof value bytes are taken from it.
  T value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

struct G711Tables {
  float alaw[256];
  float mulaw[256];
  G711Tables() {
    static const int32_t aStep[8] = {256, 256, 512, 1024, 2048, 4096, 8192, 16384};
    static const int32_t aBase[8] = {128, 4224, 8448, 16896, 33792, 67584, 135168, 270336};
    // 2112 x (2^s - 1): the bias of 132 that the encoder adds, scaled by 16.
    static const int32_t muBase[8] = {0, 2112, 6336, 14784, 31680, 65472, 133056, 268224};
    for (int b = 0; b < 256; ++b) {
      // XOR with 5 undoes the alternate-bit inversion of A-law. 0xAA gives as = 7 and am = 15,
      // positive full scale; 0xD5 gives 0 and 0, the smallest positive step, 128 / 516096.
      const int as = ((b >> 4) & 7) ^ 5, am = (b & 15) ^ 5;
      const float a = float(am * aStep[as] + aBase[as]) * kInv516096;
      alaw[b] = b < 0x80 ? -a : a;
      // Mu-law codes are stored inverted, hence the subtractions. 0xFF gives 0; 0x80 gives us = 7
      // and um = 15, so (15 << 14) + 268224 = 513984, about 0.996.
      const int us = 7 - ((b >> 4) & 7), um = 15 - (b & 15);
      const float u = float((um << (us + 7)) + muBase[us]) * kInv516096;
      mulaw[b] = b < 0x80 ? -u : u;
    }
  }
};

const G711Tables& G711() {
  static const G711Tables tables;
  return tables;
}

}  // namespace

float Int16ToFloat(int16_t sample) { return float(sample) * kInv32767; }

float Int24LEToFloat(const uint8_t* b) {
  // The three bytes fill the top of the word so that their sign bit becomes the sign of v.
  // 0x7FFFFF becomes 0x7FFFFF00, just under 1.0, and 0x800000 becomes -1.0 once rounded to float.
  const int32_t v = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24);
  return float(v * kInv2147483647);
}

float Int24BEToFloat(const uint8_t* b) {
  const int32_t v = int32_t(uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24);
  return float(v * kInv2147483647);
}

double ReadDoubleBE(const uint8_t* bytes) { return FromBits<double>(LoadU64BE(bytes)); }

// Scales by 32767 and rounds halves away from zero: 0.5 becomes 16383.5 and then 16384. -1.0 gives
// -32767; -32768 needs an input slightly below -1.0.
int16_t FloatToInt16(float x) {
  const float v = x * 32767.0f;
  // Compared before the conversion: a sample past full scale converted first
  // would wrap to the opposite sign, a loud click. NaN fails both tests.
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (!(v == v)) return 0;
  return int16_t(int32_t(v < 0 ? v - 0.5f : v + 0.5f));
}

void FloatToInt16BE(float x, uint8_t* bytes) {
  const uint16_t v = uint16_t(FloatToInt16(x));
  bytes[0] = uint8_t(v >> 8);
  bytes[1] = uint8_t(v);
}

void Pcm8UnsignedToFloat(const uint8_t* src, float* dst, int count) {
  // 128 is the zero level. 255 gives 1.0, while 0 gives -128 / 127, a little below -1.0.
  for (int i = 0; i < count; ++i) dst[i] = float(int(src[i]) - 128) * kInv127;
}

void Pcm8SignedToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(int8_t(src[i])) * kInv127;
}

void Int16ToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(int16_t(LoadU16LE(src + 2 * i))) * kInv32767;
}

void Pcm16BeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(int16_t(LoadU16BE(src + 2 * i))) * kInv32767;
}

void Pcm24LeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = Int24LEToFloat(src + 3 * i);
}

void Pcm24BeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = Int24BEToFloat(src + 3 * i);
}

void Pcm32LeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(int32_t(LoadU32LE(src + 4 * i)) * kInv2147483647);
}

void Pcm32BeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(int32_t(LoadU32BE(src + 4 * i)) * kInv2147483647);
}

void CopyFloatSamples(const uint8_t* src, float* dst, int count) {
  // A negative count would turn into a huge size_t, so it is stopped here. The bytes are taken as
  // they lie, already in native order.
  if (count > 0) memcpy(dst, src, size_t(count) * 4);
}

void Float32BeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = FromBits<float>(LoadU32BE(src + 4 * i));
}

void Float64LeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(FromBits<double>(LoadU64LE(src + 8 * i)));
}

void Float64BeToFloat(const uint8_t* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) dst[i] = float(ReadDoubleBE(src + 8 * i));
}

void ALawToFloat(const uint8_t* src, float* dst, int count) {
  const float* table = G711().alaw;
  for (int i = 0; i < count; ++i) dst[i] = table[src[i]];
}

void MuLawToFloat(const uint8_t* src, float* dst, int count) {
  const float* table = G711().mulaw;
  for (int i = 0; i < count; ++i) dst[i] = table[src[i]];
}

void FloatToPcm16(const float* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i) {
    const uint16_t v = uint16_t(FloatToInt16(src[i]));
    dst[2 * i] = uint8_t(v);
    dst[2 * i + 1] = uint8_t(v >> 8);
  }
}

void FloatToPcm16Be(const float* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i) FloatToInt16BE(src[i], dst + 2 * i);
}

void FloatToPcm8Unsigned(const float* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i) {
    const float v = src[i] * 127.0f + 128.0f;
    // The fraction is cut off, not rounded: 0.5 gives 191.5 and is stored as 191. NaN fails both
    // range tests and becomes 128, the zero level.
    dst[i] = v >= 255.0f ? 255 : v > 0.0f ? uint8_t(int32_t(v)) : (v == v ? 0 : 128);
  }
}

// No value is treated as silence here: -127 still gives about 4.5e-7, unlike DbByteToGain, which
// returns 0.
double DbToGain(int8_t db) { return std::pow(10.0, db * 0.05); }

int8_t GainToDbByte(double gain) {
  if (!(gain > 0)) return -127;
  const double db = 20 * std::log10(gain);
  const double rounded = db < 0 ? std::ceil(db - 0.5) : std::floor(db + 0.5);
  if (!(rounded > -127)) return -127;
  if (rounded > 127) return 127;
  return int8_t(rounded);
}

int8_t GainToDbByte(float gain) { return GainToDbByte(double(gain)); }
