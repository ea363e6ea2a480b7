/*
 * Checks the sample conversion kernels against values worked out apart from them. The companding
 * test rebuilds the G.711 formulas and compares 256 codes, while the other tests feed small tables
 * of bytes or floats with known answers. Integer and float inputs run through a shared function
 * pointer type, so one loop serves both byte orders. Several outputs carry a spare slot holding 42
 * to catch a write past the requested count. The last tests cover the way back to integers, with
 * clamping and NaN, and the decibel conversions.
 */
#include "audio/LSampleKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The expansions of ITU-T G.711 as its reference code writes them, in the
// 16-bit range whose largest A-law value is 32256.
int ReferenceALaw(uint8_t a) {
  // A-law codes travel with alternate bits inverted, so this must come before the fields are
  // picked out. 0xD5 becomes 0x80: positive, segment 0, mantissa 0.
  a ^= 0x55;
  int t = (a & 0x0f) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    // Adds half a step of 16, to land mid-interval. Segment 0 has no implied leading bit, so its
    // top value is 240 + 8 = 248.
    t += 8;
  } else {
    // 0x108 is the implied bit 0x100 plus the half step 8. Code 0xAA unmasks to 0xFF, giving (240
    // + 264) << 6 = 32256, the largest value.
    t = (t + 0x108) << (segment - 1);
  }
  // A set sign bit means positive here, the opposite of the mu-law function below once its code is
  // complemented.
  return (a & 0x80) ? t : -t;
}

int ReferenceMuLaw(uint8_t u) {
  // Mu-law codes are stored complemented; the sign, segment and mantissa are read after undoing
  // that.
  u = uint8_t(~u);
  // The bias 0x84 is added before the shift and taken off in the return. Code 0x00 gives (120 +
  // 132) << 7 = 32256, then 132 - 32256 = -32124.
  const int t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
  return (u & 0x80) ? 0x84 - t : t - 0x84;
}

TEST(SampleKernels, G711MatchesTheReferenceExpansionForEveryCode) {
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = uint8_t(i);
  std::vector<float> alaw(256), mulaw(256);
  ALawToFloat(codes.data(), alaw.data(), 256);
  MuLawToFloat(codes.data(), mulaw.data(), 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_FLOAT_EQ(ReferenceALaw(uint8_t(i)) / 32256.0f, alaw[i]) << "A-law " << i;
    EXPECT_FLOAT_EQ(ReferenceMuLaw(uint8_t(i)) / 32256.0f, mulaw[i]) << "mu-law " << i;
  }
  // These literals do not depend on the reference functions above. 516096 is 16 x 32256, so 128 /
  // 516096 is the smallest A-law step, 8 / 32256.
  EXPECT_FLOAT_EQ(128.0f / 516096, alaw[0xD5]);
  EXPECT_FLOAT_EQ(-128.0f / 516096, alaw[0x55]);
  EXPECT_FLOAT_EQ(1.0f, alaw[0xAA]);
  // Mu-law is divided by the A-law maximum too, so its loudest code stays just below full scale:
  // 32124 / 32256.
  EXPECT_FLOAT_EQ(-513984.0f / 516096, mulaw[0x00]);
  EXPECT_EQ(0.0f, mulaw[0x7F]);
  EXPECT_EQ(0.0f, mulaw[0xFF]);
}

TEST(SampleKernels, IntegerFormatsToFloat) {
  struct Case {
    const char* name;
    void (*kernel)(const uint8_t*, float*, int);
    std::vector<uint8_t> bytes;
    std::vector<double> want;
  };
  // The divisor is the largest positive value, so that value maps to exactly 1 and the most
  // negative one falls slightly past -1, such as -128 / 127.
  const double k8 = 1.0 / 127, k16 = 1.0 / 32767, k32 = 1.0 / 2147483647;
  // The 24-bit rows use the 32-bit scale because the sample sits in the top three bytes: 0x000001
  // counts as 256 and 0x7FFFFF as 2147483392.
  const Case cases[] = {
      {"8 unsigned", Pcm8UnsignedToFloat, {0x80, 0xFF, 0x00, 0x81}, {0, 127 * k8, -128 * k8, k8}},
      {"8 signed", Pcm8SignedToFloat, {0x00, 0x7F, 0x80, 0xFF}, {0, 1, -128 * k8, -k8}},
      {"16 LE", Int16ToFloat, {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80}, {k16, 1, -32768 * k16}},
      {"16 BE", Pcm16BeToFloat, {0x00, 0x01, 0x7F, 0xFF, 0x80, 0x00}, {k16, 1, -32768 * k16}},
      {"24 LE",
       Pcm24LeToFloat,
       {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
       {-2147483648.0 * k32, 2147483392.0 * k32, 256 * k32, -256 * k32}},
      {"24 BE",
       Pcm24BeToFloat,
       {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01},
       {-2147483648.0 * k32, 2147483392.0 * k32, 256 * k32}},
      {"32 LE",
       Pcm32LeToFloat,
       {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00},
       {-2147483648.0 * k32, 1, 65536 * k32}},
      {"32 BE", Pcm32BeToFloat, {0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, {-2147483648.0 * k32, 65536 * k32}},
  };
  for (const Case& c : cases) {
    // One slot more than the samples, to show the kernel writes no further.
    std::vector<float> out(c.want.size() + 1, 42.0f);
    c.kernel(c.bytes.data(), out.data(), int(c.want.size()));
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(float(c.want[i]), out[i]) << c.name << " " << i;
    EXPECT_EQ(42.0f, out.back()) << c.name;
  }
  const uint8_t low[3] = {0x00, 0x00, 0x80};
  EXPECT_EQ(float(-2147483648.0 / 2147483647), Int24LEToFloat(low));
  // The same name also takes a single int16_t; in the table above, the function pointer type picks
  // the buffer form.
  EXPECT_FLOAT_EQ(-32768.0f / 32767, Int16ToFloat(int16_t(-32768)));
}

TEST(SampleKernels, FloatFormatsToFloat) {
  // Each value widens to double and narrows back unchanged, so the test can demand equality. -1.25
  // and 16 lie past full scale and must not be clamped.
  const float values[] = {0.5f, -1.25f, 3.0e-8f, 16.0f};
  uint8_t le32[16], be32[16], le64[32], be64[32];
  for (int i = 0; i < 4; ++i) {
    uint32_t bits;
    memcpy(&bits, &values[i], 4);
    const double d = values[i];
    uint64_t dbits;
    memcpy(&dbits, &d, 8);
    for (int b = 0; b < 4; ++b) {
      // Shifting the bit pattern fixes the byte order whatever the host uses: the low byte goes to
      // index 4i for little endian and 4i + 3 for big endian.
      le32[4 * i + b] = uint8_t(bits >> (8 * b));
      be32[4 * i + 3 - b] = uint8_t(bits >> (8 * b));
    }
    for (int b = 0; b < 8; ++b) {
      le64[8 * i + b] = uint8_t(dbits >> (8 * b));
      be64[8 * i + 7 - b] = uint8_t(dbits >> (8 * b));
    }
  }
  struct Case {
    const char* name;
    void (*kernel)(const uint8_t*, float*, int);
    const uint8_t* bytes;
  };
  const Case cases[] = {{"float LE", CopyFloatSamples, le32},
                        {"float BE", Float32BeToFloat, be32},
                        {"double LE", Float64LeToFloat, le64},
                        {"double BE", Float64BeToFloat, be64}};
  for (const Case& c : cases) {
    float out[5] = {0, 0, 0, 0, 42.0f};
    c.kernel(c.bytes, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], out[i]) << c.name << " " << i;
    EXPECT_EQ(42.0f, out[4]) << c.name;
  }
  EXPECT_EQ(0.5, ReadDoubleBE(be64));
}

TEST(SampleKernels, FloatToSixteenBitsRoundsAndHoldsAtFullScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    int16_t want;
  };
  // The scale is 32767, so 0.5 gives 16383.5 and rounds to 16384. Clamping reaches -32768 on the
  // negative side, hence -1.0 and -1.0001 differ by one. NaN becomes 0, and 3.0e9 exceeds a 32-bit
  // integer even before scaling.
  const Case cases[] = {
      {1.0f, 32767},   {-1.0f, -32767},  {0.00001f, 0},      {0.5f, 16384},   {-0.5f, -16384},   {1.5f, 32767},
      {-1.5f, -32768}, {1.0001f, 32767}, {-1.0001f, -32768}, {1.001f, 32767}, {16.0f, 32767},    {-16.0f, -32768},
      {inf, 32767},    {-inf, -32768},   {nan, 0},           {3.0e9f, 32767}, {-3.0e9f, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, FloatToInt16(c.x)) << c.x;
    uint8_t le[2], be[2];
    FloatToPcm16(&c.x, le, 1);
    FloatToPcm16Be(&c.x, be, 1);
    EXPECT_EQ(c.want, int16_t(le[0] | le[1] << 8)) << c.x;
    EXPECT_EQ(c.want, int16_t(be[1] | be[0] << 8)) << c.x;
  }
}

TEST(SampleKernels, FloatToEightBitsHoldsAtFullScale) {
  const float in[] = {0.0f, 1.0f, -1.0f, 0.5f, 1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN()};
  // These fit 128 + 127x: -1 lands on 1 and code 0 is reached just past full scale. 0.5 gives
  // 191.5 and is expected as 191, not rounded up as in the 16-bit case. NaN becomes the midpoint,
  // 128.
  const uint8_t want[] = {128, 255, 1, 191, 255, 0, 128};
  uint8_t out[7];
  FloatToPcm8Unsigned(in, out, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(want[i], out[i]) << in[i];
}

TEST(SampleKernels, DecibelLevels) {
  EXPECT_DOUBLE_EQ(1.0, DbToGain(0));
  EXPECT_NEAR(0.5011872, DbToGain(-6), 1e-7);
  EXPECT_NEAR(10.0, DbToGain(20), 1e-12);
  struct Case {
    double gain;
    int8_t want;
  };
  // Levels are rounded to whole decibels and held within -127 to 127: 0.83 is -1.62 dB and gives
  // -2, while 1e9 is 180 dB and gives 127. Zero, negative and NaN gains all count as silence.
  const Case cases[] = {{0, -127},       {-1, -127},
                        {1, 0},          {10, 20},
                        {0.5011872, -6}, {1e-9, -127},
                        {1e9, 127},      {1.2, 2},  // 1.58 dB
                        {0.83, -2},      {std::numeric_limits<double>::quiet_NaN(), -127}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, GainToDbByte(c.gain)) << c.gain;
    // The same gain passed as a float must yield the same byte despite its lower precision.
    EXPECT_EQ(c.want, GainToDbByte(float(c.gain))) << c.gain;
  }
}

}  // namespace
